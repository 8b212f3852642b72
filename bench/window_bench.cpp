// The window's own cost per exchange: ClickComando on the library double,
// so composing, decoding and updating the window is all that is timed; and
// the resident size after a short and a long session.
#include "command_edit.h"
#include "library_double.h"
#include "stats.h"
#include "tform1.h"

#include <QApplication>
#include <QLineEdit>
#include <fstream>
#include <unistd.h>

namespace {

double residentKiB()
{
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024.0);
}

// One answer queued per exchange, so the double holds nothing that grows;
// its counter changes every time, so the memo really is rewritten.
void scriptAnswer(int exchange)
{
    auto &s = library_double::script();
    s.status.push_back({0, 0, 6, 2, 0});
    s.variables.push_back({0, "COO=" + std::to_string(exchange) +
                                  "\r\nSUBTOTAL=0,10\r\nGT=1234567,89\r\nITENS=1\r\n"});
}

} // namespace

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    TForm1 form;
    form.show();
    form.Comando->setText("09"); // its presets fill six parameters

    auto exchanges = [&](int n, std::vector<double> *samples) {
        for (int i = 0; i < n; ++i) {
            scriptAnswer(i);
            const auto t0 = bench::Clock::now();
            form.ClickComando();
            const auto t1 = bench::Clock::now();
            if (samples)
                samples->push_back(bench::micros(t1 - t0));
            library_double::clearCalls();
            // The window goes back to its event loop between clicks; untimed.
            QCoreApplication::processEvents();
        }
    };

    exchanges(10, nullptr);
    const double after10 = residentKiB();
    std::vector<double> samples;
    exchanges(9990, &samples);
    const double after10000 = residentKiB();

    bench::row("Enviar handler per exchange, median (double, offscreen)",
               bench::percentile(samples, 50), "us");
    bench::row("Enviar handler per exchange, 99th percentile", bench::percentile(samples, 99),
               "us");
    bench::row("Resident size after 10 exchanges", after10, "KiB");
    bench::row("Resident size after 10,000 exchanges", after10000, "KiB");
    return 0;
}
