// Keeping the paper: the menu's saves through the file dialog, the PDF's text
// read back with pdftotext, and the text file against the terminal's paper.
#include "emulator_process.h"
#include "fixture.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <csignal>
#include <cstring>
#include <fstream>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>

namespace printer_window_test {
namespace {

// Answers the next file dialog as a user does: the path typed, then Enter.
class FileDialogAnswer : public QObject {
public:
    explicit FileDialogAnswer(QString path) : m_path(std::move(path))
    {
        connect(&m_poll, &QTimer::timeout, this, [this] {
            auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            if (!dialog || !dialog->isVisible())
                return;
            if (m_since.hasExpired(5000)) {
                dialog->reject(); // the test fails on the missing file, not a hang
                return;
            }
            auto *name = dialog->findChild<QLineEdit *>("fileNameEdit");
            // The name's completion pops up over the dialog: Escape takes it down.
            if (QWidget *popup = QApplication::activePopupWidget()) {
                QTest::keyClick(popup, Qt::Key_Escape);
                return;
            }
            if (name->text() != m_path) {
                name->setFocus();
                QTest::keyClick(name, Qt::Key_A, Qt::ControlModifier);
                QTest::keyClicks(name, m_path);
                return;
            }
            QTest::keyClick(name, Qt::Key_Return);
        });
        m_since.start();
        m_poll.start(5);
    }

private:
    QString m_path;
    QTimer m_poll;
    QElapsedTimer m_since;
};

std::string readFile(const QString &path)
{
    std::ifstream in(path.toStdString(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class SaveTest : public PrinterWindowTest {
protected:
    // From the keyboard: the File menu, then the entry's mnemonic.
    void saveFromMenu(char mnemonic, const QString &path)
    {
        FileDialogAnswer answer(path);
        QApplication::setActiveWindow(window.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        QTest::keyClick(window.get(), Qt::Key_F, Qt::AltModifier);
        ASSERT_TRUE(
            waitFor([] { return qobject_cast<QMenu *>(QApplication::activePopupWidget()); }));
        QTest::keyClick(QApplication::activePopupWidget(), mnemonic);
        ASSERT_TRUE(waitFor([&] { return QFile::exists(path); }));
    }

    QTemporaryDir dir;
};

TEST_F(SaveTest, TheRollAsPdfHoldsTheReceiptAsText)
{
    const QString pdftotext = QStandardPaths::findExecutable("pdftotext");
    ASSERT_FALSE(pdftotext.isEmpty()) << "pdftotext (Debian's poppler-utils) is needed";
    ASSERT_EQ(exchange(kSale).st1, 2);
    ASSERT_EQ(exchange(kClose).st1, 0);
    ASSERT_TRUE(waitFor([this] { return rows() == 2; }));

    const QString pdf = dir.filePath("roll.pdf");
    saveFromMenu('p', pdf);
    QProcess read;
    read.start(pdftotext, {"-layout", pdf, "-"});
    ASSERT_TRUE(read.waitForFinished(10000));
    ASSERT_EQ(read.exitCode(), 0) << read.readAllStandardError().toStdString();
    const QString text = QString::fromUtf8(read.readAllStandardOutput());
    for (const char *expected :
         {"COMERCIO EXEMPLO LTDA", "Produto Numero 1 Tervalic", "EMULADOR FISCAL", "Obrigado"})
        EXPECT_TRUE(text.contains(expected)) << expected << " not in\n" << text.toStdString();
}

// The same frames to this window and to fiscal-emulator give the same bytes:
// the window's text file and the terminal's paper.
TEST_F(SaveTest, TheRollAsTextIsTheTerminalsPaperByteForByte)
{
    emulator_test::EmulatorProcess terminal;
    ASSERT_FALSE(terminal.device().empty()) << terminal.log();
    const std::vector<std::string> frames = {kSale, kSale, kClose, "\x1b|39|1|\x1b"};
    // Both print the time to the second: start just after one turns.
    const auto now = std::chrono::system_clock::now();
    std::this_thread::sleep_until(std::chrono::ceil<std::chrono::seconds>(now) +
                                  std::chrono::milliseconds(20));
    emulator_test::FarEnd far(terminal.device());
    for (const std::string &f : frames) {
        ASSERT_EQ(exchange(f).result, 0);
        ASSERT_EQ(far.exchange(f).event, wire::Decoder::Event::Frame);
    }
    std::string expected;
    while (expected.empty() || !expected.ends_with("\n\n\n") ||
           std::ranges::count(expected, '\n') < window->paper()->blockCount())
        expected += terminal.paper(std::chrono::milliseconds(2000));
    ASSERT_TRUE(waitFor([this] { return rows() == static_cast<int>(4); }));

    const QString text = dir.filePath("roll.txt");
    saveFromMenu('t', text);
    EXPECT_EQ(readFile(text), expected);
    // The last document alone: the reading, from its header to its feed.
    const QString last = dir.filePath("last.txt");
    saveFromMenu('x', last);
    const std::string document = readFile(last);
    EXPECT_TRUE(expected.ends_with(document));
    EXPECT_TRUE(document.starts_with(std::string(48, '='))) << document;
    EXPECT_LT(document.size(), expected.size());
}

TEST_F(SaveTest, AFileThatCannotBeWrittenIsToldWhy)
{
    exchange(kSale);
    ASSERT_TRUE(waitFor([this] { return rows() == 1; }));
    for (const auto format : {PrinterWindow::Format::Text, PrinterWindow::Format::Pdf}) {
        QString why;
        EXPECT_FALSE(window->save(PrinterWindow::Part::Roll, format, "/nonexistent/paper", why));
        EXPECT_FALSE(why.isEmpty());
    }
    QString why;
    EXPECT_FALSE(window->save(PrinterWindow::Part::LastDocument, PrinterWindow::Format::Text,
                              dir.filePath("none.txt"), why))
        << "no document is finished";
    EXPECT_FALSE(why.isEmpty());
}

// A write that fails partway (here the process's file size limit; a full
// disk the same way) leaves the file it was to replace as it was, no
// leftover beside it, and gives the system's reason.
TEST_F(SaveTest, AFailedWriteKeepsTheOldFileAndGivesTheSystemsReason)
{
    for (const auto format : {PrinterWindow::Format::Text, PrinterWindow::Format::Pdf}) {
        window->paper()->takeOff();
        window->paper()->feed("ANTES\n", 0, true);
        const QString path = dir.filePath(format == PrinterWindow::Format::Pdf ? "r.pdf" : "r.txt");
        QString why;
        ASSERT_TRUE(window->save(PrinterWindow::Part::Roll, format, path, why))
            << why.toStdString();
        const std::string before = readFile(path);
        std::string many;
        for (int i = 0; i < 4000; ++i)
            many += "LINHA " + std::to_string(i) + " DA BOBINA QUE NAO CABE\n";
        window->paper()->feed(many, 0, true);

        rlimit was{};
        getrlimit(RLIMIT_FSIZE, &was);
        const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = was;
        small.rlim_cur = std::max<rlim_t>(before.size(), 16384) + 1024;
        setrlimit(RLIMIT_FSIZE, &small);
        const bool saved = window->save(PrinterWindow::Part::Roll, format, path, why);
        setrlimit(RLIMIT_FSIZE, &was);
        std::signal(SIGXFSZ, old_handler);

        EXPECT_FALSE(saved);
        EXPECT_EQ(why, QString::fromLocal8Bit(std::strerror(EFBIG)));
        EXPECT_TRUE(readFile(path) == before) << "the old file changed";
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System).size(), 1)
            << QDir(dir.path())
                   .entryList(QDir::Files | QDir::Hidden | QDir::System)
                   .join(' ')
                   .toStdString();
        QFile::remove(path);
    }
}

// A pipe or a folder at the name is refused, and left as it is: a device
// node would be replaced the same way.
TEST_F(SaveTest, OnlyARegularFileIsReplaced)
{
    window->paper()->feed("PAPEL\n", 0, true);
    const QString fifo = dir.filePath("pipe");
    ASSERT_EQ(mkfifo(fifo.toUtf8().constData(), 0600), 0);
    const QString folder = dir.filePath("folder");
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder"));
    for (const auto format : {PrinterWindow::Format::Text, PrinterWindow::Format::Pdf}) {
        for (const QString &path : {fifo, folder}) {
            QString why;
            EXPECT_FALSE(window->save(PrinterWindow::Part::Roll, format, path, why))
                << path.toStdString();
            EXPECT_TRUE(why.contains("not a regular file")) << why.toStdString();
        }
    }
    struct stat st {};
    ASSERT_EQ(stat(fifo.toUtf8().constData(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_TRUE(QFileInfo(folder).isDir());
}

} // namespace
} // namespace printer_window_test
