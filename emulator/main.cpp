// fiscal-emulator: a fiscal receipt printer on a pseudo-terminal (or a serial
// device) for librd64kv32. Paper goes to standard output, everything else to
// standard error; trigger names typed on standard input make it fail on purpose.
#include "console.h"
#include "messages.h"
#include "server.h"
#include "signals.h"

#include <clocale>

#include <sys/prctl.h>

using namespace emulator;

namespace {

int serve(const Options &options)
{
    // Signals arrive as readable data, so a wait in poll() ends cleanly.
    const int signal_fd = open_stop_signals();
    std::string why;
    // The state is locked and read before the line opens and taken before
    // the line is announced: a state refused stops it before anyone can talk
    // to it.
    std::unique_ptr<StateFile> state;
    if (!options.state.empty() && !(state = StateFile::open(options.state, options.fresh, why))) {
        say(why);
        return 1;
    }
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
    Emulator emulator(options, std::move(line));
    if (state && !emulator.keep_state(std::move(state), why)) {
        say(why);
        return 1;
    }
    emulator.announce();
    for (const Trigger t : options.triggers)
        emulator.take(t);
    say(tr("type a trigger name and Enter to fail on purpose; Ctrl+C or Ctrl+D ends"));
    return emulator.run(signal_fd);
}

} // namespace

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
    console::start();
    // The line, and with it the link, is gone before the last wait on the readers.
    const int status = serve(options);
    console::finish();
    return status;
}
