// Debian's ser2net as a child process in front of a device, on loopback, on
// a port of its own: raw TCP or telnet with RFC 2217. Its configuration is
// the one line given on its command line, never a file of the system's.
// Every wait here is bounded, and the process is gone when this is.
#pragma once

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace peers {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

#ifndef SER2NET
#define SER2NET "/usr/sbin/ser2net"
#endif

// Rfc2217NoDelay: the same through ser2net's YAML form, its socket with
// TCP_NODELAY; the one-line form cannot say that.
enum class Form { Raw, Rfc2217, Rfc2217NoDelay };

inline const char *scheme(Form form)
{
    return form == Form::Raw ? "socket" : "rfc2217";
}

// A loopback port nothing listened on a moment ago: the kernel's pick for
// port 0, released at once. Another program may take it meanwhile, so
// whoever listens there checks that it did.
inline int free_port()
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof a;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr *>(&a), size) ||
        getsockname(fd, reinterpret_cast<sockaddr *>(&a), &size))
        throw std::runtime_error("no free loopback port");
    close(fd);
    return ntohs(a.sin_port);
}

// Whether a socket of process pid listens on 127.0.0.1:port, read from the
// kernel's tables so that no connection is made to find out: ser2net opens
// the device for every connection.
inline bool listens(pid_t pid, int port)
{
    char wanted[32];
    std::snprintf(wanted, sizeof wanted, "0100007F:%04X", port);
    std::ifstream table("/proc/net/tcp");
    std::string sl, local, remote, state, rest;
    std::string inode;
    std::getline(table, rest);
    while (table >> sl >> local >> remote >> state) {
        for (int i = 0; i < 6; ++i)
            table >> inode; // tx:rx tr:when retrnsmt uid timeout inode
        std::getline(table, rest);
        if (local != wanted || state != "0A")
            continue;
        const std::string socket_link = "socket:[" + inode + "]";
        std::error_code error;
        for (const auto &fd :
             std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
            char target[64] = {};
            if (readlink(fd.path().c_str(), target, sizeof target - 1) > 0 && socket_link == target)
                return true;
        }
    }
    return false;
}

class Ser2net {
public:
    // Long enough for a start on a machine at load 8; ser2net listens in
    // milliseconds on an idle one.
    static constexpr auto kStart = 10s;

    // What a technician types to put device on the network at port.
    static std::vector<std::string> config(Form form, int port, const std::string &device, int baud)
    {
        const std::string at = "127.0.0.1," + std::to_string(port);
        const std::string speed = std::to_string(baud);
        switch (form) {
        case Form::Raw:
            return {"-C", at + ":raw:0:" + device + ":" + speed + " LOCAL"};
        case Form::Rfc2217:
            return {"-C", at + ":telnet:0:" + device + ":" + speed + " remctl LOCAL"};
        case Form::Rfc2217NoDelay:
            return {"-Y", "connection: &printer#  accepter: telnet(rfc2217),tcp(nodelay)," + at +
                              "#  connector: serialdev," + device + "," + speed + "n81,local"};
        }
        return {};
    }

    // Starts ser2net in front of device and waits until it listens. A port
    // taken by someone else between the pick and the start gets another.
    Ser2net(Form form, const std::string &device, int baud = 9600) : m_form(form)
    {
        for (int attempt = 0; attempt < 5; ++attempt) {
            m_port = free_port();
            if (start(config(form, m_port, device, baud)))
                return;
            const std::string said = log();
            stop();
            if (attempt == 4)
                throw std::runtime_error("ser2net did not listen: " + said);
        }
    }

    ~Ser2net() { stop(); }
    Ser2net(const Ser2net &) = delete;
    Ser2net &operator=(const Ser2net &) = delete;

    int port() const { return m_port; }
    pid_t pid() const { return m_pid; }
    // The port's name for the library: socket://... or rfc2217://...
    std::string url() const
    {
        return std::string(scheme(m_form)) + "://127.0.0.1:" + std::to_string(m_port);
    }
    // What ser2net wrote, to explain a failure.
    std::string log() const
    {
        std::ifstream in(m_log);
        return {std::istreambuf_iterator<char>(in), {}};
    }

private:
    bool start(const std::vector<std::string> &config)
    {
        char name[] = "/tmp/ser2net-test-XXXXXX";
        const int log_fd = mkstemp(name);
        if (log_fd < 0)
            throw std::runtime_error("no log file for ser2net");
        m_log = name;
        // -n: in the foreground, for the test to stop; -u: no lock files
        // left behind in /var/lock by a killed run.
        std::vector<std::string> args{SER2NET, "-n", "-d", "-u"};
        args.insert(args.end(), config.begin(), config.end());
        std::vector<char *> argv;
        for (auto &a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        m_pid = fork();
        if (m_pid == 0) {
            dup2(log_fd, 1);
            dup2(log_fd, 2);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(log_fd);
        const auto deadline = Clock::now() + kStart;
        while (Clock::now() < deadline) {
            if (listens(m_pid, m_port))
                return true;
            if (waitpid(m_pid, nullptr, WNOHANG) == m_pid) {
                m_pid = -1;
                return false;
            }
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }

    void stop()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            const auto deadline = Clock::now() + kStart;
            while (waitpid(m_pid, nullptr, WNOHANG) != m_pid) {
                if (Clock::now() >= deadline) {
                    kill(m_pid, SIGKILL);
                    waitpid(m_pid, nullptr, 0);
                    break;
                }
                std::this_thread::sleep_for(5ms);
            }
            m_pid = -1;
        }
        if (!m_log.empty())
            unlink(m_log.c_str());
    }

    Form m_form;
    int m_port = 0;
    pid_t m_pid = -1;
    std::string m_log;
};

} // namespace peers
