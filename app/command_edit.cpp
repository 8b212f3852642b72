#include "command_edit.h"

#include <QApplication>
#include <QMouseEvent>

CommandEdit::CommandEdit(QWidget *parent) : QLineEdit(parent) {
    connect(qApp, &QApplication::focusChanged, this, &CommandEdit::onFocusChanged);
}

void CommandEdit::onFocusChanged(QWidget *old, QWidget *now) {
    if (old == this && now && now->window() == window())
        emit exited();
}

void CommandEdit::mousePressEvent(QMouseEvent *event) {
    if (event->button() == Qt::LeftButton)
        m_leftPressedInside = true;
    QLineEdit::mousePressEvent(event);
}

void CommandEdit::mouseDoubleClickEvent(QMouseEvent *event) {
    // The second press of a double click arrives here; its release is no new click.
    if (event->button() == Qt::LeftButton)
        m_leftPressedInside = false;
    QLineEdit::mouseDoubleClickEvent(event);
}

void CommandEdit::mouseReleaseEvent(QMouseEvent *event) {
    QLineEdit::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton)
        return;
    const bool click = m_leftPressedInside && rect().contains(event->position().toPoint());
    m_leftPressedInside = false;
    if (click)
        emit leftClicked();
}
