#include "exchange.h"

#include "rd64kv32.h"

#include <algorithm>

namespace rd64kv32 {
namespace {

// A printer owes at most 2 + 3001 bytes; more is taken and cut, but a length
// field beyond this is taken for damage rather than waited for.
constexpr std::uint32_t kAnswerLimit = 1u << 16;

} // namespace

int32_t exchange(SerialPort &port, std::string_view frame, std::uint32_t number, Trace &trace,
                 Reply &reply)
{
    const auto request = wire::encode_request(frame, number);
    if (!request)
        return RD64KV32_ERR_TOO_LONG;
    const Settings &s = port.settings();
    const auto started = Clock::now();
    const auto whole = started + s.line_time(request->size()) + s.exchange_timeout;
    // A wait that ends at the whole exchange's deadline says so, whatever it waited for.
    const auto failed = [&](int32_t why) {
        return Clock::now() >= whole ? RD64KV32_ERR_DEADLINE : why;
    };

    port.discard_input();
    if (port.write_all(*request, s.write_timeout, whole, trace) != Io::Done)
        return failed(RD64KV32_ERR_WRITE);

    wire::Decoder decoder(kAnswerLimit);
    int ack = -1; // the ACK or NAK before the answer under way, -1 until it came
    // The request cannot have left before its time on the line has passed,
    // whatever the device reports queued: a pseudo-terminal reports none.
    auto deadline =
        std::max(Clock::now() + port.queued_output_time(), started + s.line_time(request->size())) +
        s.ack_timeout;
    char buffer[4096];
    std::string_view in;
    for (;;) {
        while (!in.empty()) {
            if (ack < 0) {
                const auto byte = static_cast<unsigned char>(in.front());
                in.remove_prefix(1);
                if (byte != wire::kAck && byte != wire::kNak)
                    return RD64KV32_ERR_DAMAGED;
                ack = byte;
                deadline = Clock::now() + s.answer_timeout;
                continue;
            }
            const auto step = decoder.feed(in);
            in.remove_prefix(step.consumed);
            if (step.event == wire::Decoder::Event::Damaged)
                return RD64KV32_ERR_DAMAGED;
            if (step.event != wire::Decoder::Event::Frame)
                continue;
            if (decoder.number() != number) {
                // An earlier request's, come late: this one's may follow it.
                trace.line("answer to request %u dropped; waiting for request %u's",
                           decoder.number(), number);
                ack = -1;
                deadline = Clock::now() + s.ack_timeout;
                continue;
            }
            auto answer = wire::decode_answer(decoder.payload());
            if (!answer)
                return RD64KV32_ERR_DAMAGED;
            reply = Reply{static_cast<unsigned char>(ack), std::move(*answer)};
            return RD64KV32_OK;
        }
        // Until the answer begins the printer may be working; once it has,
        // a silence means it was cut.
        const bool begun = decoder.in_frame();
        if (begun)
            deadline = Clock::now() + s.byte_timeout;
        std::size_t got = 0;
        if (port.read_some(buffer, sizeof buffer, std::min(deadline, whole), got, trace) !=
            Io::Done)
            return failed(ack < 0 ? RD64KV32_ERR_NO_ACK
                          : begun ? RD64KV32_ERR_DAMAGED
                                  : RD64KV32_ERR_NO_ANSWER);
        in = std::string_view(buffer, got);
    }
}

} // namespace rd64kv32
