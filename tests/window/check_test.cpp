/*
 * Drives the check-printing panel through real clicks and keystrokes, then compares the frame the
 * library double records with a table of expected frames. Check fills the eight panel fields from
 * the bank field on and reads them back, so each row checks both the frame and that typing left
 * the panel as entered. The other tests fix how the check button differs from the general send:
 * its send failure goes unreported and the last-command field keeps its old text, while a port
 * failure is still reported and the whole exchange still runs.
 */
#include "harness.h"
#include "library_double.h"
#include "named_rows.h"

namespace {

class Check : public WindowTest {
public:
    // Fills the panel from the bank field on, with Tab between fields, as an operator does.
    void fill(const QStringList &fields)
    {
        // The click puts focus in the bank field, so each string after the first lands in the next
        // field after a Tab; no Tab follows the last string.
        click(form->banco);
        for (int i = 0; i < fields.size(); ++i) {
            type(fields[i]);
            if (i + 1 < fields.size())
                key(Qt::Key_Tab);
        }
    }

    QStringList panel() const
    {
        return {form->banco->text(),      form->Valor->text(),     form->favorecido->text(),
                form->localidade->text(), form->dia->text(),       form->mes->text(),
                form->ano->text(),        form->comentario->text()};
    }
};

struct CheckCase {
    const char *name;
    QStringList typed;
    std::string frame;
    friend void PrintTo(const CheckCase &c, std::ostream *os) { *os << c.name; }
};

class CheckFrame : public Check, public testing::WithParamInterface<CheckCase> {};

TEST_P(CheckFrame, SendsThePanelAsTyped)
{
    // An empty row leaves the panel untouched, so the frame carries eight empty fields: "|57"
    // followed by eight pipes before the line ends.
    if (!GetParam().typed.isEmpty())
        fill(GetParam().typed);
    click(form->ImprimeCheque);
    // Each field is preceded by a pipe, and the comment is followed by two CR LF pairs. Example341
    // gives ESC|57|341|1500|Ana|Recife|05|Maio|2003| with an empty comment, then CR LF CR LF, a
    // pipe and ESC. A pipe typed inside a field is sent as it stands.
    EXPECT_EQ(library_double::sentFrame(), GetParam().frame);
    EXPECT_EQ(library_double::entries(), library_double::kExchange);
    if (!GetParam().typed.isEmpty()) {
        EXPECT_EQ(panel(), GetParam().typed);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Panels, CheckFrame,
    testing::Values(
        CheckCase{"Example341",
                  {"341", "1500", "Ana", "Recife", "05", "Maio", "2003", ""},
                  "\x1b|57|341|1500|Ana|Recife|05|Maio|2003|\r\n\r\n|\x1b"},
        CheckCase{"EmptyPanel", {}, "\x1b|57||||||||\r\n\r\n|\x1b"},
        CheckCase{"PipeInPayee",
                  {"1", "2", "A|B", "", "", "", "", "obs"},
                  "\x1b|57|1|2|A|B|||||obs\r\n\r\n|\x1b"},
        CheckCase{
            "AccentsInCodePage1252",
            {"237", "99,90", "João Gonçalves", "São Paulo", "1", "Março", "2026", "Pré-datado"},
            "\x1b|57|237|99,90|Jo\xE3o Gon\xE7\x61lves|S\xE3o Paulo|1|Mar\xE7o|2026|Pr\xE9"
            "-datado\r\n\r\n|\x1b"}),
    named_rows::ByName());

TEST_F(Check, ShowsTheAnswerButLeavesTheLastCommandAlone)
{
    form->UltimoCmd->setText("previous");
    // A nonzero send result, which the check path does not report.
    library_double::script().formataTX = {4};
    library_double::script().status = {{0, 0, 6, 2, 1}};
    library_double::script().variables = {{0, "cheque ok"}};
    click(form->ImprimeCheque);
    EXPECT_TRUE(messages->texts.isEmpty()); // a failed send is not reported here
    EXPECT_EQ(form->UltimoCmd->text(), "previous");
    EXPECT_EQ(checkedBoxes(), QStringList({"SACK", "ST12", "ST21"}));
    EXPECT_EQ(memo(), "ACK=6 ST1=2 ST2=1\ncheque ok");
    // The stored frame still matches what was sent, even though the field shows the previous one.
    EXPECT_EQ(form->exchangeState().ComandoTX, library_double::sentFrame());
}

TEST_F(Check, PortThatDoesNotOpenIsReportedAndEveryStepStillRuns)
{
    click(form->com[3]);
    library_double::script().iniPortaStr = {0};
    click(form->ImprimeCheque);
    EXPECT_EQ(messages->texts, QStringList{"Erro ao Abrir a Porta de Comunicação"});
    EXPECT_EQ(library_double::entries(), library_double::kExchange);
    // com[3] opens "COM4", so the radio index counts from zero.
    EXPECT_EQ(library_double::calls().front().text, "COM4");
}

TEST_F(Check, Command57TypedInComandoTakesTheGeneralPath)
{
    type("57");
    click(form->Enviar);
    const std::string frame = library_double::sentFrame();
    // rfind at position 0 is a starts-with test; the frame begins with values nobody typed.
    EXPECT_EQ(frame.rfind("\x1b|57|999999|Marvinho|Curitiba|", 0), 0u);
    EXPECT_NE(frame.find("|Teste de impress\xE3o de cheques\r\n\r\n\r\n|\x1b"), std::string::npos);
}

} // namespace
