// How fiscal-emulator ends: on standard input closing and on the signals a
// person, a terminal or a desktop sends, its link removed each time.
#include "named_rows.h"
#include "program.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>

#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace {

using named_rows::PrintTo;

using namespace emulator_test;

// A window behind by thousands of rows shows them all before it ends.
constexpr auto kWindowEnds = 30s;

struct EndCase {
    const char *name;
    int signal; // 0: standard input closes
    const char *says;
    const char *program = FISCAL_EMULATOR;
};

class Ends : public testing::TestWithParam<EndCase> {};

TEST_P(Ends, ServesAPrivateRawTerminalThenEndsCleanlyAndUnlinks)
{
    TempDir dir;
    const std::string link = dir / "COM1";
    EmulatorProcess p({"--link", link});
    ASSERT_FALSE(p.device().empty()) << p.log();
    EXPECT_EQ(link_target(link), p.device());

    struct stat st {};
    ASSERT_EQ(stat(p.device().c_str(), &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_uid, geteuid());
    {
        FarEnd far(link);
        termios t{};
        ASSERT_EQ(tcgetattr(far.fd(), &t), 0);
        const auto reply = far.exchange(kReadingX);
        EXPECT_EQ(reply.first, wire::kAck);
        ASSERT_TRUE(reply.answer);
        EXPECT_EQ(reply.answer->st2, 0);
    }

    if (GetParam().signal)
        kill(p.pid(), GetParam().signal);
    else
        p.close_input();
    EXPECT_EQ(p.wait_exit(kNoHang), 0) << p.log();
    EXPECT_FALSE(std::filesystem::is_symlink(link));
    EXPECT_NE(p.log().find(std::string("fiscal-emulator: ") + GetParam().says + "\n"),
              std::string::npos)
        << p.log();
}

// The signals a person, a closing terminal or a desktop ends a program with.
INSTANTIATE_TEST_SUITE_P(Cases, Ends,
                         testing::Values(EndCase{"Sigterm", SIGTERM, "stopped by SIGTERM"},
                                         EndCase{"Sigint", SIGINT, "stopped by SIGINT"},
                                         EndCase{"Sighup", SIGHUP, "stopped by SIGHUP"},
                                         EndCase{"Sigquit", SIGQUIT, "stopped by SIGQUIT"},
                                         EndCase{"Sigusr1", SIGUSR1, "stopped by SIGUSR1"},
                                         EndCase{"Sigusr2", SIGUSR2, "stopped by SIGUSR2"},
                                         EndCase{"Sigalrm", SIGALRM, "stopped by SIGALRM"},
                                         EndCase{"InputCloses", 0, "standard input closed"}),
                         named_rows::ByName());

// A stop that comes while an acknowledged command's answer is on its way
// lets that answer finish, and takes no request after it.
class StopInFlight : public testing::TestWithParam<EndCase> {};

TEST_P(StopInFlight, FinishesTheAnswerAlreadyAcknowledgedAndTakesNothingMore)
{
    // A printed reading X of about 40 lines: a second on the paper at 25 ms a line.
    EmulatorProcess p({"--pace"}, "C.UTF-8", GetParam().program);
    ASSERT_FALSE(p.device().empty()) << p.log();
    FarEnd far(p.device());
    far.send(frame("39", {"1"}), FarEnd::kNumber);
    std::string ack;
    while (ack.size() < wire::kAckSize && readable(far.fd(), Clock::now() + kNoHang)) {
        char byte = 0;
        if (read(far.fd(), &byte, 1) != 1)
            break;
        ack += byte;
    }
    ASSERT_EQ(ack, wire::encode_ack(wire::kAck, FarEnd::kNumber));

    if (GetParam().signal)
        kill(p.pid(), GetParam().signal);
    else
        p.close_input();
    ASSERT_TRUE(p.wait_for_log(GetParam().says, kNoHang)) << p.log();
    far.send(kReadingX, FarEnd::kNumber + 1); // after the stop: never acknowledged
    wire::Decoder decoder;
    std::string after;
    auto event = wire::Decoder::Event::None;
    // The printer may take up to 5 s to finish it.
    while (event == wire::Decoder::Event::None && readable(far.fd(), Clock::now() + kNoHang)) {
        char buffer[512];
        const ssize_t n = read(far.fd(), buffer, sizeof buffer);
        if (n <= 0)
            break;
        std::string_view in(buffer, static_cast<std::size_t>(n));
        while (!in.empty() && event == wire::Decoder::Event::None) {
            const auto step = decoder.feed(in);
            in.remove_prefix(step.consumed);
            event = step.event;
        }
        after.append(in);
    }
    EXPECT_EQ(event, wire::Decoder::Event::Frame) << p.log();
    EXPECT_EQ(decoder.number(), FarEnd::kNumber);
    // Nothing for the request sent after the stop.
    char more = 0;
    EXPECT_TRUE(after.empty() &&
                (!readable(far.fd(), Clock::now() + 300ms) || read(far.fd(), &more, 1) <= 0))
        << "got " << static_cast<int>(more);
    EXPECT_EQ(p.wait_exit(kNoHang), 0) << p.log();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StopInFlight,
    testing::Values(EndCase{"Sigint", SIGINT, "stopped by SIGINT"},
                    EndCase{"Sighup", SIGHUP, "stopped by SIGHUP"},
                    EndCase{"Sigterm", SIGTERM, "stopped by SIGTERM"},
                    EndCase{"InputCloses", 0, "standard input closed"},
                    EndCase{"WindowSigterm", SIGTERM, "stopped by SIGTERM", FISCAL_PRINTER},
                    EndCase{"WindowSigint", SIGINT, "stopped by SIGINT", FISCAL_PRINTER}),
    named_rows::ByName());

// The window's server takes the stop signal itself: however far behind the
// window is with showing what came before, nothing is taken after it.
TEST(WindowStop, NothingIsTakenAfterAStopSignalHoweverFarBehindTheWindowIs)
{
    EmulatorProcess p({}, "C.UTF-8", FISCAL_PRINTER);
    ASSERT_FALSE(p.device().empty()) << p.log();
    FarEnd far(p.device());
    const std::string reading = frame("72", {"01"}); // prints nothing, logs a row
    for (int n = 0; n < 3000; ++n)
        ASSERT_TRUE(far.exchange(reading, kNoHang).answer) << n;
    kill(p.pid(), SIGTERM);
    ASSERT_TRUE(p.wait_for_log("stopped by SIGTERM", kNoHang)) << p.log();
    far.send(frame("09", {"1", "CAFE", "FF", "2", "450", "0"}));
    // Until the line closes with the window: however long it takes to show
    // the rows before the stop, the program's end is what ends the wait.
    std::string after;
    while (readable(far.fd(), Clock::now() + kWindowEnds) && drain(far.fd(), after)) {
    }
    EXPECT_EQ(after, "") << "nothing for the sale after the stop";
    EXPECT_EQ(p.wait_exit(kWindowEnds), 0) << p.log();
    EXPECT_EQ(p.log().find("09 venda de item"), std::string::npos) << p.log();
}

// --fresh moves the old state aside before the line is opened: a start that
// then fails still says where it went.
TEST(Ends, AStartThatFailsAfterFreshSaysWhereTheOldStateWent)
{
    TempDir dir;
    const std::string state = dir / "printer.state";
    {
        EmulatorProcess first({"--state", state});
        ASSERT_FALSE(first.device().empty()) << first.log();
    }
    ASSERT_TRUE(std::filesystem::exists(state));
    EmulatorProcess p({"--state", state, "--fresh", "--device", dir / "no-such-device"});
    EXPECT_EQ(p.wait_exit(kNoHang), 1) << p.log();
    EXPECT_NE(p.log().find("the old state is kept as " + state + "."), std::string::npos)
        << p.log();
    EXPECT_FALSE(std::filesystem::exists(state));
}

struct IgnoredCase {
    const char *name;
    int signal; // ignored when the program starts, then sent
    bool ends;
};

class IgnoredAtStart : public testing::TestWithParam<IgnoredCase> {};

// nohup's SIGHUP stays ignored; the signals a shell ignores in its
// background jobs still end it.
TEST_P(IgnoredAtStart, StaysIgnoredUnlessAShellIgnoredIt)
{
    const IgnoredCase &c = GetParam();
    const auto was = std::signal(c.signal, SIG_IGN);
    EmulatorProcess p;
    std::signal(c.signal, was);
    ASSERT_FALSE(p.device().empty()) << p.log();
    kill(p.pid(), c.signal);
    if (c.ends) {
        EXPECT_EQ(p.wait_exit(kNoHang), 0) << p.log();
        return;
    }
    FarEnd far(p.device());
    EXPECT_TRUE(far.exchange(kReadingX).answer) << "still serving";
    EXPECT_EQ(p.wait_exit(0ms), EmulatorProcess::kStillRunning);
}

INSTANTIATE_TEST_SUITE_P(Program, IgnoredAtStart,
                         testing::Values(IgnoredCase{"SighupUnderNohup", SIGHUP, false},
                                         IgnoredCase{"SigintInABackgroundJob", SIGINT, true},
                                         IgnoredCase{"SigquitInABackgroundJob", SIGQUIT, true}),
                         named_rows::ByName());

} // namespace
