// query-documents' reply: the documents the journal keeps, as JSON, paged
// like the paper. A document too long for a page alone goes on over pages
// by its items, then its payments.
#pragma once

#include "journal.h"

#include <cstddef>

#include <nlohmann/json.hpp>

namespace emulator::control {

// Documents from index from on, the first of them from its part item_from
// on (its items, then its payments, counted as one run); at most limit
// documents and page_bytes of JSON (one part at least).
// "next" and "next_item" say where the next page starts.
nlohmann::json documents_page(const Kept<KeptDocument> &kept, std::size_t from,
                              std::size_t item_from, std::size_t limit, std::size_t page_bytes);

} // namespace emulator::control
