// A document the printer finished, as data: what a test reads back instead
// of the paper. Money in cents; the unit price in thousandths of a real and
// the quantity in thousandths, as the printer takes them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace emulator {

struct DocumentItem {
    int number = 0;
    std::string code;
    std::string description;
    std::string unit;
    std::string tax;
    std::int64_t qty_milli = 0;
    std::int64_t price_mills = 0;
    std::int64_t discount = 0;
    std::int64_t surcharge = 0;
    std::int64_t total = 0; // after its own discount and surcharge
    bool cancelled = false;
};

struct DocumentPayment {
    std::string method;
    std::int64_t amount = 0;
};

struct DocumentRecord {
    // "receipt", "cancellation", "x-reading", "z-reduction", "memory-reading",
    // "text-report", "cash-in", "cash-out", "cheque".
    std::string kind;
    int coo = 0; // 0: through the check slot, no COO
    int ccf = 0; // 0: the kind has none
    // A cancellation's: the receipt it cancels.
    int cancels_coo = 0;
    std::string time; // local, "YYYY-MM-DDTHH:MM:SS"
    std::vector<DocumentItem> items;
    std::int64_t adjustment = 0; // on the subtotal: + surcharge, - discount
    std::vector<DocumentPayment> payments;
    std::int64_t change = 0;
    std::int64_t total = 0;
    // A receipt cancelled while open.
    bool cancelled = false;
    // Its lines as the paper counts them since the printer started: first
    // and one past the last, the feed after its foot included.
    std::int64_t first_line = 0;
    std::int64_t end_line = 0;
};

} // namespace emulator
