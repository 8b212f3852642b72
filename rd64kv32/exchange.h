// One request and its answer on an open port: the envelope out, the ACK or
// NAK and the answer back, each wait bounded.
#pragma once

#include "port.h"
#include "trace.h"

#include "wire.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace rd64kv32 {

struct Reply {
    unsigned char ack = 0;
    wire::Answer answer;
};

// What an exchange met besides its own answer: what a failure's reason tells.
struct Seen {
    // Bytes before this request's ACK or NAK that were not it: late answers
    // to earlier requests, whole or their ends.
    std::size_t passed_over = 0;
    // The whole exchange's bound: the request's time on the line plus the
    // exchange time-out.
    std::chrono::milliseconds limit{0};
    // The last frame under this request's number that was not its answer
    // stopped for the gap time-out.
    bool cut = false;
    // The line failed or hung up while the exchange wrote or waited on it.
    bool hung_up = false;
    // The ACK or NAK byte that came alone, without this request's number,
    // just before its answer: a printer of another protocol. 0 if none.
    unsigned char bare_ack = 0;
    // The request came back as it was sent: the line echoes.
    bool echoed = false;
};

// Sends frame as request number and waits for that request's answer.
// RD64KV32_OK with reply filled, or the failure's RD64KV32_ERR_* result.
int32_t exchange(Port &port, std::string_view frame, std::uint32_t number, Trace &trace,
                 Reply &reply, Seen &seen);

} // namespace rd64kv32
