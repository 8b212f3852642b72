// A printer on the far side of a pseudo-terminal, for the library's tests:
// it decodes each request with the wire code and answers it as told,
// faults included.
#ifndef FAULT_PEER_H
#define FAULT_PEER_H

#include "wire.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

enum class Fault {
    None,              // ACK, then the answer
    Silence,           // takes the request, sends nothing
    Nak,               // NAK, then the answer
    SlowByteByByte,    // ACK and answer one byte at a time, pause() apart
    DamagedAnswer,     // ACK, then the answer with one payload bit flipped
    OversizeVariables, // ACK, then oversize_variables() as the variables
    HangUpMidAnswer,   // ACK, half the answer, then closes its side
    StrayByte,         // an 'X' where ACK or NAK belongs, then the answer
    AckOnly,           // ACK and nothing more
    ShortAnswer,       // ACK, then an intact envelope holding ST1 alone
    Deaf,              // reads nothing, so the library's writes back up
    Late,              // after pause(), ACK and an answer whose variables are the request
    PausedAnswer,      // ACK, then after pause() the answer
    SlowReader,        // takes what is there, then waits pause() before reading on
    BareAck,           // a lone 06, without the number, then the answer
    Loopback,          // the request back, as a loopback plug sends it, and nothing more
    Echoing,           // the request back, then ACK and the answer
    SplitAck,          // split_at() bytes of the ACK, then after pause() its rest with the answer
};

// RD64KV32_VARIABLES_MAX + 999 bytes, different enough to show where a cut fell.
inline std::string oversize_variables()
{
    std::string text(4000, ' ');
    for (std::size_t i = 0; i < text.size(); ++i)
        text[i] = static_cast<char>('A' + i % 26);
    return text;
}

class FaultPeer {
public:
    explicit FaultPeer(Fault fault = Fault::None, wire::Answer answer = {})
        : m_fault(fault), m_answer(std::move(answer))
    {
        m_master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (m_master < 0 || grantpt(m_master) != 0 || unlockpt(m_master) != 0)
            throw std::runtime_error("no pseudo-terminal");
        m_device = ptsname(m_master);
        // Held open so the line stays up between the library's opens, and to
        // look at the library's side of the line.
        m_watch = open(m_device.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        m_stop = eventfd(0, EFD_CLOEXEC);
        if (m_watch < 0 || m_stop < 0)
            throw std::runtime_error("cannot open " + m_device);
        m_thread = std::thread([this] { run(); });
    }

    ~FaultPeer()
    {
        stop();
        if (m_master >= 0)
            close(m_master);
        close(m_watch);
        close(m_stop);
    }

    FaultPeer(const FaultPeer &) = delete;
    FaultPeer &operator=(const FaultPeer &) = delete;

    const std::string &device() const { return m_device; }

    // The library's side of the line, open here too: for tcgetattr and FIONREAD.
    int library_side() const { return m_watch; }

    void set(Fault fault, wire::Answer answer = {})
    {
        std::lock_guard lock(m_mutex);
        m_fault = fault;
        m_answer = std::move(answer);
    }

    void set_pause(std::chrono::milliseconds pause) { m_pause = pause; }

    // Where Fault::SplitAck cuts the acknowledgement.
    void set_split_at(std::size_t bytes) { m_split_at = bytes; }

    // Bytes sent before whatever the next request gets, made from its number:
    // what an earlier answer left on the line.
    void set_preface(std::function<std::string(std::uint32_t number)> preface)
    {
        std::lock_guard lock(m_mutex);
        m_preface = std::move(preface);
    }

    // Bytes sent between the acknowledgement and the answer of every request
    // from now on, made from its number.
    void set_between(std::function<std::string(std::uint32_t number)> between)
    {
        std::lock_guard lock(m_mutex);
        m_between = std::move(between);
    }

    std::vector<std::string> requests() const
    {
        std::lock_guard lock(m_mutex);
        return m_requests;
    }

    std::size_t bytes_received() const { return m_received; }

    // Bytes straight onto the line, from the test's thread.
    void send(std::string_view bytes) { write_all(bytes); }

    // Bytes the library has not read yet.
    int waiting_for_library() const
    {
        int count = 0;
        ioctl(m_watch, FIONREAD, &count);
        return count;
    }

    // Closes the printer's side; the library then sees the line hang up.
    void hang_up()
    {
        stop();
        close(m_master);
        m_master = -1;
    }

private:
    void stop()
    {
        if (!m_thread.joinable())
            return;
        const std::uint64_t one = 1;
        if (write(m_stop, &one, sizeof one) != sizeof one)
            std::abort();
        m_thread.join();
    }

    void run()
    {
        wire::Decoder decoder;
        char buffer[4096];
        for (;;) {
            const bool deaf = current().first == Fault::Deaf;
            pollfd fds[2] = {{m_stop, POLLIN, 0},
                             {m_master, static_cast<short>(deaf ? 0 : POLLIN), 0}};
            if (poll(fds, 2, -1) < 0)
                continue;
            if (fds[0].revents)
                return;
            if (!(fds[1].revents & POLLIN))
                continue;
            const ssize_t n = read(m_master, buffer, sizeof buffer);
            if (n <= 0)
                continue;
            m_received += static_cast<std::size_t>(n);
            std::string_view in(buffer, static_cast<std::size_t>(n));
            while (!in.empty()) {
                const auto step = decoder.feed(in);
                in.remove_prefix(step.consumed);
                if (step.event == wire::Decoder::Event::Frame) {
                    {
                        std::lock_guard lock(m_mutex);
                        m_requests.push_back(decoder.payload());
                    }
                    if (!answer(decoder.payload(), decoder.number()))
                        return;
                }
            }
            if (current().first == Fault::SlowReader && stopping_within(m_pause.load()))
                return;
        }
    }

    std::pair<Fault, wire::Answer> current() const
    {
        std::lock_guard lock(m_mutex);
        return {m_fault, m_answer};
    }

    // false once the peer has hung up or is told to stop.
    bool answer(const std::string &request, std::uint32_t number)
    {
        auto [fault, answer] = current();
        if (const auto preface = take_preface())
            write_all(preface(number));
        if (fault == Fault::Late)
            answer.variables = request;
        if (fault == Fault::OversizeVariables)
            answer.variables = oversize_variables();
        const std::string ack =
            wire::encode_ack(fault == Fault::Nak ? wire::kNak : wire::kAck, number) +
            between(number);
        std::string envelope = *wire::encode_answer(answer, number);

        switch (fault) {
        case Fault::Silence:
        case Fault::Deaf:
            break;
        case Fault::None:
        case Fault::Nak:
        case Fault::OversizeVariables:
        case Fault::SlowReader:
            write_all(ack + envelope);
            break;
        case Fault::Late:
            if (stopping_within(m_pause.load()))
                return false;
            write_all(ack + envelope);
            break;
        case Fault::PausedAnswer:
            write_all(ack);
            if (stopping_within(m_pause.load()))
                return false;
            write_all(envelope);
            break;
        case Fault::SlowByteByByte:
            for (const char c : ack + envelope) {
                if (stopping_within(m_pause.load()))
                    return false;
                write_all(std::string_view(&c, 1));
            }
            break;
        case Fault::DamagedAnswer:
            envelope[envelope.size() / 2] ^= 0x10;
            write_all(ack + envelope);
            break;
        case Fault::HangUpMidAnswer:
            write_all(ack + envelope.substr(0, envelope.size() / 2));
            // A hang-up discards unread input, so let the library take it first.
            wait_until_read();
            close(m_master);
            m_master = -1;
            return false;
        case Fault::StrayByte:
            write_all("X" + envelope);
            break;
        case Fault::AckOnly:
            write_all(ack);
            break;
        case Fault::BareAck:
            write_all(std::string(1, static_cast<char>(wire::kAck)) + envelope);
            break;
        case Fault::Loopback:
            write_all(*wire::encode_request(request, number));
            break;
        case Fault::SplitAck:
            write_all(ack.substr(0, m_split_at));
            if (stopping_within(m_pause.load()))
                return false;
            write_all(ack.substr(m_split_at) + envelope);
            break;
        case Fault::Echoing:
            write_all(*wire::encode_request(request, number) + ack + envelope);
            break;
        case Fault::ShortAnswer:
            write_all(ack +
                      *wire::encode_request(std::string(1, static_cast<char>(answer.st1)), number));
            break;
        }
        return true;
    }

    std::string between(std::uint32_t number) const
    {
        std::lock_guard lock(m_mutex);
        return m_between ? m_between(number) : std::string();
    }

    std::function<std::string(std::uint32_t)> take_preface()
    {
        std::lock_guard lock(m_mutex);
        return std::exchange(m_preface, nullptr);
    }

    // Waits out a pause, cut short when the test ends.
    bool stopping_within(std::chrono::milliseconds pause) const
    {
        pollfd stop{m_stop, POLLIN, 0};
        return poll(&stop, 1, static_cast<int>(pause.count())) > 0;
    }

    void wait_until_read() const
    {
        const auto start = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(20) ||
               waiting_for_library() > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }

    void write_all(std::string_view bytes)
    {
        while (!bytes.empty()) {
            const ssize_t n = write(m_master, bytes.data(), bytes.size());
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return;
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
    }

    mutable std::mutex m_mutex;
    Fault m_fault;
    wire::Answer m_answer;
    std::function<std::string(std::uint32_t)> m_preface;
    std::function<std::string(std::uint32_t)> m_between;
    std::vector<std::string> m_requests;
    std::atomic<std::size_t> m_received{0};
    std::atomic<std::chrono::milliseconds> m_pause{std::chrono::milliseconds(10)};
    std::atomic<std::size_t> m_split_at{1};
    std::string m_device;
    int m_master = -1;
    int m_watch = -1;
    int m_stop = -1;
    std::thread m_thread;
};

#endif
