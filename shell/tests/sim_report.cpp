#include "shell/tests/sim_report.h"

#include "sim/universe/console_commands.h"

namespace kivaro {

namespace {

// Adds one text of the report to the string its context names.
void report_output(void* context, const char* text) {
    *static_cast<std::string*>(context) += text;
}

} // namespace

std::string sim_report(world* w) {
    std::string text;
    // A console of its own for the report, as the line front end keeps one.
    console_state console(w);
    console_simulation(w, &console, nullptr, {report_output, &text});
    return text;
}

} // namespace kivaro
