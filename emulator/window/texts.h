// The window's texts come through the emulator's gettext domain, as its
// terminal messages do: emulator::tr() gives UTF-8, ui() makes it a QString.
#pragma once

#include "messages.h"

#include <QString>

namespace emulator::window {

inline QString ui(const char *translated)
{
    return QString::fromUtf8(translated);
}

} // namespace emulator::window
