// The bench's one window. Controls carry the names of the window definition;
// the handlers live with the part of the bench they belong to.
#pragma once

#include "exchange_state.h"

#include <QWidget>
#include <array>

class BareMnemonics;
class CommandEdit;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class RadioRing;

class TForm1 : public QWidget {
    Q_OBJECT
public:
    explicit TForm1(QWidget *parent = nullptr);

    const ExchangeState &exchangeState() const { return m_state; }

    CommandEdit *Comando;
    std::array<QLineEdit *, 20> Par; // Par[0] is Par1
    QLineEdit *UltimoCmd;
    QPlainTextEdit *Variavel;
    QCheckBox *SACK;
    QCheckBox *SNAK;
    QLineEdit *banco;
    QLineEdit *Valor;
    QLineEdit *favorecido;
    QLineEdit *localidade;
    QLineEdit *dia;
    QLineEdit *mes;
    QLineEdit *ano;
    QLineEdit *comentario;
    QPushButton *ImprimeCheque;
    QPushButton *Button1;
    QPushButton *LimpaCampo;
    QPushButton *Sair;
    QPushButton *Enviar;
    std::array<QRadioButton *, 4> com; // com[0] is com1

    void SairClick();
    void ClickComando();
    void AbrePorta();
    void Analisa_Retorno();
    void OnExit();
    void Par1Change();
    void ImprimeChequeClick();
    void Button1Click();
    void New_Command();
    void LimpaCampoClick();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void buildControls(double scale);
    bool isMaximisedOrFull() const;

    // How long a size change waits for the window manager's word on the state.
    static constexpr int kSettleMs = 100;

    ExchangeState m_state;
    std::array<QCheckBox *, 16> m_statusBoxes; // in status::kConditions order
    QSize m_clientSize;
};
