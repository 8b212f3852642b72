// The control protocol, one JSON object a line as QMP writes it: a request
// {"execute": NAME, "arguments": {...}, "id": ANY} in, {"return": {...}} or
// {"error": {"class": CLASS, "desc": TEXT}} out, the id echoed. No socket
// here: a line in, its reply (or a wait) out, the printer behind Target.
#pragma once

#include "journal.h"
#include "printer.h"
#include "server.h"

#include <chrono>
#include <cstddef>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace emulator::control {

using json = nlohmann::json;

// A request longer than this, its CR LF not counted, is refused whole.
inline constexpr std::size_t kRequestLimit = 64 * 1024;
// What a socket holds of a line before its LF: a request and its CR.
inline constexpr std::size_t kLineLimit = kRequestLimit + 1;
// At most this many paper lines or log rows in one reply, and at most
// kPageBytes of them as JSON; "next" goes on.
inline constexpr std::size_t kPageLimit = 1000;
inline constexpr std::size_t kPageBytes = 64 * 1024;
// A longer id is refused rather than echoed.
inline constexpr std::size_t kIdLimit = 1024;
// Requests nest no deeper, so nothing that reads them recurses far.
inline constexpr std::size_t kDepthLimit = 32;
// No reply line is longer: the pages, the armed faults, the id and the
// quoted input in a desc are each bounded to keep it so.
inline constexpr std::size_t kReplyLimit = 128 * 1024;

struct Status {
    std::vector<std::pair<Trigger, bool>> conditions;
    std::vector<Armed> armed;
    bool receipt_open = false;
    int paper_left = 0;
    std::string clock;
    Printer::Counters counters{};
    bool z_pending = false;
};

// What a reset left of the printer before: where its state file was set
// aside (empty without one), and whether a receipt was open on it.
struct Reset {
    std::string old_state;
    bool receipt_dropped = false;
};

// The printer as the commands see it.
class Target {
public:
    virtual ~Target() = default;
    virtual void trigger(Trigger t) = 0;
    // false when a fault is armed for that command already.
    virtual bool arm(Trigger t, int after) = 0;
    virtual Status status() const = 0;
    virtual void set_clock(std::time_t now) = 0;
    virtual const Journal &journal() const = 0;
    // A new printer in place of this one, between two requests on the
    // line; false, and why, when it could not be (nothing changed then).
    virtual bool reset(Reset &done, std::string &why) = 0;
};

// A reply held back until the log holds rows rows, or for a reset until
// the line is between two requests; a Timeout error after timeout.
struct Wait {
    std::size_t rows;
    std::chrono::milliseconds timeout;
    std::optional<json> id;
    bool reset = false;
};

// A request line's reply, or the wait it asks for.
struct Outcome {
    std::optional<json> reply;
    std::optional<Wait> wait;
};

Outcome handle(std::string_view line, Target &target);

json error(std::string_view kind, const std::string &desc, const json *id);
// A line over kLineLimit, refused without reading it.
json too_long();
// The replies that end a wait.
json waited(const Wait &w, std::size_t rows);
json timed_out(const Wait &w, std::size_t rows);
// A reset's reply, the reset done now.
json reset_now(const Wait &w, Target &target);

// The reply as it goes on the socket: one line, UTF-8 (bytes that are not
// become U+FFFD).
std::string line_of(const json &reply);

} // namespace emulator::control
