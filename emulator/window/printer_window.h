// fiscal-printer's window: the paper in the middle, the printer's state, a
// button for every trigger and the command log beside it, and the menus that
// save the paper and change the roll. It shows what serving the printer
// tells it and asks for triggers; it does no I/O on the line itself.
#pragma once

#include "observer.h"
#include "triggers.h"

#include <QMainWindow>
#include <QThread>
#include <functional>

class QLabel;

namespace emulator::window {

class CommandLog;
class PaperView;
class StatePanel;

class PrinterWindow : public QMainWindow {
public:
    using TakeTrigger = std::function<void(Trigger)>;

    // roll: lines on a fresh roll; take hands a clicked trigger to the printer.
    PrinterWindow(int roll, TakeTrigger take, QWidget *parent = nullptr);

    // What serving the printer tells, on the window's thread.
    void printed(const std::string &utf8, int per_line_ms, bool ends_document);
    void logged(const std::vector<LogRow> &rows);
    void standing(const Standing &standing);
    void line(const LineInfo &line);
    void peer(Peer peer);
    // What the emulator says (its standard error's lines), the latest shown.
    void said(const std::string &text);
    // The state file's memory taken at start; counters as an answer has them.
    void restored(const std::string &path, const std::string &counters);
    // A new printer in place of the old, whose state file went to old_state
    // (empty without one); counters as an answer has them.
    void reset(const std::string &counters, const std::string &old_state);
    // The server ended: the window closes, after showing why when it failed.
    void ended(int status);

    // Writes the roll or its last document; false with why when it cannot.
    enum class Part { Roll, LastDocument };
    enum class Format { Pdf, Text };
    bool save(Part part, Format format, const QString &path, QString &why) const;
    // The same on a thread of its own, the window live meanwhile; done gets
    // the result on the window's thread (a failure is also shown).
    using Saved = std::function<void(bool saved, const QString &why)>;
    void saveInBackground(Part part, Format format, const QString &path, Saved done = {});
    ~PrinterWindow() override;

    PaperView *paper() const { return m_paper; }
    CommandLog *log() const { return m_log; }
    StatePanel *state() const { return m_state; }

private:
    void addFaults(QWidget *box);
    void addMenus();
    void askAndSave(Part part, Format format);
    void take(Trigger trigger);
    // Says in the status bar where the printer's memory came from.
    void showMemory(const std::string &text);

    TakeTrigger m_take;
    PaperView *m_paper;
    CommandLog *m_log;
    StatePanel *m_state;
    QList<QAction *> m_faults;
    QString m_last_said;
    QLabel *m_memory = nullptr;
    QList<QThread *> m_saves;
};

} // namespace emulator::window
