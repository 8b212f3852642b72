// fiscal-emulator's command line: its options, their checks and the usage
// message.
#pragma once

#include "triggers.h"

#include <cstdio>
#include <string>
#include <vector>

namespace emulator {

struct Options {
    std::string link;
    std::string device;
    int baud = 9600;
    std::string framing = "8N1";
    // Bytes no faster than baud and framing allow, and a printing time per line.
    bool pace = false;
    // A thermal receipt printer's line: 24-dot characters and 6 dots between
    // lines at 8 dots a millimetre, 3.75 mm, at 150 mm/s.
    int line_ms = 25;
    int roll = 3000;
    int byte_pause_ms = 50;
    // Past the library's default answer time-out, 5 s.
    int late_ms = 5300;
    std::vector<Trigger> triggers;
    // The file the printer's lasting state is kept in; none when empty.
    std::string state;
    // Moves the state there aside and starts a fresh printer.
    bool fresh = false;
    // The control socket's path (control/); none when empty.
    std::string control;
};

// The options, after the name of the program that takes them.
void usage(std::FILE *to, const char *program);

// Fills options; false after a message on standard error. help is set for
// --help, which asks for the usage alone.
bool parse_options(int argc, char **argv, Options &o, bool &help);

} // namespace emulator
