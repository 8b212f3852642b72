/*
 * Builds the printer-state panel and keeps it in step: each condition becomes a Light tied to its
 * ST1 and ST2 bits, the roll becomes a progress bar, and the line and its far side become two
 * labels. showStanding lights each condition whose bit is set in either byte and tints the bar
 * near the roll's end. showLine and showPeer rewrite the labels together with their accessible
 * names. Every light carries its condition's object name, so light() finds it by that name.
 */
#include "state_panel.h"

#include "status_bits.h"
#include "texts.h"

#include <QFormLayout>
#include <QGridLayout>
#include <QVBoxLayout>

namespace emulator::window {

Light::Light(const QString &caption, const QColor &lit, QWidget *parent)
    : QLabel(parent), m_caption(caption), m_colour(lit)
{
    setTextFormat(Qt::RichText);
    // m_lit starts true, so this call passes setLit's equality check and draws the grey mark;
    // without it the label would stay empty.
    setLit(false);
}

void Light::setLit(bool lit)
{
    // Unchanged states skip redrawing, and the constructor relies on this check for its first
    // draw.
    if (lit == m_lit)
        return;
    m_lit = lit;
    // Unlit lights share one grey. The caption is HTML-escaped because the label shows rich text.
    const QColor mark = lit ? m_colour : QColor(0xb0, 0xb0, 0xb0);
    setText(QString("<span style=\"color:%1\">&#x25cf;</span> %2")
                .arg(mark.name(), m_caption.toHtmlEscaped()));
    // The lit state goes into the accessible name, so it can be read without seeing the colour.
    setAccessibleName(m_caption + ": " + (lit ? ui(emulator::tr("yes")) : ui(emulator::tr("no"))));
}

StatePanel::StatePanel(int roll, QWidget *parent) : QWidget(parent)
{
    auto *state = new QGroupBox(ui(emulator::tr("Printer")), this);
    auto *lights = new QGridLayout(state);
    const QColor red(0xd0, 0x20, 0x20), amber(0xe0, 0x90, 0x00), green(0x20, 0xa0, 0x40);
    const struct {
        const char *name;
        QString caption;
        QColor colour;
        // Bits that light the condition; a zero means that byte never lights it, while ram-error
        // lights on either of its bits.
        int st1, st2;
    } kConditions[] = {
        {"paper-low", ui(emulator::tr("Paper low")), amber, st1::kPaperLow, 0},
        {"paper-out", ui(emulator::tr("Paper out")), red, st1::kPaperOut, 0},
        {"clock-error", ui(emulator::tr("Clock error")), red, st1::kClockError, 0},
        {"ram-error", ui(emulator::tr("Memory error")), red, st1::kInError, st2::kRamError},
        {"memory-full", ui(emulator::tr("Fiscal memory full")), red, 0, st2::kMemoryFull},
        {"no-company-ids", ui(emulator::tr("No company IDs")), red, 0, st2::kNoCompanyIds},
        {"receipt-open", ui(emulator::tr("Receipt open")), green, st1::kReceiptOpen, 0},
    };
    int row = 0;
    for (const auto &c : kConditions) {
        auto *light = new Light(c.caption, c.colour, state);
        light->setObjectName(c.name);
        // Two lights to a row: the seven conditions take rows 0 to 3, and row 3 holds only
        // receipt-open in column 0.
        lights->addWidget(light, row / 2, row % 2);
        m_conditions.push_back({light, c.st1, c.st2});
        ++row;
    }
    m_paper = new QProgressBar(state);
    m_paper->setObjectName("paper-left");
    m_paper->setAccessibleName(ui(emulator::tr("Paper left")));
    m_paper->setRange(0, roll);
    // The bar starts full: a new roll, until a standing says otherwise.
    m_paper->setValue(roll);
    m_paper->setFormat(ui(emulator::tr("paper left: %v of %m lines")));
    // After the loop row is 7, so (7+1)/2 puts the bar on row 4, spanning both columns below the
    // half-filled row; an even count also gives the next free row.
    lights->addWidget(m_paper, (row + 1) / 2, 0, 1, 2);

    auto *line = new QGroupBox(ui(emulator::tr("Line")), this);
    auto *form = new QFormLayout(line);
    m_line = new QLabel(line);
    m_line->setObjectName("line");
    m_line->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_peer = new QLabel(line);
    m_peer->setObjectName("peer");
    form->addRow(ui(emulator::tr("Serves:")), m_line);
    form->addRow(ui(emulator::tr("Far side:")), m_peer);
    // Until told otherwise, the far side shows as waiting.
    showPeer(Peer::Waiting);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(state);
    layout->addWidget(line);
}

void StatePanel::showStanding(const Standing &standing)
{
    // A condition lights when either of its bits is set; a zero bit never matches.
    for (const Condition &c : m_conditions)
        c.light->setLit((standing.st1 & c.st1_bit) || (standing.st2 & c.st2_bit));
    // Clamped to the roll, since QProgressBar ignores a value above its maximum instead of showing
    // the bar full.
    m_paper->setValue(std::min(standing.paper_left, m_paper->maximum()));
    // The roll's own colour near its end, as its coloured edge; a palette,
    // not a style sheet, so the bar keeps its style's frame and text place.
    const bool low = standing.st1 & (st1::kPaperLow | st1::kPaperOut);
    if (low == m_low)
        return;
    m_low = low;
    // When the state is not low, the panel's own palette goes back on the bar and undoes the tint.
    QPalette colours = palette();
    if (low)
        colours.setColor(QPalette::Highlight, QColor(0xe0, 0x50, 0x70));
    m_paper->setPalette(colours);
}

void StatePanel::showLine(const LineInfo &line)
{
    // Kept for device(), which gives the bare path rather than the shown text.
    m_device = QString::fromStdString(line.device);
    QString text =
        line.pseudo_terminal
            ? ui(emulator::format(emulator::tr("pseudo-terminal %s"), line.device.c_str()).c_str())
            : ui(emulator::format(emulator::tr("serial device %s"), line.device.c_str()).c_str());
    if (!line.link.empty())
        text += "\n" + ui(emulator::format(emulator::tr("link %s"), line.link.c_str()).c_str());
    // Baud and framing take the last line: the second, or the third when there is a link.
    text += "\n" + QString::number(line.baud) + " " + QString::fromStdString(line.framing);
    m_line->setText(text);
    m_line->setAccessibleName(text);
}

void StatePanel::showPeer(Peer peer)
{
    switch (peer) {
    case Peer::Waiting:
        m_peer->setText(ui(emulator::tr("waiting: nothing heard on this line yet")));
        break;
    case Peer::Talking:
        m_peer->setText(ui(emulator::tr("connected: requests are coming")));
        break;
    case Peer::HungUp:
        m_peer->setText(ui(emulator::tr("hung up by the printer")));
        break;
    }
    m_peer->setAccessibleName(m_peer->text());
}

Light *StatePanel::light(const QString &name) const
{
    // findChild searches all descendants, so it reaches lights parented to the group box; an
    // unknown name gives null.
    return findChild<Light *>(name);
}

} // namespace emulator::window
