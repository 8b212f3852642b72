#include "save.h"

#include "texts.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QPainter>
#include <QPdfWriter>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace emulator::window {
namespace {

// An 80 mm roll with 4 mm margins; pages as long as an A4 sheet.
constexpr qreal kPageWidthMm = 80;
constexpr qreal kPageHeightMm = 297;
constexpr qreal kMarginMm = 4;
constexpr int kRollColumns = 48;

// Only a regular file is replaced: a device, a pipe or a folder at path
// stays as it is.
bool refused(const QString &path, QString &why)
{
    const QFileInfo info(path);
    if (!info.exists() || info.isFile())
        return false;
    why = ui(emulator::tr("it is not a regular file; choose a file's name"));
    return true;
}

QString system_reason()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// bytes in a new file beside path, flushed and renamed over it: a write that
// fails (a full disk) leaves the old file as it was, and says why.
bool write_whole(const QString &path, const QByteArray &bytes, QString &why)
{
    if (refused(path, why))
        return false;
    const QFileInfo info(path);
    QByteArray temporary =
        QFile::encodeName(info.absoluteDir().filePath("." + info.fileName() + ".XXXXXX"));
    const int fd = mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        why = system_reason();
        return false;
    }
    const mode_t mask = umask(0);
    umask(mask);
    bool written = fchmod(fd, 0666 & ~mask) == 0;
    for (qsizetype at = 0; written && at < bytes.size();) {
        const ssize_t n =
            ::write(fd, bytes.constData() + at, static_cast<std::size_t>(bytes.size() - at));
        if (n < 0 && errno == EINTR)
            continue;
        written = n > 0;
        at += std::max<ssize_t>(n, 0);
    }
    written = written && fsync(fd) == 0;
    if (!written)
        why = system_reason();
    close(fd);
    if (written && std::rename(temporary.constData(), QFile::encodeName(path).constData()) != 0) {
        why = system_reason();
        written = false;
    }
    if (!written)
        unlink(temporary.constData());
    return written;
}

} // namespace

bool save_text(const QString &path, const std::string &utf8, QString &why)
{
    return write_whole(path, QByteArray::fromStdString(utf8), why);
}

bool save_pdf(const QString &path, const std::string &utf8, const QSet<int> &tears, QString &why)
{
    QStringList lines = QString::fromUtf8(utf8).split('\n');
    if (lines.size() > 1 && lines.last().isEmpty())
        lines.removeLast();
    int columns = kRollColumns;
    for (const QString &l : lines)
        columns = std::max<int>(columns, static_cast<int>(l.size()));

    if (refused(path, why))
        return false;
    // Drawn in memory, then written whole: the roll the window keeps is bounded.
    QBuffer file;
    file.open(QIODevice::WriteOnly);
    QPdfWriter pdf(&file);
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
    // The writer drops the device's errors: the file keeps them.
    if (!p.end()) {
        why = ui(emulator::tr("cannot write the PDF file"));
        return false;
    }
    return write_whole(path, file.data(), why);
}

} // namespace emulator::window
