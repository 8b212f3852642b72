// "reset": a new printer in place of the one served, without a restart, as
// a test suite asks between its tests. Against the real fiscal-emulator,
// and the state file's part of it on its own with each write failing.
#include "control_client.h"
#include "named_rows.h"
#include "protocol.h"
#include "state_file.h"
#include "write_fault.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <thread>

#include <sys/resource.h>

namespace reset_test {
namespace {

using namespace emulator_test;
using named_rows::PrintTo;
using Write = emulator::StateFile::Write;

const std::string kSale = frame("09", {"1", "CAFE", "FF", "2", "450", "0"});
const std::string kPaid = frame("10", {"0000", "1000", "a", "00000000000", ""});

// The files in dir, by name.
std::set<std::string> files_in(const TempDir &dir)
{
    std::set<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(dir.path()))
        names.insert(entry.path().filename().string());
    return names;
}

std::string today()
{
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char day[16];
    std::strftime(day, sizeof day, "%Y-%m-%d", &tm);
    return day;
}

// A sale taken, then a second one acknowledged whose answer comes late_ms
// after its ACK: the line is busy until then.
struct LateAnswer {
    explicit LateAnswer(const char *late_ms)
        : p({"--control", dir / "c", "--late-ms", late_ms}), client(dir / "c"), far(p.device())
    {
        EXPECT_EQ(far.exchange(kSale).answer->st2, 0);
        client.returned("trigger", {{"name", "late"}});
        const std::size_t rows = client.returned("query-log")["next"];
        far.send(kSale);
        client.returned("wait", {{"rows", rows + 1}});
    }
    TempDir dir;
    EmulatorProcess p;
    ControlClient client;
    FarEnd far;
};

// Everything of the old printer goes: a closed receipt and an open one, the
// conditions, the armed faults, the clock. The paper and the log keep their
// indexes, and the next sale is the new printer's first.
TEST(Reset, ANewPrinterNumbersItsSalesFromOneAndTheIndexesGoOn)
{
    TempDir dir;
    EmulatorProcess p({"--control", dir / "c"});
    ControlClient client(dir / "c");
    FarEnd far(p.device());
    ASSERT_EQ(far.exchange(kSale).answer->st2, 0);
    ASSERT_EQ(far.exchange(kPaid).answer->st2, 0);
    ASSERT_EQ(far.exchange(kSale).answer->st2, 0);
    for (const char *name : {"paper-low", "clock-error", "ram-error", "memory-full",
                             "no-company-ids", "nak", "damaged"})
        client.returned("trigger", {{"name", name}});
    client.returned("trigger", {{"name", "slow"}, {"after", 3}});
    client.returned("set-clock", {{"time", "2031-05-06T07:08:09"}});
    const json before = client.returned("query-status");
    ASSERT_EQ(before["counters"]["COO"], 2);
    ASSERT_EQ(before["armed"].size(), 3u);
    const std::size_t paper = client.returned("query-paper")["next"];
    const std::size_t rows = client.returned("query-log")["next"];

    EXPECT_EQ(client.returned("reset"),
              json::parse(R"({"old_state":null,"receipt_dropped":true})"));
    const json after = client.returned("query-status");
    for (const auto &[name, on] : after["conditions"].items())
        EXPECT_FALSE(on.get<bool>()) << name;
    EXPECT_TRUE(after["armed"].empty()) << after.dump();
    EXPECT_TRUE(after["document"].is_null());
    EXPECT_EQ(after["paper_left"], 3000);
    EXPECT_EQ(after["clock"].get<std::string>().substr(0, 10), today()) << "the computer's clock";
    for (const auto &[name, value] : after["counters"].items())
        EXPECT_EQ(value, name == "PAPEL" ? 3000 : 0) << name;
    EXPECT_EQ(client.returned("query-paper")["next"], paper) << "a reset prints nothing";
    EXPECT_EQ(client.returned("query-log")["next"], rows) << "nor takes a row";

    const auto sold = far.exchange(kSale);
    ASSERT_TRUE(sold.answer);
    EXPECT_EQ(sold.first, wire::kAck) << "no fault armed before the reset is left";
    EXPECT_EQ(sold.answer->st1, 2) << "a receipt open, no condition";
    EXPECT_EQ(sold.answer->st2, 0);
    EXPECT_EQ(counter(sold, "COO"), "000001");
    EXPECT_EQ(counter(sold, "CCF"), "000001");
    EXPECT_EQ(counter(sold, "ITENS"), "1");
    const json read = client.returned("query-paper", {{"from", paper}});
    EXPECT_GT(read["next"].get<std::size_t>(), paper);
    std::string printed;
    for (const auto &line : read["lines"])
        printed += line.get<std::string>() + "\n";
    EXPECT_NE(printed.find("CAFE"), std::string::npos) << printed;
    EXPECT_NE(printed.find("COO:000001"), std::string::npos) << printed;
    const json log = client.returned("query-log");
    EXPECT_EQ(log["next"], rows + 1);
    EXPECT_EQ(log["rows"][0]["command"], "09 venda de item") << "the old rows are still there";
}

// The old printer's answers are not the new one's: a request under a number
// it answered runs, where before the reset it was answered from memory.
TEST(Reset, ForgetsTheRequestNumbersTheOldPrinterAnswered)
{
    TempDir dir;
    EmulatorProcess p({"--control", dir / "c"});
    ControlClient client(dir / "c");
    FarEnd far(p.device());
    constexpr std::uint32_t kAgain = 0x0BADCAFE;
    ASSERT_EQ(counter(far.exchange(kSale), "ITENS"), "1");
    ASSERT_EQ(counter(far.exchange(kSale, kNoHang, kAgain), "ITENS"), "2");
    ASSERT_EQ(counter(far.exchange(kSale, kNoHang, kAgain), "ITENS"), "2") << "a copy, not run";
    ASSERT_EQ(client.returned("query-log")["rows"].back()["command"], "repeated request");

    client.returned("reset");
    const auto again = far.exchange(kSale, kNoHang, kAgain);
    EXPECT_EQ(counter(again, "ITENS"), "1");
    EXPECT_EQ(counter(again, "COO"), "000001");
    EXPECT_EQ(client.returned("query-log")["rows"].back()["command"], "09 venda de item");
}

// The line's turn comes first: a reset asked while a request is partway in
// or its answer still going out waits until the line is between requests.
TEST(Reset, WaitsForTheLineToBeBetweenTwoRequests)
{
    LateAnswer line("1500");
    auto &[dir, p, client, far] = line;
    client.send_raw(R"({"execute":"reset","id":"late"})"
                    "\n");
    EXPECT_FALSE(client.reply(500ms)) << "reset while the answer waits to go out";
    const auto late = far.receive();
    ASSERT_TRUE(late.answer);
    EXPECT_EQ(counter(late, "ITENS"), "2") << "the old printer's answer";
    auto reply = client.reply(kNoHang);
    ASSERT_TRUE(reply);
    EXPECT_EQ((*reply)["id"], "late");
    EXPECT_TRUE(reply->contains("return")) << reply->dump();
    EXPECT_EQ(client.returned("query-status")["counters"]["ITENS"], 0);

    // Half a request, written with a whole one before it: in once the whole
    // one is answered, dropped once the line stops for 500 ms, and only then reset.
    const std::string half = *wire::encode_request(kSale, 7);
    const auto cut = Clock::now();
    far.send_raw(*wire::encode_request(kSale, 8) + half.substr(0, half.size() / 2));
    ASSERT_EQ(counter(far.receive(), "COO"), "000001");
    client.send_raw(R"({"execute":"reset","id":"cut"})"
                    "\n");
    reply = client.reply(kNoHang);
    ASSERT_TRUE(reply);
    EXPECT_TRUE(reply->contains("return")) << reply->dump();
    EXPECT_GE(Clock::now() - cut, 500ms) << "reset before the half request was dropped";
    EXPECT_TRUE(p.wait_for_log("a request stopped partway; dropped", kNoHang)) << p.log();
    EXPECT_EQ(counter(far.exchange(kSale), "COO"), "000001");
}

// A line that never rests between requests: the reset times out, undone.
TEST(Reset, TimesOutWhileTheLineIsBusyAndChangesNothing)
{
    LateAnswer line("3000");
    auto &[dir, p, client, far] = line;
    const json r = client.call("reset", {{"timeout_ms", 100}});
    EXPECT_EQ(r["error"]["class"], "Timeout") << r.dump();
    EXPECT_NE(r["error"]["desc"].get<std::string>().find("nothing was reset"), std::string::npos);
    EXPECT_EQ(counter(far.receive(), "ITENS"), "2");
    EXPECT_EQ(client.returned("query-status")["counters"]["ITENS"], 2);
}

// With --state: the old file set aside whole and never removed, the new
// printer on disk before the reply, so a kill right after it loses nothing;
// the file set aside is the old printer still.
TEST(Reset, SetsTheStateAsideAndARestartAfterItLoadsTheNewPrinter)
{
    TempDir dir;
    const std::string state = dir / "printer.state";
    std::string aside;
    std::string old_bytes;
    json old_counters;
    {
        EmulatorProcess first({"--control", dir / "c", "--state", state});
        ControlClient client(dir / "c");
        FarEnd far(first.device());
        ASSERT_EQ(far.exchange(kSale).answer->st2, 0);
        ASSERT_EQ(far.exchange(kPaid).answer->st2, 0);
        old_counters = client.returned("query-status")["counters"];
        old_bytes = bytes_of(state);
        const json done = client.returned("reset");
        EXPECT_FALSE(done["receipt_dropped"].get<bool>());
        aside = done["old_state"];
        kill(first.pid(), SIGKILL);
    }
    EXPECT_EQ(aside.substr(0, state.size() + 1), state + ".") << aside;
    EXPECT_TRUE(bytes_of(aside) == old_bytes) << "set aside whole";
    {
        EmulatorProcess again({"--control", dir / "c", "--state", state});
        ControlClient client(dir / "c");
        const json status = client.returned("query-status");
        EXPECT_EQ(status["counters"]["COO"], 0) << status.dump();
        EXPECT_EQ(status["counters"]["GT"], 0);
        FarEnd far(again.device());
        EXPECT_EQ(counter(far.exchange(kSale), "COO"), "000001");
    }
    EmulatorProcess old({"--control", dir / "c", "--state", aside});
    ControlClient client(dir / "c");
    EXPECT_EQ(client.returned("query-status")["counters"], old_counters);
}

// A reset whose file cannot be written is refused as a printer's failure,
// and the printer, its file and its folder are as they were.
TEST(Reset, WhoseFileCannotBeWrittenChangesNothing)
{
    TempDir dir;
    const std::string state = dir / "printer.state";
    EmulatorProcess p({"--control", dir / "c", "--state", state});
    ControlClient client(dir / "c");
    FarEnd far(p.device());
    ASSERT_EQ(far.exchange(kSale).answer->st2, 0);
    client.returned("trigger", {{"name", "nak"}});
    const json before = client.returned("query-status");
    const std::string bytes = bytes_of(state);
    const auto files = files_in(dir);

    rlimit was{};
    ASSERT_EQ(prlimit(p.pid(), RLIMIT_FSIZE, nullptr, &was), 0);
    rlimit tiny = was;
    tiny.rlim_cur = 16;
    ASSERT_EQ(prlimit(p.pid(), RLIMIT_FSIZE, &tiny, nullptr), 0);
    const json r = client.call("reset");
    ASSERT_EQ(prlimit(p.pid(), RLIMIT_FSIZE, &was, nullptr), 0);
    EXPECT_EQ(r["error"]["class"], "GenericError") << r.dump();
    EXPECT_NE(r["error"]["desc"].get<std::string>().find("reset failed: cannot write"),
              std::string::npos)
        << r.dump();
    EXPECT_EQ(client.returned("query-status"), before);
    EXPECT_TRUE(bytes_of(state) == bytes) << "the state file changed";
    EXPECT_EQ(files_in(dir), files);

    // It serves on and keeps what it takes; the reset goes through now.
    EXPECT_EQ(far.exchange(kSale).first, wire::kNak) << "the fault armed before is still armed";
    EXPECT_EQ(counter(far.exchange(kSale), "ITENS"), "2");
    EXPECT_FALSE(client.returned("reset")["old_state"].is_null());
    EXPECT_EQ(client.returned("query-status")["counters"]["ITENS"], 0);
}

// reset_now turns whatever the printer throws into its error reply.
TEST(Reset, ThatThrowsGetsAnErrorReply)
{
    struct Throwing : emulator::control::Target {
        void trigger(emulator::Trigger) override {}
        bool arm(emulator::Trigger, int) override { return true; }
        emulator::control::Status status() const override { return {}; }
        void set_clock(std::time_t) override {}
        const emulator::control::Journal &journal() const override { return m_journal; }
        bool reset(emulator::control::Reset &, std::string &) override
        {
            throw std::runtime_error("no memory");
        }
        emulator::control::Journal m_journal;
    } printer;
    const auto outcome = emulator::control::handle(R"({"execute":"reset","id":3})", printer);
    ASSERT_TRUE(outcome.wait);
    EXPECT_TRUE(outcome.wait->reset);
    EXPECT_EQ(emulator::control::reset_now(*outcome.wait, printer),
              json::parse(
                  R"({"error":{"class":"GenericError","desc":"reset failed: no memory"},"id":3})"));
}

const std::string kOld = "fiscal-emulator state\nversion = 1\nchecksum = 01234567\n";
const std::string kNew = "fiscal-emulator state\nversion = 1\nchecksum = 89abcdef\n";

class StartAnewFails : public testing::TestWithParam<WriteCase> {};

// Whichever write fails, the old file is back at its path as it was, no
// other file is left, and the file takes records on.
TEST_P(StartAnewFails, LeavesTheOldFileInPlace)
{
    TempDir dir;
    const std::string path = dir / "printer.state";
    std::string why;
    auto file = emulator::StateFile::open(path, false, why);
    ASSERT_TRUE(file) << why;
    ASSERT_TRUE(file->write_snapshot(kOld, why)) << why;
    ASSERT_TRUE(file->append("run = 1 1b 1", why)) << why;
    const std::string bytes = bytes_of(path);
    const auto files = files_in(dir);
    std::string moved_to;
    {
        WriteFault fault(GetParam().write);
        EXPECT_FALSE(file->start_anew(kNew, moved_to, why));
    }
    EXPECT_NE(why.find("No space left on device"), std::string::npos) << why;
    EXPECT_FALSE(file->broken());
    EXPECT_TRUE(bytes_of(path) == bytes) << "the state file changed";
    EXPECT_EQ(files_in(dir), files);
    EXPECT_TRUE(moved_to.empty());
    why.clear();
    ASSERT_TRUE(file->append("run = 2 1b 2", why)) << why;
    file.reset();
    file = emulator::StateFile::open(path, false, why);
    ASSERT_TRUE(file) << why;
    EXPECT_EQ(*file->snapshot(), kOld);
    ASSERT_EQ(file->records().size(), 2u);
    EXPECT_EQ(file->records()[1].payload, "run = 2 1b 2");
}

INSTANTIATE_TEST_SUITE_P(Reset, StartAnewFails,
                         testing::Values(WriteCase{"Snapshot", Write::Snapshot},
                                         WriteCase{"SnapshotSync", Write::SnapshotSync},
                                         WriteCase{"Aside", Write::Aside},
                                         WriteCase{"Rename", Write::Rename},
                                         WriteCase{"FolderSync", Write::FolderSync}),
                         named_rows::ByName());

TEST(Reset, StartAnewSetsTheOldFileAsideAndKeepsOnInTheNew)
{
    TempDir dir;
    const std::string path = dir / "printer.state";
    std::string why;
    auto file = emulator::StateFile::open(path, false, why);
    ASSERT_TRUE(file) << why;
    ASSERT_TRUE(file->write_snapshot(kOld, why)) << why;
    ASSERT_TRUE(file->append("run = 1 1b 1", why)) << why;
    const std::string bytes = bytes_of(path);
    std::string first;
    std::string second;
    ASSERT_TRUE(file->start_anew(kNew, first, why)) << why;
    ASSERT_TRUE(file->start_anew(kNew, second, why)) << why;
    EXPECT_NE(first, second) << "two in one second, each of its own";
    EXPECT_TRUE(bytes_of(first) == bytes) << "not set aside whole";
    ASSERT_TRUE(file->append("run = 2 1b 2", why)) << why;
    file.reset();
    file = emulator::StateFile::open(path, false, why);
    ASSERT_TRUE(file) << why;
    EXPECT_EQ(*file->snapshot(), kNew);
    ASSERT_EQ(file->records().size(), 1u);
    EXPECT_EQ(file->records()[0].payload, "run = 2 1b 2");
    EXPECT_EQ(files_in(dir), (std::set<std::string>{"printer.state", "printer.state.lock",
                                                    first.substr(dir.path().size() + 1),
                                                    second.substr(dir.path().size() + 1)}));
}

} // namespace
} // namespace reset_test
