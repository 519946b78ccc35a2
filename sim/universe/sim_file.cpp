#include "sim/universe/sim_file.h"

#include "sim/kivaro/error.h"

namespace kivaro {

const char* const simulation_file_comment[5] = {
    "Kivaro 0.696 ", __DATE__, "Simulation file written by ", "Kivaro", "; edit with care"};

text_buffer* simulation_file_build(world*) {
    return nullptr;
}

int32_t simulation_file_load(world*, text_buffer*) {
    return KIVARO_ERROR("Failed to read in file");
}

int32_t command_save(world*, const char* name, console_output) {
    return name == nullptr ? 0 : KIVARO_ERROR("Failed to generate output contents");
}

int32_t console_open(world*, const char* name, console_output, bool) {
    return name == nullptr ? 0 : KIVARO_ERROR("Failed to open file");
}

int32_t command_script(world* w, const char* name, console_output output) {
    return console_open(w, name, output, true);
}

} // namespace kivaro
