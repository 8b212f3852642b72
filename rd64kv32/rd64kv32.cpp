// Minimal stand-in: opens nothing and answers nothing, so the window starts.
#include "rd64kv32.h"

extern "C" {

int32_t IniPortaStr(const char *) { return 0; }
int32_t FechaPorta(void) { return 0; }
int32_t FormataTX(const char *) { return 1; }
int32_t Status_Rd64KV(int32_t *, int32_t *, int32_t *, int32_t *) { return 1; }

int32_t Le_Variaveis(char *variaveis)
{
    if (variaveis)
        variaveis[0] = '\0';
    return 1;
}

int32_t Retorna_ASCII(int32_t flag) { return flag; }
}
