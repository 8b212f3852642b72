// Where the printer window opens beside another one (run.sh's teste32) so
// neither hides the other: FISCAL_PRINTER_BESIDE=x,y,width,height names it.
#pragma once

#include <QRect>
#include <QString>
#include <optional>

namespace emulator::window {

// "x,y,width,height" as a rectangle, or nullopt for anything else.
std::optional<QRect> parse_rect(const QString &text);
// A place for a window of size wanted on screen, never over other: right of
// it, left of it, below or above it, the first where it fits whole; else the
// one of those where it keeps the most of its size, down to minimum. Only
// when no room takes even the minimum, the largest does, with the window
// kept on the screen and over other by what that leaves.
QRect beside(const QRect &screen, const QRect &other, QSize wanted, QSize minimum);

} // namespace emulator::window
