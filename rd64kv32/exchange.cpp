#include "exchange.h"

#include "rd64kv32.h"

#include <algorithm>
#include <optional>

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

// One exchange: its deadlines, the decoder, and what came before the answer.
class Exchange {
public:
    Exchange(SerialPort &port, std::uint32_t number, std::size_t request_size, Trace &trace,
             Seen &seen)
        : m_port(port), m_s(port.settings()), m_number(number), m_request_size(request_size),
          m_trace(trace), m_seen(seen), m_started(Clock::now()),
          m_whole(m_started + m_s.line_time(request_size) + m_s.exchange_timeout)
    {
        m_seen = Seen{};
        m_seen.limit = std::chrono::ceil<std::chrono::milliseconds>(m_whole - m_started);
    }

    int32_t run(std::string_view request, Reply &reply)
    {
        m_port.discard_input();
        if (m_port.write_all(request, m_s.write_timeout, m_whole, m_trace) != Io::Done)
            return failed(RD64KV32_ERR_WRITE);
        // The request cannot have left before its time on the line has passed,
        // whatever the device reports queued: a pseudo-terminal reports none.
        m_deadline = std::max(Clock::now() + m_port.queued_output_time(),
                              m_started + m_s.line_time(m_request_size)) +
                     m_s.ack_timeout;
        m_arrived = Clock::now();
        std::string_view in;
        for (;;) {
            while (!in.empty()) {
                if (const auto result = take(in, reply))
                    return *result;
            }
            if (const auto result = read_more(in))
                return *result;
        }
    }

private:
    // A wait that ends at the whole exchange's deadline says so, whatever it
    // waited for.
    int32_t failed(int32_t why) const
    {
        return Clock::now() >= m_whole ? RD64KV32_ERR_DEADLINE : why;
    }

    // Takes the byte in starts with, or the decoder's step over in; a result
    // once the exchange is over.
    std::optional<int32_t> take(std::string_view &in, Reply &reply)
    {
        const auto byte = static_cast<unsigned char>(in.front());
        if (m_ack < 0 && !m_decoder.in_frame() && byte != wire::kStx) {
            in.remove_prefix(1);
            return take_loose(byte) ? std::nullopt : std::optional(RD64KV32_ERR_DAMAGED);
        }
        m_tail.possible = false;
        const auto step = m_decoder.feed(in);
        const unsigned char end = step.consumed ? in[step.consumed - 1] : 0;
        in.remove_prefix(step.consumed);
        if (step.event == wire::Decoder::Event::Damaged && m_tail.on) {
            // An STX inside the end began no frame.
            wait_tail(end);
            if (!m_tail.take(step.consumed, end))
                return RD64KV32_ERR_DAMAGED;
            return std::nullopt;
        }
        if (step.event == wire::Decoder::Event::Damaged)
            return RD64KV32_ERR_DAMAGED;
        if (step.event != wire::Decoder::Event::Frame)
            return std::nullopt;
        return take_frame(reply);
    }

    // A byte outside any frame before the ACK: the ACK or NAK, or part of the
    // end of an earlier answer. false when it can be neither.
    bool take_loose(unsigned char byte)
    {
        if (acknowledges(byte) && m_tail.closed()) {
            end_tail();
            m_ack = byte;
            m_deadline = Clock::now() + m_s.answer_timeout;
        } else if (m_tail.possible || m_tail.on) {
            m_seen.late_answers += !m_tail.on;
            wait_tail(byte);
            if (!m_tail.take(1, byte))
                return false;
        } else {
            return false;
        }
        return true;
    }

    std::optional<int32_t> take_frame(Reply &reply)
    {
        // Bytes before a whole frame that do not end an earlier one.
        if (!m_tail.closed())
            return RD64KV32_ERR_DAMAGED;
        end_tail();
        if (m_decoder.number() != m_number) {
            // An earlier request's, come late: this one's may follow it.
            m_trace.line("answer to request %u dropped; waiting for request %u's",
                         m_decoder.number(), m_number);
            ++m_seen.late_answers;
            m_ack = -1;
            m_deadline = Clock::now() + m_s.ack_timeout;
            return std::nullopt;
        }
        auto answer = wire::decode_answer(m_decoder.payload());
        if (m_ack < 0 || !answer)
            return RD64KV32_ERR_DAMAGED;
        reply = Reply{static_cast<unsigned char>(m_ack), std::move(*answer)};
        return RD64KV32_OK;
    }

    // The end of an answer is waited on as a frame is, byte by byte; after
    // its ETX the printer may only now turn to this request.
    void wait_tail(unsigned char byte)
    {
        m_deadline = m_arrived + (byte == wire::kEtx ? m_s.ack_timeout : m_s.byte_timeout);
    }

    void end_tail()
    {
        if (m_tail.on)
            m_trace.line("end of an earlier answer skipped (%zu bytes)", m_tail.size);
        m_tail.on = false;
    }

    // Until a frame begins the printer may be working; once one has, a
    // silence means it was cut. A result when nothing more came.
    std::optional<int32_t> read_more(std::string_view &in)
    {
        const bool begun = m_decoder.in_frame();
        const auto until = begun ? Clock::now() + m_s.byte_timeout : m_deadline;
        std::size_t got = 0;
        if (const Io io =
                m_port.read_some(m_buffer, sizeof m_buffer, std::min(until, m_whole), got, m_trace);
            io != Io::Done) {
            m_seen.hung_up = io == Io::Failed;
            m_seen.cut = begun && !m_seen.hung_up;
            return failed(begun || !m_tail.closed() ? RD64KV32_ERR_DAMAGED
                          : m_ack < 0               ? RD64KV32_ERR_NO_ACK
                                                    : RD64KV32_ERR_NO_ANSWER);
        }
        m_arrived = Clock::now();
        in = std::string_view(m_buffer, got);
        return std::nullopt;
    }

    SerialPort &m_port;
    const Settings &m_s;
    const std::uint32_t m_number;
    const std::size_t m_request_size;
    Trace &m_trace;
    Seen &m_seen;
    const Clock::time_point m_started;
    const Clock::time_point m_whole;
    // Of the wait under way: the ACK, the answer, or an earlier answer's end.
    Clock::time_point m_deadline;
    Clock::time_point m_arrived; // of the last bytes read
    wire::Decoder m_decoder{kAnswerLimit};
    int m_ack = -1; // the ACK or NAK before the answer under way, -1 until it came
    Tail m_tail;
    char m_buffer[4096];
};

} // namespace

int32_t exchange(SerialPort &port, std::string_view frame, std::uint32_t number, Trace &trace,
                 Reply &reply, Seen &seen)
{
    const auto request = wire::encode_request(frame, number);
    if (!request)
        return RD64KV32_ERR_TOO_LONG;
    return Exchange(port, number, request->size(), trace, seen).run(*request, reply);
}

} // namespace rd64kv32
