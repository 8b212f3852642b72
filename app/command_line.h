// teste32's command line, read before Qt is started: --help and --version
// answer without a display, and anything else is refused.
#pragma once

// The exit status when the command line asks for no window (0 for --help or
// --version, 2 after a refusal on standard error), or -1 to open it.
int answer_command_line(int argc, char **argv);
