// fiscal-emulator: a fiscal receipt printer on a pseudo-terminal (or a serial
// device) for librd64kv32. Paper goes to standard output, everything else to
// standard error; trigger names typed on standard input make it fail on purpose.
#include "console.h"
#include "control.h"
#include "messages.h"
#include "opening.h"
#include "ready.h"
#include "server.h"

#include <clocale>

using namespace emulator;

namespace {

int serve(const Options &options)
{
    auto opening = open_for_serving(options);
    if (!opening)
        return 1;
    std::string why;
    std::unique_ptr<control::Control> control;
    if (!options.control.empty() && !(control = control::Control::open(options.control, why))) {
        say(why);
        return 1;
    }
    TerminalObserver terminal;
    Emulator emulator(options, std::move(opening->line),
                      control ? control->observe(terminal) : terminal);
    if (control)
        control->control(emulator);
    if (opening->state && !emulator.keep_state(std::move(opening->state), why)) {
        say(why);
        return 1;
    }
    // The socket only now: whoever finds it finds the line and the state ready.
    if (control && !control->listen(why)) {
        say(why);
        return 1;
    }
    emulator.announce();
    if (control)
        control->announce();
    for (const Trigger t : options.triggers)
        emulator.take(t);
    tell_ready();
    say(tr("type a trigger name and Enter to fail on purpose; Ctrl+C or Ctrl+D ends"));
    return emulator.run(opening->signal_fd);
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
        usage(stderr, "fiscal-emulator");
        return 2;
    }
    if (help) {
        usage(stderr, "fiscal-emulator");
        return 0;
    }
    console::start();
    // The line, and with it the link, is gone before the last wait on the readers.
    const int status = serve(options);
    console::finish();
    return status;
}
