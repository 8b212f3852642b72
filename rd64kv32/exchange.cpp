#include "exchange.h"

#include "rd64kv32.h"

#include <algorithm>
#include <optional>

namespace rd64kv32 {
namespace {

// A printer owes at most 2 + 3001 bytes; more is taken and cut, but a length
// field beyond this is taken for damage rather than waited for.
constexpr std::uint32_t kAnswerLimit = 1u << 16;

// One exchange: its deadlines, what came before this request's ACK or NAK,
// and the answer.
class Exchange {
public:
    Exchange(SerialPort &port, std::uint32_t number, std::size_t request_size, Trace &trace,
             Seen &seen)
        : m_port(port), m_s(port.settings()), m_number(number), m_request_size(request_size),
          m_trace(trace), m_seen(seen), m_started(Clock::now()),
          m_whole(m_started + m_s.line_time(request_size) + m_s.exchange_timeout), m_acks(number)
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

    // Takes some of in; a result once the exchange is over.
    std::optional<int32_t> take(std::string_view &in, Reply &reply)
    {
        if (m_ack < 0)
            return before_ack(in);
        const auto step = m_decoder.feed(in);
        in.remove_prefix(step.consumed);
        if (step.event == wire::Decoder::Event::Damaged)
            return RD64KV32_ERR_DAMAGED;
        if (step.event != wire::Decoder::Event::Frame)
            return std::nullopt;
        if (m_decoder.number() != m_number) {
            drop_frame();
            return std::nullopt;
        }
        auto answer = wire::decode_answer(m_decoder.payload());
        if (!answer)
            return RD64KV32_ERR_DAMAGED;
        reply = Reply{static_cast<unsigned char>(m_ack), std::move(*answer)};
        return RD64KV32_OK;
    }

    // Until the acknowledgement that names this request, whatever comes is
    // passed over: late answers to earlier requests, whole or their ends,
    // whatever bytes they hold. Nothing of them can start a frame that takes
    // in the acknowledgement or the answer after it.
    std::optional<int32_t> before_ack(std::string_view &in)
    {
        const auto step = m_acks.feed(in);
        if (const auto result = pass_over(in.substr(0, step.consumed)))
            return result;
        in.remove_prefix(step.consumed);
        if (!step.found) {
            // The printer turns to this request only once it is done with them.
            m_deadline = std::max(m_deadline, m_arrived + m_s.ack_timeout);
            return std::nullopt;
        }
        m_seen.passed_over -= wire::kAckSize;
        if (m_seen.passed_over > 0)
            m_trace.line("%zu bytes before request %u's acknowledgement passed over",
                         m_seen.passed_over, m_number);
        m_ack = m_acks.ack();
        m_decoder.reset();
        m_deadline = Clock::now() + m_s.answer_timeout;
        return std::nullopt;
    }

    // Tells the whole answers among bytes passed over. This request's own
    // answer there lost its acknowledgement: damage.
    std::optional<int32_t> pass_over(std::string_view bytes)
    {
        m_seen.passed_over += bytes.size();
        while (!bytes.empty()) {
            const auto step = m_decoder.feed(bytes);
            bytes.remove_prefix(step.consumed);
            if (step.event != wire::Decoder::Event::Frame)
                continue;
            if (m_decoder.number() == m_number)
                return RD64KV32_ERR_DAMAGED;
            drop_frame();
        }
        return std::nullopt;
    }

    void drop_frame()
    {
        m_trace.line("answer to request %u dropped; waiting for request %u's", m_decoder.number(),
                     m_number);
    }

    // Until a frame begins the printer may be working; once one has, a
    // silence means it was cut. A result when nothing more came.
    std::optional<int32_t> read_more(std::string_view &in)
    {
        const bool begun = m_ack >= 0 && m_decoder.in_frame();
        const auto until = begun ? Clock::now() + m_s.byte_timeout : m_deadline;
        std::size_t got = 0;
        if (const Io io =
                m_port.read_some(m_buffer, sizeof m_buffer, std::min(until, m_whole), got, m_trace);
            io != Io::Done) {
            m_seen.hung_up = io == Io::Failed;
            m_seen.cut = begun && !m_seen.hung_up;
            return failed(begun       ? RD64KV32_ERR_DAMAGED
                          : m_ack < 0 ? RD64KV32_ERR_NO_ACK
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
    // Of the wait under way: the ACK or NAK, or the answer.
    Clock::time_point m_deadline;
    Clock::time_point m_arrived; // of the last bytes read
    wire::AckFinder m_acks;
    wire::Decoder m_decoder{kAnswerLimit};
    int m_ack = -1; // this request's ACK or NAK, -1 until it came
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
