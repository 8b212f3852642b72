// A group box with its caption on the frame line at the top, over a gap in
// the line, as the window's coordinates assume: the whole box below the
// caption's middle is room for its controls.
#pragma once

#include <QGroupBox>

class GroupBox : public QGroupBox {
    Q_OBJECT
public:
    using QGroupBox::QGroupBox;

    // Where the caption is drawn, and the widest it may be.
    QRect captionRect() const;
    int captionRoom() const;
    // The frame, its top line through the caption's middle.
    QRect frameRect() const;

protected:
    void paintEvent(QPaintEvent *event) override;
};
