// fiscal-printer-ctl: one request to an emulated printer's control socket
// from a shell or a CI script, its reply printed for a person (or as JSON).
// Exit status: 0 on a reply that returns, 1 on an error, 2 on a usage error.
#include "ctl_socket.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

void usage(std::FILE *to)
{
    std::fputs(
        "usage: fiscal-printer-ctl [--json] SOCKET COMMAND [ARGUMENTS]\n"
        "  trigger NAME [AFTER]  set a condition, or arm a one-shot fault for the\n"
        "                        AFTER-th command from now (1: the next)\n"
        "  status                conditions, armed faults, document, paper, clock, counters\n"
        "  paper [FROM]          the printed lines from index FROM (default 0)\n"
        "  log [FROM]            the command log's rows from index FROM (default 0)\n"
        "  clock TIME            the printer's clock from now: YYYY-MM-DDTHH:MM:SS, or\n"
        "                        +S / -S seconds from the computer's\n"
        "  wait ROWS [MS]        until the command log holds ROWS rows (time-out MS,\n"
        "                        default 10000)\n"
        "  --json                print the reply as the socket gave it\n"
        "exit status: 0 done, 1 the printer answered with an error (or none), 2 usage\n",
        to);
}

bool number(const char *text, long long &into)
{
    char *end = nullptr;
    errno = 0;
    into = std::strtoll(text, &end, 10);
    return !errno && end != text && !*end;
}

// The request for the command line's words; null after a usage message.
json request(const std::vector<std::string> &w, int &wait_ms)
{
    const auto bad = [](const std::string &why) {
        std::fprintf(stderr, "fiscal-printer-ctl: %s\n", why.c_str());
        return json();
    };
    const std::string &cmd = w[0];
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
        wait_ms = static_cast<int>(std::min<long long>(std::max<long long>(m, 0), 3600000));
        return {{"execute", "wait"}, {"arguments", {{"rows", n}, {"timeout_ms", m}}}};
    }
    return bad("no command \"" + cmd + "\" with " + std::to_string(w.size() - 1) + " arguments");
}

// Sends line and reads one reply line; empty, after a message, when none came.
std::string exchange(const std::string &path, const std::string &line, int wait_ms)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(wait_ms + kAnswerMs);
    const int fd = emulator::control::reach_printer(path, deadline);
    if (fd < 0)
        return {};
    if (send(fd, line.data(), line.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(line.size())) {
        std::fprintf(stderr, "fiscal-printer-ctl: %s: %s\n", path.c_str(), std::strerror(errno));
        close(fd);
        return {};
    }
    std::string reply;
    while (reply.find('\n') == std::string::npos) {
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd p{fd, POLLIN, 0};
        if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0) {
            if (errno == EINTR)
                continue;
            std::fprintf(stderr, "fiscal-printer-ctl: %s: no reply\n", path.c_str());
            break;
        }
        char buffer[65536];
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) {
            std::fprintf(stderr, "fiscal-printer-ctl: %s: closed without a reply\n", path.c_str());
            break;
        }
        reply.append(buffer, static_cast<std::size_t>(n));
    }
    close(fd);
    return reply.substr(0, reply.find('\n'));
}

std::string text(const json &v)
{
    return v.is_string() ? v.get<std::string>() : v.dump();
}

void show(const std::string &cmd, const json &r)
{
    if (cmd == "status") {
        std::string on;
        for (const auto &[name, set] : r["conditions"].items())
            on += set.get<bool>() ? " " + name : "";
        std::printf("conditions:%s\n", on.empty() ? " none" : on.c_str());
        std::string armed;
        for (const auto &a : r["armed"])
            armed += " " + text(a["name"]) + " (command " + text(a["after"]) + ")";
        std::printf("armed:%s\n", armed.empty() ? " none" : armed.c_str());
        std::printf("document: %s\n",
                    r["document"].is_null() ? "none" : text(r["document"]).c_str());
        std::printf("paper left: %s lines\nclock: %s\ncounters:", text(r["paper_left"]).c_str(),
                    text(r["clock"]).c_str());
        for (const auto &[name, value] : r["counters"].items())
            std::printf(" %s=%s", name.c_str(), text(value).c_str());
        std::printf("\n");
    } else if (cmd == "paper") {
        for (const auto &l : r["lines"])
            std::printf("%s\n", text(l).c_str());
    } else if (cmd == "log") {
        for (const auto &row : r["rows"]) {
            std::printf("%s %s: %s ST1=%s ST2=%s%s\n", text(row["time"]).c_str(),
                        text(row["command"]).c_str(),
                        row["answer"].is_null() ? "-" : text(row["answer"]).c_str(),
                        text(row["st1"]).c_str(), text(row["st2"]).c_str(),
                        row["fault"].is_null() ? "" : (" (" + text(row["fault"]) + ")").c_str());
        }
    } else if (cmd == "clock") {
        std::printf("%s\n", text(r["clock"]).c_str());
    } else if (cmd == "wait") {
        std::printf("%s rows\n", text(r["rows"]).c_str());
    }
}

} // namespace

int main(int argc, char **argv)
{
    std::vector<std::string> words(argv + 1, argv + argc);
    if (!words.empty() && (words[0] == "--help" || words[0] == "-h")) {
        usage(stdout);
        return 0;
    }
    const bool raw = !words.empty() && words[0] == "--json";
    if (raw)
        words.erase(words.begin());
    if (words.size() < 2) {
        usage(stderr);
        return 2;
    }
    const std::string path = words[0];
    words.erase(words.begin());
    int wait_ms = 0;
    const json req = request(words, wait_ms);
    if (req.is_null()) {
        usage(stderr);
        return 2;
    }
    const std::string line = exchange(path, req.dump() + "\n", wait_ms);
    if (line.empty())
        return 1;
    const json reply = json::parse(line, nullptr, false);
    if (reply.is_discarded() || !reply.is_object()) {
        std::fprintf(stderr, "fiscal-printer-ctl: not a reply: %s\n", line.c_str());
        return 1;
    }
    if (raw)
        std::printf("%s\n", line.c_str());
    if (reply.contains("error")) {
        std::fprintf(stderr, "fiscal-printer-ctl: %s: %s\n",
                     text(reply["error"].value("class", json("?"))).c_str(),
                     text(reply["error"].value("desc", json("?"))).c_str());
        return 1;
    }
    if (!raw)
        show(words[0], reply["return"]);
    return 0;
}
