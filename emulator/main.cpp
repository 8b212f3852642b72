// fiscal-emulator: a fiscal receipt printer on a pseudo-terminal (or a serial
// device) for librd64kv32. Paper goes to standard output, everything else to
// standard error; trigger names typed on standard input make it fail on purpose.
#include "messages.h"
#include "server.h"

#include <clocale>
#include <csignal>

#include <sys/prctl.h>
#include <sys/signalfd.h>

using namespace emulator;

int main(int argc, char **argv)
{
    // Messages in the language of LANG and LC_*; the paper and the command
    // log are built from integers by hand, the same in every locale.
    std::setlocale(LC_ALL, "");
    Options options;
    bool help = false;
    if (!parse_options(argc, argv, options, help)) {
        usage(stderr);
        return 2;
    }
    if (help) {
        usage(stderr);
        return 0;
    }

    // Signals arrive as readable data, so a wait in poll() ends cleanly.
    // A shell may start a background job with SIGINT ignored; reset, then
    // blocked, both reach the signal descriptor.
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    sigprocmask(SIG_BLOCK, &stops, nullptr);
    const int signal_fd = signalfd(-1, &stops, SFD_CLOEXEC);
    // A reader of the paper that goes away must not end the printer.
    std::signal(SIGPIPE, SIG_IGN);

    std::string why;
    auto line = options.device.empty()
                    ? Line::pseudo_terminal(options.link, why)
                    : Line::device(options.device, options.baud, options.framing, why);
    if (!line || signal_fd < 0) {
        say(line ? failed(tr("no signal descriptor")) : why);
        return 1;
    }
    // Paced wake-ups are due to the microsecond; the default slack is 50 us.
    if (options.pace)
        prctl(PR_SET_TIMERSLACK, 1UL);
    TerminalObserver terminal;
    Emulator emulator(options, std::move(line), terminal);
    emulator.announce();
    for (const Trigger t : options.triggers)
        emulator.take(t);
    say(tr("type a trigger name and Enter to fail on purpose; Ctrl+C or Ctrl+D ends"));
    return emulator.run(signal_fd);
}
