#include "message_box.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>

namespace {

constexpr int kTitleBarButtons = 80; // a title bar's icon and close button, about

} // namespace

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
    // QLabel alone wraps at a guess of its own; the text wraps at half the
    // screen, and the box is wide enough for its title and the title bar's buttons.
    const int textWidth = label->fontMetrics().horizontalAdvance(text) + 2; // rounding
    const int titleWidth =
        box.fontMetrics().horizontalAdvance(box.windowTitle()) + kTitleBarButtons;
    label->setFixedWidth(std::min(std::max(textWidth, titleWidth), desk.width() / 2));
    auto *ok = new QPushButton(QStringLiteral("&Ok"), &box);
    ok->setObjectName("Ok");
    ok->setDefault(true); // Enter; Esc closes any dialog
    QObject::connect(ok, &QPushButton::clicked, &box, &QDialog::accept);

    auto *column = new QVBoxLayout(&box);
    column->addWidget(label);
    column->addWidget(ok, 0, Qt::AlignHCenter);
    column->setSizeConstraint(QLayout::SetFixedSize);
    box.adjustSize();
    // move() places the frame, which the window manager adds around the box;
    // it decorates the box as it did the window below.
    const QSize frame = parent ? parent->frameGeometry().size() - parent->size() : QSize();
    box.move(desk.center() -
             QPoint((box.width() + frame.width()) / 2, (box.height() + frame.height()) / 2));

    // A busy cursor would say the bench is still working while it waits for the operator.
    const bool busy = QApplication::overrideCursor() != nullptr;
    if (busy)
        QApplication::setOverrideCursor(Qt::ArrowCursor);
    box.exec();
    if (busy)
        QApplication::restoreOverrideCursor();
}
