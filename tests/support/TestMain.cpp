#include "support/TestSupport.h"

#ifdef REPRISA_TEST_NEEDS_WIDGETS
#include <QApplication>
using TestApplication = QApplication;
#else
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#endif

#include <gtest/gtest.h>

// Every test program has a QCoreApplication (a QApplication for widgets), so
// queued signals and event loops work; programs under x11/ get a private Xvfb
// first.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
#ifdef REPRISA_TEST_NEEDS_X
    reprisa::test::start_xvfb();
#endif
    TestApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
