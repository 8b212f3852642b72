// fiscal-emulator as a child process for the tests: its standard input to
// type trigger names, its paper and its log read back, and the far end of its
// line to talk the envelope over. Every wait here is bounded.
#pragma once

#include "wire.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace emulator_test {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Far beyond any wait of the emulator's own, the longest of which is the 5 s
// it takes at most to finish an acknowledged answer after a stop, with room
// for a machine at load 8: only a hang waits this long.
constexpr auto kNoHang = 15s;

// Waits for fd to turn readable until deadline; EINTR retried.
inline bool readable(int fd, Clock::time_point deadline)
{
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        pollfd p{fd, POLLIN, 0};
        const int n = poll(&p, 1, static_cast<int>(std::max<long long>(left.count(), 0)));
        if (n > 0)
            return true;
        if (n == 0 || errno != EINTR)
            return false;
    }
}

// Appends what fd has now to into; false at end of file or error.
inline bool drain(int fd, std::string &into)
{
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n > 0) {
            into.append(buffer, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        return n < 0 && errno == EAGAIN;
    }
}

// A file's bytes, all of them.
inline std::string bytes_of(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// A state file without the zeros made ahead for records.
inline std::string content_of(const std::string &path)
{
    std::string bytes = bytes_of(path);
    bytes.resize(bytes.find_last_not_of('\0') + 1);
    return bytes;
}

inline void put(const std::string &path, const std::string &bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

// A folder of its own for each test's files.
class TempDir {
public:
    TempDir()
    {
        char pattern[] = "/tmp/emulator-test-XXXXXX";
        m_path = mkdtemp(pattern);
    }
    ~TempDir() { std::filesystem::remove_all(m_path); }
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    std::string operator/(const std::string &name) const { return m_path + "/" + name; }
    const std::string &path() const { return m_path; }

private:
    std::string m_path;
};

class EmulatorProcess {
public:
    // Starts program (fiscal-emulator, or fiscal-printer with no display)
    // under the locale lang alone, whatever the caller's LANG, LANGUAGE and
    // LC_* say (so its log is English by default), and waits (at most kNoHang)
    // for it to name its device.
    explicit EmulatorProcess(const std::vector<std::string> &args = {},
                             const std::string &lang = "C.UTF-8",
                             const char *program = FISCAL_EMULATOR)
    {
        // Built before fork: the child only makes exec-safe calls.
        std::vector<std::string> env{"LANG=" + lang, "QT_QPA_PLATFORM=offscreen"};
        for (char **e = environ; *e; ++e) {
            const std::string_view v = *e;
            if (!v.starts_with("LANG=") && !v.starts_with("LANGUAGE=") && !v.starts_with("LC_") &&
                !v.starts_with("QT_QPA_PLATFORM="))
                env.emplace_back(v);
        }
        std::vector<char *> envp;
        for (auto &v : env)
            envp.push_back(v.data());
        envp.push_back(nullptr);
        std::vector<char *> argv{const_cast<char *>(program)};
        for (const auto &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        int in[2], out[2], err[2];
        if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC) || pipe2(err, O_CLOEXEC))
            throw std::runtime_error("no pipes");
        m_pid = fork();
        if (m_pid == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            dup2(err[1], 2);
            execve(argv[0], argv.data(), envp.data());
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        close(err[1]);
        m_in = in[1];
        m_out = out[0];
        m_err = err[0];
        fcntl(m_out, F_SETFL, O_NONBLOCK);
        fcntl(m_err, F_SETFL, O_NONBLOCK);
        if (wait_for_log("RD64KV32_COM1=", kNoHang))
            m_device = device_named_last();
    }

    ~EmulatorProcess()
    {
        close_input();
        if (m_pid > 0 && wait_exit(kNoHang) == kStillRunning) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        close(m_out);
        close(m_err);
    }

    EmulatorProcess(const EmulatorProcess &) = delete;
    EmulatorProcess &operator=(const EmulatorProcess &) = delete;

    static constexpr int kStillRunning = -1000;

    pid_t pid() const { return m_pid; }
    // The test's ends of the program's standard output and error.
    int paper_fd() const { return m_out; }
    int log_fd() const { return m_err; }
    // Empty when the program did not start serving.
    const std::string &device() const { return m_device; }

    // The device in the last RD64KV32_COM1= line of the log.
    std::string device_named_last()
    {
        const auto at = log().rfind("RD64KV32_COM1=");
        if (at == std::string::npos)
            return {};
        const auto start = at + std::string_view("RD64KV32_COM1=").size();
        return m_log.substr(start, m_log.find('\n', start) - start);
    }

    // The line a hang-up put in place of the old one, once its whole name
    // is announced: the note that it was hung up comes in a write of its
    // own, before the name. Empty when none came within wait.
    std::string line_after_hang_up(std::chrono::milliseconds wait)
    {
        const std::string_view note = "a new line takes its place";
        const std::string_view name = "RD64KV32_COM1=";
        if (!wait_for_log(note, wait))
            return {};
        const auto after = log().rfind(note);
        if (!wait_for_log(name, wait, after))
            return {};
        const auto start = m_log.find(name, after) + name.size();
        if (!wait_for_log("\n", wait, start))
            return {};
        return m_log.substr(start, m_log.find('\n', start) - start);
    }

    void type(std::string_view line)
    {
        const std::string text = std::string(line) + "\n";
        if (write(m_in, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
            throw std::runtime_error("cannot type to the emulator");
    }

    void close_input()
    {
        if (m_in >= 0)
            close(m_in);
        m_in = -1;
    }

    // Paper printed since the last call; waits up to wait for the first of it.
    std::string paper(std::chrono::milliseconds wait = 0ms)
    {
        std::string text;
        if (readable(m_out, Clock::now() + wait))
            drain(m_out, text);
        return text;
    }

    // The whole standard error so far.
    const std::string &log()
    {
        if (!m_log_ended)
            m_log_ended = !drain(m_err, m_log);
        return m_log;
    }

    bool wait_for_log(std::string_view needle, std::chrono::milliseconds wait, std::size_t from = 0)
    {
        const auto deadline = Clock::now() + wait;
        for (;;) {
            if (log().find(needle, from) != std::string::npos)
                return true;
            if (m_log_ended || !readable(m_err, deadline))
                return log().find(needle, from) != std::string::npos;
        }
    }

    // The exit status, 128 + signal for a signal, or kStillRunning.
    int wait_exit(std::chrono::milliseconds wait)
    {
        if (m_exit_status != kStillRunning)
            return m_exit_status;
        const auto deadline = Clock::now() + wait;
        for (;;) {
            int status = 0;
            const pid_t done = waitpid(m_pid, &status, WNOHANG);
            if (done == m_pid) {
                m_exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                return m_exit_status;
            }
            if (Clock::now() >= deadline)
                return kStillRunning;
            // waitpid has no time-out; a child's end raises no descriptor here.
            usleep(5000);
        }
    }

private:
    pid_t m_pid = -1;
    int m_in = -1, m_out = -1, m_err = -1;
    std::string m_device;
    std::string m_log;
    bool m_log_ended = false;
    int m_exit_status = kStillRunning;
};

// What a printer sends, split as it arrives: acknowledgements (ACK or NAK,
// number, CRC) and answer envelopes; other bytes are skipped.
struct Unit {
    int ack = -1; // an acknowledgement's ACK or NAK; -1 for an answer
    std::uint32_t number = 0;
    wire::Decoder::Event event = wire::Decoder::Event::None; // an answer's
    std::optional<wire::Answer> answer;
};

class UnitReader {
public:
    std::vector<Unit> feed(std::string_view in)
    {
        std::vector<Unit> units;
        m_pending.append(in);
        while (!m_pending.empty()) {
            const auto b = static_cast<unsigned char>(m_pending[0]);
            if (!m_decoder.in_frame() && (b == wire::kAck || b == wire::kNak)) {
                if (m_pending.size() < wire::kAckSize)
                    break;
                const auto *p = reinterpret_cast<const unsigned char *>(m_pending.data() + 1);
                const std::uint32_t number = std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 |
                                             std::uint32_t{p[2]} << 8 | p[3];
                if (m_pending.compare(0, wire::kAckSize, wire::encode_ack(b, number)) == 0) {
                    units.push_back({b, number, wire::Decoder::Event::None, std::nullopt});
                    m_pending.erase(0, wire::kAckSize);
                    continue;
                }
            }
            // Outside a frame one byte at a time, so each boundary is looked at.
            const std::string_view rest(m_pending);
            const auto step = m_decoder.feed(m_decoder.in_frame() ? rest : rest.substr(0, 1));
            m_pending.erase(0, step.consumed);
            if (step.event == wire::Decoder::Event::Frame)
                units.push_back(
                    {-1, m_decoder.number(), step.event, wire::decode_answer(m_decoder.payload())});
            else if (step.event == wire::Decoder::Event::Damaged)
                units.push_back({-1, m_decoder.number(), step.event, std::nullopt});
        }
        return units;
    }

private:
    std::string m_pending;
    wire::Decoder m_decoder;
};

// The library's side of the line, raw, as a test talks to the emulator.
class FarEnd {
public:
    explicit FarEnd(const std::string &device)
    {
        m_fd = open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (m_fd < 0)
            throw std::runtime_error("cannot open " + device);
        termios t{};
        tcgetattr(m_fd, &t);
        cfmakeraw(&t);
        tcsetattr(m_fd, TCSANOW, &t);
    }
    ~FarEnd() { close(m_fd); }
    FarEnd(const FarEnd &) = delete;
    FarEnd &operator=(const FarEnd &) = delete;

    int fd() const { return m_fd; }

    void send_raw(std::string_view bytes)
    {
        while (!bytes.empty()) {
            const ssize_t n = write(m_fd, bytes.data(), bytes.size());
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && errno == EAGAIN) {
                pollfd p{m_fd, POLLOUT, 0};
                poll(&p, 1, 100);
                continue;
            }
            if (n <= 0)
                throw std::runtime_error("the line refused the request");
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
    }

    // Under number, or as the library does, under one no request of this
    // test program had: the printer answers a number and bytes it has
    // just answered from memory, as a copy the line delivered again.
    void send(std::string_view frame, std::optional<std::uint32_t> number = std::nullopt)
    {
        send_raw(*wire::encode_request(frame, number ? *number : s_next++));
    }

    // The first number given out unless a test gives one.
    static constexpr std::uint32_t kNumber = 0x01020304;

    struct Reply {
        std::string bytes;            // everything that came, in order
        int first = -1;               // the last ACK or NAK before the answer, -1 if none
        std::uint32_t ack_number = 0; // the request that ACK or NAK named
        wire::Decoder::Event event = wire::Decoder::Event::None;
        std::uint32_t number = 0; // the answer's
        std::optional<wire::Answer> answer;
        bool hung_up = false;                    // the line went down
        std::vector<Clock::time_point> arrivals; // when each read returned
    };

    // Reads one reply: acknowledgements, then an answer envelope, until it
    // ends, the line hangs up, or nothing comes for quiet; by default as long
    // as a hang, since a paced printer may take seconds over an answer.
    Reply receive(std::chrono::milliseconds quiet = kNoHang)
    {
        Reply r;
        UnitReader reader;
        for (;;) {
            if (!readable(m_fd, Clock::now() + quiet))
                return r;
            char buffer[4096];
            const ssize_t n = read(m_fd, buffer, sizeof buffer);
            if (n < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
            if (n <= 0) {
                r.hung_up = true;
                return r;
            }
            r.arrivals.push_back(Clock::now());
            const std::string_view in(buffer, static_cast<std::size_t>(n));
            r.bytes.append(in);
            for (const Unit &unit : reader.feed(in)) {
                if (unit.ack >= 0) {
                    r.first = unit.ack;
                    r.ack_number = unit.number;
                    continue;
                }
                r.event = unit.event;
                r.number = unit.number;
                r.answer = unit.answer;
                return r;
            }
        }
    }

    Reply exchange(std::string_view frame, std::chrono::milliseconds quiet = kNoHang,
                   std::optional<std::uint32_t> number = std::nullopt)
    {
        send(frame, number);
        return receive(quiet);
    }

private:
    int m_fd = -1;
    static inline std::atomic<std::uint32_t> s_next{kNumber};
};

// "ESC|code|f1|f2|...|ESC"
inline std::string frame(std::string_view code, const std::vector<std::string> &fields = {})
{
    std::string out = "\x1b|" + std::string(code) + "|";
    for (const auto &f : fields)
        out += f + "|";
    return out + "\x1b";
}

// A counter of an answer's variables ("ITENS", "COO"...) as text;
// "<no answer>" or "<none>" when there is none.
inline std::string counter(const std::optional<wire::Answer> &answer, const std::string &name)
{
    if (!answer)
        return "<no answer>";
    const auto &v = answer->variables;
    const auto at = v.find(name + "=");
    return at == std::string::npos
               ? "<none>"
               : v.substr(at + name.size() + 1, v.find('\r', at) - at - name.size() - 1);
}

inline std::string counter(const FarEnd::Reply &r, const std::string &name)
{
    return counter(r.answer, name);
}

} // namespace emulator_test
