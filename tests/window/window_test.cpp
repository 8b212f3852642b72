/*
 * Drives the main window through the fixture's form, checking its layout, focus and keyboard
 * handling, edit rules, message box and title. Tests whose action ends the program run it inside
 * runLoop. That loop has a deadline, so a missing quit fails the test instead of hanging it.
 */
#include "harness.h"

#include "message_box.h"
#include "named_rows.h"
#include "text_fields.h"
#include "window_layout.h"

#include <QClipboard>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QScreen>
#include <QSignalSpy>

namespace {

// Runs the application's own loop around step; the result is exec()'s, or 99
// when nothing quit it within two seconds. The deadline dies with the loop: left
// pending, its exit() would fire in a later test, outside exec(), and make every
// modal loop after it return at once.
int runLoop(const std::function<void()> &step)
{
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    deadline.start(2000);
    // Queued with deadline as its context, so step runs only once exec() is spinning, and it is
    // dropped with the timer if it never ran.
    QTimer::singleShot(0, &deadline, step);
    return QCoreApplication::exec();
}

TEST_F(WindowTest, StartsWithItsInitialState)
{
    EXPECT_EQ(form->windowTitle(), "Programa de Testes para Dll 32 Bits  ( Quindar ) V 1.0 BETA");
    EXPECT_TRUE(form->com[0]->isChecked());
    EXPECT_EQ(memo(), "Variavel\n");
    EXPECT_EQ(form->UltimoCmd->text(), "");
    EXPECT_EQ(form->Button1->text(), "Flag Inversão = 0");
    EXPECT_TRUE(checkedBoxes().isEmpty());
    EXPECT_EQ(focused(), form->Comando);
    EXPECT_FALSE(form->windowIcon().isNull());
    EXPECT_EQ(form->font().pixelSize(), 11);
    EXPECT_EQ(form->Comando->palette().color(QPalette::Text), QColor(Qt::red));
    EXPECT_EQ(form->Par[0]->palette().color(QPalette::Text), QColor(Qt::black));
}

TEST_F(WindowTest, EveryControlSitsWhereTheTableSays)
{
    // Table positions are in design units, scaled by the measured text height over the design one:
    // at twice the design height, a control at left 10 is expected at 20.
    const double scale = form->fontMetrics().height() / double(layout::kDesignTextHeight);
    auto scaled = [scale](int v) { return qRound(v * scale); };
    EXPECT_EQ(form->size(), QSize(scaled(layout::kClientWidth), scaled(layout::kClientHeight)));
    for (const layout::Control &c : layout::kControls) {
        SCOPED_TRACE(c.name);
        auto *w = form->findChild<QWidget *>(c.name);
        ASSERT_NE(w, nullptr);
        // A null parent in the table means the control sits directly on Form1.
        EXPECT_EQ(w->parentWidget()->objectName(), c.parent ? c.parent : "Form1");
        EXPECT_EQ(w->geometry(),
                  QRect(scaled(c.left), scaled(c.top), scaled(c.width), scaled(c.height)));
        EXPECT_EQ(w->font().bold(), c.bold);
    }
}

TEST_F(WindowTest, TabWalksTheWindowInTabOrder)
{
    // The list holds 56 names, from Comando round to Comando. The port group is one stop at com1,
    // which is checked at start, and the first name is read before any key, so 55 Tabs walk the
    // ring.
    QStringList expected{"Comando"};
    for (int i = 1; i <= 20; ++i)
        expected << QStringLiteral("Par%1").arg(i);
    expected << "SACK"
             << "SNAK";
    for (const char *n : {"ST1128", "ST164", "ST132", "ST116", "ST18", "ST14", "ST12", "ST11",
                          "ST2128", "ST264", "ST232", "ST216", "ST28", "ST24", "ST22", "ST21"})
        expected << n;
    expected << "UltimoCmd"
             << "Variavel"
             << "banco"
             << "Valor"
             << "favorecido"
             << "localidade"
             << "dia"
             << "mes"
             << "ano"
             << "comentario"
             << "ImprimeCheque"
             << "Button1"
             << "LimpaCampo"
             << "Sair"
             << "Enviar"
             << "com1"
             << "Comando";
    QStringList visited{focused()->objectName()};
    for (int i = 1; i < expected.size(); ++i) {
        key(Qt::Key_Tab);
        visited << focused()->objectName();
    }
    EXPECT_EQ(visited, expected);
}

struct RadioCase {
    const char *name;
    int from;
    Qt::Key key;
    int to;
    friend void PrintTo(const RadioCase &c, std::ostream *os) { *os << c.name; }
};

class PortRing : public WindowTest, public testing::WithParamInterface<RadioCase> {};

TEST_P(PortRing, ArrowMovesTheCheckInTabOrder)
{
    // The click checks and focuses the starting port, so the arrow acts from there.
    click(form->com[GetParam().from]);
    ASSERT_EQ(focused(), form->com[GetParam().from]);
    key(GetParam().key);
    EXPECT_EQ(focused(), form->com[GetParam().to]);
    // Exactly one port is checked: the one the focus moved to.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(form->com[i]->isChecked(), i == GetParam().to) << "com" << i + 1;
}

// Down and Right move forward and Up and Left move back, wrapping between com1 and com4.
INSTANTIATE_TEST_SUITE_P(Keys, PortRing,
                         testing::Values(RadioCase{"DownFromCom1", 0, Qt::Key_Down, 1},
                                         RadioCase{"RightFromCom2", 1, Qt::Key_Right, 2},
                                         RadioCase{"UpFromCom1Wraps", 0, Qt::Key_Up, 3},
                                         RadioCase{"LeftFromCom3", 2, Qt::Key_Left, 1},
                                         RadioCase{"DownFromCom4Wraps", 3, Qt::Key_Down, 0}),
                         named_rows::ByName());

TEST_F(WindowTest, PortGroupIsOneTabStopAtTheCheckedButton)
{
    // com3 is checked, so Tab from Enviar lands on it rather than on com1, and the next Tab leaves
    // the group for Comando.
    click(form->com[2]);
    form->Enviar->setFocus(Qt::TabFocusReason);
    key(Qt::Key_Tab);
    EXPECT_EQ(focused(), form->com[2]);
    key(Qt::Key_Tab);
    EXPECT_EQ(focused(), form->Comando);
    key(Qt::Key_Backtab);
    EXPECT_EQ(focused(), form->com[2]);
}

TEST_F(WindowTest, AltAcceleratorClicksFromAnEditWithoutMovingTheFocus)
{
    QSignalSpy enviar(form->Enviar, &QPushButton::clicked);
    form->Par[4]->setFocus(Qt::TabFocusReason);
    key(Qt::Key_V, Qt::AltModifier);
    waitForAnimatedClick();
    EXPECT_EQ(enviar.count(), 1);
    EXPECT_EQ(focused(), form->Par[4]);
    // The accelerator neither typed v into Par5 nor took its focus.
    EXPECT_EQ(form->Par[4]->text(), "");
}

TEST_F(WindowTest, BareLetterTypesIntoAnEditButClicksFromAButton)
{
    QSignalSpy enviar(form->Enviar, &QPushButton::clicked);
    form->Par[0]->setFocus(Qt::TabFocusReason);
    // In an edit a bare letter is text. From Button1 a bare V clicks Enviar, and from a port a
    // bare 3 checks com3.
    type("v");
    waitForAnimatedClick();
    EXPECT_EQ(form->Par[0]->text(), "v");
    EXPECT_EQ(enviar.count(), 0);

    form->Button1->setFocus(Qt::TabFocusReason);
    type("V");
    waitForAnimatedClick();
    EXPECT_EQ(enviar.count(), 1);

    click(form->com[0]);
    type("3");
    waitForAnimatedClick();
    EXPECT_TRUE(form->com[2]->isChecked());
}

TEST_F(WindowTest, BareSOnLimparCamposEndsTheProgram)
{
    form->LimpaCampo->setFocus(Qt::TabFocusReason);
    // A bare s from LimpaCampo ends the program, so exec() returns 0 rather than runLoop's 99.
    EXPECT_EQ(runLoop([this] { type("s"); }), 0);
}

TEST_F(WindowTest, SairAndTheTitleBarEndTheProgramWithStatusZero)
{
    EXPECT_EQ(runLoop([this] { click(form->Sair); }), 0);
    form->show();
    EXPECT_EQ(runLoop([this] { form->close(); }), 0);
}

struct ExitCase {
    const char *name;
    // act receives the fixture and the form; exits is how many times Comando's exited must be
    // raised.
    std::function<void(WindowTest *, TForm1 *)> act;
    int exits;
    friend void PrintTo(const ExitCase &c, std::ostream *os) { *os << c.name; }
};

class ComandoExit : public WindowTest, public testing::WithParamInterface<ExitCase> {};

TEST_P(ComandoExit, RaisedOnlyWhenTheFocusMovesWithinTheWindow)
{
    QSignalSpy exited(form->Comando, &CommandEdit::exited);
    ASSERT_EQ(focused(), form->Comando);
    GetParam().act(this, form.get());
    // Lets queued focus events arrive before counting.
    QTest::qWait(20);
    EXPECT_EQ(exited.count(), GetParam().exits);
}

// Tab, Backtab and mouse clicks move the focus within the window and raise exited once. Alt+V
// keeps the focus in Comando. Another window or a message box only takes the activation away and
// gives it back, so none of these raise it.
INSTANTIATE_TEST_SUITE_P(
    Moves, ComandoExit,
    testing::Values(ExitCase{"Tab", [](auto *t, auto *) { t->key(Qt::Key_Tab); }, 1},
                    ExitCase{"ShiftTab", [](auto *t, auto *) { t->key(Qt::Key_Backtab); }, 1},
                    ExitCase{"MouseOnPar3", [](auto *t, auto *f) { t->click(f->Par[2]); }, 1},
                    ExitCase{"MouseOnEnviar", [](auto *t, auto *f) { t->click(f->Enviar); }, 1},
                    ExitCase{"AltVAccelerator",
                             [](auto *t, auto *) {
                                 t->key(Qt::Key_V, Qt::AltModifier);
                                 // Long enough for the animated click to finish.
                                 QTest::qWait(250);
                             },
                             0},
                    ExitCase{"AnotherWindowActivated",
                             [](auto *, auto *f) {
                                 QWidget other;
                                 other.show();
                                 QApplication::setActiveWindow(&other);
                                 QTest::qWait(20);
                                 QApplication::setActiveWindow(f);
                             },
                             0},
                    ExitCase{"MessageBoxShownAndClosed",
                             [](auto *, auto *f) { showMessage(f, "x"); }, 0}),
    named_rows::ByName());

TEST_F(WindowTest, MouseClickOnAButtonMovesTheFocusBeforeTheClick)
{
    form->Comando->setText("99");
    QStringList order;
    QObject::connect(form->Comando, &CommandEdit::exited, [&] { order << "exit"; });
    QObject::connect(form->Enviar, &QPushButton::clicked,
                     [&] { order << "click:" + focused()->objectName(); });
    click(form->Enviar);
    // exited comes first, and by the time clicked is raised the focus is already on Enviar.
    EXPECT_EQ(order, QStringList({"exit", "click:Enviar"}));
}

TEST_F(WindowTest, KeyboardEntrySelectsAllAndAMousePressPlacesTheCaret)
{
    form->Par[0]->setText("abc");
    // Tab into Par1 selects its text, so the typed x replaces it.
    key(Qt::Key_Tab);
    EXPECT_EQ(form->Par[0]->selectedText(), "abc");
    type("x");
    EXPECT_EQ(form->Par[0]->text(), "x");

    form->Par[1]->setText("abc");
    // A press near the left edge places the caret at 0 with nothing selected.
    QTest::mouseClick(form->Par[1], Qt::LeftButton, Qt::NoModifier, QPoint(2, 10));
    EXPECT_EQ(focused(), form->Par[1]);
    EXPECT_EQ(form->Par[1]->selectedText(), "");
    EXPECT_EQ(form->Par[1]->cursorPosition(), 0);
}

TEST_F(WindowTest, TextChangedOnlyOnARealChangeAndAtOnce)
{
    int changes = 0;
    QObject::connect(form->Par[0], &QLineEdit::textChanged, [&] { ++changes; });
    form->Par[0]->setText("a");
    EXPECT_EQ(changes, 1); // raised before setText returned
    // The same text again raises nothing.
    form->Par[0]->setText("a");
    EXPECT_EQ(changes, 1);
    // setText keeps CR LF and ESC.
    form->Par[0]->setText("line\r\n\x1b");
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(form->Par[0]->text(), "line\r\n\x1b");
}

TEST_F(WindowTest, EditsRefuseWhatCodePage1252CannotCarry)
{
    form->Par[0]->setFocus(Qt::TabFocusReason);
    // The euro sign is in code page 1252 and is kept; the arrow and ł are not, so those keystrokes
    // are dropped.
    type("ação€");
    type("→");
    type("ł");
    EXPECT_EQ(form->Par[0]->text(), "ação€");

    QGuiApplication::clipboard()->setText("x→y");
    // A paste holding any character outside the code page is refused whole, its x included; Preço
    // then appends at the caret, still at the end.
    form->Par[0]->paste();
    EXPECT_EQ(form->Par[0]->text(), "ação€");
    QGuiApplication::clipboard()->setText("Preço");
    form->Par[0]->paste();
    EXPECT_EQ(form->Par[0]->text(), "ação€Preço");
}

TEST_F(WindowTest, CheckFieldsStopAtTheirLengthOthersDoNot)
{
    form->banco->setFocus(Qt::TabFocusReason);
    type("34199");
    EXPECT_EQ(form->banco->text(), "341");
    EXPECT_EQ(form->comentario->maxLength(), 45);

    // 40000 passes QLineEdit's default maximum of 32767, so the parameter edits carry no such
    // limit.
    form->Par[0]->setText(QString(40000, 'x'));
    form->Par[0]->setFocus(Qt::TabFocusReason);
    key(Qt::Key_End);
    type("yz");
    EXPECT_EQ(form->Par[0]->text().size(), 40002);
}

TEST_F(WindowTest, MaximisedEveryControlKeepsItsPlace)
{
    const QRect enviar = form->Enviar->geometry();
    const QSize normal = form->size();
    form->showMaximized();
    // Gives the window manager time to apply the new state.
    QTest::qWait(50);
    EXPECT_GT(form->width(), normal.width());
    // Controls keep a fixed geometry; only the window grows.
    EXPECT_EQ(form->Enviar->geometry(), enviar);
    form->showNormal();
    QTest::qWait(50);
    EXPECT_EQ(form->size(), normal);
}

TEST_F(WindowTest, MessageBoxHasOneOkButtonAndClosesWithEnterOrEsc)
{
    messages.reset(); // this test answers by itself
    for (Qt::Key closeKey : {Qt::Key_Return, Qt::Key_Escape}) {
        QString title, text;
        QStringList buttons;
        QRect frame;
        // showMessage blocks in the box's modal loop, so a timer firing inside that loop inspects
        // the box and closes it. The checks below read what it captured.
        QTimer::singleShot(50, form.get(), [&] {
            auto *box = qobject_cast<QDialog *>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            title = box->windowTitle();
            text = box->findChild<QLabel *>()->text();
            for (QPushButton *b : box->findChildren<QPushButton *>())
                buttons << b->text();
            frame = box->geometry();
            QTest::keyClick(box, closeKey);
        });
        // 400 w's make a text far wider than half the screen, which the width check below bounds.
        showMessage(form.get(), QString(400, 'w') + " Erro ao Abrir a Porta de Comunicação");
        const QRect desk = form->screen()->availableGeometry();
        EXPECT_EQ(title, "Teste32");
        EXPECT_TRUE(text.endsWith("Erro ao Abrir a Porta de Comunicação"));
        EXPECT_EQ(buttons, QStringList{"&Ok"});
        EXPECT_LE(frame.width(), desk.width() / 2 + 40);
        // The window manager's frame may shift the client area by its border.
        EXPECT_LE(qAbs(frame.center().x() - desk.center().x()), 3);
        EXPECT_LE(qAbs(frame.center().y() - desk.center().y()), 3);
    }
}

struct TitleCase {
    const char *name;
    const char *path;
    const char *title;
    friend void PrintTo(const TitleCase &c, std::ostream *os) { *os << c.name; }
};

class Title : public testing::TestWithParam<TitleCase> {};

TEST_P(Title, FollowsTheProgramFileName)
{
    EXPECT_EQ(applicationTitle(GetParam().path), GetParam().title);
}

// The title is the file name up to its first dot, with its first character kept and the rest
// lowered: TESTE32.EXE gives Teste32, tEsTe gives teste.
INSTANTIATE_TEST_SUITE_P(Names, Title,
                         testing::Values(TitleCase{"UpperWithExtension", "TESTE32.EXE", "Teste32"},
                                         TitleCase{"PlainInFolder", "/usr/bin/teste32", "teste32"},
                                         TitleCase{"FromFirstDot", "./Bench.tar.gz", "Bench"},
                                         TitleCase{"MixedCase", "tEsTe", "teste"}),
                         named_rows::ByName());

} // namespace
