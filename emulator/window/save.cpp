#include "save.h"

#include "texts.h"

#include <QFontDatabase>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>

namespace emulator::window {
namespace {

// An 80 mm roll with 4 mm margins; pages as long as an A4 sheet.
constexpr qreal kPageWidthMm = 80;
constexpr qreal kPageHeightMm = 297;
constexpr qreal kMarginMm = 4;
constexpr int kRollColumns = 48;

} // namespace

bool save_text(const QString &path, const std::string &utf8, QString &why)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(utf8.data(), static_cast<qint64>(utf8.size())) !=
            static_cast<qint64>(utf8.size()) ||
        !file.commit()) {
        why = file.errorString();
        return false;
    }
    return true;
}

bool save_pdf(const QString &path, const std::string &utf8, const QSet<int> &tears, QString &why)
{
    QStringList lines = QString::fromUtf8(utf8).split('\n');
    if (lines.size() > 1 && lines.last().isEmpty())
        lines.removeLast();
    int columns = kRollColumns;
    for (const QString &l : lines)
        columns = std::max<int>(columns, static_cast<int>(l.size()));

    QPdfWriter pdf(path);
    pdf.setTitle(ui(emulator::tr("Printer paper")));
    pdf.setCreator("fiscal-printer");
    pdf.setPageSize(QPageSize(QSizeF(kPageWidthMm, kPageHeightMm), QPageSize::Millimeter));
    pdf.setPageMargins(QMarginsF(kMarginMm, kMarginMm, kMarginMm, kMarginMm),
                       QPageLayout::Millimeter);
    QPainter p;
    if (!p.begin(&pdf)) {
        why = ui(emulator::tr("cannot write the PDF file"));
        return false;
    }
    // The widest line fills the printable width.
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setStyleHint(QFont::TypeWriter);
    const QRect page = pdf.pageLayout().paintRectPixels(pdf.resolution());
    font.setPixelSize(100);
    p.setFont(font);
    const qreal advance = p.fontMetrics().horizontalAdvance(QString(columns, 'M')) / 100.0;
    font.setPixelSize(std::max(1, static_cast<int>(page.width() / advance)));
    p.setFont(font);
    const QFontMetrics metrics = p.fontMetrics();
    const int step = metrics.lineSpacing();
    int y = 0;
    for (int i = 0; i < lines.size(); ++i) {
        if (y + step > page.height()) {
            pdf.newPage();
            y = 0;
        }
        p.drawText(0, y + metrics.ascent(), lines[i]);
        y += step;
        if (tears.contains(i)) {
            p.setPen(QPen(Qt::gray, 0, Qt::DashLine));
            p.drawLine(0, y - step / 4, page.width(), y - step / 4);
            p.setPen(Qt::black);
        }
    }
    if (!p.end()) {
        why = ui(emulator::tr("cannot write the PDF file"));
        return false;
    }
    return true;
}

} // namespace emulator::window
