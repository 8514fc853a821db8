#include "support/TestSupport.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

// Every test program has a QCoreApplication, so queued signals and event
// loops work; programs under x11/ get a private Xvfb first.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
#ifdef REPRISA_TEST_NEEDS_X
    reprisa::test::start_xvfb();
#endif
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
