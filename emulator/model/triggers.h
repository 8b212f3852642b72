// The emulator's named triggers: typed on its standard input, one a line, or
// given with --fault. fiscal-emulator and the tests take the names from here
// alone, so a renamed trigger cannot leave a test behind.
#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace emulator {

enum class Trigger {
    // Conditions that last until "clear".
    PaperLow,     // the roll is at its near-end mark
    PaperOut,     // the roll is used up
    ClockError,   // the clock cannot be trusted
    RamError,     // the working memory failed; the printer is in error
    MemoryFull,   // no room left in the fiscal memory
    NoCompanyIds, // the company's tax IDs are not programmed
    // One-shot faults: each takes the next request still untouched.
    Nak,      // NAK and a refusal; the command is not run
    Silent,   // no byte at all; the command is not run
    Slow,     // the reply goes out one byte at a time (--byte-pause-ms apart)
    Late,     // ACK at once, the answer --late-ms later, finished whatever comes meanwhile
    Damaged,  // the answer goes out with one payload bit flipped
    Oversize, // the answer's variables grow past 3001 characters
    HangUp,   // ACK and half the answer, then the line drops
    // A fresh roll put in: paper low and paper out gone, the rest as it was.
    NewRoll,
    // A fresh roll and every condition and pending fault gone.
    Clear,
};

struct TriggerName {
    std::string_view name;
    Trigger trigger;
};

inline constexpr std::array kTriggers = {
    TriggerName{"paper-low", Trigger::PaperLow},
    TriggerName{"paper-out", Trigger::PaperOut},
    TriggerName{"clock-error", Trigger::ClockError},
    TriggerName{"ram-error", Trigger::RamError},
    TriggerName{"memory-full", Trigger::MemoryFull},
    TriggerName{"no-company-ids", Trigger::NoCompanyIds},
    TriggerName{"nak", Trigger::Nak},
    TriggerName{"silent", Trigger::Silent},
    TriggerName{"slow", Trigger::Slow},
    TriggerName{"late", Trigger::Late},
    TriggerName{"damaged", Trigger::Damaged},
    TriggerName{"oversize", Trigger::Oversize},
    TriggerName{"hang-up", Trigger::HangUp},
    TriggerName{"new-roll", Trigger::NewRoll},
    TriggerName{"clear", Trigger::Clear},
};

inline std::optional<Trigger> trigger_named(std::string_view name)
{
    for (const auto &t : kTriggers) {
        if (t.name == name)
            return t.trigger;
    }
    return std::nullopt;
}

inline std::string_view name_of(Trigger trigger)
{
    for (const auto &t : kTriggers) {
        if (t.trigger == trigger)
            return t.name;
    }
    return "?";
}

// True for the conditions that last until "clear".
inline bool is_condition(Trigger trigger)
{
    return trigger <= Trigger::NoCompanyIds;
}

// True for the faults that act on one exchange rather than on the printer.
inline bool is_one_shot(Trigger trigger)
{
    return trigger >= Trigger::Nak && trigger <= Trigger::HangUp;
}

} // namespace emulator
