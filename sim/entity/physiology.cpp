#include "sim/entity/physiology.h"

#include "sim/entity/metabolism.h"

#include <cstring>

namespace kivaro {

namespace {

struct vessel_row {
    const char* name;
    uint16_t length;
    uint16_t thickness;
    uint16_t radius;
    uint16_t elasticity;
    uint16_t parent;
};

// The arterial tree from the heart outwards; every vessel names the one it branches
// from, and the ascending aorta is its own parent.
const vessel_row vessel_table[vessel_count] = {
    {"Ascending Aorta", 204, 163, 1450, 400, 0},
    {"Thoracic Aorta", 18500, 124, 1070, 400, 0},
    {"Abdominal Aorta 1", 4300, 110, 870, 400, 1},
    {"Abdominal Aorta 2", 9600, 80, 570, 400, 2},
    {"Common iliac", 19200, 76, 519, 400, 3},
    {"Femoral Artery", 43200, 48, 240, 800, 4},
    {"Anterior Tibial Artery", 1500, 35, 129, 1600, 5},
    {"Brachiocephalic", 2400, 85, 620, 400, 0},
    {"Brachial", 41000, 64, 400, 400, 7},
    {"Right Common Carotid", 16800, 64, 400, 400, 7},
    {"Left Common Carotid", 11000, 64, 400, 400, 0},
    {"Left Brachial", 44400, 66, 419, 400, 0},
    {"Right Radial", 23200, 43, 159, 800, 8},
    {"Right Ulnar", 22900, 47, 210, 800, 8},
    {"Right External Carotid", 11300, 49, 249, 800, 9},
    {"Right Internal Carotid", 17200, 54, 300, 800, 9},
    {"Left Internal Carotid", 17200, 54, 300, 800, 10},
    {"Left External Carotid", 11300, 49, 249, 800, 10},
    {"Left Radial", 23200, 47, 210, 800, 11},
    {"Left Ulnar", 22900, 43, 159, 800, 11},
    {"Coeliac", 1000, 64, 390, 400, 1},
    {"Renal", 2700, 49, 259, 400, 2},
    {"Superior Mesenteric", 5400, 66, 430, 400, 2},
    {"Inferior Mesenteric", 4500, 43, 159, 400, 3},
    {"Profundis", 12100, 47, 229, 1600, 4},
    {"Post Tibial", 30600, 43, 180, 1600, 5},
    {"Ant Tibial", 29500, 30, 99, 1600, 6},
    {"Proneal", 31300, 35, 129, 1600, 6},
};

} // namespace

void physiology_init(being* b) {
    for (int32_t k = 0; k < vessel_count; k++) {
        const vessel_row& row = vessel_table[k];
        vessel& v = b->vessel[k];
        v = vessel{};
        v.parent = row.parent;
        v.tone = vessel_neutral_tone;
        v.length = row.length;
        v.thickness = row.thickness;
        v.radius = row.radius;
        v.elasticity = row.elasticity;
        v.temperature = vessel_body_temperature;
    }
    metabolism_init(b);
}

uint32_t vessel_radius(const vessel* v, uint16_t height) {
    // Only the tone's low byte moves; (tone - 127) × radius is a signed product that a
    // radius of at most 65535 keeps within 32 bits, so it is formed in uint32 and read
    // back as signed for the divide.
    int32_t tone = (v->tone & 0xff) - vessel_neutral_tone;
    int32_t scaled = static_cast<int32_t>(static_cast<uint32_t>(tone) * v->radius) / 256;
    uint32_t r = uint32_t{v->radius} - static_cast<uint32_t>(scaled);
    return r * height / 65535u;
}

void vessel_name(int32_t index, char* text, size_t size) {
    if (text == nullptr || size == 0) {
        return;
    }
    const char* name = (index >= 0 && index < vessel_count) ? vessel_table[index].name : "";
    size_t length = std::strlen(name);
    if (length >= size) {
        length = size - 1;
    }
    std::memcpy(text, name, length);
    text[length] = 0;
}

} // namespace kivaro
