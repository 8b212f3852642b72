// fiscal-printer: the emulated fiscal receipt printer in a desktop window.
// It serves the line as fiscal-emulator does (the same options, the same
// RD64KV32_COM1= line on standard error) and shows the paper, the state and
// the command log; its triggers are clicks.
#include "control.h"
#include "messages.h"
#include "opening.h"
#include "placement.h"
#include "printer_window.h"
#include "serving.h"
#include "signals.h"

#include <QApplication>
#include <QScreen>
#include <QSocketNotifier>
#include <clocale>
#include <cstdio>

using namespace emulator;

int main(int argc, char **argv)
{
    std::setlocale(LC_ALL, "");
    Options options;
    bool help = false;
    if (!parse_options(argc, argv, options, help) || help) {
        std::fputs(tr("fiscal-printer shows the printer in a window; it takes fiscal-emulator's "
                      "options:\n"),
                   stderr);
        usage(stderr, "fiscal-printer");
        return help ? 0 : 2;
    }

    // Before QApplication starts its threads.
    auto opening = open_for_serving(options);
    if (!opening)
        return 1;
    const int signal_fd = opening->signal_fd;
    std::string why;
    // Outlives the serving thread; its socket goes when main returns.
    std::unique_ptr<control::Control> control;
    if (!options.control.empty() && !(control = control::Control::open(options.control, why))) {
        say(why);
        return 1;
    }

    QApplication app(argc, argv);
    app.setApplicationName("fiscal-printer");
    app.setDesktopFileName("fiscal-printer");
    std::unique_ptr<window::Serving> serving;
    window::PrinterWindow printer(options.roll, [&serving](Trigger t) { serving->take(t); });
    serving = std::make_unique<window::Serving>(options, std::move(opening->line), printer,
                                                control.get());
    if (opening->state && !serving->keepState(std::move(opening->state), why)) {
        say(why);
        return 1;
    }
    // The socket only now: whoever finds it finds the line and the state ready.
    if (control && !control->listen(why)) {
        say(why);
        return 1;
    }
    // While the server runs it takes the stop signals itself, and the window
    // closes when it ends; after that, a signal closes the window.
    QSocketNotifier stopping(signal_fd, QSocketNotifier::Read);
    stopping.setEnabled(false);
    QObject::connect(&stopping, &QSocketNotifier::activated, &printer, [&] {
        take_stop_signal(signal_fd);
        stopping.setEnabled(false);
        printer.close();
    });
    int status = 0;
    serving->onEnded([&status, &printer, &stopping](int ended) {
        status = ended;
        printer.ended(ended);
        stopping.setEnabled(true);
    });
    serving->start(signal_fd);
    // Beside the window run.sh starts with it, not over it.
    if (const auto other = window::parse_rect(qEnvironmentVariable("FISCAL_PRINTER_BESIDE"));
        other && printer.screen()) {
        printer.setGeometry(window::beside(printer.screen()->availableGeometry(), *other,
                                           printer.size(), printer.minimumSizeHint()));
    }
    printer.show();
    app.exec();
    serving.reset();
    return status;
}
