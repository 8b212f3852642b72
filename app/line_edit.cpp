/*
 * Routes every operator paste through pasteText, whether it comes from the keyboard, the context
 * menu or a middle click. pasteText keeps only the first line, refuses with inputRejected anything
 * that would pass kLongestOperatorText, and leaves the rest to insert's validator. Drops get the
 * same cut and limit, and the constructor turns inputRejected into a beep.
 */
#include "line_edit.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>

LineEdit::LineEdit(QWidget *parent) : QLineEdit(parent)
{
    connect(this, &QLineEdit::inputRejected, this, &QApplication::beep);
}

QAction *pasteAction(const QMenu *menu)
{
    // Qt names its menu's actions only by their (translated) texts.
    const QString paste = QLineEdit::tr("&Paste");
    for (QAction *action : menu->actions()) {
        // Menu texts may carry a shortcut after a tab, so only the part before it is compared.
        if (action->text().section(u'\t', 0, 0) == paste)
            return action;
    }
    return nullptr;
}

QString firstLine(const QString &text)
{
    const auto end =
        std::find_if(text.begin(), text.end(), [](QChar c) { return c == u'\r' || c == u'\n'; });
    return text.left(end - text.begin());
}

void LineEdit::pasteText(const QString &text)
{
    // An empty clipboard still goes through when text is selected, since replacing a selection
    // with nothing deletes it.
    if (isReadOnly() || (text.isEmpty() && !hasSelectedText()))
        return;
    const QString line = firstLine(text);
    // The selection is replaced, so its length is not counted: a 99,990-character field with 10
    // selected takes a 20-character line (99,990 - 10 + 20 = 100,000) but not a 21-character one.
    if (this->text().size() - selectedText().size() + line.size() > kLongestOperatorText) {
        emit inputRejected();
        return;
    }
    insert(line); // through the validator, which refuses with inputRejected
}

void LineEdit::keyPressEvent(QKeyEvent *event)
{
    if (event->matches(QKeySequence::Paste)) {
        pasteText(QGuiApplication::clipboard()->text());
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void LineEdit::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu *menu = createStandardContextMenu();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    if (QAction *paste = pasteAction(menu)) {
        // Qt's own connection from the action to the edit is removed, so the menu's paste goes
        // only through pasteText.
        disconnect(paste, &QAction::triggered, this, nullptr);
        connect(paste, &QAction::triggered, this,
                [this] { pasteText(QGuiApplication::clipboard()->text()); });
    }
    menu->popup(event->globalPos());
}

void LineEdit::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::MiddleButton && QGuiApplication::clipboard()->supportsSelection()) {
        deselect();
        pasteText(QGuiApplication::clipboard()->text(QClipboard::Selection));
        event->accept();
        return;
    }
    QLineEdit::mouseReleaseEvent(event);
}

void LineEdit::dropEvent(QDropEvent *event)
{
    const QString text = event->mimeData()->text();
    const QString line = firstLine(text);
    if (line.size() > kLongestOperatorText - this->text().size()) {
        event->ignore();
        emit inputRejected();
        return;
    }
    if (line == text) {
        QLineEdit::dropEvent(event);
        return;
    }
    // A multi-line drop is passed on as a copy carrying only the first line. Its action and
    // accepted state are copied back so the drag source sees the outcome.
    QMimeData first;
    first.setText(line);
    QDropEvent cut(event->position(), event->possibleActions(), &first, event->buttons(),
                   event->modifiers(), event->type());
    cut.setDropAction(event->dropAction());
    QLineEdit::dropEvent(&cut);
    event->setDropAction(cut.dropAction());
    event->setAccepted(cut.isAccepted());
}
