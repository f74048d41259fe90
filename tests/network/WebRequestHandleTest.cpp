#include "network/WebRequestHandle.h"

#include "core/threads/Thread.h"
#include "files/DiskCache.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <string>
#include <thread>

namespace
{

// Counts its destruction: attached to a handle, it tells when the handle went.
struct DestructionMark : RefCounted
{
    explicit DestructionMark(int& counter) : counter(counter) {}
    ~DestructionMark() override { ++counter; }
    int& counter;
};

// A stream that refuses its data, as one whose disk is full would.
class RefusingStream : public WebRequestStream
{
public:
    bool Write(const uint8_t*, size_t) override
    {
        m_ErrorText = "no room for the data";
        return false;
    }
    bool Finish() override { return true; }
    bool GetResultFlag() const override { return false; }
    int32_t GetStatus() const override { return 7; }
    int32_t Control(int32_t value) override { return value * 2; }
    RefCounted* TakeResult() override { return nullptr; }
};

WebRequestStream* MakeRefusingStream(const String&)
{
    return new RefusingStream;
}
WebRequestStream* MakeNoStream(const String&)
{
    return nullptr;
}

class WebRequestHandleTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        SetWebRequestStreamFactory(nullptr);
        DestroyWebRequestList();
    }
    // A handle with its creator's reference and an attached mark.
    WebRequestHandle* Make(bool useCache = false)
    {
        WebRequestHandle* handle = WebRequestHandle::Create(String("http://127.0.0.1/pack.bin"), 4096, 3, 9, useCache);
        handle->AddReference();
        handle->SetExtra(new DestructionMark(destroyed));
        return handle;
    }
    int destroyed = 0;
};

TEST_F(WebRequestHandleTest, AFinishedRequestGoesWithItsLastUserOnceTheFrameStepReleasedTheRing)
{
    WebRequestHandle* handle = Make(true);
    EXPECT_EQ(handle->GetReferenceCount(), 2);
    EXPECT_EQ(CountWebRequestsInList(), 1u);
    const String cacheName = handle->GetCacheFileName();
    EXPECT_EQ(cacheName, DiskCacheFileName(String("http://127.0.0.1/pack.bin"), 4096, 3));
    ASSERT_EQ(cacheName.size(), 40u);
    for (char c : cacheName)
        EXPECT_TRUE(std::isxdigit(static_cast<unsigned char>(c))) << cacheName.c_str();
    EXPECT_NE(cacheName, DiskCacheFileName(String("http://127.0.0.1/pack.bin"), 4096, 4)) << "a new version";

    const uint8_t first[] = {1, 2, 3};
    const uint8_t last[] = {4, 5};
    handle->OnData(first, sizeof first, false);
    EXPECT_EQ(handle->GetStatus(), 1);
    ReleaseCompletedWebRequests();
    EXPECT_TRUE(handle->IsLinked()) << "not complete yet";
    handle->OnData(last, sizeof last, true);
    EXPECT_TRUE(handle->IsComplete());
    EXPECT_FALSE(handle->IsFailed());
    EXPECT_TRUE(handle->GetStreamResultFlag());
    EXPECT_EQ(handle->GetBytesReceived(), 5u);
    EXPECT_EQ(handle->GetStatus(), 2);
    EXPECT_EQ(handle->Forward(5), 0);

    ReleaseCompletedWebRequests();
    EXPECT_TRUE(handle->IsReleased());
    EXPECT_FALSE(handle->IsLinked());
    EXPECT_EQ(handle->GetReferenceCount(), 1);
    auto* bytes = static_cast<WebRequestBytes*>(handle->GetResult());
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(bytes->bytes, (std::vector<uint8_t>{1, 2, 3, 4, 5}));
    EXPECT_EQ(handle->GetResult(), bytes) << "made once";
    EXPECT_EQ(handle->GetStatus(), 0) << "the stream went with the result";
    EXPECT_EQ(destroyed, 0);
    handle->Release();
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(CountWebRequestsInList(), 0u);
}

TEST_F(WebRequestHandleTest, AFailedRequestStaysInTheRingUntilEveryUserReleasedIt)
{
    SetWebRequestStreamFactory(&MakeRefusingStream);
    WebRequestHandle* handle = Make();
    handle->AddReference(); // the request thread's
    EXPECT_TRUE(handle->GetCacheFileName().empty()) << "no cache asked for";
    const uint8_t data[] = {1};
    handle->OnData(data, sizeof data, true);
    EXPECT_TRUE(handle->IsComplete());
    ASSERT_TRUE(handle->IsFailed());
    EXPECT_STREQ(handle->GetErrorText().c_str(), "no room for the data");
    EXPECT_EQ(handle->GetResult(), nullptr);
    EXPECT_EQ(handle->GetStatus(), 7);
    EXPECT_EQ(handle->Forward(4), 8);

    for (int frame = 0; frame < 3; ++frame)
        ReleaseCompletedWebRequests();
    EXPECT_TRUE(handle->IsLinked());
    EXPECT_FALSE(handle->IsReleased());
    EXPECT_EQ(handle->GetReferenceCount(), 3);
    handle->WaitUntilComplete();
    EXPECT_TRUE(handle->IsLinked()) << "a failed wait keeps the ring's reference";
    handle->Release();
    EXPECT_EQ(CountWebRequestsInList(), 1u);
    EXPECT_EQ(destroyed, 0);
    handle->Release();
    EXPECT_EQ(destroyed, 1) << "the ring's reference alone keeps nothing";
    EXPECT_EQ(CountWebRequestsInList(), 0u);
    ReleaseCompletedWebRequests();
}

TEST_F(WebRequestHandleTest, ARequestLetGoBeforeCompletionIsDestroyedAtOnceAndNoFrameStepTouchesIt)
{
    WebRequestHandle* kept = Make();
    WebRequestHandle* dropped = Make();
    EXPECT_EQ(CountWebRequestsInList(), 2u);
    const uint8_t data[] = {1, 2};
    dropped->OnData(data, sizeof data, false);
    dropped->Release();
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(CountWebRequestsInList(), 1u);
    // The sanitizers see any touch of the freed handle.
    ReleaseCompletedWebRequests();
    ReleaseCompletedWebRequests();
    EXPECT_EQ(destroyed, 1);
    EXPECT_TRUE(kept->IsLinked());
    kept->Release();
    EXPECT_EQ(destroyed, 2);
}

TEST_F(WebRequestHandleTest, AUrlWithoutAStreamEndsAtOnceAsFailed)
{
    SetWebRequestStreamFactory(&MakeNoStream);
    WebRequestHandle* handle = Make(true);
    const uint8_t data[] = {1};
    handle->OnData(data, sizeof data, true);
    handle->WaitUntilComplete();
    EXPECT_TRUE(handle->IsFailed());
    EXPECT_FALSE(handle->GetErrorText().empty());
    EXPECT_EQ(handle->GetBytesReceived(), 0u);
    EXPECT_EQ(handle->GetStatus(), 0);
    EXPECT_EQ(handle->Forward(3), 0);
    EXPECT_TRUE(handle->GetCacheFileName().empty());
    ReleaseCompletedWebRequests();
    EXPECT_TRUE(handle->IsLinked());
    handle->Release();
    EXPECT_EQ(destroyed, 1);
}

TEST_F(WebRequestHandleTest, ARequestThreadFeedsWhileTheMainThreadWaitsAndRunsFrames)
{
    WebRequestHandle* handle = Make();
    handle->AddReference(); // the request thread's
    std::thread feeder([handle] {
        for (uint8_t piece = 0; piece < 50; ++piece)
        {
            handle->OnData(&piece, 1, piece == 49);
            SleepSeconds(0.0);
        }
        handle->Release();
    });
    std::atomic<bool> framesDone{false};
    std::thread frames([&] {
        for (int frame = 0; frame < 200; ++frame)
            ReleaseCompletedWebRequests();
        framesDone = true;
    });
    handle->WaitUntilComplete();
    feeder.join();
    frames.join();
    EXPECT_TRUE(framesDone);
    EXPECT_FALSE(handle->IsLinked());
    EXPECT_TRUE(handle->IsReleased());
    auto* bytes = static_cast<WebRequestBytes*>(handle->GetResult());
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(bytes->bytes.size(), 50u);
    EXPECT_EQ(bytes->bytes[49], 49);
    handle->Release();
    EXPECT_EQ(destroyed, 1);
}

TEST_F(WebRequestHandleTest, DestroyingTheListTakesTheRingsReferenceOfEveryHandle)
{
    // One only the ring holds, one a user still holds.
    WebRequestHandle::Create(String("http://127.0.0.1/a"), 0, 0, 0, false);
    WebRequestHandle* held = Make();
    EXPECT_EQ(CountWebRequestsInList(), 2u);
    DestroyWebRequestList();
    EXPECT_EQ(CountWebRequestsInList(), 0u);
    EXPECT_FALSE(held->IsLinked());
    EXPECT_EQ(held->GetReferenceCount(), 1);
    EXPECT_EQ(destroyed, 0);
    held->Release();
    EXPECT_EQ(destroyed, 1);
    // A new handle makes a new list.
    WebRequestHandle* again = Make();
    EXPECT_EQ(CountWebRequestsInList(), 1u);
    again->Release();
}

} // namespace
