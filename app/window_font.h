// The window's one font family, at one pixel size; only boldness differs.
#pragma once

#include <QFont>

// Makes the window's family available when the system has none by that name:
// Debian's fonts-wine ships it as a file fontconfig does not index. Cheap once
// done; returns whether the family is there.
bool registerWindowFontFamily();

QFont windowFont(bool bold);
