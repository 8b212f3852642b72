// Telnet's 0xFF doubling on the serial bytes, both ways, and the server's
// commands taken whole however the connection cuts them.
#include "named_rows.h"
#include "telnet_codec.h"

#include "wire.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using named_rows::PrintTo;
using rd64kv32::Answer;
using rd64kv32::TelnetCodec;

const std::string kIac = "\xFF";

// Frames as they go on the line, one with 0xFF at each of its positions:
// the envelope's start, number, length, payload, check and end alike.
std::vector<std::string> frames_with_ff_everywhere(const std::string &frame)
{
    std::vector<std::string> frames;
    for (std::size_t at = 0; at < frame.size(); ++at) {
        std::string f = frame;
        f[at] = '\xFF';
        frames.push_back(f);
    }
    return frames;
}

struct EnvelopeCase {
    const char *name;
    std::string envelope;
};

class FfEverywhere : public testing::TestWithParam<EnvelopeCase> {};

// Each 0xFF goes out doubled and nothing else changes; taken back, in
// pieces cut at every byte, the frame is as it was.
TEST_P(FfEverywhere, DoubledOutAndUndoneIn)
{
    for (const std::string &frame : frames_with_ff_everywhere(GetParam().envelope)) {
        TelnetCodec out;
        out.send(frame);
        const std::string sent = out.take_output();
        std::string expected;
        for (const char c : frame)
            expected += c == '\xFF' ? kIac + kIac : std::string(1, c);
        ASSERT_EQ(sent, expected);

        for (std::size_t cut = 0; cut <= sent.size(); ++cut) {
            TelnetCodec in;
            std::string data;
            in.receive(std::string_view(sent).substr(0, cut), data);
            in.receive(std::string_view(sent).substr(cut), data);
            ASSERT_EQ(data, frame) << "cut at " << cut;
        }
    }
}

std::string full_ff_answer()
{
    wire::Answer a{0xFF, 0xFF, std::string(3, '\xFF')};
    return *wire::encode_answer(a, 0xFFFFFFFF);
}

INSTANTIATE_TEST_SUITE_P(
    Envelopes, FfEverywhere,
    testing::Values(EnvelopeCase{"Request", *wire::encode_request("A1", 0x01020304)},
                    EnvelopeCase{"RequestNumberAllFf", *wire::encode_request("\xFF", 0xFFFFFFFF)},
                    EnvelopeCase{"Answer", *wire::encode_answer(wire::Answer{1, 2, "xyz"}, 7)},
                    EnvelopeCase{"AnswerAllFf", full_ff_answer()},
                    EnvelopeCase{"Ack", wire::encode_ack(wire::kAck, 0xFF00FF00)}),
    named_rows::ByName());

// What a server sends: its answers to the options, a COM port answer whose
// value holds a doubled 0xFF, and serial bytes around them.
const std::string kServerStream = std::string("\xFF\xFB\x00", 3) + "ab\xFF\xFF" +
                                  std::string("\xFF\xFD\x00\xFF\xFD\x2C", 6) +
                                  std::string("\xFF\xFA\x2C\x65\x00\x00\xFF\xFF\xFF\xF0", 10) +
                                  "c" + std::string("\xFF\xFA\x2C\x68\x01\xFF\xF0", 7) + "\xFF\xFF";

void expect_whole(const TelnetCodec &codec, const std::string &data)
{
    EXPECT_EQ(data, "ab\xFF"
                    "c\xFF");
    EXPECT_EQ(codec.binary_in(), Answer::Yes);
    EXPECT_EQ(codec.binary_out(), Answer::Yes);
    EXPECT_EQ(codec.com_port(), Answer::Yes);
    EXPECT_TRUE(codec.answered(rd64kv32::SetBaudRate));
    EXPECT_TRUE(codec.answered(rd64kv32::SetStopSize));
    EXPECT_FALSE(codec.answered(rd64kv32::SetParity));
}

TEST(ServerStream, CutAtEveryByte)
{
    for (std::size_t cut = 0; cut <= kServerStream.size(); ++cut) {
        TelnetCodec codec;
        codec.start();
        std::string data;
        codec.receive(std::string_view(kServerStream).substr(0, cut), data);
        codec.receive(std::string_view(kServerStream).substr(cut), data);
        SCOPED_TRACE("cut at " + std::to_string(cut));
        expect_whole(codec, data);
    }
}

TEST(ServerStream, ByteByByte)
{
    TelnetCodec codec;
    codec.start();
    std::string data;
    for (const char c : kServerStream)
        codec.receive(std::string_view(&c, 1), data);
    expect_whole(codec, data);
}

// The client asks for BINARY both ways and the COM port option, and its
// commands go out as subnegotiations with their values escaped.
TEST(ClientStart, AsksAndCommands)
{
    TelnetCodec codec;
    codec.start();
    codec.command(rd64kv32::SetBaudRate, std::string("\x00\x00\x25\x80", 4));
    codec.command(rd64kv32::PurgeData, "\xFF");
    EXPECT_EQ(codec.take_output(), std::string("\xFF\xFB\x00\xFF\xFD\x00\xFF\xFB\x2C"
                                               "\xFF\xFA\x2C\x01\x00\x00\x25\x80\xFF\xF0"
                                               "\xFF\xFA\x2C\x0C\xFF\xFF\xFF\xF0",
                                               27));
    EXPECT_FALSE(codec.heard_telnet());
}

// A server refusing what we ask is noted, and its data still comes through.
TEST(ServerStream, RefusalsNoted)
{
    TelnetCodec codec;
    codec.start();
    std::string data;
    codec.receive(std::string("\xFF\xFC\x00\xFF\xFE\x00\xFF\xFE\x2Cok", 11), data);
    EXPECT_EQ(data, "ok");
    EXPECT_EQ(codec.binary_in(), Answer::No);
    EXPECT_EQ(codec.binary_out(), Answer::No);
    EXPECT_EQ(codec.com_port(), Answer::No);
    const auto notes = codec.take_notes();
    EXPECT_NE(std::find(notes.begin(), notes.end(), "the server refused COM-PORT-OPTION"),
              notes.end());
}

// libtelnet inflates whatever follows a server's MCCP start, which we never
// offered: the codec says so, for the port to give the connection up.
TEST(ServerStream, CompressionNeverOfferedIsFlagged)
{
    TelnetCodec codec;
    std::string data;
    codec.receive(std::string("ok\xFF\xFA\x56\xFF\xF0garbage", 14), data);
    EXPECT_TRUE(codec.compressed());
    EXPECT_EQ(data, "ok");
}

// An option we did not ask for is refused, once per asking.
TEST(ServerStream, UnaskedOptionsRefused)
{
    TelnetCodec codec;
    std::string data;
    codec.receive(std::string("\xFF\xFD\x18\xFF\xFB\x01", 6), data);
    EXPECT_EQ(codec.take_output(), std::string("\xFF\xFC\x18\xFF\xFE\x01", 6));
    EXPECT_TRUE(data.empty());
}

} // namespace
