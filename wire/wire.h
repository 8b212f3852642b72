// The envelope that carries frames between librd64kv32 and a printer (or the
// printer emulator). Both sides use this one implementation.
//
// On the line, every frame and every answer travels as
//
//   STX | number | length | payload | CRC | ETX
//
// STX is 0x02, ETX is 0x03. number names the request: the library gives each
// request a new one and the answer to it carries the same, so an answer that
// comes too late for its own request is never taken for a later one. 4 bytes,
// most significant first. length is the payload's byte count, 4 bytes, most
// significant first, so a payload may hold 0 to 4,294,967,295 bytes of any
// value. CRC is the CRC-32 of IEEE 802.3 (the one zlib and PNG use) over the
// number, the length and the payload, 4 bytes, most significant first.
//
// An exchange: the library sends a request (payload: the command frame, as
// given). The printer acknowledges it, ACK (0x06) if it took the request or
// NAK (0x15) if not, and then, in both cases, sends an answer (payload: ST1,
// ST2, then the variables data) under the request's number. The
// acknowledgement names the request too, with its own check:
//
//   ACK or NAK | number | CRC
//
// number as in the envelope, CRC the CRC-32 over the ACK or NAK byte and the
// number, so that no stray 0x06 or 0x15 (a byte of a late answer's end) is
// taken for it. docs/protocol.md has the whole exchange.
//
// Library side:
//   auto bytes = wire::encode_request(frame, number);   // nullopt: too long
//   ... write *bytes ...
//   wire::AckFinder acks(number);
//   ... feed what arrives until step.found: acks.ack() is the ACK or NAK ...
//   wire::AnswerFinder answers(number, *bytes, answer_limit);  // answer_finder.h
//   ... feed what follows until it returns true: answers.answer() ...
//
// Printer side, driven by poll():
//   wire::Decoder decoder(request_limit);
//   on readable: n = read(fd, buf, ...);
//     std::string_view in(buf, n);
//     while (!in.empty()) {
//         auto step = decoder.feed(in);
//         in.remove_prefix(step.consumed);
//         if (step.event == wire::Decoder::Event::Frame)
//             write(wire::encode_ack(wire::kAck, decoder.number()) +
//                   *wire::encode_answer({st1, st2, variables}, decoder.number()))
//         if (step.event == wire::Decoder::Event::Damaged) -> encode_ack(kNak, ...),
//             then an answer, both under decoder.number(), the number as it came
//     }
//   on a silence longer than the gap time-out while decoder.in_frame():
//     decoder.reset();   // a frame cut short, or a length damaged upwards
#ifndef WIRE_H
#define WIRE_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace wire {

inline constexpr std::uint8_t kStx = 0x02;
inline constexpr std::uint8_t kEtx = 0x03;
inline constexpr std::uint8_t kAck = 0x06;
inline constexpr std::uint8_t kNak = 0x15;

// Bytes before the payload: STX, number, length.
inline constexpr std::size_t kHeader = 9;
// Bytes the envelope adds to a payload: the header, CRC, ETX.
inline constexpr std::size_t kOverhead = kHeader + 5;
// The most a length field can say.
inline constexpr std::uint64_t kMaxPayload = 0xFFFFFFFFu;

// CRC-32 (IEEE 802.3) of bytes. To run it over data in pieces, pass the
// result for the earlier pieces as crc; start from 0.
std::uint32_t crc32(std::string_view bytes, std::uint32_t crc = 0);

// What the printer answers after its ACK or NAK.
struct Answer {
    std::uint8_t st1 = 0;
    std::uint8_t st2 = 0;
    std::string variables;

    bool operator==(const Answer &) const = default;
};

// The request envelope around a command frame; nullopt when the frame is
// longer than kMaxPayload (nothing of it may then be sent).
std::optional<std::string> encode_request(std::string_view frame, std::uint32_t number);

// The answer envelope to request number; nullopt when the variables data is
// too long for it.
std::optional<std::string> encode_answer(const Answer &answer, std::uint32_t number);

// The acknowledgement's size: ACK or NAK, number, CRC.
inline constexpr std::size_t kAckSize = 9;

// The acknowledgement of request number; ack is kAck or kNak.
std::string encode_ack(std::uint8_t ack, std::uint32_t number);

// Finds the acknowledgement of one request in bytes as they arrive, passing
// over whatever comes before it. A 0x06 or 0x15 starts one only if the eight
// bytes after it name the request and check; if they do not, the search goes
// on from the byte after it, so no byte of the real one is lost to it.
class AckFinder {
public:
    struct Step {
        std::size_t consumed; // bytes of the input taken, up to the acknowledgement's end
        bool found;
    };

    explicit AckFinder(std::uint32_t number) : m_number(number) {}

    // Takes bytes until the acknowledgement ends (found) or the input runs
    // out. Up to kAckSize - 1 bytes of a possible one are held meanwhile.
    Step feed(std::string_view bytes);

    // kAck or kNak, once found.
    std::uint8_t ack() const { return m_ack; }

private:
    std::uint32_t m_number;
    std::string m_held;
    std::uint8_t m_ack = 0;
};

// Reads an answer out of a decoded payload; nullopt when the payload is
// shorter than the two status bytes.
std::optional<Answer> decode_answer(std::string_view payload);

// Incremental decoder of envelopes, for either direction. Feed it bytes as
// they arrive; it never blocks and keeps only the frame under way.
class Decoder {
public:
    enum class Event {
        None,    // every byte fed was taken; no frame finished
        Frame,   // a whole, intact frame: see payload()
        Damaged, // a frame began but was broken: see fault()
    };
    enum class Fault {
        None,
        BadLength,   // the length field exceeds this decoder's limit
        BadChecksum, // the CRC does not match the length and payload
        BadEnd,      // the byte after the CRC is not ETX
    };
    struct Step {
        std::size_t consumed; // bytes of the input taken, up to the event
        Event event;
    };

    // Payloads longer than max_payload are refused as BadLength as soon as
    // their length field arrives, so a damaged length cannot make the
    // decoder wait for gigabytes.
    explicit Decoder(std::uint32_t max_payload = 0xFFFFFFFFu);

    // Takes bytes until a frame ends (Frame or Damaged) or the input runs
    // out (None). The caller feeds the rest (bytes + consumed) next. Bytes
    // before an STX are skipped. After Damaged the decoder looks for the next
    // STX from the byte after the one that showed the damage.
    Step feed(std::string_view bytes);

    // The last frame's payload, valid after Event::Frame until the next
    // feed() or reset().
    const std::string &payload() const { return m_payload; }

    // The last frame's number, after Event::Frame; after Event::Damaged, the
    // number as it came, which the damage may have touched.
    std::uint32_t number() const { return m_number; }

    // Why the last Event::Damaged happened.
    Fault fault() const { return m_fault; }

    // True from an STX until its frame ends: a frame is under way.
    bool in_frame() const;

    // Drops any frame under way and looks for a new STX.
    void reset();

private:
    enum class State { Hunt, Number, Length, Payload, Crc, End };

    Step fail(std::size_t consumed, Fault fault);

    std::uint32_t m_max_payload;
    State m_state = State::Hunt;
    Fault m_fault = Fault::None;
    unsigned char m_field[4] = {};
    std::size_t m_field_size = 0;
    std::uint32_t m_number = 0;
    std::uint32_t m_length = 0;
    std::uint32_t m_crc = 0;
    std::string m_payload;
};

} // namespace wire

#endif
