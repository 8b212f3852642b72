// Start-up: from spawning a program to its first window being exposed,
// measured by the preloaded probe, for teste32 and for bare Qt windows.
#include "stats.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

double monotonicSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec + now.tv_nsec / 1e9;
}

// Milliseconds to the first expose, or a negative value when the probe said nothing.
double startOnce(const char *program)
{
    int out[2];
    if (pipe(out) != 0)
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    char *argv[] = {const_cast<char *>(program), nullptr};
    const double start = monotonicSeconds();
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (spawned != 0) {
        close(out[0]);
        return -1;
    }
    char line[64] = {};
    const ssize_t n = read(out[0], line, sizeof line - 1); // the probe ends the program right after
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return n > 0 ? (std::atof(line) - start) * 1000.0 : -1;
}

// Runs the programs in turn (A B C A B C ...) so that a machine that speeds
// up or slows down during the run weighs on each alike; medians in ms.
std::vector<double> medianStarts(const std::vector<const char *> &programs, int runs)
{
    std::vector<std::vector<double>> samples(programs.size());
    for (int i = 0; i < runs; ++i)
        for (std::size_t p = 0; p < programs.size(); ++p) {
            const double ms = startOnce(programs[p]);
            if (ms < 0) {
                std::fprintf(stderr, "startup_bench: %s did not show a window\n", programs[p]);
                std::exit(1);
            }
            samples[p].push_back(ms);
        }
    std::vector<double> medians;
    for (auto &s : samples)
        medians.push_back(bench::percentile(s, 50));
    return medians;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 5) {
        std::fprintf(stderr,
                     "usage: startup_bench PROBE.so TESTE32 CAPTIONED_WINDOW BARE_WINDOW\n");
        return 2;
    }
    setenv("LD_PRELOAD", argv[1], 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    constexpr int kRuns = 21;
    const std::vector<const char *> programs{argv[2], argv[3], argv[4]};
    medianStarts(programs, 2); // warm the page cache
    const std::vector<double> ms = medianStarts(programs, kRuns);
    bench::row("Start-up to window shown, teste32 (median of 21)", ms[0], "ms");
    bench::row("Start-up, bare Qt window with one caption (median)", ms[1], "ms");
    bench::row("Start-up, bare Qt window, empty (median)", ms[2], "ms");
    bench::row("Start-up ratio teste32 / bare window with a caption", ms[0] / ms[1], "x");
    bench::row("Start-up ratio teste32 / empty bare window", ms[0] / ms[2], "x");
    return 0;
}
