#pragma once

#include <QIcon>

namespace emulator::window {

// A receipt printer with its paper out: the window's and the desktop entry's.
QIcon printerIcon();

} // namespace emulator::window
