// A port's URL taken apart from arbitrary text: never a crash; what is
// taken has a host that is a name or an IPv6 address and a port from 1 to
// 65535, and written back out it is taken the same again; a refusal says
// why in text that shows.
#include "port_url.h"
#include "l10n.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    std::string why;
    const auto url = rd64kv32::parse_port_url(text, why);
    if (!url) {
        if (why.empty() || !l10n::first_hidden(why).empty())
            std::abort();
        return 0;
    }
    if (!rd64kv32::looks_like_url(text) || url->host.empty() || url->port == 0 ||
        url->host.find_first_of("/@[] ") != std::string::npos)
        std::abort();
    const bool v6 = url->host.find(':') != std::string::npos;
    const std::string again =
        std::string(url->scheme == rd64kv32::PortUrl::Scheme::Socket ? "socket" : "rfc2217") +
        "://" + (v6 ? "[" + url->host + "]" : url->host) + ":" + std::to_string(url->port);
    const auto same = rd64kv32::parse_port_url(again, why);
    if (!same || same->scheme != url->scheme || same->host != url->host || same->port != url->port)
        std::abort();
    return 0;
}
