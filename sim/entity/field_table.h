// The rows of the simulation file: which members of the land and of an ape are saved.
//
// Saved files depend on every token, width and count here and on the members they name;
// a row can be added at the end of its block, none can change without a compatibility
// break.  What the table does not name (an ape's vessels, brain, social graph, episodic
// memory, the second word of `father_name` and the pads) is not part of the file.
//
// Known oddities kept because files depend on them:
// - "genex=" and "chigx=" carry the minimum generation counters and "genen=" and "chign="
//   the maximum ones, while their descriptions say the opposite;
// - "fetag=" holds the genome of the unborn child, though its description says "Father
//   genetics";
// - "fathn=" holds the two bytes of `father_name[0]` only: a pregnancy that crosses a
//   save loses the father's family name.
#pragma once

#include "sim/entity/being.h"
#include "sim/kivaro/land.h"
#include "sim/kivaro/packed_file.h"

#include <cstddef>
#include <cstdint>

namespace kivaro {

namespace field_table_rows {
constexpr uint8_t sim_start = field_type(block_simulation, element_block_start);
constexpr uint8_t sim_two = field_type(block_simulation, element_two_byte);
constexpr uint8_t land_start = field_type(block_land, element_block_start);
constexpr uint8_t land_two = field_type(block_land, element_two_byte);
constexpr uint8_t being_start = field_type(block_being, element_block_start);
constexpr uint8_t being_byte = field_type(block_being, element_byte);
constexpr uint8_t being_two = field_type(block_being, element_two_byte);
} // namespace field_table_rows

constexpr int field_table_rows_count = 43;

inline constexpr field_row field_table[field_table_rows_count + 1] = {
#define KIVARO_SIM(member) static_cast<uint32_t>(offsetof(simulation_header, member))
#define KIVARO_LAND(member) static_cast<uint32_t>(offsetof(land, member))
#define KIVARO_BEING(member) static_cast<uint32_t>(offsetof(being, member))
    {"simul{", field_table_rows::sim_start, 0, 0, "Simulation Version Definition"},
    {"signa=", field_table_rows::sim_two, 1, KIVARO_SIM(signature), "Simulation signature"},
    {"verio=", field_table_rows::sim_two, 1, KIVARO_SIM(version), "Simulation version number"},

    {"landd{", field_table_rows::land_start, 0, 0, "land definition"},
    {"timed=", field_table_rows::land_two, 1, KIVARO_LAND(time), "Time in minutes"},
    {"dated=", field_table_rows::land_two, 2, KIVARO_LAND(date), "Date in days and millenia"},
    {"landg=", field_table_rows::land_two, 2, KIVARO_LAND(genetics), "Seed that created the land"},

    {"being{", field_table_rows::being_start, 0, 0, "Being Definition"},
    {"locat=", field_table_rows::being_two, 2, KIVARO_BEING(location),
     "Location in x and y coordinates"},
    {"facin=", field_table_rows::being_byte, 1, KIVARO_BEING(direction_facing), "Direction facing"},
    {"speed=", field_table_rows::being_byte, 1, KIVARO_BEING(velocity), "Speed traveling"},
    {"energ=", field_table_rows::being_two, 1, KIVARO_BEING(stored_energy), "Energy within"},
    {"datob=", field_table_rows::being_two, 2, KIVARO_BEING(date_of_birth),
     "Date of birth in days and millenia"},
    {"rando=", field_table_rows::being_two, 2, KIVARO_BEING(seed), "Random within"},
    {"state=", field_table_rows::being_two, 1, KIVARO_BEING(macro_state), "State description"},
    {"brast=", field_table_rows::being_two, 6, KIVARO_BEING(brain_state), "Brain state values"},
    {"heigt=", field_table_rows::being_two, 1, KIVARO_BEING(height), "Height"},
    {"masss=", field_table_rows::being_two, 1, KIVARO_BEING(mass), "Mass"},
    {"overr=", field_table_rows::being_two, 1, KIVARO_BEING(script_overrides), "Ombrix overrides"},
    {"shout=", field_table_rows::being_byte, 6, KIVARO_BEING(shout), "Shouting values"},
    {"crowd=", field_table_rows::being_byte, 1, KIVARO_BEING(crowding), "Crowding"},
    {"postu=", field_table_rows::being_byte, 1, KIVARO_BEING(posture), "Posture"},
    {"inven=", field_table_rows::being_two, 8, KIVARO_BEING(inventory), "Inventory"},
    {"paras=", field_table_rows::being_byte, 1, KIVARO_BEING(parasites), "Number of parasites"},
    {"honor=", field_table_rows::being_byte, 1, KIVARO_BEING(honor), "Honor"},
    {"conce=", field_table_rows::being_two, 2, KIVARO_BEING(date_of_conception),
     "Date of conception in days and millenia"},
    {"atten=", field_table_rows::being_byte, 5, KIVARO_BEING(attention), "Attention group"},
    {"genet=", field_table_rows::being_two, 8, KIVARO_BEING(genetics), "Genetics"},
    {"fetag=", field_table_rows::being_two, 8, KIVARO_BEING(fetal_genetics), "Father genetics"},
    {"fathn=", field_table_rows::being_byte, 2, KIVARO_BEING(father_name), "Father family names"},
    {"sosim=", field_table_rows::being_two, 4, KIVARO_BEING(social_x), "Social simulation values"},
    {"drive=", field_table_rows::being_byte, 4, KIVARO_BEING(drives), "Drives"},
    {"goals=", field_table_rows::being_two, 4, KIVARO_BEING(goal), "Goals"},
    {"prefe=", field_table_rows::being_byte, 14, KIVARO_BEING(learned_preference), "Preferences"},
    {"genex=", field_table_rows::being_two, 1, KIVARO_BEING(generation_min), "Generation Max"},
    {"genen=", field_table_rows::being_two, 1, KIVARO_BEING(generation_max), "Generation Min"},
    {"chigx=", field_table_rows::being_two, 1, KIVARO_BEING(child_generation_min),
     "Child Generation Max"},
    {"chign=", field_table_rows::being_two, 1, KIVARO_BEING(child_generation_max),
     "Child Generation Min"},
    {"terit=", field_table_rows::being_two, 128, KIVARO_BEING(territory), "Territory information"},
    {"immun=", field_table_rows::being_byte, 48, KIVARO_BEING(immune_system),
     "Immune system information"},
    {"brreg=", field_table_rows::being_byte, 3, KIVARO_BEING(braincode_register),
     "Brain code register"},
    {"brpro=", field_table_rows::being_byte, 96, KIVARO_BEING(brainprobe), "Brain code probe"},
    {"metao=", field_table_rows::being_two, 36, KIVARO_BEING(metabolism), "Metabolism"},
#undef KIVARO_SIM
#undef KIVARO_LAND
#undef KIVARO_BEING
    {{0, 0, 0, 0, 0, 0, 0}, 0, 0, 0, nullptr},
};

// The scratch record of a load: enough for the furthest field of any block, the end of
// "metao=" (626 bytes, less than one ape record).
constexpr uint32_t field_table_scratch_size = 626;
static_assert(largest_block_size(field_table) == field_table_scratch_size);
static_assert(field_row_is_end(field_table[field_table_rows_count]));
// Row indices share `read_token`'s results with `end_of_data` and `end_of_block`.
static_assert(field_table_rows_count < end_of_data);
static_assert(sizeof(simulation_header) == 4);
// The fields stored as whole arrays fill their members exactly.
static_assert(sizeof(being::territory) == 128 * 2);
static_assert(sizeof(being::immune_system) == 48);
static_assert(sizeof(being::brainprobe) == 96);
static_assert(sizeof(being::metabolism) == 36 * 2);
static_assert(sizeof(being::genetics) == 8 * 2 && sizeof(being::fetal_genetics) == 8 * 2);
static_assert(offsetof(being, social_ny) == offsetof(being, social_x) + 6);

// The calls of sim/kivaro/packed_file.h over this table.
inline int32_t read_token(text_buffer* buffer) {
    return read_token(buffer, field_table);
}
inline int32_t read_block(text_buffer* buffer, void* scratch) {
    return read_block(buffer, scratch, field_table);
}
inline uint32_t largest_block_size() {
    return largest_block_size(field_table);
}
inline int32_t describe_format(const char* text, std::FILE* output = stdout) {
    return describe_format(field_table, text, output);
}

} // namespace kivaro
