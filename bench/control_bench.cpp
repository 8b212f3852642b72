// What control clients cost the line: paced sales at 9600 baud against
// fiscal-emulator --pace with no client, and with one asking query-status a
// hundred times a second; one query-status round trip on its own; and the
// caller's exchanges beside 32 clients of each kind, against the same
// exchanges alone and beside the same clients of another printer: the
// machine's share of the difference, apart from the printer's own.
#include "control_client.h"
#include "rd64kv32.h"
#include "stats.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <thread>

#include <sys/resource.h>
#include <unistd.h>

namespace {

const std::string kSale = "\x1b|09|COD3888006-18|Produto Numero 1 Tervalic|FF|0001|10|0000|\x1b";
constexpr int kRuns = 15;    // sales per block; two blocks each way, interleaved
constexpr int kTrips = 2000; // query-status round trips
constexpr int kBusyClients = 32;
// The caller's exchanges each way; "control_bench busy N" makes it N.
int g_exchanges = 400;
const std::string kReading = "\x1b|72|01|\x1b"; // prints nothing and is not kept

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

// One exchange of a reading as a caller makes it; nullopt when it failed.
std::optional<double> readingMs()
{
    std::int32_t ack = 0, st1 = 0, st2 = 0;
    const auto t0 = bench::Clock::now();
    if (IniPortaStr("COM1") == 0)
        throw std::runtime_error("the emulator's port did not open");
    const std::int32_t sent = FormataTX(kReading.c_str());
    Status_Rd64KV(nullptr, &ack, &st1, &st2);
    FechaPorta();
    const auto t1 = bench::Clock::now();
    if (sent != 0 || st2 != 0)
        return std::nullopt;
    return bench::micros(t1 - t0) / 1000;
}

struct Busy {
    const char *name;
    std::string request; // one line, sent over and over; none: only connected
    bool reads;          // false: sends until the socket takes no more, never reads
};

// A client that pipelines request 16 at a time and reads the replies as
// bytes (no parsing, so the client costs the machine little), never reads,
// or only stays connected.
void pester(const std::string &socket, const Busy &kind, const std::atomic<bool> &stop)
{
    // At the lowest priority: on a machine of few cores the benchmark's own
    // 32 threads would otherwise take the caller's core, and the figures
    // would time the scheduler, not the printer.
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 19);
    emulator_test::ControlClient client(socket);
    std::string batch;
    for (int i = 0; i < 16; ++i)
        batch += kind.request;
    char buffer[65536];
    while (!stop) {
        if (kind.request.empty()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            continue;
        }
        if (!kind.reads) {
            if (send(client.fd(), batch.data(), batch.size(), MSG_NOSIGNAL | MSG_DONTWAIT) <= 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            continue;
        }
        // Whole: the replies before it were all read, so the printer reads it.
        try {
            client.send_raw(batch);
        } catch (const std::runtime_error &) {
            return;
        }
        // The replies, counted by their line ends.
        for (long lines = 0; lines < 16 && !stop;) {
            if (!emulator_test::readable(client.fd(),
                                         bench::Clock::now() + std::chrono::milliseconds(100)))
                continue;
            const ssize_t n = recv(client.fd(), buffer, sizeof buffer, 0);
            if (n <= 0)
                return;
            lines += std::count(buffer, buffer + n, '\n');
        }
    }
}

struct Exchanges {
    std::vector<double> ms;
    int failed = 0;
};

// Adds count exchanges to out.
void exchanges(emulator_test::EmulatorProcess &printer, int count, Exchanges &out)
{
    for (int i = 0; i < count; ++i) {
        if (i % 50 == 0) {
            printer.log(); // keeps its log from waiting on this reader
            printer.paper();
        }
        if (const auto ms = readingMs())
            out.ms.push_back(*ms);
        else
            ++out.failed;
    }
}

// Adds count exchanges to out beside 32 clients of kind at socket.
void besideClients(emulator_test::EmulatorProcess &printer, const std::string &socket,
                   const Busy &kind, int count, Exchanges &out)
{
    std::atomic<bool> stop = false;
    std::vector<std::thread> clients;
    for (int i = 0; i < kBusyClients; ++i)
        clients.emplace_back(pester, socket, std::cref(kind), std::cref(stop));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    exchanges(printer, count, out);
    stop = true;
    for (auto &c : clients)
        c.join();
}

// A printer with a control socket and --state in dir, named name there.
struct Served {
    Served(const emulator_test::TempDir &dir, const std::string &name)
        : socket(dir / (name + ".sock")),
          process({"--roll", "1000000", "--control", socket, "--state", dir / name})
    {
        if (process.device().empty())
            throw std::runtime_error("fiscal-emulator did not start");
    }
    std::string socket;
    emulator_test::EmulatorProcess process;
};

// The caller's exchanges beside 32 clients of each kind, against the same
// exchanges with no client, and beside the same clients of another printer:
// what the machine's load costs, whichever printer serves them.
void busyRows()
{
    const std::string set_clock = R"({"execute":"set-clock","arguments":{"offset_seconds":3600}})"
                                  "\n";
    const Busy kinds[] = {
        {"idle", "", true},
        {"query-status",
         R"({"execute":"query-status"})"
         "\n",
         true},
        {"query-log",
         R"({"execute":"query-log","arguments":{"from":0}})"
         "\n",
         true},
        {"set-clock", set_clock, true},
        {"never reading",
         R"({"execute":"query-log","arguments":{"from":0}})"
         "\n",
         false},
    };
    for (const Busy &kind : kinds) {
        emulator_test::TempDir dir;
        Served printer(dir, "printer");
        Served other(dir, "other");
        setenv("RD64KV32_COM1", printer.process.device().c_str(), 1);
        // A log of a thousand rows, so query-log replies are full pages.
        for (int i = 0; i < 1000; ++i)
            readingMs();
        // Each way in turn, so that what else the machine does weighs on all alike.
        constexpr int kBlocks = 4;
        Exchanges alone, elsewhere, busy;
        for (int b = 0; b < kBlocks; ++b) {
            exchanges(printer.process, g_exchanges / kBlocks, alone);
            besideClients(printer.process, other.socket, kind, g_exchanges / kBlocks, elsewhere);
            besideClients(printer.process, printer.socket, kind, g_exchanges / kBlocks, busy);
        }
        const double a50 = bench::percentile(alone.ms, 50);
        const double a100 = bench::percentile(alone.ms, 100);
        const double e50 = bench::percentile(elsewhere.ms, 50);
        const double b50 = bench::percentile(busy.ms, 50);
        const double b100 = bench::percentile(busy.ms, 100);
        const std::string beside = std::string("32 ") + kind.name + " clients";
        bench::row("Reading exchange alone: median", a50, "ms");
        bench::row("Reading exchange alone: worst", a100, "ms");
        bench::row((beside + ": median").c_str(), b50, "ms");
        bench::row((beside + ": worst").c_str(), b100, "ms");
        bench::row((beside + ": median / alone").c_str(), b50 / a50, "x");
        bench::row((beside + ": worst / alone").c_str(), b100 / a100, "x");
        bench::row((beside + " of another printer: median / alone").c_str(), e50 / a50, "x");
        bench::row((beside + ": median / another printer's").c_str(), b50 / e50, "x");
        bench::row((beside + ": exchanges failed").c_str(), busy.failed + elsewhere.failed, "");
    }
}

} // namespace

// "busy" runs the busy clients' rows alone.
int main(int argc, char **argv)
{
    if (argc > 1 && std::strcmp(argv[1], "busy") == 0) {
        if (argc > 2)
            g_exchanges = std::atoi(argv[2]);
        busyRows();
        return 0;
    }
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

    // Past the second after the last sale, when the line counts as no longer in use.
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    emulator_test::ControlClient client(socket);
    std::vector<double> trips;
    for (int i = 0; i < kTrips; ++i) {
        const auto t0 = bench::Clock::now();
        client.returned("query-status");
        trips.push_back(bench::micros(bench::Clock::now() - t0));
    }
    bench::row("query-status round trip, median", bench::percentile(trips, 50), "us");
    bench::row("query-status round trip, 99th percentile", bench::percentile(trips, 99), "us");
    // The same while a caller's exchanges keep the line in use: the socket then yields more.
    std::atomic<bool> stop = false;
    std::thread caller([&] {
        while (!stop)
            readingMs();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    trips.clear();
    for (int i = 0; i < kTrips; ++i) {
        const auto t0 = bench::Clock::now();
        client.returned("query-status");
        trips.push_back(bench::micros(bench::Clock::now() - t0));
    }
    stop = true;
    caller.join();
    bench::row("... while a caller uses the line, median", bench::percentile(trips, 50), "us");
    bench::row("... while a caller uses the line, 99th percentile", bench::percentile(trips, 99),
               "us");
    busyRows();
    return 0;
}
