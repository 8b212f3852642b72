/*
 * Keeps a capped table of command rows and shows it in a flat tree view. CommandLog::add turns
 * each LogRow into six text cells sharing one time stamp and passes the batch to LogModel::add.
 * LogModel::add drops the oldest rows past kRowsKept before inserting, and wraps each change in
 * the model's begin/end calls so views stay in step. The view scrolls to the new rows only if it
 * was already at the bottom. Selected rows copy as tab-separated lines in log order.
 */
#include "command_log.h"

#include "texts.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTime>

namespace emulator::window {
namespace {

// The oldest rows go past this many, so a day of exchanges keeps its cost.
constexpr std::size_t kRowsKept = 5000;

// The log's own words for requests with no command; a command's code and
// name are the printer's and stay as they are.
QString subject(const std::string &text)
{
    // Only these four exact strings get the log's own words; any other subject, however close, is
    // shown as given.
    if (text == "damaged request")
        return ui(emulator::tr("damaged request"));
    if (text == "request refused")
        return ui(emulator::tr("request refused"));
    if (text == "request taken, no reply")
        return ui(emulator::tr("request taken, no reply"));
    if (text == "repeated request")
        return ui(emulator::tr("repeated request"));
    return QString::fromStdString(text);
}

} // namespace

void LogModel::add(const std::vector<Cells> &rows)
{
    // Of more rows than are kept at once, only the newest come in.
    const std::size_t coming = std::min(rows.size(), kRowsKept);
    // Worked case: 4990 rows held and 30 coming make 5020, so 20 leave; with 6000 coming, coming
    // is capped at 5000 and every held row leaves.
    const std::size_t leaving =
        m_rows.size() + coming > kRowsKept ? m_rows.size() + coming - kRowsKept : 0;
    if (leaving > 0) {
        // Removal is announced and done before insertion, so the insert's first row number is
        // counted on the shortened deque.
        beginRemoveRows({}, 0, static_cast<int>(leaving) - 1);
        m_rows.erase(m_rows.begin(), m_rows.begin() + static_cast<std::ptrdiff_t>(leaving));
        endRemoveRows();
    }
    if (coming == 0)
        return;
    const int first = static_cast<int>(m_rows.size());
    beginInsertRows({}, first, first + static_cast<int>(coming) - 1);
    // The tail of the batch is copied, so a batch longer than the cap loses its oldest rows.
    m_rows.insert(m_rows.end(), rows.end() - static_cast<std::ptrdiff_t>(coming), rows.end());
    endInsertRows();
}

int LogModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int LogModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(std::tuple_size_v<Cells>);
}

QVariant LogModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::ToolTipRole))
        return {};
    return cells(index.row())[static_cast<std::size_t>(index.column())];
}

QVariant LogModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    // Sections 0 to 5 follow the order in which CommandLog::add fills Cells; ST1 and ST2 stay
    // untranslated, and the default names the sixth column.
    switch (section) {
    case 0:
        return ui(emulator::tr("Time"));
    case 1:
        return ui(emulator::tr("Command"));
    case 2:
        return ui(emulator::tr("Answer"));
    case 3:
        return "ST1";
    case 4:
        return "ST2";
    default:
        return ui(emulator::tr("Fault"));
    }
}

CommandLog::CommandLog(QWidget *parent) : QTreeView(parent), m_model(new LogModel(this))
{
    setObjectName("log");
    setAccessibleName(ui(emulator::tr("Command log")));
    setModel(m_model);
    setRootIsDecorated(false);
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Widths set once from the longest text each column takes: sizing to the
    // contents would measure every row again at each new one.
    const QFontMetrics metrics(font());
    // Each of the first five columns gets the wider of its sample and its title, plus two spaces
    // of padding on each side; the sixth stretches as the last section.
    const int pad = 2 * metrics.horizontalAdvance(' ');
    const QString widest[] = {"00:00:00.000", "08 leitura da memoria fiscal por data", "ACK", "255",
                              "255"};
    for (int c = 0; c < 5; ++c) {
        const int text = metrics.horizontalAdvance(widest[c]);
        const int title = metrics.horizontalAdvance(
            m_model->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString());
        header()->resizeSection(c, std::max(text, title) + 2 * pad);
    }
    header()->setSectionResizeMode(QHeaderView::Interactive);
    header()->setStretchLastSection(true);
    auto *copy = new QAction(ui(emulator::tr("&Copy")), this);
    connect(copy, &QAction::triggered, this,
            [this] { QApplication::clipboard()->setText(selectedText()); });
    addAction(copy);
    setContextMenuPolicy(Qt::ActionsContextMenu);
}

void CommandLog::add(const std::vector<LogRow> &rows)
{
    QScrollBar *bar = verticalScrollBar();
    // Read before the insertion, which raises the maximum and would leave the bar short of the
    // end.
    const bool following = bar->value() == bar->maximum();
    const QString now = QTime::currentTime().toString("HH:mm:ss.zzz");
    std::vector<LogModel::Cells> cells;
    cells.reserve(rows.size());
    for (const LogRow &row : rows) {
        // An empty reply means no answer came: the answer column reads none and ST1 and ST2 stay
        // blank whatever their numbers.
        const bool replied = !row.reply.empty();
        cells.push_back({now, subject(row.subject),
                         replied ? QString::fromStdString(row.reply) : ui(emulator::tr("none")),
                         replied ? QString::number(row.st1) : QString(),
                         replied ? QString::number(row.st2) : QString(),
                         QString::fromStdString(row.fault)});
    }
    m_model->add(cells);
    if (following)
        scrollToBottom();
}

QString CommandLog::rowText(int row) const
{
    const LogModel::Cells &cells = m_model->cells(row);
    // The time column is skipped, so the text does not depend on when the row came; blank ST1 and
    // ST2 leave adjacent bars.
    return QStringList(cells.begin() + 1, cells.end()).join('|');
}

QString CommandLog::selectedText() const
{
    QStringList lines;
    for (int i = 0; i < m_model->rowCount(); ++i) {
        if (!selectionModel()->isRowSelected(i, {}))
            continue;
        const LogModel::Cells &cells = m_model->cells(i);
        lines << QStringList(cells.begin(), cells.end()).join('\t');
    }
    // Each line, the last included, ends in a newline; with nothing selected the result is empty.
    return lines.isEmpty() ? QString() : lines.join('\n') + '\n';
}

void CommandLog::keyPressEvent(QKeyEvent *event)
{
    // Taken here so the key copies the whole selection in the same form as the context menu's
    // Copy.
    if (event->matches(QKeySequence::Copy)) {
        QApplication::clipboard()->setText(selectedText());
        return;
    }
    QTreeView::keyPressEvent(event);
}

} // namespace emulator::window
