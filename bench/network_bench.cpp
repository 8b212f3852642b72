// One exchange through librd64kv32.so against the paced fiscal-emulator,
// on its pseudo-terminal and through Debian's ser2net on loopback in front
// of it (socket:// and rfc2217://, the latter also with TCP_NODELAY on
// ser2net's socket), at 9600 and 115200 baud, beside the exchange's time on
// the wire; and IniPortaStr's time each way.
#include "emulator_process.h"
#include "rd64kv32.h"
#include "ser2net.h"
#include "stats.h"
#include "wire.h"

#include <cstdio>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>

namespace {

constexpr double kBitsPerByte = 10;             // 8N1
const std::string kReading = "\x1b|72|01|\x1b"; // prints nothing: no printing time

// One exchange's timings; both are measured from the same start, so open_ms is included in
// exchange_ms.
struct Sample {
    double open_ms;
    double exchange_ms; // open, send, status, variables, close
    std::size_t variables;
};

// Opens COM1, which the library resolves through RD64KV32_COM1 as set by rows, sends the reading,
// then takes the status and the variables before closing; reserved comes back as the number of
// variables bytes the printer sent.
Sample exchangeOnce()
{
    char variables[RD64KV32_VARIABLES_MAX + 1];
    std::int32_t reserved = 0, ack = 0, st1 = 0, st2 = 0;
    const auto t0 = bench::Clock::now();
    // Only a return of 1 counts as opened here; any other value ends the benchmark.
    if (IniPortaStr("COM1") != 1)
        throw std::runtime_error("the port did not open");
    const auto opened = bench::Clock::now();
    const std::int32_t sent = FormataTX(kReading.c_str());
    Status_Rd64KV(&reserved, &ack, &st1, &st2);
    Le_Variaveis(variables);
    FechaPorta();
    const auto t1 = bench::Clock::now();
    if (sent != RD64KV32_OK || ack != wire::kAck)
        throw std::runtime_error(std::string("an exchange failed: ") + variables);
    return {bench::micros(opened - t0) / 1000, bench::micros(t1 - t0) / 1000,
            static_cast<std::size_t>(reserved)};
}

void rows(int baud)
{
    emulator_test::EmulatorProcess printer(
        {"--pace", "--baud", std::to_string(baud), "--roll", "1000000"});
    if (printer.device().empty())
        throw std::runtime_error("the paced fiscal-emulator did not start");
    setenv("RD64KV32_BAUD", std::to_string(baud).c_str(), 1);
    const int runs = baud < 100000 ? 20 : 60;
    const std::string at = " at " + std::to_string(baud);
    std::size_t variables = 0;
    // Without a form, the library opens the emulator's pseudo-terminal itself; with one, a ser2net
    // of that form is started in front of the same emulator.
    const std::pair<const char *, std::optional<peers::Form>> ways[] = {
        {"pty", std::nullopt},
        {"socket", peers::Form::Raw},
        {"rfc2217", peers::Form::Rfc2217},
        {"rfc2217 nodelay", peers::Form::Rfc2217NoDelay}};
    for (const auto &[way, form] : ways) {
        // Made afresh on each pass, so each way's ser2net is destroyed before the next way starts.
        std::unique_ptr<peers::Ser2net> server;
        if (form)
            server = std::make_unique<peers::Ser2net>(*form, printer.device(), baud);
        // The library finds COM1 by this variable: the server's URL, or else the device path.
        setenv("RD64KV32_COM1", server ? server->url().c_str() : printer.device().c_str(), 1);
        std::vector<double> open, exchange;
        for (int i = 0; i < runs; ++i) {
            printer.log();
            const Sample s = exchangeOnce();
            open.push_back(s.open_ms);
            exchange.push_back(s.exchange_ms);
            // Only the last run's count is kept; the wire time below assumes every way's reply has
            // the same size.
            variables = s.variables;
        }
        bench::row((std::string("Reading") + at + " via " + way + ": exchange, median").c_str(),
                   bench::percentile(exchange, 50), "ms");
        bench::row((std::string("Reading") + at + " via " + way + ": IniPortaStr, median").c_str(),
                   bench::percentile(open, 50), "ms");
    }
    // Request, ACK, reply envelope, two status bytes and the variables; at 10 bits a byte, 100
    // bytes take 100 × 10 / 9600 × 1000 ≈ 104 ms at 9600 baud.
    const double bytes = static_cast<double>(kReading.size() + wire::kOverhead + wire::kAckSize +
                                             wire::kOverhead + 2 + variables);
    bench::row(("Reading" + at + ": its bytes' time on the wire").c_str(),
               bytes * kBitsPerByte / baud * 1000, "ms");
    // Cleared so the next call to rows starts without this call's settings.
    unsetenv("RD64KV32_BAUD");
    unsetenv("RD64KV32_COM1");
}

} // namespace

int main()
{
    // rows throws when the emulator does not start, a port does not open or an exchange fails; the
    // message goes to stderr and the exit status is 1.
    try {
        rows(9600);
        rows(115200);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "network_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
