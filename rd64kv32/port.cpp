#include "port.h"

#include "port_url.h"
#include "rfc2217_port.h"
#include "serial_port.h"
#include "tcp_port.h"

namespace rd64kv32 {

std::unique_ptr<Port> open_port(const Settings &settings, Trace &trace, std::string &why)
{
    if (!looks_like_url(settings.device))
        return SerialPort::open(settings, why);
    // The settings reader refused a bad URL already; this only takes it apart.
    const auto url = parse_port_url(settings.device, why);
    if (!url)
        return nullptr;
    if (url->scheme == PortUrl::Scheme::Rfc2217)
        return Rfc2217Port::open(*url, settings, trace, why);
    return TcpPort::open(*url, settings, trace, why);
}

} // namespace rd64kv32
