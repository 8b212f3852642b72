/*
 * Covers the general send end to end against the library double. One exchange opens the chosen
 * port and builds the frame from the command and parameter fields in code page 1252. It shows the
 * frame in the last-command field, sends it, reads the status and the variables buffer, and
 * decodes the answer into check boxes and the memo. A failure to open or to send is reported in a
 * message box, but the cycle runs on; an empty command stops before any library call. The tables
 * fix how ACK, the two status bytes and the read-back text map onto the boxes and the memo, and
 * show that checks pile up until cleared.
 */
#include "harness.h"
#include "library_double.h"
#include "named_rows.h"

#include <QCursor>

namespace {

using library_double::StatusAnswer;
using library_double::VariablesAnswer;

StatusAnswer answer(int ack, int st1, int st2)
{
    // The first field is the call's return value and the second the reserved slot, both zero here,
    // so only ACK and the two status bytes vary.
    return {0, 0, ack, st1, st2};
}

class Exchange : public WindowTest {
public:
    void send(const QString &code)
    {
        form->Comando->setText(code);
        click(form->Enviar);
    }
};

TEST_F(Exchange, OperatorSendsCommand32OnCom2AndSeesTheAnswer)
{
    library_double::script().status = {answer(6, 2, 0)};
    library_double::script().variables = {{0, "ABC"}};
    click(form->com[1]);
    form->Comando->setFocus(Qt::TabFocusReason);
    type("32");
    key(Qt::Key_Tab);
    type("A");
    key(Qt::Key_Tab);
    type("0000");
    click(form->Enviar);

    EXPECT_EQ(library_double::entries(), library_double::kExchange);
    EXPECT_EQ(library_double::calls().front().text, "COM2");
    // Fields are joined by pipes, with a pipe after the last one and an ESC at each end.
    EXPECT_EQ(library_double::sentFrame(), "\x1b|32|A|0000|\x1b");
    EXPECT_EQ(form->UltimoCmd->text(), E + "|32|A|0000|" + E);
    EXPECT_EQ(checkedBoxes(), QStringList({"SACK", "ST12"}));
    EXPECT_EQ(memo(), "ACK=6 ST1=2 ST2=0\nABC");
    EXPECT_TRUE(messages->texts.isEmpty());
}

TEST_F(Exchange, FrameTakesTheFieldsAsTheyStandInCodePage1252)
{
    form->Par[0]->setText("ação");
    form->Par[2]->setText(" ");
    form->Par[19]->setText("a|b\r\n");
    send("ab");
    // Empty parameter fields are left out instead of being sent empty, while a single blank is
    // kept. ç and ã go out as the bytes E7 and E3, and a pipe or CR LF inside a field goes through
    // unchanged.
    EXPECT_EQ(library_double::sentFrame(), "\x1b|ab|a\xE7\xE3o| |a|b\r\n|\x1b");
    EXPECT_EQ(form->UltimoCmd->text(), E + "|ab|ação| |a|b\r\n|" + E);
    EXPECT_EQ(form->exchangeState().ComandoTX, library_double::sentFrame());
}

TEST_F(Exchange, EmptyCommandOnlyAsksForIt)
{
    form->Par[0]->setText("x");
    // Only a parameter is set; with no command, the window prompts and calls nothing.
    click(form->Enviar);
    EXPECT_EQ(messages->texts, QStringList{"Informe o Comando!!!"});
    EXPECT_TRUE(library_double::calls().empty());
    EXPECT_EQ(form->UltimoCmd->text(), "");
    // The memo still holds its starting text.
    EXPECT_EQ(memo(), "Variavel\n");
}

struct FailureCase {
    const char *name;
    int opened;
    int sent;
    QStringList messages;
    friend void PrintTo(const FailureCase &c, std::ostream *os) { *os << c.name; }
};

class Failure : public Exchange, public testing::WithParamInterface<FailureCase> {};

TEST_P(Failure, ReportsAndStillRunsTheWholeCycle)
{
    // Any nonzero open result counts as success, even -7; only zero reports a failure.
    library_double::script().iniPortaStr = {GetParam().opened};
    // Only zero counts as a successful send; both 3 and -1 are reported.
    library_double::script().formataTX = {GetParam().sent};
    library_double::script().status = {answer(6, 0, 0)};
    library_double::script().variables = {{0, "ok"}};
    send("99");
    EXPECT_EQ(messages->texts, GetParam().messages);
    EXPECT_EQ(library_double::entries(), library_double::kExchange);
    EXPECT_EQ(form->UltimoCmd->text(), E + "|99|" + E);
    // Even after both failures, the status and the read-back are still decoded.
    EXPECT_EQ(memo(), "ACK=6 ST1=0 ST2=0\nok");
}

INSTANTIATE_TEST_SUITE_P(
    Rows, Failure,
    testing::Values(FailureCase{"AllWell", 1, 0, {}}, FailureCase{"AnyNonZeroOpens", -7, 0, {}},
                    FailureCase{"PortDidNotOpen", 0, 0, {"Erro ao Abrir a Porta de Comunicação"}},
                    FailureCase{"SendFailed", 1, 3, {"Problemas ao Enviar o Comando"}},
                    FailureCase{"NegativeSendResult", 1, -1, {"Problemas ao Enviar o Comando"}},
                    FailureCase{
                        "BothFail",
                        0,
                        1,
                        {"Erro ao Abrir a Porta de Comunicação", "Problemas ao Enviar o Comando"}}),
    named_rows::ByName());

struct AnswerCase {
    const char *name;
    StatusAnswer status;
    VariablesAnswer variables;
    QStringList boxes;
    QString memo;
    friend void PrintTo(const AnswerCase &c, std::ostream *os) { *os << c.name; }
};

class Answer : public Exchange, public testing::WithParamInterface<AnswerCase> {};

TEST_P(Answer, IsShownAsDecoded)
{
    library_double::script().status = {GetParam().status};
    library_double::script().variables = {GetParam().variables};
    send("99");
    EXPECT_EQ(checkedBoxes(), GetParam().boxes);
    EXPECT_EQ(memo(), GetParam().memo);
}

// Each object name joins the status byte and the weight, so ST1128 is the ST1 box for weight 128.
// The list runs from 128 down to 1 in window order.
const QStringList kSt1All{"ST1128", "ST164", "ST132", "ST116", "ST18", "ST14", "ST12", "ST11"};

// A NAK of 21 checks only SNAK and leaves the memo at its starting text. ACK 0 checks neither ACK
// box but still decodes. Return codes of 5 or 9 are not tested, and values the answer leaves out
// read as 0. ST1 300 checks all eight ST1 boxes, which 300 & 255 = 44 alone would not; negative
// values check none. The read-back ends at its first NUL and is read as code page 1252.
INSTANTIATE_TEST_SUITE_P(
    Answers, Answer,
    testing::Values(
        AnswerCase{"NakChecksOnlyNak", answer(21, 255, 255), {0, "x"}, {"SNAK"}, "Variavel\n"},
        AnswerCase{"AckZeroNeitherBox", answer(0, 2, 0), {0, ""}, {"ST12"}, "ACK=0 ST1=2 ST2=0\n"},
        AnswerCase{"StatusFillsNothing", {5, {}, {}, {}, {}}, {0, ""}, {}, "ACK=0 ST1=0 ST2=0\n"},
        AnswerCase{"FailedCallsAreNotTested",
                   {9, 0, 6, 1, 1},
                   {9, "v"},
                   {"SACK", "ST11", "ST21"},
                   "ACK=6 ST1=1 ST2=1\nv"},
        AnswerCase{"St1_300ChecksAllEight",
                   answer(6, 300, 0),
                   {0, ""},
                   QStringList{"SACK"} + kSt1All,
                   "ACK=6 ST1=300 ST2=0\n"},
        AnswerCase{
            "NegativeChecksNone", answer(6, -1, -1), {0, ""}, {"SACK"}, "ACK=6 ST1=-1 ST2=-1\n"},
        AnswerCase{"NulEndsTheData",
                   answer(6, 0, 0),
                   {0, std::string("AB\0CD", 5)},
                   {"SACK"},
                   "ACK=6 ST1=0 ST2=0\nAB"},
        AnswerCase{"Cp1252Data",
                   answer(6, 0, 0),
                   {0, "Impress\xE3o \x80 1,00\r\nlinha 2"},
                   {"SACK"},
                   "ACK=6 ST1=0 ST2=0\nImpressão € 1,00\nlinha 2"}),
    named_rows::ByName());

TEST_F(Exchange, ChecksAccumulateUntilCleared)
{
    // Three answers: ACK 6 with ST1 2, then a NAK, then ACK 0 with ST1 128 and ST2 4. No clear
    // runs between the sends.
    library_double::script().status = {answer(6, 2, 0), answer(21, 0, 0), answer(0, 128, 4)};
    send("09");
    send("09");
    send("09");
    // Boxes from every answer stay checked; the NAK's SNAK sits beside the first answer's SACK.
    EXPECT_EQ(checkedBoxes(), QStringList({"SACK", "SNAK", "ST1128", "ST12", "ST24"}));
}

TEST_F(Exchange, EveryReadBackOffersExactlyTheRoomInBlanksAndANul)
{
    const std::string full(RD64KV32_VARIABLES_MAX, 'z');
    library_double::script().variables = {{0, full, false}, {0, "", false}};
    std::vector<std::string> onEntry; // the whole buffer, guard included
    library_double::script().onCall = [&](const library_double::Call &call) {
        if (call.entry == "Le_Variaveis") {
            // A copy of the buffer as the window hands it over, taken before the double writes
            // into it.
            const auto &buffer = form->exchangeState().BufferVariaveis;
            onEntry.emplace_back(buffer.begin(), buffer.end());
        }
    };
    // Before each read, the window fills the room with blanks and the guard bytes after it with
    // NULs. So an answer that brings no NUL still ends inside the buffer.
    const std::string offered = std::string(RD64KV32_VARIABLES_MAX, ' ') +
                                std::string(kVariablesBufferSize - RD64KV32_VARIABLES_MAX, '\0');

    send("08"); // the whole room, and no NUL of its own
    EXPECT_EQ(memo(), "ACK=0 ST1=0 ST2=0\n" + QString::fromStdString(full));

    send("08"); // this answer writes nothing at all
    ASSERT_EQ(onEntry.size(), 2u);
    EXPECT_EQ(onEntry[0], offered);
    EXPECT_EQ(onEntry[1], offered);
    // An answer that writes nothing leaves the blanks in place, and the memo shows them.
    EXPECT_EQ(memo(), "ACK=0 ST1=0 ST2=0\n" + QString(RD64KV32_VARIABLES_MAX, ' '));
}

TEST_F(Exchange, BusyCursorWhileTheLibraryWorksNotWhileAMessageWaits)
{
    QList<Qt::CursorShape> shapes;
    // Records the override cursor on each library call; BitmapCursor stands for no override at
    // all.
    library_double::script().onCall = [&](const auto &) {
        shapes << (QApplication::overrideCursor() ? QApplication::overrideCursor()->shape()
                                                  : Qt::BitmapCursor);
    };
    library_double::script().iniPortaStr = {0};
    QList<Qt::CursorShape> duringMessage;
    // Samples the cursor on each tick of the shared watcher's poll, while a box is up.
    QObject::connect(&messages->poll(), &QTimer::timeout, [&] {
        if (QApplication::activeModalWidget() && QApplication::overrideCursor())
            duringMessage << QApplication::overrideCursor()->shape();
    });
    send("10");
    // All five calls run under the wait cursor, including those made after the port failure was
    // shown.
    EXPECT_EQ(shapes, QList<Qt::CursorShape>(5, Qt::WaitCursor));
    EXPECT_FALSE(duringMessage.contains(Qt::WaitCursor));
    // No override is left in place after the exchange.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

} // namespace
