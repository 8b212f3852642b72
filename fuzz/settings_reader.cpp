// The library's settings files read from arbitrary text: the system file is
// the text before the first form feed, the user's file the rest. Reading
// never crashes; a refusal names the file (and a line the file has), and
// shown escaped holds nothing that does not show; what is taken holds no
// comment, no hidden character and no blank at either end, and the advice
// for a missing device is built from it.
#include "l10n.h"
#include "reasons.h"
#include "settings.h"

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

#include <sys/stat.h>

namespace {

struct Files {
    std::string system, user;
};

const Files &files()
{
    static const Files made = [] {
        char folder[] = "/tmp/fuzz_settings.XXXXXX";
        if (!mkdtemp(folder))
            std::abort();
        for (const char *name : {"RD64KV32_CONFIG", "RD64KV32_COM1", "RD64KV32_BAUD",
                                 "RD64KV32_FRAMING", "RD64KV32_FLOW", "RD64KV32_TRACE"})
            unsetenv(name);
        const std::string system = std::string(folder) + "/system.conf";
        setenv("RD64KV32_SYSTEM_CONFIG", system.c_str(), 1);
        setenv("XDG_CONFIG_HOME", folder, 1);
        return Files{system, std::string(folder) + "/rd64kv32.conf"};
    }();
    return made;
}

void write(const std::string &path, std::string_view text)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(text.data(), text.size());
    chmod(path.c_str(), 0600);
}

std::size_t lines(std::string_view text)
{
    std::size_t count = 1;
    for (const char c : text)
        count += c == '\n';
    return count;
}

// Taken values are whole: nothing that does not show, no comment, trimmed.
void check_taken(const std::string &value)
{
    if (!l10n::first_hidden(value).empty() || value.find(" #") != std::string::npos ||
        value.find("\t#") != std::string::npos || (!value.empty() && value[0] == '#') ||
        (!value.empty() && (value.front() == ' ' || value.back() == ' ')))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    const auto split = text.find('\f');
    const std::string_view system = split == text.npos ? std::string_view() : text.substr(0, split);
    const std::string_view user = split == text.npos ? text : text.substr(split + 1);
    write(files().system, system);
    write(files().user, user);

    std::string why;
    const auto settings = rd64kv32::read_settings("COM1", why);
    if (!settings) {
        const bool in_system = why.rfind(files().system, 0) == 0;
        const bool in_user = why.rfind(files().user, 0) == 0;
        if (!in_system && !in_user)
            std::abort();
        // "FILE, line N: ..." names a line the file has.
        const std::string &file = in_system ? files().system : files().user;
        const std::string prefix = file + ", line ";
        if (why.rfind(prefix, 0) == 0 && std::strtoul(why.c_str() + prefix.size(), nullptr, 10) >
                                             lines(in_system ? system : user))
            std::abort();
        if (!l10n::first_hidden(l10n::printable(why)).empty())
            std::abort();
        return 0;
    }
    check_taken(settings->device);
    check_taken(settings->trace);
    if (settings->device_line > 0 && settings->device_file != files().user)
        std::abort();
    const std::string hint = rd64kv32::missing_device_hint(*settings);
    if (!l10n::first_hidden(l10n::printable(hint)).empty())
        std::abort();
    return 0;
}
