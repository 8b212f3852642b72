// The window's side of an exchange: open the chosen port, send the frame,
// read back and show the answer, close the port.
#include "command_edit.h"
#include "frame.h"
#include "message_box.h"
#include "rd64kv32.h"
#include "status.h"
#include "text_fields.h"
#include "tform1.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <algorithm>
#include <cstring>

namespace {

// The library calls block the window; the cursor says so.
class BusyCursor {
public:
    // Override cursors stack, so the destructor undoes exactly this one on every way out of the
    // handler.
    BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QApplication::restoreOverrideCursor(); }
    BusyCursor(const BusyCursor &) = delete;
    BusyCursor &operator=(const BusyCursor &) = delete;
};

} // namespace

void TForm1::AbrePorta()
{
    static const char *const kPorts[] = {"COM1", "COM2", "COM3", "COM4"};
    // Each checked port is opened in turn; Retorno keeps the last call's result.
    for (std::size_t i = 0; i < com.size(); ++i) {
        if (com[i]->isChecked())
            m_state.Retorno = IniPortaStr(kPorts[i]);
    }
    // IniPortaStr returning 0 is taken as failure to open.
    if (m_state.Retorno == 0)
        showMessage(this, QStringLiteral("Erro ao Abrir a Porta de Comunicação"));
}

void TForm1::ClickComando()
{
    // An empty command stops here, before the port is opened.
    if (Comando->text().isEmpty()) {
        showMessage(this, QStringLiteral("Informe o Comando!!!"));
        return;
    }
    BusyCursor busy;
    AbrePorta();
    frame::Parameters parameters;
    for (std::size_t i = 0; i < Par.size(); ++i)
        parameters[i] = toCp1252(Par[i]->text());
    m_state.ComandoTX = frame::general(toCp1252(Comando->text()), parameters);
    // Shows the exact frame sent, separators included.
    UltimoCmd->setText(fromCp1252(m_state.ComandoTX));
    m_state.Retorno = FormataTX(m_state.ComandoTX.c_str());
    // Even after a send failure the answer is still read and the port closed.
    if (m_state.Retorno != 0)
        showMessage(this, QStringLiteral("Problemas ao Enviar o Comando"));
    Analisa_Retorno();
    FechaPorta();
}

void TForm1::Analisa_Retorno()
{
    // Zeroed first, so values left by an earlier answer are not shown for this one.
    m_state.StatusReservado = 0;
    m_state.Ack = 0;
    m_state.St1 = 0;
    m_state.St2 = 0;
    // Blanks on every read-back, so an answer that writes nothing shows no
    // earlier answer's data: the library is offered exactly its room and a
    // NUL; the guard beyond stays NUL, so it never shows as text.
    auto &buffer = m_state.BufferVariaveis;
    std::fill_n(buffer.begin(), RD64KV32_VARIABLES_MAX, ' ');
    std::fill(buffer.begin() + RD64KV32_VARIABLES_MAX, buffer.end(), '\0');

    m_state.Retorno =
        Status_Rd64KV(&m_state.StatusReservado, &m_state.Ack, &m_state.St1, &m_state.St2);
    m_state.Retorno = Le_Variaveis(buffer.data());

    // ASCII NAK (21) marks SNAK and leaves the memo and status boxes as they were.
    if (m_state.Ack == 21) {
        SNAK->setChecked(true);
        return;
    }
    if (m_state.Ack == 6)
        SACK->setChecked(true);
    // strlen stops at the NUL that the guard bytes keep in place.
    const std::string_view variables(buffer.data(), std::strlen(buffer.data()));
    setMemoText(Variavel, QStringLiteral("ACK=%1 ST1=%2 ST2=%3\r\n")
                                  .arg(m_state.Ack)
                                  .arg(m_state.St1)
                                  .arg(m_state.St2) +
                              fromCp1252(variables));
    // The box index is the condition's place in kConditions, so m_statusBoxes must keep that
    // order; boxes are only ever checked here, never cleared.
    for (const status::Condition *raised : status::decode(m_state.St1, m_state.St2))
        m_statusBoxes[raised - status::kConditions.data()]->setChecked(true);
}

void TForm1::ImprimeChequeClick()
{
    BusyCursor busy;
    // Arguments follow Check's field order: bank, value, payee, place, day, month, year, comment.
    m_state.ComandoTX = frame::check({toCp1252(banco->text()), toCp1252(Valor->text()),
                                      toCp1252(favorecido->text()), toCp1252(localidade->text()),
                                      toCp1252(dia->text()), toCp1252(mes->text()),
                                      toCp1252(ano->text()), toCp1252(comentario->text())});
    AbrePorta();
    m_state.Retorno = FormataTX(m_state.ComandoTX.c_str());
    Analisa_Retorno();
    FechaPorta();
}

void TForm1::Button1Click()
{
    m_state.FlagInversao = m_state.FlagInversao == 0 ? 1 : 0;
    // Flips between 0 and 1, then shows whatever Retorna_ASCII returns as the new flag.
    m_state.FlagInversao = Retorna_ASCII(m_state.FlagInversao);
    Button1->setText(QStringLiteral("Flag Inversão = %1").arg(m_state.FlagInversao));
}
