// The printer window's paper and log: what one more printed line and one more
// log row cost on a short roll or log and on a long one, the window's
// resident size with a whole 3,000-line roll on it and after 300,000 lines,
// and how long saving that as PDF holds the window up.
#include "command_log.h"
#include "emulator_process.h"
#include "paper_view.h"
#include "printer_window.h"
#include "serving.h"
#include "state_panel.h"
#include "stats.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QProgressBar>
#include <QTemporaryDir>
#include <atomic>
#include <fstream>
#include <string>
#include <thread>

namespace {

long residentKiB()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmRSS:"))
            return std::stol(line.substr(6));
    }
    return -1;
}

std::string receiptLine(int n)
{
    std::string text = "ITEM " + std::to_string(n) + " PRODUTO NUMERO 1 TERVALIC  FF  1 UN X 0,10";
    text.resize(48, ' ');
    return text + "\n";
}

// Median of the time to add one line, and to draw it too, from a roll of
// `at` lines.
double millisPerLine(emulator::window::PaperView &paper, int at, bool draw)
{
    paper.takeOff();
    std::string fill;
    for (int n = 0; n < at; ++n)
        fill += receiptLine(n);
    paper.feed(fill, 0, false);
    QApplication::processEvents();
    std::vector<double> samples;
    for (int n = 0; n < 300; ++n) {
        const auto start = bench::Clock::now();
        paper.feed(receiptLine(at + n), 0, n % 20 == 19);
        if (draw)
            paper.viewport()->repaint();
        samples.push_back(bench::micros(bench::Clock::now() - start) / 1000.0);
    }
    return bench::percentile(samples, 50);
}

// Median of the time to add one log row (and draw the view) on a log of `at` rows.
double millisPerRow(emulator::window::CommandLog &log, int at)
{
    const emulator::LogRow row{"09 venda de item", "ACK", 2, 0, ""};
    // The log keeps its last 5,000: the rest come and go as on a long day.
    for (int added = 0; added < at; added += 1000)
        log.add(std::vector<emulator::LogRow>(std::min(1000, at - added), row));
    QApplication::processEvents();
    std::vector<double> samples;
    for (int n = 0; n < 300; ++n) {
        const auto start = bench::Clock::now();
        log.add(row);
        log.viewport()->repaint();
        samples.push_back(bench::micros(bench::Clock::now() - start) / 1000.0);
    }
    return bench::percentile(samples, 50);
}

// A caller as fast as the line goes, unpaced: each exchange feeds a line. The
// window's longest wait between 10 ms ticks while it runs (how late a key
// press acts), and how long after the caller's last answer the window shows
// it.
void behindTheLine(int exchanges)
{
    emulator::Options options;
    options.roll = 1000000;
    std::string why;
    emulator::window::PrinterWindow window(options.roll, [](emulator::Trigger) {});
    emulator::window::Serving serving(options, emulator::Line::pseudo_terminal("", why), window);
    window.show();
    serving.start();
    while (window.state()->device().isEmpty())
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    auto *left = window.state()->findChild<QProgressBar *>("paper-left");
    const int expected = options.roll - exchanges;
    std::atomic<bool> done = false;
    bench::Clock::time_point last_answer;
    std::thread caller([&] {
        emulator_test::FarEnd far(window.state()->device().toStdString());
        for (int n = 0; n < exchanges; ++n)
            far.exchange(emulator_test::frame("60", {"1"}));
        last_answer = bench::Clock::now();
        done = true;
    });
    double longest = 0;
    auto last = bench::Clock::now();
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const auto now = bench::Clock::now();
        longest = std::max(longest, bench::micros(now - last) / 1000.0);
        last = now;
    });
    tick.start(10);
    const auto give_up = bench::Clock::now() + std::chrono::minutes(5);
    while ((!done || left->value() != expected) && bench::Clock::now() < give_up)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    const double behind = bench::micros(bench::Clock::now() - last_answer) / 1000.0;
    caller.join();
    const std::string n = std::to_string(exchanges);
    bench::row(("Printer window, " + n + " unpaced exchanges: longest wait for its events").c_str(),
               longest, "ms");
    bench::row(("Printer window, " + n + " unpaced exchanges: shown after the last answer").c_str(),
               behind, "ms");
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    emulator::window::PrinterWindow window(3000, [](emulator::Trigger) {});
    window.show();
    QApplication::processEvents();
    emulator::window::PaperView &paper = *window.paper();

    QApplication::processEvents();
    const long empty = residentKiB();
    for (int n = 0; n < 3000; ++n) {
        paper.feed(receiptLine(n), 0, n % 40 == 39);
        if (n % 100 == 0)
            QApplication::processEvents();
    }
    QApplication::processEvents();
    bench::row("Printer window resident size, empty roll", empty, "KiB");
    bench::row("Printer window resident size, 3,000-line roll", residentKiB(), "KiB");
    for (const bool draw : {false, true}) {
        for (const int at : {100, 30000}) {
            const std::string figure = std::string("Paper: add ") + (draw ? "and draw " : "") +
                                       "a line at " + (at == 100 ? "100" : "30,000") +
                                       " lines, median";
            bench::row(figure.c_str(), millisPerLine(paper, at, draw), "ms");
        }
    }
    for (const int at : {100, 30000}) {
        emulator::window::CommandLog log;
        log.resize(500, 400);
        log.show();
        const std::string figure = std::string("Command log: add and draw a row at ") +
                                   (at == 100 ? "100" : "30,000") + " rows, median";
        bench::row(figure.c_str(), millisPerRow(log, at), "ms");
    }

    behindTheLine(7500);

    // A day's roll: 300,000 lines through a window whose roll is 3,000.
    paper.takeOff();
    for (int n = 0; n < 300000; n += 100) {
        std::string hundred;
        for (int i = n; i < n + 100; ++i)
            hundred += receiptLine(i);
        paper.feed(hundred, 0, n % 4000 == 0);
        QApplication::processEvents();
    }
    bench::row("Printer window resident size after 300,000 lines", residentKiB(), "KiB");
    QTemporaryDir dir;
    QEventLoop loop;
    const auto start = bench::Clock::now();
    window.saveInBackground(emulator::window::PrinterWindow::Part::Roll,
                            emulator::window::PrinterWindow::Format::Pdf, dir.filePath("roll.pdf"),
                            [&](bool, const QString &) { loop.quit(); });
    const double blocked = bench::micros(bench::Clock::now() - start) / 1000.0;
    // The longest the window waits for its events while the save runs.
    double longest = 0;
    QTimer tick;
    auto last = bench::Clock::now();
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const auto now = bench::Clock::now();
        longest = std::max(longest, bench::micros(now - last) / 1000.0);
        last = now;
    });
    tick.start(10);
    loop.exec();
    const double whole = bench::micros(bench::Clock::now() - start) / 1000.0;
    bench::row("Save a 300,000-line roll as PDF: window held up at start", blocked, "ms");
    bench::row("Save a 300,000-line roll as PDF: longest wait between 10 ms ticks", longest, "ms");
    bench::row("Save a 300,000-line roll as PDF: done after", whole, "ms");
}
