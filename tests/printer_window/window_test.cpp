// The printer window serving its line: what a request does to the paper, the
// log and the lights, and every trigger reached as a click or a key.
#include "emulator_process.h"
#include "fixture.h"

#include <QMenuBar>
#include <QMessageBox>
#include <QProgressBar>
#include <clocale>
#include <csignal>
#include <cstring>
#include <sys/resource.h>
#include <thread>

#include "rd64kv32.h"

namespace printer_window_test {
namespace {

TEST_F(PrinterWindowTest, ASaleThroughTheLibraryPrintsItsLinesAndLogsItsRow)
{
    const Exchanged sale = exchange(kSale);
    ASSERT_EQ(sale.result, 0);
    EXPECT_EQ(sale.ack, 6);
    EXPECT_EQ(sale.st1, 2);
    ASSERT_TRUE(waitFor([this] { return rows() == 1; }));
    EXPECT_EQ(lastRow(), "09 venda de item|ACK|2|0|");
    EXPECT_TRUE(paperText().contains("COMERCIO EXEMPLO LTDA")) << paperText().toStdString();
    EXPECT_TRUE(paperText().contains("Produto Numero 1 Tervalic")) << paperText().toStdString();
    EXPECT_TRUE(window->state()->light("receipt-open")->isLit());
    EXPECT_TRUE(window->paper()->lastDocument().empty()) << "no document finished yet";
    EXPECT_EQ(window->state()->findChild<QProgressBar *>("paper-left")->value(),
              options.roll - window->paper()->blockCount());

    ASSERT_EQ(exchange(kClose).st1, 0);
    ASSERT_TRUE(waitFor([this] { return rows() == 2; }));
    EXPECT_FALSE(window->state()->light("receipt-open")->isLit());
    // The whole receipt, header to feed, is the last document, cut after its last line.
    const std::string document = window->paper()->lastDocument();
    EXPECT_EQ(document, window->paper()->roll());
    EXPECT_TRUE(document.starts_with(std::string(48, '='))) << document;
    EXPECT_TRUE(document.find("EMULADOR FISCAL") != std::string::npos) << document;
    EXPECT_EQ(window->paper()->tearLines(), QSet<int>{window->paper()->blockCount() - 1});
}

// Pressed from the keyboard, each trigger reaches the printer: a condition
// lights its light, a one-shot fault takes the next request.
struct KeyCase {
    Trigger trigger;
    const char *light; // lit after it, or nullptr
    const char *fault; // the log's fault for the next request, or nullptr
};

class EveryTrigger : public PrinterWindowTest, public testing::WithParamInterface<TriggerName> {
protected:
    void SetUp() override
    {
        Options o;
        o.byte_pause_ms = 0;
        start(o);
    }
};

TEST_P(EveryTrigger, IsAButtonWithItsToolTipThatTheKeyboardPresses)
{
    const Trigger trigger = GetParam().trigger;
    QPushButton *b = button(trigger);
    ASSERT_NE(b, nullptr);
    EXPECT_FALSE(b->toolTip().isEmpty());
    EXPECT_FALSE(b->text().isEmpty());
    EXPECT_NE(b->focusPolicy() & Qt::TabFocus, 0);
    // Every light starts out; a condition trigger lights its own.
    static const std::map<Trigger, QString> kLights = {
        {Trigger::PaperLow, "paper-low"},     {Trigger::PaperOut, "paper-out"},
        {Trigger::ClockError, "clock-error"}, {Trigger::RamError, "ram-error"},
        {Trigger::MemoryFull, "memory-full"}, {Trigger::NoCompanyIds, "no-company-ids"},
    };
    b->setFocus(Qt::TabFocusReason);
    QTest::keyClick(b, Qt::Key_Space);
    if (const auto light = kLights.find(trigger); light != kLights.end()) {
        EXPECT_TRUE(waitFor([&] { return window->state()->light(light->second)->isLit(); }));
        for (const auto &[other, name] : kLights) {
            if (other != trigger) {
                EXPECT_FALSE(window->state()->light(name)->isLit()) << name.toStdString();
            }
        }
        return;
    }
    if (is_one_shot(trigger)) {
        // Raw on the line: the library would wait its time-outs out on some.
        emulator_test::FarEnd far(window->state()->device().toStdString());
        QTest::qWait(50); // the name on its way through the pipe
        far.exchange(emulator_test::frame("39", {"0"}), std::chrono::milliseconds(300));
        ASSERT_TRUE(waitFor([this] { return rows() == 1; }));
        EXPECT_TRUE(lastRow().endsWith("|" + QString::fromUtf8(std::string(GetParam().name))))
            << lastRow().toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Triggers, EveryTrigger, testing::ValuesIn(kTriggers),
                         [](const auto &info) {
                             std::string name(info.param.name);
                             std::erase(name, '-');
                             return name;
                         });

TEST_F(PrinterWindowTest, PaperOutRefusesTheSaleUntilClearOrANewRoll)
{
    for (const Trigger remedy : {Trigger::Clear, Trigger::NewRoll}) {
        QTest::mouseClick(button(Trigger::PaperOut), Qt::LeftButton);
        ASSERT_TRUE(waitFor([this] { return window->state()->light("paper-out")->isLit(); }));
        const int printed = window->paper()->blockCount();
        const Exchanged refused = exchange(kSale);
        EXPECT_EQ(refused.st1, 128);
        EXPECT_EQ(refused.st2, 1);
        QTest::qWait(20);
        EXPECT_EQ(window->paper()->blockCount(), printed) << "a refused sale prints nothing";

        QTest::mouseClick(button(remedy), Qt::LeftButton);
        ASSERT_TRUE(waitFor([this] { return !window->state()->light("paper-out")->isLit(); }));
        if (remedy == Trigger::NewRoll) {
            EXPECT_TRUE(window->paper()->roll().empty()) << "the printed roll came off";
        }
        const Exchanged sale = exchange(kSale);
        EXPECT_EQ(sale.st1, 2) << name_of(remedy);
        EXPECT_TRUE(waitFor([this] { return paperText().contains("Produto Numero 1"); }));
        exchange("\x1b|14|\x1b"); // cancels it, for the next round
    }
}

TEST_F(PrinterWindowTest, NewRollKeepsTheOtherConditionsAndClearTakesThemAll)
{
    QTest::mouseClick(button(Trigger::PaperLow), Qt::LeftButton);
    QTest::mouseClick(button(Trigger::ClockError), Qt::LeftButton);
    ASSERT_TRUE(waitFor([this] { return window->state()->light("clock-error")->isLit(); }));
    QTest::mouseClick(button(Trigger::NewRoll), Qt::LeftButton);
    ASSERT_TRUE(waitFor([this] { return !window->state()->light("paper-low")->isLit(); }));
    EXPECT_TRUE(window->state()->light("clock-error")->isLit());
    QTest::mouseClick(button(Trigger::Clear), Qt::LeftButton);
    EXPECT_TRUE(waitFor([this] { return !window->state()->light("clock-error")->isLit(); }));
}

TEST_F(PrinterWindowTest, TheLineAndItsFarSideAreShown)
{
    const auto *line = window->findChild<QLabel *>("line");
    const auto *peer = window->findChild<QLabel *>("peer");
    EXPECT_TRUE(line->text().contains(window->state()->device())) << line->text().toStdString();
    EXPECT_TRUE(line->text().contains("9600 8N1")) << line->text().toStdString();
    EXPECT_TRUE(peer->text().startsWith("waiting")) << peer->text().toStdString();
    exchange(kSale);
    EXPECT_TRUE(waitFor([&] { return peer->text().startsWith("connected"); }));

    QTest::mouseClick(button(Trigger::HangUp), Qt::LeftButton);
    const QString before = window->state()->device();
    QTest::qWait(50);
    exchange("\x1b|39|0|\x1b");
    EXPECT_TRUE(waitFor([&] { return peer->text().startsWith("hung up"); }));
    EXPECT_TRUE(waitFor([&] { return window->state()->device() != before; }));
    EXPECT_TRUE(line->text().contains(window->state()->device()));
}

// What the hang-up's tooltip promises, every time: the library sees the line
// drop, never a pause past its byte gap.
TEST_F(PrinterWindowTest, HangUpIsAHangUpEveryTime)
{
    for (int round = 0; round < 12; ++round) {
        const QString before = window->state()->device();
        QTest::mouseClick(button(Trigger::HangUp), Qt::LeftButton);
        QTest::qWait(30); // the name on its way through the pipe
        const Exchanged reply = exchange("\x1b|39|0|\x1b");
        EXPECT_EQ(reply.result, 4) << "round " << round; // the answer cut short
        char reason[4096] = {};
        Le_Variaveis(reason);
        EXPECT_TRUE(std::string(reason).find("hung up") != std::string::npos)
            << "round " << round << ": " << reason;
        ASSERT_TRUE(waitFor([&] { return window->state()->device() != before; }));
        setenv("RD64KV32_COM1", window->state()->device().toUtf8().constData(), 1);
    }
}

// Closing the window while an acknowledged reading still prints: its answer
// goes out whole before the printer stops.
TEST_F(PrinterWindowTest, ClosingFinishesTheAnswerInFlight)
{
    Options paced;
    paced.pace = true;
    start(paced);
    emulator_test::FarEnd far(window->state()->device().toStdString());
    far.send(emulator_test::frame("39", {"1"}));
    ASSERT_TRUE(
        emulator_test::readable(far.fd(), emulator_test::Clock::now() + std::chrono::seconds(5)));
    emulator_test::FarEnd::Reply reply;
    std::thread reader([&] { reply = far.receive(std::chrono::milliseconds(3000)); });
    QTest::qWait(100);
    serving.reset(); // what closing the window does
    reader.join();
    EXPECT_EQ(reply.first, wire::kAck);
    EXPECT_EQ(reply.event, wire::Decoder::Event::Frame);
}

// A restart says the memory came back, with its counters; a state that can
// no longer be written stops the printer with the reason in the window.
TEST_F(PrinterWindowTest, TellsARestoredMemoryAndAStateThatCannotBeWritten)
{
    emulator_test::TempDir dir;
    Options kept;
    kept.state = dir / "printer.state";
    start(kept);
    ASSERT_EQ(exchange(kSale).result, 0);
    ASSERT_EQ(exchange(kClose).result, 0);
    char variables[4096] = {};
    ASSERT_EQ(IniPortaStr("COM1"), 1);
    ASSERT_EQ(FormataTX("\x1b|39|0|\x1b"), 0);
    Le_Variaveis(variables);
    FechaPorta();
    const std::string counters = variables;
    const auto value = [&](const std::string &name) {
        const auto at = counters.find(name + "=") + name.size() + 1;
        return counters.substr(at, counters.find('\r', at) - at);
    };
    EXPECT_EQ(window->findChild<QLabel *>("memory"), nullptr) << "a new printer restored nothing";

    start(kept);
    const auto *restored = window->findChild<QLabel *>("memory");
    ASSERT_TRUE(waitFor([&] { return (restored = window->findChild<QLabel *>("memory")); }));
    const QString text = restored->text();
    EXPECT_TRUE(text.contains(QString::fromStdString("COO " + value("COO")))) << text.toStdString();
    EXPECT_TRUE(text.contains(QString::fromStdString("CRZ " + value("CRZ")))) << text.toStdString();
    EXPECT_TRUE(text.contains(QString::fromStdString(kept.state))) << text.toStdString();

    rlimit was{};
    getrlimit(RLIMIT_FSIZE, &was);
    const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit none = was;
    none.rlim_cur = 16;
    setrlimit(RLIMIT_FSIZE, &none);
    const Exchanged refused = exchange(kSale);
    setrlimit(RLIMIT_FSIZE, &was);
    std::signal(SIGXFSZ, old_handler);
    EXPECT_NE(refused.result, 0) << "a sale not kept is not acknowledged";
    QMessageBox *box = nullptr;
    ASSERT_TRUE(waitFor([&] {
        box = window->findChild<QMessageBox *>("stopped");
        return box && box->isVisible();
    }));
    EXPECT_TRUE(box->text().contains(QString::fromLocal8Bit(std::strerror(EFBIG))))
        << box->text().toStdString();
    box->button(QMessageBox::Close)->click();
    EXPECT_TRUE(waitFor([this] { return !window->isVisible(); }));
}

// Near the roll's end only the bar's colour changes: its frame and its text
// stay where they were, whatever is left (0 included).
TEST(PaperLeftBar, DrawsAlikeAtPaperLowOutAndZero)
{
    StatePanel panel(3000);
    panel.resize(400, 300);
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    auto *bar = panel.findChild<QProgressBar *>("paper-left");
    const auto drawn = [&](int left, int st1) {
        panel.showStanding({static_cast<std::uint8_t>(st1), 0, left});
        return bar->grab().toImage();
    };
    const auto ink = [](const QImage &image) {
        // The text's dark pixels, where the chunk does not reach at 0.
        QRect box;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qGray(image.pixel(x, y)) < 90)
                    box |= QRect(x, y, 1, 1);
        return box;
    };
    const QImage plain = drawn(0, 0);
    ASSERT_FALSE(ink(plain).isEmpty());
    for (const int st1 : {64, 128, 64 | 128}) {
        const QImage low = drawn(0, st1);
        EXPECT_EQ(low, plain) << "ST1 " << st1;
        EXPECT_EQ(ink(low), ink(plain)) << "ST1 " << st1;
    }
}

} // namespace
} // namespace printer_window_test

namespace printer_window_test {
namespace {

// The window's words follow the locale, through the emulator's catalogue.
struct LanguageCase {
    const char *lang;
    const char *paper_out;
    const char *file_menu;
    const char *light;
    const char *paper_left; // the bar's text on a roll of 100
};

// The Alt+letter of a caption, lower case, or 0.
QChar mnemonic(const QString &caption)
{
    for (qsizetype i = caption.indexOf('&'); i >= 0 && i + 1 < caption.size();
         i = caption.indexOf('&', i + 2)) {
        if (caption[i + 1] != '&')
            return caption[i + 1].toLower();
    }
    return {};
}

class Language : public testing::TestWithParam<LanguageCase> {};

TEST_P(Language, CaptionsMenusAndLightsSpeakTheLocale)
{
    const std::string saved = std::setlocale(LC_ALL, nullptr);
    setenv("LANG", GetParam().lang, 1);
    ASSERT_NE(std::setlocale(LC_ALL, ""), nullptr) << GetParam().lang << " is not generated";
    {
        PrinterWindow window(100, [](Trigger) {});
        EXPECT_EQ(window.findChild<QPushButton *>("paper-out")->text(),
                  QString::fromUtf8(GetParam().paper_out));
        EXPECT_EQ(window.menuBar()->actions().first()->text(),
                  QString::fromUtf8(GetParam().file_menu));
        EXPECT_EQ(window.state()->light("paper-low")->accessibleName(),
                  QString::fromUtf8(GetParam().light));
        EXPECT_EQ(window.state()->findChild<QProgressBar *>("paper-left")->text(),
                  QString::fromUtf8(GetParam().paper_left));
        // The menu bar and the buttons share the window's Alt+letters.
        std::map<QChar, QString> taken;
        QStringList captions;
        for (const QAction *menu : window.menuBar()->actions())
            captions << menu->text();
        for (const QPushButton *b : window.findChildren<QPushButton *>())
            captions << b->text();
        for (const QString &caption : captions) {
            const QChar key = mnemonic(caption);
            if (key.isNull())
                continue;
            const auto [at, fresh] = taken.emplace(key, caption);
            EXPECT_TRUE(fresh) << "Alt+" << QString(key).toStdString() << ": "
                               << at->second.toStdString() << " and " << caption.toStdString();
        }
    }
    setenv("LANG", "C.UTF-8", 1);
    std::setlocale(LC_ALL, saved.c_str());
}

INSTANTIATE_TEST_SUITE_P(
    Locales, Language,
    testing::Values(LanguageCase{"C.UTF-8", "Paper &out", "&File", "Paper low: no",
                                 "paper left: 100 of 100 lines"},
                    LanguageCase{"pt_BR.UTF-8", "&Fim de papel", "&Arquivo", "Pouco papel: não",
                                 "papel restante: 100 de 100 linhas"}),
    [](const auto &info) {
        return std::string(info.param.lang[0] == 'C' ? "English" : "Portuguese");
    });

} // namespace
} // namespace printer_window_test
