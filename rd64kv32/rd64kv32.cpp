// librd64kv32.so: the bench's printer library over a serial line. Its six
// entry points, over one library-wide state held under a lock.
#include "rd64kv32.h"

#include "cp1252.h"
#include "exchange.h"
#include "messages.h"
#include "port.h"
#include "reasons.h"
#include "settings.h"
#include "trace.h"
#include "variables.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <random>

namespace rd64kv32 {
namespace {

// All the library's state. Every entry point takes mutex before it touches any other member, so
// calls from several threads run one at a time.
struct Library {
    std::mutex mutex;
    Trace trace;
    std::unique_ptr<Port> port;
    // Holds a value only after a FormataTX that returned RD64KV32_OK. Each FormataTX and each
    // IniPortaStr clears it.
    std::optional<Reply> reply;
    // Why there is no reply, in UTF-8: what Le_Variaveis writes then.
    std::string reason;
    // Set only by Retorna_ASCII; passed to render when Le_Variaveis writes.
    bool escape = false;
    // Requests are numbered on from a random start, so an answer late from
    // an earlier run of the program is not taken for this run's first.
    std::uint32_t next_number = std::random_device{}();
};

Library &library()
{
    // The language builds this once, on the first call from any thread.
    static Library instance;
    return instance;
}

} // namespace
} // namespace rd64kv32

using namespace rd64kv32;

extern "C" {

int32_t IniPortaStr(const char *porta)
{
    Library &lib = library();
    const std::lock_guard lock(lib.mutex);
    // The old port and answer go before the new settings are read, so a failed open leaves no port
    // and nothing to report.
    lib.port.reset();
    lib.reply.reset();

    // Names and settings come from the caller, the files and the environment:
    // shown escaped, never raw.
    const std::string name = porta ? printable(porta) : "(null)";
    std::string why;
    const auto settings = read_settings(porta, why);
    // The trace is configured even when the settings fail, then with an empty string, before any
    // line below is written to it.
    lib.trace.configure(settings ? settings->trace : std::string());
    lib.trace.refresh();
    if (!settings) {
        // why may quote settings text, so it is escaped before it goes to stderr, the trace and
        // the reason.
        why = printable(why);
        lib.reason = format(tr("cannot open \"%s\": %s"), name.c_str(), why.c_str());
        std::fprintf(stderr, "rd64kv32: %s\n", lib.reason.c_str());
        lib.trace.line("IniPortaStr(\"%s\") = 0 (%s)", name.c_str(), why.c_str());
        return 0;
    }
    const std::string device = printable(settings->device);
    lib.port = open_port(*settings, lib.trace, why);
    if (!lib.port) {
        why = printable(why);
        // When the device path does not exist, the hint on where to set it is appended to the
        // reason.
        lib.reason = format(tr("cannot open %s (%s): %s"), settings->port.c_str(), device.c_str(),
                            why.c_str()) +
                     missing_device_hint(*settings);
        std::fprintf(stderr, "rd64kv32: %s\n", lib.reason.c_str());
        lib.trace.line("IniPortaStr(\"%s\") = 0 (%s: %s)", name.c_str(), device.c_str(),
                       why.c_str());
        return 0;
    }
    // Until the first FormataTX, Le_Variaveis writes this reason in place of an answer.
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
    // The previous answer goes before anything is checked, so any failure leaves nothing for
    // Status_Rd64KV or Le_Variaveis.
    lib.reply.reset();

    int32_t result = RD64KV32_OK;
    std::size_t length = 0;
    Seen seen;
    if (!comando) {
        result = RD64KV32_ERR_NULL;
    } else if (!lib.port) {
        result = RD64KV32_ERR_NOT_OPEN;
    } else {
        length = std::strlen(comando);
        Reply reply;
        try {
            // The number goes up on every attempt made with a port open, whatever its result, and
            // wraps at 2^32.
            result = exchange(*lib.port, std::string_view(comando, length), lib.next_number++,
                              lib.trace, reply, seen);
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
        lib.reason = failure_reason(result, lib.port.get(), seen);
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
        // A null pointer is skipped, so a caller can ask for only some of the values.
        if (into)
            *into = value;
    };
    // reservado receives the byte length of the answer's variables.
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
    // Writing fewer bytes than data holds counts as cut. With no answer, RD64KV32_ERR_NOTHING is
    // returned even when the reason was cut.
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
    // Any other flag leaves the setting as it is, and the call only reports it.
    if (flag == 0 || flag == 1)
        lib.escape = flag == 1;
    lib.trace.line("Retorna_ASCII(%d) = %d", flag, lib.escape ? 1 : 0);
    return lib.escape ? 1 : 0;
}
}
