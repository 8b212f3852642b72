// The window handled as an operator would: accelerators that must not move
// the focus, and pastes into the single-line edits.
#include "harness.h"
#include "library_double.h"

#include "line_edit.h"
#include "named_rows.h"
#include "text_fields.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QFileInfo>
#include <QMenu>
#include <QSignalSpy>

namespace {

// Typing 09 fills the presets, and three Tabs land on Par3, whose text is selected on keyboard
// entry, so XX replaces it. Neither the port accelerator nor Alt+V may count as leaving Comando,
// since leaving it would set the presets again over XX.
TEST_F(WindowTest, PortAcceleratorFromComandoKeepsTheFocusAndTheEditedParameters)
{
    type("09");
    key(Qt::Key_Tab);
    key(Qt::Key_Tab);
    key(Qt::Key_Tab);
    ASSERT_EQ(focused(), form->Par[2]);
    type("XX");
    for (int i = 0; i < 3; ++i)
        key(Qt::Key_Backtab);
    ASSERT_EQ(focused(), form->Comando);
    // Watched only from here on: the Backtabs into Comando are not an exit, and nothing after them
    // may be one either.
    QSignalSpy exited(form->Comando, &CommandEdit::exited);

    key(Qt::Key_2, Qt::AltModifier);
    // An accelerator clicks its button with an animation, so the check lands only after it ends.
    waitForAnimatedClick();
    EXPECT_TRUE(form->com[1]->isChecked());
    EXPECT_EQ(focused(), form->Comando);
    EXPECT_EQ(exited.count(), 0);
    EXPECT_EQ(form->Par[2]->text(), "XX");

    key(Qt::Key_V, Qt::AltModifier);
    waitForAnimatedClick();
    // The double's first recorded call names the port opened, COM2 for the second button.
    EXPECT_EQ(library_double::calls().at(0).text, "COM2");
    // The edited Par3 reaches the frame, not the FF that row 09 would have put back.
    EXPECT_NE(library_double::sentFrame().find("|XX|"), std::string::npos);
}

// One row of the accelerator table: from is the object name of the control given the focus, found
// with findChild; name labels the row in test names and failure output.
struct AcceleratorCase {
    const char *name;
    const char *from; // the control with the focus
    Qt::KeyboardModifiers modifiers;
    friend void PrintTo(const AcceleratorCase &c, std::ostream *os) { *os << c.name; }
};

class PortAccelerator : public WindowTest, public testing::WithParamInterface<AcceleratorCase> {};

TEST_P(PortAccelerator, ChecksEveryPortWithoutMovingTheFocus)
{
    auto *from = form->findChild<QWidget *>(GetParam().from);
    from->setFocus(Qt::TabFocusReason);
    // Digit n checks com[n-1], so 4, 2, 3, 1 check indices 3, 1, 2, 0. Starting with 4 moves the
    // check off com1, which is checked at start, so every press changes the check.
    const Qt::Key digits[] = {Qt::Key_4, Qt::Key_2, Qt::Key_3, Qt::Key_1};
    const int checked[] = {3, 1, 2, 0};
    for (int i = 0; i < 4; ++i) {
        key(digits[i], GetParam().modifiers);
        waitForAnimatedClick();
        SCOPED_TRACE(i);
        EXPECT_EQ(focused(), from);
        EXPECT_TRUE(form->com[checked[i]]->isChecked());
    }
}

// Bare digits are tried only from a button and a check box; in an edit a bare digit would be typed
// as text.
INSTANTIATE_TEST_SUITE_P(
    Keys, PortAccelerator,
    testing::Values(AcceleratorCase{"AltFromComando", "Comando", Qt::AltModifier},
                    AcceleratorCase{"AltFromAParameter", "Par7", Qt::AltModifier},
                    AcceleratorCase{"AltFromEnviar", "Enviar", Qt::AltModifier},
                    AcceleratorCase{"BareDigitFromEnviar", "Enviar", Qt::NoModifier},
                    AcceleratorCase{"BareDigitFromACheckBox", "ST21", Qt::NoModifier}),
    named_rows::ByName());

// before is set with setText and the caret put at its end; refused means inputRejected is raised
// exactly once.
struct PasteCase {
    const char *name;
    QString clipboard;
    QString before; // the field's text, caret at its end
    QString after;
    bool refused; // and the operator given a sign
    friend void PrintTo(const PasteCase &c, std::ostream *os) { *os << c.name; }
};

// Each way an operator pastes, into Par1 and into Comando.
enum class Way { CtrlV, ShiftInsert, ContextMenu };

class Paste : public WindowTest, public testing::WithParamInterface<PasteCase> {
public:
    void paste(QLineEdit *edit, Way way)
    {
        edit->setFocus(Qt::TabFocusReason);
        // Keyboard focus selects all, so without this the paste would replace before instead of
        // appending to it.
        edit->end(false);
        switch (way) {
        case Way::CtrlV:
            key(Qt::Key_V, Qt::ControlModifier);
            break;
        case Way::ShiftInsert:
            key(Qt::Key_Insert, Qt::ShiftModifier);
            break;
        case Way::ContextMenu: {
            // A keyboard-reason menu at the centre; once sendEvent returns, the menu is expected
            // as the active popup, and its paste entry is triggered directly.
            QContextMenuEvent menuEvent(QContextMenuEvent::Keyboard, edit->rect().center(),
                                        edit->mapToGlobal(edit->rect().center()));
            QApplication::sendEvent(edit, &menuEvent);
            auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            ASSERT_NE(menu, nullptr);
            QAction *action = pasteAction(menu);
            ASSERT_NE(action, nullptr);
            action->trigger();
            menu->close();
            break;
        }
        }
    }
};

TEST_P(Paste, KeepsTheFirstLineAndRefusesWhatCannotBeSent)
{
    const PasteCase &c = GetParam();
    // Comando is cast to its QLineEdit base so both fit one initializer list.
    for (QLineEdit *edit : {form->Par[0], static_cast<QLineEdit *>(form->Comando)}) {
        for (Way way : {Way::CtrlV, Way::ShiftInsert, Way::ContextMenu}) {
            SCOPED_TRACE(edit->objectName().toStdString() + " way " +
                         std::to_string(static_cast<int>(way)));
            edit->setText(c.before);
            QGuiApplication::clipboard()->setText(c.clipboard);
            // A fresh spy for each paste, so counts from earlier ways do not add up.
            QSignalSpy refused(edit, &QLineEdit::inputRejected);
            paste(edit, way);
            EXPECT_EQ(edit->text(), c.after);
            EXPECT_EQ(refused.count(), c.refused ? 1 : 0);
        }
    }
}

// Only text before the first line break is pasted: ab, CR LF, cd into x gives xab, and a break
// first pastes nothing without a refusal. A NUL on the first line refuses the whole paste; one on
// a dropped line goes with that line. With x already there, the accepted long paste makes
// kLongestOperatorText characters and the refused one would make one more.
INSTANTIATE_TEST_SUITE_P(
    Clipboards, Paste,
    testing::Values(
        PasteCase{"OneLine", "ab", "x", "xab", false},
        PasteCase{"CrLfKeepsTheFirstLine", "ab\r\ncd", "x", "xab", false},
        PasteCase{"LfKeepsTheFirstLine", "ab\ncd\n", "", "ab", false},
        PasteCase{"BreakFirstPastesNothing", "\r\nab", "x", "x", false},
        PasteCase{"NulRefused", QString::fromUtf16(u"a\0b", 3), "x", "x", true},
        PasteCase{"NulOnASecondLineIsDropped", QString::fromUtf16(u"ab\n\0", 4), "", "ab", false},
        PasteCase{"Beyond1252Refused", "x→y", "x", "x", true},
        PasteCase{"UpToTheLongest", QString(kLongestOperatorText - 1, 'z'), "x",
                  "x" + QString(kLongestOperatorText - 1, 'z'), false},
        PasteCase{"PastTheLongestRefused", QString(kLongestOperatorText, 'z'), "x", "x", true}),
    named_rows::ByName());

TEST_F(WindowTest, ProgramSetTextKeepsItsLineBreaksAndAPasteStillCuts)
{
    // setText keeps CR LF and ESC as they are; only the paste of 1, CR LF, 2 is cut to its first
    // line, so just 1 is appended.
    form->Par[4]->setText("Tervalic,\r\nQuessando\x1b");
    EXPECT_EQ(form->Par[4]->text(), "Tervalic,\r\nQuessando\x1b");
    QGuiApplication::clipboard()->setText("1\r\n2");
    form->Par[4]->setFocus(Qt::TabFocusReason);
    form->Par[4]->end(false);
    key(Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(form->Par[4]->text(), "Tervalic,\r\nQuessando\x1b"
                                    "1");
}

TEST_F(WindowTest, TypingPastACheckFieldsLengthGivesASign)
{
    QSignalSpy refused(form->banco, &QLineEdit::inputRejected);
    form->banco->setFocus(Qt::TabFocusReason);
    // banco holds three characters: the fourth keystroke is dropped and raises inputRejected once.
    type("3419");
    EXPECT_EQ(form->banco->text(), "341");
    EXPECT_EQ(refused.count(), 1);
}

TEST(RunningProgram, IsTheExecutableNotWhatTheCallerNamedIt)
{
    // window_tests has no dot, so the title is the whole file name.
    EXPECT_EQ(QFileInfo(runningProgramPath()).fileName(), "window_tests");
    EXPECT_EQ(applicationTitle(runningProgramPath()), "window_tests");
}

} // namespace
