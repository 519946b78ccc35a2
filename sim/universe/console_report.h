// Reports on one ape, as the console shows them.
//
// Each report appends plain text about one ape to a growing text: its parameters, social
// graph, episodic memory, braincode, brain probes, circulation, breathing, chemistry,
// appearance, speech and genome.  The console's commands call them through
// `ape_report_command`, which finds the ape by name (or takes the selection); the watch
// output calls them after every cycle of a step.  They read the records between cycles
// and change nothing but the text.
#pragma once

#include "sim/entity/ape_array.h"
#include "sim/entity/being.h"
#include "sim/universe/sim_file.h" // console_output

#include <cstdint>
#include <string>

namespace kivaro {

struct world;

// Appends the report on `ape`, whose full name is `name`, to `text`.
using console_report = void (*)(const pass_context& pass, const char* name, being* ape,
                                std::string* text);

// --- the reports ---

void report_parameters(const pass_context& pass, const char* name, being* ape, std::string* text);
void report_social_graph(const pass_context& pass, const char* name, being* ape, std::string* text);
void report_episodic(const pass_context& pass, const char* name, being* ape, std::string* text);
void report_braincode(const pass_context& pass, const char* name, being* ape, std::string* text);
void report_probes(const pass_context& pass, const char* name, being* ape, std::string* text);
void report_vascular(const pass_context& pass, const char* name, being* ape, std::string* text);
void report_respiration(const pass_context& pass, const char* name, being* ape, std::string* text);
void report_metabolism(const pass_context& pass, const char* name, being* ape, std::string* text);
void report_appearance(const pass_context& pass, const char* name, being* ape, std::string* text);
void report_speech(const pass_context& pass, const char* name, being* ape, std::string* text);
void report_genome(const pass_context& pass, const char* name, being* ape, std::string* text);

// --- a report command ---

// The shared part of every command that reports on one ape: without a name the selected
// ape (with `title`, the text starts with a line feed, the title, " for ", the name and a
// line feed); with a name the first living ape whose full name contains it, case
// insensitive, which also becomes the selection.  The report then goes to `output` as one
// text.  "No being was specified" or "Being not found" go to the error list.  Returns 0.
int32_t ape_report_command(world* w, console_report report, const char* name,
                           console_output output, const char* title);

} // namespace kivaro
