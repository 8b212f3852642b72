// One request and its answer on an open port: the envelope out, the ACK or
// NAK and the answer back, each wait bounded.
#pragma once

#include "serial_port.h"
#include "trace.h"

#include "wire.h"

#include <cstdint>
#include <string_view>

namespace rd64kv32 {

struct Reply {
    unsigned char ack = 0;
    wire::Answer answer;
};

// Sends frame as request number and waits for that request's answer.
// RD64KV32_OK with reply filled, or the failure's RD64KV32_ERR_* result.
int32_t exchange(SerialPort &port, std::string_view frame, std::uint32_t number, Trace &trace,
                 Reply &reply);

} // namespace rd64kv32
