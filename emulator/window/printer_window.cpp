/*
 * Builds the printer window and routes traffic between it and the rest of the program. The
 * constructor puts the paper view beside a column holding the state panel, the fault buttons and
 * the command log, then adds the File and Printer menus. Each fault button fires a QAction that
 * the Printer menu also lists, and both lead to take(), which passes the trigger to the callback
 * given at construction. News from the server arrives through printed, logged, standing, line and
 * peer, and each goes to the widget that shows it. Saves copy the paper out on the window's
 * thread, then write it on a QThread that the window owns and waits for when it is destroyed.
 */
#include "printer_window.h"

#include "command_log.h"
#include "faults.h"
#include "paper_view.h"
#include "printer_icon.h"
#include "save.h"
#include "state_panel.h"
#include "status_bits.h"
#include "texts.h"

#include <QAction>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QSplitter>
#include <QStatusBar>
#include <QVBoxLayout>

namespace emulator::window {

PrinterWindow::PrinterWindow(int roll, TakeTrigger take, QWidget *parent)
    : QMainWindow(parent), m_take(std::move(take))
{
    setObjectName("PrinterWindow");
    setWindowTitle(ui(emulator::tr("Fiscal printer")));
    setWindowIcon(printerIcon());
    m_paper = new PaperView(this);
    // The paper view holds as many of the newest lines as one roll has; older lines are spilled to
    // its file.
    m_paper->setKept(roll);
    m_log = new CommandLog(this);
    m_state = new StatePanel(roll, this);

    auto *faults = new QGroupBox(ui(emulator::tr("Faults")), this);
    addFaults(faults);

    auto *side = new QWidget(this);
    auto *column = new QVBoxLayout(side);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_state);
    column->addWidget(faults);
    column->addWidget(m_log, 1);

    auto *split = new QSplitter(this);
    split->addWidget(m_paper);
    split->addWidget(side);
    // Only the side column takes extra width when the window grows; the paper keeps its size.
    split->setStretchFactor(1, 1);
    setCentralWidget(split);
    addMenus();
    resize(1000, 700);
}

void PrinterWindow::addFaults(QWidget *box)
{
    auto *grid = new QGridLayout(box);
    // Buttons fill a grid three to a row, so entry 4 (at = 4) lands in row 1, column 1.
    int at = 0;
    for (const auto &t : kTriggers) {
        const FaultText text = fault_text(t.trigger);
        auto *action = new QAction(text.caption, this);
        const QString name = QString::fromUtf8(std::string(t.name));
        action->setObjectName(name);
        action->setToolTip(text.tooltip);
        // The trigger is captured by value, so each action sends its own trigger and not the
        // loop's last one.
        connect(action, &QAction::triggered, this, [this, trigger = t.trigger] { take(trigger); });
        // Collected for addMenus, which puts the same actions in the Printer menu, so this must
        // run before addMenus.
        m_faults << action;
        auto *button = new QPushButton(text.caption, box);
        button->setObjectName(name);
        button->setToolTip(text.tooltip);
        button->setAccessibleDescription(text.tooltip);
        // The button only fires the action, so a click and the menu item follow one path to
        // take().
        connect(button, &QPushButton::clicked, action, &QAction::trigger);
        grid->addWidget(button, at / 3, at % 3);
        ++at;
    }
}

void PrinterWindow::addMenus()
{
    QMenu *file = menuBar()->addMenu(ui(emulator::tr("&File")));
    const struct {
        QString caption;
        Part part;
        Format format;
        const char *name;
    } kSaves[] = {
        {ui(emulator::tr("Save the roll as &PDF...")), Part::Roll, Format::Pdf, "save-roll-pdf"},
        {ui(emulator::tr("Save the roll as &text...")), Part::Roll, Format::Text, "save-roll-text"},
        {ui(emulator::tr("Save the last &document as PDF...")), Part::LastDocument, Format::Pdf,
         "save-document-pdf"},
        {ui(emulator::tr("Save the last document as te&xt...")), Part::LastDocument, Format::Text,
         "save-document-text"},
    };
    // Each entry's part and format are copied into its lambda, so one askAndSave serves all four
    // items.
    for (const auto &s : kSaves) {
        QAction *action = file->addAction(s.caption);
        action->setObjectName(s.name);
        connect(action, &QAction::triggered, this,
                [this, part = s.part, format = s.format] { askAndSave(part, format); });
    }
    file->addSeparator();
    QAction *quit = file->addAction(ui(emulator::tr("&Quit")));
    quit->setShortcut(QKeySequence::Quit);
    connect(quit, &QAction::triggered, this, &QWidget::close);

    QMenu *printer = menuBar()->addMenu(ui(emulator::tr("P&rinter")));
    // Lets the fault actions' tooltips, set in addFaults, show inside the menu.
    printer->setToolTipsVisible(true);
    printer->addActions(m_faults);
}

void PrinterWindow::take(Trigger trigger)
{
    // The printed roll comes off with the old one.
    if (trigger == Trigger::NewRoll)
        m_paper->takeOff();
    // Every trigger is passed on, NewRoll included, after the paper has been cleared for it.
    m_take(trigger);
}

void PrinterWindow::askAndSave(Part part, Format format)
{
    const bool pdf = format == Format::Pdf;
    // The quotes keep 'paper' literal, because letters such as a and p are format codes; the
    // result looks like paper-yyyyMMdd-HHmmss.pdf in the home folder.
    const QString suggested = QDir::home().filePath(
        QDateTime::currentDateTime().toString("'paper'-yyyyMMdd-HHmmss") + (pdf ? ".pdf" : ".txt"));
    const QString path = QFileDialog::getSaveFileName(
        this, ui(emulator::tr("Save the paper")), suggested,
        pdf ? ui(emulator::tr("PDF files (*.pdf)")) : ui(emulator::tr("Text files (*.txt)")));
    // An empty path means the dialog was cancelled, so nothing is written.
    if (path.isEmpty())
        return;
    saveInBackground(part, format, path);
}

PrinterWindow::~PrinterWindow()
{
    // Qt aborts when a running QThread is destroyed, and these threads are children of this
    // window, so each save must finish first.
    for (QThread *save : std::as_const(m_saves))
        save->wait();
}

namespace {

// What a save writes, taken from the paper on the window's thread.
struct Paper {
    std::string text;
    // Line numbers after which a document ended; a last document gets none, so it is saved without
    // cut marks.
    QSet<int> tears;
};

bool write(PrinterWindow::Format format, const QString &path, const Paper &paper, QString &why)
{
    // Text writes the bytes as they are and ignores the tears.
    if (format == PrinterWindow::Format::Text)
        return save_text(path, paper.text, why);
    return save_pdf(path, paper.text, paper.tears, why);
}

} // namespace

bool PrinterWindow::save(Part part, Format format, const QString &path, QString &why) const
{
    const bool roll = part == Part::Roll;
    // The paper is read on the calling thread, unlike saveInBackground, which reads it before
    // handing the writing to a worker.
    const Paper paper{roll ? m_paper->roll() : m_paper->lastDocument(),
                      roll ? m_paper->tearLines() : QSet<int>{}};
    // An empty last document means none has finished yet; a roll may be saved even when it is
    // empty.
    if (!roll && paper.text.empty()) {
        why = ui(emulator::tr("no document has been finished on this roll yet"));
        return false;
    }
    return write(format, path, paper, why);
}

void PrinterWindow::saveInBackground(Part part, Format format, const QString &path, Saved done)
{
    const bool roll = part == Part::Roll;
    // The paper, the message and the result live behind shared_ptrs, so the worker and the
    // finished handler, which copy them, see the same objects after this returns.
    auto paper = std::make_shared<Paper>(Paper{roll ? m_paper->roll() : m_paper->lastDocument(),
                                               roll ? m_paper->tearLines() : QSet<int>{}});
    auto why = std::make_shared<QString>();
    auto saved = std::make_shared<bool>(false);
    // A missing document is decided here; the worker then skips writing, and the handler reports
    // why through the same failure path and done.
    if (!roll && paper->text.empty())
        *why = ui(emulator::tr("no document has been finished on this roll yet"));
    // The worker only writes a file and touches no widget, which is why the paper was copied out
    // beforehand.
    QThread *thread = QThread::create([=] {
        if (why->isEmpty())
            *saved = write(format, path, *paper, *why);
    });
    // The window owns it: a save that ends as the window closes is not left behind.
    thread->setParent(this);
    m_saves << thread;
    // With this as context, the handler runs on the window's thread. It drops the thread from
    // m_saves before deleting it, so the destructor never waits on a deleted thread.
    connect(thread, &QThread::finished, this, [=, this] {
        m_saves.removeOne(thread);
        thread->deleteLater();
        if (*saved) {
            statusBar()->showMessage(
                ui(emulator::format(emulator::tr("Saved %s"), path.toUtf8().constData()).c_str()));
        } else {
            QMessageBox::warning(
                this, ui(emulator::tr("Save the paper")),
                ui(emulator::format(emulator::tr("Cannot save %s: %s"), path.toUtf8().constData(),
                                    why->toUtf8().constData())
                       .c_str()));
        }
        if (done)
            done(*saved, *why);
    });
    // Started only after the connection is made, so even a save that ends at once still reports.
    thread->start();
}

void PrinterWindow::printed(const std::string &utf8, int per_line_ms, bool ends_document)
{
    m_paper->feed(utf8, per_line_ms, ends_document);
}

void PrinterWindow::logged(const std::vector<LogRow> &rows)
{
    m_log->add(rows);
}

void PrinterWindow::standing(const Standing &standing)
{
    m_state->showStanding(standing);
    // The near-end edge shows when the paper is low or out; the empty roll shows only when it is
    // out.
    m_paper->setRollState(standing.st1 & (st1::kPaperLow | st1::kPaperOut),
                          standing.st1 & st1::kPaperOut);
}

void PrinterWindow::said(const std::string &text)
{
    // Kept so that ended() can say why the printer stopped.
    m_last_said = QString::fromStdString(text);
    statusBar()->showMessage(m_last_said);
}

namespace {

// A counter of an answer's variables, "?" when it has none.
std::string counter(const std::string &counters, const std::string &name)
{
    // In text such as COO=12\rCRZ=3\r, the name COO yields 12, the value up to the next \r; when
    // no \r follows, find returns npos and substr takes the rest.
    const auto at = counters.find(name + "=");
    if (at == std::string::npos)
        return "?";
    const auto from = at + name.size() + 1;
    return counters.substr(from, counters.find('\r', from) - from);
}

} // namespace

void PrinterWindow::showMemory(const std::string &text)
{
    // The label is made on first use and then reused, so restored and reset replace each other's
    // message.
    if (!m_memory) {
        m_memory = new QLabel(this);
        m_memory->setObjectName("memory");
        statusBar()->addPermanentWidget(m_memory);
    }
    m_memory->setText(ui(text.c_str()));
}

void PrinterWindow::restored(const std::string &path, const std::string &counters)
{
    showMemory(emulator::format(emulator::tr("Memory restored from %s: COO %s, CRZ %s"),
                                printable(path).c_str(), counter(counters, "COO").c_str(),
                                counter(counters, "CRZ").c_str()));
}

void PrinterWindow::reset(const std::string &counters, const std::string &old_state)
{
    const std::string coo = counter(counters, "COO");
    const std::string crz = counter(counters, "CRZ");
    // The old state's path is named only when an old state file was kept.
    showMemory(old_state.empty()
                   ? emulator::format(emulator::tr("A new printer: COO %s, CRZ %s"), coo.c_str(),
                                      crz.c_str())
                   : emulator::format(emulator::tr("A new printer: COO %s, CRZ %s; the old "
                                                   "state is kept as %s"),
                                      coo.c_str(), crz.c_str(), printable(old_state).c_str()));
}

void PrinterWindow::ended(int status)
{
    // A clean exit closes the window silently; any other status first shows the last line said.
    if (status == 0) {
        close();
        return;
    }
    auto *box = new QMessageBox(QMessageBox::Critical, ui(emulator::tr("Fiscal printer")),
                                ui(emulator::format(emulator::tr("The printer stopped: %s"),
                                                    m_last_said.toUtf8().constData())
                                       .c_str()),
                                QMessageBox::Close, this);
    box->setObjectName("stopped");
    // The box opens window-modal without blocking, and dismissing it closes the window.
    connect(box, &QMessageBox::finished, this, &QWidget::close);
    box->open();
}

void PrinterWindow::line(const LineInfo &line)
{
    m_state->showLine(line);
}

void PrinterWindow::peer(Peer peer)
{
    m_state->showPeer(peer);
}

} // namespace emulator::window
