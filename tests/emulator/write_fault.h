// A state file's write made to fail on purpose, through its test seam.
#pragma once

#include "state_file.h"

#include <cerrno>

namespace emulator_test {

// Fails the one write it is set to, with ENOSPC, while it lives.
class WriteFault {
public:
    using Write = emulator::StateFile::Write;

    explicit WriteFault(Write w)
    {
        s_write = w;
        emulator::StateFile::fault_for_test = [](Write at) { return at == s_write ? ENOSPC : 0; };
    }
    ~WriteFault() { emulator::StateFile::fault_for_test = nullptr; }
    WriteFault(const WriteFault &) = delete;
    WriteFault &operator=(const WriteFault &) = delete;

private:
    static inline Write s_write;
};

// A row of a table over the writes: its name and the write that fails.
struct WriteCase {
    const char *name;
    emulator::StateFile::Write write;
};

} // namespace emulator_test
