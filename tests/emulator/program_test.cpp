// fiscal-emulator as a process: options, its terminal, its ends, its paper
// and the faults it is told to make, seen from the far end of the line.
#include "emulator_process.h"
#include "named_rows.h"
#include "printer.h"
#include "triggers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <csignal>
#include <cstdio>
#include <filesystem>

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace {

using named_rows::PrintTo;

using namespace emulator_test;
using emulator::name_of;
using emulator::Trigger;
using Event = wire::Decoder::Event;

constexpr auto kNoHang = 5s;

const std::string kReadingX = frame("39", {"0"});

std::string link_target(const std::string &link)
{
    char target[PATH_MAX] = {};
    return readlink(link.c_str(), target, sizeof target - 1) < 0 ? "" : target;
}

struct OptionsCase {
    const char *name;
    std::vector<std::string> args;
    const char *says; // the line before the usage
};

class BadOptions : public testing::TestWithParam<OptionsCase> {};

TEST_P(BadOptions, GetUsageAndExitTwo)
{
    EmulatorProcess p(GetParam().args);
    EXPECT_EQ(p.wait_exit(kNoHang), 2);
    EXPECT_EQ(p.log().rfind("fiscal-emulator: " + std::string(GetParam().says) +
                                "\nusage: fiscal-emulator",
                            0),
              0u)
        << p.log();
    EXPECT_EQ(p.log().find("RD64KV32_COM1="), std::string::npos);
    EXPECT_EQ(p.paper(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadOptions,
    testing::Values(
        OptionsCase{"Unknown", {"--nope"}, "unknown option or missing value: --nope"},
        OptionsCase{"MissingValue", {"--link"}, "unknown option or missing value: --link"},
        OptionsCase{"ValueToAFlag", {"--pace=1"}, "unknown option or missing value: --pace=1"},
        // A word of short options, as a Qt program takes them: the first
        // letter is named, not the program.
        OptionsCase{
            "ShortOptionsWord", {"-qwindowtitle", "x"}, "unknown option or missing value: -q"},
        OptionsCase{"ShortOption", {"--roll", "5", "-l"}, "unknown option or missing value: -l"},
        OptionsCase{"RollZero", {"--roll", "0"}, "--roll 0 is not 1 to 1000000 lines"},
        OptionsCase{"RollNotANumber", {"--roll", "10x"}, "--roll 10x is not 1 to 1000000 lines"},
        OptionsCase{"BaudNotALineSpeed",
                    {"--device", "/dev/null", "--baud", "1234"},
                    "--baud 1234 is not a line speed"},
        OptionsCase{"UnknownFault", {"--fault", "paper-jam"}, "no trigger is named paper-jam"},
        OptionsCase{"StrayArgument", {"COM1"}, "unexpected argument: COM1"},
        OptionsCase{"LinkWithDevice",
                    {"--link", "/tmp/x", "--device", "/dev/null"},
                    "--link is for a pseudo-terminal, not --device"},
        OptionsCase{"FramingNineBits",
                    {"--framing", "9N1"},
                    "--framing 9N1 is not data bits (5-8), parity (N, E, O) and stop bits (1, 2), "
                    "as in 8N1"},
        OptionsCase{"FramingMarkParity",
                    {"--framing", "8M1"},
                    "--framing 8M1 is not data bits (5-8), parity (N, E, O) and stop bits (1, 2), "
                    "as in 8N1"},
        OptionsCase{
            "LineMsWithoutPace", {"--line-ms", "10"}, "--line-ms is a printing time for --pace"},
        OptionsCase{
            "LineMsNegative", {"--pace", "--line-ms", "-1"}, "--line-ms -1 is not 0 to 10000"},
        OptionsCase{
            "LateMsPastAnHour", {"--late-ms", "3600001"}, "--late-ms 3600001 is not 0 to 3600000"}),
    named_rows::ByName());

struct NoSerialPortCase {
    const char *name;
    const char *device;
    const char *says;
};

class NoSerialPort : public testing::TestWithParam<NoSerialPortCase> {};

// Refused as the library would refuse it, before any line is announced.
TEST_P(NoSerialPort, IsRefused)
{
    EmulatorProcess p({"--device", GetParam().device});
    EXPECT_EQ(p.wait_exit(kNoHang), 1);
    EXPECT_NE(p.log().find(GetParam().says), std::string::npos) << p.log();
    EXPECT_EQ(p.log().find("RD64KV32_COM1="), std::string::npos) << p.log();
}

INSTANTIATE_TEST_SUITE_P(
    Program, NoSerialPort,
    testing::Values(NoSerialPortCase{"Null", "/dev/null", "/dev/null is not a serial port\n"},
                    NoSerialPortCase{"NewTerminalsMaster", "/dev/ptmx",
                                     "/dev/ptmx is not a serial port but a new "
                                     "pseudo-terminal's master"}),
    named_rows::ByName());

struct DeviceCase {
    const char *name;
    const char *baud;
    const char *framing;
    speed_t speed;
    bool two_stop_bits;
};

class Device : public testing::TestWithParam<DeviceCase> {};

// A serial device is served raw at the speed and framing given. A
// pseudo-terminal stands in for it here; it keeps the speed and the stop
// bits it is given but always reports eight data bits and no parity.
TEST_P(Device, IsSetToItsSpeedAndFraming)
{
    const DeviceCase &c = GetParam();
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const std::string path = ptsname(master);
    {
        EmulatorProcess p({"--device", path, "--baud", c.baud, "--framing", c.framing});
        ASSERT_EQ(p.device(), path) << p.log();
        const int slave = open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        termios t{};
        ASSERT_EQ(tcgetattr(slave, &t), 0);
        close(slave);
        EXPECT_EQ(cfgetospeed(&t), c.speed);
        EXPECT_EQ(cfgetispeed(&t), c.speed);
        EXPECT_EQ((t.c_cflag & CSTOPB) != 0, c.two_stop_bits);
        EXPECT_EQ(t.c_lflag & (ICANON | ECHO), 0u) << "raw";
    }
    close(master);
}

INSTANTIATE_TEST_SUITE_P(Program, Device,
                         testing::Values(DeviceCase{"At9600With8N1", "9600", "8N1", B9600, false},
                                         DeviceCase{"At19200With7e2", "19200", "7e2", B19200, true},
                                         DeviceCase{"At1200With5O1", "1200", "5O1", B1200, false}),
                         named_rows::ByName());

TEST(Program, LinkOverSomethingElseIsRefusedAndLeftAlone)
{
    TempDir dir;
    std::FILE *f = std::fopen((dir / "COM1").c_str(), "w");
    std::fputs("mine", f);
    std::fclose(f);
    EmulatorProcess p({"--link", dir / "COM1"});
    EXPECT_EQ(p.wait_exit(kNoHang), 1);
    EXPECT_TRUE(std::filesystem::is_regular_file(dir / "COM1"));
    EXPECT_EQ(std::filesystem::file_size(dir / "COM1"), 4u);
}

struct UsersLinkCase {
    const char *name;
    const char *target; // in the test's folder unless absolute
};

class UsersLink : public testing::TestWithParam<UsersLinkCase> {};

// Only a link to a /dev/pts/ terminal is an earlier emulator's to replace.
TEST_P(UsersLink, IsRefusedAndLeftAlone)
{
    TempDir dir;
    std::FILE *f = std::fopen((dir / "file").c_str(), "w");
    std::fclose(f);
    std::filesystem::create_directory(dir / "folder");
    const std::string target =
        GetParam().target[0] == '/' ? GetParam().target : dir / GetParam().target;
    ASSERT_EQ(symlink(target.c_str(), (dir / "COM1").c_str()), 0);
    {
        EmulatorProcess p({"--link", dir / "COM1"});
        EXPECT_EQ(p.wait_exit(kNoHang), 1);
        EXPECT_NE(p.log().find(dir / "COM1" + " is a symbolic link to " + target +
                               ", not to a pseudo-terminal; it is left alone\n"),
                  std::string::npos)
            << p.log();
    }
    EXPECT_EQ(link_target(dir / "COM1"), target);
    EXPECT_TRUE(std::filesystem::exists(dir / "file"));
    EXPECT_TRUE(std::filesystem::is_directory(dir / "folder"));
}

INSTANTIATE_TEST_SUITE_P(Program, UsersLink,
                         testing::Values(UsersLinkCase{"ToAFile", "file"},
                                         UsersLinkCase{"ToAFolder", "folder"},
                                         UsersLinkCase{"ToNothing", "gone"},
                                         UsersLinkCase{"ToASystemFile", "/etc/hostname"},
                                         UsersLinkCase{"ToTheTerminalMaker", "/dev/pts/ptmx"},
                                         UsersLinkCase{"ToATerminalOfAnotherName", "/dev/tty1"}),
                         named_rows::ByName());

struct LinkTakenCase {
    const char *name;
    std::string link;       // in the test's folder
    const char *old_target; // a link already there, or none
};

class LinkTaken : public testing::TestWithParam<LinkTakenCase> {};

TEST_P(LinkTaken, NamesTheTerminalAndGoesAtTheEnd)
{
    TempDir dir;
    const std::string link = dir / GetParam().link;
    if (GetParam().old_target) {
        ASSERT_EQ(symlink(GetParam().old_target, link.c_str()), 0);
    }
    EmulatorProcess p({"--link", link});
    ASSERT_FALSE(p.device().empty()) << p.log();
    EXPECT_EQ(link_target(link), p.device());
    kill(p.pid(), SIGTERM);
    EXPECT_EQ(p.wait_exit(kNoHang), 0) << p.log();
    EXPECT_FALSE(std::filesystem::is_symlink(link));
}

INSTANTIATE_TEST_SUITE_P(
    Program, LinkTaken,
    testing::Values(LinkTakenCase{"EarlierEmulatorsLink", "COM1", "/dev/pts/987654"},
                    // The longest name a folder takes leaves room for the
                    // hidden name the link is made under.
                    LinkTakenCase{"LongestName", std::string(NAME_MAX, 'L'), nullptr}),
    named_rows::ByName());

// The link is made under a name of its own, so files beside it that happen
// to carry the names a link might pass through are never touched.
TEST(Program, FilesBesideTheLinkAreLeftAlone)
{
    TempDir dir;
    const std::string link = dir / "L3";
    for (const char *name : {"L3.new", ".L3.new", "L3.tmp"}) {
        std::FILE *f = std::fopen((dir / name).c_str(), "w");
        std::fputs("mine", f);
        std::fclose(f);
    }
    {
        EmulatorProcess p({"--link", link});
        ASSERT_FALSE(p.device().empty()) << p.log();
        EXPECT_EQ(link_target(link), p.device());
        p.type("hang-up");
        ASSERT_TRUE(p.wait_for_log("armed for the next command: hang-up", kNoHang));
        FarEnd(link).exchange(kReadingX);
        ASSERT_TRUE(p.wait_for_log("a new line takes its place", kNoHang)) << p.log();
        ASSERT_TRUE(p.wait_for_log("linked", kNoHang, p.log().find("a new line")));
        EXPECT_EQ(link_target(link), p.device_named_last());
        p.close_input();
        EXPECT_EQ(p.wait_exit(kNoHang), 0) << p.log();
    }
    std::vector<std::string> left;
    for (const auto &e : std::filesystem::directory_iterator(dir / ""))
        left.push_back(e.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{".L3.new", "L3.new", "L3.tmp"}));
    for (const auto &name : left)
        EXPECT_EQ(std::filesystem::file_size(dir / name), 4u) << name;
}

struct EndCase {
    const char *name;
    int signal; // 0: standard input closes
    const char *says;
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

class Running : public testing::Test {
protected:
    explicit Running(std::vector<std::string> args = {}) : p(std::move(args))
    {
        if (p.device().empty())
            throw std::runtime_error("the emulator did not start: " + p.log());
        far = std::make_unique<FarEnd>(p.device());
    }

    // Types a trigger and waits for the emulator to take it.
    void trigger(Trigger t)
    {
        const auto from = p.log().size();
        p.type(name_of(t));
        ASSERT_TRUE(p.wait_for_log(name_of(t), kNoHang, from)) << p.log();
    }

    EmulatorProcess p;
    std::unique_ptr<FarEnd> far;
};

TEST_F(Running, PaperGoesToStandardOutputAsUtf8AndTheLogToStandardError)
{
    const auto reply = far->exchange(frame("66", {"A\xE7\xE3o \x80 1,00"}));
    ASSERT_TRUE(reply.answer);
    EXPECT_EQ(reply.answer->st2, 0);
    const std::string paper = p.paper(kNoHang);
    EXPECT_NE(paper.find("\nAção € 1,00\n"), std::string::npos) << paper;
    EXPECT_EQ(paper.find("fiscal-emulator:"), std::string::npos);
    EXPECT_TRUE(p.wait_for_log("66 texto nao fiscal: ACK ST1=0 ST2=0", kNoHang));
}

TEST_F(Running, TypedConditionHoldsAndAnUnknownNameIsOnlyReported)
{
    p.type("cheese");
    EXPECT_TRUE(p.wait_for_log("no trigger is named \"cheese\"", kNoHang));
    trigger(Trigger::PaperOut);
    auto reply = far->exchange(frame("60", {"1"}));
    ASSERT_TRUE(reply.answer);
    EXPECT_EQ(reply.answer->st1, emulator::st1::kPaperOut);
    EXPECT_EQ(reply.answer->st2, emulator::st2::kNotExecuted);
    trigger(Trigger::Clear);
    reply = far->exchange(frame("60", {"1"}));
    ASSERT_TRUE(reply.answer);
    EXPECT_EQ(reply.answer->st1, 0);
    EXPECT_EQ(reply.answer->st2, 0);
}

// The library takes only an answer under its request's number.
TEST_F(Running, EveryAnswerCarriesItsRequestsNumber)
{
    for (const std::uint32_t number : {0u, 7u, 0xFFFFFFFFu}) {
        const auto reply = far->exchange(kReadingX, 2000ms, number);
        EXPECT_EQ(reply.first, wire::kAck);
        EXPECT_EQ(reply.event, wire::Decoder::Event::Frame);
        EXPECT_EQ(reply.number, number);
    }
}

TEST_F(Running, DamagedRequestGetsNakAndARefusal)
{
    std::string request = *wire::encode_request(kReadingX, 77);
    request[wire::kHeader + 2] ^= 0x01;
    far->send_raw(request);
    const auto reply = far->receive();
    EXPECT_EQ(reply.first, wire::kNak);
    ASSERT_TRUE(reply.answer);
    EXPECT_EQ(reply.answer->st2, emulator::st2::kNotExecuted);
    EXPECT_EQ(reply.number, 77u) << "the number as it came";
}

TEST_F(Running, RequestCutShortIsDroppedAfterAPause)
{
    const std::string request = *wire::encode_request(kReadingX, 1);
    far->send_raw(request.substr(0, 12));
    EXPECT_TRUE(p.wait_for_log("a request stopped partway", kNoHang));
    const auto reply = far->exchange(kReadingX);
    EXPECT_EQ(reply.first, wire::kAck);
    EXPECT_TRUE(reply.answer);
}

// A name typed with blanks around it, or ended CR LF by a terminal, is still
// the name.
TEST_F(Running, TypedNameIsTakenWithoutItsBlanks)
{
    p.type(" \tnak \r");
    EXPECT_TRUE(p.wait_for_log("armed for the next command: nak", kNoHang)) << p.log();
}

// A line with no end in sight is no trigger name: it is dropped as it
// comes, with one message, and the next line is read as usual.
TEST_F(Running, TypedLineTooLongIsDroppedWithOneMessage)
{
    const std::string too_long = "fiscal-emulator: a typed line is longer than 256 bytes; "
                                 "ignored to its end\n";
    p.type(std::string(256, 'x'));
    ASSERT_TRUE(p.wait_for_log("no trigger is named \"" + std::string(256, 'x'), kNoHang))
        << "the longest line taken";
    p.type(std::string(4 << 20, 'a') + "\nnak");
    ASSERT_TRUE(p.wait_for_log("armed for the next command: nak", kNoHang)) << p.log();
    const auto at = p.log().find(too_long);
    ASSERT_NE(at, std::string::npos) << p.log();
    EXPECT_EQ(p.log().find(too_long, at + 1), std::string::npos) << "said once";
    EXPECT_EQ(p.log().find("aaaa"), std::string::npos);
}

TEST_F(Running, ClearDisarmsAFaultNotYetUsed)
{
    trigger(Trigger::Nak);
    trigger(Trigger::Clear);
    const auto reply = far->exchange(kReadingX);
    EXPECT_EQ(reply.first, wire::kAck);
    EXPECT_TRUE(reply.answer);
}

// A library that gave up on a slow reply sends its next request at once: the
// rest of the old reply is dropped and the new one answered, intact or not.
struct TakeOverCase {
    const char *name;
    bool damaged;
    int first; // ACK, or NAK for the damaged one
};

class TakeOver : public Running, public testing::WithParamInterface<TakeOverCase> {
protected:
    TakeOver() : Running({"--byte-pause-ms", "100"}) {}
};

TEST_P(TakeOver, ANewRequestEndsASlowReply)
{
    trigger(Trigger::Slow);
    const auto from = p.log().size();
    const std::string drawer = frame("22", {"100"}); // a short answer
    far->send(drawer, 1);
    ASSERT_TRUE(p.wait_for_log("(slow)", kNoHang, from)) << p.log();
    std::string second = *wire::encode_request(drawer, 2);
    if (GetParam().damaged)
        second[wire::kHeader + 2] ^= 0x01;
    far->send_raw(second);
    const auto reply = far->receive();
    ASSERT_EQ(reply.number, 2u) << "the old reply went on";
    // What came just before the new answer is its ACK or NAK; the old
    // reply's ACK may have gone out before the new request came.
    const auto stx = reply.bytes.find(static_cast<char>(wire::kStx));
    ASSERT_TRUE(stx != std::string::npos && stx > 0) << reply.bytes.size();
    EXPECT_EQ(static_cast<unsigned char>(reply.bytes[stx - 1]), GetParam().first);
}

INSTANTIATE_TEST_SUITE_P(Slow, TakeOver,
                         testing::Values(TakeOverCase{"Intact", false, wire::kAck},
                                         TakeOverCase{"Damaged", true, wire::kNak}),
                         named_rows::ByName());

// A late reply goes out whole, even when the far side has given up on it and
// sent its next request: that request's ACK and answer follow it.
class LateReply : public Running {
protected:
    LateReply() : Running({"--late-ms", "300"}) {}
};

TEST_F(LateReply, IsFinishedBeforeTheNextRequestIsAnswered)
{
    trigger(Trigger::Late);
    const auto sent = Clock::now();
    const auto first = far->exchange(kReadingX, 150ms, 1);
    EXPECT_EQ(first.bytes, std::string(1, static_cast<char>(wire::kAck)));
    far->send(kReadingX, 2);

    // Everything that comes until the line is quiet, decoded in order.
    std::string rest;
    std::vector<std::uint32_t> numbers;
    wire::Decoder decoder;
    while (numbers.size() < 2 && readable(far->fd(), Clock::now() + 2000ms)) {
        char buffer[4096];
        const ssize_t n = read(far->fd(), buffer, sizeof buffer);
        if (n <= 0)
            break;
        if (numbers.empty()) {
            EXPECT_GE(Clock::now() - sent, 300ms) << "the late answer came early";
        }
        for (const char c : std::string_view(buffer, static_cast<std::size_t>(n))) {
            if (!decoder.in_frame() && c != static_cast<char>(wire::kStx)) {
                rest.push_back(c); // what comes between the frames
                continue;
            }
            const auto step = decoder.feed(std::string_view(&c, 1));
            ASSERT_NE(step.event, Event::Damaged);
            if (step.event == Event::Frame)
                numbers.push_back(decoder.number());
        }
    }
    EXPECT_EQ(numbers, (std::vector<std::uint32_t>{1, 2}));
    EXPECT_EQ(rest, std::string(1, static_cast<char>(wire::kAck))) << "the second request's ACK";
}

// Each one-shot fault, typed while the emulator runs, on the next request
// only; the request after it is answered as usual.
struct FaultCase {
    const char *name;
    Trigger trigger;
    void (*check)(const FarEnd::Reply &reply, const std::string &paper);
};

class OneShot : public Running, public testing::WithParamInterface<FaultCase> {
protected:
    OneShot() : Running({"--byte-pause-ms", "20"}) {}
};

TEST_P(OneShot, ActsOnTheNextRequestOnly)
{
    trigger(GetParam().trigger);
    const auto reply = far->exchange(frame("60", {"1"}), 1000ms);
    GetParam().check(reply, p.paper(200ms));
    const auto next = far->exchange(kReadingX);
    EXPECT_EQ(next.first, wire::kAck);
    ASSERT_TRUE(next.answer);
    EXPECT_EQ(next.answer->st2, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, OneShot,
    testing::Values(FaultCase{"Nak", Trigger::Nak,
                              [](const FarEnd::Reply &r, const std::string &paper) {
                                  EXPECT_EQ(r.first, wire::kNak);
                                  ASSERT_TRUE(r.answer);
                                  EXPECT_EQ(r.answer->st2, emulator::st2::kNotExecuted);
                                  EXPECT_EQ(paper, "") << "the command was not run";
                              }},
                    FaultCase{"Silent", Trigger::Silent,
                              [](const FarEnd::Reply &r, const std::string &paper) {
                                  EXPECT_EQ(r.bytes, "");
                                  EXPECT_EQ(paper, "");
                              }},
                    FaultCase{"Damaged", Trigger::Damaged,
                              [](const FarEnd::Reply &r, const std::string &paper) {
                                  EXPECT_EQ(r.first, wire::kAck);
                                  EXPECT_EQ(r.event, Event::Damaged);
                                  EXPECT_EQ(paper, "\n") << "the command was run";
                              }},
                    FaultCase{"Oversize", Trigger::Oversize,
                              [](const FarEnd::Reply &r, const std::string &) {
                                  ASSERT_TRUE(r.answer);
                                  EXPECT_GT(r.answer->variables.size(), emulator::kVariablesMax);
                                  EXPECT_EQ(r.answer->variables.rfind("COO=", 0), 0u);
                              }},
                    FaultCase{"Slow", Trigger::Slow,
                              [](const FarEnd::Reply &r, const std::string &) {
                                  ASSERT_TRUE(r.answer);
                                  EXPECT_GT(r.arrivals.size(), r.bytes.size() / 2)
                                      << "byte by byte";
                                  EXPECT_GE(r.arrivals.back() - r.arrivals.front(),
                                            (r.bytes.size() - 1) * 20ms);
                              }}),
    named_rows::ByName());

TEST(Program, FaultGivenAtStartTakesTheFirstRequest)
{
    EmulatorProcess p({"--fault", "nak", "--fault", "clock-error"});
    FarEnd far(p.device());
    auto reply = far.exchange(kReadingX);
    EXPECT_EQ(reply.first, wire::kNak);
    reply = far.exchange(kReadingX);
    EXPECT_EQ(reply.first, wire::kAck);
    ASSERT_TRUE(reply.answer);
    EXPECT_EQ(reply.answer->st1, emulator::st1::kClockError);
}

TEST(Program, HangUpDropsTheLineMidAnswerAndANewOneTakesItsPlace)
{
    TempDir dir;
    const std::string link = dir / "COM1";
    EmulatorProcess p({"--link", link});
    const std::string first = p.device();
    {
        FarEnd far(link);
        p.type("hang-up");
        ASSERT_TRUE(p.wait_for_log("armed for the next command: hang-up", kNoHang));
        const auto reply = far.exchange(kReadingX);
        EXPECT_EQ(reply.first, wire::kAck);
        EXPECT_FALSE(reply.answer);
        EXPECT_TRUE(reply.hung_up);
        EXPECT_GT(reply.bytes.size(), 1u) << "part of the answer came first";
    }
    ASSERT_TRUE(p.wait_for_log("a new line takes its place", kNoHang));
    ASSERT_TRUE(p.wait_for_log("linked", kNoHang, p.log().find("a new line")));
    const std::string second = p.device_named_last();
    EXPECT_NE(second, first);
    EXPECT_EQ(link_target(link), second);
    FarEnd far(link);
    const auto reply = far.exchange(kReadingX);
    EXPECT_EQ(reply.first, wire::kAck);
    EXPECT_TRUE(reply.answer);
}

} // namespace

namespace {

// The smallest a pipe can be, so that a reader who does not read is felt soon.
void shrink(int pipe_end)
{
    ASSERT_EQ(fcntl(pipe_end, F_SETPIPE_SZ, 4096), 4096);
}

// A paper reader who stops reading costs paper, never the line or the end.
TEST(Program, PaperUnreadIsDroppedWithANoteAndTheLineAndTheSignalsGoOn)
{
    TempDir dir;
    const std::string link = dir / "COM1";
    EmulatorProcess p({"--roll", "1000000", "--link", link});
    ASSERT_FALSE(p.device().empty()) << p.log();
    shrink(p.paper_fd());
    FarEnd far(link);
    const std::string text = frame("66", {std::string(1900, 'T')});
    const std::string dropping =
        "fiscal-emulator: standard output is not read: paper is dropped until it is\n";
    int sent = 0;
    for (; sent < 1000 && p.log().find(dropping) == std::string::npos; ++sent) {
        const auto reply = far.exchange(text);
        ASSERT_TRUE(reply.answer) << "request " << sent << "\n" << p.log();
        ASSERT_EQ(reply.answer->st2, 0);
    }
    ASSERT_NE(p.log().find(dropping), std::string::npos) << sent << " printouts";
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(far.exchange(text).answer) << "still served while paper is dropped";

    // Read, the paper that waited comes out whole, then the count of what was not kept.
    std::string paper;
    const auto deadline = Clock::now() + kNoHang;
    while (p.log().find("standard output is read again") == std::string::npos &&
           Clock::now() < deadline)
        paper += p.paper(10ms);
    paper += p.paper(10ms);
    ASSERT_TRUE(p.wait_for_log(" bytes of paper were dropped\n", kNoHang)) << p.log();
    EXPECT_EQ(p.log().find(dropping, p.log().find(dropping) + 1), std::string::npos) << "one note";
    const auto count = [&](const std::string &what) {
        std::size_t n = 0;
        for (auto at = paper.find(what); at != std::string::npos; at = paper.find(what, at + 1))
            ++n;
        return n;
    };
    EXPECT_GT(count("RELATORIO GERENCIAL"), 0u);
    EXPECT_EQ(count("RELATORIO GERENCIAL"), count("NAO E DOCUMENTO FISCAL"))
        << "whole printouts only";
    ASSERT_TRUE(far.exchange(text).answer);
    EXPECT_NE(p.paper(kNoHang).find(std::string(48, 'T')), std::string::npos)
        << "printed again once read";

    // Unread again, a signal still ends it, the link with it.
    for (int i = 0;
         i < 200 && p.log().find(dropping, p.log().rfind("read again")) == std::string::npos; ++i)
        ASSERT_TRUE(far.exchange(text).answer);
    kill(p.pid(), SIGTERM);
    EXPECT_EQ(p.wait_exit(kNoHang), 0) << p.log();
    EXPECT_FALSE(std::filesystem::is_symlink(link));
}

// A log reader who stops reading costs log lines, counted once they read again.
TEST(Program, LogUnreadIsDroppedAndCountedAndTheLineGoesOn)
{
    EmulatorProcess p;
    ASSERT_TRUE(p.wait_for_log("Ctrl+D ends\n", kNoHang)) << p.log();
    shrink(p.log_fd());
    const auto from = p.log().size();
    // Each short unknown name takes a long line to report.
    std::string unknown;
    for (int i = 0; i < 4000; ++i)
        unknown += "x\n";
    p.type(unknown);
    FarEnd far(p.device());
    const auto reply = far.exchange(kReadingX);
    EXPECT_TRUE(reply.answer) << "answered while the log is not read";

    // Read again, lines are dropped whole, and every one is either kept or
    // counted: the 4000 reports and the command's line.
    std::size_t kept = 0, dropped = 0;
    std::vector<std::string> others;
    const auto tally = [&] {
        kept = dropped = 0;
        others.clear();
        const std::string &log = p.log();
        for (auto at = from, end = log.find('\n', at); end != std::string::npos;
             at = end + 1, end = log.find('\n', at)) {
            const std::string line = log.substr(at, end - at);
            if (line.ends_with(" lines of the log were dropped: standard error was not read"))
                dropped += std::stoul(line.substr(line.find(": ") + 2));
            else if (line.starts_with("fiscal-emulator: no trigger is named \"x\"; try:") ||
                     line.starts_with("fiscal-emulator: 39 "))
                ++kept;
            else
                others.push_back(line);
        }
        return kept + dropped;
    };
    for (const auto deadline = Clock::now() + kNoHang; tally() < 4001 && Clock::now() < deadline;)
        readable(p.log_fd(), Clock::now() + 100ms);
    EXPECT_GT(dropped, 0u);
    EXPECT_EQ(kept + dropped, 4001u);
    EXPECT_EQ(others, std::vector<std::string>{});
    p.type("nak");
    EXPECT_TRUE(p.wait_for_log("armed for the next command: nak\n", kNoHang, from));
}

} // namespace
