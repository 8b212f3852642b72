// The printer's last requests and what each got, so that a copy the line
// delivers again gets the same acknowledgement and answer and does not run
// again. A copy is a request under a number kept here with the same bytes.
// A number refused as damaged stays refused whatever comes under it, since
// what it held is unknown. Other bytes under a kept number are a new
// request: it runs and takes the number's place. The library numbers its
// requests on from a random start, so only a copy brings back one of the
// last few numbers.
#pragma once

#include "wire.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

namespace emulator {

class Answered {
public:
    // What a request got: its acknowledgement and answer.
    struct Reply {
        std::uint8_t ack = wire::kAck; // or wire::kNak
        wire::Answer answer;
    };

    // Enough for copies held back by a relay behind several later requests.
    static constexpr std::size_t kKept = 32;

    // What request number got, when frame is a copy of it; nullptr otherwise.
    const Reply *copy_of(std::uint32_t number, std::string_view frame) const;
    // What a request under number got, for a damaged one whose bytes are unknown.
    const Reply *under(std::uint32_t number) const;
    // Keeps what request number got; frame nullopt when it was damaged.
    void keep(std::uint32_t number, std::optional<std::string> frame, Reply reply);

private:
    struct Entry {
        std::uint32_t number;
        std::optional<std::string> frame;
        Reply reply;
    };
    std::deque<Entry> m_entries; // the oldest first, one a number
};

} // namespace emulator
