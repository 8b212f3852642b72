/*
 * Builds the window from the layout table. Each control is created, named, given its font and
 * colour, and placed at its design coordinates scaled by the real font's height over the design
 * text height. The tab order comes from the table's tab numbers. The constructor then looks the
 * controls up by object name into the public members, checks COM1, installs the keyboard filters
 * and wires signals to handlers. A resize away from the client size is undone unless the window is
 * maximised or full screen.
 */
#include "tform1.h"

#include "command_edit.h"
#include "group_box.h"
#include "icons.h"
#include "keyboard.h"
#include "line_edit.h"
#include "status.h"
#include "text_fields.h"
#include "window_font.h"
#include "window_layout.h"

#include <QApplication>
#include <QCheckBox>
#include <QEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <algorithm>
#include <limits>
#include <map>

namespace {

void paint(QWidget *w, layout::Ink ink)
{
    // One colour goes on the window-text, button-text and text roles, so labels, buttons and edits
    // all draw in it; WindowText follows the application's palette.
    QColor colour;
    switch (ink) {
    case layout::Ink::Window:
        colour = Qt::blue;
        break;
    case layout::Ink::Red:
        colour = Qt::red;
        break;
    case layout::Ink::Black:
        colour = Qt::black;
        break;
    case layout::Ink::White:
        colour = Qt::white;
        break;
    case layout::Ink::WindowText:
        colour = QApplication::palette().color(QPalette::WindowText);
        break;
    }
    QPalette palette = w->palette();
    for (auto role : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text})
        palette.setColor(role, colour);
    w->setPalette(palette);
}

QWidget *makeControl(const layout::Control &c, QWidget *parent)
{
    const QString caption = QString::fromUtf8(c.caption);
    switch (c.kind) {
    case layout::Kind::Label:
        return new QLabel(caption, parent);
    case layout::Kind::Edit:
    case layout::Kind::CommandEdit: {
        QLineEdit *edit =
            c.kind == layout::Kind::Edit ? new LineEdit(parent) : new CommandEdit(parent);
        // kUnlimited maps to the largest int, since a QLineEdit always has some maximum length.
        edit->setMaxLength(c.maxLength == layout::kUnlimited ? std::numeric_limits<int>::max()
                                                             : c.maxLength);
        edit->setValidator(new Cp1252Validator(edit));
        // setText does not pass through the validator, so a caption is shown as the table gives
        // it.
        edit->setText(caption);
        return edit;
    }
    case layout::Kind::Memo: {
        auto *memo = new QPlainTextEdit(parent);
        memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        memo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
        // Tab leaves the memo instead of typing a tab character, so the memo keeps its place in
        // the focus chain.
        memo->setTabChangesFocus(true);
        setMemoText(memo, caption);
        return memo;
    }
    case layout::Kind::Button:
        return new QPushButton(caption, parent);
    case layout::Kind::CheckBox:
        return new QCheckBox(caption, parent);
    case layout::Kind::Radio:
        return new QRadioButton(caption, parent);
    case layout::Kind::Group:
        return new GroupBox(caption, parent);
    }
    return nullptr;
}

} // namespace

TForm1::TForm1(QWidget *parent) : QWidget(parent)
{
    setObjectName("Form1");
    setWindowTitle(QString::fromUtf8(layout::kCaption));
    setWindowIcon(formIcon());
    setFont(windowFont(false));
    paint(this, layout::Ink::Window);
    QPalette face = palette();
    // The window background takes the button face colour.
    face.setColor(QPalette::Window, face.color(QPalette::Button));
    setPalette(face);
    setAutoFillBackground(true);

    // For example, with a design text height of 13 and a real font 16 pixels high, scale is 16/13
    // ≈ 1.23, and a control at x = 100 is placed at 123.
    const double scale = fontMetrics().height() / double(layout::kDesignTextHeight);
    buildControls(scale);
    m_clientSize =
        QSize(qRound(layout::kClientWidth * scale), qRound(layout::kClientHeight * scale));
    setMinimumSize(m_clientSize);
    resize(m_clientSize);
    // The window goes to the layout's fixed position rather than being centred.
    move(layout::kLeft, layout::kTop);

    // These lookups rely on buildControls having run; findChild returns null for a name that no
    // control in kControls carries.
    Comando = findChild<CommandEdit *>("Comando");
    for (int i = 0; i < 20; ++i)
        Par[i] = findChild<QLineEdit *>(QStringLiteral("Par%1").arg(i + 1));
    UltimoCmd = findChild<QLineEdit *>("UltimoCmd");
    Variavel = findChild<QPlainTextEdit *>("Variavel");
    SACK = findChild<QCheckBox *>("SACK");
    SNAK = findChild<QCheckBox *>("SNAK");
    banco = findChild<QLineEdit *>("banco");
    Valor = findChild<QLineEdit *>("Valor");
    favorecido = findChild<QLineEdit *>("favorecido");
    localidade = findChild<QLineEdit *>("localidade");
    dia = findChild<QLineEdit *>("dia");
    mes = findChild<QLineEdit *>("mes");
    ano = findChild<QLineEdit *>("ano");
    comentario = findChild<QLineEdit *>("comentario");
    ImprimeCheque = findChild<QPushButton *>("ImprimeCheque");
    Button1 = findChild<QPushButton *>("Button1");
    LimpaCampo = findChild<QPushButton *>("LimpaCampo");
    Sair = findChild<QPushButton *>("Sair");
    Enviar = findChild<QPushButton *>("Enviar");
    for (int i = 0; i < 4; ++i)
        com[i] = findChild<QRadioButton *>(QStringLiteral("com%1").arg(i + 1));
    // COM1 starts checked, which also makes it the ring's tab stop once RadioRing is built below.
    com[0]->setChecked(true);
    for (std::size_t i = 0; i < m_statusBoxes.size(); ++i)
        m_statusBoxes[i] = findChild<QCheckBox *>(QString::fromLatin1(status::kConditions[i].box));

    // Both filters are parented to the window, which owns them.
    new BareMnemonics(this, this);
    new RadioRing({com.begin(), com.end()}, this);
    Comando->setFocus();

    // OnExit runs on every change of the command text, as well as when the focus leaves it for
    // another control.
    connect(Comando, &QLineEdit::textChanged, this, &TForm1::OnExit);
    connect(Comando, &CommandEdit::exited, this, &TForm1::OnExit);
    connect(Comando, &CommandEdit::leftClicked, this, &TForm1::New_Command);
    connect(Par[0], &QLineEdit::textChanged, this, &TForm1::Par1Change);
    connect(Enviar, &QPushButton::clicked, this, &TForm1::ClickComando);
    connect(ImprimeCheque, &QPushButton::clicked, this, &TForm1::ImprimeChequeClick);
    connect(Button1, &QPushButton::clicked, this, &TForm1::Button1Click);
    connect(LimpaCampo, &QPushButton::clicked, this, &TForm1::LimpaCampoClick);
    connect(Sair, &QPushButton::clicked, this, &TForm1::SairClick);
}

void TForm1::buildControls(double scale)
{
    std::map<QString, QWidget *> byName;
    // Focus chain: window controls by tab number, each followed by its children by theirs.
    std::map<QWidget *, std::vector<std::pair<int, QWidget *>>> tabs;
    for (const layout::Control &c : layout::kControls) {
        // A parent must come earlier in kControls; byName.at throws for one that has not been
        // built yet.
        QWidget *parent = c.parent ? byName.at(QString::fromLatin1(c.parent)) : this;
        QWidget *w = makeControl(c, parent);
        w->setObjectName(QString::fromLatin1(c.name));
        w->setFont(windowFont(c.bold));
        paint(w, c.ink);
        w->setGeometry(qRound(c.left * scale), qRound(c.top * scale), qRound(c.width * scale),
                       qRound(c.height * scale));
        byName[w->objectName()] = w;
        // Controls marked kNoTab stay out of the explicit chain.
        if (c.tab != layout::kNoTab)
            tabs[parent].push_back({c.tab, w});
    }
    std::vector<QWidget *> chain;
    auto walk = [&](auto &&self, QWidget *parent) -> void {
        auto &children = tabs[parent];
        // Pairs sort by tab number first; equal numbers fall back to comparing widget pointers.
        std::sort(children.begin(), children.end());
        for (const auto &[tab, w] : children) {
            chain.push_back(w);
            // Recursing straight after each control puts a group's children right after the group.
            // A group at tab 1 with children at tabs 1 and 2, followed by a control at tab 2,
            // gives: group, child 1, child 2, then that control.
            self(self, w);
        }
    };
    walk(walk, this);
    // Consecutive setTabOrder calls link the flattened chain in order.
    for (std::size_t i = 1; i < chain.size(); ++i)
        setTabOrder(chain[i - 1], chain[i]);
}

void TForm1::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Window managers offer maximise only to a window they may also resize,
    // so the size hints allow both and a border drag is undone here, once the
    // window manager has said whether the window is maximised.
    if (!isMaximisedOrFull() && size() != m_clientSize)
        QTimer::singleShot(kSettleMs, this, [this] {
            // The state is checked again because the window manager may have maximised the window
            // during the wait.
            if (!isMaximisedOrFull())
                resize(m_clientSize);
        });
}

bool TForm1::isMaximisedOrFull() const
{
    return windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen);
}

void TForm1::SairClick()
{
    // This ends the event loop, so exec in main returns.
    QCoreApplication::quit();
}
