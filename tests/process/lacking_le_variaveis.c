/* A build of librd64kv32.so without Le_Variaveis, for teste32 to refuse. */
#include "rd64kv32.h"

int32_t IniPortaStr(const char *porta)
{
    return porta != 0;
}

int32_t FechaPorta(void)
{
    return 0;
}

int32_t FormataTX(const char *comando)
{
    return comando ? RD64KV32_OK : RD64KV32_ERR_NULL;
}

int32_t Status_Rd64KV(int32_t *reservado, int32_t *ack, int32_t *st1, int32_t *st2)
{
    (void)reservado;
    (void)ack;
    (void)st1;
    (void)st2;
    return RD64KV32_ERR_NOTHING;
}

int32_t Retorna_ASCII(int32_t flag)
{
    return flag == 1;
}
