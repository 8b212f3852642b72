// fiscal-printer's window and its control socket are one printer: a trigger
// on the socket lights the window's light, a click shows in query-status,
// and the socket's log is the window's.
#include "control.h"
#include "control_client.h"
#include "fixture.h"

#include "rd64kv32.h"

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
        auto line = Line::pseudo_terminal("", why);
        ASSERT_TRUE(line) << why;
        window =
            std::make_unique<PrinterWindow>(options.roll, [this](Trigger t) { serving->take(t); });
        serving = std::make_unique<Serving>(options, std::move(line), *window, control.get());
        serving->start();
        window->show();
        ASSERT_TRUE(waitFor([this] { return !window->state()->device().isEmpty(); }));
        setenv("RD64KV32_COM1", window->state()->device().toUtf8().constData(), 1);
        client = std::make_unique<ControlClient>(dir / "control");
    }
    void TearDown() override
    {
        client.reset();
        PrinterWindowTest::TearDown();
        control.reset();
    }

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

} // namespace
} // namespace printer_window_test
