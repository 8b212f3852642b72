/*
 * Encodes requests, answers and acknowledgements into their line form, and decodes them back as
 * bytes arrive. The encoders share envelope(), which frames any payload and seals it with crc32().
 * AckFinder matches incoming bytes against the encode_ack() output it expects, rather than parsing
 * them. Decoder is a state machine that carries its field buffer, running CRC and payload across
 * feed() calls, so a frame may arrive split at any byte.
 */
#include "wire.h"

#include <algorithm>
#include <array>
#include <initializer_list>

namespace wire {
namespace {

// Entry n is n after eight right shifts, each XORed with the reflected IEEE polynomial when a 1
// drops out, as the least-significant-bit-first CRC-32 needs.
constexpr std::array<std::uint32_t, 256> make_crc_table()
{
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}

constexpr auto kCrcTable = make_crc_table();

void put_be32(std::string &out, std::uint32_t value)
{
    out.push_back(static_cast<char>(value >> 24));
    out.push_back(static_cast<char>(value >> 16));
    out.push_back(static_cast<char>(value >> 8));
    out.push_back(static_cast<char>(value));
}

std::uint32_t get_be32(const unsigned char *p)
{
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 |
           std::uint32_t{p[3]};
}

// The payload is given in pieces so an answer needs no copy of its
// variables before enveloping.
std::optional<std::string> envelope(std::uint32_t number,
                                    std::initializer_list<std::string_view> pieces)
{
    // The sum is 64-bit so that pieces adding past 4 GiB are caught by the check below, not
    // wrapped.
    std::uint64_t length = 0;
    for (auto piece : pieces)
        length += piece.size();
    if (length > kMaxPayload)
        return std::nullopt;

    std::string out;
    out.reserve(length + kOverhead);
    out.push_back(static_cast<char>(kStx));
    put_be32(out, number);
    put_be32(out, static_cast<std::uint32_t>(length));
    for (auto piece : pieces)
        out.append(piece);
    // The CRC starts after STX and covers number, length and payload; an empty payload gives a
    // kOverhead-byte (14-byte) envelope.
    const std::uint32_t crc = crc32(std::string_view(out).substr(1));
    put_be32(out, crc);
    out.push_back(static_cast<char>(kEtx));
    return out;
}

} // namespace

std::uint32_t crc32(std::string_view bytes, std::uint32_t crc)
{
    // The register is inverted going in and coming out, so passing an earlier result back in
    // resumes it: crc32("B", crc32("A")) equals crc32("AB").
    crc = ~crc;
    for (unsigned char b : bytes)
        crc = kCrcTable[(crc ^ b) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

std::optional<std::string> encode_request(std::string_view frame, std::uint32_t number)
{
    return envelope(number, {frame});
}

std::optional<std::string> encode_answer(const Answer &answer, std::uint32_t number)
{
    // The status bytes outlive the envelope call, which only reads them through the view.
    const char status[2] = {static_cast<char>(answer.st1), static_cast<char>(answer.st2)};
    return envelope(number, {std::string_view(status, 2), answer.variables});
}

std::string encode_ack(std::uint8_t ack, std::uint32_t number)
{
    std::string out(1, static_cast<char>(ack));
    put_be32(out, number);
    // The CRC covers the first five bytes (ACK or NAK and number), making 1 + 4 + 4 = kAckSize
    // bytes.
    put_be32(out, crc32(out));
    return out;
}

AckFinder::Step AckFinder::feed(std::string_view in)
{
    const auto starts = [](char c) {
        return static_cast<std::uint8_t>(c) == kAck || static_cast<std::uint8_t>(c) == kNak;
    };
    for (std::size_t i = 0; i < in.size(); ++i) {
        if (m_held.empty() && !starts(in[i]))
            continue;
        m_held.push_back(in[i]);
        if (m_held.size() < kAckSize)
            continue;
        const auto ack = static_cast<std::uint8_t>(m_held[0]);
        // A candidate is checked by building the exact acknowledgement expected for this number
        // and comparing, so a wrong number or CRC both fail here.
        if (m_held == encode_ack(ack, m_number)) {
            m_ack = ack;
            m_held.clear();
            // Consumption stops right after the acknowledgement, leaving the bytes that follow,
            // the answer's start, to the caller.
            return {i + 1, true};
        }
        // Not this request's: a later byte of it may start the real one.
        const auto next = std::find_if(m_held.begin() + 1, m_held.end(), starts);
        // If no later held byte is 0x06 or 0x15, everything held is dropped; otherwise the hunt
        // resumes from that byte, with fewer than kAckSize bytes still held.
        m_held.erase(m_held.begin(), next);
    }
    return {in.size(), false};
}

std::optional<Answer> decode_answer(std::string_view payload)
{
    if (payload.size() < 2)
        return std::nullopt;
    return Answer{static_cast<std::uint8_t>(payload[0]), static_cast<std::uint8_t>(payload[1]),
                  std::string(payload.substr(2))};
}

Decoder::Decoder(std::uint32_t max_payload) : m_max_payload(max_payload) {}

bool Decoder::in_frame() const
{
    return m_state != State::Hunt;
}

void Decoder::reset()
{
    m_state = State::Hunt;
    m_payload.clear();
}

Decoder::Step Decoder::fail(std::size_t consumed, Fault fault)
{
    m_fault = fault;
    reset();
    return {consumed, Event::Damaged};
}

Decoder::Step Decoder::feed(std::string_view in)
{
    // The payload is cleared only here, not at Frame, so payload() stays readable until the next
    // feed.
    if (m_state == State::Hunt)
        m_payload.clear();

    std::size_t i = 0;
    while (i < in.size()) {
        switch (m_state) {
        case State::Hunt: {
            const auto stx = in.find(static_cast<char>(kStx), i);
            if (stx == std::string_view::npos)
                return {in.size(), Event::None};
            i = stx + 1;
            m_field_size = 0;
            m_state = State::Number;
            break;
        }
        case State::Number:
            m_field[m_field_size++] = static_cast<unsigned char>(in[i++]);
            if (m_field_size == 4) {
                m_number = get_be32(m_field);
                // The running CRC restarts from the number bytes; Length and Payload extend it.
                m_crc = crc32(std::string_view(reinterpret_cast<const char *>(m_field), 4));
                m_field_size = 0;
                m_state = State::Length;
            }
            break;
        case State::Length:
            m_field[m_field_size++] = static_cast<unsigned char>(in[i++]);
            if (m_field_size == 4) {
                m_length = get_be32(m_field);
                // The limit is checked before the length enters the CRC, so an oversize frame is
                // refused at its ninth byte.
                if (m_length > m_max_payload)
                    return fail(i, Fault::BadLength);
                m_crc = crc32(std::string_view(reinterpret_cast<const char *>(m_field), 4), m_crc);
                // A damaged length may promise far more than will come.
                m_payload.reserve(std::min<std::uint32_t>(m_length, 1u << 16));
                m_field_size = 0;
                // A zero length skips Payload; m_field_size was just zeroed, so Crc fills m_field
                // afresh.
                m_state = m_length ? State::Payload : State::Crc;
            }
            break;
        case State::Payload: {
            // take is bounded by both what is fed and what the length still owes, so bytes past
            // the payload stay for Crc.
            const auto take = std::min<std::size_t>(in.size() - i, m_length - m_payload.size());
            const auto piece = in.substr(i, take);
            m_payload.append(piece);
            m_crc = crc32(piece, m_crc);
            i += take;
            if (m_payload.size() == m_length)
                m_state = State::Crc;
            break;
        }
        case State::Crc:
            m_field[m_field_size++] = static_cast<unsigned char>(in[i++]);
            if (m_field_size == 4)
                m_state = State::End;
            break;
        case State::End:
            // ETX is tested before the CRC, so a frame wrong in both is reported as BadEnd.
            if (static_cast<unsigned char>(in[i++]) != kEtx)
                return fail(i, Fault::BadEnd);
            if (get_be32(m_field) != m_crc)
                return fail(i, Fault::BadChecksum);
            m_fault = Fault::None;
            m_state = State::Hunt;
            return {i, Event::Frame};
        }
    }
    return {i, Event::None};
}

} // namespace wire
