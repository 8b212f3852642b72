// The emulator's printer restored from arbitrary state text, signed here with
// its checksum line so the fuzzer reaches every key and range check: it never
// crashes, a text refused leaves the printer as it was, a text taken saves
// again as text that restores to the same printer, and so does every state
// the printer comes to from it.
#include "printer.h"
#include "wire.h"

#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    std::string text(reinterpret_cast<const char *>(data), size);
    char sum[32];
    std::snprintf(sum, sizeof sum, "checksum = %08x\n", wire::crc32(text));
    text += sum;
    emulator::Printer printer(200, [] { return std::time_t{1765800000}; });
    const std::string fresh = printer.saved();
    if (printer.restore(text)) {
        if (printer.saved() != fresh)
            std::abort();
        return 0;
    }
    const std::string saved = printer.saved();
    emulator::Printer again(200, [] { return std::time_t{1765800000}; });
    if (again.restore(saved) || again.saved() != saved)
        std::abort();
    // The restored printer runs commands like any other: an open receipt
    // cancelled, the readings and a reduction over what was restored; each
    // state it comes to restores again.
    for (const char *frame : {"\x1b|14|\x1b", "\x1b|39|1|\x1b", "\x1b|01| R|\x1b",
                              "\x1b|08|010100|311299|\x1b", "\x1b|72|02|\x1b"}) {
        printer.execute(frame);
        emulator::Printer next(200, [] { return std::time_t{1765800000}; });
        if (next.restore(printer.saved()))
            std::abort();
    }
    return 0;
}
