#include <QApplication>
#include <gtest/gtest.h>

// Listing the tests needs no display; running them gets the offscreen one from CTest.
int main(int argc, char **argv)
{
    testing::InitGoogleTest(&argc, argv);
    if (GTEST_FLAG_GET(list_tests))
        return RUN_ALL_TESTS();
    QApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
