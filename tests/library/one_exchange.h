// One command through the real library on COM1, as teste32 sends it: the
// port opened, the frame sent, the status and the variables read back, the
// port closed; what each entry point returned, for the test to judge.
#pragma once

#include "rd64kv32.h"

#include <cstdint>
#include <string>

namespace library_test {

struct Exchanged {
    std::int32_t result = -1; // FormataTX's; -1 when the port did not open
    std::int32_t status = -1; // Status_Rd64KV's
    std::int32_t read = -1;   // Le_Variaveis's
    std::int32_t received = 0;
    std::int32_t ack = 0;
    std::int32_t st1 = -1;
    std::int32_t st2 = -1;
    std::string variables;

    bool answered() const
    {
        return result == RD64KV32_OK && status == RD64KV32_OK && read == RD64KV32_OK;
    }
};

inline Exchanged exchange_once(const std::string &frame)
{
    Exchanged e;
    if (IniPortaStr("COM1") != 1)
        return e;
    e.result = FormataTX(frame.c_str());
    e.status = Status_Rd64KV(&e.received, &e.ack, &e.st1, &e.st2);
    char variables[RD64KV32_VARIABLES_MAX + 1] = {};
    e.read = Le_Variaveis(variables);
    e.variables = variables;
    FechaPorta();
    return e;
}

} // namespace library_test
