// fiscal-emulator's options: those it refuses, with its usage and exit 2,
// and a serial device served at the speed and framing given.
#include "named_rows.h"
#include "program.h"

#include <gtest/gtest.h>

#include <termios.h>

namespace {

using named_rows::PrintTo;

using namespace emulator_test;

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

// Each program's usage names that program, asked for or after a refusal.
struct UsageCase {
    const char *name;
    const char *program;
    std::vector<std::string> args;
    int status;
    const char *usage; // its first line's start
};

class Usage : public testing::TestWithParam<UsageCase> {};

TEST_P(Usage, NamesTheProgramItCameFrom)
{
    const UsageCase &c = GetParam();
    EmulatorProcess p(c.args, "C.UTF-8", c.program);
    EXPECT_EQ(p.wait_exit(kNoHang), c.status);
    // At a line's start: the first, or after the line that led to it.
    EXPECT_NE(("\n" + p.log()).find(std::string("\n") + c.usage), std::string::npos) << p.log();
    EXPECT_EQ(p.log().find("RD64KV32_COM1="), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Programs, Usage,
    testing::Values(
        UsageCase{"EmulatorHelp", FISCAL_EMULATOR, {"--help"}, 0, "usage: fiscal-emulator [--link"},
        UsageCase{
            "EmulatorRefused", FISCAL_EMULATOR, {"--nope"}, 2, "usage: fiscal-emulator [--link"},
        UsageCase{"WindowHelp", FISCAL_PRINTER, {"--help"}, 0, "usage: fiscal-printer [--link"},
        UsageCase{"WindowRefused", FISCAL_PRINTER, {"--nope"}, 2, "usage: fiscal-printer [--link"}),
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

} // namespace
