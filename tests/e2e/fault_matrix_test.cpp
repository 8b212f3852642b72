// Every way the printer or its line can fail, through the whole chain: the
// window never hangs, shows a state, and the next exchange works.
#include "chain.h"
#include "cp1252.h"
#include "triggers.h"

#include <QLineEdit>
#include <csignal>
#include <thread>

namespace emulator {

void PrintTo(const TriggerName &t, std::ostream *os)
{
    *os << t.name;
}

} // namespace emulator

namespace {

using namespace chain;

class FaultMatrix : public EmulatorTest {
protected:
    // Types a trigger and waits until the emulator says it took it.
    void take(emulator::Trigger trigger)
    {
        const std::string name(emulator::name_of(trigger));
        const std::size_t from = emulator->log().size();
        emulator->type(name);
        const std::string said = emulator::is_one_shot(trigger)
                                     ? "armed for the next command: " + name
                                     : "now: " + name + " (";
        ASSERT_TRUE(emulator->wait_for_log(said, kNoHang, from)) << emulator->log();
    }

    // A reading answered with ACK: the chain works again.
    void expectNextExchangeWorks()
    {
        messages->texts.clear();
        send("39");
        EXPECT_EQ(checkedBoxes(), QStringList{"SACK"});
        EXPECT_TRUE(memo().startsWith("ACK=6 ST1=0 ST2=0\n")) << memo().toStdString();
        EXPECT_TRUE(messages->texts.isEmpty()) << messages->texts.join(", ").toStdString();
    }
};

class EveryTrigger : public FaultMatrix,
                     public testing::WithParamInterface<emulator::TriggerName> {};

// The states themselves are checked against the documentation row by row in
// bench_test.cpp; here every trigger the emulator knows, now and later, must
// leave a window that answers and a chain that recovers.
TEST_P(EveryTrigger, NeverHangsAndTheChainRecovers)
{
    // A late answer comes past the library's answer wait, not seconds after it.
    start({"--byte-pause-ms", "5", "--late-ms", std::to_string((kAnswer + 300ms).count())});
    take(GetParam().trigger);
    const auto took = send("09");
    EXPECT_LT(took, kNoHang);
    const bool answered = checkedBoxes().contains("SACK") || checkedBoxes().contains("SNAK");
    EXPECT_TRUE(answered || messages->texts == QStringList{"Problemas ao Enviar o Comando"})
        << "boxes " << checkedBoxes().join(",").toStdString() << "; messages "
        << messages->texts.join(", ").toStdString();

    if (GetParam().trigger == emulator::Trigger::HangUp) {
        const std::string line = emulator->line_after_hang_up(kNoHang);
        ASSERT_FALSE(line.empty()) << emulator->log();
        reach(line);
    }
    take(emulator::Trigger::Clear);
    send("14"); // cancels the sale if the fault let it open one
    expectNextExchangeWorks();
}

INSTANTIATE_TEST_SUITE_P(Triggers, EveryTrigger, testing::ValuesIn(emulator::kTriggers),
                         [](const auto &info) {
                             std::string name(info.param.name);
                             std::erase(name, '-');
                             return name;
                         });

// The printer answers 300 ms past the library's answer wait and finishes
// that answer before it turns to the next request: the next exchange meets
// it with no ACK before it, drops it, and takes its own.
TEST_F(FaultMatrix, ALateAnswerLeavesTheNextCommandItsOwn)
{
    start({"--late-ms", std::to_string((kAnswer + 300ms).count())});
    take(emulator::Trigger::Late);
    send("39");
    EXPECT_EQ(messages->texts, QStringList{"Problemas ao Enviar o Comando"});
    EXPECT_TRUE(emulator->wait_for_log("(late)", kNoHang)) << emulator->log();

    messages->texts.clear();
    send("09");
    EXPECT_TRUE(messages->texts.isEmpty()) << messages->texts.join(", ").toStdString();
    EXPECT_EQ(checkedBoxes(), QStringList({"SACK", "ST12"}));
    // The sale's own answer (a receipt open with its item), not the reading's.
    EXPECT_TRUE(memo().startsWith("ACK=6 ST1=2 ST2=0\n")) << memo().toStdString();
    EXPECT_TRUE(memo().contains("\nITENS=1\n")) << memo().toStdString();
}

TEST_F(FaultMatrix, DeviceThatDisappearsMidExchange)
{
    start({"--fault", "slow", "--byte-pause-ms", "50"});
    const pid_t printer = emulator->pid();
    std::thread pull([printer] {
        std::this_thread::sleep_for(300ms); // the slow answer is under way
        kill(printer, SIGKILL);
    });
    const auto took = send("39");
    pull.join();
    EXPECT_LT(took, kNoHang);
    EXPECT_EQ(messages->texts, QStringList{"Problemas ao Enviar o Comando"});
    EXPECT_FALSE(checkedBoxes().contains("SACK"));

    start();
    expectNextExchangeWorks();
}

TEST_F(FaultMatrix, FrameOfAMillionCharactersIsSentWholeAndRefused)
{
    start();
    click(form->Comando);
    type("40");
    key(Qt::Key_Tab);
    form->Par[1]->setText(QString(1'000'000, 'x'));
    click(form->Enviar);
    EXPECT_TRUE(messages->texts.isEmpty()) << messages->texts.join(", ").toStdString();
    EXPECT_EQ(form->UltimoCmd->text().size(), 1'000'000 + 10); // ESC|40|11| ... |ESC
    EXPECT_EQ(checkedBoxes(), QStringList{"SNAK"});            // too long for the printer's buffer
    EXPECT_TRUE(emulator->wait_for_log("damaged request: NAK", kNoHang)) << emulator->log();

    form->Par[1]->clear();
    expectNextExchangeWorks();
}

QString everyCharacter()
{
    std::string bytes;
    for (int b = 1; b < 256; ++b)
        bytes.push_back(static_cast<char>(b));
    const std::u32string text = cp1252::toUtf32(bytes);
    return QString::fromUcs4(text.data(), static_cast<qsizetype>(text.size()));
}

TEST_F(FaultMatrix, EveryCodePage1252CharacterInEveryField)
{
    start();
    const QString all = everyCharacter();
    click(form->Comando);
    type("09");
    key(Qt::Key_Tab);
    for (QLineEdit *p : form->Par)
        p->setText(all);
    click(form->Enviar);
    EXPECT_TRUE(messages->texts.isEmpty()) << messages->texts.join(", ").toStdString();
    EXPECT_TRUE(form->UltimoCmd->text().contains(all));
    EXPECT_TRUE(checkedBoxes().contains("SACK") || checkedBoxes().contains("SNAK"));

    for (QLineEdit *field : {form->banco, form->Valor, form->favorecido, form->localidade,
                             form->dia, form->mes, form->ano, form->comentario})
        field->setText(all); // cut at each field's own length
    messages->texts.clear();
    click(form->ImprimeCheque);
    EXPECT_TRUE(messages->texts.isEmpty()) << messages->texts.join(", ").toStdString();
    EXPECT_TRUE(checkedBoxes().contains("SACK") || checkedBoxes().contains("SNAK"));

    for (QLineEdit *p : form->Par)
        p->clear();
    expectNextExchangeWorks();
}

} // namespace
