#include "sim/entity/physiology.h"

#include "sim/entity/ape.h"
#include "sim/entity/metabolism.h"

#include <bit>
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

// Exertion tightens vessels 0..18 and relaxes 19..27; the core temperature is the mean
// of 0..18.
constexpr int32_t vessel_core_count = 19;

uint8_t tone_of(const vessel& v) {
    return static_cast<uint8_t>(v.tone);
}

// Only the low byte of a tone moves.
void set_tone(vessel& v, uint32_t tone) {
    v.tone = static_cast<uint16_t>((v.tone & 0xff00u) | (tone & 0xffu));
}

void tone_up(vessel& v) {
    if (tone_of(v) < 254) {
        set_tone(v, tone_of(v) + 2u);
    }
}

void tone_down(vessel& v) {
    if (tone_of(v) > 1) {
        set_tone(v, tone_of(v) - 2u);
    }
}

// A signed quotient of values formed in uint32: a zero divisor keeps `unchanged`, and
// the one quotient that overflows (INT_MIN / -1) takes its wrapped value.
int32_t signed_divide(uint32_t numerator, uint32_t divisor, int32_t unchanged) {
    int32_t n = static_cast<int32_t>(numerator);
    int32_t d = static_cast<int32_t>(divisor);
    if (d == 0) {
        return unchanged;
    }
    if (d == -1) {
        return static_cast<int32_t>(0u - numerator);
    }
    return n / d;
}

int32_t weather_pressure_at(const land* l, const being* b) {
    int32_t column = (b->location[0] >> 7) & 255;
    int32_t row = (b->location[1] >> 7) & 255;
    return l->weather_pressure[row * weather_dimension + column];
}

bool in_water(const land* l, const being* b) {
    int32_t slope[2];
    int32_t height = 0;
    land_slope(b->location, slope, &height, l);
    return height < l->tide_level;
}

uint16_t& entry(being* b, int32_t index) {
    return b->metabolism[index];
}

} // namespace

void vessels_init(being* b) {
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
}

void physiology_init(being* b) {
    vessels_init(b);
    metabolism_init(b);
}

void heart_activity(being* b, const land* l, int32_t level) {
    uint16_t& heart = entry(b, metabolism_heart_rate);
    if (level > 0) {
        uint32_t age = ape_age_days(l, b);
        uint32_t target =
            ((((1338333u - age) / 365u - 1000u) * static_cast<uint32_t>(level)) >> 4) + 1000u;
        uint32_t h = heart;
        if (h < target) {
            h = h + ((target - h) >> 2) + 1u;
        }
        if (h > target) {
            h = h - ((h - target) >> 2) - 1u;
        }
        heart = static_cast<uint16_t>(h);
        for (int32_t k = 0; k < vessel_count; k++) {
            if (k < vessel_core_count) {
                tone_up(b->vessel[k]);
            } else {
                tone_down(b->vessel[k]);
            }
        }
        return;
    }
    int32_t k = (level == 0) ? -1 : level;
    int32_t h = heart;
    uint32_t step = static_cast<uint32_t>((h - 1000) >> 2) + 1u;
    heart = static_cast<uint16_t>(static_cast<uint32_t>(h) + step * static_cast<uint32_t>(k));
    if (level == 0) {
        int32_t set_point = entry(b, metabolism_thermoregulator);
        for (int32_t v = 0; v < vessel_count; v++) {
            int32_t d = tone_of(b->vessel[v]) - set_point;
            d = d < -1 ? -1 : (d > 1 ? 1 : d);
            set_tone(b->vessel[v], static_cast<uint32_t>(tone_of(b->vessel[v]) - d));
        }
        return;
    }
    for (int32_t v = 0; v < vessel_count; v++) {
        if (v < vessel_core_count) {
            tone_down(b->vessel[v]);
        } else {
            tone_up(b->vessel[v]);
        }
    }
}

void vessel_update(vessel* v, uint32_t q) {
    int32_t change = 0;
    if (q != 0 && v->flow != 0) {
        uint32_t product = (q - v->flow) * v->inertance * 1000u;
        change = signed_divide(product, q, 0) / 1000;
    }
    if (v->volume < q) {
        if (v->volume < v->capacity) {
            v->volume += 20u;
        }
        if (q > 20u) {
            q -= 20u;
        }
    } else {
        if (v->volume > 20u) {
            v->volume -= 20u;
        }
        q += 20u;
    }
    v->flow = q;
    uint32_t pressure = ((v->resistance * q) >> 12) + static_cast<uint32_t>(change);
    v->pressure = static_cast<int32_t>(pressure) < 1 ? 0u : pressure;
}

namespace {

// Resistance, inertance and capacity of every vessel from its tone-scaled radius and the
// ape's height.
void vessel_mechanics(being* b) {
    uint32_t h = b->height;
    for (int32_t k = 0; k < vessel_count; k++) {
        vessel& v = b->vessel[k];
        uint32_t r = vessel_radius(&v, b->height);
        uint32_t area = ((r * r * 3142u) >> 10) + 1u;
        uint32_t length = uint32_t{v.length} * h / 65535u;
        uint32_t area_squared = area * area;
        if (area_squared != 0) {
            v.resistance = (length * 2076654080u) / area_squared;
        }
        if (area * 4u != 0) {
            v.inertance = (length * 945000u) / (area * 4u);
        }
        uint32_t d = uint32_t{v.elasticity} * v.thickness * 2000000000u;
        if (d != 0) {
            v.capacity = (length * r * r * r * 9426u) / d;
        }
    }
}

// The resting heart, the vessels' mechanics and the heart's output into vessel 0: the
// circulation up to the branches.
void circulation_start(being* b, const land* l) {
    heart_activity(b, l, 0);
    vessel_mechanics(b);
    uint32_t output =
        (uint32_t{entry(b, metabolism_heart_rate)} * uint32_t{b->height} * 6000u) / 79887165u;
    vessel_update(&b->vessel[0], output);
}

// Child k's share of its parent's flow, given the sum over the parent's children.
void branch_flow(vessel& v, uint32_t sum, uint32_t parent_flow) {
    uint32_t divisor = v.resistance + 1u + sum;
    if (divisor != 0) {
        vessel_update(&v, (sum * parent_flow) / divisor);
    }
}

// The land's temperature at the ape, 8000 lower in water, and whether it is in water.
int32_t surrounding_temperature(being* b, const land* l, int32_t* water) {
    int32_t e = land_temperature(l, (b->location[0] >> 7) & 255, (b->location[1] >> 7) & 255);
    b->vessel[0].temperature = (uint32_t{entry(b, metabolism_thermoregulator)} * 5u + 17865u) * 2u -
                               uint32_t{entry(b, metabolism_breathing_rate)} * 4u;
    *water = 0;
    if (in_water(l, b)) {
        e -= 8000;
        *water = 1;
    }
    return e;
}

// Vessel k halves its distance to its parent j, then moves towards the surroundings e;
// the outer vessels faster, and faster still in water.
void branch_temperature(being* b, int32_t j, int32_t k, int32_t e, int32_t w) {
    vessel& v = b->vessel[k];
    uint32_t parent = b->vessel[j].temperature;
    uint32_t t = v.temperature;
    if (t < parent) {
        t = t + ((parent - t) >> 1) + 1u;
    } else {
        t = t - ((t - parent) >> 1) - 1u;
    }
    int32_t shift = k <= 8 ? 6 : (k <= 18 ? 3 - w : 2 - w);
    uint32_t land_t = static_cast<uint32_t>(e);
    if (e < static_cast<int32_t>(t)) {
        t = t - ((t - land_t) >> shift) - 1u;
    }
    if (static_cast<int32_t>(t) < e) {
        t = t + ((land_t - t) >> shift) + 1u;
    }
    v.temperature = t;
}

// The mean of the core's sum, and the thermoregulator's step towards 37 °C.
uint32_t thermoregulate(being* b, uint32_t sum) {
    uint32_t mean = sum / vessel_core_count;
    uint16_t& set_point = entry(b, metabolism_thermoregulator);
    if (mean > vessel_body_temperature && set_point > 55) {
        set_point--;
    }
    if (mean < vessel_body_temperature && set_point < 200) {
        set_point++;
    }
    return mean;
}

// The children of every vessel as a set of bits: bit k of child[j] is set when vessel k
// names j as its parent.  Taking the bits from the lowest meets the children in the order
// in which a scan of all 28 vessels for `parent == j` meets them.  A parent outside 0..27
// is no vessel's child; a vessel may be its own.
struct vessel_children {
    uint32_t child[vessel_count];
};
static_assert(vessel_count <= 32);

void vessel_children_of(const being* b, vessel_children* c) {
    for (uint32_t& set : c->child) {
        set = 0;
    }
    for (int32_t k = 0; k < vessel_count; k++) {
        uint32_t p = b->vessel[k].parent;
        if (p < uint32_t{vessel_count}) {
            c->child[p] |= 1u << k;
        }
    }
}

// Calls `visit(k)` for every child k of a set, in ascending order.
template <typename F> void each_child(uint32_t children, F visit) {
    for (; children != 0; children &= children - 1) {
        visit(std::countr_zero(children));
    }
}

void circulation_of_tree(being* b, const land* l, const vessel_children& c) {
    circulation_start(b, l);
    for (int32_t j = 0; j < vessel_count; j++) {
        uint32_t sum = 0;
        each_child(c.child[j], [&](int32_t k) { sum += 1u + b->vessel[k].resistance; });
        if (sum == 0) {
            continue;
        }
        uint32_t flow = b->vessel[j].flow;
        each_child(c.child[j], [&](int32_t k) { branch_flow(b->vessel[k], sum, flow); });
    }
}

uint32_t temperature_of_tree(being* b, const land* l, const vessel_children& c) {
    int32_t w = 0;
    int32_t e = surrounding_temperature(b, l, &w);
    uint32_t sum = 0;
    for (int32_t j = 0; j < vessel_count; j++) {
        each_child(c.child[j], [&](int32_t k) { branch_temperature(b, j, k, e, w); });
        if (j < vessel_core_count) {
            sum += b->vessel[j].temperature;
        }
    }
    return thermoregulate(b, sum);
}

// The steps after the temperature, shared by both forms of the body pass.
void physiology_rest(being* b, const land* l, uint32_t mean) {
    breathing_cycle(b, l, mean);
    pregnancy_hormones(b, l);
    appetite_step(b);
    glucose_step(b);
    reactions_step(b);
    clearance_step(b);
    immune_response(b);
}

} // namespace

void circulation_cycle(being* b, const land* l) {
    vessel_children c;
    vessel_children_of(b, &c);
    circulation_of_tree(b, l, c);
}

uint32_t temperature_cycle(being* b, const land* l) {
    vessel_children c;
    vessel_children_of(b, &c);
    return temperature_of_tree(b, l, c);
}

void circulation_cycle_reference(being* b, const land* l) {
    circulation_start(b, l);
    for (int32_t j = 0; j < vessel_count; j++) {
        uint32_t sum = 0;
        for (int32_t c = 0; c < vessel_count; c++) {
            if (b->vessel[c].parent == j) {
                sum += 1u + b->vessel[c].resistance;
            }
        }
        if (sum == 0) {
            continue;
        }
        uint32_t flow = b->vessel[j].flow;
        for (int32_t k = 0; k < vessel_count; k++) {
            if (b->vessel[k].parent == j) {
                branch_flow(b->vessel[k], sum, flow);
            }
        }
    }
}

uint32_t temperature_cycle_reference(being* b, const land* l) {
    int32_t w = 0;
    int32_t e = surrounding_temperature(b, l, &w);
    uint32_t sum = 0;
    for (int32_t j = 0; j < vessel_count; j++) {
        for (int32_t k = 0; k < vessel_count; k++) {
            if (b->vessel[k].parent == j) {
                branch_temperature(b, j, k, e, w);
            }
        }
        if (j < vessel_core_count) {
            sum += b->vessel[j].temperature;
        }
    }
    return thermoregulate(b, sum);
}

void breathing_cycle(being* b, const land* l, uint32_t mean_temperature) {
    // The air's oxygen follows the pressure; the chain is signed because the air is.
    int32_t air = 16384 - (weather_pressure_at(l, b) >> 4);
    uint32_t lung = (uint32_t{entry(b, metabolism_lung_capacity)} * 5u) >> 4;
    uint32_t rate = entry(b, metabolism_breathing_rate) >> 6;
    uint32_t air_lung = static_cast<uint32_t>(air >> 4) * lung;

    uint16_t& oxygen = entry(b, metabolism_oxygen);
    if (oxygen < metabolism_cap(b, metabolism_oxygen)) {
        uint32_t gain = static_cast<uint32_t>(static_cast<int32_t>(air_lung) >> 5) * rate;
        gain = static_cast<uint32_t>(static_cast<int32_t>(gain) >> 4) + 1u;
        oxygen = static_cast<uint16_t>(oxygen + gain);
    }
    uint16_t& co2 = entry(b, metabolism_co2);
    if (co2 != 0) {
        uint32_t loss = static_cast<uint32_t>(static_cast<int32_t>(air_lung) >> 6) * rate;
        int32_t d = (static_cast<int32_t>(loss) >> 4) + 1;
        co2 = (int32_t{co2} < d) ? 0 : static_cast<uint16_t>(co2 - d);
    }

    uint16_t& breathing = entry(b, metabolism_breathing_rate);
    uint16_t& capacity = entry(b, metabolism_lung_capacity);
    uint16_t lung_cap = metabolism_cap(b, metabolism_lung_capacity);
    if (co2 > 1400) {
        if (breathing < 300) {
            breathing += 20;
        }
        if (capacity < lung_cap) {
            capacity += 10;
        }
    }
    if (mean_temperature > vessel_body_temperature) {
        if (breathing < 300) {
            breathing += 10;
        }
        if (capacity < lung_cap) {
            capacity += 5;
        }
    }
    if (mean_temperature < vessel_body_temperature) {
        if (breathing > 167) {
            breathing -= 10;
        }
        if (capacity >= 2u * metabolism_height_cm(b)) {
            capacity -= 10;
        }
    }
    if (entry(b, metabolism_adp) < 200) {
        entry(b, metabolism_adp) = 200;
    }
    if (entry(b, metabolism_water) < 200) {
        entry(b, metabolism_water) = 200;
    }
    if (entry(b, metabolism_heat) != 0) {
        entry(b, metabolism_heat)--;
    }
}

void physiology_cycle(being* b, const land* l) {
    // Nothing in the body pass moves a parent: one list of children serves both walks.
    vessel_children c;
    vessel_children_of(b, &c);
    circulation_of_tree(b, l, c);
    physiology_rest(b, l, temperature_of_tree(b, l, c));
}

void physiology_cycle_reference(being* b, const land* l) {
    circulation_cycle_reference(b, l);
    physiology_rest(b, l, temperature_cycle_reference(b, l));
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
