// What keeping the printer's state on disk costs a command: one durable
// write of the state (temporary file, fsync, rename, fsync of the folder),
// on the work tree's disk and on tmpfs, beside the time on a 9600 baud line
// of the shortest exchange that changes the state.
#include "printer.h"
#include "state_file.h"
#include "stats.h"
#include "wire.h"

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>

#include <unistd.h>

namespace {

constexpr int kWrites = 400;
constexpr double kBitsPerByte = 10; // 8N1
constexpr double kBaud = 9600;

std::string frame(const std::string &code, const std::vector<std::string> &fields)
{
    std::string out = "\x1b|" + code + "|";
    for (const auto &f : fields)
        out += f + "|";
    return out + "\x1b";
}

// A day under way: rates, a closed receipt, and an open one of five items.
void busy(emulator::Printer &p)
{
    p.execute(frame("07", {"1800"}));
    for (int i = 0; i < 5; ++i)
        p.execute(frame("09", {std::to_string(i), "PRODUTO", "01", "2", "450", "0"}));
    p.execute(frame("10", {"0000", "100000", "a", "00000000000", "x"}));
    for (int i = 0; i < 5; ++i)
        p.execute(frame("09", {std::to_string(i), "PRODUTO", "FF", "1", "990", "0"}));
}

// Median and 99th percentile of one durable write, in microseconds.
std::pair<double, double> persist(const std::string &folder, const std::string &text)
{
    const std::string path = folder + "/state_bench.state";
    std::string why;
    auto file = emulator::StateFile::open(path, false, why);
    if (!file)
        throw std::runtime_error(why);
    std::vector<double> samples;
    for (int i = 0; i < kWrites; ++i) {
        const auto t0 = bench::Clock::now();
        if (!file->write(text, why))
            throw std::runtime_error(why);
        samples.push_back(bench::micros(bench::Clock::now() - t0));
    }
    file.reset();
    std::filesystem::remove(path);
    std::filesystem::remove(path + ".lock");
    const double median = bench::percentile(samples, 50);
    return {median, bench::percentile(samples, 99)};
}

} // namespace

int main(int argc, char **argv)
{
    const std::string disk = argc > 1 ? argv[1] : ".";
    const std::string memory = argc > 2 ? argv[2] : "/dev/shm";
    emulator::Printer printer(3000);
    busy(printer);
    const std::string text = printer.saved();

    // The shortest exchange that changes the state: 61, the feed after a
    // document, prints nothing; its request, the ACK and the answer on the line.
    const std::string request = frame("61", {"05"});
    const auto answer = printer.execute(request);
    const std::size_t bytes = wire::encode_request(request, 1)->size() + wire::kAckSize +
                              wire::encode_answer(answer, 1)->size();
    const double line_ms = bytes * kBitsPerByte / kBaud * 1000;

    const auto [disk_median, disk_p99] = persist(disk, text);
    const auto [memory_median, memory_p99] = persist(memory, text);
    bench::row("State kept: bytes written per change", static_cast<double>(text.size()), "bytes");
    bench::row("State kept: one durable write on disk, median", disk_median / 1000, "ms");
    bench::row("State kept: one durable write on disk, 99th pct", disk_p99 / 1000, "ms");
    bench::row("State kept: one durable write on tmpfs, median", memory_median / 1000, "ms");
    bench::row("State kept: one durable write on tmpfs, 99th pct", memory_p99 / 1000, "ms");
    bench::row("Shortest state-changing exchange (61) at 9600 baud", line_ms, "ms");
    bench::row("State kept on disk / that exchange, median", disk_median / 1000 / line_ms * 100,
               "%");
    bench::row("State kept on disk / that exchange, 99th pct", disk_p99 / 1000 / line_ms * 100,
               "%");
    bench::row("State kept on tmpfs / that exchange, 99th pct", memory_p99 / 1000 / line_ms * 100,
               "%");
    return 0;
}
