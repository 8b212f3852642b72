// Start-up: from spawning a program to its first window being exposed,
// measured by the preloaded probe, for teste32 and for a bare Qt window.
#include "stats.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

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

double medianStart(const char *program, int runs)
{
    std::vector<double> samples;
    for (int i = 0; i < runs; ++i) {
        const double ms = startOnce(program);
        if (ms < 0) {
            std::fprintf(stderr, "startup_bench: %s did not show a window\n", program);
            std::exit(1);
        }
        samples.push_back(ms);
    }
    return bench::percentile(samples, 50);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: startup_bench PROBE.so TESTE32 BARE_WINDOW\n");
        return 2;
    }
    setenv("LD_PRELOAD", argv[1], 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    constexpr int kRuns = 15;
    medianStart(argv[2], 2); // warm the page cache for both
    medianStart(argv[3], 2);
    const double teste32 = medianStart(argv[2], kRuns);
    const double bare = medianStart(argv[3], kRuns);
    bench::row("Start-up to window shown, teste32 (median of 15)", teste32, "ms");
    bench::row("Start-up to window shown, bare Qt window (median of 15)", bare, "ms");
    bench::row("Start-up ratio teste32 / bare Qt window", teste32 / bare, "x");
    return 0;
}
