// The printer's state at a glance: a light for every standing condition, the
// paper left on the roll, the line the printer serves and its far side.
#pragma once

#include "observer.h"

#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <vector>

namespace emulator::window {

// A coloured mark and a caption; its accessible name says whether it is lit.
class Light : public QLabel {
public:
    Light(const QString &caption, const QColor &lit, QWidget *parent);
    void setLit(bool lit);
    bool isLit() const { return m_lit; }

private:
    QString m_caption;
    QColor m_colour;
    bool m_lit = true;
};

class StatePanel : public QWidget {
public:
    StatePanel(int roll, QWidget *parent = nullptr);

    void showStanding(const Standing &standing);
    void showLine(const LineInfo &line);
    void showPeer(Peer peer);

    // The light of a condition by its object name ("paper-out", ...).
    Light *light(const QString &name) const;
    QString device() const { return m_device; }

private:
    struct Condition {
        Light *light;
        int st1_bit;
        int st2_bit;
    };
    std::vector<Condition> m_conditions;
    QProgressBar *m_paper;
    QLabel *m_line;
    QLabel *m_peer;
    QString m_device;
    bool m_low = false;
};

} // namespace emulator::window
