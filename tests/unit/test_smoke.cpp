#include <gtest/gtest.h>

#include "Plugin/Manager.h"

TEST(Smoke, TruthOfResults) {
    EXPECT_FALSE(reprisa::counts_as_true(std::nullopt));
    EXPECT_TRUE(reprisa::counts_as_true(reprisa::Json(1)));
}
