// The paper view alone: the printing pace, following the newest line, the
// documents it keeps and what a reader copies from it.
#include "paper_view.h"

#include <QApplication>
#include <QClipboard>
#include <QScrollBar>
#include <QtTest/QTest>
#include <gtest/gtest.h>

namespace {

using emulator::window::PaperView;

std::string lines(int from, int count)
{
    std::string text;
    for (int i = from; i < from + count; ++i)
        text += "LINHA " + std::to_string(i) + "\n";
    return text;
}

TEST(PaperView, LinesComeOneByOneAtThePrintingPace)
{
    PaperView paper;
    paper.show();
    paper.feed(lines(1, 3), 40, false);
    EXPECT_TRUE(paper.roll().empty()) << "nothing shows before its printing time";
    QTRY_COMPARE_WITH_TIMEOUT(paper.roll(), lines(1, 1), 2000);
    QTRY_COMPARE_WITH_TIMEOUT(paper.roll(), lines(1, 2), 2000);
    QTRY_COMPARE_WITH_TIMEOUT(paper.roll(), lines(1, 3), 2000);
    EXPECT_EQ(paper.toPlainText(), "LINHA 1\nLINHA 2\nLINHA 3");
    // Unpaced, what waits goes out at once with the new lines behind it.
    paper.feed(lines(4, 2), 40, false);
    paper.feed(lines(6, 1), 0, false);
    EXPECT_EQ(paper.roll(), lines(1, 6));
}

TEST(PaperView, FollowsTheNewestLineUnlessScrolledBack)
{
    PaperView paper;
    paper.resize(400, 200);
    paper.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&paper));
    QScrollBar *bar = paper.verticalScrollBar();
    paper.feed(lines(1, 300), 0, false);
    QApplication::processEvents();
    ASSERT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum());
    paper.feed(lines(301, 10), 0, false);
    EXPECT_EQ(bar->value(), bar->maximum());
    // Back to the top from the keyboard: new lines leave the reader there.
    paper.setFocus();
    QTest::keyClick(&paper, Qt::Key_Home, Qt::ControlModifier);
    ASSERT_EQ(bar->value(), 0);
    paper.feed(lines(311, 10), 0, false);
    EXPECT_EQ(bar->value(), 0);
    EXPECT_LT(bar->value(), bar->maximum());
}

// A check is 80 columns: the sideways bar it brings shortens the view, and
// new lines still show at its foot.
TEST(PaperView, KeepsFollowingAfterAWideLineBringsTheSidewaysBar)
{
    PaperView paper;
    paper.resize(400, 200);
    paper.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&paper));
    QScrollBar *bar = paper.verticalScrollBar();
    paper.feed(lines(1, 100), 0, false);
    QApplication::processEvents();
    ASSERT_FALSE(paper.horizontalScrollBar()->isVisible());
    paper.feed(std::string(80, '-') + "\n", 0, true);
    for (int round = 0; round < 3; ++round) {
        paper.feed(lines(200 + 10 * round, 10), 0, false);
        QApplication::processEvents();
        ASSERT_TRUE(paper.horizontalScrollBar()->isVisible());
        EXPECT_EQ(bar->value(), bar->maximum()) << "round " << round;
    }
}

TEST(PaperView, KeepsTheLastFinishedDocumentAndCopiesOnlyText)
{
    PaperView paper;
    paper.show();
    paper.feed("DOC A\nfim A\n", 0, true);
    paper.feed("DOC B\n\nfim B\n", 0, true);
    paper.feed("DOC C em curso\n", 0, false);
    EXPECT_EQ(paper.lastDocument(), "DOC B\n\nfim B\n");
    EXPECT_EQ(paper.roll(), "DOC A\nfim A\nDOC B\n\nfim B\nDOC C em curso\n");
    EXPECT_EQ(paper.tearLines(), (QSet<int>{1, 4}));

    paper.setFocus();
    QTest::keyClick(&paper, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(&paper, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), "DOC A\nfim A\nDOC B\n\nfim B\nDOC C em curso");

    paper.takeOff();
    EXPECT_TRUE(paper.roll().empty());
    EXPECT_TRUE(paper.lastDocument().empty());
    EXPECT_TRUE(paper.toPlainText().isEmpty());
}

// Past a roll's length the oldest lines leave the view for a file: the view
// stays bounded and nothing printed is lost to a save.
TEST(PaperView, KeepsARollsLengthInViewAndTheOlderLinesForTheSaves)
{
    PaperView paper;
    paper.setKept(100);
    paper.show();
    std::string all;
    QSet<int> tears;
    for (int doc = 0; doc < 50; ++doc) {
        const std::string text = lines(doc * 20, 20);
        paper.feed(text, 0, true);
        all += text;
        tears << doc * 20 + 19;
        EXPECT_LE(paper.blockCount(), 125) << "document " << doc;
    }
    EXPECT_GE(paper.linesShown(), 100);
    EXPECT_TRUE(paper.roll() == all) << "the roll lost its older lines";
    EXPECT_EQ(paper.tearLines(), tears);
    EXPECT_EQ(paper.lastDocument(), lines(980, 20));
    EXPECT_TRUE(paper.toPlainText().endsWith("LINHA 999"));
    // A document longer than the view is kept whole as the last one.
    paper.feed(lines(2000, 300), 0, true);
    EXPECT_TRUE(paper.lastDocument() == lines(2000, 300)) << "the last document was cut";
    paper.takeOff();
    EXPECT_TRUE(paper.roll().empty());
    paper.feed(lines(1, 2), 0, true);
    EXPECT_EQ(paper.roll(), lines(1, 2));
    EXPECT_EQ(paper.tearLines(), QSet<int>{1});
}

} // namespace
