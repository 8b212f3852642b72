/*
 * Checks how typing a command code into Comando fills the parameter edits from the preset rows.
 * They are filled on the keystroke that completes a code, again whenever the focus leaves Comando,
 * and, under code 62, from follow-ups keyed on Par1's text. A new code writes only the fields its
 * row names and leaves the others as they were. The Presets fixture adds pars, which reads a
 * 1-based, inclusive range of Par edits, and the last test checks the preset texts themselves.
 */
#include "harness.h"
#include "library_double.h"

#include "presets.h"
#include "text_fields.h"

namespace {

// Par10 as code 63 sets it, held as text so the accented letters compare as characters.
const QString kRow1Par10 =
    "Produto Numero 1 este é um teste com venda de produto com descrição longa";

class Presets : public WindowTest {
public:
    QStringList pars(int first, int last) const
    {
        QStringList texts;
        for (int i = first; i <= last; ++i)
            texts << form->Par[i - 1]->text();
        return texts;
    }
};

TEST_F(Presets, FillOnTheKeystrokeThatCompletesTheCode)
{
    // 0 alone completes no code, so nothing is filled; row 09 has six fields, so Par7 stays empty.
    type("0");
    EXPECT_EQ(pars(1, 6), QStringList(6, ""));
    type("9");
    EXPECT_EQ(pars(1, 7), QStringList({"COD3888006-18", "Produto Numero 1 Tervalic", "FF", "0001",
                                       "10", "0000", ""}));
}

TEST_F(Presets, ALongerCodeKeepsWhatTheShorterOneSet)
{
    type("10");
    type("0");
    EXPECT_EQ(form->Comando->text(), "100");
    EXPECT_EQ(pars(1, 4), QStringList({"0000", "100", "a", "00000000000000"}));
    EXPECT_TRUE(form->Par[4]->text().startsWith("Tervalic, Quessando\r\n"));
}

TEST_F(Presets, ChangingTheCodeOnlySetsTheNewRowsFields)
{
    // After 63 and two Backspaces, 32 rewrites Par1 and Par2, but Par3 and Par10 keep what 63 set.
    type("63");
    key(Qt::Key_Backspace);
    key(Qt::Key_Backspace);
    type("32");
    EXPECT_EQ(pars(1, 3), QStringList({"A", "0000", "0001500"}));
    EXPECT_EQ(form->Par[9]->text(), kRow1Par10);
}

TEST_F(Presets, LeavingTheCommandSetsThePresetsAgain)
{
    type("09");
    key(Qt::Key_Tab);
    type("edited");
    key(Qt::Key_Backtab);
    EXPECT_EQ(form->Par[0]->text(), "edited"); // returning clears nothing
    key(Qt::Key_Tab);
    EXPECT_EQ(form->Par[0]->text(), "COD3888006-18");
}

TEST_F(Presets, MouseOnEnviarSendsThePresetAltVSendsTheEdit)
{
    type("32");
    form->Par[1]->setText("9999");
    // The mouse takes the focus out of Comando before the click, which sets the presets again over
    // 9999. Alt+V leaves the focus in Comando, so the edit is what gets sent.
    click(form->Enviar);
    EXPECT_EQ(library_double::sentFrame(), "\x1b|32|A|0000|\x1b");

    // Cleared so sentFrame holds only the second send.
    library_double::reset();
    form->Comando->setFocus(Qt::TabFocusReason);
    form->Par[1]->setText("9999");
    key(Qt::Key_V, Qt::AltModifier);
    waitForAnimatedClick();
    EXPECT_EQ(library_double::sentFrame(), "\x1b|32|A|9999|\x1b");
}

TEST_F(Presets, Command62FollowUpsTrackTheFirstParameter)
{
    // Par1 51 brings KG and 510 leaves it. Two Backspaces and then 2 make 52, whose follow-up
    // replaces it.
    type("62");
    key(Qt::Key_Tab);
    type("5");
    EXPECT_EQ(form->Par[1]->text(), "");
    type("1");
    EXPECT_EQ(form->Par[1]->text(), "KG");
    type("0");
    EXPECT_EQ(form->Par[1]->text(), "KG");
    key(Qt::Key_Backspace);
    key(Qt::Key_Backspace);
    type("2");
    EXPECT_TRUE(
        form->Par[1]->text().startsWith("Teste de Item Com Programaçào de Até 200 CaracteresApos"));
}

TEST_F(Presets, Command62AppliesOnlyWhenTheFirstParameterChanges)
{
    form->Par[0]->setText("51");
    type("62");
    EXPECT_EQ(form->Par[1]->text(), "");
    form->Par[0]->setText("5");
    form->Par[0]->setText("51");
    EXPECT_EQ(form->Par[1]->text(), "KG");
}

TEST_F(Presets, OtherCodesIgnoreTheSubCodes)
{
    type("63");
    key(Qt::Key_Tab);
    type("51");
    EXPECT_EQ(pars(1, 3), QStringList({"51", "1000", "0001500"}));
}

TEST_F(Presets, Row73PassesThroughTheGeneralFrame)
{
    type("73");
    click(form->Enviar);
    EXPECT_EQ(library_double::sentFrame(), "\x1b|73||Cheque|Cartao|Fiado|\x1b");
}

TEST_F(Presets, Typing09AtStartUpSendsItsSample)
{
    type("09");
    click(form->Enviar);
    EXPECT_EQ(library_double::sentFrame(),
              "\x1b|09|COD3888006-18|Produto Numero 1 Tervalic|FF|0001|10|0000|\x1b");
}

TEST_F(Presets, CrLfInPresetsReachTheLibrary)
{
    type("66");
    click(form->Enviar);
    EXPECT_EQ(library_double::sentFrame(), "\x1b|66|texto a ser impresso\r\n|\x1b");
}

TEST(PresetTexts, AllFitCodePage1252)
{
    for (const presets::Row &row : presets::kCommandRows) {
        for (const presets::Field &f : row.fields)
            EXPECT_TRUE(fitsCp1252(QString::fromUtf8(f.text))) << row.code << " Par" << f.parameter;
    }
    for (const presets::FollowUp &f : presets::kFollowUps)
        EXPECT_TRUE(fitsCp1252(QString::fromUtf8(f.par2))) << f.par1;
}

} // namespace
