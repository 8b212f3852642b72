// fiscal-printer-ctl: one request to an emulated printer's control socket
// from a shell or a CI script, its reply printed for a person (or as JSON).
// Exit status: 0 on a reply that returns, 1 on an error, 2 on a usage error.
#include "ctl_socket.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using json = nlohmann::json;
using Clock = std::chrono::steady_clock;

// Past a wait's own time-out, how long the printer may take to answer.
constexpr int kAnswerMs = 10000;
// The printer's replies are no longer (kReplyLimit in protocol.h); a longer
// line is no reply of a printer's.
constexpr std::size_t kReplyLimit = 128 * 1024;
// What is shown of a line that is no reply.
constexpr std::size_t kShownLimit = 80;

// Prints the help text to the given stream: standard output for --help or -h, standard error
// before exit status 2.
void usage(std::FILE *to)
{
    std::fputs(
        "usage: fiscal-printer-ctl [--json] SOCKET COMMAND [ARGUMENTS]\n"
        "  trigger NAME [AFTER]  set a condition, or arm a one-shot fault; with AFTER,\n"
        "                        the fault or condition waits for the AFTER-th command\n"
        "                        from now (1: the next)\n"
        "  status                conditions, armed faults, document, paper, clock, counters\n"
        "  paper [FROM]          the printed lines from index FROM (default 0)\n"
        "  log [FROM]            the command log's rows from index FROM (default 0)\n"
        "  clock TIME            the printer's clock from now: YYYY-MM-DDTHH:MM:SS, or\n"
        "                        +S / -S seconds from the computer's\n"
        "  wait ROWS [MS]        until the command log holds ROWS rows (time-out MS,\n"
        "                        default 10000)\n"
        "  reset [MS]            a new printer in place of this one, once the line is\n"
        "                        between two requests (time-out MS, default 30000)\n"
        "  --json                print the reply as the socket gave it\n"
        "exit status: 0 done, 1 the printer answered with an error (or none), 2 usage\n",
        to);
}

// True only when all of text is a base-10 number that fits a long long: "12" gives 12, "-3" and
// "+5" pass, while "", "12x" and a number past the range fail.
bool number(const char *text, long long &into)
{
    char *end = nullptr;
    // strtoll sets errno only when it fails, so a value left over from earlier would otherwise
    // fail a good number.
    errno = 0;
    into = std::strtoll(text, &end, 10);
    return !errno && end != text && !*end;
}

// The request for the command line's words; null after a usage message.
json request(const std::vector<std::string> &w, int &wait_ms)
{
    // Prints the reason and returns a null json, which main takes as a usage error: the usage text
    // and exit status 2.
    const auto bad = [](const std::string &why) {
        std::fprintf(stderr, "fiscal-printer-ctl: %s\n", why.c_str());
        return json();
    };
    // w is never empty here, because main needs SOCKET and COMMAND before it calls this.
    const std::string &cmd = w[0];
    // n stays 0 when FROM is left out, so "paper" alone asks from index 0.
    long long n = 0, m = 0;
    if (cmd == "trigger" && (w.size() == 2 || w.size() == 3)) {
        json args = {{"name", w[1]}};
        if (w.size() == 3) {
            if (!number(w[2].c_str(), n))
                return bad("AFTER is a number of commands, not " + w[2]);
            args["after"] = n;
        }
        return {{"execute", "trigger"}, {"arguments", args}};
    }
    if (cmd == "status" && w.size() == 1)
        return {{"execute", "query-status"}};
    if ((cmd == "paper" || cmd == "log") && w.size() <= 2) {
        if (w.size() == 2 && !number(w[1].c_str(), n))
            return bad("FROM is an index, not " + w[1]);
        return {{"execute", cmd == "paper" ? "query-paper" : "query-log"},
                {"arguments", {{"from", n}}}};
    }
    if (cmd == "clock" && w.size() == 2) {
        // The first character decides the form: "+30" goes as offset_seconds 30, and any other
        // text goes as time unparsed, for the printer to judge.
        const bool offset = w[1][0] == '+' || w[1][0] == '-';
        if (offset && !number(w[1].c_str(), n))
            return bad("an offset is +S or -S seconds, not " + w[1]);
        return {{"execute", "set-clock"},
                {"arguments", offset ? json{{"offset_seconds", n}} : json{{"time", w[1]}}}};
    }
    if (cmd == "wait" && (w.size() == 2 || w.size() == 3)) {
        m = 10000;
        if (!number(w[1].c_str(), n) || (w.size() == 3 && !number(w[2].c_str(), m)))
            return bad("wait takes ROWS and MS, numbers");
        // Only this local deadline is clamped to 0..3600000 ms; the request carries MS as given.
        // So MS -5 gives wait_ms 0, and exchange then allows only kAnswerMs.
        wait_ms = static_cast<int>(std::min<long long>(std::max<long long>(m, 0), 3600000));
        return {{"execute", "wait"}, {"arguments", {{"rows", n}, {"timeout_ms", m}}}};
    }
    if (cmd == "reset" && w.size() <= 2) {
        // reset's default time-out is 30000 ms, longer than wait's 10000.
        m = 30000;
        if (w.size() == 2 && !number(w[1].c_str(), m))
            return bad("MS is a number of milliseconds, not " + w[1]);
        wait_ms = static_cast<int>(std::min<long long>(std::max<long long>(m, 0), 3600000));
        return {{"execute", "reset"}, {"arguments", {{"timeout_ms", m}}}};
    }
    // For example, "status x" gives: no command "status" with 1 arguments.
    return bad("no command \"" + cmd + "\" with " + std::to_string(w.size() - 1) + " arguments");
}

// One line from fd by deadline, without its LF; nullopt, and why, when none
// came whole in time or it runs past kReplyLimit.
std::optional<std::string> read_reply(int fd, Clock::time_point deadline, std::string &why)
{
    std::string reply;
    for (;;) {
        // Rounded up, so time that is still left but under a millisecond polls for 1 ms instead of
        // being taken as past the deadline.
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd p{fd, POLLIN, 0};
        // Once the deadline has passed, poll is not called, and the result is "no reply".
        const int ready = left > 0 ? poll(&p, 1, static_cast<int>(left)) : 0;
        // An interrupted poll retries with the time left recomputed, so signals do not extend the
        // deadline.
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0) {
            why = "no reply";
            return std::nullopt;
        }
        char buffer[16384];
        // Both an orderly close (0) and a receive error end in "closed without a reply".
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) {
            why = "closed without a reply";
            return std::nullopt;
        }
        const std::string_view got(buffer, static_cast<std::size_t>(n));
        // Only the bytes before the first LF are kept; anything after it in the same read is
        // dropped, since one request gets one reply line.
        const auto end = got.find('\n');
        reply.append(got.substr(0, end));
        // Checked after each chunk, so a line with no LF stops growing within kReplyLimit plus one
        // buffer's worth of bytes.
        if (reply.size() > kReplyLimit) {
            why = "a reply longer than " + std::to_string(kReplyLimit) + " bytes; not a printer's";
            return std::nullopt;
        }
        if (end != std::string_view::npos)
            return reply;
    }
}

// Sends line and reads one reply line; empty, after a message, when none came.
std::optional<std::string> exchange(const std::string &path, const std::string &line, int wait_ms)
{
    // One deadline covers connecting, sending and reading: the request's own wait plus kAnswerMs.
    // "wait 5 5000" allows 15 s, and "status" allows 10 s.
    const auto deadline = Clock::now() + std::chrono::milliseconds(wait_ms + kAnswerMs);
    const int fd = emulator::control::reach_printer(path, deadline);
    // reach_printer has already written its own message, so none is added here.
    if (fd < 0)
        return {};
    // MSG_NOSIGNAL makes a closed peer an EPIPE error instead of a SIGPIPE that would end the
    // tool. A send that takes fewer than all the bytes also counts as failed.
    if (send(fd, line.data(), line.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(line.size())) {
        std::fprintf(stderr, "fiscal-printer-ctl: %s: %s\n", path.c_str(), std::strerror(errno));
        close(fd);
        return {};
    }
    std::string why;
    std::optional<std::string> reply = read_reply(fd, deadline, why);
    if (!reply)
        std::fprintf(stderr, "fiscal-printer-ctl: %s: %s\n", path.c_str(), why.c_str());
    close(fd);
    return reply;
}

// Strings are shown without JSON quotes and other values as JSON: 42 as 42, "abc" as abc.
std::string text(const json &v)
{
    return v.is_string() ? v.get<std::string>() : v.dump();
}

// The start of a line that is no reply, for a message.
std::string clipped(const std::string &line)
{
    // A 100-byte line is shown as its first 80 bytes followed by "...".
    return line.size() <= kShownLimit ? line : line.substr(0, kShownLimit) + "...";
}

// The reply's return for a person; throws json's exceptions on a return of
// another shape.
std::string shown(const std::string &cmd, const json &r)
{
    // trigger has no branch here, so its return prints nothing and the exit status is still 0. A
    // missing key (at) or a non-bool flag (get<bool>) throws, and finish catches it.
    std::string out;
    if (cmd == "status") {
        std::string on;
        // conditions maps names to booleans; only the names set to true are listed.
        for (const auto &[name, set] : r.at("conditions").items())
            on += set.get<bool>() ? " " + name : "";
        out += "conditions:" + (on.empty() ? std::string(" none") : on) + "\n";
        std::string armed;
        // Each armed fault is shown as "NAME (command N)".
        for (const auto &a : r.at("armed"))
            armed += " " + text(a.at("name")) + " (command " + text(a.at("after")) + ")";
        out += "armed:" + (armed.empty() ? std::string(" none") : armed) + "\n";
        out += "document: " + (r.at("document").is_null() ? "none" : text(r.at("document"))) + "\n";
        out += "paper left: " + text(r.at("paper_left")) + " lines\nclock: " + text(r.at("clock")) +
               "\ncounters:";
        for (const auto &[name, value] : r.at("counters").items())
            out += " " + name + "=" + text(value);
        out += "\n";
    } else if (cmd == "paper") {
        for (const auto &l : r.at("lines"))
            out += text(l) + "\n";
    } else if (cmd == "log") {
        // Each row becomes "TIME COMMAND: ANSWER ST1=.. ST2=..", with "-" for a null answer and
        // the fault in parentheses when there is one.
        for (const auto &row : r.at("rows")) {
            out += text(row.at("time")) + " " + text(row.at("command")) + ": " +
                   (row.at("answer").is_null() ? "-" : text(row.at("answer"))) +
                   " ST1=" + text(row.at("st1")) + " ST2=" + text(row.at("st2")) +
                   (row.at("fault").is_null() ? "" : " (" + text(row.at("fault")) + ")") + "\n";
        }
    } else if (cmd == "clock") {
        out += text(r.at("clock")) + "\n";
    } else if (cmd == "wait") {
        out += text(r.at("rows")) + " rows\n";
    } else if (cmd == "reset") {
        out += "a new printer";
        if (!r.at("old_state").is_null())
            out += "; the old state is kept as " + text(r.at("old_state"));
        if (r.at("receipt_dropped").get<bool>())
            out += "; the receipt open on the old one is dropped";
        out += "\n";
    }
    return out;
}

// The exit status for a reply line, after printing it.
int finish(const std::string &cmd, const std::string &line, bool raw)
{
    // Parsed without exceptions: bad JSON gives a discarded value, which is no object, so the
    // check below reports it as "not a reply".
    const json reply = json::parse(line, nullptr, false);
    const bool returns = reply.is_object() && reply.contains("return");
    const bool fails = reply.is_object() && reply.contains("error") &&
                       reply.at("error").is_object() &&
                       reply.at("error").value("class", json()).is_string() &&
                       reply.at("error").value("desc", json()).is_string();
    // Exactly one of "return" and a well-formed "error" (an object with string class and desc)
    // must be there; both, or neither, is not a reply.
    if (returns == fails) {
        std::fprintf(stderr, "fiscal-printer-ctl: not a reply: %s\n", clipped(line).c_str());
        return 1;
    }
    if (fails) {
        // With --json an error's line still goes to standard output as given, and the message also
        // goes to standard error, with exit status 1.
        if (raw)
            std::printf("%s\n", line.c_str());
        const json &e = reply.at("error");
        std::fprintf(stderr, "fiscal-printer-ctl: %s: %s\n", text(e.at("class")).c_str(),
                     text(e.at("desc")).c_str());
        return 1;
    }
    // With --json the reply is printed exactly as it came.
    std::string out = line + "\n";
    try {
        if (!raw)
            out = shown(cmd, reply.at("return"));
    } catch (const json::exception &) {
        std::fprintf(stderr, "fiscal-printer-ctl: a reply of another shape than %s's: %s\n",
                     cmd.c_str(), clipped(line).c_str());
        return 1;
    }
    std::fputs(out.c_str(), stdout);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    // argv[0], the program's name, is left out.
    std::vector<std::string> words(argv + 1, argv + argc);
    if (!words.empty() && (words[0] == "--help" || words[0] == "-h")) {
        usage(stdout);
        return 0;
    }
    // --json is recognised only as the first word; after it the socket path must come.
    const bool raw = !words.empty() && words[0] == "--json";
    if (raw)
        words.erase(words.begin());
    // A socket and a command at least, or it is a usage error.
    if (words.size() < 2) {
        usage(stderr);
        return 2;
    }
    const std::string path = words[0];
    // From here words[0] is the command, which request reads and finish uses to pick the way a
    // return is shown.
    words.erase(words.begin());
    int wait_ms = 0;
    const json req = request(words, wait_ms);
    if (req.is_null()) {
        usage(stderr);
        return 2;
    }
    // The request goes as one line of compact JSON ending in LF, the form the socket reads.
    const auto line = exchange(path, req.dump() + "\n", wait_ms);
    if (!line)
        return 1;
    return finish(words[0], *line, raw);
}
