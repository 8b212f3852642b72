/*
 * Adds two kinds of event filter to buttons. One lets a focused button's bare accelerator letter
 * click the single visible, enabled button whose Alt accelerator matches it. The other makes a
 * group of radio buttons one tab stop that the arrow keys move. Both click through
 * acceleratorClick, which clicks checkable buttons at once so the focus stays where it is.
 */
#include "keyboard.h"

#include <QAbstractButton>
#include <QKeyEvent>
#include <QKeySequence>
#include <QRadioButton>

namespace {

// Qt's animated click gives a check box or radio button the focus first, and
// so raises the exit of the control that had it; an accelerator only clicks.
void acceleratorClick(QAbstractButton *button)
{
    if (button->isCheckable())
        button->click();
    else
        button->animateClick();
}

} // namespace

BareMnemonics::BareMnemonics(QWidget *window, QObject *parent) : QObject(parent), m_window(window)
{
    for (QAbstractButton *button : window->findChildren<QAbstractButton *>())
        button->installEventFilter(this);
}

bool BareMnemonics::eventFilter(QObject *, QEvent *event)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    const auto *key = static_cast<QKeyEvent *>(event);
    // Only a single letter or digit, unmodified or with Shift, counts; it is uppercased below, so
    // 'a' and 'A' both look for Alt+A.
    if ((key->modifiers() & ~Qt::ShiftModifier) != Qt::NoModifier || key->text().size() != 1 ||
        !key->text().at(0).isLetterOrNumber())
        return false;
    const QKeySequence wanted(
        QKeyCombination(Qt::AltModifier, Qt::Key(key->text().toUpper().at(0).unicode())));
    QAbstractButton *target = nullptr;
    for (QAbstractButton *button : m_window->findChildren<QAbstractButton *>()) {
        if (button->isVisible() && button->isEnabled() &&
            QKeySequence::mnemonic(button->text()) == wanted) {
            if (target)
                return false; // ambiguous: Qt's own rules apply
            target = button;
        }
    }
    if (!target)
        return false;
    acceleratorClick(target);
    return true;
}

RadioRing::RadioRing(const QList<QRadioButton *> &ring, QObject *parent)
    : QObject(parent), m_ring(ring)
{
    for (QRadioButton *radio : m_ring) {
        radio->installEventFilter(this);
        connect(radio, &QRadioButton::toggled, this, &RadioRing::updateTabStop);
    }
    updateTabStop();
}

// Only the checked button takes Tab focus, and the others can still be clicked into focus. This
// runs on every toggle, so the tab stop follows the check.
void RadioRing::updateTabStop()
{
    for (QRadioButton *radio : m_ring)
        radio->setFocusPolicy(radio->isChecked() ? Qt::StrongFocus : Qt::ClickFocus);
}

bool RadioRing::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Shortcut) {
        // Qt would move the focus onto the button before clicking it.
        acceleratorClick(static_cast<QRadioButton *>(watched));
        return true;
    }
    if (event->type() != QEvent::KeyPress)
        return false;
    int step = 0;
    switch (static_cast<QKeyEvent *>(event)->key()) {
    case Qt::Key_Right:
    case Qt::Key_Down:
        step = 1;
        break;
    case Qt::Key_Left:
    case Qt::Key_Up:
        step = -1;
        break;
    default:
        return false;
    }
    const auto size = m_ring.size();
    const auto at = m_ring.indexOf(static_cast<QRadioButton *>(watched));
    // Adding size before the modulo keeps the index non-negative: with four buttons, Left on the
    // first gives (0 - 1 + 4) % 4 = 3, the last.
    QRadioButton *next = m_ring.at((at + step + size) % size);
    next->setChecked(true);
    next->setFocus(Qt::OtherFocusReason);
    return true;
}
