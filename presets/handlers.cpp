// The window's side of the presets: fill sample parameters for a known code,
// and the second parameter of command 62 from its sub-code.
#include "command_edit.h"
#include "presets.h"
#include "tform1.h"

void TForm1::OnExit()
{
    for (const presets::Field &field : presets::forCode(Comando->text().toStdString()))
        Par[field.parameter - 1]->setText(QString::fromUtf8(field.text));
}

void TForm1::Par1Change()
{
    for (const char *text :
         presets::followUps(Comando->text().toStdString(), Par[0]->text().toStdString()))
        Par[1]->setText(QString::fromUtf8(text));
}
