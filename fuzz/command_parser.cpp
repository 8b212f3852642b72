// The emulator's printer fed arbitrary frames, several in a row (split at
// 0xFF) so receipts open, fill and close: it never crashes and never answers
// more variables data than a printer may send.
#include "printer.h"

#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    emulator::Printer printer(200, [] { return std::time_t{1765800000}; });
    std::string_view rest(reinterpret_cast<const char *>(data), size);
    for (;;) {
        const auto cut = rest.find('\xFF');
        const auto answer = printer.execute(rest.substr(0, cut));
        if (answer.variables.size() > emulator::kVariablesMax)
            std::abort();
        printer.take_paper();
        if (cut == std::string_view::npos)
            break;
        rest.remove_prefix(cut + 1);
    }
    return 0;
}
