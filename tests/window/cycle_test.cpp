// One exchange from the operator's side: which port opens, what is sent,
// what the window shows while a message box waits, and what a later
// read-back shows after a good one.
#include "harness.h"
#include "library_double.h"
#include "named_rows.h"

#include <QCheckBox>
#include <QDialog>
#include <QLabel>

namespace {

using library_double::StatusAnswer;

class Cycle : public WindowTest {
public:
    // Sets the command directly instead of typing it, then presses send.
    void send(const QString &code)
    {
        form->Comando->setText(code);
        click(form->Enviar);
    }
};

struct PortCase {
    const char *name;
    int radio; // com[radio]
    std::string opened;
    friend void PrintTo(const PortCase &c, std::ostream *os) { *os << c.name; }
};

class Port : public Cycle, public testing::WithParamInterface<PortCase> {};

TEST_P(Port, ChoiceOpensItsName)
{
    // The radio index counts from zero, so com[0] opens COM1.
    click(form->com[GetParam().radio]);
    send("99");
    ASSERT_EQ(library_double::entries(), library_double::kExchange);
    EXPECT_EQ(library_double::calls().front().text, GetParam().opened);
}

INSTANTIATE_TEST_SUITE_P(Radios, Port,
                         testing::Values(PortCase{"Com1", 0, "COM1"}, PortCase{"Com2", 1, "COM2"},
                                         PortCase{"Com3", 2, "COM3"}, PortCase{"Com4", 3, "COM4"}),
                         named_rows::ByName());

TEST_F(Cycle, ACommandOfBlanksIsSent)
{
    form->Comando->setFocus(Qt::TabFocusReason);
    // A single blank counts as a command: there is no prompt, the full exchange runs, and the
    // frame is ESC, pipe, blank, pipe, ESC.
    type(" ");
    click(form->Enviar);
    EXPECT_TRUE(messages->texts.isEmpty());
    EXPECT_EQ(library_double::entries(), library_double::kExchange);
    EXPECT_EQ(library_double::sentFrame(), "\x1b| |\x1b");
    EXPECT_EQ(form->UltimoCmd->text(), E + "| |" + E);
}

TEST_F(Cycle, LastCommandIsShownBeforeItIsSentAndWhileTheSendErrorWaits)
{
    send("32");
    // The frame from the first send. Code 32 brought A and 0000 into the fields without any
    // typing.
    const QString previous = E + "|32|A|0000|" + E;
    ASSERT_EQ(form->UltimoCmd->text(), previous);

    // Read each box and what the window shows behind it, then close it with Enter.
    messages.reset();
    QList<QPair<QString, QString>> seen;
    QTimer watcher;
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        auto *box = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        // Pairs each box's text with what the last-command field shows behind it at that moment.
        seen << qMakePair(box->findChild<QLabel *>("Text")->text(), form->UltimoCmd->text());
        QTest::keyClick(box->findChild<QPushButton *>("Ok"), Qt::Key_Return);
        // Activation goes back to the window after the box closes, so later clicks reach it.
        QTimer::singleShot(0, form.get(), [this] { QApplication::setActiveWindow(form.get()); });
    });
    watcher.start(5);
    QString shownAtSend;
    // Records the last-command field at the moment the frame is handed to FormataTX.
    library_double::script().onCall = [&](const library_double::Call &call) {
        if (call.entry == "FormataTX")
            shownAtSend = form->UltimoCmd->text();
    };
    library_double::script().iniPortaStr = {0};
    library_double::script().formataTX = {1};
    // Changing Par[1] makes the second frame differ from the first, so the two boxes can show
    // which frame was on screen.
    form->Par[1]->setText("0001");
    click(form->Enviar);

    const QString sent = E + "|32|A|0001|" + E;
    EXPECT_EQ(shownAtSend, sent);
    // The port error appears while the old frame is still shown and the send error after the new
    // one is shown. So the field is updated between opening the port and sending, and it is
    // already current when FormataTX runs.
    EXPECT_EQ(seen,
              (QList<QPair<QString, QString>>{{"Erro ao Abrir a Porta de Comunicação", previous},
                                              {"Problemas ao Enviar o Comando", sent}}));
}

TEST_F(Cycle, AStatusCallThatFillsNothingAfterAGoodOneShowsZeros)
{
    // The first answer returns 0 and fills ACK 6, ST1 2 and ST2 16. The second returns 8 and
    // writes nothing into the four pointers.
    library_double::script().status = {StatusAnswer{0, 77, 6, 2, 16},
                                       StatusAnswer{8, {}, {}, {}, {}}};
    library_double::script().variables = {{0, "contadores"}, {8, ""}};
    send("99");
    ASSERT_EQ(checkedBoxes(), QStringList({"SACK", "ST12", "ST216"}));

    click(form->Comando); // a new command from a clean form
    send("99");
    // Index 7 falls in the second exchange. The assertion pins it to the status call, so a change
    // in call order fails here and not in the checks below.
    const library_double::Call &second = library_double::calls()[7];
    ASSERT_EQ(second.entry, "Status_Rd64KV");
    // The window hands over zeros, so values left from the first answer cannot show through.
    EXPECT_EQ(second.handed, (std::vector<std::int32_t>{0, 0, 0, 0}));
    EXPECT_EQ(checkedBoxes(), QStringList());
    // Nothing written reads back as zeros, and an empty read-back leaves the memo ending at the
    // line break.
    EXPECT_EQ(memo(), "ACK=0 ST1=0 ST2=0\n");
}

struct ConditionCase {
    std::int32_t st1, st2;
    const char *caption;
};

// What the operator reads beside the one box each weight checks.
TEST_F(Cycle, EachWeightChecksTheBoxThatNamesItsCondition)
{
    // Each row sets one weight in ST1 or ST2 and names the caption of the single box it must
    // check.
    const ConditionCase cases[] = {
        {128, 0, "Fim de Papel"},         {64, 0, "Pouco Papel"},
        {32, 0, "Erro no Relogio"},       {16, 0, "Imp. em Erro"},
        {8, 0, "Prim. dado Nao foi ESC"}, {4, 0, "CMD Inexistente"},
        {2, 0, "Cupom aberto"},           {1, 0, "Numero CMD Inválido"},
        {0, 128, "Tipo Par. Inválido"},   {0, 64, "Memória Fiscal Lotada"},
        {0, 32, "Erro na Ram"},           {0, 16, "Aliquota Nao Programada"},
        {0, 8, "Capac. Aliquota Lotada"}, {0, 4, "Canc. Nao Permitido"},
        {0, 2, "CGC/IE Nao Programado"},  {0, 1, "Comando Nao Executado"},
    };
    for (const ConditionCase &c : cases) {
        // Clears before each row, since checks pile up across exchanges.
        click(form->Comando);
        library_double::script().status = {StatusAnswer{0, 0, 0, c.st1, c.st2}};
        send("99");
        QStringList captions;
        // Compares captions rather than object names, so the text the operator reads is what gets
        // checked.
        for (QCheckBox *box : form->findChildren<QCheckBox *>()) {
            if (box->isChecked())
                captions << box->text();
        }
        EXPECT_EQ(captions, QStringList{QString::fromUtf8(c.caption)}) << c.st1 << " " << c.st2;
    }
}

TEST_F(Cycle, ClickIntoComandoUnchecksNak)
{
    library_double::script().status = {StatusAnswer{0, 0, 21, 0, 0}};
    send("99");
    ASSERT_EQ(checkedBoxes(), QStringList{"SNAK"});
    // SNAK is among the boxes the clear unchecks.
    click(form->Comando);
    EXPECT_EQ(checkedBoxes(), QStringList());
}

} // namespace
