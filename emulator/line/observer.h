// What serving the printer tells whoever shows it: the paper as it prints,
// one row per request, the printer's standing conditions, the line and the
// far side on it. fiscal-emulator writes them on its terminal; fiscal-printer
// draws them in its window.
#pragma once

#include "document_record.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace emulator {

// One request as the command log shows it.
struct LogRow {
    std::string subject; // "09 venda de item", "damaged request", ...
    std::string reply;   // "ACK", "NAK", or empty when none went out
    std::uint8_t st1 = 0;
    std::uint8_t st2 = 0;
    std::string fault; // the one-shot fault that took the request, if any
    // The request's fields as the printer split them, UTF-8; none when it
    // ran no command.
    std::vector<std::string> fields = {};
};

// The log's line on the terminal: "09 venda de item: ACK ST1=2 ST2=0 (slow)".
std::string log_text(const LogRow &row);

// The printer's standing conditions as ST1 and ST2 bits, and its roll.
struct Standing {
    std::uint8_t st1 = 0;
    std::uint8_t st2 = 0;
    int paper_left = 0;
};

// The line as the library is to open it.
struct LineInfo {
    std::string device;
    std::string link;
    bool pseudo_terminal = true;
    int baud = 0;
    std::string framing;
};

// The far side: nothing heard on this line yet, requests coming, or the
// printer hung up on it (until it is heard again).
enum class Peer { Waiting, Talking, HungUp };

class Observer {
public:
    virtual ~Observer() = default;
    // Printed lines in UTF-8, one '\n' each, each taking per_line to print;
    // ends_document when the last of them finishes a document.
    virtual void printed(const std::string &utf8, std::chrono::milliseconds per_line,
                         bool ends_document) = 0;
    virtual void logged(const LogRow &row) = 0;
    // Documents ended with the lines just printed; lines_printed is the
    // printer's count of lines after them (DocumentRecord's lines).
    virtual void documented(const std::vector<DocumentRecord> &, std::int64_t /*lines_printed*/) {}
    virtual void standing(const Standing &) {}
    virtual void line(const LineInfo &) {}
    virtual void peer(Peer) {}
    // The printer was reset to a new one: its counters as an answer carries
    // them, and where its old state file was set aside (empty for none).
    virtual void reset(const std::string & /*counters*/, const std::string & /*old_state*/) {}
};

// fiscal-emulator's: the paper on standard output, the log on standard error.
class TerminalObserver : public Observer {
public:
    void printed(const std::string &utf8, std::chrono::milliseconds per_line,
                 bool ends_document) override;
    void logged(const LogRow &row) override;
};

} // namespace emulator
