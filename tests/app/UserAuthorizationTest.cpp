#include "app/UserAuthorization.h"

#include <gtest/gtest.h>

namespace
{
TEST(UserAuthorization, OneRecordWithTheMicrophoneGrantedAndNothingRequested)
{
    UserAuthorization& record = GetUserAuthorization();
    EXPECT_EQ(&record, &GetUserAuthorization());
    EXPECT_NE(record.granted & kUserAuthorizationMicrophone, 0u);
    EXPECT_NE(record.granted & kUserAuthorizationWebcam, 0u);
    EXPECT_EQ(record.requested, 0u);
    EXPECT_EQ(record.pending, nullptr);
}
} // namespace
