/*
 * Looks up translations in the fiscal-emulator gettext domain and builds error texts that end with
 * the errno reason.
 */
#include "messages.h"

#include <cerrno>
#include <cstring>

namespace emulator {

const char *tr(const char *msgid)
{
    // Static, so the domain is set up once, on the first call.
    static const l10n::Domain domain("fiscal-emulator", FISCAL_EMULATOR_RELATIVE_LOCALEDIR,
                                     FISCAL_EMULATOR_LOCALEDIR);
    return domain.translate(msgid);
}

std::string failed(const char *what, const std::string &subject)
{
    const int error = errno;
    return format(what, printable(subject).c_str()) + ": " + std::strerror(error);
}

} // namespace emulator
