// The console's look at the population as a whole (the name list, the apes of most
// honor, the apes most present in their own memories) and its record files: the death
// record and sound files of speech.
#include "sim/entity/ape.h"
#include "sim/entity/death.h"
#include "sim/entity/genetics.h"
#include "sim/entity/names.h"
#include "sim/entity/speak.h"
#include "sim/kivaro/error.h"
#include "sim/kivaro/land.h"
#include "sim/kivaro/text_buffer.h"
#include "sim/universe/console.h"
#include "sim/universe/console_commands.h"
#include "sim/universe/console_report.h"
#include "sim/universe/sim_file.h"
#include "sim/universe/world.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace kivaro {

namespace {

enum population_kind : int32_t {
    population_all = 0,
    population_females = 1,
    population_males = 2,
    population_juveniles = 3,
};

constexpr int32_t list_column = 24;
constexpr int32_t list_names_per_line = 3;
constexpr uint32_t top_lines = 10;
constexpr int32_t top_name_column = 25;
constexpr int32_t epic_tally_size = 1024;
constexpr int32_t epic_lines = 10;
constexpr uint16_t female_first_low = 768;
constexpr uint16_t female_first_high = 1023;

// Episodes whose other ape is not a party to talk about: the ape only heard of it.
constexpr uint8_t epic_event_hidden_a = 1;
constexpr uint8_t epic_event_hidden_b = 15;

const char alphabet_text[] = " aeio a e i o vfstpbjm abefijmopstv a b e f i j m o p s t v.  .  \n";

void output_line(console_output output, const char* text) {
    if (output != nullptr) {
        output(text);
    }
}

// Holds the population still for the length of a scope: the death pass does not compact
// it meanwhile.
class population_hold {
  public:
    explicit population_hold(world* w) : guard_(&w->population) { population_report_begin(guard_); }
    ~population_hold() { population_report_end(guard_); }
    population_hold(const population_hold&) = delete;
    population_hold& operator=(const population_hold&) = delete;

  private:
    population_guard* guard_;
};

int32_t population_filter(const char* argument) {
    if (argument == nullptr) {
        return population_all;
    }
    int32_t length = bounded_length(argument, find_text_limit);
    auto has = [argument, length](const char* word) {
        return find_text(argument, length, word, static_cast<int32_t>(std::strlen(word))) >= 0;
    };
    if (has("fem")) {
        return population_females;
    }
    if (has("male")) {
        return population_males;
    }
    if (has("juv") || has("chil")) {
        return population_juveniles;
    }
    return population_all;
}

bool ape_passes(const ape_array& apes, const being* ape, int32_t filter) {
    switch (filter) {
    case population_females:
        return genome_female(ape->genetics);
    case population_males:
        return !genome_female(ape->genetics);
    case population_juveniles:
        return ape_age_days(apes.land, ape) < ape_juvenile_days;
    default:
        return true;
    }
}

void pad_to(std::string* text, size_t length) {
    if (text->size() < length) {
        text->append(length - text->size(), ' ');
    }
}

// "01 yrs 01 mnths 06 days": years of 364 days and months of 30, the days always.
void append_age(std::string* text, uint32_t age) {
    uint32_t years = age / 364;
    uint32_t months = (age % 364) / 30;
    uint32_t days = (age % 364) % 30;
    char part[32];
    if (years != 0) {
        std::snprintf(part, sizeof part, "%02u yrs ", years);
        *text += part;
    }
    if (months != 0) {
        std::snprintf(part, sizeof part, "%02u mnths ", months);
        *text += part;
    }
    std::snprintf(part, sizeof part, "%02u days", days);
    *text += part;
}

// --- the epic tally ---

struct epic_entry {
    uint16_t first_name;
    uint16_t family_name;
    uint16_t count;
};

using epic_tally = std::array<epic_entry, epic_tally_size>;

// Counts one name: its entry, or the first free one.  With every entry held by other
// names the name goes uncounted.
void epic_count(epic_tally* tally, uint16_t first_name, uint16_t family_name) {
    for (epic_entry& entry : *tally) {
        if (entry.count == 0) {
            entry = {first_name, family_name, 1};
            return;
        }
        if (entry.first_name == first_name && entry.family_name == family_name) {
            if (entry.count < UINT16_MAX) {
                entry.count++;
            }
            return;
        }
    }
}

// The ape of `ape`'s own name in one of its episodes, as the filter sees it.  The names
// counted are always the ape's own, so the ape itself is the one whose age the filter
// reads: a name that another's full name contains cannot stand in for it.
bool epic_name_passes(const ape_array& apes, const being* ape, uint16_t first_name,
                      int32_t filter) {
    bool female = first_name >= female_first_low && first_name <= female_first_high;
    switch (filter) {
    case population_females:
        return female;
    case population_males:
        return !female;
    case population_juveniles:
        return ape_age_days(apes.land, ape) < ape_juvenile_days;
    default:
        return true;
    }
}

void epic_tally_ape(const ape_array& apes, const being* ape, int32_t filter, epic_tally* tally) {
    uint16_t own_first = ape_first_name_code(ape);
    uint16_t own_family = ape_family_name_code(ape);
    for (const episodic_memory_entry& episode : ape->episodic) {
        if (episode.event == 0) {
            continue;
        }
        for (int k = 0; k < 2; k++) {
            uint16_t first = episode.first_name[k];
            uint16_t family = episode.family_name[k];
            if (first == 0 && family == 0) {
                continue;
            }
            if (first != own_first || family != own_family) {
                continue;
            }
            if (k == 1 &&
                (episode.event == epic_event_hidden_a || episode.event == epic_event_hidden_b)) {
                continue;
            }
            if (!epic_name_passes(apes, ape, first, filter)) {
                continue;
            }
            epic_count(tally, first, family);
        }
    }
}

// The largest counts to the front, one position at a time; equal counts keep their order.
void epic_order(epic_tally* tally) {
    for (int32_t i = 0; i < epic_lines; i++) {
        for (int32_t j = i + 1; j < epic_tally_size && (*tally)[j].count != 0; j++) {
            if ((*tally)[j].count > (*tally)[i].count) {
                std::swap((*tally)[i], (*tally)[j]);
            }
        }
    }
}

// The scratch of the speech synthesis, made at the first use; none without memory.
speak_scratch* speech_scratch(console_state* console) {
    if (!console->speech) {
        console->speech.reset(new (std::nothrow) speak_scratch);
    }
    return console->speech.get();
}

int32_t speak_text(console_state* console, const char* text, const char* file_name) {
    speak_scratch* scratch = speech_scratch(console);
    if (scratch == nullptr) {
        return KIVARO_ERROR("Not enough memory to speak");
    }
    return speak_to_file(scratch, text, file_name);
}

// The death record written to `name`.
int32_t death_write(world* w, const char* name, console_output output) {
    (void)console_run_stop(w, output);
    const text_buffer* record = w->death_record;
    if (record == nullptr) {
        return KIVARO_ERROR("No output contents");
    }
    {
        // The death pass appends to the record: it waits until the file is written.
        population_hold hold(w);
        if (text_buffer_write_file(name, record) != 0) {
            return -1;
        }
    }
    output_line(output, (std::string("Death record file ") + name + " saved\n").c_str());
    return 0;
}

// The selected ape's speech, as a sound file `name`.
int32_t speech_write(world* w, console_state* console, const char* name) {
    std::string text;
    {
        population_hold hold(w);
        pass_context pass = world_pass_context(w);
        if (pass.apes.select == nullptr) {
            return KIVARO_ERROR("No being was specified");
        }
        char full_name[full_name_bytes];
        selected_ape_name(pass.apes, full_name);
        report_speech(pass, full_name, pass.apes.select, &text);
    }
    return speak_text(console, text.c_str(), name);
}

} // namespace

// --- the population ---

int32_t console_list(world* w, console_state*, const char* argument, console_output output) {
    (void)argument;
    population_hold hold(w);
    const ape_array& apes = w->apes;
    std::string line;
    int32_t names = 0;
    for (uint32_t i = 0; i < apes.num; i++) {
        char name[full_name_bytes];
        ape_name_text(&apes.beings[i], name);
        std::string column = name;
        pad_to(&column, list_column);
        line += column;
        if (++names == list_names_per_line) {
            output_line(output, line.c_str());
            line.clear();
            names = 0;
        }
    }
    if (!line.empty()) {
        output_line(output, line.c_str());
    }
    return 0;
}

int32_t console_top(world* w, console_state*, const char* argument, console_output output) {
    int32_t filter = population_filter(argument);
    output_line(output, "Honor Name                     Sex\tAge");
    output_line(output, std::string(65, '-').c_str());
    population_hold hold(w);
    const ape_array& apes = w->apes;
    std::vector<uint8_t> listed(apes.num, 0);
    uint32_t lines = apes.num < top_lines ? apes.num : top_lines;
    for (uint32_t n = 0; n < lines; n++) {
        const being* best = nullptr;
        uint32_t best_index = 0;
        for (uint32_t i = 0; i < apes.num; i++) {
            const being* ape = &apes.beings[i];
            if (listed[i] || !ape_passes(apes, ape, filter)) {
                continue;
            }
            // On equal honor the later ape wins.
            if (best == nullptr || ape->honor >= best->honor) {
                best = ape;
                best_index = i;
            }
        }
        if (best == nullptr) {
            break;
        }
        char text[full_name_bytes];
        std::snprintf(text, sizeof text, "%03d   ", int{best->honor});
        std::string line = text;
        ape_name_text(best, text);
        std::string name = text;
        pad_to(&name, top_name_column);
        line += name;
        line += genome_female(best->genetics) ? "Female\t" : "Male\t";
        append_age(&line, ape_age_days(apes.land, best));
        output_line(output, line.c_str());
        listed[best_index] = 1;
    }
    return 0;
}

int32_t console_epic(world* w, console_state*, const char* argument, console_output output) {
    int32_t filter = population_filter(argument);
    epic_tally tally{};
    {
        population_hold hold(w);
        const ape_array& apes = w->apes;
        for (uint32_t i = 0; i < apes.num; i++) {
            epic_tally_ape(apes, &apes.beings[i], filter, &tally);
        }
    }
    epic_order(&tally);
    for (int32_t i = 0; i < epic_lines; i++) {
        if (tally[i].count == 0) {
            continue;
        }
        char name[full_name_bytes];
        name_values_text(name, tally[i].first_name, tally[i].family_name);
        char line[full_name_bytes + 16];
        std::snprintf(line, sizeof line, "%06d %s", int{tally[i].count}, name);
        output_line(output, line);
    }
    return 0;
}

// --- the record files ---

int32_t console_death(world* w, console_state*, const char* argument, console_output output) {
    return console_file_command(w, argument, console_death,
                                [&](const char* name) { return death_write(w, name, output); });
}

int32_t console_speak(world* w, console_state* console, const char* argument, console_output) {
    return console_file_command(w, argument, console_speak,
                                [&](const char* name) { return speech_write(w, console, name); });
}

int32_t console_alpha(world* w, console_state* console, const char* argument, console_output) {
    return console_file_command(w, argument, console_alpha, [&](const char* name) {
        return speak_text(console, alphabet_text, name);
    });
}

} // namespace kivaro
