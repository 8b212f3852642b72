#include "paper_view.h"

#include "texts.h"

#include <QFontDatabase>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTextBlock>

namespace emulator::window {
namespace {

// Each line's block keeps these in its user state.
constexpr int kTearAfter = 1;
constexpr int kNearEnd = 2;

// The roll's width in characters; wider lines (a check's) scroll sideways.
constexpr int kColumns = 48;
// Narrower, on a small screen, the paper scrolls sideways too: the window
// then fits beside teste32 on 1280 and 1366 pixel wide screens.
constexpr int kNarrowestColumns = 12;

bool has(const QTextBlock &block, int flag)
{
    return block.userState() > 0 && (block.userState() & flag);
}

} // namespace

PaperView::PaperView(QWidget *parent) : QPlainTextEdit(parent)
{
    setObjectName("paper");
    setAccessibleName(ui(emulator::tr("Paper")));
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setUndoRedoEnabled(false);
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setStyleHint(QFont::TypeWriter);
    setFont(font);
    QPalette paper = palette();
    paper.setColor(QPalette::Base, QColor(0xfb, 0xfa, 0xf4));
    paper.setColor(QPalette::Text, QColor(0x20, 0x20, 0x28));
    setPalette(paper);
    const int margin = 2 * fontMetrics().horizontalAdvance(' ');
    setViewportMargins(margin, 0, margin, 0);
    const auto width_of = [&](int columns) {
        return fontMetrics().horizontalAdvance(QString(columns, 'M')) + 2 * margin +
               2 * document()->documentMargin() + verticalScrollBar()->sizeHint().width() +
               2 * frameWidth();
    };
    m_whole_width = static_cast<int>(width_of(kColumns));
    setMinimumWidth(static_cast<int>(width_of(kNarrowestColumns)));
    connect(&m_pace, &QTimer::timeout, this, &PaperView::showNext);
    // Following is the reader's choice, kept across a change of the range: a
    // check's wide line adds the sideways bar and shortens the view under a
    // value left at the old foot.
    connect(verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] {
        if (verticalScrollBar()->value() == m_pinned_at)
            follow();
    });
}

QSize PaperView::sizeHint() const
{
    return {m_whole_width, QPlainTextEdit::sizeHint().height()};
}

void PaperView::feed(const std::string &utf8, int per_line_ms, bool tear_after)
{
    for (std::size_t at = 0; at < utf8.size();) {
        const std::size_t end = std::min(utf8.find('\n', at), utf8.size() - 1) + 1;
        m_queue.push_back({utf8.substr(at, end - at), tear_after && end == utf8.size()});
        at = end;
    }
    if (per_line_ms <= 0) {
        m_pace.stop();
        while (!m_queue.empty())
            showNext();
        return;
    }
    m_pace.setInterval(per_line_ms);
    if (!m_pace.isActive())
        m_pace.start();
}

void PaperView::showNext()
{
    if (m_queue.empty()) {
        m_pace.stop();
        return;
    }
    const Pending next = std::move(m_queue.front());
    m_queue.pop_front();
    append(next.line, next.tear_after);
}

// One block per line, added at the end: the cost does not grow with the roll.
void PaperView::append(const std::string &line, bool tear_after)
{
    QScrollBar *bar = verticalScrollBar();
    const bool following = bar->value() == bar->maximum() || bar->value() == m_pinned_at;
    QTextCursor end(document());
    end.movePosition(QTextCursor::End);
    if (m_lines > 0)
        end.insertBlock();
    QString text = QString::fromUtf8(line);
    if (text.endsWith('\n'))
        text.chop(1);
    end.insertText(text);
    end.block().setUserState((tear_after ? kTearAfter : 0) | (m_near_end ? kNearEnd : 0));
    ++m_lines;
    m_roll += line;
    if (tear_after) {
        m_last_begin = m_document_start;
        m_last_end = m_spilled + m_roll.size();
        m_document_start = m_last_end;
    }
    // A quarter over, so the move is seldom and its cost a line's share.
    if (linesShown() > m_kept + m_kept / 4)
        spill();
    if (following)
        follow();
    else
        m_pinned_at = -1;
}

void PaperView::follow()
{
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
    m_pinned_at = verticalScrollBar()->value();
}

void PaperView::setRollState(bool near_end, bool out)
{
    if (near_end == m_near_end && out == m_out)
        return;
    m_near_end = near_end;
    m_out = out;
    viewport()->update();
}

// The oldest lines past the kept ones leave the view for the file.
void PaperView::spill()
{
    const int leaving = linesShown() - m_kept;
    std::size_t bytes = 0;
    for (int n = 0; n < leaving; ++n)
        bytes = m_roll.find('\n', bytes) + 1;
    if (!m_file.isOpen() && !m_file.open()) {
        // Nowhere to keep them: they stay in the view.
        return;
    }
    if (m_file.write(m_roll.data(), static_cast<qint64>(bytes)) != static_cast<qint64>(bytes) ||
        !m_file.flush()) {
        m_file.seek(static_cast<qint64>(m_spilled));
        return;
    }
    QTextBlock b = document()->firstBlock();
    for (int n = 0; n < leaving; ++n, b = b.next()) {
        if (has(b, kTearAfter))
            m_spilled_tears << m_spilled_lines + n;
    }
    // The first line kept would take the removed first line's state.
    const int state = b.userState();
    QTextCursor cut(document());
    cut.setPosition(b.position(), QTextCursor::KeepAnchor);
    cut.removeSelectedText();
    document()->firstBlock().setUserState(state);
    m_roll.erase(0, bytes);
    m_spilled += bytes;
    m_spilled_lines += leaving;
}

std::string PaperView::text(std::size_t from, std::size_t to) const
{
    std::string out;
    if (from < m_spilled) {
        out.resize(std::min(to, m_spilled) - from);
        QFile read(m_file.fileName());
        if (!read.open(QIODevice::ReadOnly) || !read.seek(static_cast<qint64>(from)) ||
            read.read(out.data(), static_cast<qint64>(out.size())) !=
                static_cast<qint64>(out.size()))
            out.clear();
    }
    if (to > m_spilled) {
        const std::size_t begin = std::max(from, m_spilled) - m_spilled;
        out += m_roll.substr(begin, to - m_spilled - begin);
    }
    return out;
}

std::string PaperView::roll() const
{
    return text(0, m_spilled + m_roll.size());
}

void PaperView::takeOff()
{
    m_pace.stop();
    m_queue.clear();
    clear();
    m_roll.clear();
    if (m_file.isOpen()) {
        m_file.resize(0);
        m_file.seek(0);
    }
    m_spilled = 0;
    m_spilled_lines = 0;
    m_spilled_tears.clear();
    m_document_start = m_last_begin = m_last_end = 0;
    m_lines = 0;
}

std::string PaperView::lastDocument() const
{
    return text(m_last_begin, m_last_end);
}

QSet<int> PaperView::tearLines() const
{
    QSet<int> lines = m_spilled_tears;
    for (QTextBlock b = document()->firstBlock(); b.isValid(); b = b.next()) {
        if (has(b, kTearAfter))
            lines << m_spilled_lines + b.blockNumber();
    }
    return lines;
}

// Over the text: the tear marks and the coloured edge of the visible lines,
// and below the last line the empty roll when the paper is out.
void PaperView::paintEvent(QPaintEvent *event)
{
    QPlainTextEdit::paintEvent(event);
    QPainter p(viewport());
    const int width = viewport()->width();
    const int edge = std::max(3, fontMetrics().horizontalAdvance(' ') / 2);
    const QColor stripe(0xe0, 0x50, 0x70, 170);
    qreal bottom = contentOffset().y();
    for (QTextBlock b = firstVisibleBlock(); b.isValid(); b = b.next()) {
        const QRectF r = blockBoundingGeometry(b).translated(contentOffset());
        bottom = r.bottom();
        if (r.top() > viewport()->height())
            break;
        if (has(b, kNearEnd)) {
            p.fillRect(QRectF(0, r.top(), edge, r.height()), stripe);
            p.fillRect(QRectF(width - edge, r.top(), edge, r.height()), stripe);
        }
        if (has(b, kTearAfter)) {
            // Teeth like a cutter's edge along the line's foot.
            const qreal y = r.bottom() - 1;
            const qreal tooth = std::max<qreal>(4, edge);
            QPainterPath teeth;
            teeth.moveTo(0, y);
            for (qreal x = 0; x < width; x += tooth) {
                teeth.lineTo(x + tooth / 2, y - tooth / 2);
                teeth.lineTo(x + tooth, y);
            }
            p.setPen(QPen(QColor(0x90, 0x90, 0x90), 1, Qt::DashLine));
            p.drawPath(teeth);
        }
    }
    const qreal from = m_lines == 0 ? 0 : std::max<qreal>(bottom, 0);
    if (m_out && from < viewport()->height()) {
        const QRectF empty(0, from, width, viewport()->height() - from);
        p.fillRect(empty, QColor(0x9a, 0x9a, 0x9a));
        p.setPen(Qt::white);
        p.drawText(empty, Qt::AlignCenter, ui(emulator::tr("No paper: the roll is used up")));
    }
}

} // namespace emulator::window
