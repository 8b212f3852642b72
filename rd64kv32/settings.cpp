#include "settings.h"

#include "line_speed.h"
#include "messages.h"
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

std::string upper(std::string_view text)
{
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return out;
}

std::optional<long> parse_number(std::string_view text)
{
    long value = 0;
    const auto end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc() || ptr != end)
        return std::nullopt;
    return value;
}

bool read_timeout(const char *name, std::chrono::milliseconds &into, std::string &why)
{
    const char *text = std::getenv(name);
    if (!text)
        return true;
    const auto ms = parse_number(text);
    if (!ms || *ms < 1 || *ms > kMaxTimeoutMs) {
        why = format(tr("%s=%s is not a time in milliseconds from 1 to %ld"), name, text,
                     kMaxTimeoutMs);
        return false;
    }
    into = std::chrono::milliseconds(*ms);
    return true;
}

bool read_baud(Settings &s, std::string &why)
{
    const char *text = std::getenv("RD64KV32_BAUD");
    if (!text)
        return true;
    const auto baud = parse_number(text);
    if (!baud || !wire::speed_code(static_cast<long>(*baud))) {
        why = format(tr("%s=%s is not a supported rate (1200 to 230400)"), "RD64KV32_BAUD", text);
        return false;
    }
    s.baud = static_cast<unsigned>(*baud);
    return true;
}

bool read_framing(Settings &s, std::string &why)
{
    const char *text = std::getenv("RD64KV32_FRAMING");
    if (!text)
        return true;
    const auto framing = wire::parse_framing(text);
    if (!framing) {
        why = format(tr("%s=%s is not data bits (5-8), parity (N, E, O) and stop bits (1, 2), "
                        "as in 8N1"),
                     "RD64KV32_FRAMING", text);
        return false;
    }
    s.character = *framing;
    return true;
}

bool read_flow(Settings &s, std::string &why)
{
    const char *text = std::getenv("RD64KV32_FLOW");
    if (!text)
        return true;
    const std::string flow = upper(text);
    if (flow != "NONE" && flow != "RTSCTS") {
        why = format(tr("%s=%s is neither none nor rtscts"), "RD64KV32_FLOW", text);
        return false;
    }
    s.rtscts = flow == "RTSCTS";
    return true;
}

} // namespace

std::chrono::milliseconds Settings::line_time(std::size_t bytes) const
{
    const auto bits = static_cast<long long>(bytes) * character.bits();
    return std::chrono::milliseconds((bits * 1000 + baud - 1) / baud);
}

std::string Settings::framing() const
{
    return std::to_string(baud) + " " + std::to_string(character.data_bits) + character.parity +
           std::to_string(character.stop_bits) + (rtscts ? " rtscts" : "");
}

std::optional<Settings> read_settings(const char *porta, std::string &why)
{
    const std::string name = porta ? upper(porta) : std::string();
    if (name.size() != 4 || name.compare(0, 3, "COM") != 0 || name[3] < '1' || name[3] > '4') {
        why = tr("unknown port name; use COM1 to COM4");
        return std::nullopt;
    }

    Settings s;
    s.port = name;
    const std::string variable = "RD64KV32_" + name;
    const char *device = std::getenv(variable.c_str());
    s.device = device && *device ? device : "/dev/ttyS" + std::to_string(name[3] - '1');

    if (!read_baud(s, why) || !read_framing(s, why) || !read_flow(s, why) ||
        !read_timeout("RD64KV32_WRITE_TIMEOUT_MS", s.write_timeout, why) ||
        !read_timeout("RD64KV32_ACK_TIMEOUT_MS", s.ack_timeout, why) ||
        !read_timeout("RD64KV32_ANSWER_TIMEOUT_MS", s.answer_timeout, why) ||
        !read_timeout("RD64KV32_BYTE_TIMEOUT_MS", s.byte_timeout, why))
        return std::nullopt;
    // Twice the line time leaves a printer room for pauses between bytes.
    constexpr std::size_t kLargestAnswer = wire::kOverhead + 2 + RD64KV32_VARIABLES_MAX;
    s.exchange_timeout = s.ack_timeout + s.answer_timeout + 2 * s.line_time(kLargestAnswer);
    if (!read_timeout("RD64KV32_EXCHANGE_TIMEOUT_MS", s.exchange_timeout, why))
        return std::nullopt;
    return s;
}

} // namespace rd64kv32
