#include "app/SafeReciprocal.h"

#include <gtest/gtest.h>

#include <cmath>

TEST(SafeReciprocal, DividesOnlyAboveTheThreshold)
{
    EXPECT_EQ(SafeReciprocal(0.5f), 2.0f);
    EXPECT_EQ(SafeReciprocal(0.0f), 1.0f);
    EXPECT_EQ(SafeReciprocal(-4.0f), 1.0f);
    EXPECT_EQ(SafeReciprocal(kSafeReciprocalThreshold), 1.0f);
    EXPECT_EQ(SafeReciprocal(std::nanf("")), 1.0f);
}
