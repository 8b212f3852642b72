// Keyboard habits the handlers count on that Qt lacks by itself.
#pragma once

#include <QList>
#include <QObject>

class QAbstractButton;
class QRadioButton;

// While a push button, check box or radio button has the focus, the bare
// accelerator letter clicks its button, as Alt with the letter does anywhere.
class BareMnemonics : public QObject {
    Q_OBJECT
public:
    BareMnemonics(QWidget *window, QObject *parent = nullptr);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *m_window;
};

// Radio buttons that form one tab stop at the checked one; the arrow keys move
// the check along the ring in tab order, wrapping at both ends. Their
// accelerators click without taking the focus.
class RadioRing : public QObject {
    Q_OBJECT
public:
    RadioRing(const QList<QRadioButton *> &ring, QObject *parent = nullptr);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void updateTabStop();

    QList<QRadioButton *> m_ring;
};
