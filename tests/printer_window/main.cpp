#include <QApplication>
#include <cstdlib>
#include <gtest/gtest.h>

// Listing the tests needs no display; running them gets the offscreen one from CTest.
int main(int argc, char **argv)
{
    testing::InitGoogleTest(&argc, argv);
    if (GTEST_FLAG_GET(list_tests))
        return RUN_ALL_TESTS();
    // Captions and mnemonics in English whatever the caller's locale; the
    // language test sets its own.
    for (const char *name : {"LC_ALL", "LC_MESSAGES", "LANGUAGE"})
        unsetenv(name);
    setenv("LANG", "C.UTF-8", 1);
    QApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
