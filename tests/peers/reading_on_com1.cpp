// A reading on COM1, as the bench sends it, for a shell test to run where
// the docs run teste32: prints the ACK and status, then the variables or why
// there are none; ends with 0 only on an acknowledged answer.
#include "rd64kv32.h"

#include <cstdint>
#include <cstdio>

int main()
{
    char text[RD64KV32_VARIABLES_MAX + 1] = {};
    std::int32_t received = 0, ack = 0, st1 = 0, st2 = 0;
    const bool opened = IniPortaStr("COM1") == 1;
    const std::int32_t sent = opened ? FormataTX("\x1b|72|01|\x1b") : -1;
    Status_Rd64KV(&received, &ack, &st1, &st2);
    Le_Variaveis(text);
    if (opened)
        FechaPorta();
    std::printf("ACK=%d ST1=%d ST2=%d\n%s\n", ack, st1, st2, text);
    return sent == RD64KV32_OK && ack == 6 ? 0 : 1;
}
