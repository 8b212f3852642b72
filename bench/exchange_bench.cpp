// The cost of one exchange through librd64kv32.so against fiscal-emulator on
// a pseudo-terminal, beside the floor: the same bytes written and read back
// over a bare pseudo-terminal pair with a trivial echo peer. Also what the
// envelope costs on the wire, in bytes and in time at 9600 baud.
#include "emulator_process.h"
#include "rd64kv32.h"
#include "stats.h"
#include "wire.h"

#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <thread>

namespace {

constexpr int kExchanges = 3000;
constexpr double kBitsPerByte = 10; // 8N1: start, eight data bits, stop
constexpr double kBaud = 9600;

const std::string kFrame = "\x1b|72|01|\x1b"; // a reading: prints nothing, so the roll lasts

struct Exchange {
    double micros;
    std::size_t variables; // bytes of variables data the printer sent
};

Exchange exchangeOnce()
{
    char variables[RD64KV32_VARIABLES_MAX + 1];
    std::int32_t reserved = 0, ack = 0, st1 = 0, st2 = 0;
    const auto t0 = bench::Clock::now();
    if (IniPortaStr("COM1") == 0)
        throw std::runtime_error("the emulator's port did not open");
    const std::int32_t sent = FormataTX(kFrame.c_str());
    Status_Rd64KV(&reserved, &ack, &st1, &st2);
    Le_Variaveis(variables);
    FechaPorta();
    const auto t1 = bench::Clock::now();
    if (sent != 0 || ack != wire::kAck)
        throw std::runtime_error("an exchange failed: FormataTX " + std::to_string(sent));
    return {bench::micros(t1 - t0), static_cast<std::size_t>(reserved)};
}

void rawMode(int fd)
{
    termios t{};
    tcgetattr(fd, &t);
    cfmakeraw(&t);
    tcsetattr(fd, TCSANOW, &t);
}

bool readExactly(int fd, char *into, std::size_t size)
{
    std::size_t got = 0;
    while (got < size) {
        if (!emulator_test::readable(fd, bench::Clock::now() + std::chrono::seconds(5)))
            return false;
        const ssize_t n = read(fd, into + got, size - got);
        if (n > 0)
            got += static_cast<std::size_t>(n);
        else if (n < 0 && errno != EINTR && errno != EAGAIN)
            return false;
    }
    return true;
}

// Write the request's bytes, read back as many bytes as the printer's reply;
// the peer answers every request with a ready-made reply of that size.
std::vector<double> floorSamples(std::size_t requestBytes, std::size_t replyBytes)
{
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
        throw std::runtime_error("no pseudo-terminal");
    const int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
    rawMode(slave);
    rawMode(master);
    std::thread peer([&] {
        std::vector<char> request(requestBytes);
        const std::string reply(replyBytes, 'r');
        while (readExactly(master, request.data(), request.size())) {
            if (write(master, reply.data(), reply.size()) != static_cast<ssize_t>(reply.size()))
                return;
        }
    });
    const std::string request(requestBytes, 'q');
    std::vector<char> reply(replyBytes);
    std::vector<double> samples;
    for (int i = 0; i < kExchanges; ++i) {
        const auto t0 = bench::Clock::now();
        if (write(slave, request.data(), request.size()) != static_cast<ssize_t>(request.size()) ||
            !readExactly(slave, reply.data(), reply.size()))
            throw std::runtime_error("the echo peer stopped");
        samples.push_back(bench::micros(bench::Clock::now() - t0));
    }
    close(slave);
    peer.join(); // the peer's read ends when the slave side closes
    close(master);
    return samples;
}

} // namespace

int main()
{
    emulator_test::EmulatorProcess printer({"--roll", "1000000"});
    if (printer.device().empty()) {
        std::fprintf(stderr, "exchange_bench: fiscal-emulator did not start\n");
        return 1;
    }
    setenv("RD64KV32_COM1", printer.device().c_str(), 1);

    std::vector<double> samples;
    std::size_t variables = 0;
    for (int i = 0; i < kExchanges; ++i) {
        if (i % 100 == 0)
            printer.log(); // keeps its log pipe from filling and stalling it
        const Exchange e = exchangeOnce();
        samples.push_back(e.micros);
        variables = e.variables;
    }
    const std::size_t request = kFrame.size() + wire::kOverhead;
    const std::size_t reply = 1 + wire::kOverhead + 2 + variables;
    std::vector<double> floor = floorSamples(request, reply);

    const double median = bench::percentile(samples, 50);
    const double floorMedian = bench::percentile(floor, 50);
    bench::row("Exchange via librd64kv32 + emulator, median (3000)", median, "us");
    bench::row("Exchange via librd64kv32 + emulator, 99th percentile",
               bench::percentile(samples, 99), "us");
    bench::row("Floor: same bytes over a bare pty pair, median", floorMedian, "us");
    bench::row("Floor: same bytes over a bare pty pair, 99th percentile",
               bench::percentile(floor, 99), "us");
    bench::row("Exchange ratio library+emulator / floor (medians)", median / floorMedian, "x");

    const double wireBytes = static_cast<double>(request + reply);
    const double ownBytes = static_cast<double>(kFrame.size() + 2 + variables);
    bench::row("Bytes on the wire per exchange (reading 72)", wireBytes, "bytes");
    bench::row("Frame, status and variables' own bytes", ownBytes, "bytes");
    bench::row("Wire bytes / own bytes", wireBytes / ownBytes, "x");
    bench::row("Time on the line at 9600 baud, whole exchange",
               wireBytes * kBitsPerByte / kBaud * 1000, "ms");
    bench::row("Time at 9600 baud for the own bytes alone", ownBytes * kBitsPerByte / kBaud * 1000,
               "ms");
    return 0;
}
