// The window, the real library and fiscal-emulator as a child process.
#include "chain.h"
#include "named_rows.h"
#include "printer.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace {

using named_rows::PrintTo;

using namespace chain;

// Each Bench test gets a fresh emulator with no fault arguments before its body.
class Bench : public EmulatorTest {
protected:
    void SetUp() override
    {
        // The window is set up first; start then launches the emulator and points COM1 at its
        // line, or at ser2net in front of it when E2E_ROUTE asks for that.
        ChainTest::SetUp();
        start();
    }
};

// One command of a sale: the code typed into Comando, the boxes checked afterwards, and the text
// the memo must begin with.
struct Step {
    const char *code;
    QStringList boxes;
    const char *memo_start;
};

// printed holds text that must appear somewhere on the paper gathered over all the steps.
struct SaleCase {
    const char *name;
    std::vector<Step> steps;
    std::vector<const char *> printed;
};

class Sale : public Bench, public testing::WithParamInterface<SaleCase> {};

TEST_P(Sale, WithThePresetsShowsEachAnswerAndPrintsTheReceipt)
{
    std::string paper;
    for (const Step &step : GetParam().steps) {
        // send fills the code's preset parameters before Enviar, so each step prints the preset
        // texts that the printed lines quote.
        send(step.code);
        EXPECT_EQ(checkedBoxes(), step.boxes) << step.code;
        EXPECT_TRUE(memo().startsWith(step.memo_start))
            << step.code << ": " << memo().toStdString();
        // What each step printed is gathered, waiting up to a second each time, so the receipt can
        // be searched as a whole at the end.
        paper += emulator->paper(1s);
    }
    // No message box may appear during a sale.
    EXPECT_TRUE(messages->texts.isEmpty()) << messages->texts.join(", ").toStdString();
    for (const char *line : GetParam().printed)
        EXPECT_NE(paper.find(line), std::string::npos) << line << " not in\n" << paper;
}

// Acknowledged with ST1 weight 2 set, as the sale rows expect while a receipt is open.
const QStringList kAckOpen{"SACK", "ST12"};

// In SellAndClose10 the first 10 answers ST2=1 with the receipt still open; only after payment by
// 33 does the second 10 answer ST1=0.
INSTANTIATE_TEST_SUITE_P(
    Presets, Sale,
    testing::Values(
        SaleCase{
            "SellDiscountPayClose34",
            {{"09", kAckOpen,
              "ACK=6 ST1=2 ST2=0\nCOO=000001\nCCF=000001\nCRZ=0000\nITENS=1\n"
              "SUBTOTAL=0,10\n"},
             {"32", kAckOpen, "ACK=6 ST1=2 ST2=0\n"},
             {"33", kAckOpen, "ACK=6 ST1=2 ST2=0\n"},
             {"34", {"SACK"}, "ACK=6 ST1=0 ST2=0\nCOO=000001\nCCF=000001\nCRZ=0000\nITENS=0\n"}},
            {"CUPOM FISCAL", "001 COD3888006-18 Produto Numero 1 Tervalic", "ACRESCIMO 0,00%",
             "Dinheiro", "TROCO R$", "Vendedor Número: 1520", "Agredecemos a Preferencia"}},
        SaleCase{"SellAndClose10",
                 {{"56", kAckOpen, "ACK=6 ST1=2 ST2=0\n"},
                  {"09", kAckOpen, "ACK=6 ST1=2 ST2=0\n"},
                  {"10", {"SACK", "ST12", "ST21"}, "ACK=6 ST1=2 ST2=1\n"},
                  {"33", kAckOpen, "ACK=6 ST1=2 ST2=0\n"},
                  {"10", {"SACK"}, "ACK=6 ST1=0 ST2=0\n"}},
                 {"Gasolina Aditivada F1 Master", "1,500 UN X 1,125", "TROCO R$",
                  "Para Futura Devolução, Traga estes Cupom Fiscal"}}),
    named_rows::ByName());

TEST_F(Bench, CheckPanelPrintsTheCheck)
{
    click(form->banco);
    // Typed in tab order starting from banco, so each value lands in the next check field.
    const QStringList fields{"341", "1500", "Ana", "Recife", "05", "Maio", "2003", "Obs"};
    for (int i = 0; i < fields.size(); ++i) {
        type(fields[i]);
        // There is no tab after the last field, so focus stays there when ImprimeCheque is
        // clicked.
        if (i + 1 < fields.size())
            key(Qt::Key_Tab);
    }
    click(form->ImprimeCheque);
    EXPECT_EQ(checkedBoxes(), QStringList{"SACK"});
    EXPECT_TRUE(memo().startsWith("ACK=6 ST1=0 ST2=0\n")) << memo().toStdString();
    const std::string paper = emulator->paper(1s);
    // The value 1500 appears on paper as #15,00# with its amount in words, and the last field,
    // Obs, on a line of its own.
    for (const char *text : {"CHEQUE BANCO 341", "#15,00#", "(quinze reais)", "Ana", "Recife",
                             "Maio", "2003", "\nObs\n"})
        EXPECT_NE(paper.find(text), std::string::npos) << text << " not in\n" << paper;
}

TEST_F(Bench, ReadingComesBackInTheMemo)
{
    send("39");
    EXPECT_EQ(checkedBoxes(), QStringList{"SACK"});
    // The reading's text follows an empty line after the status in the memo, and the same reading
    // is on paper.
    EXPECT_TRUE(memo().contains("\n\nLEITURA X\nVENDA BRUTA DIARIA")) << memo().toStdString();
    EXPECT_NE(emulator->paper(1s).find("LEITURA X"), std::string::npos);
}

// The window state each documented situation gives (docs/printer.md).
struct StateCase {
    const char *name;
    std::vector<std::string> args; // the emulator's
    const char *code;
    QStringList boxes;
    QString memo_start; // empty: the memo stays as the click into Comando left it
    QStringList messages;
};

class WindowState : public Bench, public testing::WithParamInterface<StateCase> {
protected:
    // Replaces Bench's SetUp so no emulator runs yet; each row starts one with its own fault
    // arguments.
    void SetUp() override { ChainTest::SetUp(); }
};

// The message the window shows when an exchange fails.
const QStringList kProblem{"Problemas ao Enviar o Comando"};
// The memo left by an exchange with no answer: every status value zero.
const QString kNoAnswer = "ACK=0 ST1=0 ST2=0\n";

TEST_P(WindowState, IsTheDocumentedOne)
{
    start(GetParam().args);
    const auto took = send(GetParam().code);
    EXPECT_EQ(checkedBoxes(), GetParam().boxes);
    // For Nak the memo must be empty, and only SNAK is checked.
    if (GetParam().memo_start.isEmpty())
        EXPECT_EQ(memo(), "");
    else
        EXPECT_TRUE(memo().startsWith(GetParam().memo_start)) << memo().toStdString();
    EXPECT_EQ(messages->texts, GetParam().messages);
    // Every situation, including the ones that get no answer, must finish well inside kNoHang.
    EXPECT_LT(took, kNoHang);
}

// Silent, damaged, late and hang-up, and a 400 ms byte pause above the 200 ms kByteGap, give no
// box, the zero memo and the message; late waits 1300 ms, beyond the 1000 ms kAnswer, while a 5 ms
// pause fits in the gap and is answered.
INSTANTIATE_TEST_SUITE_P(
    Situations, WindowState,
    testing::Values(
        StateCase{"UnknownCommand", {}, "99", {"SACK", "ST14", "ST21"}, "ACK=6 ST1=4 ST2=1\n", {}},
        StateCase{
            "CommandNotANumber", {}, "a1", {"SACK", "ST11", "ST21"}, "ACK=6 ST1=1 ST2=1\n", {}},
        StateCase{"CloseWithNoReceipt", {}, "34", {"SACK", "ST21"}, "ACK=6 ST1=0 ST2=1\n", {}},
        StateCase{
            "CancelWithNoReceipt", {}, "31", {"SACK", "ST24", "ST21"}, "ACK=6 ST1=0 ST2=5\n", {}},
        StateCase{"PaperLow",
                  {"--fault", "paper-low"},
                  "09",
                  {"SACK", "ST164", "ST12"},
                  "ACK=6 ST1=66 ST2=0\n",
                  {}},
        StateCase{"PaperOut",
                  {"--fault", "paper-out"},
                  "09",
                  {"SACK", "ST1128", "ST21"},
                  "ACK=6 ST1=128 ST2=1\n",
                  {}},
        StateCase{"ClockError",
                  {"--fault", "clock-error"},
                  "09",
                  {"SACK", "ST132", "ST21"},
                  "ACK=6 ST1=32 ST2=1\n",
                  {}},
        StateCase{"RamError",
                  {"--fault", "ram-error"},
                  "09",
                  {"SACK", "ST116", "ST232", "ST21"},
                  "ACK=6 ST1=16 ST2=33\n",
                  {}},
        StateCase{"MemoryFull",
                  {"--fault", "memory-full"},
                  "09",
                  {"SACK", "ST264", "ST21"},
                  "ACK=6 ST1=0 ST2=65\n",
                  {}},
        StateCase{"NoCompanyIds",
                  {"--fault", "no-company-ids"},
                  "09",
                  {"SACK", "ST22", "ST21"},
                  "ACK=6 ST1=0 ST2=3\n",
                  {}},
        StateCase{"Nak", {"--fault", "nak"}, "09", {"SNAK"}, "", {}},
        StateCase{"Silent", {"--fault", "silent"}, "09", {}, kNoAnswer, kProblem},
        StateCase{"Damaged", {"--fault", "damaged"}, "09", {}, kNoAnswer, kProblem},
        StateCase{"Late", {"--fault", "late", "--late-ms", "1300"}, "09", {}, kNoAnswer, kProblem},
        StateCase{"HangUp", {"--fault", "hang-up"}, "09", {}, kNoAnswer, kProblem},
        StateCase{"Oversize",
                  {"--fault", "oversize"},
                  "09",
                  {"SACK", "ST12"},
                  "ACK=6 ST1=2 ST2=0\nCOO=000001\n",
                  {}},
        StateCase{"SlowWithinTheGap",
                  {"--fault", "slow", "--byte-pause-ms", "5"},
                  "09",
                  {"SACK", "ST12"},
                  "ACK=6 ST1=2 ST2=0\n",
                  {}},
        StateCase{"SlowerThanTheGap",
                  {"--fault", "slow", "--byte-pause-ms", "400"},
                  "09",
                  {},
                  kNoAnswer,
                  kProblem}),
    named_rows::ByName());

TEST_F(Bench, SilenceEndsWithinTheLibraryWaitAndTheNextCommandIsAnswered)
{
    emulator->type("silent");
    // After the fault is typed to the emulator, the test waits for its log to report it armed, so
    // the send cannot come first.
    ASSERT_TRUE(emulator->wait_for_log("armed for the next command: silent", kNoHang));
    const auto took = send("39");
    EXPECT_EQ(messages->texts, kProblem);
    // The failure takes at least the 1000 ms kAck and ends within 2 s after it; the second send is
    // then answered.
    EXPECT_GE(took, kAck);
    EXPECT_LT(took, kAck + 2s);
    send("39");
    EXPECT_EQ(checkedBoxes(), QStringList{"SACK"});
}

TEST_F(Bench, OversizeAnswerIsCutToTheLibraryRoom)
{
    emulator->type("oversize");
    ASSERT_TRUE(emulator->wait_for_log("armed for the next command: oversize", kNoHang));
    send("39");
    const ExchangeState &state = form->exchangeState();
    // The reported size is above RD64KV32_VARIABLES_MAX while the buffer's string is exactly that
    // long, so the answer was longer than the room and was cut to it.
    EXPECT_GT(state.StatusReservado, RD64KV32_VARIABLES_MAX);
    EXPECT_EQ(std::strlen(state.BufferVariaveis.data()), std::size_t{RD64KV32_VARIABLES_MAX});
    EXPECT_TRUE(memo().contains("EXCESSO 1\n"));
}

TEST_F(Bench, AfterAHangUpTheNextCommandFindsTheLineGone)
{
    // The old line's number stays taken while this holds its far end: a
    // pseudo-terminal that a test beside this one opens meanwhile gets
    // another, and the old name is gone as on a machine of its own.
    const int pin = open(emulator->device().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(pin, 0) << std::strerror(errno);
    emulator->type("hang-up");
    ASSERT_TRUE(emulator->wait_for_log("armed for the next command: hang-up", kNoHang));
    send("39");
    // The emulator reports the new line it opened after hanging up; an empty name fails the test
    // and prints its log.
    const std::string line = emulator->line_after_hang_up(kNoHang);
    ASSERT_FALSE(line.empty()) << emulator->log();
    send("39");
    // After the first send's failure, the second send cannot open the old line, which adds the
    // open error and another send failure.
    EXPECT_EQ(messages->texts,
              QStringList({"Problemas ao Enviar o Comando", "Erro ao Abrir a Porta de Comunicação",
                           "Problemas ao Enviar o Comando"}));
    // COM1 is pointed straight at the new line, with no ser2net in front, so the third send is
    // answered.
    use_device(line);
    send("39");
    EXPECT_EQ(checkedBoxes(), QStringList{"SACK"});
    // Released only after the last send.
    close(pin);
}

} // namespace
