#include "library_double.h"

#include <QApplication>
#include <gtest/gtest.h>

namespace {

// Every test starts from a double with no script and no calls.
class ResetDouble : public testing::EmptyTestEventListener {
    void OnTestStart(const testing::TestInfo &) override { library_double::reset(); }
};

} // namespace

int main(int argc, char **argv)
{
    testing::InitGoogleTest(&argc, argv);
    // Listing the tests needs no display; running them gets the offscreen one from CTest.
    if (GTEST_FLAG_GET(list_tests))
        return RUN_ALL_TESTS();
    QApplication application(argc, argv);
    application.setApplicationName("Teste32");
    testing::UnitTest::GetInstance()->listeners().Append(new ResetDouble);
    return RUN_ALL_TESTS();
}
