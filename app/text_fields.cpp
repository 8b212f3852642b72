/*
 * Converts between QString and code page 1252 bytes one code point at a time through the cp1252
 * tables. It also holds small helpers for memo text and the program's title.
 */
#include "text_fields.h"

#include "cp1252.h"

#include <QFile>
#include <QFileInfo>
#include <QPlainTextEdit>

QValidator::State Cp1252Validator::validate(QString &input, int &) const
{
    // A NUL would end the text handed to the library early.
    return fitsCp1252(input) && !input.contains(QChar(u'\0')) ? Acceptable : Invalid;
}

bool fitsCp1252(const QString &text)
{
    for (char32_t c : text.toUcs4()) {
        if (!cp1252::encode(c))
            return false;
    }
    return true;
}

std::string toCp1252(const QString &text)
{
    std::string bytes;
    const auto ucs4 = text.toUcs4();
    bytes.reserve(ucs4.size());
    for (char32_t c : ucs4)
        bytes.push_back(static_cast<char>(cp1252::encode(c).value_or('?')));
    return bytes;
}

QString fromCp1252(std::string_view bytes)
{
    const std::u32string text = cp1252::toUtf32(bytes);
    return QString::fromUcs4(text.data(), static_cast<qsizetype>(text.size()));
}

void setMemoText(QPlainTextEdit *memo, const QString &text)
{
    QString shown = text;
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    if (memo->toPlainText() != shown) // like an edit, no change raises no event
        memo->setPlainText(shown);
}

QString applicationTitle(const QString &programPath)
{
    QString name = QFileInfo(programPath).fileName();
    // The name is cut at its first dot, and a name with no dot is kept whole; ".profile" gives an
    // empty title.
    name.truncate(name.indexOf(u'.') < 0 ? name.size() : name.indexOf(u'.'));
    return name.left(1) + name.mid(1).toLower();
}

QString runningProgramPath()
{
    // This reads the /proc/self/exe link, so the path is the file actually run, not argv[0].
    return QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
}
