/*
 * Turns one request line into an Outcome: either a reply now, or a Wait that the socket finishes
 * later through waited, timed_out or reset_now. handle guards respond, which strips the line,
 * parses it with a callback that refuses repeated members and deep nesting, and checks the id, the
 * members, the command name and its arguments before running the command found in kCommands.
 * Commands read and change the printer through Target and page through the journal's Kept runs by
 * absolute index. Argument errors are thrown as BadArguments and become "BadArguments" replies
 * that carry the request's id.
 */
#include "protocol.h"

#include "day.h"
#include "documents_reply.h"

#include <climits>
#include <cstdint>
#include <set>

namespace emulator::control {
namespace {

// A command's arguments did not do; its text is the error's desc.
struct BadArguments {
    std::string desc;
};

// A request the parser's callback refused: a member given twice, or nested
// too deep.
struct Refused {
    std::string desc;
};

// JSON's exact integers.
constexpr long long kIntegerMax = 1LL << 53;
// One hour in milliseconds; the upper bound of "timeout_ms" for wait and reset.
constexpr long long kTimeoutMax = 3600000;
// The upper bound of trigger's "after", a count of commands.
constexpr long long kAfterMax = 1000000;
// The input quoted in a desc: at most this many bytes of it.
constexpr std::size_t kQuoteLimit = 64;
// What the parser says, with the bytes it last read.
constexpr std::size_t kParserSaysLimit = 256;

// text, cut short at a character's start when longer than limit.
std::string shortened(std::string_view text, std::size_t limit = kQuoteLimit)
{
    // Nothing to cut: the text is returned whole, with no "..." added.
    if (text.size() <= limit)
        return std::string(text);
    std::size_t cut = limit;
    // text[cut] exists because text is longer than limit; the loop steps back over UTF-8
    // continuation bytes (10xxxxxx). With limit 64, if a two-byte character starts at byte 63,
    // text[64] is its second byte, so cut becomes 63 and the character is left out whole.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    return std::string(text.substr(0, cut)) + "...";
}

std::string shortened_value(const json &value)
{
    // Compact (-1), non-ASCII kept as is, and bytes that are not UTF-8 replaced instead of making
    // dump throw.
    return shortened(value.dump(-1, ' ', false, json::error_handler_t::replace));
}

// The request, every object's members checked for one given twice, at any
// depth, and the nesting for depth.
json parse(std::string_view line)
{
    // One key set per open object or array; arrays get one too so each end event pops what its
    // start pushed.
    std::vector<std::set<std::string>> open;
    const auto check = [&open](int, json::parse_event_t event, json &parsed) {
        using Event = json::parse_event_t;
        if (event == Event::object_start || event == Event::array_start) {
            // The check comes before the push, so at most kDepthLimit levels are ever open, and
            // the next opening is refused.
            if (open.size() >= kDepthLimit) {
                throw Refused{"a request nests objects and arrays " + std::to_string(kDepthLimit) +
                              " deep at most"};
            }
            open.emplace_back();
        } else if (event == Event::object_end || event == Event::array_end) {
            open.pop_back();
        } else if (event == Event::key && !open.back().insert(parsed.get<std::string>()).second) {
            throw Refused{"a member is given twice: \"" + shortened(parsed.get<std::string>()) +
                          "\""};
        }
        return true;
    };
    // Returning true keeps every value; a Refused thrown from check leaves json::parse and is
    // caught by respond.
    return json::parse(line, check);
}

std::optional<long long> integer(const json &args, const char *name, long long low, long long high)
{
    const auto it = args.find(name);
    if (it == args.end())
        return std::nullopt;
    // is_number_integer holds for signed and unsigned integers but not floats, so 2.0 is refused
    // even though it equals 2.
    const bool whole = it->is_number_integer();
    // An unsigned value above LLONG_MAX, such as 18446744073709551615, would wrap when read as
    // long long, so it is refused before the read.
    const bool too_big = it->is_number_unsigned() && it->get<std::uint64_t>() > LLONG_MAX;
    const long long value = whole && !too_big ? it->get<long long>() : 0;
    // Absent gives nullopt; present but of the wrong type or out of [low, high] throws, quoting
    // the value given.
    if (!whole || too_big || value < low || value > high) {
        throw BadArguments{std::string("\"") + name + "\" is an integer from " +
                           std::to_string(low) + " to " + std::to_string(high) + ", not " +
                           shortened_value(*it)};
    }
    return value;
}

std::optional<std::string> text(const json &args, const char *name)
{
    const auto it = args.find(name);
    if (it == args.end())
        return std::nullopt;
    if (!it->is_string())
        throw BadArguments{std::string("\"") + name + "\" is a string, not " +
                           shortened_value(*it)};
    return it->get<std::string>();
}

template <class T> T needed(std::optional<T> value, const char *name)
{
    // Turns an absent optional argument into a "missing" error for arguments a command requires.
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
        throw BadArguments{"no trigger is named \"" + shortened(name) +
                           "\"; try: " + trigger_names()};
    const auto after = integer(args, "after", 1, kAfterMax);
    // The limit is checked before both trigger and arm, and for a one-shot trigger even when
    // "after" is absent.
    if ((is_one_shot(*t) || after) && target.status().armed.size() >= kArmedLimit) {
        throw BadArguments{std::to_string(kArmedLimit) +
                           " faults are armed, as many as the printer holds; clear them first"};
    }
    // Without "after" the trigger goes to the printer at once.
    if (!after) {
        target.trigger(*t);
        return json::object();
    }
    // Only one-shot faults and conditions can be delayed.
    if (!is_one_shot(*t) && !is_condition(*t))
        throw BadArguments{"\"after\" arms a one-shot fault or a condition; " + name +
                           " is neither"};
    // arm returning false is reported as a fault already armed for that same command count.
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
    // "PAPEL" repeats paper_left inside the counters.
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
    // "from" defaults to 0.
    const auto from = static_cast<std::size_t>(integer(args, "from", 0, kIntegerMax).value_or(0));
    // from equal to end is accepted and gives an empty page whose next is end; with end 100, from
    // 100 is fine and 101 is refused. A from below the first kept index is accepted and counted as
    // dropped.
    if (from > kept.end()) {
        throw BadArguments{"\"from\" " + std::to_string(from) + " is past the end, " +
                           std::to_string(kept.end())};
    }
    return from;
}

// A page of entries from index from on, as JSON, kPageBytes of them at most
// (one at least); key names them in the reply.
template <class T, class AsJson>
json page(const json &args, const Kept<T> &kept, const char *key, AsJson as_json)
{
    const std::size_t from = start(args, kept);
    std::size_t dropped = 0;
    json out = json::array();
    std::size_t bytes = 0;
    for (const T &entry : kept.from(from, kPageLimit, dropped)) {
        json item = as_json(entry);
        // Each item counts its compact JSON size plus one.
        bytes += item.dump(-1, ' ', false, json::error_handler_t::replace).size() + 1;
        // The first item is always kept even when it alone passes kPageBytes, so a reader always
        // moves forward.
        if (bytes > kPageBytes && !out.empty())
            break;
        out.push_back(std::move(item));
    }
    // from + dropped is where kept entries began. With first 50 and from 40, ten lines from 50
    // give dropped 10 and next 60.
    return {{key, out}, {"next", from + dropped + out.size()}, {"dropped", dropped}};
}

json query_paper(const json &args, Target &target, std::optional<Wait> &)
{
    return page(args, target.journal().paper(), "lines",
                [](const std::string &line) { return json(line); });
}

json query_log(const json &args, Target &target, std::optional<Wait> &)
{
    return page(args, target.journal().log(), "rows", [](const TimedRow &r) {
        // An empty reply or fault is sent as null.
        const auto or_null = [](const std::string &s) { return s.empty() ? json() : json(s); };
        return json{
            {"time", r.time},        {"command", r.row.subject}, {"answer", or_null(r.row.reply)},
            {"st1", r.row.st1},      {"st2", r.row.st2},         {"fault", or_null(r.row.fault)},
            {"fields", r.row.fields}};
    });
}

json query_documents(const json &args, Target &target, std::optional<Wait> &)
{
    const auto &kept = target.journal().documents();
    const std::size_t from = start(args, kept);
    // Optional and passed on to documents_page, starting at item 0 when absent.
    const auto item_from = integer(args, "item_from", 0, kIntegerMax);
    return documents_page(kept, from, static_cast<std::size_t>(item_from.value_or(0)), kPageLimit,
                          kPageBytes);
}

// The printer's clock reaches no further than the years it dates documents in.
const std::string kDatable = "the printer dates from " + std::to_string(kFirstYear) +
                             "-01-01T00:00:00 to " + std::to_string(kLastYear) + "-12-31T23:59:59";

bool datable(int year)
{
    return year >= kFirstYear && year <= kLastYear;
}

// Precondition: month is 1 to 12. Gregorian leap rule: 2000 is leap, 1900 is not.
int days_in(int year, int month)
{
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[month - 1];
}

// "YYYY-MM-DDTHH:MM:SS", exactly, as the local time it names.
std::time_t local_time(const std::string &text)
{
    // 'd' marks a digit place; every other character must match exactly, so the length is 19.
    static constexpr std::string_view kShape = "dddd-dd-ddTdd:dd:dd";
    const std::string shape = "\"time\" is YYYY-MM-DDTHH:MM:SS, not \"" + shortened(text) + "\"";
    if (text.size() != kShape.size())
        throw BadArguments{shape};
    for (std::size_t i = 0; i < kShape.size(); ++i) {
        const bool digit = text[i] >= '0' && text[i] <= '9';
        if (kShape[i] == 'd' ? !digit : text[i] != kShape[i])
            throw BadArguments{shape};
    }
    const auto field = [&text](std::size_t at, std::size_t digits) {
        // Cannot throw: every place read was checked to be a digit.
        return std::stoi(text.substr(at, digits));
    };
    std::tm tm{};
    tm.tm_year = field(0, 4);
    tm.tm_mon = field(5, 2);
    tm.tm_mday = field(8, 2);
    tm.tm_hour = field(11, 2);
    tm.tm_min = field(14, 2);
    tm.tm_sec = field(17, 2);
    // || stops at a bad month, so days_in only sees months from 1 to 12.
    if (tm.tm_mon < 1 || tm.tm_mon > 12 || tm.tm_mday < 1 ||
        tm.tm_mday > days_in(tm.tm_year, tm.tm_mon) || tm.tm_hour > 23 || tm.tm_min > 59 ||
        tm.tm_sec > 59)
        throw BadArguments{"\"time\" " + text + " is no real date and time"};
    if (!datable(tm.tm_year))
        throw BadArguments{kDatable + ", not " + text};
    // Kept so the fields can be compared after mktime normalizes tm.
    const std::tm asked = tm;
    tm.tm_year -= 1900;
    tm.tm_mon -= 1;
    // -1 lets mktime decide whether summer time applies at that moment.
    tm.tm_isdst = -1;
    const std::time_t t = std::mktime(&tm);
    // A time that a change to summer time skips comes back moved.
    if (tm.tm_year + 1900 != asked.tm_year || tm.tm_mon + 1 != asked.tm_mon ||
        tm.tm_mday != asked.tm_mday || tm.tm_hour != asked.tm_hour || tm.tm_min != asked.tm_min ||
        tm.tm_sec != asked.tm_sec)
        throw BadArguments{"\"time\" " + text + " is not a time this computer's clock shows"};
    return t;
}

json set_clock(const json &args, Target &target, std::optional<Wait> &)
{
    const auto time = text(args, "time");
    const auto offset = integer(args, "offset_seconds", -kIntegerMax, kIntegerMax);
    // Both given, or neither, is refused.
    if (time.has_value() == offset.has_value())
        throw BadArguments{"give \"time\" or \"offset_seconds\", one of them"};
    std::time_t now = 0;
    if (time) {
        now = local_time(*time);
    } else {
        now = std::time(nullptr) + *offset;
        std::tm tm{};
        // The offset time must convert to local time and fall within kDatable's years.
        if (!localtime_r(&now, &tm) || !datable(tm.tm_year + 1900)) {
            throw BadArguments{kDatable + "; \"offset_seconds\" " + std::to_string(*offset) +
                               " goes past that"};
        }
    }
    target.set_clock(now);
    // The clock is read back from status, as the printer now shows it.
    return {{"clock", target.status().clock}};
}

json wait(const json &args, Target &target, std::optional<Wait> &wait)
{
    // "rows" is required: the log's end index the caller waits for.
    const auto rows =
        static_cast<std::size_t>(needed(integer(args, "rows", 0, kIntegerMax), "rows"));
    // Ten seconds unless given.
    const auto timeout = integer(args, "timeout_ms", 0, kTimeoutMax).value_or(10000);
    // Already reached: the reply comes now and carries the log's current end.
    if (target.journal().log().end() >= rows)
        return {{"rows", target.journal().log().end()}};
    // No id yet: respond attaches the request's id.
    wait = Wait{rows, std::chrono::milliseconds(timeout), std::nullopt};
    return nullptr;
}

// Run by the socket once the line is between two requests (reset_now).
json reset(const json &args, Target &, std::optional<Wait> &wait)
{
    // Thirty seconds unless given; rows 0 and the last field true mark this Wait as a reset.
    const auto timeout = integer(args, "timeout_ms", 0, kTimeoutMax).value_or(30000);
    wait = Wait{0, std::chrono::milliseconds(timeout), std::nullopt, true};
    return nullptr;
}

struct Command {
    std::string_view name;
    // The only argument names the command accepts; respond refuses any other.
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
    {"reset", {"timeout_ms"}, reset},
    {"query-documents", {"from", "item_from"}, query_documents},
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
    // The id is echoed only when the request had one.
    if (id)
        reply["id"] = *id;
    return reply;
}

} // namespace

json error(std::string_view kind, const std::string &desc, const json *id)
{
    // Every error reply has this shape: class and desc inside "error", with "id" beside it.
    json reply = {{"error", {{"class", kind}, {"desc", desc}}}};
    if (id)
        reply["id"] = *id;
    return reply;
}

json too_long()
{
    // Sent without id, since the line is not parsed.
    return error("BadRequest",
                 "a request line is longer than " + std::to_string(kRequestLimit) +
                     " bytes; refused to its end",
                 nullptr);
}

json waited(const Wait &w, std::size_t rows)
{
    return returned({{"rows", rows}}, w.id ? &*w.id : nullptr);
}

json timed_out(const Wait &w, std::size_t rows)
{
    // A reset that could not run in time reports that nothing changed.
    if (w.reset)
        return error("Timeout",
                     "the line was not between two requests in " +
                         std::to_string(w.timeout.count()) + " ms; nothing was reset",
                     w.id ? &*w.id : nullptr);
    return error("Timeout",
                 "the log holds " + std::to_string(rows) + " rows, not " + std::to_string(w.rows) +
                     ", after " + std::to_string(w.timeout.count()) + " ms",
                 w.id ? &*w.id : nullptr);
}

json reset_now(const Wait &w, Target &target)
{
    const json *id = w.id ? &*w.id : nullptr;
    Reset done;
    std::string why;
    // A throwing reset becomes a GenericError reply like a failing one.
    try {
        if (!target.reset(done, why))
            return error("GenericError", "reset failed: " + why, id);
    } catch (const std::exception &e) {
        return error("GenericError", "reset failed: " + shortened(e.what(), kParserSaysLimit), id);
    }
    // An empty old_state is sent as null.
    return returned({{"old_state", done.old_state.empty() ? json() : json(done.old_state)},
                     {"receipt_dropped", done.receipt_dropped}},
                    id);
}

namespace {

Outcome respond(std::string_view line, Target &target)
{
    // One trailing CR is dropped so CRLF lines are read like LF lines, before the length check.
    if (line.ends_with('\r'))
        line.remove_suffix(1);
    if (line.size() > kRequestLimit)
        return {too_long(), std::nullopt};
    json request;
    try {
        request = parse(line);
    } catch (const Refused &e) {
        return {error("BadRequest", e.desc, nullptr), std::nullopt};
    } catch (const json::out_of_range &e) {
        return {error("BadRequest",
                      "a number past what JSON's doubles hold: " + shortened(e.what()), nullptr),
                std::nullopt};
    } catch (const json::exception &e) {
        return {error("BadRequest", "not JSON: " + shortened(e.what(), kParserSaysLimit), nullptr),
                std::nullopt};
    }
    if (!request.is_object()) {
        return {error("BadRequest",
                      std::string("a request is a JSON object, not ") + request.type_name(),
                      nullptr),
                std::nullopt};
    }
    const auto id_at = request.find("id");
    const json *id = id_at == request.end() ? nullptr : &*id_at;
    // An id over kIdLimit bytes is not echoed back in the error.
    if (id && id->dump(-1, ' ', false, json::error_handler_t::replace).size() > kIdLimit) {
        return {error("BadRequest",
                      "an id is " + std::to_string(kIdLimit) + " bytes of JSON at most", nullptr),
                {}};
    }
    for (const auto &[key, value] : request.items()) {
        if (key != "execute" && key != "arguments" && key != "id")
            return {error("BadRequest", "a request has no member \"" + shortened(key) + "\"", id),
                    {}};
    }
    const auto execute = request.find("execute");
    if (execute == request.end() || !execute->is_string())
        return {error("BadRequest", "a request names its command in \"execute\"", id), {}};
    const std::string name = execute->get<std::string>();
    const Command *command = nullptr;
    // A name matching no table entry leaves command null.
    for (const Command &c : kCommands) {
        if (c.name == name)
            command = &c;
    }
    if (!command) {
        return {error("UnknownCommand",
                      "no command is named \"" + shortened(name) + "\"; try: " + command_names(),
                      id),
                {}};
    }
    const auto arguments = request.find("arguments");
    // Absent arguments are an empty object, so argument-free commands need none.
    const json args = arguments == request.end() ? json::object() : *arguments;
    if (!args.is_object())
        return {error("BadArguments", "\"arguments\" is a JSON object", id), {}};
    for (const auto &[key, value] : args.items()) {
        // The error lists the arguments the command takes, or none when it takes none.
        if (std::ranges::find(command->arguments, key) == command->arguments.end()) {
            std::string takes;
            for (const auto a : command->arguments)
                takes += (takes.empty() ? "" : ", ") + std::string(a);
            return {error("BadArguments",
                          name + " takes no argument \"" + shortened(key) + "\"" +
                              (takes.empty() ? std::string() : "; it takes: " + takes),
                          id),
                    {}};
        }
    }
    try {
        std::optional<Wait> wait;
        json value = command->run(args, target, wait);
        // A command that set wait sends nothing now; the Wait carries the id for the later reply.
        if (wait) {
            if (id)
                wait->id = *id;
            return {std::nullopt, std::move(wait)};
        }
        return {returned(std::move(value), id), std::nullopt};
    } catch (const BadArguments &e) {
        return {error("BadArguments", name + ": " + e.desc, id), {}};
    } catch (const json::exception &e) {
        return {error("BadArguments", name + ": " + shortened(e.what(), kParserSaysLimit), id), {}};
    } catch (const std::exception &e) {
        return {
            error("GenericError", name + " failed: " + shortened(e.what(), kParserSaysLimit), id),
            {}};
    }
}

} // namespace

Outcome handle(std::string_view line, Target &target)
{
    // No request ends the printer: whatever is left, the request failed.
    try {
        // An exception that escapes respond, such as one thrown while building an error reply,
        // becomes a GenericError without an id.
        return respond(line, target);
    } catch (const std::exception &e) {
        return {error("GenericError",
                      "the request failed: " + shortened(e.what(), kParserSaysLimit), nullptr),
                std::nullopt};
    }
}

std::string line_of(const json &reply)
{
    // Compact and ending in a newline, so each reply is one line; bytes that are not UTF-8 are
    // replaced and do not throw.
    return reply.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
}

} // namespace emulator::control
