#include "control.h"

#include "console.h"
#include "messages.h"

#include <algorithm>
#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace emulator::control {
namespace {

using std::chrono::milliseconds;

constexpr std::size_t kClientsMax = 32;
// A client's replies are taken no further while this much waits to go out.
constexpr std::size_t kOutHigh = 64 * 1024;
// A client whose replies waiting to go out pass this (a reply larger than
// any page) is dropped: what one client holds is bounded.
constexpr std::size_t kOutMax = 1024 * 1024;
// The socket's work in one turn of the loop, over all its clients: at most
// this many requests, for at most this long, and none once the line has
// work again.
constexpr int kRequestsPerTurn = 64;
constexpr std::chrono::microseconds kTurnTime{1000};
// After a turn of requests the clients wait this many times its length: kept
// busy, the socket takes a quarter of the loop, and the line mostly finds the
// loop waiting, not in the middle of a request.
constexpr int kTurnPause = 3;
// While a caller uses the line (a request byte within kLineInUse), they wait
// this many times: the socket's share of the loop, and of the machine,
// would otherwise slow each of the caller's exchanges by a third.
constexpr int kTurnPauseInUse = 30;
constexpr milliseconds kLineInUse{1000};
// A pause is never longer than a whole turn's would be: one request that
// costs more than a turn (a large page) does not hold the next ones for long.
constexpr auto kPauseMax = kTurnPauseInUse * kTurnTime;
// A clock a client set is written at most this often, counted in its own
// write's time: such writes take a tenth of the disk's time at most. They
// run beside the loop, which looks this often whether the write has ended.
constexpr int kWritePause = 9;
constexpr milliseconds kWriteLook{1};
// A client whose replies do not move for this long is dropped.
constexpr milliseconds kStallLimit{10000};
// Descriptors left free whatever the clients: the line's hang-up opens a
// new terminal (two) before it closes the old one, a snapshot its new file.
constexpr int kDescriptorsKept = 4;
// With no descriptor even to refuse a client, accept waits this long.
constexpr milliseconds kAcceptPause{100};

void refuse(int fd, const std::string &why)
{
    const std::string line = line_of(error("BadRequest", why, nullptr));
    // Best effort: a fresh socket's buffer takes one line.
    [[maybe_unused]] const ssize_t n = send(fd, line.data(), line.size(), MSG_NOSIGNAL);
    close(fd);
}

// Held so that a client can be taken and refused when no other descriptor is
// free; -1 when none could be opened.
int open_spare()
{
    return ::open("/dev/null", O_RDONLY | O_CLOEXEC);
}

// Whether kDescriptorsKept more descriptors could be opened now, beside fd.
bool room_beside(int fd)
{
    int probes[kDescriptorsKept];
    int opened = 0;
    while (opened < kDescriptorsKept && (probes[opened] = fcntl(fd, F_DUPFD_CLOEXEC, 0)) >= 0)
        ++opened;
    const bool room = opened == kDescriptorsKept;
    while (opened > 0)
        close(probes[--opened]);
    return room;
}

// What poll found of fd among ready.
std::uint32_t events_of(int fd, std::span<const epoll_event> ready)
{
    const auto found = std::ranges::find(ready, fd, [](const epoll_event &e) { return e.data.fd; });
    return found == ready.end() ? 0 : found->events;
}

} // namespace

std::unique_ptr<Control> Control::open(const std::string &path, std::string &why)
{
    if (!Endpoint::free(path, why))
        return nullptr;
    const int epoll = epoll_create1(EPOLL_CLOEXEC);
    if (epoll < 0) {
        why = failed(tr("cannot watch control clients"));
        return nullptr;
    }
    return std::unique_ptr<Control>(new Control(path, epoll));
}

Control::Control(std::string path, int epoll)
    : m_path(std::move(path)), m_epoll(epoll), m_spare(open_spare())
{
}

bool Control::listen(std::string &why)
{
    m_endpoint = Endpoint::open(m_path, why);
    return m_endpoint != nullptr;
}

Control::~Control()
{
    for (const Client &c : m_clients)
        close(c.fd);
    close(m_epoll);
    if (m_spare >= 0)
        close(m_spare);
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
    console::log("FISCAL_PRINTER_CONTROL=" + m_path + "\n");
}

bool Control::has_request(const Client &c) const
{
    return !c.wait && c.held.empty() && c.out.size() < kOutHigh &&
           c.in.find('\n') != std::string::npos;
}

bool Control::reads(const Client &c) const
{
    return !c.input_ended && !c.wait && c.held.empty() && c.out.size() < kOutHigh &&
           c.in.size() <= kLineLimit;
}

void Control::watch(std::vector<pollfd> &fds)
{
    fds.push_back({Clock::now() < m_accept_after ? -1 : m_endpoint->fd(), POLLIN, 0});
    for (Client &c : m_clients) {
        epoll_event e{(reads(c) ? EPOLLIN : 0u) | (c.out.empty() ? 0u : EPOLLOUT), {}};
        e.data.fd = c.fd;
        // Cannot fail for a descriptor in the set; the set is told only of changes.
        if (e.events != c.watched && epoll_ctl(m_epoll, EPOLL_CTL_MOD, c.fd, &e) == 0)
            c.watched = e.events;
    }
    fds.push_back({m_epoll, POLLIN, 0});
}

std::chrono::steady_clock::time_point Control::wake() const
{
    const auto now = Clock::now();
    auto at = now < m_accept_after ? m_accept_after : Clock::time_point::max();
    for (const Client &c : m_clients) {
        if (has_request(c))
            at = std::min(at, std::max(now, m_answer_after));
        if (!c.held.empty())
            at = std::min(at, m_emulator->clock_writing() ? now + kWriteLook : m_write_after);
        if (c.wait)
            at = std::min(at, c.wait_until);
        if (!c.out.empty())
            at = std::min(at, c.progress + kStallLimit);
    }
    return at;
}

void Control::serve(std::span<const pollfd> fds, const std::function<bool()> &line_waits)
{
    // The clients' reads and writes stop for this turn once the line has
    // work; each turn starts with the next client, so none is always last.
    epoll_event ready[kClientsMax];
    int ready_count = 0;
    if (fds.size() > 1 && (fds[1].revents & POLLIN))
        ready_count = std::max(0, epoll_wait(m_epoll, ready, kClientsMax, 0));
    const std::span<const epoll_event> found(ready, static_cast<std::size_t>(ready_count));
    const std::size_t count = m_clients.size();
    const std::size_t first = count == 0 ? 0 : m_io_next++ % count;
    bool line_first = false;
    const auto may_io = [&] { return !line_first && !(line_first = line_waits()); };
    for (std::size_t k = 0; k < count; ++k) {
        Client &c = m_clients[(first + k) % count];
        const std::uint32_t got = events_of(c.fd, found);
        if (got & EPOLLOUT)
            c.full = false;
        if ((got & (EPOLLIN | EPOLLHUP | EPOLLERR)) && may_io())
            read_from(c);
        // Gone altogether: poll would report it every turn, and no reply can reach it.
        if ((got & (EPOLLHUP | EPOLLERR)) && !reads(c))
            c.dead = true;
        end_wait(c, line_waits);
        if (!c.held.empty() && m_emulator->clock_kept())
            c.out += std::exchange(c.held, {});
    }
    answer_all(line_waits);
    keep_clock(line_waits);
    line_first = false;
    const auto now = Clock::now();
    for (std::size_t k = 0; k < count; ++k) {
        Client &c = m_clients[(first + k) % count];
        refuse_overlong(c);
        // A send that cannot go would cost a call each turn for nothing.
        if (c.out.empty())
            c.progress = now;
        else if (!c.full && may_io())
            write_to(c);
        if (c.out.size() > kOutMax || (!c.out.empty() && now - c.progress >= kStallLimit)) {
            say(tr("a control client does not read its replies; dropped"));
            c.dead = true;
        }
        if (c.input_ended && !c.wait && c.held.empty() && c.out.empty() && !has_request(c))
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

void Control::end_wait(Client &c, const std::function<bool()> &line_waits)
{
    if (!c.wait)
        return;
    const std::size_t rows = m_journal.log().end();
    if (c.wait->reset ? m_emulator->between_requests() && !line_waits() : rows >= c.wait->rows)
        c.out += line_of(c.wait->reset ? reset_now(*c.wait, *this) : waited(*c.wait, rows));
    else if (Clock::now() >= c.wait_until)
        c.out += line_of(timed_out(*c.wait, rows));
    else
        return;
    c.wait.reset();
}

// One request at a time from each client in turn, from where the last turn
// stopped, until the turn's share is used or the line has work.
void Control::answer_all(const std::function<bool()> &line_waits)
{
    const auto start = Clock::now();
    if (start < m_answer_after)
        return;
    for (int done = 0; done < kRequestsPerTurn;) {
        bool any = false;
        for (std::size_t k = 0; k < m_clients.size() && done < kRequestsPerTurn; ++k) {
            const std::size_t i = (m_next + k) % m_clients.size();
            if (!has_request(m_clients[i]))
                continue;
            if (line_waits() || Clock::now() >= start + kTurnTime)
                break;
            answer(m_clients[i]);
            m_next = i + 1;
            ++done;
            any = true;
        }
        if (!any)
            break;
    }
    const auto end = Clock::now();
    const bool in_use = end - m_emulator->last_request_byte() < kLineInUse;
    m_answer_after = end + std::min<Clock::duration>(
                               (in_use ? kTurnPauseInUse : kTurnPause) * (end - start), kPauseMax);
}

// The clock clients set, written once for all of them, at most a tenth of
// the time and never started while the line waits: their replies wait for it.
void Control::keep_clock(const std::function<bool()> &line_waits)
{
    const bool held =
        std::ranges::any_of(m_clients, [](const Client &c) { return !c.held.empty(); });
    const auto now = Clock::now();
    if (!held || now < m_write_after || line_waits())
        return;
    const bool was_writing = m_emulator->clock_writing();
    if (!m_emulator->keep_clock())
        return; // the emulator stops
    if (!was_writing && m_emulator->clock_writing())
        m_write_started = now;
    else if (was_writing && !m_emulator->clock_writing())
        m_write_after = now + kWritePause * (now - m_write_started);
    if (!m_emulator->clock_kept())
        return;
    for (Client &c : m_clients)
        c.out += std::exchange(c.held, {});
}

void Control::accept_clients()
{
    for (;;) {
        int fd = accept4(m_endpoint->fd(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0 && (errno == EMFILE || errno == ENFILE)) {
            // Left waiting, the client would wake the loop again at once.
            if (m_spare < 0 && (m_spare = open_spare()) < 0) {
                m_accept_after = Clock::now() + kAcceptPause;
                return;
            }
            close(m_spare);
            fd = accept4(m_endpoint->fd(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd >= 0)
                refuse(fd, "too many control clients: this printer has no descriptor to spare");
            m_spare = open_spare();
            // With no descriptor free, accept says so even when nobody waits.
            if (fd < 0)
                return;
            continue;
        }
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
        // The line's own descriptors come first.
        if (!room_beside(fd)) {
            refuse(fd, "too many control clients: this printer has no descriptor to spare");
            continue;
        }
        epoll_event e{EPOLLIN, {}};
        e.data.fd = fd;
        if (epoll_ctl(m_epoll, EPOLL_CTL_ADD, fd, &e) != 0) {
            refuse(fd, "too many control clients: this printer cannot watch another");
            continue;
        }
        m_clients.push_back(
            {fd, {}, {}, {}, false, false, std::nullopt, {}, Clock::now(), false, false, EPOLLIN});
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
    const auto end = c.in.find('\n');
    const std::string line = c.in.substr(0, end);
    c.in.erase(0, end + 1);
    if (line.size() > kLineLimit) {
        c.out += line_of(too_long());
        return;
    }
    if (line.find_first_not_of(" \t\r") == std::string::npos)
        return;
    m_clock_set = false;
    Outcome outcome = handle(line, *this);
    // A clock set is acknowledged once it is on disk.
    if (outcome.reply)
        (m_clock_set && !m_emulator->clock_kept() ? c.held : c.out) += line_of(*outcome.reply);
    if (outcome.wait) {
        c.wait_until = Clock::now() + outcome.wait->timeout;
        c.wait = std::move(outcome.wait);
        // A reset between two requests runs now: the turn began only once
        // the line had no work.
        if (c.wait->reset)
            end_wait(c, [] { return false; });
    }
}

// A line longer than the limit with no end yet: refused now, its rest skipped.
void Control::refuse_overlong(Client &c)
{
    if (!c.skipping && c.in.size() > kLineLimit && c.in.find('\n') == std::string::npos) {
        c.out += line_of(too_long());
        c.in.clear();
        c.skipping = true;
    }
}

void Control::write_to(Client &c)
{
    const ssize_t n = send(c.fd, c.out.data(), c.out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
        c.out.erase(0, static_cast<std::size_t>(n));
        c.progress = Clock::now();
    } else if (n < 0 && errno == EAGAIN) {
        c.full = true;
    } else if (n < 0 && errno != EINTR) {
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

bool Control::reset(Reset &done, std::string &why)
{
    done.receipt_dropped = m_emulator->printer().receipt_open();
    return m_emulator->reset(done.old_state, why);
}

void Control::set_clock(std::time_t now)
{
    m_emulator->set_clock(now);
    m_clock_set = true;
}

} // namespace emulator::control
