#include "command_edit.h"

#include <QApplication>
#include <QMouseEvent>

CommandEdit::CommandEdit(QWidget *parent) : LineEdit(parent) {}

void CommandEdit::focusOutEvent(QFocusEvent *event)
{
    // Qt names the new focus widget before telling the old one, so the exit
    // runs before the next control is entered and selects its text. Losing
    // activation leaves no focus widget; a message box or popup has another
    // window or none.
    QWidget *now = QApplication::focusWidget();
    if (now && now != this && now->window() == window())
        emit exited();
    LineEdit::focusOutEvent(event);
}

void CommandEdit::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        m_leftPressedInside = true;
    LineEdit::mousePressEvent(event);
}

void CommandEdit::mouseDoubleClickEvent(QMouseEvent *event)
{
    // The second press of a double click arrives here; its release is no new click.
    if (event->button() == Qt::LeftButton)
        m_leftPressedInside = false;
    LineEdit::mouseDoubleClickEvent(event);
}

void CommandEdit::mouseReleaseEvent(QMouseEvent *event)
{
    LineEdit::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton)
        return;
    const bool click = m_leftPressedInside && rect().contains(event->position().toPoint());
    m_leftPressedInside = false;
    if (click)
        emit leftClicked();
}
