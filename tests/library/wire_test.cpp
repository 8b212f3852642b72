// The envelope both sides of the line share.
#include "named_rows.h"
#include "wire.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <sys/mman.h>

namespace {

using Event = wire::Decoder::Event;
using Fault = wire::Decoder::Fault;

// Builds a byte string from ints so rows can spell out exact bytes, including 0x00 and values
// above 0x7F, which are truncated into char.
std::string bytes(std::initializer_list<int> values)
{
    std::string out;
    for (int v : values)
        out.push_back(static_cast<char>(v));
    return out;
}

// The number most requests here carry.
constexpr std::uint32_t kNumber = 0x2A;

// Encodes and unwraps in one step; encode_request gives nullopt for a payload too long for its
// length field, and every payload passed here is far shorter.
std::string request(std::string_view frame, std::uint32_t number = kNumber)
{
    return *wire::encode_request(frame, number);
}

// All 256 values in order, so payload bytes equal to STX, ETX or the acknowledgement codes must
// pass through a frame untouched.
std::string every_byte_value()
{
    std::string all;
    for (int b = 0; b < 256; ++b)
        all.push_back(static_cast<char>(b));
    return all;
}

// What a decoder makes of a stream: one entry per frame or damage.
struct Outcome {
    Event event;
    Fault fault;
    // Empty for damage, since a damaged frame yields no payload.
    std::string payload;
    // Reported for damage too: the bad_checksum_number row expects the number as it arrived,
    // already corrupted.
    std::uint32_t number;

    bool operator==(const Outcome &) const = default;
};

// Prints the payload's size rather than its bytes, so a failing million-byte row stays readable.
void PrintTo(const Outcome &o, std::ostream *os)
{
    *os << (o.event == Event::Frame ? "Frame(" : "Damaged(") << static_cast<int>(o.fault) << ", "
        << o.payload.size() << " bytes, number " << o.number << ")";
}

Outcome frame(std::string payload, std::uint32_t number = kNumber)
{
    return {Event::Frame, Fault::None, std::move(payload), number};
}
Outcome damaged(Fault fault, std::uint32_t number = kNumber)
{
    return {Event::Damaged, fault, {}, number};
}

struct Decoded {
    std::vector<Outcome> outcomes;
    bool in_frame;
};

// Runs one fresh decoder over the stream cut into chunk-sized pieces, feeding each piece until it
// is used up and recording every frame or damage; limit is the largest payload length accepted, as
// the length_at_limit and length_over_limit rows show with 7.
Decoded decode(std::string_view stream, std::size_t chunk, std::uint32_t limit)
{
    wire::Decoder decoder(limit);
    Decoded result{{}, false};
    for (std::size_t at = 0; at < stream.size(); at += chunk) {
        auto in = stream.substr(at, chunk);
        while (!in.empty()) {
            const auto step = decoder.feed(in);
            // Each feed must consume at least one byte, or the inner loop would never empty the
            // piece.
            EXPECT_GT(step.consumed, 0u);
            in.remove_prefix(step.consumed);
            if (step.event == Event::Frame)
                result.outcomes.push_back(frame(decoder.payload(), decoder.number()));
            else if (step.event == Event::Damaged)
                result.outcomes.push_back(damaged(decoder.fault(), decoder.number()));
        }
    }
    // Whether the decoder is left partway through a frame, which the cut_* rows expect.
    result.in_frame = decoder.in_frame();
    return result;
}

struct DecodeCase {
    const char *name;
    std::string stream;
    std::vector<Outcome> expected;
    bool in_frame_after = false;
    std::uint32_t limit = 0xFFFFFFFFu;
};

std::string with_byte(std::string s, std::size_t at, char value)
{
    s[at] = value;
    return s;
}

std::vector<DecodeCase> decode_cases()
{
    // Layout from RequestAndAnswerBytesOnTheLine: STX at 0, number at 1..4, length at 5..8,
    // payload at 9..11, CRC at 12..15, ETX at 16; the with_byte rows damage one of these fields.
    const std::string abc = request("ABC");
    const std::string million(1'000'000, 'x');
    // Changing length 3 to 2 makes the decoder expect the end byte where a CRC byte sits, which
    // that row expects as BadEnd; length_over_limit stops after the 9-byte header, so the length
    // is refused before any payload arrives and no frame is left open.
    return {
        {"good", abc, {frame("ABC")}},
        {"empty_payload", request(""), {frame("")}},
        {"two_frames", abc + request("DE", 7), {frame("ABC"), frame("DE", 7)}},
        {"largest_number", request("A", 0xFFFFFFFFu), {frame("A", 0xFFFFFFFFu)}},
        {"cut_in_number", abc.substr(0, 3), {}, true},
        {"cut_in_payload", abc.substr(0, 10), {}, true},
        {"cut_before_etx", abc.substr(0, abc.size() - 1), {}, true},
        {"bad_checksum_number", with_byte(abc, 4, 0x2B), {damaged(Fault::BadChecksum, 0x2B)}},
        {"bad_checksum_payload", with_byte(abc, 9, 'a'), {damaged(Fault::BadChecksum)}},
        {"bad_checksum_crc", with_byte(abc, 13, 0x5A), {damaged(Fault::BadChecksum)}},
        {"bad_end_byte", with_byte(abc, abc.size() - 1, 0x04), {damaged(Fault::BadEnd)}},
        {"length_shortened", with_byte(abc, 8, 2), {damaged(Fault::BadEnd)}},
        {"length_over_limit",
         request("ABCDEFGH").substr(0, 9),
         {damaged(Fault::BadLength)},
         false,
         7},
        {"length_at_limit", request("ABCDEFG"), {frame("ABCDEFG")}, false, 7},
        {"garbage_before_stx", bytes({0x00, 0x03, 0x06, 0x15, 0xFF, 'z'}) + abc, {frame("ABC")}},
        {"garbage_only", bytes({0x00, 0x03, 0x06, 0x15, 0xFF}), {}},
        {"resync_after_damage",
         with_byte(abc, 9, 'a') + request("OK"),
         {damaged(Fault::BadChecksum), frame("OK")}},
        {"every_byte_value", request(every_byte_value()), {frame(every_byte_value())}},
        {"million_bytes", request(million), {frame(million)}},
    };
}

using named_rows::PrintTo;

class DecodeTable : public testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeTable, WholeAndInPieces)
{
    const DecodeCase &c = GetParam();
    // The same stream whole, in 7-byte pieces and byte by byte: outcomes must not depend on where
    // reads split it.
    for (std::size_t chunk : {c.stream.size(), std::size_t{7}, std::size_t{1}}) {
        SCOPED_TRACE("fed " + std::to_string(chunk) + " bytes at a time");
        const Decoded got = decode(c.stream, chunk, c.limit);
        EXPECT_EQ(got.outcomes, c.expected);
        EXPECT_EQ(got.in_frame, c.in_frame_after);
    }
}

INSTANTIATE_TEST_SUITE_P(Wire, DecodeTable, testing::ValuesIn(decode_cases()),
                         named_rows::ByName());

TEST(Wire, Crc32MatchesTheIeeeCheckValueAndRunsInPieces)
{
    EXPECT_EQ(wire::crc32("123456789"), 0xCBF43926u);
    // The second argument carries on from an earlier CRC, so checksumming in two parts gives the
    // same value as in one.
    EXPECT_EQ(wire::crc32("6789", wire::crc32("12345")), 0xCBF43926u);
}

TEST(Wire, RequestAndAnswerBytesOnTheLine)
{
    // A request is STX, the four-byte big-endian number, the four-byte big-endian length, the
    // payload, four CRC bytes and ETX 0x03; an answer's payload begins with two status bytes,
    // hence length 5 for "ABC".
    EXPECT_EQ(request("ABC", 1),
              bytes({0x02, 0, 0, 0, 1, 0, 0, 0, 3, 'A', 'B', 'C', 0xE9, 0x5A, 0xC4, 0xC6, 0x03}));
    EXPECT_EQ(
        *wire::encode_answer({2, 0, "ABC"}, 1),
        bytes({0x02, 0, 0, 0, 1, 0, 0, 0, 5, 2, 0, 'A', 'B', 'C', 0x96, 0x79, 0x35, 0x35, 0x03}));
}

TEST(Wire, AcknowledgementBytesOnTheLine)
{
    // An acknowledgement has no STX, length or ETX: one code byte, the four-byte number and four
    // CRC bytes, nine in all.
    EXPECT_EQ(wire::encode_ack(wire::kAck, 1), bytes({0x06, 0, 0, 0, 1, 0x3E, 0x65, 0x32, 0x2B}));
    EXPECT_EQ(wire::encode_ack(wire::kNak, 1), bytes({0x15, 0, 0, 0, 1, 0x19, 0x25, 0xDF, 0x79}));
}

struct AckCase {
    const char *name;
    std::string stream;
    std::size_t end; // where request kNumber's acknowledgement ends; 0: none
    std::uint8_t ack;
};

using named_rows::PrintTo;

class AckTable : public testing::TestWithParam<AckCase> {};

// Fed in every chunk size: the acknowledgement of this request is found
// where it ends, whatever stray 06 or 15 bytes come before or overlap it.
TEST_P(AckTable, FindsThisRequestsAcknowledgementAlone)
{
    const AckCase &c = GetParam();
    // Every chunk size from 1 to the whole stream, with a fresh finder each time; at advances only
    // by what feed consumed, so when found it sits exactly where the acknowledgement ends.
    for (std::size_t chunk = 1; chunk <= c.stream.size(); ++chunk) {
        wire::AckFinder finder(kNumber);
        std::size_t at = 0;
        bool found = false;
        while (at < c.stream.size() && !found) {
            const auto step = finder.feed(std::string_view(c.stream).substr(at, chunk));
            at += step.consumed;
            found = step.found;
        }
        // The end values follow from the nine-byte acknowledgement: AfterNoise is 3 noise bytes
        // plus 9, giving 12, and AfterAnotherRequests is 9 plus 9, giving 18.
        EXPECT_EQ(found ? at : 0, c.end) << "chunk " << chunk;
        if (found) {
            EXPECT_EQ(finder.ack(), c.ack) << "chunk " << chunk;
        }
    }
}

const std::string kOwnAck = wire::encode_ack(wire::kAck, kNumber);
const std::string kOwnNak = wire::encode_ack(wire::kNak, kNumber);

// Flipping the low bit at offset 8 damages the CRC, and at offset 4 the number's last byte.
std::string flipped(std::string s, std::size_t at)
{
    s[at] ^= 0x01;
    return s;
}

INSTANTIATE_TEST_SUITE_P(
    Wire, AckTable,
    testing::Values(
        AckCase{"Alone", kOwnNak, 9, wire::kNak},
        AckCase{"AfterNoise", "XY\x03" + kOwnAck, 12, wire::kAck},
        AckCase{"AfterAnotherRequests", wire::encode_ack(wire::kAck, kNumber - 1) + kOwnNak, 18,
                wire::kNak},
        // Stray 06 and 15 whose eight bytes after take in the real one's start.
        AckCase{"AfterStrayAckAndNak", bytes({0x06, 0x15, 0x06}) + kOwnNak, 12, wire::kNak},
        AckCase{"AfterAStrayByteAndPartOfANumber", bytes({0x15, 0, 0}) + kOwnAck, 12, wire::kAck},
        AckCase{"LeavesWhatFollows", kOwnAck + request("ABC"), 9, wire::kAck},
        AckCase{"NotWithADamagedCrc", flipped(kOwnAck, 8), 0, 0},
        AckCase{"NotWithADamagedNumber", flipped(kOwnAck, 4), 0, 0},
        AckCase{"NotANakMadeFromAnAck", bytes({0x15}) + kOwnAck.substr(1), 0, 0},
        AckCase{"NotCutShort", kOwnAck.substr(0, 8), 0, 0}),
    named_rows::ByName());

TEST(Wire, AnswerRoundTripsAndNeedsBothStatusBytes)
{
    // Both status bytes at unusual values and every byte value in the text, fed in 64-byte pieces.
    const wire::Answer answer{0xFF, 0x80, every_byte_value()};
    const auto got = decode(*wire::encode_answer(answer, kNumber), 64, 0xFFFFFFFFu);
    ASSERT_EQ(got.outcomes.size(), 1u);
    EXPECT_EQ(wire::decode_answer(got.outcomes[0].payload), answer);

    EXPECT_EQ(wire::decode_answer(bytes({2, 0})), (wire::Answer{2, 0, ""}));
    // Fewer than two bytes cannot hold both status bytes, so the result is nullopt.
    EXPECT_EQ(wire::decode_answer(bytes({2})), std::nullopt);
    EXPECT_EQ(wire::decode_answer(""), std::nullopt);
}

TEST(Wire, ResetDropsAFrameUnderWay)
{
    wire::Decoder decoder;
    const std::string abc = request("ABC");
    // 11 bytes are the 9-byte header and two of the three payload bytes, which leaves a frame
    // open.
    decoder.feed(std::string_view(abc).substr(0, 11));
    ASSERT_TRUE(decoder.in_frame());
    decoder.reset();
    EXPECT_FALSE(decoder.in_frame());
    EXPECT_EQ(decode(abc, abc.size(), 0xFFFFFFFFu).outcomes, std::vector{frame("ABC")});
}

// The size check must come before any byte is read: the memory behind this
// view is not readable, so touching it would crash the test.
TEST(Wire, PayloadBeyondTheLengthFieldIsRefusedUnread)
{
    // 2^32 bytes is one past 0xFFFFFFFF, the largest length the four-byte field can hold.
    const std::size_t size = std::size_t{1} << 32;
    void *reserved =
        mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(reserved, MAP_FAILED);
    EXPECT_EQ(
        wire::encode_request(std::string_view(static_cast<const char *>(reserved), size), kNumber),
        std::nullopt);
    munmap(reserved, size);
}

} // namespace
