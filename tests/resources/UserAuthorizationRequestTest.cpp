/*
 * Drives the single authorization request slot through its outcomes: already granted, refused,
 * granted, turned down because another request is open, and withdrawn. RequestUserAuthorization
 * returns an operation holding a reference for the caller; while the request is open the shared
 * record holds a second one, which an answer or a withdrawal drops. That record outlives a test,
 * so the fixture resets it on both sides and starts with only the webcam granted.
 */
#include "app/UserAuthorization.h"
#include "object/ObjectTestSupport.h"
#include "resources/AsyncLoader.h"
#include "resources/UserAuthorizationRequest.h"
#include "support/LogCapture.h"

#include <string>
#include <vector>

namespace
{

constexpr uint32_t kBoth = kUserAuthorizationWebcam | kUserAuthorizationMicrophone;

class UserAuthorizationRequestTest : public ObjectSystemTest
{
protected:
    void SetUp() override
    {
        ObjectSystemTest::SetUp();
        RegisterProbeClasses();
        // With the webcam granted from the start, a webcam request is already covered, while one
        // for the microphone or for both has to stay open.
        ResetUserAuthorization(kUserAuthorizationWebcam);
        // The list is static, so entries from an earlier test would otherwise still be in it.
        s_Calls.clear();
    }
    void TearDown() override
    {
        ResetUserAuthorization(0);
        ObjectSystemTest::TearDown();
    }
    // The boolean is printed as a digit, so a live owner gives "completed 1".
    static void Completed(SceneObject* owner, void*) { s_Calls.push_back("completed " + std::to_string(owner != nullptr)); }
    static void Cleanup(void*) { s_Calls.push_back("second"); }
    static inline std::vector<std::string> s_Calls;
};

TEST_F(UserAuthorizationRequestTest, AModeAlreadyGrantedGivesACompleteOperationAndOpensNoRequest)
{
    AsyncOperation* operation = RequestUserAuthorization(kUserAuthorizationWebcam);
    ASSERT_NE(operation, nullptr);
    EXPECT_TRUE(operation->IsDone());
    EXPECT_EQ(operation->GetRefCount(), 1) << "the caller's reference only";
    EXPECT_TRUE(IsUserAuthorizationIdle());
    EXPECT_EQ(GetUserAuthorization().pending, nullptr);
    operation->Release();
}

// The open request keeps its operation pending until the user answers; the
// answer runs the owner's callback while the owner lives, then the second one.
TEST_F(UserAuthorizationRequestTest, AnUncoveredRequestStaysOpenAndARefusalLeavesTheEarlierGrant)
{
    Probe* owner = NewProbe();
    AsyncOperation* operation = RequestUserAuthorization(kBoth);
    ASSERT_NE(operation, nullptr);
    EXPECT_FALSE(operation->IsDone());
    EXPECT_EQ(operation->GetRefCount(), 2) << "the record and the caller";
    EXPECT_EQ(GetUserAuthorization().requested, kBoth);
    EXPECT_EQ(GetUserAuthorization().pending, operation);
    EXPECT_FALSE(IsUserAuthorizationIdle());
    // Set after the request was made, which works because the operation stays pending until
    // CompleteUserAuthorization is called.
    operation->SetCallbacks(&Completed, owner, nullptr, &Cleanup);

    CompleteUserAuthorization(false);
    EXPECT_TRUE(operation->IsDone());
    EXPECT_EQ(s_Calls, (std::vector<std::string>{"completed 1", "second"}));
    EXPECT_EQ(operation->GetRefCount(), 1) << "the record let its reference go";
    // The refused request asked for both modes, yet the webcam bit granted earlier survives and no
    // microphone bit is added.
    EXPECT_EQ(GetUserAuthorization().granted, kUserAuthorizationWebcam);
    EXPECT_TRUE(IsUserAuthorizationIdle());
    EXPECT_EQ(GetUserAuthorization().pending, nullptr);
    operation->Release();

    // Granted this time, with an owner that is gone: only the second callback.
    operation = RequestUserAuthorization(kUserAuthorizationMicrophone);
    Probe* gone = NewProbe();
    operation->SetCallbacks(&Completed, gone, nullptr, &Cleanup);
    DestroySceneObject(gone);
    // Drops the two entries of the refused request, so the comparison below sees only what this
    // answer appends.
    s_Calls.clear();
    CompleteUserAuthorization(true);
    EXPECT_EQ(s_Calls, (std::vector<std::string>{"second"}));
    // A grant is merged into the earlier one: webcam from SetUp plus microphone from this request
    // gives both.
    EXPECT_EQ(GetUserAuthorization().granted, kBoth);
    operation->Release();
    DestroySceneObject(owner);
}

TEST_F(UserAuthorizationRequestTest, ASecondRequestWhileOneIsOpenIsRefusedWithAnErrorAndChangesNothing)
{
    AsyncOperation* open = RequestUserAuthorization(kUserAuthorizationMicrophone);
    // Capturing starts after the first request, so the single record expected below belongs to the
    // second.
    LogCapture log;
    AsyncOperation* second = RequestUserAuthorization(kUserAuthorizationWebcam);
    // The webcam is already granted, but the open request still causes the error record; the
    // refused caller gets a finished operation, not null.
    EXPECT_TRUE(second->IsDone());
    ASSERT_EQ(LogCapture::Records().size(), 1u);
    EXPECT_EQ(LogCapture::Records()[0].line, kUserAuthorizationPendingLine);
    EXPECT_EQ(LogCapture::Records()[0].mode, 1u);
    EXPECT_EQ(GetUserAuthorization().requested, kUserAuthorizationMicrophone);
    EXPECT_EQ(GetUserAuthorization().pending, open);
    EXPECT_EQ(GetUserAuthorization().granted, kUserAuthorizationWebcam);
    second->Release();

    // A withdrawn request closes without an answer; another operation is ignored.
    WithdrawUserAuthorizationRequest(second);
    EXPECT_EQ(GetUserAuthorization().pending, open);
    WithdrawUserAuthorizationRequest(open);
    EXPECT_TRUE(IsUserAuthorizationIdle());
    // The withdrawal dropped the record's reference, taking the count from 2 to the caller's 1.
    EXPECT_EQ(open->GetRefCount(), 1);
    open->Release();
    // An answer with nothing open changes nothing.
    CompleteUserAuthorization(true);
    EXPECT_EQ(GetUserAuthorization().granted, kUserAuthorizationWebcam);
}

} // namespace
