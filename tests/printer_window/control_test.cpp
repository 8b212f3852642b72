// fiscal-printer's window and its control socket are one printer: a trigger
// on the socket lights the window's light, a click shows in query-status,
// and the socket's log is the window's.
#include "control.h"
#include "control_client.h"
#include "fixture.h"

#include "rd64kv32.h"
#include "write_fault.h"

#include <condition_variable>
#include <mutex>

namespace printer_window_test {
namespace {

using emulator_test::ControlClient;
using emulator_test::json;
using emulator_test::TempDir;

class WindowControlTest : public PrinterWindowTest {
protected:
    // The fixture's printer with a control socket.
    void SetUp() override
    {
        std::string why;
        control = control::Control::open(dir / "control", why);
        ASSERT_TRUE(control) << why;
        ASSERT_TRUE(control->listen(why)) << why;
        Options with;
        if (kept())
            with.state = dir / "state";
        start(with, control.get());
        client = std::make_unique<ControlClient>(dir / "control");
    }
    void TearDown() override
    {
        client.reset();
        PrinterWindowTest::TearDown();
        control.reset();
    }

    // With a state file (--state).
    virtual bool kept() const { return false; }

    bool holds(const char *condition)
    {
        return client->returned("query-status")["conditions"][condition].get<bool>();
    }

    TempDir dir;
    std::unique_ptr<control::Control> control;
    std::unique_ptr<ControlClient> client;
};

TEST_F(WindowControlTest, ATriggerOnTheSocketLightsTheWindow)
{
    Light *light = window->state()->light("paper-out");
    ASSERT_TRUE(light);
    ASSERT_FALSE(light->isLit());
    client->returned("trigger", {{"name", "paper-out"}});
    EXPECT_TRUE(waitFor([light] { return light->isLit(); }));
    client->returned("trigger", {{"name", "clear"}});
    EXPECT_TRUE(waitFor([light] { return !light->isLit(); }));
}

TEST_F(WindowControlTest, AClickShowsInQueryStatus)
{
    ASSERT_FALSE(holds("clock-error"));
    QTest::mouseClick(button(Trigger::ClockError), Qt::LeftButton);
    EXPECT_TRUE(waitFor([this] { return holds("clock-error"); }));
}

TEST_F(WindowControlTest, TheSocketsLogIsTheWindows)
{
    const auto reply = exchange(kSale);
    ASSERT_EQ(reply.result, 0);
    client->returned("wait", {{"rows", 1}, {"timeout_ms", 5000}});
    ASSERT_TRUE(waitFor([this] { return rows() == 1; }));
    const json row = client->returned("query-log")["rows"][0];
    EXPECT_TRUE(lastRow().contains(QString::fromStdString(row["command"].get<std::string>())))
        << lastRow().toStdString();
    const json paper = client->returned("query-paper");
    ASSERT_FALSE(paper["lines"].empty());
    EXPECT_TRUE(paperText().contains(QString::fromStdString(paper["lines"][0].get<std::string>())));
}

// A reset on the socket: the window shows the new printer, its lights out
// and its counters in the status bar.
TEST_F(WindowControlTest, AResetShowsTheNewPrinter)
{
    ASSERT_EQ(exchange(kSale).result, 0);
    client->returned("trigger", {{"name", "ram-error"}});
    Light *light = window->state()->light("ram-error");
    ASSERT_TRUE(light);
    ASSERT_TRUE(waitFor([light] { return light->isLit(); }));
    client->returned("reset");
    EXPECT_TRUE(waitFor([light] { return !light->isLit(); }));
    const QLabel *memory = nullptr;
    ASSERT_TRUE(waitFor([&] { return (memory = window->findChild<QLabel *>("memory")); }));
    EXPECT_EQ(memory->text(), "A new printer: COO 000000, CRZ 0000");
    ASSERT_EQ(exchange(kSale).result, 0);
    EXPECT_TRUE(waitFor([this] { return rows() == 2; })) << "the log goes on";
}

class WindowControlStateTest : public WindowControlTest {
protected:
    bool kept() const override { return true; }
};

// A flush of the state file held until the test lets it go: a disk as slow
// as it pleases.
class HeldFlush {
public:
    HeldFlush() { StateFile::fault_for_test = hold; }
    ~HeldFlush()
    {
        release();
        StateFile::fault_for_test = nullptr;
    }
    // Waits until a flush of a record is under way.
    bool started()
    {
        std::unique_lock lock(s_mutex);
        return s_changed.wait_for(lock, std::chrono::seconds(5), [] { return s_flushing; });
    }
    void release()
    {
        std::lock_guard lock(s_mutex);
        s_held = false;
        s_changed.notify_all();
    }

private:
    static int hold(StateFile::Write write)
    {
        if (write == StateFile::Write::RecordSync) {
            std::unique_lock lock(s_mutex);
            s_flushing = true;
            s_changed.notify_all();
            s_changed.wait(lock, [] { return !s_held; });
        }
        return 0;
    }
    static inline std::mutex s_mutex;
    static inline std::condition_variable s_changed;
    static inline bool s_flushing = false;
    static inline bool s_held = true;
};

// A clock that cannot be written is never acknowledged: the printer stops,
// as it does for any change it cannot keep.
TEST_F(WindowControlStateTest, AClockThatCannotBeWrittenIsNotAcknowledged)
{
    std::optional<int> ended;
    serving->onEnded([&ended](int status) { ended = status; });
    emulator_test::WriteFault fault(StateFile::Write::RecordSync);
    client->send_raw(R"({"execute":"set-clock","arguments":{"offset_seconds":3600},"id":8})"
                     "\n");
    ASSERT_TRUE(waitFor([&ended] { return ended.has_value(); }));
    EXPECT_EQ(*ended, 1);
    const auto reply = client->reply(std::chrono::milliseconds(500));
    EXPECT_FALSE(reply && reply->contains("return")) << reply->dump();
}

// A clock a client set waits for its flush before its reply, and the line
// does not: the caller's exchange is answered while the flush is held.
TEST_F(WindowControlStateTest, AClocksFlushHoldsItsReplyNotTheLine)
{
    HeldFlush flush;
    client->send_raw(R"({"execute":"set-clock","arguments":{"offset_seconds":3600},"id":7})"
                     "\n");
    ASSERT_TRUE(flush.started());
    const auto reading = exchange("\x1b|72|01|\x1b"); // keeps nothing
    EXPECT_EQ(reading.result, 0);
    EXPECT_EQ(reading.st2, 0);
    EXPECT_FALSE(client->reply(std::chrono::milliseconds(200)))
        << "a reply before its clock was on disk";
    flush.release();
    const auto reply = client->reply();
    ASSERT_TRUE(reply);
    EXPECT_EQ((*reply)["id"], 7);
    EXPECT_TRUE(reply->contains("return")) << reply->dump();
}

} // namespace
} // namespace printer_window_test
