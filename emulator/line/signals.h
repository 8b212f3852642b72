// The signals that end the emulator, read from a descriptor: a wait in
// poll() ends on them like on any input, and the program ends cleanly,
// its link removed.
#pragma once

#include <string>

namespace emulator {

// A signal descriptor for every signal that a person, a terminal or a
// desktop sends to end a program (SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1
// and the like), all blocked from now on; -1 when there is none. One found
// ignored stays so (nohup), except SIGINT, SIGQUIT and SIGTERM, which a shell
// ignores in its background jobs. A reader that goes away (SIGPIPE) or a
// paper file past its size limit (SIGXFSZ) fails the write, not the program.
int open_stop_signals();

// Reads the signal waiting on fd and names it ("SIGHUP"); empty when fd
// held no signal (a stop the program asked for itself, as the window does).
std::string take_stop_signal(int fd);

} // namespace emulator
