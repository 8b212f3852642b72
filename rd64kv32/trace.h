// The RD64KV32_TRACE log: a timestamped line per call and per 16 bytes on the line.
#ifndef RD64KV32_TRACE_H
#define RD64KV32_TRACE_H

#include <string>
#include <string_view>

namespace rd64kv32 {

class Trace {
public:
    Trace() = default;
    Trace(const Trace &) = delete;
    Trace &operator=(const Trace &) = delete;
    ~Trace();

    // Follows RD64KV32_TRACE as it is now, or when it is not set the target
    // configured: opens, switches or closes the log.
    void refresh();

    // The configuration files' TRACE, taken when a port opens.
    void configure(std::string target) { m_configured = std::move(target); }

    void line(const char *format, ...) __attribute__((format(printf, 2, 3)));

    // direction is "tx" or "rx"; the bytes go out in hex and as text.
    void bytes(const char *direction, std::string_view data);

private:
    void close();
    // Writes whole lines; when some are lost, says so once on standard error
    // and in the trace as soon as a write goes through again.
    void emit(std::string text);
    // Whether all of text went out; m_torn when only part of it did.
    bool put(const std::string &text);

    std::string m_target;
    std::string m_configured;
    int m_fd = -1;
    // Lines lost since the last that went out, the errno that lost them,
    // and whether a line stopped partway.
    unsigned long m_lost = 0;
    int m_lost_error = 0;
    bool m_torn = false;
};

} // namespace rd64kv32

#endif
