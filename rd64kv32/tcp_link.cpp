/*
 * Opens and carries a TCP connection to a port server. connect resolves the host on a detached
 * thread bounded by the caller's deadline. It then tries each address in turn with a non-blocking
 * connect under that same deadline and keeps the first socket that connects, with Nagle's delay
 * turned off. send_all and receive never block in the kernel: they retry on EINTR and wait in poll
 * for room or data until a deadline. On a hang-up or hard error they mark the link closed, so
 * every later call fails at once. Farewell collects the serial bytes a server sends, for as long
 * as every one of them is plain text, so they can be quoted when it closes.
 */
#include "tcp_link.h"

#include "messages.h"
#include "trace.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <linux/sockios.h>

namespace rd64kv32 {
namespace {

// Farewell keeps at most 256 characters and shows at most 80 of them, plus an ellipsis.
constexpr std::size_t kFarewellKept = 256;
constexpr std::size_t kFarewellShown = 80;

struct Address {
    // Large enough for an IPv4 or IPv6 address; length is what getaddrinfo gave, passed to connect
    // unchanged.
    sockaddr_storage storage{};
    socklen_t length = 0;
};

// One name lookup's result, shared with the thread that makes it.
struct Lookup {
    // mutex guards done, error and addresses, which the lookup thread writes once and resolve
    // reads after finished fires.
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    int error = 0;
    std::vector<Address> addresses;
};

std::string shown(const PortUrl &url)
{
    // A host containing a colon is shown in brackets, as in [::1]:2000, so its port can be told
    // apart.
    const bool v6 = url.host.find(':') != std::string::npos;
    return (v6 ? "[" + url.host + "]" : printable(url.host)) + ":" + std::to_string(url.port);
}

std::string address_text(const Address &a)
{
    // Starts as ? so that a failed inet_ntop still shows something.
    char host[INET6_ADDRSTRLEN] = "?";
    unsigned port = 0;
    if (a.storage.ss_family == AF_INET6) {
        const auto *in6 = reinterpret_cast<const sockaddr_in6 *>(&a.storage);
        inet_ntop(AF_INET6, &in6->sin6_addr, host, sizeof host);
        port = ntohs(in6->sin6_port);
        return "[" + std::string(host) + "]:" + std::to_string(port);
    }
    const auto *in4 = reinterpret_cast<const sockaddr_in *>(&a.storage);
    inet_ntop(AF_INET, &in4->sin_addr, host, sizeof host);
    port = ntohs(in4->sin_port);
    return std::string(host) + ":" + std::to_string(port);
}

// getaddrinfo has no time-out of its own and may wait on a name server far
// longer than the bound: it runs on a thread of its own, which is left to
// finish alone, holding its share of the result, once the bound has passed.
bool resolve(const PortUrl &url, Clock::time_point deadline, std::chrono::milliseconds bound,
             std::vector<Address> &addresses, std::string &why)
{
    // Shared between this function and the thread, and freed by whichever lets go last, so a
    // lookup that outlives the deadline writes into memory that still exists.
    auto lookup = std::make_shared<Lookup>();
    try {
        // Host and service are copied into the thread, so it holds nothing of the caller's.
        std::thread([lookup, host = url.host, service = std::to_string(url.port)] {
            addrinfo hints{};
            hints.ai_family = AF_UNSPEC;
            hints.ai_socktype = SOCK_STREAM;
            // With AI_NUMERICSERV the service is the port number as text, never a service name to
            // look up.
            hints.ai_flags = AI_NUMERICSERV;
            addrinfo *found = nullptr;
            const int error = getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
            std::vector<Address> list;
            for (const addrinfo *a = found; a; a = a->ai_next) {
                Address address;
                // Each address is copied out, so freeaddrinfo can run before the lock is taken.
                std::memcpy(&address.storage, a->ai_addr, a->ai_addrlen);
                address.length = a->ai_addrlen;
                list.push_back(address);
            }
            if (found)
                freeaddrinfo(found);
            const std::lock_guard lock(lookup->mutex);
            lookup->error = error;
            lookup->addresses = std::move(list);
            lookup->done = true;
            lookup->finished.notify_all();
        }).detach();
    } catch (const std::system_error &e) {
        why = format(tr("cannot look up %s: %s"), printable(url.host).c_str(), e.what());
        return false;
    }
    std::unique_lock lock(lookup->mutex);
    // With a predicate, wait_until returns false only when the deadline passed with done still
    // false; spurious wakeups are absorbed.
    if (!lookup->finished.wait_until(lock, deadline, [&] { return lookup->done; })) {
        why = format(tr("the name %s was not found within %lld ms; check the network's name "
                        "server, write the server's address instead, or raise %s"),
                     printable(url.host).c_str(), static_cast<long long>(bound.count()),
                     "CONNECT_TIMEOUT_MS");
        return false;
    }
    switch (lookup->error) {
    case 0:
        addresses = lookup->addresses;
        return !addresses.empty();
    // A name that does not exist is told apart from a name server that cannot answer now,
    // EAI_AGAIN, because their remedies differ.
    case EAI_NONAME:
    case EAI_NODATA:
    case EAI_FAIL:
        why = format(tr("the name %s was not found; check it, or write the server's address"),
                     printable(url.host).c_str());
        return false;
    case EAI_AGAIN:
        why = format(tr("the name %s cannot be looked up now; check the network's name server, "
                        "or write the server's address"),
                     printable(url.host).c_str());
        return false;
    default:
        why = format(tr("cannot look up %s: %s"), printable(url.host).c_str(),
                     gai_strerror(lookup->error));
        return false;
    }
}

int poll_until(int fd, short events, Clock::time_point deadline)
{
    for (;;) {
        const auto left = deadline - Clock::now();
        if (left <= Clock::duration::zero())
            return 0;
        // Recomputed after each interruption, so EINTR cannot stretch the wait; 0 means the
        // deadline passed, and a negative value is a poll error with errno set.
        const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
        pollfd p{fd, events, 0};
        const int ready = poll(&p, 1, static_cast<int>(std::min<long long>(ms, INT_MAX)));
        if (ready >= 0 || errno != EINTR)
            return ready;
    }
}

// A connected socket, or -1 with the errno that ended the try (ETIMEDOUT
// when the deadline passed).
int connect_one(const Address &a, Clock::time_point deadline, int &error)
{
    // Non-blocking, so the connect below can be bounded by poll.
    const int fd = socket(a.storage.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = errno;
        return -1;
    }
    error = 0;
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&a.storage), a.length) != 0) {
        error = errno;
        // EINPROGRESS is the normal start of a non-blocking connect; POLLOUT then signals its end,
        // and SO_ERROR gives its outcome, 0 on success.
        if (error == EINPROGRESS) {
            const int ready = poll_until(fd, POLLOUT, deadline);
            socklen_t size = sizeof error;
            if (ready == 0)
                error = ETIMEDOUT;
            else if (ready < 0 || getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0)
                error = errno;
        }
    }
    // Each failure closes its own socket, so only a connected one leaves this function.
    if (error != 0) {
        ::close(fd);
        return -1;
    }
    // A request is a few dozen bytes waiting for its answer: sent at once.
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

} // namespace

void Farewell::feed(std::string_view bytes)
{
    for (const char c : bytes) {
        const auto u = static_cast<unsigned char>(c);
        // Once a single byte is not text, nothing more is kept and words() returns empty whatever
        // came before, so a server's binary output is never quoted.
        if (!m_only_text)
            return;
        // Printable ASCII plus CR, LF and tab count as text.
        m_only_text = (u >= 0x20 && u < 0x7F) || c == '\r' || c == '\n' || c == '\t';
        if (m_only_text && m_text.size() < kFarewellKept)
            m_text.push_back(c);
    }
}

std::string Farewell::words() const
{
    if (!m_only_text)
        return {};
    std::string out;
    for (const char c : m_text) {
        const bool blank = c == '\r' || c == '\n' || c == '\t' || c == ' ';
        // Runs of blanks collapse to one space and leading blanks vanish: CR, LF, two spaces,
        // busy, CR, LF becomes busy once the trailing space is dropped.
        if (blank && (out.empty() || out.back() == ' '))
            continue;
        out.push_back(blank ? ' ' : c);
    }
    if (!out.empty() && out.back() == ' ')
        out.pop_back();
    // Longer text is cut to 80 characters, with ... appended.
    if (out.size() > kFarewellShown)
        out = out.substr(0, kFarewellShown) + "...";
    return out;
}

std::unique_ptr<TcpLink> TcpLink::connect(const PortUrl &url, std::chrono::milliseconds bound,
                                          Trace &trace, std::string &why)
{
    const auto deadline = Clock::now() + bound;
    std::vector<Address> addresses;
    if (!resolve(url, deadline, bound, addresses, why))
        return nullptr;
    int error = 0;
    bool refused = false;
    for (const Address &a : addresses) {
        // All addresses share one deadline, so each try gets whatever time the earlier tries left.
        const int fd = connect_one(a, deadline, error);
        if (fd >= 0) {
            trace.line("connected to %s", address_text(a).c_str());
            return std::unique_ptr<TcpLink>(new TcpLink(fd, address_text(a)));
        }
        trace.line("cannot connect to %s: %s", address_text(a).c_str(), std::strerror(error));
        // A refusal from any address makes the reason say that nothing listens, unless the last
        // try timed out.
        refused = refused || error == ECONNREFUSED;
        // A time-out means the deadline is spent, so later addresses would get no time.
        if (error == ETIMEDOUT)
            break;
    }
    const std::string server = shown(url);
    // The reason follows the last error: a time-out first, then a refusal seen on any address,
    // else the last errno's text.
    if (error == ETIMEDOUT)
        why = format(tr("no answer from %s within %lld ms; check the address, that the server is "
                        "on and the network between, or raise %s"),
                     server.c_str(), static_cast<long long>(bound.count()), "CONNECT_TIMEOUT_MS");
    else if (refused)
        why = format(tr("nothing listens on %s (connection refused); check the port and that the "
                        "server runs"),
                     server.c_str());
    else
        why = format(tr("cannot connect to %s: %s"), server.c_str(), std::strerror(error));
    return nullptr;
}

TcpLink::~TcpLink()
{
    ::close(m_fd);
}

Io TcpLink::wait(short events, Clock::time_point deadline) const
{
    const int ready = poll_until(m_fd, events, deadline);
    // An error or a close shows in the call that follows.
    return ready > 0 ? Io::Done : ready == 0 ? Io::TimedOut : Io::Failed;
}

Io TcpLink::send_all(std::string_view data, std::chrono::milliseconds stall,
                     Clock::time_point until)
{
    // Each send that makes progress moves the stall's end forward, and until caps the whole.
    auto deadline = std::min(Clock::now() + stall, until);
    while (!data.empty()) {
        if (m_closed)
            return Io::Failed;
        // MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE; MSG_DONTWAIT keeps the call from
        // blocking whatever the socket's mode.
        const ssize_t n = ::send(m_fd, data.data(), data.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            data.remove_prefix(static_cast<std::size_t>(n));
            deadline = std::min(Clock::now() + stall, until);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN) {
            // A hard error marks the link closed, so later sends and receives fail without
            // touching the socket.
            m_closed = true;
            return Io::Failed;
        }
        if (const Io io = wait(POLLOUT, deadline); io != Io::Done)
            return io;
    }
    return Io::Done;
}

Io TcpLink::receive(char *buffer, std::size_t size, Clock::time_point deadline, std::size_t &got)
{
    for (;;) {
        if (m_closed)
            return Io::Failed;
        const ssize_t n = ::recv(m_fd, buffer, size, MSG_DONTWAIT);
        if (n > 0) {
            // A server that holds its small writes for our acknowledgement
            // (Nagle's rule, ser2net's default) would wait out our delayed
            // one, 40 ms, in the middle of an answer. The kernel drops the
            // mode again by itself, so it is asked after every read.
            const int one = 1;
            setsockopt(m_fd, IPPROTO_TCP, TCP_QUICKACK, &one, sizeof one);
            got = static_cast<std::size_t>(n);
            return Io::Done;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // A return of 0 is the far side's orderly close.
        if (n == 0 || errno != EAGAIN) {
            m_closed = true;
            return Io::Failed;
        }
        if (const Io io = wait(POLLIN, deadline); io != Io::Done)
            return io;
    }
}

std::size_t TcpLink::unsent() const
{
    int queued = 0;
    // SIOCOUTQ reports the bytes still in the socket's send queue; an ioctl error counts as none.
    if (ioctl(m_fd, SIOCOUTQ, &queued) != 0 || queued <= 0)
        return 0;
    return static_cast<std::size_t>(queued);
}

} // namespace rd64kv32
