// A test's client of the printer's control socket: one JSON request a line,
// one reply a line, every wait bounded.
#pragma once

#include "emulator_process.h"

#include <nlohmann/json.hpp>
#include <sys/socket.h>
#include <sys/un.h>

namespace emulator_test {

using json = nlohmann::json;

// Owns one connected descriptor, closed on destruction; copies are deleted so it is never closed
// twice. Bytes past a reply's newline stay in m_in for the next reply.
class ControlClient {
public:
    explicit ControlClient(const std::string &path)
    {
        // SOCK_CLOEXEC keeps the descriptor from passing through an exec in a forked child.
        m_fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un to{};
        to.sun_family = AF_UNIX;
        path.copy(to.sun_path, sizeof to.sun_path - 1);
        if (connect(m_fd, reinterpret_cast<sockaddr *>(&to), sizeof to) != 0)
            throw std::runtime_error("cannot connect to " + path);
    }
    ~ControlClient() { close(m_fd); }
    ControlClient(const ControlClient &) = delete;
    ControlClient &operator=(const ControlClient &) = delete;

    int fd() const { return m_fd; }

    void send_raw(std::string_view bytes)
    {
        while (!bytes.empty()) {
            // MSG_NOSIGNAL makes a peer that has closed an error here instead of a SIGPIPE that
            // would end the test.
            const ssize_t n = send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n <= 0)
                throw std::runtime_error("the control socket took no more");
            // A short send leaves the rest to be sent on the next turn.
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
    }

    // The next reply line, parsed; nullopt when none came within wait or
    // the printer closed the connection.
    std::optional<json> reply(std::chrono::milliseconds wait = 5000ms)
    {
        // The deadline is fixed once, so all the reads for one line share a single wait.
        const auto deadline = Clock::now() + wait;
        for (;;) {
            // An earlier recv may have brought more than one line, so the buffer is searched
            // before reading again.
            if (const auto end = m_in.find('\n'); end != std::string::npos) {
                const std::string line = m_in.substr(0, end);
                m_in.erase(0, end + 1);
                // json::parse throws on a line that is not JSON.
                return json::parse(line);
            }
            if (!readable(m_fd, deadline))
                return std::nullopt;
            char buffer[65536];
            const ssize_t n = recv(m_fd, buffer, sizeof buffer, 0);
            // Zero means the printer closed the connection.
            if (n <= 0)
                return std::nullopt;
            m_in.append(buffer, static_cast<std::size_t>(n));
        }
    }

    // Sends one request line and throws when no reply comes within the default wait.
    json call(const std::string &execute, const json &arguments = json::object())
    {
        send_raw(json{{"execute", execute}, {"arguments", arguments}}.dump() + "\n");
        const auto r = reply();
        if (!r)
            throw std::runtime_error("no reply to " + execute);
        return *r;
    }

    // The "return" of a call that must succeed.
    json returned(const std::string &execute, const json &arguments = json::object())
    {
        const json r = call(execute, arguments);
        // A reply without "return", such as an error reply, throws with the whole reply in the
        // message.
        if (!r.contains("return"))
            throw std::runtime_error(execute + " failed: " + r.dump());
        return r["return"];
    }

private:
    // Stays -1 only when socket() fails.
    int m_fd = -1;
    std::string m_in;
};

} // namespace emulator_test
