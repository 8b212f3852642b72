// The printer's lasting state as text a technician can read: a first line
// that names it, its format version, one "key = value" a line in a fixed
// order, and a last line with the CRC-32 of everything before it. Each
// concern writes and reads its own keys through these two.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace emulator {

inline constexpr std::string_view kSavedTitle = "fiscal-emulator state";
inline constexpr int kSavedVersion = 1;

// Why a text was not taken; the line is 1-based, 0 when none applies.
struct SavedError {
    enum class Kind {
        Empty,         // no byte at all
        NotOurs,       // the first line is not the title
        ByteOrderMark, // ours, with a byte order mark before the title
        CrLf,          // ours, with CR LF line ends
        Newer,         // a format version this emulator does not read (detail)
        Truncated,     // no checksum line at the end
        Checksum,      // the checksum does not match the text
        Malformed,     // a line that is not the key this version has there (detail)
        OutOfRange,    // a value this printer cannot hold (detail: its key)
    };
    Kind kind;
    int line = 0;
    std::string detail;
};

class SavedWriter {
public:
    SavedWriter();
    void put(std::string_view key, std::int64_t value);
    // Several numbers, then an optional text, on one line.
    void put(std::string_view key, const std::vector<std::int64_t> &values,
             std::string_view text = {});
    void put_text(std::string_view key, std::string_view text);
    // The whole text with its checksum line.
    std::string finish() &&;

private:
    std::string m_text;
};

class SavedReader {
public:
    // Checks the title, the version and the checksum; throws SavedError.
    explicit SavedReader(std::string_view text);

    // The next line's key is key.
    bool next_is(std::string_view key) const;
    // The next line, which must have key; a number within low and high.
    std::int64_t number(std::string_view key, std::int64_t low, std::int64_t high);
    // count numbers within low and high, then the rest of the line into
    // text when one is given.
    std::vector<std::int64_t> numbers(std::string_view key, std::size_t count, std::int64_t low,
                                      std::int64_t high, std::string *text = nullptr);
    // A text of min to max bytes.
    std::string text(std::string_view key, std::size_t min, std::size_t max);
    // Where the reader is: the line last read.
    std::size_t mark() const { return m_next - 1; }
    // Throws OutOfRange for the line last read, or the one marked.
    [[noreturn]] void out_of_range() const;
    [[noreturn]] void out_of_range(std::size_t mark) const;
    // Throws Malformed: a line of key is wanted next.
    [[noreturn]] void missing(std::string_view key) const;
    // Every line was read.
    void end() const;

private:
    struct Line {
        int number;
        std::string key;
        std::string value;
    };
    const Line &take(std::string_view key);
    [[noreturn]] void malformed(int line, std::string_view expected) const;

    std::vector<Line> m_lines;
    std::size_t m_next = 0;
};

} // namespace emulator
