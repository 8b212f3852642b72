// Where the printer window opens beside another one (run.sh's teste32) so
// neither hides the other: FISCAL_PRINTER_BESIDE=x,y,width,height names it.
#pragma once

#include <QRect>
#include <QString>
#include <optional>

namespace emulator::window {

// "x,y,width,height" as a rectangle, or nullopt for anything else.
std::optional<QRect> parse_rect(const QString &text);
// A place for a window of size wanted on screen: right of other when it
// fits, else left of it, else on the side with more room, narrowed to it
// down to minimum_width (and over other only by what that leaves).
QRect beside(const QRect &screen, const QRect &other, QSize wanted, int minimum_width);

} // namespace emulator::window
