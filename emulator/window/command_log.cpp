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
constexpr int kRowsKept = 5000;

// The log's own words for requests with no command; a command's code and
// name are the printer's and stay as they are.
QString subject(const std::string &text)
{
    if (text == "damaged request")
        return ui(emulator::tr("damaged request"));
    if (text == "request refused")
        return ui(emulator::tr("request refused"));
    if (text == "request taken, no reply")
        return ui(emulator::tr("request taken, no reply"));
    return QString::fromStdString(text);
}

} // namespace

CommandLog::CommandLog(QWidget *parent) : QTreeWidget(parent)
{
    setObjectName("log");
    setAccessibleName(ui(emulator::tr("Command log")));
    setRootIsDecorated(false);
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setHeaderLabels({ui(emulator::tr("Time")), ui(emulator::tr("Command")),
                     ui(emulator::tr("Answer")), "ST1", "ST2", ui(emulator::tr("Fault"))});
    header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    header()->setStretchLastSection(true);
    auto *copy = new QAction(ui(emulator::tr("&Copy")), this);
    connect(copy, &QAction::triggered, this,
            [this] { QApplication::clipboard()->setText(selectedText()); });
    addAction(copy);
    setContextMenuPolicy(Qt::ActionsContextMenu);
}

void CommandLog::add(const LogRow &row)
{
    QScrollBar *bar = verticalScrollBar();
    const bool following = bar->value() == bar->maximum();
    const bool replied = !row.reply.empty();
    auto *item = new QTreeWidgetItem(
        {QTime::currentTime().toString("HH:mm:ss.zzz"), subject(row.subject),
         replied ? QString::fromStdString(row.reply) : ui(emulator::tr("none")),
         replied ? QString::number(row.st1) : QString(),
         replied ? QString::number(row.st2) : QString(), QString::fromStdString(row.fault)});
    addTopLevelItem(item);
    if (topLevelItemCount() > kRowsKept)
        delete takeTopLevelItem(0);
    if (following)
        scrollToBottom();
}

QString CommandLog::selectedText() const
{
    QStringList lines;
    for (int i = 0; i < topLevelItemCount(); ++i) {
        const QTreeWidgetItem *item = topLevelItem(i);
        if (!item->isSelected())
            continue;
        QStringList cells;
        for (int c = 0; c < columnCount(); ++c)
            cells << item->text(c);
        lines << cells.join('\t');
    }
    return lines.isEmpty() ? QString() : lines.join('\n') + '\n';
}

void CommandLog::keyPressEvent(QKeyEvent *event)
{
    if (event->matches(QKeySequence::Copy)) {
        QApplication::clipboard()->setText(selectedText());
        return;
    }
    QTreeWidget::keyPressEvent(event);
}

} // namespace emulator::window
