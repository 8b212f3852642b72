// The library's messages to people: written in English here, translated
// through gettext (domain "rd64kv32") into the language of the caller's locale.
#ifndef RD64KV32_MESSAGES_H
#define RD64KV32_MESSAGES_H

#include "l10n.h"

#include <string>

namespace rd64kv32 {

// The translation of msgid in the current LC_MESSAGES, in UTF-8; msgid itself
// when there is none.
const char *tr(const char *msgid) __attribute__((format_arg(1)));

using l10n::format;
using l10n::printable;

} // namespace rd64kv32

#endif
