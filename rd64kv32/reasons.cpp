/*
 * Turns result codes into words. describe gives a short English tag for trace lines.
 * missing_device_hint adds a remedy when a serial device path does not exist, pointing at where
 * that path was set and listing the serial ports found. failure_reason gives callers a translated
 * sentence that names the port and the device. It checks a hang-up first, which overrides every
 * result except an exchange deadline. It then picks a message for the result, using what Seen
 * recorded and the setting that would change the outcome.
 */
#include "reasons.h"

#include "devices.h"
#include "messages.h"
#include "port_url.h"
#include "rd64kv32.h"

#include <cerrno>

#include <sys/stat.h>

namespace rd64kv32 {

const char *describe(int32_t result)
{
    // These tags are untranslated, for the trace only; an unknown code gives "?".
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

std::string missing_device_hint(const Settings &s)
{
    struct stat st {};
    // errno is read only when stat failed. So only a path that stat reports as absent gets a hint;
    // a URL, an existing path, or another error such as no permission gives an empty string.
    if (looks_like_url(s.device) || stat(s.device.c_str(), &st) == 0 || errno != ENOENT)
        return {};
    std::string list;
    // Each serial device found is made printable and joined with ", ". An empty list switches
    // every message below to saying that none was found.
    for (const auto &device : serial_devices())
        list += (list.empty() ? "" : ", ") + printable(device);
    // The variable wins over the files, so it is the one to change when set.
    if (!s.device_variable.empty()) {
        if (list.empty())
            return format(tr("; set %s to the printer's port (no serial port was found here)"),
                          s.device_variable.c_str());
        return format(tr("; set %s to the printer's port, one of: %s"), s.device_variable.c_str(),
                      list.c_str());
    }
    // The file name is made printable before it is quoted in the hint.
    const std::string file = printable(s.device_file);
    // The file sets the port already: adding a line would only set it twice.
    if (s.device_line > 0 && list.empty())
        return format(tr("; correct line %d of %s to name the printer's port (no serial port was "
                         "found here)"),
                      s.device_line, file.c_str());
    if (s.device_line > 0)
        return format(tr("; correct line %d of %s to name the printer's port, one of: %s"),
                      s.device_line, file.c_str(), list.c_str());
    if (list.empty())
        return format(tr("; write %s = the printer's port into %s (no serial port was found "
                         "here)"),
                      s.port.c_str(), file.c_str());
    return format(tr("; write %s = the printer's port into %s, one of: %s"), s.port.c_str(),
                  file.c_str(), list.c_str());
}

std::string failure_reason(int32_t result, const Port *port, const Seen &seen)
{
    // Without a port only two reasons apply. A null command is named first, as FormataTX checks it
    // before it checks the port.
    if (!port)
        return result == RD64KV32_ERR_NULL ? tr("no command was given") : tr("no port is open");
    const Settings &s = port->settings();
    // For example, a port COM1 on device /dev/ttyUSB0 gives COM1 (/dev/ttyUSB0).
    const std::string where = s.port + " (" + printable(s.device) + ")";
    // A connection the server closed stays closed, as a line that hung up.
    if (seen.hung_up && port->networked() && result != RD64KV32_ERR_DEADLINE) {
        // When the server sent text before it closed, that text is quoted. Otherwise the message
        // points at the server and the printer.
        if (const std::string words = port->farewell(); !words.empty())
            return format(tr("the server %s closed the connection, saying \"%s\"; open the port "
                             "again (%s, then %s) once that is put right"),
                          printable(s.device).c_str(), words.c_str(), "FechaPorta", "IniPortaStr");
        return format(tr("the server %s closed the connection to the printer on %s; check the "
                         "server and that the printer is on, then open the port again (%s, "
                         "then %s)"),
                      printable(s.device).c_str(), s.port.c_str(), "FechaPorta", "IniPortaStr");
    }
    // A line that hung up stays down: every write on it fails until it is
    // opened again.
    if (seen.hung_up && result == RD64KV32_ERR_WRITE)
        return format(tr("the line to the printer on %s hung up and is gone; check the cable and "
                         "that the printer is on, then open the port again (%s, then %s)"),
                      where.c_str(), "FechaPorta", "IniPortaStr");
    if (seen.hung_up && result != RD64KV32_ERR_DEADLINE)
        return format(tr("the line to the printer on %s hung up before the reply ended; check "
                         "the cable and that the printer is on, then open the port again (%s, "
                         "then %s)"),
                      where.c_str(), "FechaPorta", "IniPortaStr");
    switch (result) {
    case RD64KV32_ERR_WRITE:
        // The message names the flow setting together with its current value, rtscts or none.
        return format(tr("%s stopped taking the command; check the cable and %s=%s"), where.c_str(),
                      "RD64KV32_FLOW", s.rtscts ? "rtscts" : "none");
    case RD64KV32_ERR_NO_ACK:
        // An echoing line is named first, since the echoed request also counts among the bytes
        // passed over.
        if (seen.echoed)
            return format(tr("the command came back from %s as it was sent, and no reply to it "
                             "within %lld ms: the line echoes (a loopback plug, or an adapter "
                             "that echoes what it is sent); connect the printer itself"),
                          where.c_str(), static_cast<long long>(s.ack_timeout.count()));
        // The ack wait starts afresh after a late answer: that is the time that ran out.
        if (seen.passed_over > 0)
            return format(tr("the printer on %s sent only a late answer to an earlier command, "
                             "and no reply to this one within %lld ms after it; raise %s if it "
                             "needs longer to answer"),
                          where.c_str(), static_cast<long long>(s.ack_timeout.count()),
                          "RD64KV32_ACK_TIMEOUT_MS");
        return format(tr("no reply from the printer on %s within %lld ms; check that it is on, "
                         "the cable, and the speed and framing (%s)"),
                      where.c_str(), static_cast<long long>(s.ack_timeout.count()),
                      s.framing().c_str());
    case RD64KV32_ERR_DAMAGED:
        // A lone ACK or NAK byte outranks a cut frame, because it points to a printer that speaks
        // another protocol.
        if (seen.bare_ack)
            return format(tr("the printer on %s acknowledged with a bare %s byte, without the "
                             "command's number: it, or an adapter on the line, speaks another "
                             "protocol; use the library made for it"),
                          where.c_str(), seen.bare_ack == wire::kNak ? "NAK" : "ACK");
        // Only a frame under this request's number that stopped for the byte time-out, not for a
        // hang-up, sets cut.
        if (seen.cut)
            return format(tr("the reply from the printer on %s stopped partway: no byte came for "
                             "%lld ms; check the cable, or raise %s if the printer pauses longer "
                             "inside a reply"),
                          where.c_str(), static_cast<long long>(s.byte_timeout.count()),
                          "RD64KV32_BYTE_TIMEOUT_MS");
        return format(tr("damaged reply from the printer on %s; check the cable, and the speed "
                         "and framing (%s)"),
                      where.c_str(), s.framing().c_str());
    case RD64KV32_ERR_NO_ANSWER:
        return format(tr("the printer on %s took the command but did not answer within %lld ms; "
                         "raise %s if it needs longer"),
                      where.c_str(), static_cast<long long>(s.answer_timeout.count()),
                      "RD64KV32_ANSWER_TIMEOUT_MS");
    case RD64KV32_ERR_DEADLINE:
        // limit is the line time plus exchange_timeout, rounded up to whole milliseconds. So limit
        // minus exchange_timeout gives the time on the line: a limit of 2087 ms with a 2000 ms
        // exchange time-out reports 87 ms.
        return format(tr("the exchange with the printer on %s did not end within %lld ms (the "
                         "command's %lld ms on the line at %u baud plus %s=%lld); raise %s if it "
                         "needs longer"),
                      where.c_str(), static_cast<long long>(seen.limit.count()),
                      static_cast<long long>((seen.limit - s.exchange_timeout).count()), s.baud,
                      "RD64KV32_EXCHANGE_TIMEOUT_MS",
                      static_cast<long long>(s.exchange_timeout.count()),
                      "RD64KV32_EXCHANGE_TIMEOUT_MS");
    case RD64KV32_ERR_TOO_LONG:
        return tr("the command is too long to send; nothing was sent");
    case RD64KV32_ERR_NULL:
        return tr("no command was given");
    // Any code not listed above, RD64KV32_ERR_NOT_OPEN among them, gets the no-port message.
    default:
        return tr("no port is open");
    }
}

} // namespace rd64kv32
