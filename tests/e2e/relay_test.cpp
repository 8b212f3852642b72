// The real library and fiscal-emulator with a relay between them that
// delivers each request more than once, whole or damaged, at several
// delays: the sale runs at most once, and what FormataTX and Status_Rd64KV
// report is what the printer did.
#include "emulator_process.h"
#include "named_rows.h"
#include "one_exchange.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <sys/eventfd.h>

namespace {

using named_rows::PrintTo;

using namespace emulator_test;

const std::string kSale = frame("09", {"1", "CAFE", "FF", "2", "450", "0"});
const std::string kReading = frame("72", {"01"}); // changes nothing

// Whole is the request as encoded; Damaged flips bit 0x20 of one byte past the header;
// NumberDamaged flips bit 0x40 of byte 1.
enum class Copy { Whole, Damaged, NumberDamaged };

std::string delivered(Copy copy, std::string_view frame, std::uint32_t number)
{
    // Re-encoded with the same number the library gave the request, so a whole copy is
    // indistinguishable from the original.
    std::string bytes = *wire::encode_request(frame, number);
    if (copy == Copy::Damaged)
        bytes[wire::kHeader + 3] ^= 0x20;
    if (copy == Copy::NumberDamaged)
        bytes[1] ^= 0x40;
    return bytes;
}

// Between the library's pseudo-terminal and the printer's line: what the
// printer sends goes back as it is; each request goes on as copies, the
// first at once and each next one apart later.
class Relay {
public:
    Relay(const std::string &printer, std::vector<Copy> copies, std::chrono::milliseconds apart)
        : m_printer(printer), m_copies(std::move(copies)), m_apart(apart)
    {
        // The library opens the pseudo-terminal's other end, device(); this end is where its bytes
        // arrive.
        m_master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (m_master < 0 || grantpt(m_master) != 0 || unlockpt(m_master) != 0)
            throw std::runtime_error("no pseudo-terminal");
        m_device = ptsname(m_master);
        // Held open so the line stays up between the library's opens.
        m_hold = open(m_device.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        // Written by the destructor to wake run's poll and end the thread.
        m_stop = eventfd(0, EFD_CLOEXEC);
        m_thread = std::thread([this] { run(); });
    }
    ~Relay()
    {
        const std::uint64_t one = 1;
        // The thread must stop before its descriptors are closed below; if the wake-up cannot be
        // written, the join would never return.
        if (write(m_stop, &one, sizeof one) != sizeof one)
            std::abort();
        m_thread.join();
        for (const int fd : {m_master, m_hold, m_stop})
            close(fd);
    }
    Relay(const Relay &) = delete;
    Relay &operator=(const Relay &) = delete;

    const std::string &device() const { return m_device; }
    // Every copy of every request is on the printer's line.
    bool all_sent() const { return m_pending == 0; }

private:
    // Sends the copies whose time has come, then polls the stop event, the library's side and the
    // printer's side. Printer bytes go back to the library unchanged. Library bytes go to the
    // decoder, and each whole frame schedules one copy per entry of m_copies, spaced m_apart
    // apart. For example, Thrice at 20 ms gives copies at +0, +20 and +40 ms.
    void run()
    {
        wire::Decoder decoder;
        std::vector<std::pair<Clock::time_point, std::string>> due;
        for (;;) {
            const auto now = Clock::now();
            while (!due.empty() && due.front().first <= now) {
                m_printer.send_raw(due.front().second);
                due.erase(due.begin());
                --m_pending;
            }
            int wait = -1;
            // With nothing due the poll waits without limit (-1); otherwise only until the first
            // copy is due.
            if (!due.empty())
                wait = static_cast<int>(
                    std::chrono::ceil<std::chrono::milliseconds>(due.front().first - now).count());
            pollfd fds[3] = {
                {m_stop, POLLIN, 0}, {m_master, POLLIN, 0}, {m_printer.fd(), POLLIN, 0}};
            // A poll error or the stop event ends the thread.
            if (poll(fds, 3, wait) < 0 || fds[0].revents)
                return;
            char buffer[4096];
            if (fds[2].revents & POLLIN) {
                const ssize_t n = read(m_printer.fd(), buffer, sizeof buffer);
                if (n > 0 && write(m_master, buffer, static_cast<std::size_t>(n)) != n)
                    return;
            }
            if (!(fds[1].revents & POLLIN))
                continue;
            const ssize_t n = read(m_master, buffer, sizeof buffer);
            // A failed read (n ≤ 0) is taken as no bytes.
            for (std::string_view in(buffer, static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
                 !in.empty();) {
                // The decoder may take only part of the input, so the loop feeds it until all is
                // consumed; only complete frames are copied.
                const auto step = decoder.feed(in);
                in.remove_prefix(step.consumed);
                if (step.event != wire::Decoder::Event::Frame)
                    continue;
                auto at = Clock::now();
                for (const Copy copy : m_copies) {
                    due.emplace_back(at, delivered(copy, decoder.payload(), decoder.number()));
                    ++m_pending;
                    at += m_apart;
                }
            }
        }
    }

    FarEnd m_printer;
    std::vector<Copy> m_copies;
    std::chrono::milliseconds m_apart;
    std::string m_device;
    int m_master = -1;
    int m_hold = -1;
    int m_stop = -1;
    // Atomic: the test thread reads it through all_sent while this thread counts copies up when
    // scheduled and down when sent.
    std::atomic<int> m_pending{0};
    std::thread m_thread;
};

long items_in(const std::string &variables)
{
    const auto at = variables.find("ITENS=");
    // -1 when there is no ITENS; otherwise stol reads the number right after "ITENS=".
    return at == std::string::npos ? -1 : std::stol(variables.substr(at + 6));
}

struct RelayCase {
    std::string name;
    std::vector<Copy> copies;
    std::chrono::milliseconds apart;
};

// Seven patterns times three spacings give 21 cases, each named pattern plus spacing, such as
// "TwiceAtOnce".
std::vector<RelayCase> relay_cases()
{
    const std::vector<std::pair<std::string, std::vector<Copy>>> patterns = {
        {"Twice", {Copy::Whole, Copy::Whole}},
        {"Thrice", {Copy::Whole, Copy::Whole, Copy::Whole}},
        {"DamagedThenWhole", {Copy::Damaged, Copy::Whole}},
        {"WholeThenDamaged", {Copy::Whole, Copy::Damaged}},
        {"DamagedWholeWhole", {Copy::Damaged, Copy::Whole, Copy::Whole}},
        {"NumberDamagedThenWhole", {Copy::NumberDamaged, Copy::Whole}},
        {"WholeThenNumberDamaged", {Copy::Whole, Copy::NumberDamaged}},
    };
    std::vector<RelayCase> cases;
    for (const auto &[name, copies] : patterns) {
        for (const auto &[gap, apart] :
             {std::pair{"AtOnce", 0ms}, std::pair{"Apart", 20ms}, std::pair{"LongApart", 300ms}})
            cases.push_back({name + gap, copies, apart});
    }
    return cases;
}

class Relayed : public testing::TestWithParam<RelayCase> {};

TEST_P(Relayed, ASaleRunsAtMostOnceAndTheLibrarySaysWhetherItDid)
{
    EmulatorProcess p;
    ASSERT_FALSE(p.device().empty()) << p.log();
    Relay relay(p.device(), GetParam().copies, GetParam().apart);
    setenv("RD64KV32_COM1", relay.device().c_str(), 1);
    const auto sale = library_test::exchange_once(kSale);
    // The copies still on their way, then the printer's receipt.
    const auto deadline = Clock::now() + kNoHang;
    while (!relay.all_sent() && Clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(relay.all_sent());
    const auto now = library_test::exchange_once(kReading);
    ASSERT_TRUE(now.answered()) << p.log();
    const long items = items_in(now.variables);
    // The exchange itself succeeds either way; only the ACK or NAK byte says whether the sale ran.
    ASSERT_EQ(sale.result, RD64KV32_OK) << p.log();
    ASSERT_EQ(sale.status, RD64KV32_OK);
    if (sale.ack == wire::kAck) {
        // Acknowledged: exactly one item, in the printer's later reading and in the sale's own
        // answer, however many copies arrived.
        EXPECT_EQ(items, 1) << p.log();
        EXPECT_EQ(items_in(sale.variables), 1);
    } else {
        EXPECT_EQ(sale.ack, wire::kNak);
        EXPECT_EQ(items, 0) << "the NAK said it did not run\n" << p.log();
    }
    unsetenv("RD64KV32_COM1");
}

// ByName gives each instance its case's name.
INSTANTIATE_TEST_SUITE_P(Line, Relayed, testing::ValuesIn(relay_cases()), named_rows::ByName());

} // namespace
