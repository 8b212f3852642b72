#include "exchange.h"

#include "rd64kv32.h"

#include <algorithm>

namespace rd64kv32 {
namespace {

// A printer owes at most 2 + 3001 bytes; more is taken and cut, but a length
// field beyond this is taken for damage rather than waited for.
constexpr std::uint32_t kAnswerLimit = 1u << 16;
// No end of an answer is longer than the longest answer taken.
constexpr std::size_t kLongestTail = kAnswerLimit + wire::kOverhead;

bool acknowledges(unsigned char byte)
{
    return byte == wire::kAck || byte == wire::kNak;
}

// The end of an earlier answer whose beginning the discard took: it can only
// come first, and runs up to an ETX that an ACK, NAK or STX follows.
struct Tail {
    bool possible = true; // nothing taken yet, so an end may still come
    bool on = false;      // bytes are being passed over as one
    std::size_t size = 0;
    unsigned char last = 0;

    // No end under way, or the one under way may have ended.
    bool closed() const { return !on || last == wire::kEtx; }
    // false once it is longer than any answer taken.
    bool take(std::size_t bytes, unsigned char final)
    {
        on = true;
        size += bytes;
        last = final;
        return size <= kLongestTail;
    }
};

} // namespace

int32_t exchange(SerialPort &port, std::string_view frame, std::uint32_t number, Trace &trace,
                 Reply &reply, Seen &seen)
{
    const auto request = wire::encode_request(frame, number);
    if (!request)
        return RD64KV32_ERR_TOO_LONG;
    const Settings &s = port.settings();
    const auto started = Clock::now();
    const auto whole = started + s.line_time(request->size()) + s.exchange_timeout;
    seen = Seen{};
    seen.limit = std::chrono::ceil<std::chrono::milliseconds>(whole - started);
    // A wait that ends at the whole exchange's deadline says so, whatever it waited for.
    const auto failed = [&](int32_t why) {
        return Clock::now() >= whole ? RD64KV32_ERR_DEADLINE : why;
    };

    port.discard_input();
    if (port.write_all(*request, s.write_timeout, whole, trace) != Io::Done)
        return failed(RD64KV32_ERR_WRITE);

    wire::Decoder decoder(kAnswerLimit);
    int ack = -1; // the ACK or NAK before the answer under way, -1 until it came
    Tail tail;
    const auto end_tail = [&] {
        if (tail.on)
            trace.line("end of an earlier answer skipped (%zu bytes)", tail.size);
        tail.on = false;
    };
    // The request cannot have left before its time on the line has passed,
    // whatever the device reports queued: a pseudo-terminal reports none.
    auto deadline =
        std::max(Clock::now() + port.queued_output_time(), started + s.line_time(request->size())) +
        s.ack_timeout;
    // The end of an answer is waited on as a frame is, byte by byte; after
    // its ETX the printer may only now turn to this request.
    auto arrived = Clock::now();
    const auto tail_wait = [&](unsigned char byte) {
        deadline = arrived + (byte == wire::kEtx ? s.ack_timeout : s.byte_timeout);
    };
    char buffer[4096];
    std::string_view in;
    for (;;) {
        while (!in.empty()) {
            const auto byte = static_cast<unsigned char>(in.front());
            if (ack < 0 && !decoder.in_frame() && byte != wire::kStx) {
                if (acknowledges(byte) && tail.closed()) {
                    end_tail();
                    ack = byte;
                    deadline = Clock::now() + s.answer_timeout;
                } else if (tail.possible || tail.on) {
                    seen.late_answers += !tail.on;
                    tail_wait(byte);
                    if (!tail.take(1, byte))
                        return RD64KV32_ERR_DAMAGED;
                } else {
                    return RD64KV32_ERR_DAMAGED;
                }
                tail.possible = false;
                in.remove_prefix(1);
                continue;
            }
            tail.possible = false;
            const auto step = decoder.feed(in);
            const unsigned char end = step.consumed ? in[step.consumed - 1] : 0;
            in.remove_prefix(step.consumed);
            if (step.event == wire::Decoder::Event::Damaged && tail.on) {
                // An STX inside the end began no frame.
                tail_wait(end);
                if (!tail.take(step.consumed, end))
                    return RD64KV32_ERR_DAMAGED;
                continue;
            }
            if (step.event == wire::Decoder::Event::Damaged)
                return RD64KV32_ERR_DAMAGED;
            if (step.event != wire::Decoder::Event::Frame)
                continue;
            // Bytes before a whole frame that do not end an earlier one.
            if (!tail.closed())
                return RD64KV32_ERR_DAMAGED;
            end_tail();
            if (decoder.number() != number) {
                // An earlier request's, come late: this one's may follow it.
                trace.line("answer to request %u dropped; waiting for request %u's",
                           decoder.number(), number);
                ++seen.late_answers;
                ack = -1;
                deadline = Clock::now() + s.ack_timeout;
                continue;
            }
            auto answer = wire::decode_answer(decoder.payload());
            if (ack < 0 || !answer)
                return RD64KV32_ERR_DAMAGED;
            reply = Reply{static_cast<unsigned char>(ack), std::move(*answer)};
            return RD64KV32_OK;
        }
        // Until a frame begins the printer may be working; once one has, a
        // silence means it was cut.
        const bool begun = decoder.in_frame();
        const auto until = begun ? Clock::now() + s.byte_timeout : deadline;
        std::size_t got = 0;
        if (const Io io = port.read_some(buffer, sizeof buffer, std::min(until, whole), got, trace);
            io != Io::Done) {
            seen.hung_up = io == Io::Failed;
            seen.cut = begun && !seen.hung_up;
            return failed(begun || !tail.closed() ? RD64KV32_ERR_DAMAGED
                          : ack < 0               ? RD64KV32_ERR_NO_ACK
                                                  : RD64KV32_ERR_NO_ANSWER);
        }
        arrived = Clock::now();
        in = std::string_view(buffer, got);
    }
}

} // namespace rd64kv32
