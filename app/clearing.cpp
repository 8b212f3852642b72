// Starting a new command from a clean form, and wiping the result fields.
#include "command_edit.h"
#include "text_fields.h"
#include "tform1.h"

#include <QCheckBox>
#include <QPlainTextEdit>

void TForm1::New_Command()
{
    for (QLineEdit *parameter : Par)
        parameter->setText(QString());
    Comando->setText(QString());
    SACK->setChecked(false);
    SNAK->setChecked(false);
    for (QCheckBox *box : m_statusBoxes)
        box->setChecked(false);
    setMemoText(Variavel, QString());
}

void TForm1::LimpaCampoClick()
{
    setMemoText(Variavel, QString());
    UltimoCmd->setText(QString());
}
