// The fiscal receipt printer that fiscal-emulator plays, as the line and the
// tests see it: one command frame in, the answer (ST1, ST2, variables) and the
// paper out. No line, no clock of its own, no I/O; each concern it holds has
// a file of its own (docs/printer.md says which).
#pragma once

#include "document_record.h"
#include "layout.h"
#include "saved.h"
#include "status_bits.h"
#include "triggers.h"
#include "wire.h"

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace emulator {

// The most variables data a printer sends.
inline constexpr std::size_t kVariablesMax = 3001;

class Printer {
public:
    using Clock = std::function<std::time_t()>;

    // roll_lines: the length of a fresh roll, in printed lines (at least 1).
    explicit Printer(
        int roll_lines, Clock clock = [] { return std::time(nullptr); });
    ~Printer();
    Printer(const Printer &) = delete;
    Printer &operator=(const Printer &) = delete;

    // Becomes a new printer, as the constructor makes one, on the same
    // clock: the offset set on it is gone too.
    void renew(int roll_lines);

    // Runs one command frame (code page 1252 bytes) and gives its answer.
    wire::Answer execute(std::string_view frame);

    // Runs a command the printer took before, as its journal holds it,
    // without the fiscal day's rules (a record may come from a printer
    // that had none).
    wire::Answer execute_again(std::string_view frame);

    // The answer to a request the printer did not take: the standing
    // conditions, "Comando Nao Executado" and the counters.
    wire::Answer refusal() const;

    // Sets a lasting condition or clears them all; one-shot faults are the
    // line's business and leave the printer alone.
    void apply(Trigger trigger);

    // Paper printed since the last call, code page 1252, one '\n' a line.
    std::string take_paper();

    // The documents that ended on the paper the last take_paper() gave, their
    // lines counted as lines_printed() counts them; taken once. A caller that
    // never asks keeps no more than those.
    std::vector<DocumentRecord> take_documents();
    // Lines printed since the printer started, refused commands' not counted.
    std::int64_t lines_printed() const;

    // Code and name of the last command run, for the log: "09 venda de item".
    const std::string &last_command() const;
    // Its fields as the printer split them, code page 1252; none when its
    // frame was read no further than the code.
    const std::vector<std::string> &last_fields() const;

    int paper_left() const;

    // What the printer keeps through a power cut, as text (saved.h): the
    // counters and fiscal memory, the day's totals, the tables, the open
    // receipt, the next item's shape, the last receipt closed and the roll
    // left. The conditions and faults are not in it.
    std::string saved() const;
    // Takes a saved() text in place of all that; nothing changes when it
    // cannot, and the error says why.
    std::optional<SavedError> restore(std::string_view text);
    // The standing conditions' ST1 and ST2 bits, as the next answer carries them.
    std::uint8_t standing_st1() const;
    std::uint8_t standing_st2() const;
    // Documents finished on the roll so far, to tell where one may be torn off.
    int documents_ended() const;

    // Whether a lasting condition's trigger holds now (false for the others).
    bool holds(Trigger condition) const;
    bool receipt_open() const;
    // The day open began before the clock's date: only the readings and its
    // Z are taken until the Z is.
    bool z_pending() const;
    // The counters as the answers carry them; money in cents.
    struct Counters {
        int coo, ccf, crz, items;
        std::int64_t subtotal, paid, gt, cash;
    };
    Counters counters() const;
    // The clock that dates documents: the system's plus this many seconds,
    // kept with the saved state.
    void set_clock_offset(std::int64_t seconds);
    std::int64_t clock_offset() const;
    std::time_t now() const;
    // now() as local time, "YYYY-MM-DDTHH:MM:SS".
    std::string clock_text() const;

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace emulator
