// What a control client costs the line: paced sales at 9600 baud against
// fiscal-emulator --pace with no client, and with one asking query-status a
// hundred times a second; and one query-status round trip on its own.
#include "control_client.h"
#include "rd64kv32.h"
#include "stats.h"

#include <atomic>
#include <cstdio>
#include <stdexcept>
#include <thread>

namespace {

const std::string kSale = "\x1b|09|COD3888006-18|Produto Numero 1 Tervalic|FF|0001|10|0000|\x1b";
constexpr int kRuns = 15;    // sales per block; two blocks each way, interleaved
constexpr int kTrips = 2000; // query-status round trips

double saleMs()
{
    std::int32_t ack = 0, st1 = 0, st2 = 0;
    const auto t0 = bench::Clock::now();
    if (IniPortaStr("COM1") == 0)
        throw std::runtime_error("the emulator's port did not open");
    const std::int32_t sent = FormataTX(kSale.c_str());
    Status_Rd64KV(nullptr, &ack, &st1, &st2);
    FechaPorta();
    const auto t1 = bench::Clock::now();
    if (sent != 0 || st2 != 0)
        throw std::runtime_error("a sale failed");
    return bench::micros(t1 - t0) / 1000;
}

// Sales while a client asks query-status every 10 ms, or none does.
void block(const std::string &socket, bool polled, std::vector<double> &took)
{
    std::atomic<bool> stop = false;
    std::thread poller;
    if (polled) {
        poller = std::thread([&] {
            emulator_test::ControlClient client(socket);
            auto next = bench::Clock::now();
            while (!stop) {
                client.returned("query-status");
                next += std::chrono::milliseconds(10);
                std::this_thread::sleep_until(next);
            }
        });
    }
    for (int i = 0; i < kRuns; ++i)
        took.push_back(saleMs());
    stop = true;
    if (poller.joinable())
        poller.join();
}

} // namespace

int main()
{
    emulator_test::TempDir dir;
    const std::string socket = dir / "control";
    emulator_test::EmulatorProcess printer(
        {"--pace", "--baud", "9600", "--line-ms", "25", "--roll", "1000000", "--control", socket});
    if (printer.device().empty()) {
        std::fprintf(stderr, "control_bench: fiscal-emulator did not start\n");
        return 1;
    }
    setenv("RD64KV32_COM1", printer.device().c_str(), 1);
    std::vector<double> alone, polled;
    for (int round = 0; round < 2; ++round) {
        block(socket, false, alone);
        block(socket, true, polled);
        printer.log();
        printer.paper();
    }
    const double a = bench::percentile(alone, 50);
    const double p = bench::percentile(polled, 50);
    bench::row("Paced sale at 9600, no control client: median", a, "ms");
    bench::row("Paced sale at 9600, query-status 100/s: median", p, "ms");
    bench::row("Paced sale at 9600, polled / alone", 100 * p / a, "%");

    emulator_test::ControlClient client(socket);
    std::vector<double> trips;
    for (int i = 0; i < kTrips; ++i) {
        const auto t0 = bench::Clock::now();
        client.returned("query-status");
        trips.push_back(bench::micros(bench::Clock::now() - t0));
    }
    bench::row("query-status round trip, median", bench::percentile(trips, 50), "us");
    bench::row("query-status round trip, 99th percentile", bench::percentile(trips, 99), "us");
    return 0;
}
