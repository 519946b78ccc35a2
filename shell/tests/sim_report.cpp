#include "shell/tests/sim_report.h"

#include "sim/universe/console_commands.h"

namespace kivaro {

namespace {

// Where the report's text goes while it is written; the output takes no context.
std::string* report_text = nullptr;

void report_output(const char* text) {
    *report_text += text;
}

} // namespace

std::string sim_report(world* w) {
    std::string text;
    report_text = &text;
    // A console of its own for the report, as the line front end keeps one.
    console_state console(w);
    console_simulation(w, &console, nullptr, report_output);
    report_text = nullptr;
    return text;
}

} // namespace kivaro
