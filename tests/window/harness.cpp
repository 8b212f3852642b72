/*
 * Provides the shared window fixture and the message-box watcher. Each test gets a fresh window
 * that is shown and active, then a watcher that every 5 ms records any visible message box and
 * closes it with Enter. Teardown drops the watcher before the window. The input helpers send real
 * key and mouse events to the focused widget or to a widget's centre.
 */
#include "harness.h"

#include <QDialog>
#include <QLabel>

MessageWatcher::MessageWatcher()
{
    m_poll.setInterval(5);
    connect(&m_poll, &QTimer::timeout, this, [this] {
        auto *box = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        // Only the window's own message box counts; other modal dialogs are left to the test.
        if (!box || box->objectName() != "MessageBox" || !box->isVisible())
            return;
        texts << box->findChild<QLabel *>("Text")->text();
        QTest::keyClick(box->findChild<QPushButton *>("Ok"), Qt::Key_Return);
        // A window manager hands activation back to the window below; offscreen nobody does.
        if (QWidget *below = box->parentWidget() ? box->parentWidget()->window() : nullptr)
            QTimer::singleShot(0, below, [below] { QApplication::setActiveWindow(below); });
    });
    m_poll.start();
}

void WindowTest::SetUp()
{
    form = std::make_unique<TForm1>();
    form->show();
    QApplication::setActiveWindow(form.get());
    // The window must be active before any key is sent to the focus widget.
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    messages = std::make_unique<MessageWatcher>();
}

void WindowTest::TearDown()
{
    // The watcher goes before the window it may be reading.
    messages.reset();
    form.reset();
}

void WindowTest::type(const QString &text)
{
    for (QChar c : text) {
        if (c.unicode() < 0x80)
            QTest::keyClick(focused(), c.toLatin1());
        else // QTest only maps ASCII to keys; the rest arrives as text, as from an input method
            QTest::sendKeyEvent(QTest::Click, focused(), Qt::Key_unknown, QString(c),
                                Qt::NoModifier);
    }
}

void WindowTest::key(Qt::Key k, Qt::KeyboardModifiers modifiers)
{
    QTest::keyClick(focused(), k, modifiers);
}

void WindowTest::click(QWidget *widget, Qt::MouseButton button)
{
    QTest::mouseClick(widget, button, Qt::NoModifier, widget->rect().center());
}

void WindowTest::waitForAnimatedClick()
{
    QTest::qWait(250);
}

QStringList WindowTest::checkedBoxes() const
{
    QStringList names;
    for (QCheckBox *box : form->findChildren<QCheckBox *>()) {
        if (box->isChecked())
            names << box->objectName();
    }
    return names;
}
