// The command log beside the paper: one row a request, newest last, the
// view following it unless scrolled back; selected rows copy as text. The
// rows live in a model of their own and the columns keep fixed widths, so a
// row costs the same on a short log and a long one.
#pragma once

#include "observer.h"

#include <QAbstractTableModel>
#include <QTreeView>
#include <deque>
#include <vector>

namespace emulator::window {

class LogModel : public QAbstractTableModel {
public:
    using Cells = std::array<QString, 6>;

    explicit LogModel(QObject *parent) : QAbstractTableModel(parent) {}
    // Adds the rows at the end; the oldest go past the log's length.
    void add(const std::vector<Cells> &rows);
    const Cells &cells(int row) const { return m_rows[static_cast<std::size_t>(row)]; }

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    std::deque<Cells> m_rows;
};

class CommandLog : public QTreeView {
public:
    explicit CommandLog(QWidget *parent = nullptr);

    void add(const LogRow &row) { add(std::vector<LogRow>{row}); }
    // Several rows in one go, as they came.
    void add(const std::vector<LogRow> &rows);
    int rows() const { return m_model->rowCount(); }
    // A row's columns after the time, joined by '|'.
    QString rowText(int row) const;
    // The selected rows, tab between columns, one a line.
    QString selectedText() const;

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    LogModel *m_model;
};

} // namespace emulator::window
