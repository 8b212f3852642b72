// Finding one request's answer among whatever else arrives with it.
#include "answer_finder.h"
#include "named_rows.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace answer_finder_test {

using wire::AnswerFinder;
using Passed = AnswerFinder::Passed;

// The request number every case uses unless it names another, and the limit handed to each finder.
constexpr std::uint32_t kNumber = 0x2A;
constexpr std::uint32_t kLimit = 64;

// Big-endian: be32(0x2A) gives the bytes 00 00 00 2A.
std::string be32(std::uint32_t value)
{
    std::string out;
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<char>(value >> shift));
    return out;
}

std::string answer(std::string variables, std::uint32_t number = kNumber)
{
    // Encoded under number. The result is dereferenced without a check.
    return *wire::encode_answer({2, 0, std::move(variables)}, number);
}

// STX, this request's number and a length, with nothing of a frame after.
std::string false_start(std::uint32_t length, std::uint32_t number = kNumber)
{
    // Nine bytes, 1 + 4 + 4, which is what the rows that start with one expect to be passed over.
    return "\x02" + be32(number) + be32(length);
}

std::string flipped(std::string s, std::size_t at)
{
    // One bit is changed, and the rows that expect Damaged rely on it spoiling the copy.
    s[at] ^= 0x10;
    return s;
}

// What a finder shows after the feeds: the answer if one was found, and what it passed over on the
// way.
struct Found {
    std::optional<wire::Answer> answer;
    Passed passed;
    bool echoed;
    bool under_way;
    int before;
    std::size_t passed_over;

    bool operator==(const Found &) const = default;
};

void PrintTo(const Found &f, std::ostream *os)
{
    *os << (f.answer ? "answer \"" + f.answer->variables + "\"" : std::string("no answer"))
        << ", passed " << static_cast<int>(f.passed) << ", echoed " << f.echoed << ", under way "
        << f.under_way << ", before " << f.before << ", passed over " << f.passed_over;
}

// Feeding stops once feed returns true, so bytes after the answer never reach the finder. The last
// chunk may be shorter, since substr clamps it.
Found find(std::string_view stream, std::size_t chunk, std::string_view request,
           std::uint32_t number = kNumber)
{
    AnswerFinder finder(number, request, kLimit);
    bool found = false;
    for (std::size_t at = 0; at < stream.size() && !found; at += chunk)
        found = finder.feed(stream.substr(at, chunk));
    return {found ? std::optional(finder.answer()) : std::nullopt,
            finder.last_passed(),
            finder.echoed(),
            finder.under_way(),
            finder.before(),
            finder.passed_over()};
}

const std::string kRequest = *wire::encode_request("F", kNumber);

struct FindCase {
    const char *name;
    std::string stream;
    Found expected;
    std::string request = kRequest;
};

class FindTable : public testing::TestWithParam<FindCase> {};

TEST_P(FindTable, WholeAndInEveryChunkSize)
{
    const FindCase &c = GetParam();
    // Every chunk size from 1 to the whole stream must give the same Found, so nothing the finder
    // reports depends on how the bytes were split.
    for (std::size_t chunk = 1; chunk <= c.stream.size(); ++chunk)
        EXPECT_EQ(find(c.stream, chunk, c.request), c.expected) << "chunk " << chunk;
}

using named_rows::PrintTo;

const wire::Answer kOwn{2, 0, "OWN"};
const std::string kOwnAnswer = answer("OWN");
// Under the next number. AfterAnotherNumbers expects 21 bytes passed over, two more than the 19 of
// the damaged own copy, as OTHER is two letters longer than OWN.
const std::string kOtherAnswer = answer("OTHER", kNumber + 1);

// In these rows, before is the last byte passed over ahead of the found answer, and -1 when none
// is found: for example, 40 after false_start(40) and 6 after a bare 0x06.
INSTANTIATE_TEST_SUITE_P(
    Wire, FindTable,
    testing::Values(FindCase{"Alone", kOwnAnswer, {kOwn, Passed::Nothing, false, false, -1, 0}},
                    FindCase{"AfterAnotherNumbers",
                             kOtherAnswer + kOwnAnswer,
                             {kOwn, Passed::Nothing, false, false, wire::kEtx, 21}},
                    FindCase{"NotUnderAnotherNumber",
                             kOtherAnswer,
                             {std::nullopt, Passed::Nothing, false, false, -1, 21}},
                    // A false start naming this request, its length beyond the limit.
                    FindCase{"AfterAFalseStartOverTheLimit",
                             false_start(kLimit + 1) + kOwnAnswer,
                             {kOwn, Passed::Damaged, false, false, kLimit + 1, 9}},
                    // One whose length takes in the real answer and more: the real one
                    // ends inside it.
                    FindCase{"InsideAFalseStart",
                             false_start(40) + kOwnAnswer,
                             {kOwn, Passed::Nothing, false, false, 40, 9}},
                    FindCase{"AfterItsOwnDamagedCopy",
                             flipped(kOwnAnswer, 10) + kOwnAnswer,
                             {kOwn, Passed::Damaged, false, false, 3, 19}},
                    FindCase{"NotWithoutBothStatusBytes",
                             *wire::encode_request("\x02", kNumber),
                             {std::nullopt, Passed::Damaged, false, false, -1, 15}},
                    FindCase{"NotTheRequestComingBack",
                             kRequest + kOwnAnswer,
                             {kOwn, Passed::Nothing, true, false, 3, 15}},
                    // Longer than any answer, it is still told from damage.
                    FindCase{"NotALongRequestComingBack",
                             *wire::encode_request(std::string(kLimit + 1, 'F'), kNumber),
                             {std::nullopt, Passed::Nothing, true, false, -1, kLimit + 15},
                             *wire::encode_request(std::string(kLimit + 1, 'F'), kNumber)},
                    FindCase{"AStartNamingItIsUnderWay",
                             "\x02" + be32(kNumber).substr(0, 2),
                             {std::nullopt, Passed::Nothing, false, true, -1, 3}},
                    FindCase{"AStartNamingAnotherIsNot",
                             "\x02" + be32(kNumber + 1),
                             {std::nullopt, Passed::Nothing, false, false, -1, 5}},
                    FindCase{"AfterABareAck",
                             "\x06" + kOwnAnswer,
                             {kOwn, Passed::Nothing, false, false, 6, 1}}),
    named_rows::ByName());

// A false start naming this request leaves the finder under way. cut drops it and reports Cut, and
// a whole answer fed afterwards is still found.
TEST(AnswerFinder, ACutDropsWhatIsUnderWayAndTheAnswerStillComes)
{
    AnswerFinder finder(kNumber, kRequest, kLimit);
    EXPECT_FALSE(finder.feed(false_start(40)));
    ASSERT_TRUE(finder.under_way());
    finder.cut();
    EXPECT_FALSE(finder.under_way());
    EXPECT_EQ(finder.last_passed(), Passed::Cut);
    EXPECT_TRUE(finder.feed(kOwnAnswer));
    EXPECT_EQ(finder.answer(), kOwn);
}

// A number whose acknowledgement holds 0x02 at byte at: in the number for
// 1 to 4, in the CRC for 5 to 8.
std::uint32_t number_with_stx_in_ack(std::size_t at)
{
    // For at 1 to 4, byte at of 0x41414141, counted from the most significant, is replaced with
    // 0x02: at 2 gives 0x41024141.
    if (at <= 4)
        return (0x41414141u & ~(0xFFu << (8 * (4 - at)))) | 0x02u << (8 * (4 - at));
    // For at 5 to 8, numbers are tried upward from 0x41414141 until the encoded acknowledgement
    // has STX at that byte. The search has no bound of its own.
    for (std::uint32_t number = 0x41414141;; ++number) {
        if (wire::encode_ack(wire::kAck, number)[at] == wire::kStx)
            return number;
    }
}

// What may come between an acknowledgement and its answer, and what is put
// in it at every byte: the answer after it is found, fed whole and a byte at
// a time, under numbers whose acknowledgement holds 0x02 at each of its bytes.
TEST(AnswerFinder, NothingBetweenTheAcknowledgementAndTheAnswerHidesIt)
{
    // Byte 0 is skipped. Every other byte of the acknowledgement gets a number of its own.
    for (std::size_t at = 1; at < wire::kAckSize; ++at) {
        const std::uint32_t number = number_with_stx_in_ack(at);
        const std::string ack = wire::encode_ack(wire::kAck, number);
        ASSERT_EQ(ack[at], wire::kStx);
        const std::string own = answer("OWN", number);
        const std::string request = *wire::encode_request("F", number);
        // Nothing, the acknowledgement again, another number's answer whole and without its first
        // six bytes, this answer damaged, and the request come back.
        const std::vector<std::string> fillers{
            "",
            ack,
            answer("OTHER", number + 1),
            answer("OTHER", number + 1).substr(6),
            flipped(own, 11),
            request,
        };
        const std::vector<std::string> inserts{"\x02", "\x03", "\x06", "\x15", ack};
        for (const std::string &filler : fillers) {
            for (const std::string &insert : inserts) {
                // put runs up to filler.size() inclusive, so the insert also goes after the last
                // byte, and alone in the empty filler.
                for (std::size_t put = 0; put <= filler.size(); ++put) {
                    std::string between = filler;
                    between.insert(put, insert);
                    // Two chunkings only: the whole stream in one feed, and one byte at a time.
                    for (const std::size_t chunk : {between.size() + own.size(), std::size_t{1}}) {
                        const Found got = find(between + own, chunk, request, number);
                        ASSERT_EQ(got.answer, (wire::Answer{2, 0, "OWN"}))
                            << "0x02 at " << at << " of the ack, between of " << filler.size()
                            << " bytes, " << insert.size() << " put at " << put << ", chunk "
                            << chunk;
                    }
                }
            }
        }
    }
}

} // namespace answer_finder_test
