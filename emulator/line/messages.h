// fiscal-emulator's messages to people, in the locale's language through
// gettext (domain "fiscal-emulator", translations in po/). What programs and
// tests read stays fixed: the paper, the trigger names, the RD64KV32_COM1=
// line and the command log (one line per request: ACK or NAK, or none).
#pragma once

#include "l10n.h"

#include <string>

namespace emulator {

// The translation of msgid in the current LC_MESSAGES, in UTF-8; msgid itself
// when there is none.
const char *tr(const char *msgid) __attribute__((format_arg(1)));

using l10n::format;
using l10n::printable;

// what, with subject (escaped) in its %s, and the reason errno gives, read
// before anything else can change it.
std::string failed(const char *what, const std::string &subject = {});

} // namespace emulator
