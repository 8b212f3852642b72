// The window's single-line edit. What the program sets it keeps whole, line
// breaks included; what the operator pastes, drops or middle-clicks in keeps
// only its first line, as typing cannot break a line either. Input the field
// refuses (code page 1252 cannot carry it, a NUL, past the maximum length or
// kLongestOperatorText) beeps.
#pragma once

#include <QLineEdit>

class QMenu;

// Qt lays out and re-shapes the whole line at every repaint, the caret's
// blink included: on a 2-core desktop 100,000 characters cost about 3% of a
// core while the field has the focus, 1,000,000 about 40%. A paste that would
// make a field longer than this is refused.
constexpr int kLongestOperatorText = 100'000;

class LineEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit LineEdit(QWidget *parent = nullptr);

    // Inserts text at the caret as a paste by the operator.
    void pasteText(const QString &text);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void dropEvent(QDropEvent *event) override;
};

// The paste entry of an edit's standard context menu.
QAction *pasteAction(const QMenu *menu);

// Up to the first CR or LF.
QString firstLine(const QString &text);
