#include "protocol.h"

#include <climits>
#include <cstdint>
#include <cstdio>

namespace emulator::control {
namespace {

// A command's arguments did not do; its text is the error's desc.
struct BadArguments {
    std::string desc;
};

// JSON's exact integers.
constexpr long long kIntegerMax = 1LL << 53;
// A clock further than a thousand years off is no clock.
constexpr long long kClockReach = 1000LL * 366 * 24 * 3600;
constexpr long long kTimeoutMax = 3600000;
constexpr long long kAfterMax = 1000000;

std::optional<long long> integer(const json &args, const char *name, long long low, long long high)
{
    const auto it = args.find(name);
    if (it == args.end())
        return std::nullopt;
    const bool whole = it->is_number_integer();
    const bool too_big = it->is_number_unsigned() && it->get<std::uint64_t>() > LLONG_MAX;
    const long long value = whole && !too_big ? it->get<long long>() : 0;
    if (!whole || too_big || value < low || value > high) {
        throw BadArguments{std::string("\"") + name + "\" is an integer from " +
                           std::to_string(low) + " to " + std::to_string(high) + ", not " +
                           it->dump()};
    }
    return value;
}

std::optional<std::string> text(const json &args, const char *name)
{
    const auto it = args.find(name);
    if (it == args.end())
        return std::nullopt;
    if (!it->is_string())
        throw BadArguments{std::string("\"") + name + "\" is a string, not " + it->dump()};
    return it->get<std::string>();
}

template <class T> T needed(std::optional<T> value, const char *name)
{
    if (!value)
        throw BadArguments{std::string("\"") + name + "\" is missing"};
    return *value;
}

std::string trigger_names()
{
    std::string names;
    for (const auto &t : kTriggers)
        names += (names.empty() ? "" : ", ") + std::string(t.name);
    return names;
}

json trigger(const json &args, Target &target, std::optional<Wait> &)
{
    const std::string name = needed(text(args, "name"), "name");
    const auto t = trigger_named(name);
    if (!t)
        throw BadArguments{"no trigger is named \"" + name + "\"; try: " + trigger_names()};
    const auto after = integer(args, "after", 1, kAfterMax);
    if (!after) {
        target.trigger(*t);
        return json::object();
    }
    if (!is_one_shot(*t))
        throw BadArguments{"\"after\" arms a one-shot fault; " + name + " is not one"};
    if (!target.arm(*t, static_cast<int>(*after))) {
        throw BadArguments{"a fault is armed for command " + std::to_string(*after) +
                           " from now already"};
    }
    return json::object();
}

json query_status(const json &, Target &target, std::optional<Wait> &)
{
    const Status s = target.status();
    json conditions = json::object();
    for (const auto &[t, on] : s.conditions)
        conditions[std::string(name_of(t))] = on;
    json armed = json::array();
    for (const Armed &a : s.armed)
        armed.push_back({{"name", name_of(a.trigger)}, {"after", a.after}});
    const Printer::Counters &c = s.counters;
    return {{"conditions", conditions},
            {"armed", armed},
            {"document", s.receipt_open ? json("receipt") : json(nullptr)},
            {"paper_left", s.paper_left},
            {"clock", s.clock},
            {"counters",
             {{"COO", c.coo},
              {"CCF", c.ccf},
              {"CRZ", c.crz},
              {"ITENS", c.items},
              {"SUBTOTAL", c.subtotal},
              {"PAGO", c.paid},
              {"GT", c.gt},
              {"CAIXA", c.cash},
              {"PAPEL", s.paper_left}}},
            {"z_pending", s.z_pending}};
}

// Where a reader asked to start, checked against what was ever kept.
template <class T> std::size_t start(const json &args, const Kept<T> &kept)
{
    const auto from = static_cast<std::size_t>(integer(args, "from", 0, kIntegerMax).value_or(0));
    if (from > kept.end()) {
        throw BadArguments{"\"from\" " + std::to_string(from) + " is past the end, " +
                           std::to_string(kept.end())};
    }
    return from;
}

json query_paper(const json &args, Target &target, std::optional<Wait> &)
{
    const auto &paper = target.journal().paper();
    const std::size_t from = start(args, paper);
    std::size_t dropped = 0;
    const auto lines = paper.from(from, kPageLimit, dropped);
    return {{"lines", lines}, {"next", from + dropped + lines.size()}, {"dropped", dropped}};
}

json query_log(const json &args, Target &target, std::optional<Wait> &)
{
    const auto &log = target.journal().log();
    const std::size_t from = start(args, log);
    std::size_t dropped = 0;
    const auto rows = log.from(from, kPageLimit, dropped);
    json out = json::array();
    for (const TimedRow &r : rows) {
        const auto or_null = [](const std::string &s) { return s.empty() ? json() : json(s); };
        out.push_back({{"time", r.time},
                       {"command", r.row.subject},
                       {"answer", or_null(r.row.reply)},
                       {"st1", r.row.st1},
                       {"st2", r.row.st2},
                       {"fault", or_null(r.row.fault)}});
    }
    return {{"rows", out}, {"next", from + dropped + rows.size()}, {"dropped", dropped}};
}

// "YYYY-MM-DDTHH:MM:SS" as local time; nullopt for anything else, a 30th
// of February included.
std::optional<std::time_t> local_time(const std::string &text)
{
    std::tm tm{};
    int consumed = 0;
    if (text.size() != 19 ||
        std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%n", &tm.tm_year, &tm.tm_mon, &tm.tm_mday,
                    &tm.tm_hour, &tm.tm_min, &tm.tm_sec, &consumed) != 6 ||
        consumed != 19)
        return std::nullopt;
    const std::tm asked = tm;
    tm.tm_year -= 1900;
    tm.tm_mon -= 1;
    tm.tm_isdst = -1;
    const std::time_t t = std::mktime(&tm);
    if (t == -1 || tm.tm_year + 1900 != asked.tm_year || tm.tm_mon + 1 != asked.tm_mon ||
        tm.tm_mday != asked.tm_mday || tm.tm_hour != asked.tm_hour || tm.tm_min != asked.tm_min ||
        tm.tm_sec != asked.tm_sec)
        return std::nullopt;
    return t;
}

json set_clock(const json &args, Target &target, std::optional<Wait> &)
{
    const auto time = text(args, "time");
    const auto offset = integer(args, "offset_seconds", -kClockReach, kClockReach);
    if (time.has_value() == offset.has_value())
        throw BadArguments{"give \"time\" or \"offset_seconds\", one of them"};
    std::time_t now = std::time(nullptr) + (offset ? *offset : 0);
    if (time) {
        const auto t = local_time(*time);
        if (!t)
            throw BadArguments{"\"time\" is YYYY-MM-DDTHH:MM:SS, a real date, not " + *time};
        now = *t;
    }
    target.set_clock(now);
    return {{"clock", target.status().clock}};
}

json wait(const json &args, Target &target, std::optional<Wait> &wait)
{
    const auto rows =
        static_cast<std::size_t>(needed(integer(args, "rows", 0, kIntegerMax), "rows"));
    const auto timeout = integer(args, "timeout_ms", 0, kTimeoutMax).value_or(10000);
    if (target.journal().log().end() >= rows)
        return {{"rows", target.journal().log().end()}};
    wait = Wait{rows, std::chrono::milliseconds(timeout), std::nullopt};
    return nullptr;
}

struct Command {
    std::string_view name;
    std::vector<std::string_view> arguments;
    json (*run)(const json &, Target &, std::optional<Wait> &);
};

const Command kCommands[] = {
    {"trigger", {"name", "after"}, trigger},
    {"query-status", {}, query_status},
    {"query-paper", {"from"}, query_paper},
    {"query-log", {"from"}, query_log},
    {"set-clock", {"time", "offset_seconds"}, set_clock},
    {"wait", {"rows", "timeout_ms"}, wait},
};

std::string command_names()
{
    std::string names;
    for (const Command &c : kCommands)
        names += (names.empty() ? "" : ", ") + std::string(c.name);
    return names;
}

json returned(json value, const json *id)
{
    json reply = {{"return", std::move(value)}};
    if (id)
        reply["id"] = *id;
    return reply;
}

} // namespace

json error(std::string_view kind, const std::string &desc, const json *id)
{
    json reply = {{"error", {{"class", kind}, {"desc", desc}}}};
    if (id)
        reply["id"] = *id;
    return reply;
}

json too_long()
{
    return error("BadRequest",
                 "a request line is longer than " + std::to_string(kLineLimit) +
                     " bytes; refused to its end",
                 nullptr);
}

json waited(const Wait &w, std::size_t rows)
{
    return returned({{"rows", rows}}, w.id ? &*w.id : nullptr);
}

json timed_out(const Wait &w, std::size_t rows)
{
    return error("Timeout",
                 "the log holds " + std::to_string(rows) + " rows, not " + std::to_string(w.rows) +
                     ", after " + std::to_string(w.timeout.count()) + " ms",
                 w.id ? &*w.id : nullptr);
}

Outcome handle(std::string_view line, Target &target)
{
    if (line.size() > kLineLimit)
        return {too_long(), std::nullopt};
    json request;
    try {
        request = json::parse(line);
    } catch (const json::parse_error &e) {
        return {error("BadRequest", std::string("not JSON: ") + e.what(), nullptr), std::nullopt};
    }
    if (!request.is_object()) {
        return {error("BadRequest",
                      std::string("a request is a JSON object, not ") + request.type_name(),
                      nullptr),
                std::nullopt};
    }
    const auto id_at = request.find("id");
    const json *id = id_at == request.end() ? nullptr : &*id_at;
    for (const auto &[key, value] : request.items()) {
        if (key != "execute" && key != "arguments" && key != "id")
            return {error("BadRequest", "a request has no member \"" + key + "\"", id), {}};
    }
    const auto execute = request.find("execute");
    if (execute == request.end() || !execute->is_string())
        return {error("BadRequest", "a request names its command in \"execute\"", id), {}};
    const std::string name = execute->get<std::string>();
    const Command *command = nullptr;
    for (const Command &c : kCommands) {
        if (c.name == name)
            command = &c;
    }
    if (!command) {
        return {error("UnknownCommand",
                      "no command is named \"" + name + "\"; try: " + command_names(), id),
                {}};
    }
    const auto arguments = request.find("arguments");
    const json args = arguments == request.end() ? json::object() : *arguments;
    if (!args.is_object())
        return {error("BadArguments", "\"arguments\" is a JSON object", id), {}};
    for (const auto &[key, value] : args.items()) {
        if (std::ranges::find(command->arguments, key) == command->arguments.end()) {
            std::string takes;
            for (const auto a : command->arguments)
                takes += (takes.empty() ? "" : ", ") + std::string(a);
            return {error("BadArguments",
                          name + " takes no argument \"" + key + "\"" +
                              (takes.empty() ? std::string() : "; it takes: " + takes),
                          id),
                    {}};
        }
    }
    try {
        std::optional<Wait> wait;
        json value = command->run(args, target, wait);
        if (wait) {
            if (id)
                wait->id = *id;
            return {std::nullopt, std::move(wait)};
        }
        return {returned(std::move(value), id), std::nullopt};
    } catch (const BadArguments &e) {
        return {error("BadArguments", name + ": " + e.desc, id), {}};
    }
}

std::string line_of(const json &reply)
{
    return reply.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
}

} // namespace emulator::control
