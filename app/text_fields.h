// Text between the window and the printer library, which speaks code page 1252.
#pragma once

#include <QValidator>
#include <string>
#include <string_view>

class QPlainTextEdit;

// Refuses typed or pasted text that code page 1252 cannot carry, and NUL, so
// what the operator sees is exactly what is sent.
class Cp1252Validator : public QValidator {
    Q_OBJECT
public:
    using QValidator::QValidator;
    State validate(QString &input, int &pos) const override;
};

bool fitsCp1252(const QString &text);

// The window's edits only hold text that fits (Cp1252Validator); anything else
// becomes '?', never dropped.
std::string toCp1252(const QString &text);

QString fromCp1252(std::string_view bytes);

// The memo shows CR LF as a line break. Setting the text it already has does nothing.
void setMemoText(QPlainTextEdit *memo, const QString &text);

// The program file's name without folder and from its first "." on, every
// letter after the first in lower case: TESTE32.EXE gives Teste32.
QString applicationTitle(const QString &programPath);

// The running program's file, whatever name its caller gave it.
QString runningProgramPath();
