// How the window reads: every caption whole in its control's font, group
// captions on the frame line, the colours the window definition asks for.
#include "harness.h"

#include "group_box.h"
#include "message_box.h"
#include "window_font.h"
#include "window_layout.h"

#include <QLabel>
#include <QScreen>
#include <QStyleOptionButton>

namespace {

struct Room {
    QString caption;
    QSize text;  // the caption in its control's font
    QSize space; // what the control leaves for it
};

// A check box or radio button leaves its width less the box or circle and
// the gap beside it; a push button its width less its frame and margins.
Room roomFor(QWidget *w)
{
    const QFontMetrics metrics(w->font());
    auto measure = [&](const QString &caption) {
        return metrics.size(Qt::TextShowMnemonic, caption);
    };
    if (auto *group = qobject_cast<GroupBox *>(w))
        return {group->title(),
                measure(group->title()),
                {group->captionRoom(), group->captionRect().height()}};
    if (auto *label = qobject_cast<QLabel *>(w))
        return {label->text(), measure(label->text()), label->contentsRect().size()};
    auto *button = qobject_cast<QAbstractButton *>(w);
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    QStyle::SubElement contents = QStyle::SE_PushButtonContents;
    if (qobject_cast<QCheckBox *>(w))
        contents = QStyle::SE_CheckBoxContents;
    else if (qobject_cast<QRadioButton *>(w))
        contents = QStyle::SE_RadioButtonContents;
    QSize space = w->style()->subElementRect(contents, &option, w).size();
    if (contents == QStyle::SE_PushButtonContents)
        space.rwidth() -= 2 * w->style()->pixelMetric(QStyle::PM_ButtonMargin, &option, w) / 2;
    return {button->text(), measure(button->text()), space};
}

TEST_F(WindowTest, EveryCaptionFitsTheRoomItsControlLeaves)
{
    ASSERT_TRUE(registerWindowFontFamily()) << "fonts-wine is not installed";
    int captions = 0;
    for (const layout::Control &c : layout::kControls) {
        if (c.kind == layout::Kind::Edit || c.kind == layout::Kind::CommandEdit ||
            c.kind == layout::Kind::Memo)
            continue;
        const Room room = roomFor(form->findChild<QWidget *>(c.name));
        SCOPED_TRACE(c.name);
        EXPECT_EQ(room.caption, QString::fromUtf8(c.caption));
        EXPECT_LE(room.text.width(), room.space.width()) << room.caption.toStdString();
        EXPECT_LE(room.text.height(), room.space.height()) << room.caption.toStdString();
        ++captions;
    }
    EXPECT_GT(captions, 50); // the table was walked, not skipped
}

TEST_F(WindowTest, TheWindowFontIsTheOneTheLayoutWasMadeFor)
{
    ASSERT_TRUE(registerWindowFontFamily());
    const QFontInfo shown(form->font());
    EXPECT_EQ(shown.family(), layout::kFontFamily);
    EXPECT_EQ(form->fontMetrics().height(), layout::kDesignTextHeight);
    EXPECT_EQ(form->SACK->font().bold(), true);
}

TEST_F(WindowTest, GroupCaptionsSitOnTheFrameLineAboveEveryControl)
{
    for (GroupBox *group : form->findChildren<GroupBox *>()) {
        SCOPED_TRACE(group->objectName().toStdString());
        const QRect frame = group->frameRect();
        const QRect caption = group->captionRect();
        EXPECT_GT(frame.top(), caption.top());
        EXPECT_LT(frame.top(), caption.bottom());
        for (QWidget *child : group->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
            SCOPED_TRACE(child->objectName().toStdString());
            // Inside the frame's lines, never on one.
            EXPECT_GT(child->geometry().top(), frame.top());
            EXPECT_GT(child->geometry().left(), frame.left());
            EXPECT_LT(child->geometry().right(), frame.right());
            EXPECT_LT(child->geometry().bottom(), frame.bottom());
            // Below the caption; its last row is below every glyph, and the
            // window definition lets the port buttons start on it.
            if (child->geometry().left() <= caption.right()) {
                EXPECT_GE(child->geometry().top(), caption.bottom());
            }
        }
    }
}

TEST_F(WindowTest, PortButtonsDrawInTheDesktopsWindowTextColour)
{
    const QColor desktop = QApplication::palette().color(QPalette::WindowText);
    for (QRadioButton *radio : form->com) {
        EXPECT_EQ(radio->palette().color(QPalette::WindowText), desktop);
        EXPECT_EQ(radio->palette().color(QPalette::ButtonText), desktop);
    }
    EXPECT_EQ(form->Enviar->palette().color(QPalette::ButtonText), QColor(Qt::black));
}

TEST_F(WindowTest, ABorderDragIsUndoneUnlessMaximised)
{
    const QSize normal = form->size();
    EXPECT_GT(form->maximumWidth(), normal.width()); // else window managers refuse to maximise
    form->resize(normal + QSize(50, 40));
    QTest::qWait(300);
    EXPECT_EQ(form->size(), normal);
}

TEST_F(WindowTest, AMessageWrapsOnlyPastHalfTheScreen)
{
    messages.reset(); // this test answers by itself
    const int half = form->screen()->availableGeometry().width() / 2;
    for (const QString &text : {QStringLiteral("Erro ao Abrir a Porta de Comunicação"),
                                QString(half / 4, u'w') + " " + QString(half / 4, u'w')}) {
        int lines = 0, width = 0, textWidth = 0;
        QTimer::singleShot(50, form.get(), [&] {
            auto *label = QApplication::activeModalWidget()->findChild<QLabel *>("Text");
            lines = label->height() / label->fontMetrics().lineSpacing();
            width = label->width();
            textWidth = label->fontMetrics().horizontalAdvance(text);
            QTest::keyClick(QApplication::activeModalWidget(), Qt::Key_Return);
        });
        showMessage(form.get(), text);
        SCOPED_TRACE(text.left(40).toStdString());
        EXPECT_EQ(lines, textWidth > half ? 2 : 1);
        EXPECT_LE(width, half);
    }
}

} // namespace
