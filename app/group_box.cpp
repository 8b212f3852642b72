#include "group_box.h"

#include <QStylePainter>
#include <qdrawutil.h>

namespace {

constexpr int kCaptionIndent = 8; // from the box's left edge
constexpr int kCaptionPad = 2;    // gap in the line either side of the caption

} // namespace

int GroupBox::captionRoom() const
{
    return width() - 2 * (kCaptionIndent + kCaptionPad);
}

QRect GroupBox::captionRect() const
{
    const int textWidth =
        std::min(fontMetrics().size(Qt::TextShowMnemonic, title()).width(), captionRoom());
    return {kCaptionIndent, 0, textWidth + 2 * kCaptionPad, fontMetrics().height()};
}

QRect GroupBox::frameRect() const
{
    return rect().adjusted(0, fontMetrics().height() / 2, 0, 0);
}

void GroupBox::paintEvent(QPaintEvent *)
{
    QStylePainter painter(this);
    // An etched line; the style's own group frame keeps room for a caption above it.
    qDrawShadeRect(&painter, frameRect(), palette(), true, 1, 0);
    if (title().isEmpty())
        return;
    const QRect caption = captionRect();
    painter.fillRect(caption, palette().brush(backgroundRole()));
    painter.drawItemText(caption, Qt::AlignCenter | Qt::TextShowMnemonic, palette(), isEnabled(),
                         title(), QPalette::WindowText);
}
