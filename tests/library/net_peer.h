// A serial device server of the tests' own on loopback, in front of a
// pseudo-terminal as ser2net stands in front of a serial port: raw TCP or
// telnet with RFC 2217, one connection at a time, a second one turned away
// with a line of text. Or a server that misbehaves as told.
#ifndef NET_PEER_H
#define NET_PEER_H

#include <libtelnet.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

enum class Serve { Raw, Telnet };

// The mood is fixed for the peer's life, as m_mood is const, so a test wanting another behaviour
// builds another peer; Mute and ClosesAtOnce never open the pseudo-terminal.
enum class Mood {
    Relay,          // relays, and answers every COM port command with its value
    Mute,           // takes the connection, reads and drops, never speaks
    UnansweredLine, // telnet: takes the COM port option, answers none of its commands
    RefusesComPort, // telnet: refuses the COM port option, relays all the same
    ClosesAtOnce,   // says why and closes every connection as soon as it comes
    Floods,         // sends without a pause: 'X's raw, telnet's no-operation in telnet
};

// Written to a connection turned away because another is under way, and to every connection in
// ClosesAtOnce; the tests expect these exact words quoted in the library's reason.
inline constexpr const char *kInUse = "Port already in use\r\n";

class NetPeer {
public:
    // Binds port 0 so the kernel picks a free loopback port, read back with getsockname; the
    // thread starts last because run() polls the listener and the stop eventfd from its first
    // turn.
    NetPeer(Serve serve, std::string device, Mood mood = Mood::Relay)
        : m_serve(serve), m_mood(mood), m_device(std::move(device))
    {
        m_listen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof a;
        if (m_listen < 0 || bind(m_listen, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 ||
            listen(m_listen, 8) != 0 ||
            getsockname(m_listen, reinterpret_cast<sockaddr *>(&a), &size) != 0)
            throw std::runtime_error("cannot listen on loopback");
        m_port = ntohs(a.sin_port);
        m_stop = eventfd(0, EFD_CLOEXEC);
        m_thread = std::thread([this] { run(); });
    }

    // The eventfd write wakes run() out of poll, where a stop event wins over all else; the
    // connection is freed only after the join because run() uses m_conn, m_line and m_telnet
    // without a lock, and without the wakeup the join would block forever, hence the abort.
    ~NetPeer()
    {
        const std::uint64_t one = 1;
        if (write(m_stop, &one, sizeof one) != sizeof one)
            std::abort();
        m_thread.join();
        end_connection();
        close(m_listen);
        close(m_stop);
    }

    NetPeer(const NetPeer &) = delete;
    NetPeer &operator=(const NetPeer &) = delete;

    std::uint16_t port() const { return m_port; }
    std::string url() const
    {
        return std::string(m_serve == Serve::Raw ? "socket" : "rfc2217") +
               "://127.0.0.1:" + std::to_string(m_port);
    }

    // The COM port commands received, each as its code and value bytes.
    std::vector<std::string> commands() const
    {
        std::lock_guard lock(m_mutex);
        return m_commands;
    }

    // Connections accepted, turned away ones included.
    int connections() const { return m_connections; }

    // Closes the connection under way at the next bytes from the printer's
    // side: the server going away in the middle of an answer.
    void close_on_answer() { m_close_on_answer = true; }

private:
    // One thread does all the relaying; poll ignores entries whose descriptor is -1, so the same
    // four-entry array serves with no connection or no line open.
    void run()
    {
        char buffer[4096];
        for (;;) {
            pollfd fds[4] = {{m_stop, POLLIN, 0},
                             {m_listen, POLLIN, 0},
                             {m_conn, static_cast<short>(POLLIN | (flooding() ? POLLOUT : 0)), 0},
                             {m_line, POLLIN, 0}};
            if (poll(fds, 4, -1) < 0)
                continue;
            if (fds[0].revents)
                return;
            if (fds[1].revents & POLLIN)
                take_connection();
            // POLLHUP and POLLERR lead to a read that returns 0 or -1 and ends the connection,
            // instead of poll reporting the same event every turn.
            if (m_conn >= 0 && (fds[2].revents & (POLLIN | POLLHUP | POLLERR))) {
                const ssize_t n = read(m_conn, buffer, sizeof buffer);
                if (n <= 0)
                    end_connection();
                else
                    from_client(std::string_view(buffer, static_cast<std::size_t>(n)));
            }
            // m_conn is tested again because the read above may have ended the connection this
            // turn; MSG_DONTWAIT drops what a full socket cannot take rather than stall the
            // thread.
            if (m_conn >= 0 && (fds[2].revents & POLLOUT)) {
                const std::string flood =
                    m_serve == Serve::Raw ? std::string(4096, 'X') : flood_of_nops();
                send(m_conn, flood.data(), flood.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            }
            if (m_line >= 0 && (fds[3].revents & (POLLIN | POLLHUP | POLLERR))) {
                const ssize_t n = read(m_line, buffer, sizeof buffer);
                // With close_on_answer set, the printer's bytes are read and dropped and the
                // client sees the connection close instead.
                if (n <= 0 || m_close_on_answer)
                    end_connection();
                else
                    to_client(std::string_view(buffer, static_cast<std::size_t>(n)));
            }
        }
    }

    bool flooding() const { return m_mood == Mood::Floods && m_conn >= 0; }

    // 2048 pairs of IAC NOP, 4096 bytes, the same size as the raw flood; they are sent directly
    // because Floods never gets libtelnet state.
    static std::string flood_of_nops()
    {
        std::string nops;
        for (int i = 0; i < 2048; ++i)
            nops += "\xFF\xF1";
        return nops;
    }

    void take_connection()
    {
        const int fd = accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            return;
        // Counted before the decision, so connections() includes the ones turned away.
        ++m_connections;
        if (m_conn >= 0 || m_mood == Mood::ClosesAtOnce) {
            send_raw(fd, kInUse);
            close(fd);
            return;
        }
        m_conn = fd;
        if (m_mood != Mood::Mute) {
            // Non-blocking so to_line and the read in run() never stall the single thread; raw
            // mode passes every byte unchanged. If the open fails m_line stays -1 and to_line
            // drops the client's bytes.
            m_line = open(m_device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
            termios t{};
            if (m_line >= 0 && tcgetattr(m_line, &t) == 0) {
                cfmakeraw(&t);
                tcsetattr(m_line, TCSANOW, &t);
            }
        }
        if (m_serve == Serve::Telnet && m_mood != Mood::Mute && m_mood != Mood::Floods) {
            // RefusesComPort's table has no COM port entry, so libtelnet declines the client's
            // request for it while binary goes ahead as in Relay.
            m_telnet = telnet_init(m_mood == Mood::RefusesComPort ? kWithoutComPort : kOptions,
                                   &NetPeer::on_event, 0, this);
            telnet_negotiate(m_telnet, TELNET_WILL, TELNET_TELOPT_BINARY);
            telnet_negotiate(m_telnet, TELNET_DO, TELNET_TELOPT_BINARY);
        }
    }

    // Every handle goes back to its empty value, so the destructor may call this after run()
    // already has; clearing close_on_answer limits it to one connection.
    void end_connection()
    {
        if (m_telnet)
            telnet_free(m_telnet);
        m_telnet = nullptr;
        if (m_conn >= 0)
            close(m_conn);
        if (m_line >= 0)
            close(m_line);
        m_conn = m_line = -1;
        m_close_on_answer = false;
    }

    void from_client(std::string_view bytes)
    {
        if (m_mood == Mood::Mute)
            return;
        if (m_telnet)
            telnet_recv(m_telnet, bytes.data(), bytes.size());
        else
            to_line(bytes);
    }

    // telnet_send doubles any 0xFF byte so the client reads it as data, not as a telnet command.
    void to_client(std::string_view bytes)
    {
        if (m_telnet)
            telnet_send(m_telnet, bytes.data(), bytes.size());
        else
            send_raw(m_conn, bytes);
    }

    // Spins on EAGAIN because the line is non-blocking; any other error drops the rest of the
    // bytes.
    void to_line(std::string_view bytes)
    {
        while (m_line >= 0 && !bytes.empty()) {
            const ssize_t n = write(m_line, bytes.data(), bytes.size());
            if (n < 0 && errno != EINTR && errno != EAGAIN)
                return;
            if (n > 0)
                bytes.remove_prefix(static_cast<std::size_t>(n));
        }
    }

    // MSG_NOSIGNAL turns a write to a closed client into an error return instead of a SIGPIPE that
    // would end the test process.
    static void send_raw(int fd, std::string_view bytes)
    {
        while (fd >= 0 && !bytes.empty()) {
            const ssize_t n = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n <= 0 && errno != EINTR)
                return;
            if (n > 0)
                bytes.remove_prefix(static_cast<std::size_t>(n));
        }
    }

    static void on_event(telnet_t *telnet, telnet_event_t *e, void *self)
    {
        auto *peer = static_cast<NetPeer *>(self);
        switch (e->type) {
        case TELNET_EV_DATA:
            peer->to_line(std::string_view(e->data.buffer, e->data.size));
            break;
        case TELNET_EV_SEND:
            send_raw(peer->m_conn, std::string_view(e->data.buffer, e->data.size));
            break;
        case TELNET_EV_SUBNEGOTIATION:
            // Recorded under the mutex because tests read commands() from their own thread.
            if (e->sub.telopt == kComPort && e->sub.size > 0) {
                const std::string command(e->sub.buffer, e->sub.size);
                {
                    std::lock_guard lock(peer->m_mutex);
                    peer->m_commands.push_back(command);
                }
                // RFC 2217 answers with the client's code plus 100 and the value, so a baud
                // command with code 1 comes back as 101 with the same four bytes; UnansweredLine
                // records and stays silent.
                if (peer->m_mood == Mood::Relay) {
                    std::string answer = command;
                    answer[0] = static_cast<char>(answer[0] + 100);
                    telnet_subnegotiation(telnet, kComPort, answer.data(), answer.size());
                }
            }
            break;
        default:
            break;
        }
    }

    static constexpr unsigned char kComPort = 44;
    // Each row is option, what this side does itself, what it lets the client do: the client may
    // enable COM port control, this side will not; -1 ends the table.
    static constexpr telnet_telopt_t kOptions[] = {
        {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
        {kComPort, TELNET_WONT, TELNET_DO},
        {-1, 0, 0},
    };
    static constexpr telnet_telopt_t kWithoutComPort[] = {
        {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
        {-1, 0, 0},
    };

    const Serve m_serve;
    const Mood m_mood;
    const std::string m_device;
    std::uint16_t m_port = 0;
    int m_listen = -1;
    int m_stop = -1;
    // Touched only by the I/O thread, and by the destructor after the join.
    int m_conn = -1;
    int m_line = -1;
    telnet_t *m_telnet = nullptr;
    // Atomic because the test thread reads or sets these while run() works.
    std::atomic<int> m_connections{0};
    std::atomic<bool> m_close_on_answer{false};
    mutable std::mutex m_mutex;
    std::vector<std::string> m_commands;
    std::thread m_thread;
};

#endif
