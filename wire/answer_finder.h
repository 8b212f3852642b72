// The library's side of the answer: the one frame among whatever arrives that
// is the answer to one request.
#ifndef WIRE_ANSWER_FINDER_H
#define WIRE_ANSWER_FINDER_H

#include "wire.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace wire {

// Finds the answer to one request in bytes as they arrive: the first whole
// frame under the request's number whose CRC and end check and that holds
// both status bytes. Everything else is passed over:
// - an STX starts a frame only when the request's number follows it, so a
//   0x02 in a repeated acknowledgement, in noise or in a late answer's end
//   starts nothing, and an answer under another number is not taken;
// - a frame that names the request but does not check is passed over from
//   the byte after its STX, so a false start takes in nothing of the real
//   answer after it, even one that began inside it;
// - the request itself, come back on an echoing line, is not its answer.
// Every frame under way is followed at once, so the answer is found as soon
// as its ETX arrives whatever began before it.
class AnswerFinder {
public:
    // request is the envelope as sent; it must outlive the finder. Frames
    // whose length field passes max_payload are damage, unless they may be
    // the request coming back.
    AnswerFinder(std::uint32_t number, std::string_view request, std::uint32_t max_payload);

    // Takes bytes; true once the answer has come whole (see answer()).
    // Nothing is taken after that.
    bool feed(std::string_view bytes);

    const Answer &answer() const { return m_answer; }

    // A frame under the request's number has begun and may still end.
    bool under_way() const { return !m_starts.empty(); }

    // A silence ended the frames under way: they are passed over as cut short.
    void cut();

    // The last frame under the request's number that was passed over.
    enum class Passed { Nothing, Damaged, Cut };
    Passed last_passed() const { return m_last_passed; }

    // The request came back.
    bool echoed() const { return m_echoed; }

    // The byte just before the answer's STX; -1 when the answer came first.
    int before() const { return m_before; }

    // Bytes fed before the answer's STX, or all bytes fed until it comes.
    std::size_t passed_over() const { return m_passed_over; }

private:
    enum class Check { Wait, NotItsNumber, Damaged, Echo, Answer };
    Check check(std::size_t at) const;
    std::uint32_t field(std::size_t at) const;

    std::string m_start; // STX and the number
    std::string_view m_request;
    std::uint32_t m_max_payload;
    // Bytes from the first frame under way on; m_starts are its frames' STXs.
    std::string m_held;
    std::vector<std::size_t> m_starts;
    int m_last = -1; // the byte before m_held's first
    std::size_t m_fed = 0;
    std::size_t m_passed_over = 0;
    Passed m_last_passed = Passed::Nothing;
    bool m_echoed = false;
    bool m_found = false;
    int m_before = -1;
    Answer m_answer;
};

} // namespace wire

#endif
