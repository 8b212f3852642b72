// fiscal-emulator: a fiscal receipt printer on a pseudo-terminal (or a serial
// device) for librd64kv32. Paper goes to standard output, everything else to
// standard error; trigger names typed on standard input make it fail on purpose.
#include "cp1252.h"
#include "line.h"
#include "line_speed.h"
#include "printer.h"
#include "triggers.h"
#include "wire.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include <getopt.h>
#include <poll.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace {

using namespace emulator;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// A request that stops for this long partway is dropped, as the library's
// default byte time-out would drop an answer.
constexpr milliseconds kRequestGap{500};
// How long a hang-up waits for the far side to take the half answer: a
// pseudo-terminal throws away what is unread when it closes.
constexpr milliseconds kDrainWait{1000};
// How often a wait for the far side to read looks again; nothing signals it.
constexpr milliseconds kDrainPoll{10};
// A device's DTR and RTS stay down this long on a hang-up.
constexpr milliseconds kLinesDown{1000};
// Larger requests are taken as damaged; no command comes near it.
constexpr std::uint32_t kRequestLimit = 1u << 16;
constexpr std::size_t kOversizeVariables = 4000;

struct Options {
    std::string link;
    std::string device;
    int baud = 9600;
    int roll = 3000;
    int byte_pause_ms = 50;
    std::vector<Trigger> triggers;
};

void usage(std::FILE *to)
{
    std::fprintf(to,
                 "usage: fiscal-emulator [--link PATH | --device PATH [--baud N]] [--roll LINES]\n"
                 "                       [--byte-pause-ms MS] [--fault NAME]...\n"
                 "  --link PATH        also make a symbolic link to the new pseudo-terminal\n"
                 "  --device PATH      serve this serial device instead of a pseudo-terminal\n"
                 "  --baud N           its line speed, 1200 to 230400 (default 9600)\n"
                 "  --roll LINES       lines of paper on a fresh roll (default 3000)\n"
                 "  --byte-pause-ms MS pause between the bytes of a slow reply (default 50)\n"
                 "  --fault NAME       set a condition or arm a fault at start; repeatable\n"
                 "trigger names (also typed on standard input, one a line):\n ");
    for (const auto &t : kTriggers)
        std::fprintf(to, " %.*s", static_cast<int>(t.name.size()), t.name.data());
    std::fprintf(to, "\n");
}

bool parse_int(const char *text, int low, int high, int &into)
{
    char *end = nullptr;
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    if (errno || end == text || *end || value < low || value > high)
        return false;
    into = static_cast<int>(value);
    return true;
}

// Fills options; false after a message on standard error.
bool parse_options(int argc, char **argv, Options &o, bool &help)
{
    static const option kLong[] = {{"link", required_argument, nullptr, 'l'},
                                   {"device", required_argument, nullptr, 'd'},
                                   {"baud", required_argument, nullptr, 'b'},
                                   {"roll", required_argument, nullptr, 'r'},
                                   {"byte-pause-ms", required_argument, nullptr, 'p'},
                                   {"fault", required_argument, nullptr, 'f'},
                                   {"help", no_argument, nullptr, 'h'},
                                   {nullptr, 0, nullptr, 0}};
    opterr = 0;
    for (int c; (c = getopt_long(argc, argv, "", kLong, nullptr)) != -1;) {
        switch (c) {
        case 'l':
            o.link = optarg;
            break;
        case 'd':
            o.device = optarg;
            break;
        case 'b':
            if (!parse_int(optarg, 1200, 230400, o.baud) || !wire::speed_code(o.baud)) {
                std::fprintf(stderr, "fiscal-emulator: --baud %s is not a line speed\n", optarg);
                return false;
            }
            break;
        case 'r':
            if (!parse_int(optarg, 1, 1000000, o.roll)) {
                std::fprintf(stderr, "fiscal-emulator: --roll %s is not 1 to 1000000 lines\n",
                             optarg);
                return false;
            }
            break;
        case 'p':
            if (!parse_int(optarg, 0, 60000, o.byte_pause_ms)) {
                std::fprintf(stderr, "fiscal-emulator: --byte-pause-ms %s is not 0 to 60000\n",
                             optarg);
                return false;
            }
            break;
        case 'f':
            if (const auto t = trigger_named(optarg)) {
                o.triggers.push_back(*t);
            } else {
                std::fprintf(stderr, "fiscal-emulator: no trigger is named %s\n", optarg);
                return false;
            }
            break;
        case 'h':
            help = true;
            return true;
        default:
            std::fprintf(stderr, "fiscal-emulator: unknown option or missing value: %s\n",
                         argv[optind - 1]);
            return false;
        }
    }
    if (optind < argc) {
        std::fprintf(stderr, "fiscal-emulator: unexpected argument: %s\n", argv[optind]);
        return false;
    }
    if (!o.link.empty() && !o.device.empty()) {
        std::fprintf(stderr, "fiscal-emulator: --link is for a pseudo-terminal, not --device\n");
        return false;
    }
    return true;
}

void write_all(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t n = write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

void say(const std::string &text)
{
    write_all(STDERR_FILENO, "fiscal-emulator: " + text + "\n");
}

// What is still to go out on the line, in steps: each waits its pause once
// the one before it is done, sends its bytes, then does its action.
struct Step {
    enum class Action { None, HangUp, Raise };
    milliseconds pause{0};
    std::string bytes;
    Action action = Action::None;
};

class Emulator {
public:
    Emulator(Options options, std::unique_ptr<Line> line)
        : m_options(std::move(options)), m_line(std::move(line)), m_printer(m_options.roll),
          m_decoder(kRequestLimit)
    {
    }

    void announce() const
    {
        write_all(STDERR_FILENO, "RD64KV32_COM1=" + m_line->device_path() + "\n");
        if (!m_line->link().empty())
            say("linked " + m_line->link() + " -> " + m_line->device_path());
    }

    void take(Trigger t)
    {
        if (t == Trigger::Clear)
            m_pending.clear();
        if (is_one_shot(t)) {
            m_pending.push_back(t);
            say("armed for the next command: " + std::string(name_of(t)));
        } else {
            m_printer.apply(t);
            say("now: " + std::string(name_of(t)) + " (paper left " +
                std::to_string(m_printer.paper_left()) + " lines)");
        }
    }

    // Runs until a signal on signal_fd or the end of standard input; 0 when
    // it ended so, 1 when the line failed.
    int run(int signal_fd)
    {
        bool input_open = true;
        std::string typed;
        for (;;) {
            const auto now = Clock::now();
            auto wake = Clock::time_point::max();
            bool want_write = false;
            if (m_decoder.in_frame())
                wake = std::min(wake, m_last_byte + kRequestGap);
            if (!m_outbox.empty()) {
                if (now < m_ready_at)
                    wake = std::min(wake, m_ready_at);
                else if (!m_outbox.front().bytes.empty())
                    want_write = true;
                else
                    wake = std::min(wake, now + kDrainPoll);
            }
            int timeout = -1;
            if (wake != Clock::time_point::max())
                timeout = static_cast<int>(std::clamp<long long>(
                    std::chrono::ceil<milliseconds>(wake - now).count(), 0, INT_MAX));

            pollfd fds[3] = {
                {signal_fd, POLLIN, 0},
                {input_open ? STDIN_FILENO : -1, POLLIN, 0},
                {m_line->fd(), static_cast<short>(POLLIN | (want_write ? POLLOUT : 0)), 0}};
            if (poll(fds, 3, timeout) < 0) {
                if (errno == EINTR)
                    continue;
                say(std::string("poll failed: ") + std::strerror(errno));
                return 1;
            }
            if (fds[0].revents) {
                say("stopped by a signal");
                return 0;
            }
            if (fds[1].revents) {
                char buffer[512];
                const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
                if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) {
                    say("standard input closed");
                    return 0;
                }
                if (n > 0)
                    typed.append(buffer, static_cast<std::size_t>(n));
                for (std::size_t end; (end = typed.find('\n')) != std::string::npos;) {
                    typed_line(typed.substr(0, end));
                    typed.erase(0, end + 1);
                }
            }
            if (fds[2].revents & (POLLIN | POLLHUP | POLLERR)) {
                if (!receive())
                    return 1;
            }
            if (fds[2].revents & POLLOUT)
                send();
            if (!advance())
                return 1;
            if (m_decoder.in_frame() && Clock::now() - m_last_byte >= kRequestGap) {
                m_decoder.reset();
                say("a request stopped partway; dropped");
            }
        }
    }

private:
    void typed_line(std::string text)
    {
        const auto first = text.find_first_not_of(" \t\r");
        if (first == std::string::npos)
            return;
        text = text.substr(first, text.find_last_not_of(" \t\r") + 1 - first);
        if (const auto t = trigger_named(text)) {
            take(*t);
            return;
        }
        std::string names;
        for (const auto &n : kTriggers)
            names += " " + std::string(n.name);
        say("no trigger is named \"" + text + "\"; try:" + names);
    }

    bool receive()
    {
        char buffer[4096];
        const ssize_t n = read(m_line->fd(), buffer, sizeof buffer);
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            return true;
        if (n <= 0) {
            say("the line went down: " + std::string(n < 0 ? std::strerror(errno) : "end of file"));
            return false;
        }
        m_last_byte = Clock::now();
        std::string_view in(buffer, static_cast<std::size_t>(n));
        while (!in.empty()) {
            const auto step = m_decoder.feed(in);
            in.remove_prefix(step.consumed);
            if (step.event == wire::Decoder::Event::Frame)
                request(m_decoder.payload());
            else if (step.event == wire::Decoder::Event::Damaged)
                damaged();
        }
        return true;
    }

    std::optional<Trigger> next_fault()
    {
        if (m_pending.empty())
            return std::nullopt;
        const Trigger t = m_pending.front();
        m_pending.pop_front();
        return t;
    }

    void queue(Step step)
    {
        if (m_outbox.empty())
            m_ready_at = Clock::now() + step.pause;
        m_outbox.push_back(std::move(step));
    }

    void damaged()
    {
        // A reply the far side gave up on is not finished; it now waits for this one.
        m_outbox.clear();
        const auto answer = m_printer.refusal();
        queue({milliseconds(0), std::string(1, static_cast<char>(wire::kNak)) +
                                    *wire::encode_answer(answer, m_decoder.number())});
        say("damaged request: NAK " + status_text(answer));
    }

    void request(const std::string &frame)
    {
        m_outbox.clear();
        const auto fault = next_fault();
        if (fault == Trigger::Silent) {
            say("request taken, no reply (silent)");
            return;
        }
        if (fault == Trigger::Nak) {
            const auto answer = m_printer.refusal();
            queue({milliseconds(0), std::string(1, static_cast<char>(wire::kNak)) +
                                        *wire::encode_answer(answer, m_decoder.number())});
            say("request refused: NAK " + status_text(answer) + " (nak)");
            return;
        }
        auto answer = m_printer.execute(frame);
        write_all(STDOUT_FILENO, cp1252::toUtf8(m_printer.take_paper()));
        if (fault == Trigger::Oversize) {
            answer.variables += "\r\n";
            for (int n = 1; answer.variables.size() < kOversizeVariables; ++n)
                answer.variables += "EXCESSO " + std::to_string(n) + "\r\n";
        }
        std::string envelope = *wire::encode_answer(answer, m_decoder.number());
        if (fault == Trigger::Damaged) {
            // One bit of the payload, which sits between the header and the CRC.
            envelope[wire::kHeader + (envelope.size() - wire::kOverhead) / 2] ^= 0x10;
        }
        const std::string reply = static_cast<char>(wire::kAck) + envelope;
        if (fault == Trigger::Slow) {
            for (const char c : reply)
                queue({milliseconds(m_options.byte_pause_ms), std::string(1, c)});
        } else if (fault == Trigger::HangUp) {
            queue(
                {milliseconds(0), reply.substr(0, 1 + envelope.size() / 2), Step::Action::HangUp});
        } else {
            queue({milliseconds(0), reply});
        }
        const std::string why = fault ? " (" + std::string(name_of(*fault)) + ")" : "";
        say(m_printer.last_command() + ": ACK " + status_text(answer) + why);
    }

    static std::string status_text(const wire::Answer &a)
    {
        return "ST1=" + std::to_string(a.st1) + " ST2=" + std::to_string(a.st2);
    }

    void send()
    {
        std::string &bytes = m_outbox.front().bytes;
        const ssize_t n = write(m_line->fd(), bytes.data(), bytes.size());
        if (n > 0)
            bytes.erase(0, static_cast<std::size_t>(n));
        if (!bytes.empty() || m_outbox.front().action != Step::Action::HangUp)
            return;
        m_drain_until = Clock::now() + kDrainWait;
        m_seen_unread = false;
    }

    // Finishes the steps whose bytes are out; false when the line is lost.
    bool advance()
    {
        while (!m_outbox.empty() && m_outbox.front().bytes.empty() && Clock::now() >= m_ready_at) {
            const Step::Action action = m_outbox.front().action;
            if (action == Step::Action::HangUp) {
                // A pseudo-terminal moves written bytes to the far side's queue
                // a moment later: hang up once they were seen there and read,
                // or when the far side takes too long.
                const int unread = m_line->unread();
                m_seen_unread = m_seen_unread || unread > 0;
                if ((unread > 0 || !m_seen_unread) && Clock::now() < m_drain_until)
                    return true;
                std::string why;
                if (!m_line->hang_up(why)) {
                    say("cannot bring the line back: " + why);
                    return false;
                }
                m_decoder.reset();
                if (m_line->is_pseudo_terminal()) {
                    say("hung up; a new line takes its place");
                    announce();
                } else {
                    say("hung up: DTR and RTS down");
                    m_outbox.pop_front();
                    queue({kLinesDown, "", Step::Action::Raise});
                    continue;
                }
            } else if (action == Step::Action::Raise) {
                m_line->raise();
                say("DTR and RTS up again");
            }
            m_outbox.pop_front();
            if (!m_outbox.empty())
                m_ready_at = Clock::now() + m_outbox.front().pause;
        }
        return true;
    }

    Options m_options;
    std::unique_ptr<Line> m_line;
    Printer m_printer;
    wire::Decoder m_decoder;
    std::deque<Trigger> m_pending;
    std::deque<Step> m_outbox;
    Clock::time_point m_ready_at;
    Clock::time_point m_drain_until;
    bool m_seen_unread = false;
    Clock::time_point m_last_byte;
};

} // namespace

int main(int argc, char **argv)
{
    Options options;
    bool help = false;
    if (!parse_options(argc, argv, options, help)) {
        usage(stderr);
        return 2;
    }
    if (help) {
        usage(stderr);
        return 0;
    }

    // Signals arrive as readable data, so a wait in poll() ends cleanly.
    // A shell may start a background job with SIGINT ignored; reset, then
    // blocked, both reach the signal descriptor.
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    sigprocmask(SIG_BLOCK, &stops, nullptr);
    const int signal_fd = signalfd(-1, &stops, SFD_CLOEXEC);
    // A reader of the paper that goes away must not end the printer.
    std::signal(SIGPIPE, SIG_IGN);

    std::string why;
    auto line = options.device.empty() ? Line::pseudo_terminal(options.link, why)
                                       : Line::device(options.device, options.baud, why);
    if (!line || signal_fd < 0) {
        say(line ? std::string("no signal descriptor: ") + std::strerror(errno) : why);
        return 1;
    }
    Emulator emulator(options, std::move(line));
    emulator.announce();
    for (const Trigger t : options.triggers)
        emulator.take(t);
    say("type a trigger name and Enter to fail on purpose; Ctrl+C or Ctrl+D ends");
    return emulator.run(signal_fd);
}
