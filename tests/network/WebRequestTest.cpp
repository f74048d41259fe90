#include "network/WebRequest.h"

#include "core/memory/NewTagged.h"
#include "platform/windows/SystemServices.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <vector>

namespace
{

// The request a transfer double makes: done when the test says so, and its
// completion step hands over the downloaded bytes.
class FakeRequest final : public HttpDownloadOperation
{
public:
    FakeRequest(const Hash128& hash, uint32_t crc) : HttpDownloadOperation(0, hash, crc) {}
    bool IsDone() override { return done; }
    bool done = false;
    int completions = 0;
    uint8_t bytes[4] = {1, 2, 3, 4};

protected:
    void CompleteTransfer() override
    {
        ++completions;
        SetDownload(bytes, 4);
    }
};

WebRequestOperation* MakeFake(const char*, const void*, uint32_t, const WebHeaderMap&, int32_t,
                              const Hash128& hash, uint32_t crc)
{
    return NewTagged<FakeRequest>(kWebRequestCategory, hash, crc);
}

class WebRequestTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetWebRequestFactory(&MakeFake);
        request = static_cast<FakeRequest*>(
            CreateWebRequest("http://a", nullptr, 0, WebHeaderMap(), 0, Hash128{}, 0));
        ASSERT_NE(request, nullptr);
    }
    void TearDown() override
    {
        WebRequestOperation::ReleaseRequest(request);
        SetWebRequestFactory(nullptr);
    }
    FakeRequest* request = nullptr;
};

TEST_F(WebRequestTest, TheReadCallbackCopiesWhatIsLeftEndsWithZeroAndStopsWhenAborted)
{
    const uint8_t upload[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    struct Case
    {
        const char* what;
        bool abort;
        int32_t uploadSize, alreadySent;
        size_t size, count;
        size_t result;
        int32_t sentAfter;
    } cases[] = {
        {"aborted", true, 10, 0, 1, 4, size_t(-1), 0},
        {"room for part", false, 10, 0, 2, 3, 6, 6},
        {"the rest is smaller than the room", false, 10, 6, 4, 4, 4, 10},
        {"nothing left", false, 10, 10, 1, 8, 0, 10},
        {"no room", false, 10, 0, 0, 8, 0, 0},
    };
    for (const Case& c : cases)
    {
        request->SetUpload(upload, c.uploadSize);
        uint8_t skip[16];
        while (request->GetUploaded() < c.alreadySent)
            WebRequestReadCallback(skip, 1, size_t(c.alreadySent - request->GetUploaded()), request);
        request->SetAbort(c.abort);
        uint8_t out[16] = {};
        EXPECT_EQ(WebRequestReadCallback(out, c.size, c.count, request), c.result) << c.what;
        EXPECT_EQ(request->GetUploaded(), c.sentAfter) << c.what;
        if (!c.abort && c.result != 0)
        {
            EXPECT_EQ(std::memcmp(out, upload + c.alreadySent, c.result), 0) << c.what;
        }
        request->SetAbort(false);
    }
}

TEST_F(WebRequestTest, TheProgressCallbackFollowsTheDownloadOrElseTheUpload)
{
    // Both totals 0: nothing changes.
    EXPECT_EQ(WebRequestProgressCallback(request, 0, 0, 0, 0), 0);
    EXPECT_EQ(request->GetDownloadProgress(), 0.0f);
    EXPECT_EQ(request->GetUploadProgress(), 0.0f);
    EXPECT_EQ(request->GetExpectedSize(), 0);
    EXPECT_EQ(request->GetRemainingTime(), 0.0);

    // An upload under way.
    EXPECT_EQ(WebRequestProgressCallback(request, 0, 0, 200, 50), 0);
    EXPECT_FLOAT_EQ(request->GetUploadProgress(), 0.25f);
    EXPECT_EQ(request->GetDownloadProgress(), 0.0f);

    // A download: progress, size, an estimate from the rounded counts, and the upload over.
    request->SetStartTime(GetTimeSinceStartup() - 2.0);
    EXPECT_EQ(WebRequestProgressCallback(request, 1000.4, 249.6, 200, 50), 0);
    EXPECT_FLOAT_EQ(request->GetDownloadProgress(), float(249.6 / 1000.4));
    EXPECT_EQ(request->GetExpectedSize(), 1000);
    EXPECT_FLOAT_EQ(request->GetUploadProgress(), 1.0f);
    // 750 bytes left at 250 bytes per 2 seconds (and a little more while this runs).
    EXPECT_GE(request->GetRemainingTime(), 6.0);
    EXPECT_LT(request->GetRemainingTime(), 7.0);

    // Aborted: stop, and nothing is stored.
    request->SetAbort(true);
    EXPECT_EQ(WebRequestProgressCallback(request, 1000, 1000, 0, 0), -1);
    EXPECT_FLOAT_EQ(request->GetDownloadProgress(), float(249.6 / 1000.4));

    // Done: no time is left.
    request->done = true;
    EXPECT_EQ(request->GetRemainingTime(), 0.0);
}

TEST_F(WebRequestTest, TheEstimateHasAMinimumElapsedTimeAndStaysFiniteBeforeAnyByte)
{
    // A start in the future counts as the minimum elapsed time.
    const double future = GetTimeSinceStartup() + 100.0;
    EXPECT_DOUBLE_EQ(request->EstimateRemainingTime(10, 30, future),
                     20 * HttpDownloadOperation::kMinimumElapsedSeconds / 10);
    EXPECT_EQ(request->EstimateRemainingTime(30, 10, future), 0.0)
        << "more done than expected leaves nothing";

    // No byte yet: the previous estimate, 0 before any.
    EXPECT_EQ(request->EstimateRemainingTime(0, 100, GetTimeSinceStartup() - 1.0), 0.0);
    request->SetStartTime(GetTimeSinceStartup() - 1.0);
    WebRequestProgressCallback(request, 100, 50, 0, 0);
    const double previous = request->GetRemainingTime();
    ASSERT_GT(previous, 0.0);
    EXPECT_EQ(request->EstimateRemainingTime(0, 100, GetTimeSinceStartup() - 1.0), previous);
    WebRequestProgressCallback(request, 100, 0, 0, 0);
    EXPECT_TRUE(std::isfinite(request->GetRemainingTime()));
    EXPECT_EQ(request->GetRemainingTime(), previous);
}

class RecordingTarget : public WorkItemTarget
{
public:
    void SetPriority(int32_t value) override { priority = value; }
    void Complete() override { ++completions; }
    int32_t priority = -1;
    int completions = 0;
};

void* RunUntilQuit(void* data)
{
    auto* request = static_cast<FakeRequest*>(data);
    while (!request->GetThread().IsQuitRequested())
        SleepSeconds(0.001);
    return nullptr;
}

TEST_F(WebRequestTest, PriorityWaitingAndDataReachTheThreadTheWorkItemAndTheCompletionStep)
{
    RecordingTarget target;
    WorkItem item(&target);
    request->SetWorkItem(&item);
    request->GetThread().Start(&RunUntilQuit, request, 0, 0);

    request->SetPriority(Thread::kPriorityHighest);
    EXPECT_EQ(request->GetPriority(), Thread::kPriorityHighest);
    EXPECT_EQ(target.priority, Thread::kPriorityHighest);
    EXPECT_EQ(request->GetThread().GetPriority(), Thread::kPriorityHighest);

    item.SetReady();
    request->WaitUntilFinished();
    EXPECT_FALSE(request->GetThread().IsRunning()) << "joined after the quit request";
    EXPECT_EQ(target.completions, 1) << "the work item is finished here";
    EXPECT_TRUE(item.IsFinished());

    EXPECT_EQ(request->GetDataPointer(), nullptr);
    EXPECT_EQ(request->GetDataLength(), 4);
    EXPECT_EQ(request->GetData(), request->bytes);
    EXPECT_EQ(request->completions, 2);
    EXPECT_TRUE(request->IsStopFlagClear());
    request->SetStop(true);
    EXPECT_FALSE(request->IsStopFlagClear());
    request->SetStartText("GET");
    EXPECT_STREQ(request->GetStartText(), "GET");
    request->Lock();
    request->Unlock();
    request->SetWorkItem(nullptr);
}

} // namespace
