/*
 * Checks the defaults, the mask test and the idle test on the one shared authorization record,
 * which the case edits directly and resets at the end so that later tests start from the defaults.
 */
#include "app/UserAuthorization.h"

#include <gtest/gtest.h>

namespace
{
// Nothing is granted before the user answers a request.
TEST(UserAuthorization, OneRecordThatStartsWithNothingGrantedOrRequested)
{
    UserAuthorization& record = GetUserAuthorization();
    EXPECT_EQ(&record, &GetUserAuthorization());
    EXPECT_EQ(record.granted, 0u);
    EXPECT_EQ(record.requested, 0u);
    EXPECT_EQ(record.pending, nullptr);
    EXPECT_EQ(record.prompt, 0);
    EXPECT_TRUE(IsUserAuthorizationIdle());
    // An empty mask asks for nothing, so it passes without any grant.
    EXPECT_TRUE(HasUserAuthorization(0));
    EXPECT_FALSE(HasUserAuthorization(kUserAuthorizationWebcam));

    record.granted = kUserAuthorizationWebcam;
    EXPECT_TRUE(HasUserAuthorization(kUserAuthorizationWebcam));
    // Every bit asked for must be granted, and the microphone bit is missing.
    EXPECT_FALSE(HasUserAuthorization(kUserAuthorizationWebcam | kUserAuthorizationMicrophone));
    record.requested = kUserAuthorizationMicrophone;
    EXPECT_FALSE(IsUserAuthorizationIdle());
    record = UserAuthorization();
}
} // namespace
