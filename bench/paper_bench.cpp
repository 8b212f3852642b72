// The printer window's paper: what one more printed line costs (added and
// drawn) on a short roll and on a long one, and the window's resident size
// with a whole 3,000-line roll on it.
#include "paper_view.h"
#include "printer_window.h"
#include "stats.h"

#include <QApplication>
#include <fstream>
#include <string>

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
}
