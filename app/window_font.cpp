#include "window_font.h"

#include "window_layout.h"

#include <QFontDatabase>
#include <QStringList>

namespace {

// Where fonts-wine puts it; the family inside is the window's.
constexpr const char *kWindowFontFile = "/usr/share/wine/fonts/ms_sans_serif.ttf";

bool findOrRegister()
{
    const QString family = QString::fromLatin1(layout::kFontFamily);
    if (QFontDatabase::hasFamily(family))
        return true;
    const int id = QFontDatabase::addApplicationFont(QString::fromLatin1(kWindowFontFile));
    return id >= 0 && QFontDatabase::applicationFontFamilies(id).contains(family);
}

} // namespace

bool registerWindowFontFamily()
{
    static const bool available = findOrRegister();
    return available;
}

QFont windowFont(bool bold)
{
    QFont font(QString::fromLatin1(layout::kFontFamily));
    font.setPixelSize(layout::kFontPixelSize);
    font.setBold(bold);
    if (!registerWindowFontFamily()) {
        // Without it the desktop's sans serif stands in, narrowed to about
        // the width the captions were laid out for.
        font.setFamilies({QString::fromLatin1(layout::kFontFamily), QStringLiteral("Sans Serif")});
        font.setStretch(layout::kFallbackStretch);
    }
    return font;
}
