// Why there is no answer, as Le_Variaveis writes it in the answer's place, in
// the locale's language; and the serial ports named when a device is missing.
#include "devices.h"
#include "fault_peer.h"
#include "messages.h"
#include "rd64kv32.h"

#include "cp1252.h"
#include "named_rows.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using rd64kv32::serial_devices;

using named_rows::PrintTo;

// What the window shows as the memo's second line, in UTF-8.
std::string reason()
{
    // The buffer holds the library's largest variables text plus its terminator. Le_Variaveis is
    // expected to return RD64KV32_ERR_NOTHING, meaning no answer is held, and in that case it
    // writes the reason into the buffer instead of an answer's variables.
    char text[RD64KV32_VARIABLES_MAX + 1];
    EXPECT_EQ(Le_Variaveis(text), RD64KV32_ERR_NOTHING);
    // The reason comes in cp1252 and is converted to UTF-8, so that accented Portuguese text such
    // as "não" compares equal to the UTF-8 literals in the expected rows.
    return cp1252::toUtf8(text);
}

// Joins the devices serial_devices() finds, in its order, with ", " between them. For example,
// /dev/ttyS0 and /dev/ttyUSB0 become "/dev/ttyS0, /dev/ttyUSB0". The result is empty on a machine
// with no serial ports, and it is the text that replaces %s in an expected reason.
std::string ports_here()
{
    std::string list;
    for (const auto &device : serial_devices())
        list += (list.empty() ? "" : ", ") + device;
    return list;
}

// Sets the locale from LANG as a program's start does, and puts it back.
class Locale {
public:
    // The current locale's name is copied into a std::string right away, because the pointer
    // setlocale returns may be overwritten by the next setlocale call, including the one at the
    // end of this constructor.
    explicit Locale(const char *lang) : m_saved(std::setlocale(LC_ALL, nullptr))
    {
        // LC_ALL, LC_MESSAGES and LANGUAGE all take precedence over LANG when the language is
        // chosen, so they are cleared and LANG alone decides.
        unsetenv("LC_ALL");
        unsetenv("LC_MESSAGES");
        unsetenv("LANGUAGE");
        setenv("LANG", lang, 1);
        // setlocale with "" reads the locale from the environment, as a program's start does. It
        // returns null when that locale is not installed, and set() then reports false so the test
        // can stop with a message naming the locale.
        m_set = std::setlocale(LC_ALL, "") != nullptr;
    }
    ~Locale()
    {
        // LANG is left unset rather than put back to an earlier value; only the process's locale
        // is reinstated, from the name saved on construction.
        unsetenv("LANG");
        std::setlocale(LC_ALL, m_saved.c_str());
    }
    bool set() const { return m_set; }

private:
    std::string m_saved;
    // Whether the locale named by LANG could be set; it is read through set().
    bool m_set;
};

// Where the missing device is named: RD64KV32_COM2, the user's file, or the
// system file under a user's file that names no port.
enum class NamedIn { Variable, UserFile, SystemFile };

// One row of MissingDevice. It gives the locale to run in and where COM2's device is named. In
// expected, "%s" stands for this machine's ports and "FILE" for the user's file path, both
// replaced in the test before comparing.
struct MissingDeviceCase {
    const char *name;
    const char *lang;
    NamedIn named_in;
    std::string expected; // %s: the ports this machine has; FILE: the user's file
};

class MissingDevice : public testing::TestWithParam<MissingDeviceCase> {
protected:
    void SetUp() override
    {
        // Saved so TearDown can put RD64KV32_CONFIG back, since user_file unsets it for the
        // library to read the configuration files.
        m_isolated = std::getenv("RD64KV32_CONFIG");
        // mkdtemp rewrites the XXXXXX in place, so the template must be a writable array, not a
        // string literal.
        char name[] = "/tmp/reason_test.XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        m_dir = name;
    }
    void TearDown() override
    {
        // Puts back the RD64KV32_CONFIG value saved in SetUp. It also clears every variable a row
        // may have set, then deletes the test's folder and the files in it.
        setenv("RD64KV32_CONFIG", m_isolated.c_str(), 1);
        unsetenv("RD64KV32_SYSTEM_CONFIG");
        unsetenv("XDG_CONFIG_HOME");
        unsetenv("RD64KV32_COM2");
        fs::remove_all(m_dir);
    }
    // The system file and the user's, in the test's own folder.
    std::string user_file(const char *system_text = "")
    {
        // Points the library's configuration files into the test's folder. The system file is
        // always written, empty when a row gives no text, at the path RD64KV32_SYSTEM_CONFIG
        // names. XDG_CONFIG_HOME makes the user's file m_dir/rd64kv32.conf. That path is returned
        // for the caller to write; this function does not create it.
        unsetenv("RD64KV32_CONFIG");
        std::ofstream(m_dir / "system.conf") << system_text;
        setenv("RD64KV32_SYSTEM_CONFIG", (m_dir / "system.conf").c_str(), 1);
        setenv("XDG_CONFIG_HOME", m_dir.c_str(), 1);
        return m_dir / "rd64kv32.conf";
    }
    std::string m_isolated;
    fs::path m_dir;
};

TEST_P(MissingDevice, NamesTheDeviceTheCauseWhereToNameItAndThePortsHere)
{
    // Sets the row's locale first, so that the reason is produced in its language.
    const MissingDeviceCase &c = GetParam();
    const Locale locale(c.lang);
    ASSERT_TRUE(locale.set()) << c.lang
                              << " is not generated; scripts/install-deps.sh test does it";
    std::string expected = c.expected;
    // Each row's COM2 points at the same missing device. Only where it is named changes, and with
    // it the advice in the reason.
    if (c.named_in == NamedIn::Variable) {
        setenv("RD64KV32_COM2", "/dev/ttyNOPE9", 1);
    } else {
        const bool user = c.named_in == NamedIn::UserFile;
        const std::string file = user_file(user ? "" : "COM2 = /dev/ttyNOPE9\n");
        std::ofstream(file) << (user ? "# the bench\nCOM2 = /dev/ttyNOPE9\n" : "BAUD = 9600\n");
        // Both file rows name the user's file in their reason, so its real path in the test's
        // folder replaces FILE.
        expected.replace(expected.find("FILE"), 4, file);
    }
    // IniPortaStr returns 0 because the device cannot be opened. The next command fails with
    // RD64KV32_ERR_NOT_OPEN, and the reason then tells why the open failed.
    EXPECT_EQ(IniPortaStr("COM2"), 0);
    EXPECT_EQ(FormataTX("\x1b|09|\x1b"), RD64KV32_ERR_NOT_OPEN);
    const std::string ports = ports_here();
    // %s is replaced only when ports exist. On a machine without ports, the row chose its "no
    // serial port was found" wording at instantiation, and that wording has no %s.
    if (!ports.empty())
        expected.replace(expected.find("%s"), 2, ports);
    EXPECT_EQ(reason(), expected);
    FechaPorta();
}

// The rows are built once, when the suite is instantiated. Each row picks the wording with or
// without a port list from serial_devices() at that moment. In Variable rows the list follows a
// comma already in the text; in file rows the comma or the space comes with the suffix.
INSTANTIATE_TEST_SUITE_P(
    Library, MissingDevice,
    testing::Values(
        MissingDeviceCase{"Portuguese", "pt_BR.UTF-8", NamedIn::Variable,
                          "não foi possível abrir COM2 (/dev/ttyNOPE9): dispositivo inexistente; "
                          "verifique o nome ou se o adaptador está conectado; defina "
                          "RD64KV32_COM2 com a porta da impressora, " +
                              std::string(serial_devices().empty()
                                              ? "(nenhuma porta serial foi encontrada aqui)"
                                              : "uma destas: %s")},
        MissingDeviceCase{"English", "C.UTF-8", NamedIn::Variable,
                          "cannot open COM2 (/dev/ttyNOPE9): no such device; check the name or "
                          "that the adapter is plugged in; set RD64KV32_COM2 to the printer's "
                          "port, " +
                              std::string(serial_devices().empty()
                                              ? "(no serial port was found here)"
                                              : "one of: %s")},
        // The file sets the port: adding another line would set it twice.
        MissingDeviceCase{"PortugueseFromTheFile", "pt_BR.UTF-8", NamedIn::UserFile,
                          "não foi possível abrir COM2 (/dev/ttyNOPE9): dispositivo inexistente; "
                          "verifique o nome ou se o adaptador está conectado; corrija a linha 2 "
                          "de FILE para a porta da impressora" +
                              std::string(serial_devices().empty()
                                              ? " (nenhuma porta serial foi encontrada aqui)"
                                              : ", uma destas: %s")},
        MissingDeviceCase{"EnglishFromTheFile", "C.UTF-8", NamedIn::UserFile,
                          "cannot open COM2 (/dev/ttyNOPE9): no such device; check the name or "
                          "that the adapter is plugged in; correct line 2 of FILE to name the "
                          "printer's port" +
                              std::string(serial_devices().empty()
                                              ? " (no serial port was found here)"
                                              : ", one of: %s")},
        // The user's file wins over the system's: the port goes there.
        MissingDeviceCase{"PortugueseFromTheSystemFile", "pt_BR.UTF-8", NamedIn::SystemFile,
                          "não foi possível abrir COM2 (/dev/ttyNOPE9): dispositivo inexistente; "
                          "verifique o nome ou se o adaptador está conectado; escreva COM2 = "
                          "porta da impressora em FILE" +
                              std::string(serial_devices().empty()
                                              ? " (nenhuma porta serial foi encontrada aqui)"
                                              : ", uma destas: %s")},
        MissingDeviceCase{"EnglishFromTheSystemFile", "C.UTF-8", NamedIn::SystemFile,
                          "cannot open COM2 (/dev/ttyNOPE9): no such device; check the name or "
                          "that the adapter is plugged in; write COM2 = the printer's port into "
                          "FILE" +
                              std::string(serial_devices().empty()
                                              ? " (no serial port was found here)"
                                              : ", one of: %s")}),
    named_rows::ByName());

// One row shared by ExchangeFailure and ReplyStopped. fault is what the peer does, result is
// FormataTX's expected return, and told is the expected reason. The trailing fields have defaults,
// so most rows give only the first four.
struct ExchangeFailureCase {
    const char *name;
    Fault fault;
    int32_t result;
    const char *told;                       // %s: the device
    const char *exchange_timeout = nullptr; // RD64KV32_EXCHANGE_TIMEOUT_MS, when set
    // Sent before the printer's reply to request number, when set.
    std::function<std::string(std::uint32_t number)> leftover = nullptr;
    std::chrono::milliseconds pause = std::chrono::milliseconds(10); // the peer's
};

class ExchangeFailure : public testing::TestWithParam<ExchangeFailureCase> {
protected:
    void SetUp() override
    {
        // COM1 is pointed at the peer's device; the ack, answer and byte waits are given different
        // values so each reason's figure shows which wait ran out. The 100 ms byte wait is what
        // ReplyStopped's Silence row outlasts with its 150 ms pause.
        setenv("RD64KV32_COM1", peer.device().c_str(), 1);
        // Two figures, so that a reason names the wait that ran out.
        setenv("RD64KV32_ACK_TIMEOUT_MS", "300", 1);
        setenv("RD64KV32_ANSWER_TIMEOUT_MS", "400", 1);
        setenv("RD64KV32_BYTE_TIMEOUT_MS", "100", 1);
    }
    void TearDown() override
    {
        // The port is closed before the variables are cleared, so that the next row opens it
        // afresh.
        FechaPorta();
        for (const char *name :
             {"RD64KV32_COM1", "RD64KV32_ACK_TIMEOUT_MS", "RD64KV32_ANSWER_TIMEOUT_MS",
              "RD64KV32_BYTE_TIMEOUT_MS", "RD64KV32_EXCHANGE_TIMEOUT_MS"})
            unsetenv(name);
    }
    FaultPeer peer;
};

TEST_P(ExchangeFailure, TellsWhatWentWrongUntilAnAnswerComes)
{
    const ExchangeFailureCase &c = GetParam();
    // Only the PastTheDeadline row sets the exchange's deadline; the other rows keep the default.
    if (c.exchange_timeout)
        setenv("RD64KV32_EXCHANGE_TIMEOUT_MS", c.exchange_timeout, 1);
    ASSERT_EQ(IniPortaStr("COM1"), 1);
    // Before any command is sent, there is already a reason, saying that no command has been sent.
    EXPECT_EQ(reason(), "no command was sent since the port opened");
    // Three variables bytes, so that a damaged answer's flipped bit is in its payload.
    peer.set(c.fault, {2, 0, "XYZ"});
    // Bytes sent ahead of the reply, built from the request's number; this is null in rows without
    // leftover bytes.
    peer.set_preface(c.leftover);
    peer.set_pause(c.pause);
    ASSERT_EQ(FormataTX("F"), c.result);
    std::string told = c.told;
    told.replace(told.find("%s"), 2, peer.device());
    EXPECT_EQ(reason(), told);

    // After the failure, a healthy exchange succeeds, and Le_Variaveis returns its payload "ABC"
    // with RD64KV32_OK. This shows that the failure left the port usable and that an answer
    // replaces the reason.
    peer.set(Fault::None, {2, 0, "ABC"});
    ASSERT_EQ(FormataTX("F"), RD64KV32_OK);
    char text[RD64KV32_VARIABLES_MAX + 1];
    EXPECT_EQ(Le_Variaveis(text), RD64KV32_OK);
    EXPECT_STREQ(text, "ABC");
}

// Shared by the two rows whose peer sends only an earlier command's answer. It is the 300 ms ack
// wait that runs out.
const char *const kOnlyALateAnswer =
    "the printer on COM1 (%s) sent only a late answer to an earlier command, and no reply to "
    "this one within 300 ms after it; raise RD64KV32_ACK_TIMEOUT_MS if it needs longer to "
    "answer";

INSTANTIATE_TEST_SUITE_P(
    Library, ExchangeFailure,
    testing::Values(
        ExchangeFailureCase{"Silence", Fault::Silence, RD64KV32_ERR_NO_ACK,
                            "no reply from the printer on COM1 (%s) within 300 ms; check that it "
                            "is on, the cable, and the speed and framing (9600 8N1)"},
        ExchangeFailureCase{"AckOnly", Fault::AckOnly, RD64KV32_ERR_NO_ANSWER,
                            "the printer on COM1 (%s) took the command but did not answer within "
                            "400 ms; raise RD64KV32_ANSWER_TIMEOUT_MS if it needs longer"},
        ExchangeFailureCase{"Damaged", Fault::DamagedAnswer, RD64KV32_ERR_DAMAGED,
                            "damaged reply from the printer on COM1 (%s); check the cable, and "
                            "the speed and framing (9600 8N1)"},

        // The whole exchange's deadline comes before the ack time-out; its
        // bound holds the request's 15 bytes at 9600 baud too.
        ExchangeFailureCase{"PastTheDeadline", Fault::Silence, RD64KV32_ERR_DEADLINE,
                            "the exchange with the printer on COM1 (%s) did not end within 166 "
                            "ms (the command's 16 ms on the line at 9600 baud plus "
                            "RD64KV32_EXCHANGE_TIMEOUT_MS=150); raise "
                            "RD64KV32_EXCHANGE_TIMEOUT_MS if it needs longer",
                            "150"},
        // Peers of another protocol, or none: what they did, and the likely cause.
        ExchangeFailureCase{"BareAck", Fault::BareAck, RD64KV32_ERR_DAMAGED,
                            "the printer on COM1 (%s) acknowledged with a bare ACK byte, without "
                            "the command's number: it, or an adapter on the line, speaks another "
                            "protocol; use the library made for it"},
        ExchangeFailureCase{"Loopback", Fault::Loopback, RD64KV32_ERR_NO_ACK,
                            "the command came back from COM1 (%s) as it was sent, and no reply "
                            "to it within 300 ms: the line echoes (a loopback plug, or an "
                            "adapter that echoes what it is sent); connect the printer itself"},
        ExchangeFailureCase{"OnlyALateAnswer", Fault::Silence, RD64KV32_ERR_NO_ACK,
                            kOnlyALateAnswer, nullptr,
                            [](std::uint32_t number) {
                                // The answer carries the request's number minus one, which is the
                                // previous command's number, so the library sees a late answer
                                // rather than a reply to this command.
                                return *wire::encode_answer({9, 9, "LATE"}, number - 1);
                            }},
        // The end of one, its start lost: from the middle of its payload on.
        ExchangeFailureCase{"OnlyTheEndOfALateAnswer", Fault::Silence, RD64KV32_ERR_NO_ACK,
                            kOnlyALateAnswer, nullptr,
                            [](std::uint32_t number) {
                                // Only the tail from "ATE" on is sent, so the late answer's
                                // envelope start and the first payload byte are missing, and yet
                                // the same reason is expected.
                                const auto late = *wire::encode_answer({9, 9, "LATE"}, number - 1);
                                return late.substr(late.find("ATE"));
                            }}),
    named_rows::ByName());

// A reply that stops partway, after which the peer is of no more use.
class ReplyStopped : public ExchangeFailure {};

// Unlike ExchangeFailure, no second exchange follows, because the peer is of no use after the
// reply stops.
TEST_P(ReplyStopped, IsToldHowItStopped)
{
    const ExchangeFailureCase &c = GetParam();
    ASSERT_EQ(IniPortaStr("COM1"), 1);
    peer.set(c.fault, {2, 0, "ABC"});
    peer.set_pause(c.pause);
    ASSERT_EQ(FormataTX("F"), c.result);
    std::string told = c.told;
    told.replace(told.find("%s"), 2, peer.device());
    EXPECT_EQ(reason(), told);
}

// In the Silence row, the peer sends byte by byte with a 150 ms pause, which is longer than the
// 100 ms byte wait set in SetUp, so the reason names 100 ms. The HangUp row keeps the default 10
// ms pause.
INSTANTIATE_TEST_SUITE_P(
    Library, ReplyStopped,
    testing::Values(
        ExchangeFailureCase{"Silence", Fault::SlowByteByByte, RD64KV32_ERR_DAMAGED,
                            "the reply from the printer on COM1 (%s) stopped partway: no byte "
                            "came for 100 ms; check the cable, or raise RD64KV32_BYTE_TIMEOUT_MS "
                            "if the printer pauses longer inside a reply",
                            nullptr, nullptr, std::chrono::milliseconds(150)},
        ExchangeFailureCase{"HangUp", Fault::HangUpMidAnswer, RD64KV32_ERR_DAMAGED,
                            "the line to the printer on COM1 (%s) hung up before the reply "
                            "ended; check the cable and that the printer is on, then open the "
                            "port again (FechaPorta, then IniPortaStr)"}),
    named_rows::ByName());

// told holds %s, which the test replaces with the peer's device.
struct HungUpCase {
    const char *name;
    const char *lang;
    const char *told; // %s: the device
};

class HungUp : public testing::TestWithParam<HungUpCase> {
protected:
    // Only COM1 is set here; the default timeouts are left alone, since each write fails on the
    // gone line.
    void SetUp() override { setenv("RD64KV32_COM1", peer.device().c_str(), 1); }
    void TearDown() override
    {
        FechaPorta();
        unsetenv("RD64KV32_COM1");
    }
    FaultPeer peer;
};

// A caller that keeps the port open after the line hung up: every command
// after is told the line is gone and the port must be opened again.
TEST_P(HungUp, EveryCommandAfterIsToldToOpenThePortAgain)
{
    const HungUpCase &c = GetParam();
    const Locale locale(c.lang);
    ASSERT_TRUE(locale.set()) << c.lang
                              << " is not generated; scripts/install-deps.sh test does it";
    ASSERT_EQ(IniPortaStr("COM1"), 1);
    // The hang-up comes after a successful open, so the failure is seen by the commands, not by
    // IniPortaStr.
    peer.hang_up();
    std::string told = c.told;
    told.replace(told.find("%s"), 2, peer.device());
    // Two commands run in a row. Both get RD64KV32_ERR_WRITE and the same reason, so the first
    // failure does not clear the state for the second.
    for (int command = 0; command < 2; ++command) {
        ASSERT_EQ(FormataTX("F"), RD64KV32_ERR_WRITE);
        EXPECT_EQ(reason(), told);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Library, HungUp,
    testing::Values(HungUpCase{"English", "C.UTF-8",
                               "the line to the printer on COM1 (%s) hung up and is gone; check "
                               "the cable and that the printer is on, then open the port again "
                               "(FechaPorta, then IniPortaStr)"},
                    HungUpCase{"Portuguese", "pt_BR.UTF-8",
                               "a linha da impressora em COM1 (%s) caiu e não existe mais; "
                               "verifique o cabo e se a impressora está ligada, depois abra a "
                               "porta de novo (FechaPorta, depois IniPortaStr)"}),
    named_rows::ByName());

// A folder that looks like /dev and /sys to serial_devices.
class FakeMachine {
public:
    // The process id is part of the folder's name, so that test runs going on at the same time
    // each get their own fake machine.
    FakeMachine() : m_root(fs::temp_directory_path() / ("devices-" + std::to_string(getpid())))
    {
        fs::create_directories(m_root / "dev/serial/by-id");
        fs::create_directories(m_root / "sys/class/tty");
    }
    ~FakeMachine() { fs::remove_all(m_root); }
    // Stands in for a device node with an empty regular file under the fake dev folder.
    void node(const std::string &path) { std::ofstream(m_root / "dev" / path); }
    // Makes a tty class entry whose type file holds the UART type, followed by a newline, as the
    // row needs.
    void uart(const std::string &name, const char *type)
    {
        fs::create_directories(m_root / "sys/class/tty" / name);
        std::ofstream(m_root / "sys/class/tty" / name / "type") << type << "\n";
    }
    std::string dev() const { return (m_root / "dev").string(); }
    std::string sys() const { return (m_root / "sys").string(); }

private:
    fs::path m_root;
};

TEST(SerialDevices, StableNamesThenAdaptersThenRealUarts)
{
    FakeMachine machine;
    for (const char *node : {"ttyUSB1", "ttyUSB0", "ttyACM0", "ttyS0", "ttyS1", "ttyS10", "tty0",
                             "ttyprintk", "serial/by-id/usb-Adapter_A-if00-port0"})
        machine.node(node);
    machine.uart("ttyS0", "4"); // a 16550A answers
    machine.uart("ttyS1", "0"); // nothing behind it
    // ttyS10 has no type at all: not a serial core port.
    const std::string d = machine.dev();
    // Expected order: the by-id name first, then ttyUSB in number order (ttyUSB0 before ttyUSB1,
    // although ttyUSB1 was made first), then ttyACM, then the ttyS ports. Only ttyS0 is kept among
    // the ttyS ports, because its type is nonzero. ttyS1, with type 0, is dropped, and so are
    // ttyS10, which has no type, tty0 and ttyprintk.
    EXPECT_EQ(
        serial_devices(d, machine.sys()),
        (std::vector<std::string>{d + "/serial/by-id/usb-Adapter_A-if00-port0", d + "/ttyUSB0",
                                  d + "/ttyUSB1", d + "/ttyACM0", d + "/ttyS0"}));
}

TEST(SerialDevices, NoneOnAMachineWithout)
{
    FakeMachine machine;
    // tty0 is the only node, and it is not counted as a serial port.
    machine.node("tty0");
    EXPECT_TRUE(serial_devices(machine.dev(), machine.sys()).empty());
    // A dev folder that does not exist gives an empty list rather than an error.
    EXPECT_TRUE(serial_devices(machine.dev() + "/missing", machine.sys()).empty());
}

} // namespace
