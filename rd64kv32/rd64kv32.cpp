// librd64kv32.so: the bench's printer library over a serial line.
#include "rd64kv32.h"

#include "cp1252.h"
#include "devices.h"
#include "messages.h"
#include "serial_port.h"
#include "settings.h"
#include "trace.h"

#include "wire.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <random>

#include <sys/stat.h>

namespace rd64kv32 {
namespace {

// A printer owes at most 2 + 3001 bytes; more is taken and cut, but a length
// field beyond this is taken for damage rather than waited for.
constexpr std::uint32_t kAnswerLimit = 1u << 16;

struct Reply {
    unsigned char ack = 0;
    wire::Answer answer;
};

struct Library {
    std::mutex mutex;
    Trace trace;
    std::unique_ptr<SerialPort> port;
    std::optional<Reply> reply;
    // Why there is no reply, in UTF-8: what Le_Variaveis writes then.
    std::string reason;
    bool escape = false;
    // Requests are numbered on from a random start, so an answer late from
    // an earlier run of the program is not taken for this run's first.
    std::uint32_t next_number = std::random_device{}();
};

Library &library()
{
    static Library instance;
    return instance;
}

const char *describe(int32_t result)
{
    switch (result) {
    case RD64KV32_OK:
        return "ok";
    case RD64KV32_ERR_NOT_OPEN:
        return "no port open";
    case RD64KV32_ERR_WRITE:
        return "sending failed";
    case RD64KV32_ERR_NO_ACK:
        return "no ACK or NAK in time";
    case RD64KV32_ERR_DAMAGED:
        return "damaged reply";
    case RD64KV32_ERR_NO_ANSWER:
        return "no answer in time";
    case RD64KV32_ERR_TOO_LONG:
        return "frame too long";
    case RD64KV32_ERR_NULL:
        return "null pointer";
    case RD64KV32_ERR_NOTHING:
        return "no answer to report";
    case RD64KV32_ERR_DEADLINE:
        return "exchange time-out";
    case RD64KV32_CUT:
        return "cut";
    default:
        return "?";
    }
}

// A missing device gets the variable that names it and the ports this machine has.
std::string missing_device_hint(const Settings &s)
{
    struct stat st {};
    if (stat(s.device.c_str(), &st) == 0 || errno != ENOENT)
        return {};
    std::string list;
    for (const auto &device : serial_devices())
        list += (list.empty() ? "" : ", ") + printable(device);
    const std::string variable = "RD64KV32_" + s.port;
    if (list.empty())
        return format(tr("; set %s to the printer's port (no serial port was found here)"),
                      variable.c_str());
    return format(tr("; set %s to the printer's port, one of: %s"), variable.c_str(), list.c_str());
}

// What went wrong in FormataTX and what to do, for the caller's reader.
std::string failure_reason(int32_t result, const SerialPort *port)
{
    if (!port)
        return result == RD64KV32_ERR_NULL ? tr("no command was given") : tr("no port is open");
    const Settings &s = port->settings();
    const std::string where = s.port + " (" + printable(s.device) + ")";
    switch (result) {
    case RD64KV32_ERR_WRITE:
        return format(tr("%s stopped taking the command; check the cable and %s=%s"), where.c_str(),
                      "RD64KV32_FLOW", s.rtscts ? "rtscts" : "none");
    case RD64KV32_ERR_NO_ACK:
        return format(tr("no reply from the printer on %s within %lld ms; check that it is on, "
                         "the cable, and the speed and framing (%s)"),
                      where.c_str(), static_cast<long long>(s.ack_timeout.count()),
                      s.framing().c_str());
    case RD64KV32_ERR_DAMAGED:
        return format(tr("damaged reply from the printer on %s; check the cable, and the speed "
                         "and framing (%s)"),
                      where.c_str(), s.framing().c_str());
    case RD64KV32_ERR_NO_ANSWER:
        return format(tr("the printer on %s took the command but did not answer within %lld ms; "
                         "raise %s if it needs longer"),
                      where.c_str(), static_cast<long long>(s.answer_timeout.count()),
                      "RD64KV32_ANSWER_TIMEOUT_MS");
    case RD64KV32_ERR_DEADLINE:
        return format(tr("the exchange with the printer on %s did not end within %lld ms; raise "
                         "%s if it needs longer"),
                      where.c_str(), static_cast<long long>(s.exchange_timeout.count()),
                      "RD64KV32_EXCHANGE_TIMEOUT_MS");
    case RD64KV32_ERR_TOO_LONG:
        return tr("the command is too long to send; nothing was sent");
    case RD64KV32_ERR_NULL:
        return tr("no command was given");
    default:
        return tr("no port is open");
    }
}

int32_t exchange(SerialPort &port, std::string_view frame, std::uint32_t number, Trace &trace,
                 Reply &reply)
{
    const auto request = wire::encode_request(frame, number);
    if (!request)
        return RD64KV32_ERR_TOO_LONG;
    const Settings &s = port.settings();
    const auto started = Clock::now();
    const auto whole = started + s.line_time(request->size()) + s.exchange_timeout;
    // A wait that ends at the whole exchange's deadline says so, whatever it waited for.
    const auto failed = [&](int32_t why) {
        return Clock::now() >= whole ? RD64KV32_ERR_DEADLINE : why;
    };

    port.discard_input();
    if (port.write_all(*request, s.write_timeout, whole, trace) != Io::Done)
        return failed(RD64KV32_ERR_WRITE);

    wire::Decoder decoder(kAnswerLimit);
    int ack = -1; // the ACK or NAK before the answer under way, -1 until it came
    // The request cannot have left before its time on the line has passed,
    // whatever the device reports queued: a pseudo-terminal reports none.
    auto deadline =
        std::max(Clock::now() + port.queued_output_time(), started + s.line_time(request->size())) +
        s.ack_timeout;
    char buffer[4096];
    std::string_view in;
    for (;;) {
        while (!in.empty()) {
            if (ack < 0) {
                const auto byte = static_cast<unsigned char>(in.front());
                in.remove_prefix(1);
                if (byte != wire::kAck && byte != wire::kNak)
                    return RD64KV32_ERR_DAMAGED;
                ack = byte;
                deadline = Clock::now() + s.answer_timeout;
                continue;
            }
            const auto step = decoder.feed(in);
            in.remove_prefix(step.consumed);
            if (step.event == wire::Decoder::Event::Damaged)
                return RD64KV32_ERR_DAMAGED;
            if (step.event != wire::Decoder::Event::Frame)
                continue;
            if (decoder.number() != number) {
                // An earlier request's, come late: this one's may follow it.
                trace.line("answer to request %u dropped; waiting for request %u's",
                           decoder.number(), number);
                ack = -1;
                deadline = Clock::now() + s.ack_timeout;
                continue;
            }
            auto answer = wire::decode_answer(decoder.payload());
            if (!answer)
                return RD64KV32_ERR_DAMAGED;
            reply = Reply{static_cast<unsigned char>(ack), std::move(*answer)};
            return RD64KV32_OK;
        }
        // Until the answer begins the printer may be working; once it has,
        // a silence means it was cut.
        const bool begun = decoder.in_frame();
        if (begun)
            deadline = Clock::now() + s.byte_timeout;
        std::size_t got = 0;
        if (port.read_some(buffer, sizeof buffer, std::min(deadline, whole), got, trace) !=
            Io::Done)
            return failed(ack < 0 ? RD64KV32_ERR_NO_ACK
                          : begun ? RD64KV32_ERR_DAMAGED
                                  : RD64KV32_ERR_NO_ANSWER);
        in = std::string_view(buffer, got);
    }
}

bool is_text(unsigned char b)
{
    if (b == '\t' || b == '\n' || b == '\r')
        return true;
    if (b < 0x20 || b == 0x7F || b == '<')
        return false;
    return b != 0x81 && b != 0x8D && b != 0x8F && b != 0x90 && b != 0x9D;
}

struct Rendered {
    std::size_t bytes;      // of the data
    std::size_t characters; // written for them, before the NUL
};

Rendered render(std::string_view data, bool escape, char *out)
{
    constexpr std::size_t kRoom = RD64KV32_VARIABLES_MAX;
    Rendered r{0, 0};
    for (const char c : data) {
        const auto b = static_cast<unsigned char>(c);
        if (!escape || is_text(b)) {
            if (r.characters + 1 > kRoom)
                break;
            out[r.characters++] = c;
        } else {
            if (r.characters + 4 > kRoom)
                break;
            std::snprintf(out + r.characters, 5, "<%02X>", b);
            r.characters += 4;
        }
        ++r.bytes;
    }
    out[r.characters] = '\0';
    return r;
}

} // namespace
} // namespace rd64kv32

using namespace rd64kv32;

extern "C" {

int32_t IniPortaStr(const char *porta)
{
    Library &lib = library();
    const std::lock_guard lock(lib.mutex);
    lib.trace.refresh();
    lib.port.reset();
    lib.reply.reset();

    // Names and settings come from the caller and the environment: shown
    // escaped, never raw.
    const std::string name = porta ? printable(porta) : "(null)";
    std::string why;
    const auto settings = read_settings(porta, why);
    if (!settings) {
        why = printable(why);
        lib.reason = format(tr("cannot open \"%s\": %s"), name.c_str(), why.c_str());
        std::fprintf(stderr, "rd64kv32: %s\n", lib.reason.c_str());
        lib.trace.line("IniPortaStr(\"%s\") = 0 (%s)", name.c_str(), why.c_str());
        return 0;
    }
    const std::string device = printable(settings->device);
    lib.port = SerialPort::open(*settings, why);
    if (!lib.port) {
        why = printable(why);
        lib.reason = format(tr("cannot open %s (%s): %s"), settings->port.c_str(), device.c_str(),
                            why.c_str()) +
                     missing_device_hint(*settings);
        std::fprintf(stderr, "rd64kv32: %s\n", lib.reason.c_str());
        lib.trace.line("IniPortaStr(\"%s\") = 0 (%s: %s)", name.c_str(), device.c_str(),
                       why.c_str());
        return 0;
    }
    lib.reason = tr("no command was sent since the port opened");
    lib.trace.line("IniPortaStr(\"%s\") = 1 (%s, %s)", name.c_str(), device.c_str(),
                   settings->framing().c_str());
    return 1;
}

int32_t FechaPorta(void)
{
    Library &lib = library();
    const std::lock_guard lock(lib.mutex);
    lib.trace.refresh();
    const bool was_open = lib.port != nullptr;
    lib.port.reset();
    lib.trace.line("FechaPorta() = 0 (%s)", was_open ? "closed" : "none was open");
    return 0;
}

int32_t FormataTX(const char *comando)
{
    Library &lib = library();
    const std::lock_guard lock(lib.mutex);
    lib.trace.refresh();
    lib.reply.reset();

    int32_t result = RD64KV32_OK;
    std::size_t length = 0;
    if (!comando) {
        result = RD64KV32_ERR_NULL;
    } else if (!lib.port) {
        result = RD64KV32_ERR_NOT_OPEN;
    } else {
        length = std::strlen(comando);
        Reply reply;
        try {
            result = exchange(*lib.port, std::string_view(comando, length), lib.next_number++,
                              lib.trace, reply);
        } catch (const std::bad_alloc &) {
            result = RD64KV32_ERR_TOO_LONG;
        }
        if (result == RD64KV32_OK)
            lib.reply = std::move(reply);
    }
    // A port that did not open keeps its own reason, which says more.
    if (result == RD64KV32_OK)
        lib.reason.clear();
    else if (result != RD64KV32_ERR_NOT_OPEN || lib.reason.empty())
        lib.reason = failure_reason(result, lib.port.get());
    lib.trace.line("FormataTX(%zu characters) = %d (%s)", length, result, describe(result));
    return result;
}

int32_t Status_Rd64KV(int32_t *reservado, int32_t *ack, int32_t *st1, int32_t *st2)
{
    Library &lib = library();
    const std::lock_guard lock(lib.mutex);
    lib.trace.refresh();
    if (!lib.reply) {
        lib.trace.line("Status_Rd64KV() = %d (%s)", RD64KV32_ERR_NOTHING,
                       describe(RD64KV32_ERR_NOTHING));
        return RD64KV32_ERR_NOTHING;
    }
    const Reply &r = *lib.reply;
    const auto fill = [](int32_t *into, int32_t value) {
        if (into)
            *into = value;
    };
    fill(reservado, static_cast<int32_t>(r.answer.variables.size()));
    fill(ack, r.ack);
    fill(st1, r.answer.st1);
    fill(st2, r.answer.st2);
    lib.trace.line("Status_Rd64KV() = 0 (reservado %zu, ack %d, st1 %d, st2 %d)",
                   r.answer.variables.size(), r.ack, r.answer.st1, r.answer.st2);
    return RD64KV32_OK;
}

int32_t Le_Variaveis(char *variaveis)
{
    Library &lib = library();
    const std::lock_guard lock(lib.mutex);
    lib.trace.refresh();
    if (!variaveis) {
        lib.trace.line("Le_Variaveis(null) = %d (%s)", RD64KV32_ERR_NULL,
                       describe(RD64KV32_ERR_NULL));
        return RD64KV32_ERR_NULL;
    }
    // Without an answer, the reason stands in its place, in the caller's code page.
    const std::string reason = lib.reply ? std::string() : cp1252::fromUtf8(lib.reason);
    const std::string_view data =
        lib.reply ? std::string_view(lib.reply->answer.variables) : std::string_view(reason);
    const Rendered written = render(data, lib.escape, variaveis);
    const bool cut = written.bytes < data.size();
    const int32_t result = !lib.reply ? RD64KV32_ERR_NOTHING : cut ? RD64KV32_CUT : RD64KV32_OK;
    lib.trace.line("Le_Variaveis() = %d (%zu of %zu bytes as %zu characters%s)", result,
                   written.bytes, data.size(), written.characters, cut ? ", cut" : "");
    return result;
}

int32_t Retorna_ASCII(int32_t flag)
{
    Library &lib = library();
    const std::lock_guard lock(lib.mutex);
    lib.trace.refresh();
    if (flag == 0 || flag == 1)
        lib.escape = flag == 1;
    lib.trace.line("Retorna_ASCII(%d) = %d", flag, lib.escape ? 1 : 0);
    return lib.escape ? 1 : 0;
}
}
