// The cost of one exchange through librd64kv32.so against fiscal-emulator on
// a pseudo-terminal, beside the floor: the same opening, configuring and
// closing of the device and the same bytes written and read back, with a
// trivial echo peer. Also what the envelope costs on the wire, and exchanges
// at a real line speed (fiscal-emulator --pace) beside their time on the wire
// plus the printing.
#include "emulator_process.h"
#include "rd64kv32.h"
#include "stats.h"
#include "wire.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <thread>

#include <sys/file.h>
#include <sys/ioctl.h>

namespace {

constexpr int kExchanges = 3000;
constexpr double kBitsPerByte = 10; // 8N1: start, eight data bits, stop
constexpr double kBaud = 9600;

const std::string kFrame = "\x1b|72|01|\x1b"; // a reading: prints nothing, so the roll lasts
const std::string kSale = "\x1b|09|COD3888006-18|Produto Numero 1 Tervalic|FF|0001|10|0000|\x1b";
const std::string kCheck = "\x1b|57|999999|Marvinho|Curitiba|01|Janeiro|2000|51|10|01|06|18|50|"
                           "54|71|02|05|08|10|12|Teste de cheques\r\n|\x1b";
constexpr int kLineMs = 25; // the emulator's printing time per line, given to it

struct Exchange {
    double micros;
    std::size_t variables; // bytes of variables data the printer sent
};

Exchange exchangeOnce(const std::string &frame = kFrame)
{
    char variables[RD64KV32_VARIABLES_MAX + 1];
    std::int32_t reserved = 0, ack = 0, st1 = 0, st2 = 0;
    const auto t0 = bench::Clock::now();
    if (IniPortaStr("COM1") == 0)
        throw std::runtime_error("the emulator's port did not open");
    const std::int32_t sent = FormataTX(frame.c_str());
    Status_Rd64KV(&reserved, &ack, &st1, &st2);
    Le_Variaveis(variables);
    FechaPorta();
    const auto t1 = bench::Clock::now();
    if (sent != 0 || ack != wire::kAck || st2 != 0)
        throw std::runtime_error("an exchange failed: FormataTX " + std::to_string(sent) + " ST2 " +
                                 std::to_string(st2));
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
    const std::string device = ptsname(master);
    // Held open, as the emulator holds its terminal, so the master sees no
    // hang-up between the opens.
    const int keep = open(device.c_str(), O_RDWR | O_NOCTTY);
    rawMode(keep);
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
        // What the library does around an exchange: open, lock, configure,
        // flush; then put the settings back and close.
        const int slave = open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        termios saved{}, raw{};
        if (slave < 0 || !isatty(slave) || flock(slave, LOCK_EX | LOCK_NB) != 0 ||
            tcgetattr(slave, &saved) != 0 || ioctl(slave, TIOCEXCL) != 0)
            throw std::runtime_error("the floor's terminal did not open");
        raw = saved;
        cfmakeraw(&raw);
        tcsetattr(slave, TCSANOW, &raw);
        tcgetattr(slave, &raw);
        tcflush(slave, TCIOFLUSH);
        tcflush(slave, TCIFLUSH);
        if (write(slave, request.data(), request.size()) != static_cast<ssize_t>(request.size()) ||
            !readExactly(slave, reply.data(), reply.size()))
            throw std::runtime_error("the echo peer stopped");
        tcflush(slave, TCIOFLUSH);
        tcsetattr(slave, TCSANOW, &saved);
        ioctl(slave, TIOCNXCL);
        close(slave);
        samples.push_back(bench::micros(bench::Clock::now() - t0));
    }
    close(keep);
    peer.join(); // the peer's read ends when the last slave side closes
    close(master);
    return samples;
}

// Exchanges at baud against the paced emulator, each beside its time on the
// wire (request, ACK, answer at 10 bits a byte) plus its printed lines.
void pacedRows(int baud)
{
    emulator_test::EmulatorProcess printer({"--pace", "--baud", std::to_string(baud), "--line-ms",
                                            std::to_string(kLineMs), "--roll", "1000000"});
    if (printer.device().empty())
        throw std::runtime_error("the paced fiscal-emulator did not start");
    setenv("RD64KV32_COM1", printer.device().c_str(), 1);
    setenv("RD64KV32_BAUD", std::to_string(baud).c_str(), 1);
    const int runs = baud < 100000 ? 10 : 40;
    for (const auto &[name, frame] :
         {std::pair{"reading", kFrame}, std::pair{"check", kCheck}, std::pair{"sale", kSale}}) {
        std::vector<double> took, expected, ratios;
        for (int i = 0; i < runs; ++i) {
            printer.log();
            printer.paper();
            const Exchange e = exchangeOnce(frame);
            const auto lines = std::ranges::count(printer.paper(), '\n');
            const double bytes =
                static_cast<double>(frame.size() + wire::kOverhead + wire::kAckSize +
                                    wire::kOverhead + 2 + e.variables);
            const double wire = bytes * kBitsPerByte / baud * 1e6 + 1000.0 * kLineMs * lines;
            took.push_back(e.micros / 1000);
            expected.push_back(wire / 1000);
            ratios.push_back(100 * e.micros / wire);
        }
        const std::string at = std::string("Paced ") + name + " at " + std::to_string(baud);
        bench::row((at + " baud: exchange, median").c_str(), bench::percentile(took, 50), "ms");
        bench::row((at + ": wire + printing, median").c_str(), bench::percentile(expected, 50),
                   "ms");
        bench::row((at + ": exchange / (wire+printing)").c_str(), bench::percentile(ratios, 50),
                   "%");
    }
    unsetenv("RD64KV32_BAUD");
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
    const std::size_t reply = wire::kAckSize + wire::kOverhead + 2 + variables;
    std::vector<double> floor = floorSamples(request, reply);

    const double median = bench::percentile(samples, 50);
    const double floorMedian = bench::percentile(floor, 50);
    bench::row("Exchange via librd64kv32 + emulator, median (3000)", median, "us");
    bench::row("Exchange via librd64kv32 + emulator, 99th percentile",
               bench::percentile(samples, 99), "us");
    bench::row("Floor: open, configure, same bytes, close; median", floorMedian, "us");
    bench::row("Floor: open, configure, same bytes, close; 99th pct", bench::percentile(floor, 99),
               "us");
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

    pacedRows(9600);
    pacedRows(115200);
    return 0;
}
