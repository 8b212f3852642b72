// What the window tests share: a fresh window per test and a watcher that
// reads and answers message boxes with real keys. It knows nothing of which
// printer library is linked.
#pragma once

#include "command_edit.h"
#include "tform1.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStringList>
#include <QTimer>
#include <QtTest/QTest>
#include <gtest/gtest.h>
#include <memory>

// ESC, which opens and closes every frame the window sends.
inline const QString E(QChar(27));

// Every message box shown while it lives is recorded, then closed with Enter.
class MessageWatcher : public QObject {
public:
    MessageWatcher();
    QStringList texts;
    QTimer &poll() { return m_poll; }

private:
    QTimer m_poll;
};

class WindowTest : public testing::Test {
public:
    void SetUp() override;
    void TearDown() override;

    // Real events, delivered where the operator's would go.
    void type(const QString &text);
    void key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    void click(QWidget *widget, Qt::MouseButton button = Qt::LeftButton);
    void waitForAnimatedClick();

    QWidget *focused() const { return QApplication::focusWidget(); }
    QStringList checkedBoxes() const; // names of the checked check boxes, in window order
    QString memo() const { return form->Variavel->toPlainText(); }

    std::unique_ptr<TForm1> form;
    std::unique_ptr<MessageWatcher> messages;
};
