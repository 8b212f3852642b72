// A printer window serving a fresh pseudo-terminal in this process, and the
// ways its tests talk to it: through the real library, as teste32 does, or
// raw on the line.
#pragma once

#include "command_log.h"
#include "one_exchange.h"
#include "paper_view.h"
#include "printer_window.h"
#include "serving.h"
#include "state_panel.h"

#include <QPushButton>
#include <QtTest/QTest>
#include <gtest/gtest.h>
#include <memory>

namespace printer_window_test {

using namespace emulator;
using namespace emulator::window;

using library_test::Exchanged;

// A sale of one item, as teste32's sample sends it, and its closing in cash.
inline const std::string kSale =
    "\x1b|09|COD3888006-18|Produto Numero 1 Tervalic|FF|0001|10|0000|\x1b";
inline const std::string kClose = "\x1b|10|0000|100|a|00000000000000|Obrigado|\x1b";

class PrinterWindowTest : public testing::Test {
protected:
    void SetUp() override { start(); }
    void TearDown() override;

    // A fresh window serving a fresh line with options, and control's socket
    // when there is one.
    void start(Options options = {}, control::Control *control = nullptr);
    // One exchange through librd64kv32 on COM1, this window's line.
    Exchanged exchange(const std::string &frame) { return library_test::exchange_once(frame); }
    // Runs the window's events until pred holds, 5 s at most.
    bool waitFor(const std::function<bool()> &pred);
    // The button of a trigger, by its name.
    QPushButton *button(Trigger trigger) const;
    // The last row of the log, its columns joined by '|'.
    QString lastRow() const;
    int rows() const { return window->log()->rows(); }
    QString paperText() const { return window->paper()->toPlainText(); }

    Options options;
    std::unique_ptr<PrinterWindow> window;
    std::unique_ptr<Serving> serving;
};

} // namespace printer_window_test
