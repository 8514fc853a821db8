#include "support/TestSupport.h"

#ifdef REPRISA_TEST_NEEDS_WIDGETS
#include <QApplication>
using TestApplication = QApplication;
#else
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#endif

#include <gtest/gtest.h>

#include <cstdio>

// Every test program has a QCoreApplication (a QApplication for widgets), so
// queued signals and event loops work; programs under x11/ get a private Xvfb
// first.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
#ifdef REPRISA_TEST_NEEDS_X
    reprisa::test::start_xvfb();
#endif
    TestApplication app(argc, argv);
    const int status = RUN_ALL_TESTS();
    // Each test file's tests are picked out of a shared program by a filter; a
    // filter that picks none must not pass as a file whose tests all passed.
    if (status == 0 && ::testing::UnitTest::GetInstance()->test_to_run_count() == 0) {
        std::fprintf(stderr, "No test matches the filter\n");
        return 1;
    }
    return status;
}
