/*
 * Decides from the arguments alone whether the window opens. No argument returns -1 to open it,
 * and a lone --help or -h prints the usage to standard output. A lone --version prints the
 * version, and any other command line is refused on standard error with status 2. Messages are
 * translated through a gettext domain that is set up on first use.
 */
#include "command_line.h"

#include "l10n.h"

#include <clocale>
#include <cstdio>
#include <cstring>

namespace {

// In the locale's language (gettext domain "teste32"); the window itself is
// in Portuguese whatever the locale.
const char *tr(const char *msgid) __attribute__((format_arg(1)));
const char *tr(const char *msgid)
{
    // This is built on the first translation only, so a run that opens the window never loads the
    // catalogue.
    static const l10n::Domain domain("teste32", TESTE32_RELATIVE_LOCALEDIR, TESTE32_LOCALEDIR);
    return domain.translate(msgid);
}

} // namespace

int answer_command_line(int argc, char **argv)
{
    if (argc < 2)
        return -1;
    // The locale is set only once a message may be printed, so the user's locale chooses the
    // catalogue's language.
    std::setlocale(LC_ALL, "");
    const char *first = argv[1];
    const bool help = std::strcmp(first, "--help") == 0 || std::strcmp(first, "-h") == 0;
    const bool version = std::strcmp(first, "--version") == 0;
    // A help or version flag with anything after it falls through to the refusal, which names the
    // first extra argument: "teste32 --help x" reports x, and "teste32 -z" reports -z.
    if (argc == 2 && help) {
        std::fputs(
            tr("usage: teste32 [--help | --version]\n"
               "Opens a window that sends one command at a time to a fiscal receipt printer\n"
               "on a serial port (COM1 to COM4) and shows the frame sent, ACK or NAK, the two\n"
               "status bytes decoded and the printer's variables data. It needs a display.\n"
               "\n"
               "The ports and the line are librd64kv32.so's settings, read when a port opens:\n"
               "~/.config/rd64kv32.conf and /etc/rd64kv32.conf (rd64kv32.conf(5)), and over\n"
               "them the environment (rd64kv32(7)):\n"
               "  RD64KV32_COM1 .. RD64KV32_COM4  the device behind each port\n"
               "  RD64KV32_BAUD, RD64KV32_FRAMING, RD64KV32_FLOW  the line\n"
               "  RD64KV32_*_TIMEOUT_MS           the waits\n"
               "  RD64KV32_TRACE                  a file to log every call and byte to, or -\n"
               "  -h, --help     this text\n"
               "  --version      the version\n"),
            stdout);
        return 0;
    }
    if (argc == 2 && version) {
        std::printf("teste32 %s\n", TESTE32_VERSION);
        return 0;
    }
    // Qt's own options are refused too: they must not change the window.
    std::fprintf(stderr, tr("teste32: unknown option or argument: %s\ntry: teste32 --help\n"),
                 help || version ? argv[2] : first);
    return 2;
}
