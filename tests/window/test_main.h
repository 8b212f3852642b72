// main() of the test programs that drive the window.
#pragma once

#include <QApplication>
#include <gtest/gtest.h>

// Listing the tests needs no display; running them gets the offscreen one
// from CTest. listener, if any, joins gtest's before the run.
inline int runWindowTests(int argc, char **argv, testing::TestEventListener *listener = nullptr)
{
    testing::InitGoogleTest(&argc, argv);
    if (GTEST_FLAG_GET(list_tests))
        return RUN_ALL_TESTS();
    QApplication application(argc, argv);
    application.setApplicationName("Teste32");
    if (listener)
        testing::UnitTest::GetInstance()->listeners().Append(listener);
    return RUN_ALL_TESTS();
}
