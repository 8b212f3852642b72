/*
 * Translates msgid through one function-local domain, built on the first call.
 */
#include "messages.h"

namespace rd64kv32 {

const char *tr(const char *msgid)
{
    static const l10n::Domain domain("rd64kv32", RD64KV32_RELATIVE_LOCALEDIR, RD64KV32_LOCALEDIR);
    return domain.translate(msgid);
}

} // namespace rd64kv32
