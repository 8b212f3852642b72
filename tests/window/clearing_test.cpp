/*
 * Fixes which window actions clear the form and what each one leaves behind. exchange() runs one
 * send that checks status boxes, fills a parameter field and writes the memo; formIsClean then
 * tests the parameter fields, the command field, the boxes and the memo together. A left click
 * into the command field clears all of these but keeps the bank, the port choice, the inversion
 * flag and the last frame. The clear-fields button empties only the memo and the last-command
 * field. The Flag rows trace how each press of the flag button picks the argument it hands to
 * Retorna_ASCII.
 */
#include "harness.h"
#include "library_double.h"
#include "named_rows.h"

#include <QSignalSpy>

namespace {

class Clearing : public WindowTest {
public:
    // An exchange that leaves every kind of result on the window.
    void exchange()
    {
        // ACK 6, ST1 2 and ST2 16 check three boxes, so the assertion below proves there is
        // something to clear.
        library_double::script().status = {{0, 0, 6, 2, 16}};
        library_double::script().variables = {{0, "contadores"}};
        // Comando has focus from the start, so the code is typed there; after 09 is typed, Par[0]
        // holds COD3888006-18.
        type("09");
        form->banco->setText("341");
        click(form->com[2]);
        click(form->Enviar);
        ASSERT_FALSE(checkedBoxes().isEmpty());
    }

    bool formIsClean() const
    {
        for (QLineEdit *p : form->Par) {
            if (!p->text().isEmpty())
                return false;
        }
        return form->Comando->text().isEmpty() && checkedBoxes().isEmpty() && memo().isEmpty();
    }
};

TEST_F(Clearing, ClickIntoComandoStartsANewCommand)
{
    exchange();
    const QString frame = form->UltimoCmd->text();
    click(form->Comando);
    EXPECT_TRUE(formIsClean());
    EXPECT_EQ(form->UltimoCmd->text(), frame);
    EXPECT_EQ(form->banco->text(), "341");
    EXPECT_TRUE(form->com[2]->isChecked());
    EXPECT_EQ(form->Button1->text(), "Flag Inversão = 0");
    // Index 1 is the library call that carried the frame; the stored frame survives the clear.
    EXPECT_EQ(form->exchangeState().ComandoTX, library_double::calls()[1].text);
}

TEST_F(Clearing, ClickClearsEvenWithTheFocusAlreadyThere)
{
    ASSERT_EQ(focused(), form->Comando);
    type("3");
    click(form->Comando);
    EXPECT_EQ(form->Comando->text(), "");
}

TEST_F(Clearing, KeyboardEntryAndTheRightButtonClearNothing)
{
    exchange();
    // Backtab from the first parameter field reaches Comando by keyboard, and that must not clear
    // anything.
    form->Par[0]->setFocus(Qt::TabFocusReason);
    key(Qt::Key_Backtab);
    ASSERT_EQ(focused(), form->Comando);
    click(form->Comando, Qt::RightButton);
    EXPECT_EQ(form->Comando->text(), "09");
    EXPECT_EQ(form->Par[0]->text(), "COD3888006-18");
    EXPECT_FALSE(checkedBoxes().isEmpty());
}

TEST_F(Clearing, ADoubleClickRunsItOnce)
{
    QSignalSpy clicks(form->Comando, &CommandEdit::leftClicked);
    // Through the window, so Qt itself turns the second press into a double click.
    const QPoint at = form->Comando->mapTo(form.get(), form->Comando->rect().center());
    // Expecting a single leftClicked proves that the second press, which arrives as a double
    // click, does not run the clear again.
    QTest::mouseDClick(form->windowHandle(), Qt::LeftButton, Qt::NoModifier, at);
    QTest::qWait(20);
    EXPECT_EQ(clicks.count(), 1);
}

TEST_F(Clearing, TheEventsTheClearRaisesFillNothing)
{
    type("62");
    key(Qt::Key_Tab);
    type("51");
    // After code 62, typing 51 in the next field fills Par[1] with KG. The text changes that the
    // clear itself causes must not fill it again.
    ASSERT_EQ(form->Par[1]->text(), "KG");
    click(form->Comando);
    EXPECT_TRUE(formIsClean());
}

TEST_F(Clearing, LimparCamposEmptiesOnlyTheResultFields)
{
    exchange();
    const QStringList boxes = checkedBoxes();
    click(form->LimpaCampo);
    EXPECT_EQ(memo(), "");
    EXPECT_EQ(form->UltimoCmd->text(), "");
    EXPECT_EQ(form->Comando->text(), "09");
    EXPECT_EQ(form->Par[0]->text(), "COD3888006-18");
    EXPECT_EQ(checkedBoxes(), boxes);

    QSignalSpy memoChanges(form->Variavel, &QPlainTextEdit::textChanged);
    QSignalSpy lastChanges(form->UltimoCmd, &QLineEdit::textChanged);
    // A second press on fields that are already empty emits no textChanged, so the clear leaves
    // empty fields alone.
    click(form->LimpaCampo);
    EXPECT_EQ(memoChanges.count(), 0);
    EXPECT_EQ(lastChanges.count(), 0);
}

struct FlagCase {
    const char *name;
    std::deque<std::int32_t> returned; // empty: the library returns its argument
    std::vector<std::int32_t> asked;
    QString caption;
    friend void PrintTo(const FlagCase &c, std::ostream *os) { *os << c.name; }
};

class Flag : public WindowTest, public testing::WithParamInterface<FlagCase> {};

TEST_P(Flag, ToggledThroughTheLibrary)
{
    // Each entry of returned is one answer; once they run out, the double echoes its argument.
    library_double::script().retornaAscii = GetParam().returned;
    const std::int32_t retorno = form->exchangeState().Retorno;
    // One press for each expected argument.
    for (std::size_t i = 0; i < GetParam().asked.size(); ++i)
        click(form->Button1);
    std::vector<std::int32_t> asked;
    for (const auto &c : library_double::calls()) {
        ASSERT_EQ(c.entry, "Retorna_ASCII");
        asked.push_back(c.arg);
    }
    // The argument is 0 while the caption shows a nonzero value and 1 while it shows zero. After 5
    // the next press asks 0; after a refusal of 0 it asks 1 again.
    EXPECT_EQ(asked, GetParam().asked);
    EXPECT_EQ(form->Button1->text(), GetParam().caption);
    // The presses leave Retorno as it was.
    EXPECT_EQ(form->exchangeState().Retorno, retorno);
    EXPECT_TRUE(messages->texts.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Libraries, Flag,
    testing::Values(FlagCase{"EchoesItsArgument", {}, {1, 0, 1}, "Flag Inversão = 1"},
                    FlagCase{"ReturnsFive", {5}, {1}, "Flag Inversão = 5"},
                    FlagCase{"AfterFiveAsksZero", {5}, {1, 0}, "Flag Inversão = 0"},
                    FlagCase{"RefusesOne", {0}, {1}, "Flag Inversão = 0"},
                    FlagCase{"AfterRefusalAsksOneAgain", {0}, {1, 1}, "Flag Inversão = 1"},
                    FlagCase{"NegativeShownInDecimal", {-1}, {1, 0}, "Flag Inversão = 0"}),
    named_rows::ByName());

TEST_F(Clearing, NoClearResetsTheFlag)
{
    click(form->Button1);
    click(form->Comando);
    click(form->LimpaCampo);
    EXPECT_EQ(form->Button1->text(), "Flag Inversão = 1");
    click(form->Button1);
    // The caption showed 1, so the next press asks 0: neither clear reset the flag.
    EXPECT_EQ(library_double::calls().back().arg, 0);
}

} // namespace
