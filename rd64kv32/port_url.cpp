#include "port_url.h"

#include "config.h"
#include "messages.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include <arpa/inet.h>

namespace rd64kv32 {
namespace {

// Any text that holds this anywhere is taken as a URL, even a device path that happens to contain
// it.
constexpr std::string_view kSeparator = "://";

bool host_character(char c)
{
    // The cast keeps isalnum defined for bytes above 127; colons and brackets never pass.
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_';
}

} // namespace

bool looks_like_url(std::string_view text)
{
    return text.find(kSeparator) != std::string_view::npos;
}

std::optional<PortUrl> parse_port_url(std::string_view text, std::string &why)
{
    const std::string shown = printable(text);
    const auto fail = [&](std::string reason) {
        why = std::move(reason);
        return std::nullopt;
    };
    const auto separator = text.find(kSeparator);
    if (separator == std::string_view::npos)
        return fail(
            format(tr("%s is not socket://HOST:PORT or rfc2217://HOST:PORT"), shown.c_str()));
    PortUrl url;
    // The scheme is upper-cased through upper() before it is compared with the upper-case names
    // below.
    const std::string scheme = upper(text.substr(0, separator));
    if (scheme == "SOCKET")
        url.scheme = PortUrl::Scheme::Socket;
    else if (scheme == "RFC2217")
        url.scheme = PortUrl::Scheme::Rfc2217;
    else
        return fail(format(tr("%s: only socket://HOST:PORT (raw TCP) and rfc2217://HOST:PORT "
                              "(telnet) are known"),
                           shown.c_str()));
    std::string_view rest = text.substr(separator + kSeparator.size());

    std::string_view host;
    // A leading bracket means an IPv6 literal. The brackets are dropped from host, so [::1]:4001
    // gives host ::1 and leaves :4001.
    if (!rest.empty() && rest.front() == '[') {
        const auto close = rest.find(']');
        if (close == std::string_view::npos)
            return fail(format(tr("%s: the IPv6 address has no closing bracket"), shown.c_str()));
        // close - 1 is the length between the brackets; [] gives an empty host, which inet_pton
        // refuses.
        host = rest.substr(1, close - 1);
        in6_addr address{};
        // A NUL would end the address early for inet_pton.
        if (host.find('\0') != std::string_view::npos ||
            inet_pton(AF_INET6, std::string(host).c_str(), &address) != 1)
            return fail(format(tr("%s: \"%s\" between the brackets is not an IPv6 address"),
                               shown.c_str(), printable(host).c_str()));
        rest.remove_prefix(close + 1);
        // After the bracket only a colon may come. An empty rest falls through to the no-port
        // check below.
        if (!rest.empty() && rest.front() != ':')
            return fail(format(tr("%s: a colon and the port go right after the IPv6 address's "
                                  "closing bracket"),
                               shown.c_str()));
    } else {
        // Only the part before the first '/' is checked. Two or more colons there, as in ::1:4001,
        // mean an IPv6 address written without brackets.
        const auto authority = rest.substr(0, rest.find('/'));
        if (std::count(authority.begin(), authority.end(), ':') > 1 ||
            authority.find_first_of("[]") != std::string_view::npos)
            return fail(format(tr("%s: an IPv6 address goes between brackets, as in "
                                  "socket://[::1]:PORT"),
                               shown.c_str()));
        // The host ends at the first ':' or '/'. For printer:4001 this gives printer, and rest
        // keeps :4001.
        host = rest.substr(0, rest.find_first_of(":/"));
        rest.remove_prefix(host.size());
        if (host.empty())
            return fail(
                format(tr("%s has no host; write it as socket://HOST:PORT"), shown.c_str()));
        if (!std::all_of(host.begin(), host.end(), host_character))
            return fail(format(tr("%s: \"%s\" is not a host name, an IPv4 address or an IPv6 "
                                  "address between brackets"),
                               shown.c_str(), printable(host).c_str()));
    }
    url.host = host;

    // Both branches leave rest at the port's colon, if there is one.
    if (rest.empty() || rest.front() != ':')
        return fail(format(tr("%s has no port; write it as socket://HOST:PORT"), shown.c_str()));
    rest.remove_prefix(1);
    // For :4001x, digits is 4001 and after is x, which the number check below refuses. For a bare
    // trailing colon, both are empty.
    const auto digits = rest.substr(0, rest.find_first_not_of("0123456789"));
    const std::string_view after = rest.substr(digits.size());
    if (digits.empty() && after.empty())
        return fail(format(tr("%s has no port; write it as socket://HOST:PORT"), shown.c_str()));
    // A path, query or fragment gets its own message. Any other trailing text gets the number
    // message below.
    if (!after.empty() && (after.front() == '/' || after.front() == '?' || after.front() == '#'))
        return fail(format(tr("%s has something after the port; write only socket://HOST:PORT"),
                           shown.c_str()));
    unsigned long port = 0;
    // from_chars fails on empty digits, as in :abc, and on values too big for unsigned long; 0
    // fails the range check.
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
    if (!after.empty() || error != std::errc() || port < 1 || port > 65535)
        return fail(format(tr("%s: the port must be a number from 1 to 65535"), shown.c_str()));
    // The range check above makes this narrowing exact.
    url.port = static_cast<std::uint16_t>(port);
    return url;
}

} // namespace rd64kv32
