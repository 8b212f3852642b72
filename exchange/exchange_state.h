// What the exchange keeps between clicks, for the whole run.
#pragma once

#include "rd64kv32.h"

#include <array>
#include <cstdint>
#include <string>

// The library may write RD64KV32_VARIABLES_MAX characters and a NUL; the guard
// keeps a library that overruns by a little off our other fields, and its last
// byte stays NUL so the buffer always ends.
constexpr std::size_t kVariablesGuard = 64;
constexpr std::size_t kVariablesBufferSize = RD64KV32_VARIABLES_MAX + 1 + kVariablesGuard;

struct ExchangeState {
    std::int32_t Retorno = 0;
    std::string ComandoTX; // code-page 1252 bytes, as last handed to FormataTX
    std::int32_t StatusReservado = 0;
    std::int32_t Ack = 0;
    std::int32_t St1 = 0;
    std::int32_t St2 = 0;
    std::int32_t FlagInversao = 0;
    std::array<char, kVariablesBufferSize> BufferVariaveis{};
};
