// Both windows in one desktop: teste32 on the real library, and the printer
// window serving its line. A click on the printer's window is what the next
// exchange in teste32 shows.
#include "chain.h"
#include "command_log.h"
#include "paper_view.h"
#include "printer_window.h"
#include "serving.h"
#include "state_panel.h"

#include <QPushButton>

namespace {

using namespace chain;
using emulator::Trigger;

// teste32's form from ChainTest, plus a PrinterWindow whose Serving serves a pseudo-terminal that
// teste32 opens as COM1.
class BothWindows : public ChainTest {
protected:
    void SetUp() override
    {
        ChainTest::SetUp();
        std::string why;
        auto line = emulator::Line::pseudo_terminal("", why);
        ASSERT_TRUE(line) << why;
        // The printer's button callback uses serving, which is only made on the next line; clicks
        // come later, so serving is set by then.
        printer = std::make_unique<emulator::window::PrinterWindow>(
            options.roll, [this](Trigger t) { serving->take(t); });
        serving = std::make_unique<emulator::window::Serving>(options, std::move(line), *printer);
        serving->start();
        printer->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(printer.get()));
        // Waits until the state panel shows the line's device, the name teste32 is then pointed
        // at.
        ASSERT_TRUE(QTest::qWaitFor([this] { return !printer->state()->device().isEmpty(); }));
        use_device(printer->state()->device().toStdString());
        // Showing the printer's window moves focus to it; teste32 is made active again so the
        // test's typing reaches its form.
        QApplication::setActiveWindow(form.get());
    }
    void TearDown() override
    {
        // Serving holds a reference to the printer window, so it goes first.
        serving.reset();
        printer.reset();
        ChainTest::TearDown();
        forget_device();
    }

    // Clicks a trigger's button and waits until the paper-out light shows lit.
    void clickPrinter(Trigger trigger, bool lit)
    {
        const QString name = QString::fromUtf8(std::string(emulator::name_of(trigger)));
        // Each trigger's button is found by an object name equal to the trigger's name.
        auto *button = printer->findChild<QPushButton *>(name);
        ASSERT_NE(button, nullptr) << name.toStdString();
        click(button);
        // The name reaches the printer through a pipe; its state comes back.
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return printer->state()->light("paper-out")->isLit() == lit; }));
        QApplication::setActiveWindow(form.get());
    }

    QString paper() const { return printer->paper()->toPlainText(); }
    QString lastLogRow() const
    {
        const int rows = printer->log()->rows();
        // The last row's first two '|'-separated fields, joined by a space; an empty log gives an
        // empty string.
        return rows > 0 ? printer->log()->rowText(rows - 1).section('|', 0, 1).replace('|', ' ')
                        : QString();
    }

    emulator::Options options;
    std::unique_ptr<emulator::window::PrinterWindow> printer;
    std::unique_ptr<emulator::window::Serving> serving;
};

TEST_F(BothWindows, ASaleFromTeste32ShowsOnThePaperAndInTheLog)
{
    send("09");
    EXPECT_EQ(checkedBoxes(), (QStringList{"SACK", "ST12"}));
    ASSERT_TRUE(QTest::qWaitFor([this] { return paper().contains("Produto Numero 1 Tervalic"); }))
        << paper().toStdString();
    EXPECT_EQ(lastLogRow(), "09 venda de item ACK");
    EXPECT_TRUE(printer->state()->light("receipt-open")->isLit());
}

TEST_F(BothWindows, PaperOutIsAClickAndClearOrChangingThePaperPutsItRight)
{
    // Each remedy gets its own round starting from a fresh paper-out.
    for (const Trigger remedy : {Trigger::Clear, Trigger::NewRoll}) {
        clickPrinter(Trigger::PaperOut, true);
        send("09");
        // Acknowledged but not run: ST1 128 and ST2 1.
        EXPECT_EQ(checkedBoxes(), (QStringList{"SACK", "ST1128", "ST21"}))
            << emulator::name_of(remedy);
        EXPECT_TRUE(memo().startsWith("ACK=6 ST1=128 ST2=1\n")) << memo().toStdString();

        clickPrinter(remedy, false);
        send("09");
        EXPECT_EQ(checkedBoxes(), (QStringList{"SACK", "ST12"})) << emulator::name_of(remedy);
        EXPECT_TRUE(QTest::qWaitFor([this] { return paper().contains("Produto Numero 1"); }));
        // "14" cancels the receipt opened by the sale, so the next round starts with no sale open.
        send("14");
    }
}

} // namespace
