// Code page 1252, the 8-bit text the printer library speaks.
//
// All 256 bytes decode: the five bytes that 1252 leaves undefined map to the C1
// controls of the same value, as Windows does, so any byte read from a printer
// survives a round trip.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace cp1252 {

// The byte for a code point, or nullopt when 1252 cannot represent it.
std::optional<unsigned char> encode(char32_t c);

char32_t decode(unsigned char byte);

// The 1252 text of a UTF-32 text, or nullopt when any character cannot be represented.
std::optional<std::string> fromUtf32(std::u32string_view text);

std::u32string toUtf32(std::string_view bytes);

// UTF-8 for terminals and logs.
std::string toUtf8(std::string_view bytes);

// The 1252 text of a UTF-8 text, as texts are handed to a 1252 caller: '?'
// for a character 1252 lacks and for a sequence that does not decode.
std::string fromUtf8(std::string_view utf8);

} // namespace cp1252
