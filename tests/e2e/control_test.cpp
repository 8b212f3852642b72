// A point-of-sale test as docs/control.md writes one, in C++: the real
// library on fiscal-emulator's line, faults and checks through the control
// socket alone, no sleeps.
#include "control_client.h"
#include "one_exchange.h"

#include <gtest/gtest.h>

namespace {

using namespace emulator_test;
using library_test::exchange_once;
using library_test::Exchanged;

// Builds a "09" frame whose description field is "ITEM n", so each sale can later be found by that
// text on the printed paper.
std::string item(int n)
{
    return frame("09", {std::to_string(n), "ITEM " + std::to_string(n), "FF", "1", "100", "0000"});
}

// Paper out before the third item, a NAK armed for the fourth command.
TEST(Control, APointOfSaleRunsItsFaultsThroughTheSocket)
{
    TempDir dir;
    EmulatorProcess printer({"--control", dir / "control"});
    ASSERT_FALSE(printer.device().empty());
    setenv("RD64KV32_COM1", printer.device().c_str(), 1);
    ControlClient control(dir / "control");

    // The paper's "next" position before any sale; the later query-paper with this "from" returns
    // only the lines this test printed.
    const int from = control.returned("query-paper")["next"];
    EXPECT_EQ(exchange_once(item(1)).st2, 0);
    EXPECT_EQ(exchange_once(item(2)).st2, 0);
    // With paper out, item 3 is acknowledged but refused: bit 128 of ST1 and bit 1 of ST2 are set.
    control.returned("trigger", {{"name", "paper-out"}});
    const Exchanged refused = exchange_once(item(3));
    EXPECT_EQ(refused.ack, wire::kAck);
    EXPECT_EQ(refused.st1 & 128, 128) << "paper out";
    EXPECT_EQ(refused.st2 & 1, 1) << "not run";

    control.returned("trigger", {{"name", "new-roll"}});
    // Armed with after=2, the NAK is expected to miss the retried item 3 and land on item 4.
    control.returned("trigger", {{"name", "nak"}, {"after", 2}});
    EXPECT_EQ(exchange_once(item(3)).st2, 0);
    const Exchanged naked = exchange_once(item(4));
    EXPECT_EQ(naked.ack, wire::kNak);
    const int rows = control.returned("query-log")["next"];
    // Five exchanges so far: items 1 and 2, the refused item 3, its retry, and the NAKed item 4.
    EXPECT_EQ(rows, 5);
    EXPECT_EQ(control.returned("wait", {{"rows", rows}, {"timeout_ms", 1000}})["rows"], rows);

    const json status = control.returned("query-status");
    // Only items 1, 2 and the retried 3 count; the refused and the NAKed commands do not.
    EXPECT_EQ(status["counters"]["ITENS"], 3);
    EXPECT_EQ(status["document"], "receipt");
    std::string paper;
    const json printed = control.returned("query-paper", {{"from", from}});
    for (const auto &line : printed["lines"])
        paper += line.get<std::string>() + "\n";
    for (const char *shown : {"ITEM 1", "ITEM 2", "ITEM 3"})
        EXPECT_NE(paper.find(shown), std::string::npos) << shown << " in\n" << paper;
    EXPECT_EQ(paper.find("ITEM 4"), std::string::npos) << paper;
    // Unset so later tests do not inherit this emulator's device.
    unsetenv("RD64KV32_COM1");
}

} // namespace
