/*
 * Builds and tears down the printer window under test: start first drops any earlier window and
 * Serving, then wires a fresh pseudo-terminal into a Serving that drives a new window, optionally
 * keeping a state file. Only once the window shows a device name does COM1 point at it. waitFor
 * runs Qt events while polling, so the window's updates land.
 */
#include "fixture.h"

#include "rd64kv32.h"

#include <QDeadlineTimer>
#include <cstdlib>

namespace printer_window_test {

void PrinterWindowTest::start(Options o, control::Control *control)
{
    // This fixture's own: a subclass's would drop what it set up for this start.
    PrinterWindowTest::TearDown();
    options = o;
    std::string why;
    auto line = Line::pseudo_terminal("", why);
    ASSERT_TRUE(line) << why;
    // The lambda reads serving only when a trigger fires, and serving is set on the next line.
    window = std::make_unique<PrinterWindow>(options.roll, [this](Trigger t) { serving->take(t); });
    serving = std::make_unique<Serving>(options, std::move(line), *window, control);
    if (!options.state.empty()) {
        auto file = StateFile::open(options.state, options.fresh, why);
        ASSERT_TRUE(file) << why;
        ASSERT_TRUE(serving->keepState(std::move(file), why)) << why;
    }
    serving->start();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    ASSERT_TRUE(waitFor([this] { return !window->state()->device().isEmpty(); }));
    setenv("RD64KV32_COM1", window->state()->device().toUtf8().constData(), 1);
}

void PrinterWindowTest::TearDown()
{
    // Serving goes first because it was built holding a reference to *window.
    serving.reset();
    window.reset();
    unsetenv("RD64KV32_COM1");
}

bool PrinterWindowTest::waitFor(const std::function<bool()> &pred)
{
    QDeadlineTimer deadline(5000);
    while (!pred()) {
        if (deadline.hasExpired())
            return false;
        // Waiting through qWait lets queued events reach the window between checks, about every 5
        // ms.
        QTest::qWait(5);
    }
    return true;
}

QPushButton *PrinterWindowTest::button(Trigger trigger) const
{
    return window->findChild<QPushButton *>(QString::fromUtf8(std::string(name_of(trigger))));
}

QString PrinterWindowTest::lastRow() const
{
    // An empty log gives an empty string, not row -1.
    return rows() > 0 ? window->log()->rowText(rows() - 1) : QString();
}

} // namespace printer_window_test
