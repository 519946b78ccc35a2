// Feeds arbitrary bytes to the script parser and runs whatever parses: a whole run, the
// resumes after the step limit, and a run one step per call, all with the trace on.
// Then the same bytes are opened as the script of a real world, which runs its script
// pass twice over every ape; the world is put back as it was after each input.
// No input may crash, read or write outside memory, or hit undefined behaviour.
#include "fuzz_input.h"

#include "sim/kivaro/context.h"
#include "sim/kivaro/error.h"
#include "sim/kivaro/interpret.h"
#include "sim/kivaro/text_buffer.h"
#include "sim/universe/cycle.h"
#include "sim/universe/script.h"
#include "sim/universe/sim.h"
#include "sim/universe/world.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using namespace kivaro;

void run_program(const script_program* program) {
    script_individual individual{};
    int32_t result = script_ape_run(program, &individual, nullptr, nullptr, nullptr, nullptr);
    for (int resumes = 0; result == 0 && individual.resume_position != 0 && resumes < 3;
         resumes++) {
        result = script_ape_run(program, &individual, nullptr, nullptr, nullptr, nullptr);
    }

    script_individual stepping{};
    stepping.interval = 2;
    for (int call = 0; call < 200; call++) {
        if (script_ape_run(program, &stepping, nullptr, nullptr, nullptr, nullptr) < 0) {
            break;
        }
    }
}

// The number readers that the file loader uses on the same kind of text.
void read_numbers(const uint8_t* data, size_t size) {
    char text[64];
    size_t length = size < sizeof(text) - 1 ? size : sizeof(text) - 1;
    std::memcpy(text, data, length);
    text[length] = 0;
    int32_t value = 0;
    int32_t decimals = 0;
    parse_decimal(text, &value, &decimals);

    text_buffer_owner buffer(text_buffer_create());
    if (!buffer || text_buffer_append_bytes(buffer.get(), data, static_cast<uint32_t>(size)) != 0) {
        return;
    }
    text_buffer_begin_reading(buffer.get());
    uint32_t number = 0;
    uint8_t terminator = 0;
    while (buffer->cursor < buffer->limit) {
        text_buffer_read_unsigned(buffer.get(), &number, &terminator);
    }
}

// One island for the whole run, and its block as made, to put back after every input.
struct fuzz_world {
    fuzz_world() : w(1) {
        sim_init(&w, 0x5EED1234, init_start, display_area_size, map_frame_offset);
        execute_set_serial(&w.exec, true);
        made.assign(w.block, w.block + w.block_size);
        num = w.apes.num;
        select = w.apes.select;
    }
    void restore() {
        std::memcpy(w.block, made.data(), made.size());
        w.apes.num = num;
        w.apes.select = select;
        error_clear();
    }
    world w;
    std::vector<uint8_t> made;
    uint32_t num = 0;
    being* select = nullptr;
};

void run_in_world(const uint8_t* data, size_t size) {
    static fuzz_world island;
    world* w = &island.w;
    world_make_current(w);
    text_buffer_owner text(text_buffer_create());
    if (!text || text_buffer_append_bytes(text.get(), data, static_cast<uint32_t>(size)) != 0) {
        return;
    }
    script_trace_enable();
    if (script_load(w, text.get()) == 0) {
        for (int cycle = 0; cycle < 2 && sim_cycle_script_loaded(w); cycle++) {
            sim_cycle_step(w, cycle_script);
        }
    }
    script_unload(w);
    island.restore();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    text_buffer_owner source = fuzz_input(data, size);
    read_numbers(data, size);
    if (!source) {
        return 0;
    }
    script_trace_enable();
    script_program* program = script_parse(source.get());
    if (program != nullptr) {
        script_trace_create();
        run_program(program);
        volatile size_t traced = script_trace_text().size();
        (void)traced;
    }
    script_program_free(&program);
    run_in_world(data, size);
    return 0;
}
