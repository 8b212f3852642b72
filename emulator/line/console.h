// The emulator's standard output (the paper) and standard error (the log),
// written so that a reader who stops reading never holds up the line or a
// signal. Each has a bounded queue, written as its reader takes it:
// - paper that does not fit is dropped a whole printout at a time, with one
//   note on the log when that starts and one with the bytes dropped once the
//   reader has taken all that waited;
// - a log line that does not fit is dropped, and a note counts those lines
//   once there is room again.
// Before start(), and in a program that never calls it, both are written
// directly and may wait.
#pragma once

#include <string_view>

#include <poll.h>

namespace emulator::console {

void start();
void paper(std::string_view utf8);
// A whole line, its newline included.
void log(std::string_view line);
// The poll() entries to wait on for the queues that hold bytes; fd -1 for the others.
void watch(pollfd &paper, pollfd &log);
// Writes what each descriptor takes now.
void flush();
// Before the program ends: what waits goes out as the readers take it, for
// one second at most.
void finish();

} // namespace emulator::console
