// Keeping the paper: as UTF-8 text, byte for byte what the terminal prints,
// or as a PDF of receipt-wide pages whose text stays selectable.
#pragma once

#include <QSet>
#include <QString>
#include <string>

namespace emulator::window {

bool save_text(const QString &path, const std::string &utf8, QString &why);
// tears: the line numbers after which a document ended, drawn as a cut.
bool save_pdf(const QString &path, const std::string &utf8, const QSet<int> &tears, QString &why);

} // namespace emulator::window
