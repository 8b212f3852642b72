#include "opening.h"

#include "messages.h"
#include "server.h"
#include "signals.h"

#include <sys/prctl.h>

namespace emulator {

std::optional<Opening> open_for_serving(const Options &options)
{
    Opening opening;
    // Signals arrive as readable data, so a wait in poll() ends cleanly.
    opening.signal_fd = open_stop_signals();
    std::string why;
    if (!options.state.empty() &&
        !(opening.state = StateFile::open(options.state, options.fresh, why))) {
        say(why);
        return std::nullopt;
    }
    opening.line = options.device.empty()
                       ? Line::pseudo_terminal(options.link, why)
                       : Line::device(options.device, options.baud, options.framing, why);
    if (!opening.line || opening.signal_fd < 0) {
        // Where --fresh put the old state, before the start fails.
        if (opening.state && !opening.state->moved_to().empty())
            say(format(tr("the old state is kept as %s"),
                       printable(opening.state->moved_to()).c_str()));
        say(opening.line ? failed(tr("no signal descriptor")) : why);
        return std::nullopt;
    }
    // Paced wake-ups are due to the microsecond; the default slack is 50 us.
    // Threads started later inherit it.
    if (options.pace)
        prctl(PR_SET_TIMERSLACK, 1UL);
    return opening;
}

} // namespace emulator
