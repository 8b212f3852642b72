#include "exchange.h"

#include "rd64kv32.h"

#include "answer_finder.h"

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
    // request is the envelope to send; it must outlive the exchange.
    Exchange(Port &port, std::uint32_t number, std::string_view request, Trace &trace, Seen &seen)
        : m_port(port), m_s(port.settings()), m_number(number), m_request(request), m_trace(trace),
          m_seen(seen), m_started(Clock::now()),
          m_whole(m_started + m_s.line_time(request.size()) + m_s.exchange_timeout), m_acks(number),
          m_early(number, request, kAnswerLimit), m_answer(number, request, kAnswerLimit)
    {
        m_seen = Seen{};
        m_seen.limit = std::chrono::ceil<std::chrono::milliseconds>(m_whole - m_started);
    }

    int32_t run(Reply &reply)
    {
        m_port.discard_input();
        if (const Io io = m_port.write_all(m_request, m_s.write_timeout, m_whole, m_trace);
            io != Io::Done) {
            m_seen.hung_up = io == Io::Failed;
            return failed(RD64KV32_ERR_WRITE);
        }
        // The request cannot have left before its time on the line has passed,
        // whatever the device reports queued: a pseudo-terminal reports none.
        m_deadline = std::max(Clock::now() + m_port.queued_output_time(),
                              m_started + m_s.line_time(m_request.size())) +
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
        const bool found = m_answer.feed(in);
        in = {};
        if (!found)
            return std::nullopt;
        if (m_answer.passed_over() > 0)
            m_trace.line(
                "%zu bytes between request %u's acknowledgement and its answer passed over",
                m_answer.passed_over(), m_number);
        reply = Reply{static_cast<unsigned char>(m_ack), m_answer.answer()};
        return RD64KV32_OK;
    }

    // Until the acknowledgement that names this request, whatever comes is
    // passed over: late answers to earlier requests, whole or their ends,
    // whatever bytes they hold, and the request itself on a line that echoes.
    // Nothing of them can start a frame that takes in the acknowledgement or
    // the answer after it.
    std::optional<int32_t> before_ack(std::string_view &in)
    {
        const auto step = m_acks.feed(in);
        // An acknowledgement split across reads ends within fewer bytes of
        // this read than its size.
        const auto ack_here = step.found ? std::min(step.consumed, wire::kAckSize) : 0;
        const auto passed = in.substr(0, step.consumed - ack_here);
        in.remove_prefix(step.consumed);
        m_seen.passed_over += passed.size();
        // This request's own answer there lost its acknowledgement, or the
        // printer sent one without the number.
        if (m_early.feed(passed)) {
            const int before = m_early.before();
            if (before == wire::kAck || before == wire::kNak)
                m_seen.bare_ack = static_cast<unsigned char>(before);
            return RD64KV32_ERR_DAMAGED;
        }
        m_seen.echoed = m_early.echoed();
        if (!step.found) {
            // The printer turns to this request only once it is done with them.
            m_deadline = std::max(m_deadline, m_arrived + m_s.ack_timeout);
            return std::nullopt;
        }
        if (m_seen.passed_over > 0)
            m_trace.line("%zu bytes before request %u's acknowledgement passed over",
                         m_seen.passed_over, m_number);
        m_ack = m_acks.ack();
        m_deadline = Clock::now() + m_s.answer_timeout;
        return std::nullopt;
    }

    // Until a frame under this request's number begins the printer may be
    // working; once one has, a silence means it was cut. One cut while the
    // answer may still come was not the answer. A result when nothing more
    // can come.
    std::optional<int32_t> read_more(std::string_view &in)
    {
        for (;;) {
            const bool begun = m_ack >= 0 && m_answer.under_way();
            const auto until = begun ? Clock::now() + m_s.byte_timeout : m_deadline;
            std::size_t got = 0;
            // A port that always has bytes never makes a read wait, so the
            // whole exchange's deadline is looked at before each read too:
            // line noise without a pause must not hold the caller forever.
            const Io io = Clock::now() >= m_whole
                              ? Io::TimedOut
                              : m_port.read_some(m_buffer, sizeof m_buffer,
                                                 std::min(until, m_whole), got, m_trace);
            if (io == Io::Done) {
                m_arrived = Clock::now();
                in = std::string_view(m_buffer, got);
                return std::nullopt;
            }
            if (begun && io == Io::TimedOut && Clock::now() < std::min(m_deadline, m_whole)) {
                m_answer.cut();
                continue;
            }
            m_seen.hung_up = io == Io::Failed;
            if (m_ack < 0)
                return failed(RD64KV32_ERR_NO_ACK);
            if (begun)
                m_answer.cut();
            using Passed = wire::AnswerFinder::Passed;
            const Passed passed = m_answer.last_passed();
            m_seen.cut = passed == Passed::Cut && !m_seen.hung_up;
            return failed(passed == Passed::Nothing ? RD64KV32_ERR_NO_ANSWER
                                                    : RD64KV32_ERR_DAMAGED);
        }
    }

    Port &m_port;
    const Settings &m_s;
    const std::uint32_t m_number;
    const std::string_view m_request;
    Trace &m_trace;
    Seen &m_seen;
    const Clock::time_point m_started;
    const Clock::time_point m_whole;
    // Of the wait under way: the ACK or NAK, or the answer.
    Clock::time_point m_deadline;
    Clock::time_point m_arrived; // of the last bytes read
    wire::AckFinder m_acks;
    // This request's answer before its acknowledgement, and after it.
    wire::AnswerFinder m_early;
    wire::AnswerFinder m_answer;
    int m_ack = -1; // this request's ACK or NAK, -1 until it came
    char m_buffer[4096];
};

} // namespace

int32_t exchange(Port &port, std::string_view frame, std::uint32_t number, Trace &trace,
                 Reply &reply, Seen &seen)
{
    const auto request = wire::encode_request(frame, number);
    if (!request)
        return RD64KV32_ERR_TOO_LONG;
    return Exchange(port, number, *request, trace, seen).run(reply);
}

} // namespace rd64kv32
