// The command field: an edit that also reports a left click inside it and the
// focus leaving it for another control of the same window.
#pragma once

#include "line_edit.h"

class CommandEdit : public LineEdit {
    Q_OBJECT
public:
    explicit CommandEdit(QWidget *parent = nullptr);

signals:
    // Left button pressed and released inside; a double click gives one.
    void leftClicked();
    // The focus moved to another control of this window. Activation changes
    // and accelerators do not move the focus, so they raise nothing.
    void exited();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    bool m_leftPressedInside = false;
};
