// Everything the printer holds, one member per concern, and the checks and
// steps that the documents of every concern share.
#pragma once

#include "day.h"
#include "paper.h"
#include "receipt.h"
#include "tables.h"

#include <string_view>
#include <vector>

namespace emulator {

// Conditions set by the triggers; they last until cleared.
struct Conditions {
    bool clock_error = false;
    bool ram_error = false;
    bool memory_full = false;
    bool no_ids = false;
};

struct Model {
    Model(int roll_lines, Paper::Clock clock) : paper(roll_lines, std::move(clock)) {}

    Conditions conditions;
    // Off while the journal runs again: a record an earlier printer took
    // without the day's rules runs the same, and the rules only refuse.
    bool day_rules = true;
    Paper paper;
    Tables tables;
    Day day;
    Sales sales;
};

// Why a dated document is refused, as the answer's MOTIVO says it.
inline constexpr const char *kZPending = "REDUCAO Z PENDENTE";
inline constexpr const char *kClockBehind = "RELOGIO ATRASADO";

// Each refuses when its need is not met.
void need_no_receipt(const Model &m);
// A reading or the Z needs paper and a clock that works and reads no
// earlier than the last day the fiscal record holds.
void need_reading(const Model &m);
// Any other dated document opens a day's record too: while the day open
// began on an earlier date, its Z comes first.
void need_document(const Model &m);
// A fiscal one also needs the company's IDs and room in the fiscal memory.
void need_fiscal_document(const Model &m);
// Set by the trigger, or the counters at their end.
bool memory_full(const Model &m);

// A new document's header, with the next COO; a reduction Z may take the last.
// kind names its record (document_record.h).
void begin_document(Model &m, std::string_view kind, std::string_view title,
                    bool reduction = false);
// A report whose first line is its title, from header to foot.
void print_document(Model &m, std::string_view kind, std::string_view title,
                    const std::vector<std::string> &lines, bool reduction = false);

} // namespace emulator
