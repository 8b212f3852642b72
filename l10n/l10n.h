// Messages to people through gettext, one domain per program or library:
// written in English in the sources, read in the language of the locale.
#ifndef L10N_H
#define L10N_H

#include <string>

namespace l10n {

// A gettext domain bound to its catalogues: share/locale beside the folder of
// the file this code was linked into, when that exists (the build tree, or an
// install whose binaries sit one folder below share), else installed_dir.
class Domain {
public:
    Domain(const char *name, const char *installed_dir);
    // The translation of msgid in the current LC_MESSAGES, in UTF-8; msgid
    // itself when there is none.
    const char *translate(const char *msgid) const __attribute__((format_arg(2)));

private:
    const char *m_name;
};

std::string format(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

} // namespace l10n

#endif
