#include "control.h"

#include "console.h"
#include "messages.h"

#include <algorithm>
#include <cerrno>

#include <sys/socket.h>
#include <unistd.h>

namespace emulator::control {
namespace {

using std::chrono::milliseconds;

constexpr std::size_t kClientsMax = 32;
// A client's replies are taken no further while this much waits to go out.
constexpr std::size_t kOutHigh = 64 * 1024;
// Requests answered for one client in one turn of the loop: the line's next
// byte is never more than this many replies away.
constexpr int kRequestsPerTurn = 16;
// A client whose replies do not move for this long is dropped.
constexpr milliseconds kStallLimit{10000};

void refuse(int fd, const std::string &why)
{
    const std::string line = line_of(error("BadRequest", why, nullptr));
    // Best effort: a fresh socket's buffer takes one line.
    [[maybe_unused]] const ssize_t n = send(fd, line.data(), line.size(), MSG_NOSIGNAL);
    close(fd);
}

} // namespace

std::unique_ptr<Control> Control::open(const std::string &path, std::string &why)
{
    auto endpoint = Endpoint::open(path, why);
    if (!endpoint)
        return nullptr;
    return std::unique_ptr<Control>(new Control(std::move(endpoint)));
}

Control::~Control()
{
    for (const Client &c : m_clients)
        close(c.fd);
}

Observer &Control::observe(Observer &next)
{
    m_journal.pass_to(next);
    return m_journal;
}

void Control::control(Emulator &emulator)
{
    m_emulator = &emulator;
    emulator.attach(*this);
}

void Control::announce() const
{
    console::log("FISCAL_PRINTER_CONTROL=" + m_endpoint->path() + "\n");
}

bool Control::has_request(const Client &c) const
{
    return !c.wait && c.out.size() < kOutHigh && c.in.find('\n') != std::string::npos;
}

bool Control::reads(const Client &c) const
{
    return !c.input_ended && !c.wait && c.out.size() < kOutHigh && c.in.size() <= kLineLimit;
}

void Control::watch(std::vector<pollfd> &fds)
{
    fds.push_back({m_endpoint->fd(), POLLIN, 0});
    for (const Client &c : m_clients) {
        const short events =
            static_cast<short>((reads(c) ? POLLIN : 0) | (c.out.empty() ? 0 : POLLOUT));
        fds.push_back({c.fd, events, 0});
    }
}

std::chrono::steady_clock::time_point Control::wake() const
{
    auto at = Clock::time_point::max();
    for (const Client &c : m_clients) {
        if (has_request(c))
            return Clock::now();
        if (c.wait)
            at = std::min(at, c.wait_until);
        if (!c.out.empty())
            at = std::min(at, c.progress + kStallLimit);
    }
    return at;
}

void Control::serve(std::span<const pollfd> fds)
{
    const auto now = Clock::now();
    const std::size_t rows = m_journal.log().end();
    for (std::size_t i = 0; i < m_clients.size(); ++i) {
        Client &c = m_clients[i];
        const short got = i + 1 < fds.size() ? fds[i + 1].revents : 0;
        if (got & (POLLIN | POLLHUP | POLLERR))
            read_from(c);
        // Gone altogether: poll would report it every turn, and no reply can reach it.
        if ((got & (POLLHUP | POLLERR)) && !reads(c))
            c.dead = true;
        if (c.wait && (rows >= c.wait->rows || now >= c.wait_until)) {
            c.out +=
                line_of(rows >= c.wait->rows ? waited(*c.wait, rows) : timed_out(*c.wait, rows));
            c.wait.reset();
        }
        answer(c);
        write_to(c);
        if (!c.out.empty() && Clock::now() - c.progress >= kStallLimit) {
            say(tr("a control client does not read its replies; dropped"));
            c.dead = true;
        }
        if (c.input_ended && !c.wait && c.out.empty() && !has_request(c))
            c.dead = true;
    }
    std::erase_if(m_clients, [](const Client &c) {
        if (c.dead)
            close(c.fd);
        return c.dead;
    });
    if (!fds.empty() && (fds[0].revents & POLLIN))
        accept_clients();
}

void Control::accept_clients()
{
    for (;;) {
        const int fd = accept4(m_endpoint->fd(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0)
            return;
        // The file's mode keeps others out; the peer's own credentials say
        // so whatever was done to the file.
        ucred peer{};
        socklen_t size = sizeof peer;
        if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != geteuid()) {
            say(format(tr("refused a control client of user %d"), static_cast<int>(peer.uid)));
            refuse(fd, "this printer is controlled by its own user only");
            continue;
        }
        if (m_clients.size() >= kClientsMax) {
            refuse(fd, "too many control clients; " + std::to_string(kClientsMax) + " at most");
            continue;
        }
        m_clients.push_back({fd, {}, {}, false, false, std::nullopt, {}, Clock::now(), false});
    }
}

void Control::read_from(Client &c)
{
    if (!reads(c))
        return;
    char buffer[16384];
    const ssize_t n = recv(c.fd, buffer, sizeof buffer, 0);
    if (n < 0 && (errno == EAGAIN || errno == EINTR))
        return;
    if (n <= 0) {
        // What came before the end is answered; a line cut short is not a request.
        c.input_ended = true;
        const auto last = c.in.rfind('\n');
        c.in.erase(last == std::string::npos ? 0 : last + 1);
        if (n < 0)
            c.dead = true;
        return;
    }
    std::string_view got(buffer, static_cast<std::size_t>(n));
    if (c.skipping) {
        const auto end = got.find('\n');
        if (end == std::string_view::npos)
            return;
        got.remove_prefix(end + 1);
        c.skipping = false;
    }
    c.in.append(got);
}

void Control::answer(Client &c)
{
    for (int done = 0; done < kRequestsPerTurn && has_request(c); ++done) {
        const auto end = c.in.find('\n');
        const std::string line = c.in.substr(0, end);
        c.in.erase(0, end + 1);
        if (line.size() > kLineLimit) {
            c.out += line_of(too_long());
            continue;
        }
        if (line.find_first_not_of(" \t\r") == std::string::npos)
            continue;
        Outcome outcome = handle(line, *this);
        if (outcome.reply)
            c.out += line_of(*outcome.reply);
        if (outcome.wait) {
            c.wait_until = Clock::now() + outcome.wait->timeout;
            c.wait = std::move(outcome.wait);
        }
    }
    // A line longer than the limit with no end yet: refused now, its rest skipped.
    if (!c.skipping && c.in.size() > kLineLimit && c.in.find('\n') == std::string::npos) {
        c.out += line_of(too_long());
        c.in.clear();
        c.skipping = true;
    }
}

void Control::write_to(Client &c)
{
    if (c.out.empty()) {
        c.progress = Clock::now();
        return;
    }
    const ssize_t n = send(c.fd, c.out.data(), c.out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
        c.out.erase(0, static_cast<std::size_t>(n));
        c.progress = Clock::now();
    } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
        c.dead = true;
    }
}

void Control::trigger(Trigger t)
{
    m_emulator->take(t);
}

bool Control::arm(Trigger t, int after)
{
    return m_emulator->arm(t, after);
}

Status Control::status() const
{
    const Printer &p = m_emulator->printer();
    Status s;
    for (const auto &t : kTriggers) {
        if (t.trigger < Trigger::Nak)
            s.conditions.emplace_back(t.trigger, p.holds(t.trigger));
    }
    s.armed = m_emulator->armed();
    s.receipt_open = p.receipt_open();
    s.paper_left = p.paper_left();
    s.clock = p.clock_text();
    s.counters = p.counters();
    s.z_pending = p.z_pending();
    return s;
}

void Control::set_clock(std::time_t now)
{
    m_emulator->set_clock(now);
}

} // namespace emulator::control
