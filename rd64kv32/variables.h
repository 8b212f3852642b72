// The variables data as Le_Variaveis writes it: raw, or with what is not text
// escaped as <HH> when the inversion flag asks for it, cut to the caller's room.
#pragma once

#include <cstddef>
#include <string_view>

namespace rd64kv32 {

struct Rendered {
    std::size_t bytes;      // of the data
    std::size_t characters; // written for them, before the NUL
};

// Writes data into out (RD64KV32_VARIABLES_MAX characters and a NUL).
Rendered render(std::string_view data, bool escape, char *out);

} // namespace rd64kv32
