// The command log beside the paper: one row a request, newest last, the
// view following it unless scrolled back; selected rows copy as text.
#pragma once

#include "observer.h"

#include <QTreeWidget>

namespace emulator::window {

class CommandLog : public QTreeWidget {
public:
    explicit CommandLog(QWidget *parent = nullptr);

    void add(const LogRow &row);
    // The selected rows, tab between columns, one a line.
    QString selectedText() const;

protected:
    void keyPressEvent(QKeyEvent *event) override;
};

} // namespace emulator::window
