#include "message_box.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

void showMessage(QWidget *parent, const QString &text)
{
    QDialog box(parent);
    box.setObjectName("MessageBox");
    box.setWindowTitle(QCoreApplication::applicationName());
    box.setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

    QScreen *screen = parent ? parent->screen() : QGuiApplication::primaryScreen();
    const QRect desk = screen->availableGeometry();

    auto *label = new QLabel(text, &box);
    label->setObjectName("Text");
    label->setWordWrap(true);
    label->setMaximumWidth(desk.width() / 2);
    auto *ok = new QPushButton(QStringLiteral("&Ok"), &box);
    ok->setObjectName("Ok");
    ok->setDefault(true); // Enter; Esc closes any dialog
    QObject::connect(ok, &QPushButton::clicked, &box, &QDialog::accept);

    auto *column = new QVBoxLayout(&box);
    column->addWidget(label);
    column->addWidget(ok, 0, Qt::AlignHCenter);
    column->setSizeConstraint(QLayout::SetFixedSize);
    box.adjustSize();
    box.move(desk.center() - box.rect().center());

    // A busy cursor would say the bench is still working while it waits for the operator.
    const bool busy = QApplication::overrideCursor() != nullptr;
    if (busy)
        QApplication::setOverrideCursor(Qt::ArrowCursor);
    box.exec();
    if (busy)
        QApplication::restoreOverrideCursor();
}
