/* A point-of-sale program's smallest use of the library, in C, built with
 * nothing but what pkg-config says. Prints what each call returned. */
#include <rd64kv32.h>

#include <stdio.h>

int main(void)
{
    char variables[RD64KV32_VARIABLES_MAX + 1];
    int32_t flag = Retorna_ASCII(1);
    int32_t opened = IniPortaStr("COM9");
    int32_t sent = FormataTX("\x1b|72|\x1b");
    int32_t read = Le_Variaveis(variables);
    FechaPorta();
    printf("flag %d opened %d sent %d read %d\n", (int)flag, (int)opened, (int)sent, (int)read);
    return 0;
}
