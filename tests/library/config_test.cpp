// The configuration files a technician writes: which one wins, the format
// they take, and every file that is wrong refused with its file and line.
#include "environment.h"
#include "named_rows.h"
#include "settings.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include <unistd.h>

namespace {

using namespace std::chrono_literals;

// One row of the precedence table: the text of each of up to three files, the variables to set,
// and what read_settings must then give for COM1. A null system file leaves the empty one SetUp
// wrote; a null user file leaves none at all.
struct PrecedenceCase {
    const char *name;
    const char *system; // each file's text, nullptr for no file
    const char *user;
    const char *only; // the file RD64KV32_CONFIG names
    Env env;
    const char *device;
    const char *framing;
    // In VariableOverBoth, RD64KV32_TRACE set to "-" still leaves trace at /tmp/system.txt, the
    // system file's value, and an empty one in EmptyVariableOverBoth does the same.
    const char *trace; // the files' TRACE: the trace follows its variable itself
    // Lets gtest print a row by its name alone in failure messages.
    friend void PrintTo(const PrecedenceCase &c, std::ostream *os) { *os << c.name; }
};

// The fixture gives each test cleared variables and a folder of its own, and the parameter adds
// one row; the TEST_F cases below use the same fixture with no row.
class Precedence : public Environment, public testing::WithParamInterface<PrecedenceCase> {};

// Every file is written first, then the variables are set, and only then is COM1 read, so all
// sources are in place before the single read.
TEST_P(Precedence, LaterWinsKeyByKey)
{
    const PrecedenceCase &c = GetParam();
    if (c.system)
        write(system_file(), c.system);
    if (c.user)
        write(user_file(), c.user);
    // RD64KV32_CONFIG names a third file. In ConfigInsteadOfBoth only its "FRAMING = 7E2" is
    // taken: device /dev/ttyS0 and 9600 baud come back as built in, though kSystem and kUser set
    // other values.
    if (c.only) {
        write(path("only.conf"), c.only);
        setenv("RD64KV32_CONFIG", path("only.conf").c_str(), 1);
    }
    set(c.env);
    // Filled with the reason only when read_settings refuses, and shown with the failed assertion.
    std::string why;
    // The result tests false on refusal and otherwise gives the settings for the port named, here
    // COM1.
    const auto s = rd64kv32::read_settings("COM1", why);
    ASSERT_TRUE(s) << why;
    EXPECT_EQ(s->device, c.device);
    // framing() joins baud, data bits, parity, stop bits and, when it is set, the flow, as in
    // "19200 8N1 rtscts".
    EXPECT_EQ(s->framing(), c.framing);
    EXPECT_EQ(s->trace, c.trace);
}

// The two files overlap only on COM1, so UserOverSystem shows keys merged one by one: the device
// from the user file, BAUD and TRACE from the system file and FLOW from the user file, giving
// /dev/user and "19200 8N1 rtscts".
constexpr const char *kSystem = "COM1 = /dev/system\nBAUD = 19200\nTRACE = /tmp/system.txt\n";
constexpr const char *kUser = "COM1 = /dev/user\nFLOW = rtscts\n";

// Rows go from nothing written (the built-in /dev/ttyS0 at "9600 8N1") up through the system file,
// the user file and the variables. In EmptyVariableOverBoth an empty RD64KV32_COM1 does not fall
// back to the user file's /dev/user but to the built-in /dev/ttyS0, while the files' BAUD and FLOW
// still stand.
INSTANTIATE_TEST_SUITE_P(
    Files, Precedence,
    testing::Values(
        PrecedenceCase{"Defaults", nullptr, nullptr, nullptr, {}, "/dev/ttyS0", "9600 8N1", ""},
        PrecedenceCase{
            "System", kSystem, nullptr, nullptr, {}, "/dev/system", "19200 8N1", "/tmp/system.txt"},
        PrecedenceCase{"User", nullptr, kUser, nullptr, {}, "/dev/user", "9600 8N1 rtscts", ""},
        PrecedenceCase{"UserOverSystem",
                       kSystem,
                       kUser,
                       nullptr,
                       {},
                       "/dev/user",
                       "19200 8N1 rtscts",
                       "/tmp/system.txt"},
        PrecedenceCase{"VariableOverBoth",
                       kSystem,
                       kUser,
                       nullptr,
                       {{"RD64KV32_COM1", "/dev/variable"}, {"RD64KV32_TRACE", "-"}},
                       "/dev/variable",
                       "19200 8N1 rtscts",
                       "/tmp/system.txt"},
        // Set but empty, as before the files: the built-in port.
        PrecedenceCase{"EmptyVariableOverBoth",
                       kSystem,
                       kUser,
                       nullptr,
                       {{"RD64KV32_COM1", ""}, {"RD64KV32_TRACE", ""}},
                       "/dev/ttyS0",
                       "19200 8N1 rtscts",
                       "/tmp/system.txt"},
        PrecedenceCase{"ConfigInsteadOfBoth",
                       kSystem,
                       kUser,
                       "FRAMING = 7E2\n",
                       {},
                       "/dev/ttyS0",
                       "9600 7E2",
                       ""},
        PrecedenceCase{"VariableOverConfig",
                       nullptr,
                       nullptr,
                       "COM1 = /dev/only\nBAUD = 4800\n",
                       {{"RD64KV32_BAUD", "115200"}},
                       "/dev/only",
                       "115200 8N1",
                       ""},
        // Another port's key leaves COM1 alone.
        PrecedenceCase{
            "OtherPort", nullptr, "COM2 = /dev/two\n", nullptr, {}, "/dev/ttyS0", "9600 8N1", ""}),
    named_rows::ByName());

TEST_F(Precedence, UserFileUnderHomeWithoutXdg)
{
    unsetenv("XDG_CONFIG_HOME");
    const auto home = m_dir / "home";
    std::filesystem::create_directories(home / ".config");
    setenv("HOME", home.c_str(), 1);
    write(home / ".config" / "rd64kv32.conf", "COM1 = /dev/home\n");
    std::string why;
    const auto s = rd64kv32::read_settings("COM1", why);
    ASSERT_TRUE(s) << why;
    EXPECT_EQ(s->device, "/dev/home");
    EXPECT_EQ(s->device_file, (home / ".config" / "rd64kv32.conf").string());
    EXPECT_EQ(s->device_line, 1);
}

// The one test that reads the system file at the library's own place (in
// the build tree for this test): no other test writes there.
TEST_F(Precedence, SystemFileAtItsBuiltInPlace)
{
    // SetUp pointed RD64KV32_SYSTEM_CONFIG at the test folder; without it read_settings falls back
    // to the built-in place, RD64KV32_SYSTEM_CONFIG_FILE.
    unsetenv("RD64KV32_SYSTEM_CONFIG");
    const std::filesystem::path file = RD64KV32_SYSTEM_CONFIG_FILE;
    // Its folder in the build tree may not exist yet.
    std::filesystem::create_directories(file.parent_path());
    write(file, "COM1 = /dev/built-in\n");
    std::string why;
    const auto s = rd64kv32::read_settings("COM1", why);
    // Removed before any assertion, since a failing ASSERT_TRUE returns at once and would
    // otherwise leave the file there for later tests and runs.
    std::filesystem::remove(file);
    ASSERT_TRUE(s) << why;
    EXPECT_EQ(s->device, "/dev/built-in");
    // Absent, as on a machine where nobody wrote one, it is skipped.
    const auto without = rd64kv32::read_settings("COM1", why);
    ASSERT_TRUE(without) << why;
    EXPECT_EQ(without->device, "/dev/ttyS0");
}

// A file a variable names, or a symbolic link at a file's place, was meant
// to be read: missing, it keeps the port closed instead of giving the
// built-in devices.
TEST_F(Precedence, FileMeantToBeReadMustExist)
{
    // Never created, so every variable or link naming it leads nowhere.
    const std::string gone = path("gone.conf");
    // The four cases run one after another in a single fixture, each with the variable to set or
    // the place to put a link, and the exact reason expected.
    const struct {
        const char *name;
        const char *variable; // naming gone, when set
        std::string link;     // a link to gone put here, when set
        std::string why;
    } cases[] = {
        {"ConfigMissing", "RD64KV32_CONFIG", "",
         "RD64KV32_CONFIG names " + gone + ", which does not exist"},
        {"SystemConfigMissing", "RD64KV32_SYSTEM_CONFIG", "",
         "RD64KV32_SYSTEM_CONFIG names " + gone + ", which does not exist"},
        {"UserFileDangling", nullptr, user_file(),
         user_file() + " is a symbolic link to " + gone + ", which does not exist"},
        {"SystemFileDangling", nullptr, system_file(),
         system_file() + " is a symbolic link to " + gone + ", which does not exist"},
    };
    // The cases share one fixture, so each starts by putting both variables back:
    // SystemConfigMissing leaves RD64KV32_SYSTEM_CONFIG naming gone, and ConfigMissing leaves
    // RD64KV32_CONFIG set.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        setenv("RD64KV32_SYSTEM_CONFIG", system_file().c_str(), 1);
        unsetenv("RD64KV32_CONFIG");
        if (c.variable)
            setenv(c.variable, gone.c_str(), 1);
        // create_symlink fails when something is already at the link's place, and the system file
        // always is, so that path is removed first; remove on the absent user file just returns
        // false.
        if (!c.link.empty()) {
            std::filesystem::remove(c.link);
            std::filesystem::create_symlink(gone, c.link);
        }
        std::string why;
        EXPECT_FALSE(rd64kv32::read_settings("COM1", why));
        EXPECT_EQ(why, c.why);
        // The link is replaced by an empty regular file, so the next case and the closing check
        // find a file there again, as the system file's variable requires.
        if (!c.link.empty()) {
            std::filesystem::remove(c.link);
            write(c.link, "");
        }
    }
    // Absent without a link or a variable, the user's file is skipped.
    std::filesystem::remove(user_file());
    // By now no variable names gone, since the last case set none, and the user file has just been
    // removed, so reading must succeed.
    std::string why;
    EXPECT_TRUE(rd64kv32::read_settings("COM1", why)) << why;
}

// ack is the ACK_TIMEOUT_MS the file should give; rows that do not set it expect the built-in 2000
// ms.
struct FormatCase {
    const char *name;
    const char *text;
    const char *device;
    const char *framing;
    std::chrono::milliseconds ack;
    friend void PrintTo(const FormatCase &c, std::ostream *os) { *os << c.name; }
};

class Format : public Environment, public testing::WithParamInterface<FormatCase> {};

// Only the user file gets the row's text; the system file stays as SetUp left it, empty.
TEST_P(Format, Read)
{
    write(user_file(), GetParam().text);
    std::string why;
    const auto s = rd64kv32::read_settings("COM1", why);
    ASSERT_TRUE(s) << why;
    EXPECT_EQ(s->device, GetParam().device);
    EXPECT_EQ(s->framing(), GetParam().framing);
    EXPECT_EQ(s->ack_timeout, GetParam().ack);
}

// SpacesAroundEquals shows blanks and tabs trimmed on both sides of key and value: "  BAUD   =
// 19200  " gives 19200, and the tab-wrapped ACK_TIMEOUT_MS gives 300 ms. KeyInAnyCase shows keys
// matched without regard to case and the framing shown upper-cased, "7o1" as "7O1".
INSTANTIATE_TEST_SUITE_P(
    Files, Format,
    testing::Values(FormatCase{"Empty", "", "/dev/ttyS0", "9600 8N1", 2000ms},
                    FormatCase{"CommentsAndBlanks",
                               "# the bench's printer\n\n   \n\t# BAUD = 1\nCOM1 = /dev/a\n",
                               "/dev/a", "9600 8N1", 2000ms},
                    FormatCase{"SpacesAroundEquals",
                               "COM1=/dev/a\n  BAUD   =   19200  \n\tACK_TIMEOUT_MS\t=\t300\t\n",
                               "/dev/a", "19200 8N1", 300ms},
                    FormatCase{"CrLf", "# set by hand\r\nCOM1 = /dev/a\r\n\r\nFLOW = RTSCTS\r\n",
                               "/dev/a", "9600 8N1 rtscts", 2000ms},
                    FormatCase{"NoLastNewline", "BAUD = 4800", "/dev/ttyS0", "4800 8N1", 2000ms},
                    FormatCase{"KeyInAnyCase", "com1 = /dev/a\nFraming = 7o1\n", "/dev/a",
                               "9600 7O1", 2000ms},
                    FormatCase{"SpaceInsideDevice", "COM1 = /dev/serial/by-id/my adapter\n",
                               "/dev/serial/by-id/my adapter", "9600 8N1", 2000ms},
                    // Empty, a port's key leaves its built-in device, as its variable does.
                    FormatCase{"EmptyDevice", "COM1 =\n", "/dev/ttyS0", "9600 8N1", 2000ms},
                    // Not after a blank, a '#' is part of a name.
                    FormatCase{"HashInsideDevice", "COM1 = /dev/serial/by-id/usb-a#1\n",
                               "/dev/serial/by-id/usb-a#1", "9600 8N1", 2000ms},
                    // As an editor on Windows saves it.
                    FormatCase{"ByteOrderMarkAndCrLf",
                               "\xEF\xBB\xBF"
                               "COM1 = /dev/a\r\nBAUD = 4800\r\n",
                               "/dev/a", "4800 8N1", 2000ms},
                    // Names beyond ASCII are taken; only what does not show is refused.
                    FormatCase{"Utf8Device", "COM1 = /dev/serial/by-id/impressora-balcão\n",
                               "/dev/serial/by-id/impressora-balcão", "9600 8N1", 2000ms}),
    named_rows::ByName());

// text is a std::string, not a pointer, so NulInValue can hold a NUL byte by giving its length,
// 28. line counts from 1, and blank and comment lines count too.
struct RefusedFileCase {
    const char *name;
    std::string text;
    Env env;
    int line;
    const char *told; // what the reason says after the file and the line
    friend void PrintTo(const RefusedFileCase &c, std::ostream *os) { *os << c.name; }
};

class RefusedFile : public Environment, public testing::WithParamInterface<RefusedFileCase> {};

// The reason must match in full: the user file's path, ", line ", the number, ": " and the row's
// text.
TEST_P(RefusedFile, NamesFileLineAndWhatItTakes)
{
    const RefusedFileCase &c = GetParam();
    write(user_file(), c.text);
    set(c.env);
    std::string why;
    EXPECT_FALSE(rd64kv32::read_settings("COM1", why));
    EXPECT_EQ(why, user_file() + ", line " + std::to_string(c.line) + ": " + c.told);
}

INSTANTIATE_TEST_SUITE_P(
    Files, RefusedFile,
    testing::Values(
        RefusedFileCase{
            "UnknownKey",
            "# mine\nPORT = /dev/ttyUSB0\n",
            {},
            2,
            "unknown key PORT; the keys are COM1, COM2, COM3, COM4, BAUD, FRAMING, FLOW, "
            "WRITE_TIMEOUT_MS, ACK_TIMEOUT_MS, ANSWER_TIMEOUT_MS, BYTE_TIMEOUT_MS, "
            "CONNECT_TIMEOUT_MS, EXCHANGE_TIMEOUT_MS, TRACE"},
        RefusedFileCase{"VariableNameAsKey",
                        "RD64KV32_COM1 = /dev/ttyUSB0\n",
                        {},
                        1,
                        "unknown key RD64KV32_COM1; the keys are COM1, COM2, COM3, COM4, BAUD, "
                        "FRAMING, FLOW, WRITE_TIMEOUT_MS, ACK_TIMEOUT_MS, ANSWER_TIMEOUT_MS, "
                        "BYTE_TIMEOUT_MS, CONNECT_TIMEOUT_MS, EXCHANGE_TIMEOUT_MS, TRACE"},
        RefusedFileCase{"BadBaud",
                        "COM1 = /dev/a\n\nBAUD = 9601\n",
                        {},
                        3,
                        "BAUD=9601 is not a supported rate (1200 to 230400)"},
        RefusedFileCase{
            "BadFraming",
            "FRAMING = 8N3\n",
            {},
            1,
            "FRAMING=8N3 is not data bits (5-8), parity (N, E, O) and stop bits (1, 2), "
            "as in 8N1"},
        RefusedFileCase{
            "BadFlow", "FLOW = xonxoff\n", {}, 1, "FLOW=xonxoff is neither none nor rtscts"},
        RefusedFileCase{"TimeoutInSeconds",
                        "BYTE_TIMEOUT_MS = 1s\n",
                        {},
                        1,
                        "BYTE_TIMEOUT_MS=1s is not a time in milliseconds from 1 to 3600000"},
        RefusedFileCase{"EmptyTimeout",
                        "EXCHANGE_TIMEOUT_MS =\n",
                        {},
                        1,
                        "EXCHANGE_TIMEOUT_MS= is not a time in milliseconds from 1 to 3600000"},
        // A comment after a value, for every key: otherwise a device or a
        // trace file would be named with the comment in it.
        RefusedFileCase{
            "CommentAfterBaud",
            "BAUD = 9600 # fast\n",
            {},
            1,
            "BAUD's value ends in a comment, \"# fast\"; put comments on lines of their own"},
        RefusedFileCase{
            "CommentAfterDevice",
            "# mine\nCOM1 = /dev/pts/0  # counter printer\n",
            {},
            2,
            "COM1's value ends in a comment, \"# counter printer\"; put comments on lines "
            "of their own"},
        RefusedFileCase{
            "CommentAfterAnotherPort",
            "COM2 = /dev/ttyUSB1\t# kitchen\n",
            {},
            1,
            "COM2's value ends in a comment, \"# kitchen\"; put comments on lines of their "
            "own"},
        RefusedFileCase{
            "CommentAfterTrace",
            "TRACE = /tmp/t.log  # debug\n",
            {},
            1,
            "TRACE's value ends in a comment, \"# debug\"; put comments on lines of their "
            "own"},
        RefusedFileCase{
            "CommentAsValue",
            "COM1 = # the adapter\n",
            {},
            1,
            "COM1's value ends in a comment, \"# the adapter\"; put comments on lines of "
            "their own"},
        // What does not show is refused where it stands, raw here: the
        // library escapes the whole reason before anyone sees it.
        RefusedFileCase{"NoBreakSpaceAfterKey",
                        "COM1\xC2\xA0= /dev/a\n",
                        {},
                        1,
                        "the line holds \xC2\xA0, a character that does not show; retype it with "
                        "plain spaces"},
        RefusedFileCase{"NoBreakSpaceAfterValue",
                        "COM1 = /dev/a\xC2\xA0\n",
                        {},
                        1,
                        "the line holds \xC2\xA0, a character that does not show; retype it with "
                        "plain spaces"},
        RefusedFileCase{
            "RightToLeftOverrideInKey",
            "CO\xE2\x80\xAE"
            "1M = /dev/a\n",
            {},
            1,
            "the line holds \xE2\x80\xAE, a character that does not show; retype it with "
            "plain spaces"},
        RefusedFileCase{
            "ByteOrderMarkNotFirst",
            "BAUD = 4800\n\xEF\xBB\xBF"
            "COM1 = /dev/a\n",
            {},
            2,
            "the line holds \xEF\xBB\xBF, a character that does not show; retype it with "
            "plain spaces"},
        RefusedFileCase{"EscapeInValue",
                        "TRACE = /tmp/a\x1B[2J\n",
                        {},
                        1,
                        "the line holds \x1B, a character that does not show; retype it with plain "
                        "spaces"},
        // A bad file is refused even where a variable would win over it.
        RefusedFileCase{"BadValueUnderVariable",
                        "BAUD = 9601\n",
                        {{"RD64KV32_BAUD", "9600"}},
                        1,
                        "BAUD=9601 is not a supported rate (1200 to 230400)"},
        RefusedFileCase{
            "NoEquals", "COM1 /dev/ttyUSB0\n", {}, 1, "\"COM1 /dev/ttyUSB0\" is not key = value"},
        RefusedFileCase{
            "NoKey", "= /dev/ttyUSB0\n", {}, 1, "\"= /dev/ttyUSB0\" is not key = value"},
        RefusedFileCase{"SpaceInKey",
                        "ACK TIMEOUT_MS = 10\n",
                        {},
                        1,
                        "\"ACK TIMEOUT_MS = 10\" is not key = value"},
        RefusedFileCase{"ShellStyle",
                        "export RD64KV32_COM1=/dev/ttyUSB0\n",
                        {},
                        1,
                        "\"export RD64KV32_COM1=/dev/ttyUSB0\" is not key = value"},
        RefusedFileCase{"NulInValue",
                        std::string("BAUD = 9600\nCOM1 = /dev/a\0b\n", 28),
                        {},
                        2,
                        "the line holds a NUL byte"},
        RefusedFileCase{"Duplicate",
                        "BAUD = 9600\r\n# again\r\nbaud = 19200\r\n",
                        {},
                        3,
                        "BAUD is set again (first on line 1); delete one of the two lines"}),
    named_rows::ByName());

// The system file's bad FLOW is refused even though the user file sets a good one that would have
// won, and the reason names the system file, not the user's.
TEST_F(RefusedFile, SystemFileNamedInItsReason)
{
    write(system_file(), "FLOW = maybe\n");
    write(user_file(), "FLOW = none\n");
    std::string why;
    EXPECT_FALSE(rd64kv32::read_settings("COM1", why));
    EXPECT_EQ(why, system_file() + ", line 1: FLOW=maybe is neither none nor rtscts");
}

// Files that cannot be taken at all, whatever they hold.
struct UnreadableCase {
    const char *name;
    void (*make)(const std::string &file); // puts something wrong at file
    std::string told;                      // some of what the reason says after the file's name
    friend void PrintTo(const UnreadableCase &c, std::ostream *os) { *os << c.name; }
};

class Unreadable : public Environment, public testing::WithParamInterface<UnreadableCase> {};

// Only part of the reason is compared: it must start with the user file's path and contain told
// somewhere, so OthersWritable can check its end and GroupWritable its middle.
TEST_P(Unreadable, Refused)
{
    GetParam().make(user_file());
    std::string why;
    EXPECT_FALSE(rd64kv32::read_settings("COM1", why));
    const std::string &told = GetParam().told;
    EXPECT_EQ(why.substr(0, user_file().size()), user_file()) << why;
    EXPECT_NE(why.find(told), std::string::npos) << why;
}

// write_file sets the mode with chmod after writing, so 0664 and 0646 hold whatever the umask is.
// TooLarge writes 70001 bytes, past the 65536 named. Directory and Fifo put no regular file at the
// user file's place at all.
INSTANTIATE_TEST_SUITE_P(
    Files, Unreadable,
    testing::Values(
        UnreadableCase{
            "GroupWritable", [](const std::string &f) { write_file(f, "COM1 = /dev/x\n", 0664); },
            " may be changed by other users (owner " + std::to_string(geteuid()) + ", mode 664)"},
        UnreadableCase{"OthersWritable",
                       [](const std::string &f) { write_file(f, "COM1 = /dev/x\n", 0646); },
                       ", mode 646); make it yours alone with chown and chmod go-w"},
        UnreadableCase{"Directory",
                       [](const std::string &f) { std::filesystem::create_directory(f); },
                       " is not a regular file"},
        // A FIFO would block a plain open; it is refused at once instead.
        UnreadableCase{"Fifo", [](const std::string &f) { mkfifo(f.c_str(), 0600); },
                       " is not a regular file"},
        UnreadableCase{"TooLarge",
                       [](const std::string &f) { write_file(f, std::string(70000, '#') + "\n"); },
                       " is larger than 65536 bytes"}),
    named_rows::ByName());

// Mode 0644 lets no one else write, yet a file owned by another user is refused as well. Only root
// may chown it away, so otherwise the test is skipped.
TEST_F(Unreadable, AnotherOwner)
{
    write(user_file(), "COM1 = /dev/x\n", 0644);
    if (chown(user_file().c_str(), 65534, 65534) != 0)
        GTEST_SKIP() << "giving the file to another user needs root";
    std::string why;
    EXPECT_FALSE(rd64kv32::read_settings("COM1", why));
    EXPECT_EQ(why, user_file() +
                       " may be changed by other users (owner 65534, mode 644); make it yours "
                       "alone with chown and chmod go-w");
}

TEST_F(Unreadable, PathThroughAFile)
{
    // XDG_CONFIG_HOME names a file: the user's file cannot be reached.
    write(path("plain"), "");
    setenv("XDG_CONFIG_HOME", path("plain").c_str(), 1);
    std::string why;
    EXPECT_FALSE(rd64kv32::read_settings("COM1", why));
    // The reason names the path it tried, XDG_CONFIG_HOME plus "/rd64kv32.conf", and ends with the
    // system's text for the error.
    EXPECT_EQ(why, "cannot read " + path("plain") + "/rd64kv32.conf: Not a directory");
}

// The shipped system file holds every key, each commented out at the
// library's own default: taking every line in gives the same settings.
class ShippedFile : public Environment {};

// Each port is read three ways: as built in, from the shipped copy, and from a copy with every
// commented key line uncommented; the last must give the same values as the first.
TEST_F(ShippedFile, HoldsTheDefaults)
{
    // Read from a copy of its own: the tree's file has whatever mode an
    // unpacked archive or the umask gave it, which the library may refuse.
    std::ifstream source(SHIPPED_CONFIG_FILE);
    ASSERT_TRUE(source) << SHIPPED_CONFIG_FILE;
    std::ostringstream text;
    text << source.rdbuf();
    write(path("shipped.conf"), text.str());
    std::istringstream shipped(text.str());
    std::ostringstream taken;
    std::set<std::string> keys;
    // Matches a whole line "# KEY =" with an optional " value", so "# BAUD = 9600" gives the key
    // BAUD; prose comments lack that shape and fall to the else branch.
    const std::regex commented(R"(# ([A-Z0-9_]+) =( .*)?)");
    for (std::string line; std::getline(shipped, line);) {
        std::smatch m;
        if (std::regex_match(line, m, commented)) {
            keys.insert(m[1]);
            // substr(2) drops the "# ", so "# BAUD = 9600" is taken as "BAUD = 9600".
            taken << line.substr(2) << "\n";
        } else {
            // Any other line must be blank or a comment: the shipped file itself sets nothing.
            EXPECT_TRUE(line.empty() || line[0] == '#') << "set, not commented: " << line;
        }
    }
    // Exactly the fourteen keys the unknown-key reason lists, none missing and none extra.
    EXPECT_EQ(keys, (std::set<std::string>{"COM1", "COM2", "COM3", "COM4", "BAUD", "FRAMING",
                                           "FLOW", "WRITE_TIMEOUT_MS", "ACK_TIMEOUT_MS",
                                           "ANSWER_TIMEOUT_MS", "BYTE_TIMEOUT_MS",
                                           "CONNECT_TIMEOUT_MS", "EXCHANGE_TIMEOUT_MS", "TRACE"}));
    write(path("taken.conf"), taken.str());
    // For each port, a read with no RD64KV32_CONFIG gives the built-in values (the system file is
    // empty, the user file absent); then the shipped copy must be accepted; then the uncommented
    // copy must match the built-in values field by field.
    for (const char *port : {"COM1", "COM2", "COM3", "COM4"}) {
        std::string why;
        // Unset on each pass, since the previous port's pass left it naming taken.conf.
        unsetenv("RD64KV32_CONFIG");
        const auto builtin = rd64kv32::read_settings(port, why);
        ASSERT_TRUE(builtin) << why;
        setenv("RD64KV32_CONFIG", path("shipped.conf").c_str(), 1);
        // The copy was written with mode 0644, so here the shipped file is judged by its text
        // alone.
        ASSERT_TRUE(rd64kv32::read_settings(port, why)) << "as shipped: " << why;
        setenv("RD64KV32_CONFIG", path("taken.conf").c_str(), 1);
        const auto s = rd64kv32::read_settings(port, why);
        ASSERT_TRUE(s) << why;
        EXPECT_EQ(s->device, builtin->device) << port;
        // framing() covers BAUD, FRAMING and FLOW in one comparison.
        EXPECT_EQ(s->framing(), builtin->framing());
        EXPECT_EQ(s->write_timeout, builtin->write_timeout);
        EXPECT_EQ(s->ack_timeout, builtin->ack_timeout);
        EXPECT_EQ(s->answer_timeout, builtin->answer_timeout);
        EXPECT_EQ(s->byte_timeout, builtin->byte_timeout);
        EXPECT_EQ(s->connect_timeout, builtin->connect_timeout);
        EXPECT_EQ(s->exchange_timeout, builtin->exchange_timeout);
        EXPECT_EQ(s->trace, builtin->trace);
    }
}

} // namespace
