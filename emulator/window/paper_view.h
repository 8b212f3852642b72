// The paper roll: printed lines appear one by one at the printing pace, a
// tear mark follows each finished document, lines printed past the near-end
// mark carry the roll's coloured edge, and an empty roll shows as such. What
// it holds is kept byte for byte as the terminal prints it, for saving: the
// newest lines (a roll's length) in the view, the older ones in a file of its
// own that the saves read, so a day of printing keeps the window's memory.
#pragma once

#include <QPlainTextEdit>
#include <QSet>
#include <QTemporaryFile>
#include <QTimer>
#include <deque>
#include <string>

namespace emulator::window {

class PaperView : public QPlainTextEdit {
public:
    explicit PaperView(QWidget *parent = nullptr);
    // Wide enough for a whole line of the roll.
    QSize sizeHint() const override;

    // Printed lines in UTF-8, one '\n' each, shown per_line_ms apart (at once
    // for 0); tear_after marks the last of them as a document's end.
    void feed(const std::string &utf8, int per_line_ms, bool tear_after);
    // From now on lines carry the near-end edge; out shows the empty roll.
    void setRollState(bool near_end, bool out);
    // A fresh roll: everything printed goes.
    void takeOff();
    // How many of the newest lines the view holds; older ones go to the file.
    void setKept(int lines) { m_kept = std::max(1, lines); }

    // Shown so far, as the terminal prints it, the older lines read back.
    std::string roll() const;
    // Lines the view holds; the rest were moved to the file.
    int linesShown() const { return m_lines - m_spilled_lines; }
    // The last finished document, or empty.
    std::string lastDocument() const;
    // Line numbers (0-based) after which a document ended, for the PDF.
    QSet<int> tearLines() const;
    bool catchingUp() const { return !m_queue.empty(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    struct Pending {
        std::string line; // with its '\n'
        bool tear_after;
    };
    void showNext();
    void append(const std::string &line, bool tear_after);
    void follow();
    void spill();
    // Bytes [from, to) of the roll, counted from its first line.
    std::string text(std::size_t from, std::size_t to) const;

    std::deque<Pending> m_queue;
    QTimer m_pace;
    // The roll's bytes after the first m_spilled, which are in m_file.
    std::string m_roll;
    QTemporaryFile m_file;
    std::size_t m_spilled = 0;
    int m_spilled_lines = 0;
    QSet<int> m_spilled_tears;
    int m_whole_width = 0;
    int m_kept = 3000;
    std::size_t m_document_start = 0;
    std::size_t m_last_begin = 0;
    std::size_t m_last_end = 0;
    bool m_near_end = false;
    bool m_out = false;
    // Where follow() left the view; the reader has not moved it while it stays.
    int m_pinned_at = -1;
    int m_lines = 0;
};

} // namespace emulator::window
