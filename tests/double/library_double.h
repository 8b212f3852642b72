// A scriptable stand-in for librd64kv32.so: each entry point answers from its
// own queue of scripted results (a default once the queue runs dry) and every
// call is recorded with its arguments.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace library_double {

struct Call {
    std::string entry;    // "IniPortaStr", "FormataTX", ...
    std::string text;     // the text argument, as bytes
    std::int32_t arg = 0; // Retorna_ASCII's flag
    std::string buffer;   // Le_Variaveis: what the caller's buffer held on entry (first 3002 bytes)
    std::vector<std::int32_t> handed; // Status_Rd64KV: the four integers as they were on entry
};

struct StatusAnswer {
    std::int32_t result = 0;
    // nullopt leaves the caller's four integers untouched
    std::optional<std::int32_t> reservado, ack, st1, st2;
};

struct VariablesAnswer {
    std::int32_t result = 0;
    std::string bytes;     // written from the first character on, as given
    bool terminate = true; // add a NUL after bytes
};

struct Script {
    std::deque<std::int32_t> iniPortaStr;     // default 1
    std::deque<std::int32_t> formataTX;       // default 0
    std::deque<StatusAnswer> status;          // default: result 0, nothing filled
    std::deque<VariablesAnswer> variables;    // default: result 0, empty text
    std::deque<std::int32_t> retornaAscii;    // default: the argument
    std::function<void(const Call &)> onCall; // runs inside every call, after it is recorded
};

// Forget every call and script.
void reset();
// Forget the calls only, keeping the script (long runs that must not grow).
void clearCalls();
Script &script();
const std::vector<Call> &calls();
std::vector<std::string> entries(); // names of the calls, in order
std::string sentFrame();            // the first FormataTX's text, or "<none>"

// The calls of one whole exchange, in order.
inline const std::vector<std::string> kExchange{"IniPortaStr", "FormataTX", "Status_Rd64KV",
                                                "Le_Variaveis", "FechaPorta"};

} // namespace library_double
