// Splits fuzz input into the pieces a serial line would deliver: the first
// byte picks the piece size, so the decoder meets every cut.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

template <typename OnPiece>
void inPieces(const std::uint8_t *data, std::size_t size, OnPiece onPiece)
{
    if (size == 0)
        return;
    const std::size_t piece = data[0] % 16 + 1;
    std::string_view rest(reinterpret_cast<const char *>(data + 1), size - 1);
    while (!rest.empty()) {
        const std::size_t n = rest.size() < piece ? rest.size() : piece;
        onPiece(rest.substr(0, n));
        rest.remove_prefix(n);
    }
}
