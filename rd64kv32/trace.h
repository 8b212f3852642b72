// The RD64KV32_TRACE log: a timestamped line per call and per 16 bytes on the line.
#ifndef RD64KV32_TRACE_H
#define RD64KV32_TRACE_H

#include <cstdio>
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

    std::string m_target;
    std::string m_configured;
    std::FILE *m_out = nullptr;
};

} // namespace rd64kv32

#endif
