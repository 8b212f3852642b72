#include "placement.h"

#include <QStringList>

namespace emulator::window {
namespace {

// Between the two windows' frames.
constexpr int kGap = 16;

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

QRect beside(const QRect &screen, const QRect &other, QSize wanted, int minimum_width)
{
    const int right_room = screen.right() - (other.right() + kGap);
    const int left_room = (other.left() - kGap) - screen.left();
    const bool right = right_room >= wanted.width() || right_room >= left_room;
    const int room = right ? right_room : left_room;
    const int width = std::max(minimum_width, std::min(wanted.width(), room));
    const int height = std::min(wanted.height(), screen.height());
    const int top = std::clamp(other.top(), screen.top(), screen.bottom() + 1 - height);
    const int left = right ? std::min(other.right() + kGap + 1, screen.right() + 1 - width)
                           : std::max(other.left() - kGap - width, screen.left());
    return QRect(left, top, width, height);
}

} // namespace emulator::window
