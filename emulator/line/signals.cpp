/*
 * Turns the ending signals into input on a descriptor: open_stop_signals() blocks each signal in
 * kStops that it takes and opens a signalfd on them, and take_stop_signal() later reads one
 * pending signal from that descriptor and names it.
 */
#include "signals.h"

#include <csignal>
#include <cstring>

#include <sys/signalfd.h>
#include <unistd.h>

namespace emulator {
namespace {

// Those whose default action ends the program; the faults a program makes
// itself (SIGSEGV, SIGABRT...) are left to end it.
constexpr int kStops[] = {SIGHUP,  SIGINT,    SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2,
                          SIGALRM, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGXCPU};

bool always_taken(int s)
{
    return s == SIGINT || s == SIGQUIT || s == SIGTERM;
}

} // namespace

int open_stop_signals()
{
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
    sigset_t stops;
    sigemptyset(&stops);
    for (const int s : kStops) {
        struct sigaction was {};
        sigaction(s, nullptr, &was);
        // An ignored signal is discarded even while blocked, so it would never reach the
        // descriptor; setting SIG_DFL lets it wait there.
        if (was.sa_handler == SIG_IGN && !always_taken(s))
            continue;
        std::signal(s, SIG_DFL);
        sigaddset(&stops, s);
    }
    // Blocked, the signals wait for the descriptor instead of their default action ending the
    // program.
    sigprocmask(SIG_BLOCK, &stops, nullptr);
    return signalfd(-1, &stops, SFD_CLOEXEC);
}

std::string take_stop_signal(int fd)
{
    signalfd_siginfo info{};
    if (read(fd, &info, sizeof info) != sizeof info)
        return {};
    // sigabbrev_np() gives the name without its prefix, so signal 15 becomes "TERM" and then
    // "SIGTERM"; for an unknown number it gives null, and the number is shown instead.
    const char *name = sigabbrev_np(static_cast<int>(info.ssi_signo));
    return name ? std::string("SIG") + name : std::to_string(info.ssi_signo);
}

} // namespace emulator
