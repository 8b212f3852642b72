// Messages to people through gettext, one domain per program or library:
// written in English in the sources, read in the language of the locale.
#ifndef L10N_H
#define L10N_H

#include "printable.h"

#include <string>

namespace l10n {

// A gettext domain bound to its catalogues. They are looked for, by the
// absolute path of the file this code was linked into (the program or the
// shared library), first at relative_dir from its folder (where the install
// puts them, whatever the prefix), then at ../share/locale from it (the build
// tree), else in installed_dir.
class Domain {
public:
    Domain(const char *name, const char *relative_dir, const char *installed_dir);
    // The translation of msgid in the current LC_MESSAGES, in UTF-8; msgid
    // itself when there is none, or when the translation's printf conversions
    // differ from msgid's (a catalogue is not trusted as a format).
    const char *translate(const char *msgid) const __attribute__((format_arg(2)));

private:
    const char *m_name;
};

// True when translation has the printf conversions of original, in the same
// order, each with the same length and conversion letter and the same '*'
// and positional arguments (flags and written widths may differ), and
// neither has %n or a malformed conversion.
bool same_conversions(const char *original, const char *translation);

std::string format(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

} // namespace l10n

#endif
