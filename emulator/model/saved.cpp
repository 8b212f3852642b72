// The saved state's text: escaping, the "key = value" lines and the checksum.
#include "saved.h"

#include "amounts.h"
#include "wire.h"

#include <cstdio>
#include <optional>

namespace emulator {
namespace {

constexpr std::string_view kSeparator = " = ";
constexpr std::string_view kChecksumKey = "checksum";
constexpr std::string_view kVersionKey = "version";

// Bytes outside printable ASCII, and the backslash itself, as \xHH: code
// page 1252 text stays on its line and survives any editor.
std::string escaped(std::string_view text)
{
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // A backslash is escaped too, so a backslash on the line always starts an escape. For
        // example, '\\' becomes "\x5c" and '\n' becomes "\x0a".
        if (byte < 0x20 || byte > 0x7e || c == '\\') {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02x", byte);
            out += hex;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

int hex_digit(char c)
{
    // Only lowercase is taken, as the writer's %02x produces, so each byte has one spelling.
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

std::optional<std::string> unescaped(std::string_view text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        // A raw control or high byte means the text was not written by escaped().
        if (byte < 0x20 || byte > 0x7e)
            return std::nullopt;
        if (text[i] != '\\') {
            out.push_back(text[i]);
            continue;
        }
        // The escape needs 'x' and two digits within the text: at index i, index i+3 must exist.
        if (i + 3 >= text.size() || text[i + 1] != 'x')
            return std::nullopt;
        const int high = hex_digit(text[i + 2]);
        const int low = hex_digit(text[i + 3]);
        if (high < 0 || low < 0)
            return std::nullopt;
        out.push_back(static_cast<char>(high * 16 + low));
        // This skips the "xHH" part, and the loop's ++ then moves past the last digit.
        i += 3;
    }
    return out;
}

std::optional<std::int64_t> signed_number(std::string_view text)
{
    const bool negative = !text.empty() && text[0] == '-';
    if (negative)
        text.remove_prefix(1);
    // No sign but a minus, and no leading zero but the zero itself: one
    // way to write each value.
    if (text.size() > 1 && text[0] == '0')
        return std::nullopt;
    const auto value = parse_digits(text, 19);
    // "-0" is refused as well as "012", so "0" is the only spelling of zero.
    if (!value || (negative && *value == 0))
        return std::nullopt;
    return negative ? -*value : *value;
}

std::string checksum_text(std::uint32_t crc)
{
    char hex[9];
    // The format gives 8 lowercase hex digits, and the buffer holds them plus the terminator.
    std::snprintf(hex, sizeof hex, "%08x", crc);
    return hex;
}

} // namespace

SavedWriter::SavedWriter() : m_text(std::string(kSavedTitle) + "\n")
{
    // The version line comes right after the title, where the reader looks for it.
    put(kVersionKey, kSavedVersion);
}

void SavedWriter::put(std::string_view key, std::int64_t value)
{
    put(key, std::vector<std::int64_t>{value});
}

void SavedWriter::put(std::string_view key, const std::vector<std::int64_t> &values,
                      std::string_view text)
{
    std::string line;
    for (const auto value : values)
        line += (line.empty() ? "" : " ") + std::to_string(value);
    // An empty text is left out altogether, and the reader refuses an empty one in turn.
    if (!text.empty())
        line += " " + escaped(text);
    m_text += std::string(key) + std::string(kSeparator) + line + "\n";
}

void SavedWriter::put_text(std::string_view key, std::string_view text)
{
    m_text += std::string(key) + std::string(kSeparator) + escaped(text) + "\n";
}

std::string SavedWriter::finish() &&
{
    // The CRC covers every line written so far, title included. The checksum line must come last.
    const std::uint32_t crc = wire::crc32(m_text);
    m_text += std::string(kChecksumKey) + std::string(kSeparator) + checksum_text(crc) + "\n";
    return std::move(m_text);
}

SavedReader::SavedReader(std::string_view text)
{
    using Kind = SavedError::Kind;
    // Only the first line is classified when it does not match: cut short, with a byte order mark,
    // with CR LF ends, or not this format at all.
    if (text.empty())
        throw SavedError{Kind::Empty, 0, {}};
    const std::string title = std::string(kSavedTitle) + "\n";
    if (!text.starts_with(title)) {
        // A file cut within its first line is ours, but short; one an editor
        // saved with a byte order mark or CR LF ends is ours, but changed.
        constexpr std::string_view kBom = "\xef\xbb\xbf";
        const bool cut = title.starts_with(text);
        const bool bom =
            text.starts_with(kBom) && text.substr(kBom.size()).starts_with(kSavedTitle);
        const bool crlf = text.starts_with(std::string(kSavedTitle) + "\r\n");
        throw SavedError{cut    ? Kind::Truncated
                         : bom  ? Kind::ByteOrderMark
                         : crlf ? Kind::CrLf
                                : Kind::NotOurs,
                         1,
                         {}};
    }
    // The last line is the checksum of all before it.
    const auto last = text.size() > 1 ? text.rfind('\n', text.size() - 2) : std::string_view::npos;
    const std::string checksum_key = std::string(kChecksumKey) + std::string(kSeparator);
    // The text must end in '\n', and its last line must be the checksum. A file cut anywhere after
    // the title fails here.
    if (!text.ends_with('\n') || last == std::string_view::npos ||
        !text.substr(last + 1).starts_with(checksum_key))
        throw SavedError{Kind::Truncated, 0, {}};
    const std::string_view body = text.substr(0, last + 1);
    // The sum is the rest of that line without its '\n'. It is compared as text, so uppercase
    // digits or missing leading zeros count as a checksum mismatch.
    const std::string_view sum =
        text.substr(last + 1 + checksum_key.size(), text.size() - last - 2 - checksum_key.size());
    if (sum != checksum_text(wire::crc32(body)))
        throw SavedError{Kind::Checksum, 0, {}};

    int number = 1;
    for (std::string_view rest = body.substr(title.size()); !rest.empty();) {
        const auto end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        // Every body line ends in '\n', because the body stops right after one.
        rest.remove_prefix(end + 1);
        ++number;
        // The first " = " splits the line, so a key cannot contain it but a value can.
        const auto at = line.find(kSeparator);
        if (at == std::string_view::npos || at == 0)
            malformed(number, "key = value");
        const auto value = unescaped(line.substr(at + kSeparator.size()));
        if (!value)
            malformed(number, "key = value");
        m_lines.push_back({number, std::string(line.substr(0, at)), *value});
    }
    const auto version = signed_number(m_lines.empty() ? "" : m_lines[0].value);
    if (m_lines.empty() || m_lines[0].key != kVersionKey || !version || *version < 1)
        malformed(2, kVersionKey);
    // A version newer than this reader's is reported on its own, with its number.
    if (*version > kSavedVersion)
        throw SavedError{Kind::Newer, 2, std::to_string(*version)};
    // Reading starts after the version line.
    m_next = 1;
}

bool SavedReader::next_is(std::string_view key) const
{
    return m_next < m_lines.size() && m_lines[m_next].key == key;
}

const SavedReader::Line &SavedReader::take(std::string_view key)
{
    // Keys must be read in exactly the order they were written. Any other key in this place is
    // malformed.
    if (!next_is(key))
        missing(key);
    return m_lines[m_next++];
}

void SavedReader::missing(std::string_view key) const
{
    // With no lines left, the error names the line after the last one.
    malformed(m_next < m_lines.size() ? m_lines[m_next].number : m_lines.back().number + 1, key);
}

std::int64_t SavedReader::number(std::string_view key, std::int64_t low, std::int64_t high)
{
    return numbers(key, 1, low, high)[0];
}

std::vector<std::int64_t> SavedReader::numbers(std::string_view key, std::size_t count,
                                               std::int64_t low, std::int64_t high,
                                               std::string *text)
{
    const Line &line = take(key);
    std::string_view rest = line.value;
    std::vector<std::int64_t> values;
    // Values are separated by single spaces. For example, "3 5 abc" read with two numbers and a
    // text gives 3, 5 and "abc".
    while (values.size() < count) {
        const auto space = rest.find(' ');
        const auto value = signed_number(rest.substr(0, space));
        if (!value)
            malformed(line.number, key);
        if (*value < low || *value > high)
            out_of_range();
        values.push_back(*value);
        rest = space == std::string_view::npos ? std::string_view() : rest.substr(space + 1);
        // If the line runs out before the count is reached, or before a text that was asked for,
        // it is malformed.
        if (space == std::string_view::npos && (values.size() < count || text))
            malformed(line.number, key);
    }
    // A text after the numbers is never empty: the writer leaves it out then.
    if (text && rest.empty())
        malformed(line.number, key);
    if (text)
        *text = std::string(rest);
    else if (!rest.empty())
        malformed(line.number, key);
    return values;
}

std::string SavedReader::text(std::string_view key, std::size_t min, std::size_t max)
{
    const Line &line = take(key);
    // Bounds are counted in bytes after unescaping.
    if (line.value.size() < min || line.value.size() > max)
        out_of_range();
    return line.value;
}

void SavedReader::out_of_range() const
{
    out_of_range(mark());
}

void SavedReader::out_of_range(std::size_t mark) const
{
    const Line &line = m_lines[mark];
    throw SavedError{SavedError::Kind::OutOfRange, line.number, line.key};
}

void SavedReader::end() const
{
    // Any line left unread is an error, reported as if the checksum were expected there.
    if (m_next < m_lines.size())
        malformed(m_lines[m_next].number, kChecksumKey);
}

void SavedReader::malformed(int line, std::string_view expected) const
{
    throw SavedError{SavedError::Kind::Malformed, line, std::string(expected)};
}

} // namespace emulator
