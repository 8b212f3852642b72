/*
 * Builds a port's Settings. The port name is checked first, then every configuration file is read,
 * with each entry tried on scratch Settings so that a bad key or value stops the reading. Each key
 * in kKeys is then applied over the defaults, its environment variable winning over the files.
 * Keys are dispatched through a table of names and parser functions: each parser checks its text
 * and writes one field, or fills why using the label it was given. The exchange time-out's default
 * is computed from the values already applied. The device's variable, file and line are recorded
 * so reasons can tell a technician where to change it.
 */
#include "settings.h"

#include "config.h"
#include "line_speed.h"
#include "messages.h"
#include "port_url.h"
#include "rd64kv32.h"
#include "wire.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <string_view>

namespace rd64kv32 {
namespace {

constexpr long kMaxTimeoutMs = 3600000;

// Accepts only a whole decimal number with an optional leading minus: 2000 gives 2000, while "
// 2000", "+2000", "2000ms" and a value too large for long are refused.
std::optional<long> parse_number(std::string_view text)
{
    long value = 0;
    const auto end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc() || ptr != end)
        return std::nullopt;
    return value;
}

// Each setting takes its value from text, as its variable and its key in a
// file both give it; label is what the reason calls it.
using Apply = bool (*)(Settings &s, const std::string &label, const std::string &text,
                       std::string &why);

// One instantiation per timeout field, chosen by member pointer in kKeys; the range keeps every
// wait between one millisecond and an hour.
template <std::chrono::milliseconds Settings::*Field>
bool apply_timeout(Settings &s, const std::string &label, const std::string &text, std::string &why)
{
    const auto ms = parse_number(text);
    if (!ms || *ms < 1 || *ms > kMaxTimeoutMs) {
        why = format(tr("%s=%s is not a time in milliseconds from 1 to %ld"), label.c_str(),
                     text.c_str(), kMaxTimeoutMs);
        return false;
    }
    s.*Field = std::chrono::milliseconds(*ms);
    return true;
}

bool apply_baud(Settings &s, const std::string &label, const std::string &text, std::string &why)
{
    const auto baud = parse_number(text);
    // Only rates for which speed_code has a code are taken, so configure's later dereference of it
    // finds a value.
    if (!baud || !wire::speed_code(static_cast<long>(*baud))) {
        why = format(tr("%s=%s is not a supported rate (1200 to 230400)"), label.c_str(),
                     text.c_str());
        return false;
    }
    s.baud = static_cast<unsigned>(*baud);
    return true;
}

bool apply_framing(Settings &s, const std::string &label, const std::string &text, std::string &why)
{
    const auto framing = wire::parse_framing(text);
    if (!framing) {
        why = format(tr("%s=%s is not data bits (5-8), parity (N, E, O) and stop bits (1, 2), "
                        "as in 8N1"),
                     label.c_str(), text.c_str());
        return false;
    }
    s.character = *framing;
    return true;
}

bool apply_flow(Settings &s, const std::string &label, const std::string &text, std::string &why)
{
    // Compared after upper, so none, None and RTSCTS all match.
    const std::string flow = upper(text);
    if (flow != "NONE" && flow != "RTSCTS") {
        why = format(tr("%s=%s is neither none nor rtscts"), label.c_str(), text.c_str());
        return false;
    }
    s.rtscts = flow == "RTSCTS";
    return true;
}

// Any path, a server's URL, or empty for the default; only the port being
// opened takes it, but a bad URL is refused on every port's line.
template <char Port>
bool apply_device(Settings &s, const std::string &label, const std::string &text, std::string &why)
{
    // On failure, the reason from parse_port_url gets the key or variable in front, as in COM2=
    // followed by that reason.
    if (looks_like_url(text) && !parse_port_url(text, why)) {
        why = label + "=" + why;
        return false;
    }
    // In check_key's scratch Settings s.port is empty, so there the entry is only checked; an
    // empty value keeps the default /dev/ttyS path.
    if (s.port.size() == 4 && s.port[3] == Port && !text.empty())
        s.device = text;
    return true;
}

bool apply_trace(Settings &s, const std::string &, const std::string &text, std::string &)
{
    s.trace = text;
    return true;
}

struct Key {
    const char *name;
    Apply apply;
};

// The exchange's time-out comes last: its default follows from the others.
constexpr std::array<Key, 13> kKeys{{
    {"COM1", apply_device<'1'>},
    {"COM2", apply_device<'2'>},
    {"COM3", apply_device<'3'>},
    {"COM4", apply_device<'4'>},
    {"BAUD", apply_baud},
    {"FRAMING", apply_framing},
    {"FLOW", apply_flow},
    {"WRITE_TIMEOUT_MS", apply_timeout<&Settings::write_timeout>},
    {"ACK_TIMEOUT_MS", apply_timeout<&Settings::ack_timeout>},
    {"ANSWER_TIMEOUT_MS", apply_timeout<&Settings::answer_timeout>},
    {"BYTE_TIMEOUT_MS", apply_timeout<&Settings::byte_timeout>},
    {"CONNECT_TIMEOUT_MS", apply_timeout<&Settings::connect_timeout>},
    {"EXCHANGE_TIMEOUT_MS", apply_timeout<&Settings::exchange_timeout>},
}};
// Read at every call by the trace, but set in the files like the rest.
constexpr Key kTrace{"TRACE", apply_trace};

const Key *find_key(const std::string &name)
{
    // TRACE sits outside kKeys, so read_settings's loop does not apply it with the others.
    if (name == kTrace.name)
        return &kTrace;
    const auto found =
        std::find_if(kKeys.begin(), kKeys.end(), [&](const Key &k) { return name == k.name; });
    return found == kKeys.end() ? nullptr : &*found;
}

bool check_key(const std::string &name, const std::string &value, std::string &why)
{
    const Key *key = find_key(name);
    if (!key) {
        std::string names;
        for (const Key &k : kKeys)
            names += std::string(k.name) + ", ";
        names += kTrace.name;
        why = format(tr("unknown key %s; the keys are %s"), name.c_str(), names.c_str());
        return false;
    }
    // The scratch Settings absorb the value, so checking a file changes nothing; only the parser's
    // verdict and its reason count.
    Settings scratch;
    return key->apply(scratch, name, value, why);
}

// A variable, when set, wins over the files; a reason then names it.
bool apply_key(const Key &key, const Config &config, Settings &s, std::string &why)
{
    const std::string variable = std::string("RD64KV32_") + key.name;
    // When the variable is set, the file's value is not looked at, even if it would be invalid.
    if (const char *text = std::getenv(variable.c_str()))
        return key.apply(s, variable, text, why);
    const auto found = config.find(key.name);
    if (found == config.end())
        return true;
    const ConfigValue &v = found->second;
    if (key.apply(s, key.name, v.value, why))
        return true;
    // A file's reason gets its file and line in front.
    why = format(tr("%s, line %d: %s"), v.file.c_str(), v.line, why.c_str());
    return false;
}

} // namespace

std::chrono::milliseconds Settings::line_time(std::size_t bytes) const
{
    const auto bits = static_cast<long long>(bytes) * character.bits();
    // Rounded up to whole milliseconds: at 10 bits a character, 3 bytes at 9600 are 30 bits, and
    // 30000/9600 is 3.125, hence 4 ms.
    return std::chrono::milliseconds((bits * 1000 + baud - 1) / baud);
}

std::string Settings::framing() const
{
    // Reads like 9600 8N1, with rtscts appended when hardware flow control is on.
    return std::to_string(baud) + " " + std::to_string(character.data_bits) + character.parity +
           std::to_string(character.stop_bits) + (rtscts ? " rtscts" : "");
}

std::optional<Settings> read_settings(const char *porta, std::string &why)
{
    // Any case is accepted, so com2 becomes COM2; null, COM0 and COM5 are refused.
    const std::string name = porta ? upper(porta) : std::string();
    if (name.size() != 4 || name.compare(0, 3, "COM") != 0 || name[3] < '1' || name[3] > '4') {
        why = tr("unknown port name; use COM1 to COM4");
        return std::nullopt;
    }

    Config config;
    const auto files = config_files(RD64KV32_SYSTEM_CONFIG_FILE);
    for (const auto &file : files)
        if (!read_config_file(file, check_key, config, why))
            return std::nullopt;

    Settings s;
    s.port = name;
    // COM1 defaults to /dev/ttyS0 and COM4 to /dev/ttyS3.
    s.device = "/dev/ttyS" + std::to_string(name[3] - '1');
    for (const Key &key : kKeys) {
        // Twice the line time leaves a printer room for pauses between bytes.
        constexpr std::size_t kLargestAnswer = wire::kOverhead + 2 + RD64KV32_VARIABLES_MAX;
        // Set just before EXCHANGE_TIMEOUT_MS is applied, so it uses the ack, answer, baud and
        // framing values already read; an explicit value then replaces it.
        if (&key == &kKeys.back())
            s.exchange_timeout = s.ack_timeout + s.answer_timeout + 2 * s.line_time(kLargestAnswer);
        if (!apply_key(key, config, s, why))
            return std::nullopt;
    }
    // The variable, read at every call, stays the trace's own to follow.
    if (const auto trace = config.find(kTrace.name); trace != config.end())
        s.trace = trace->second.value;
    if (const std::string variable = "RD64KV32_" + name; std::getenv(variable.c_str()))
        s.device_variable = variable;
    // A port set in the system file is named again in the user's, which wins.
    s.device_file = files.back().path;
    if (const auto named = config.find(name);
        named != config.end() && named->second.file == s.device_file)
        s.device_line = named->second.line;
    return s;
}

} // namespace rd64kv32
