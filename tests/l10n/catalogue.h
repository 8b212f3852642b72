// A gettext catalogue (.mo) written by a test, with whatever translations it
// needs, hostile ones too.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

namespace l10n_test {

// Writes the catalogue of msgid -> msgstr at path, in UTF-8, making its
// folders. The originals are sorted, as the reader's binary search needs.
inline void write_catalogue(const std::filesystem::path &path,
                            std::map<std::string, std::string> translations)
{
    translations[""] = "Content-Type: text/plain; charset=UTF-8\n";
    const auto n = static_cast<std::uint32_t>(translations.size());
    const std::uint32_t originals = 28, table = originals + 8 * n;
    std::string strings;
    std::string index(16 * n, '\0');
    std::uint32_t at = table + 8 * n;
    const auto put = [&index](std::size_t slot, std::uint32_t value) {
        index.replace(slot * 4, 4, reinterpret_cast<const char *>(&value), 4);
    };
    std::size_t i = 0;
    for (const auto &[id, text] : translations) {
        put(2 * i, static_cast<std::uint32_t>(id.size()));
        put(2 * i + 1, at + static_cast<std::uint32_t>(strings.size()));
        strings += id + '\0';
        ++i;
    }
    i = 0;
    for (const auto &[id, text] : translations) {
        put(2 * (n + i), static_cast<std::uint32_t>(text.size()));
        put(2 * (n + i) + 1, at + static_cast<std::uint32_t>(strings.size()));
        strings += text + '\0';
        ++i;
    }
    const std::uint32_t header[7] = {0x950412de, 0, n, originals, table, 0, 0};
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(header), sizeof header);
    out << index << strings;
}

} // namespace l10n_test
