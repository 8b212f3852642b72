// What keeping the printer's state on disk costs a command. A change is one
// record appended and flushed (fdatasync), with a new snapshot once the
// journal has grown as large as the last one. Two sets of rows: a sale run
// and kept at three sizes of history (on tmpfs, so the history's share
// shows and not the disk's), and one durable append on the work tree's disk
// and on tmpfs beside the time on a 9600 baud line of the shortest exchange
// that changes the state.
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
constexpr int kSales = 300;
constexpr double kBitsPerByte = 10; // 8N1
constexpr double kBaud = 9600;

std::string frame(const std::string &code, const std::vector<std::string> &fields)
{
    std::string out = "\x1b|" + code + "|";
    for (const auto &f : fields)
        out += f + "|";
    return out + "\x1b";
}

const std::string kSale = frame("09", {"1", "PRODUTO", "FF", "1", "990", "0"});

void run(emulator::Printer &p, const std::string &request)
{
    if (p.execute(request).st2 != 0)
        throw std::runtime_error("refused: " + request.substr(1));
}

void receipts(emulator::Printer &p, int n)
{
    for (int i = 0; i < n; ++i) {
        run(p, kSale);
        run(p, frame("10", {"0000", "100000", "a", "00000000000", "x"}));
    }
}

// A state file with p's state as its snapshot, in folder.
std::unique_ptr<emulator::StateFile> kept(const std::string &folder, emulator::Printer &p)
{
    const std::string path = folder + "/state_bench.state";
    std::filesystem::remove(path);
    std::string why;
    auto file = emulator::StateFile::open(path, false, why);
    if (!file || !file->write_snapshot(p.saved(), why))
        throw std::runtime_error(why);
    return file;
}

void remove_files(const std::string &folder)
{
    std::filesystem::remove(folder + "/state_bench.state");
    std::filesystem::remove(folder + "/state_bench.state.lock");
}

// A sale run and kept as the emulator keeps it, median in microseconds.
double sales_kept(const std::string &folder, emulator::Printer &p)
{
    auto file = kept(folder, p);
    std::vector<double> samples;
    std::string why;
    for (int i = 0; i < kSales; ++i) {
        const auto t0 = bench::Clock::now();
        run(p, kSale);
        const bool ok = file->keep(
            emulator::command_record(1, kSale, static_cast<std::uint32_t>(i)),
            [&p] { return p.saved(); }, why);
        if (!ok || !why.empty())
            throw std::runtime_error(why);
        p.take_paper();
        samples.push_back(bench::micros(bench::Clock::now() - t0));
    }
    file.reset();
    remove_files(folder);
    return bench::percentile(samples, 50);
}

// A new snapshot's share of each sale: its time over the sales kept as
// records until the next one is due, in microseconds.
double snapshot_share(const std::string &folder, emulator::Printer &p)
{
    auto file = kept(folder, p);
    std::string why;
    const std::string record = emulator::command_record(1'765'000'000, kSale, 1);
    int records = 0;
    for (; !file->wants_snapshot(); ++records) {
        if (!file->append(record, why))
            throw std::runtime_error(why);
    }
    const auto t0 = bench::Clock::now();
    if (!file->write_snapshot(p.saved(), why))
        throw std::runtime_error(why);
    const double took = bench::micros(bench::Clock::now() - t0);
    file.reset();
    remove_files(folder);
    return took / records;
}

// Median and 99th percentile of one durable append, in microseconds.
std::pair<double, double> append(const std::string &folder, emulator::Printer &p,
                                 const std::string &record)
{
    auto file = kept(folder, p);
    std::vector<double> samples;
    std::string why;
    for (int i = 0; i < kWrites; ++i) {
        const auto t0 = bench::Clock::now();
        if (!file->append(record, why))
            throw std::runtime_error(why);
        samples.push_back(bench::micros(bench::Clock::now() - t0));
    }
    file.reset();
    remove_files(folder);
    return {bench::percentile(samples, 50), bench::percentile(samples, 99)};
}

void history_rows(const std::string &memory)
{
    emulator::Printer few(1'000'000);
    receipts(few, 10);
    const double few_share = snapshot_share(memory, few);
    const double few_median = sales_kept(memory, few);

    emulator::Printer days(1'000'000);
    for (int i = 0; i < 9999; ++i) {
        run(days, frame("01", {" R"}));
        days.take_paper();
    }
    const double days_share = snapshot_share(memory, days);
    const double days_median = sales_kept(memory, days);

    // The cap is 999: the sales measured take the receipt from 699 items to it.
    emulator::Printer long_receipt(1'000'000);
    for (int i = 0; i < 999 - kSales; ++i)
        run(long_receipt, kSale);
    long_receipt.take_paper();
    const double long_share = snapshot_share(memory, long_receipt);
    const double long_median = sales_kept(memory, long_receipt);

    bench::row("State kept: a sale, 10 receipts in memory, median", few_median, "us");
    bench::row("State kept: a sale, 9,999 Z in memory, median", days_median, "us");
    bench::row("State kept: a sale, open receipt of 699-999 items, median", long_median, "us");
    bench::row("State kept: snapshot's share a sale, 10 receipts", few_share, "us");
    bench::row("State kept: snapshot's share a sale, 9,999 Z", days_share, "us");
    bench::row("State kept: snapshot's share a sale, 699 items", long_share, "us");
}

} // namespace

int main(int argc, char **argv)
{
    const std::string disk = argc > 1 ? argv[1] : ".";
    const std::string memory = argc > 2 ? argv[2] : "/dev/shm";
    history_rows(memory);

    emulator::Printer printer(3000);
    receipts(printer, 1);
    // The shortest exchange that changes the state: 61, the feed after a
    // document, prints nothing; its request, the ACK and the answer on the line.
    const std::string request = frame("61", {"05"});
    const auto answer = printer.execute(request);
    const std::size_t bytes = wire::encode_request(request, 1)->size() + wire::kAckSize +
                              wire::encode_answer(answer, 1)->size();
    const double line_ms = bytes * kBitsPerByte / kBaud * 1000;
    const std::string record = emulator::command_record(1'765'000'000, request, 1);

    const auto [disk_median, disk_p99] = append(disk, printer, record);
    const auto [memory_median, memory_p99] = append(memory, printer, record);
    bench::row("State kept: bytes appended for 61 (record and its CRC)",
               static_cast<double>(record.size() + 10), "bytes");
    bench::row("State kept: one durable append on disk, median", disk_median / 1000, "ms");
    bench::row("State kept: one durable append on disk, 99th pct", disk_p99 / 1000, "ms");
    bench::row("State kept: one durable append on tmpfs, median", memory_median / 1000, "ms");
    bench::row("State kept: one durable append on tmpfs, 99th pct", memory_p99 / 1000, "ms");
    bench::row("Shortest state-changing exchange (61) at 9600 baud", line_ms, "ms");
    bench::row("State kept on disk / that exchange, median", disk_median / 1000 / line_ms * 100,
               "%");
    bench::row("State kept on disk / that exchange, 99th pct", disk_p99 / 1000 / line_ms * 100,
               "%");
    bench::row("State kept on tmpfs / that exchange, median", memory_median / 1000 / line_ms * 100,
               "%");
    bench::row("State kept on tmpfs / that exchange, 99th pct", memory_p99 / 1000 / line_ms * 100,
               "%");
    return 0;
}
