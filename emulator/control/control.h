// The printer's control socket (--control PATH): clients of this user only,
// each with bounded buffers and answered in order, served in the serving
// loop after the line's own work, so no client can delay a byte the printer
// owes its caller. Requests go through the protocol (protocol.h) to the
// emulator; the journal records the paper and the log for them.
#pragma once

#include "endpoint.h"
#include "journal.h"
#include "protocol.h"
#include "server.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace emulator::control {

class Control : public PollHook, private Target {
public:
    // For a socket at path, checked free now and made by listen(); nullptr,
    // and why, when it is not free.
    static std::unique_ptr<Control> open(const std::string &path, std::string &why);
    // Makes the socket at its path: called once the printer serves its line
    // and kept state, so a client that finds the socket finds it serving.
    // False, and why, when it cannot.
    bool listen(std::string &why);
    ~Control() override;

    // The observer to serve the printer with: it records and passes on to next.
    Observer &observe(Observer &next);
    // Serves emulator's printer; call from the thread that will run it.
    void control(Emulator &emulator);
    // FISCAL_PRINTER_CONTROL=PATH on standard error.
    void announce() const;

    void watch(std::vector<pollfd> &fds) override;
    void serve(std::span<const pollfd> fds, const std::function<bool()> &line_waits) override;
    std::chrono::steady_clock::time_point wake() const override;

private:
    using Clock = std::chrono::steady_clock;

    struct Client {
        int fd;
        std::string in;
        std::string out;
        // Replies that wait for the clock they set to be kept; none after
        // them are taken meanwhile.
        std::string held;
        // Past a line over the limit, its rest is thrown away.
        bool skipping = false;
        bool input_ended = false;
        std::optional<Wait> wait;
        Clock::time_point wait_until;
        // The last time its replies went out, or there were none to send.
        Clock::time_point progress;
        bool dead = false;
        // Its socket took no more at the last send: the next waits for poll.
        bool full = false;
        // What the epoll set watches it for.
        std::uint32_t watched = 0;
    };

    Control(std::string path, int epoll);

    void accept_clients();
    void read_from(Client &c);
    void answer_all(const std::function<bool()> &line_waits);
    void answer(Client &c);
    // Ends c's wait when it is done or timed out; a reset runs only
    // between two requests on the line, and not while the line waits.
    void end_wait(Client &c, const std::function<bool()> &line_waits);
    void refuse_overlong(Client &c);
    void keep_clock(const std::function<bool()> &line_waits);
    void write_to(Client &c);
    bool reads(const Client &c) const;
    bool has_request(const Client &c) const;

    void trigger(Trigger t) override;
    bool arm(Trigger t, int after) override;
    Status status() const override;
    void set_clock(std::time_t now) override;
    const Journal &journal() const override { return m_journal; }
    bool reset(Reset &done, std::string &why) override;

    std::string m_path;
    std::unique_ptr<Endpoint> m_endpoint;
    Journal m_journal;
    Emulator *m_emulator = nullptr;
    std::vector<Client> m_clients;
    // The clients' sockets, watched behind this one descriptor so that the
    // loop's poll costs the same however many clients there are.
    int m_epoll;
    // The client the next turn starts with.
    std::size_t m_next = 0;
    // The client whose reads and writes come first in the next turn.
    std::size_t m_io_next = 0;
    // Set by a request that set the clock.
    bool m_clock_set = false;
    // When the next turn of requests may start.
    Clock::time_point m_answer_after;
    // When the next clock a client set may be written, and when the one
    // under way started.
    Clock::time_point m_write_after;
    Clock::time_point m_write_started;
    int m_spare = -1;
    // Accepting waits until then: no descriptor was left to refuse a client with.
    Clock::time_point m_accept_after;
};

} // namespace emulator::control
