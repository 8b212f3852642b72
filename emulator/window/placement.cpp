#include "placement.h"

#include <QStringList>
#include <algorithm>
#include <array>

namespace emulator::window {
namespace {

// Between the two windows' frames.
constexpr int kGap = 16;
// The rectangle placed leaves the frame out: a title bar above it, which
// must not reach the window above.
constexpr int kTitleBar = 32;

struct Room {
    QRect area;
    // Beside the other, the window lines up with its top; below or above
    // it, with its left edge.
    bool beside;
};

// The window of size in room, next to other.
QRect place(const Room &room, const QRect &other, QSize size)
{
    const QRect &a = room.area;
    if (room.beside) {
        const int top = std::clamp(other.top(), a.top(), a.bottom() + 1 - size.height());
        const int left = a.left() > other.right() ? a.left() : a.right() + 1 - size.width();
        return {QPoint(left, top), size};
    }
    const int left = std::clamp(other.left(), a.left(), a.right() + 1 - size.width());
    const int top = a.top() > other.bottom() ? a.top() : a.bottom() + 1 - size.height();
    return {QPoint(left, top), size};
}

int area(QSize s)
{
    return std::max(0, s.width()) * std::max(0, s.height());
}

} // namespace

std::optional<QRect> parse_rect(const QString &text)
{
    const QStringList parts = text.split(',');
    if (parts.size() != 4)
        return std::nullopt;
    int v[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        v[i] = parts[i].trimmed().toInt(&ok);
        if (!ok || (i >= 2 && v[i] <= 0))
            return std::nullopt;
    }
    return QRect(v[0], v[1], v[2], v[3]);
}

QRect beside(const QRect &screen, const QRect &other, QSize wanted, QSize minimum)
{
    const std::array<Room, 4> rooms = {{
        {QRect(QPoint(other.right() + kGap + 1, screen.top()), screen.bottomRight()), true},
        {QRect(screen.topLeft(), QPoint(other.left() - kGap - 1, screen.bottom())), true},
        {QRect(QPoint(screen.left(), other.bottom() + kGap + kTitleBar + 1), screen.bottomRight()),
         false},
        {QRect(screen.topLeft(), QPoint(screen.right(), other.top() - kGap - 1)), false},
    }};
    // The first room the whole window fits in; else the one that gives it
    // the most of its size while it keeps its minimum.
    const Room *best = nullptr;
    QSize best_size;
    for (const Room &room : rooms) {
        const QSize size = wanted.boundedTo(room.area.size());
        if (size.width() < minimum.width() || size.height() < minimum.height())
            continue;
        if (size == wanted)
            return place(room, other, size);
        if (!best || area(size) > area(best_size)) {
            best = &room;
            best_size = size;
        }
    }
    if (best)
        return place(*best, other, best_size);
    // A screen too small for both: the largest room, the window narrowed to
    // it down to its minimum and kept on the screen, over the other only by
    // what that takes.
    const Room &largest =
        *std::ranges::max_element(rooms, {}, [](const Room &r) { return area(r.area.size()); });
    const QSize size =
        wanted.boundedTo(largest.area.size()).expandedTo(minimum).boundedTo(screen.size());
    QRect placed = place(largest, other, size);
    placed.moveLeft(std::clamp(placed.left(), screen.left(), screen.right() + 1 - size.width()));
    placed.moveTop(std::clamp(placed.top(), screen.top(), screen.bottom() + 1 - size.height()));
    return placed;
}

} // namespace emulator::window
