// The line front end's entry: reads the command line and runs the session.
#include "console/front.h"
#include "console/options.h"

#include <clocale>
#include <cstdio>

#ifndef KIVARO_VERSION
#define KIVARO_VERSION "0"
#endif

int main(int argc, char** argv) {
    std::setlocale(LC_CTYPE, ""); // the line editor reads characters as the terminal sends them
    kivaro::console_options options;
    std::string error;
    if (kivaro::console_options_parse(argc, argv, &options, &error) != 0) {
        std::fprintf(stderr, "kivaro-console: %s\nTry 'kivaro-console --help' for the options.\n",
                     error.c_str());
        return 2;
    }
    if (options.help) {
        std::fputs(kivaro::console_options_usage(), stdout);
        return 0;
    }
    if (options.version) {
        std::printf("kivaro-console %s\n", KIVARO_VERSION);
        return 0;
    }
    return kivaro::console_front_main(options);
}
