#include "network/WebHandlers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace
{

struct ReleaseBody
{
    void operator()(RequestBodySource* source) const { source->Release(); }
};
struct ReleaseReceiver
{
    void operator()(ResponseReceiver* receiver) const { receiver->Release(); }
};
using BodyPointer = std::unique_ptr<RequestBodySource, ReleaseBody>;
using ReceiverPointer = std::unique_ptr<BufferResponseReceiver, ReleaseReceiver>;

ReceiverPointer NewBufferReceiver()
{
    return ReceiverPointer(NewWebHandler<BufferResponseReceiver>());
}

} // namespace

TEST(RawRequestBodySourceTest, EmptyArrayIsRefusedAndNoArrayHasNoBody)
{
    const uint8_t byte = 1;
    EXPECT_EQ(RawRequestBodySource::Create(true, &byte, 0), nullptr);
    EXPECT_EQ(RawRequestBodySource::Create(true, &byte, -4), nullptr);

    BodyPointer none(RawRequestBodySource::Create(false, nullptr, 0));
    ASSERT_NE(none, nullptr);
    char buffer[8];
    EXPECT_EQ(none->Read(buffer, 1, sizeof buffer), kBodySourceReadFailure);
    EXPECT_EQ(none->GetDataLength(), 0u);
    EXPECT_EQ(none->GetData(), nullptr);
    EXPECT_FLOAT_EQ(none->GetProgress(), 1.0f);
    EXPECT_EQ(none->GetReferenceCount(), 1);
}

TEST(RawRequestBodySourceTest, ReadsHandOutTheCopiedBytesAndResetStartsAgain)
{
    std::string text = "0123456789";
    BodyPointer source(RawRequestBodySource::Create(true, text.data(), int32_t(text.size())));
    ASSERT_NE(source, nullptr);
    text[0] = 'X'; // the handler keeps its own copy
    char buffer[16] = {};
    EXPECT_EQ(source->Read(buffer, 2, 2), 4u);
    EXPECT_EQ(std::string(buffer, 4), "0123");
    EXPECT_FLOAT_EQ(source->GetProgress(), 0.4f);
    EXPECT_EQ(source->Read(buffer, 1, 16), 6u);
    EXPECT_EQ(std::string(buffer, 6), "456789");
    EXPECT_EQ(source->GetBytesSent(), 10u);
    EXPECT_FLOAT_EQ(source->GetProgress(), 1.0f);
    EXPECT_EQ(source->Read(buffer, 1, 16), 0u);
    source->Reset();
    EXPECT_EQ(source->Read(buffer, 1, 3), 3u);
    EXPECT_EQ(std::string(buffer, 3), "012");
}

TEST(RawRequestBodySourceTest, SharedReferencesKeepItAlive)
{
    const char data[] = "ab";
    RawRequestBodySource* source = RawRequestBodySource::Create(true, data, 2);
    source->AddReference();
    EXPECT_EQ(source->GetReferenceCount(), 2);
    source->Release();
    EXPECT_EQ(source->GetDataLength(), 2u);
    source->Release();
}

TEST(BufferResponseReceiverTest, UnknownLengthGrowsAndProgressStaysAtMostOne)
{
    ReceiverPointer receiver = NewBufferReceiver();
    EXPECT_FLOAT_EQ(receiver->GetProgress(), 0.0f);
    EXPECT_EQ(receiver->GetText(), "");
    EXPECT_EQ(receiver->GetDataLength(), 0u);
    const std::string piece(1000, 'x');
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_EQ(receiver->ReceiveData(piece.data(), piece.size()), piece.size());
        const float progress = receiver->GetProgress();
        EXPECT_GT(progress, 0.0f);
        EXPECT_LE(progress, 1.0f);
    }
    EXPECT_EQ(receiver->GetReceivedCount(), 5000u);
    EXPECT_EQ(receiver->GetDataLength(), 5000u);
    EXPECT_FALSE(receiver->IsDone());
    receiver->OnCompleted();
    EXPECT_TRUE(receiver->IsDone());
    EXPECT_FLOAT_EQ(receiver->GetProgress(), 1.0f);
}

TEST(BufferResponseReceiverTest, AnnouncedLengthIsReservedAndDrivesProgress)
{
    ReceiverPointer receiver = NewBufferReceiver();
    receiver->ReceiveContentLength(8);
    EXPECT_EQ(receiver->GetExpectedLength(), 8u);
    EXPECT_EQ(receiver->GetReservedBytes(), 8u);
    receiver->ReceiveData("abcd", 4);
    EXPECT_FLOAT_EQ(receiver->GetProgress(), 0.5f);
    receiver->ReceiveData("efghij", 6); // more than announced
    EXPECT_EQ(receiver->GetText(), "abcdefghij");
    EXPECT_LE(receiver->GetProgress(), 1.0f);
}

TEST(BufferResponseReceiverTest, HugeAnnouncedLengthReservesOnlyAheadLimit)
{
    ReceiverPointer receiver = NewBufferReceiver();
    const uint32_t announced = 0xFFFFFFF0u;
    receiver->ReceiveContentLength(announced);
    EXPECT_EQ(receiver->GetExpectedLength(), announced);
    EXPECT_EQ(receiver->GetReservedBytes(), kMaxReserveAhead);
    receiver->ReceiveData("abcd", 4);
    EXPECT_EQ(receiver->GetText(), "abcd");
    EXPECT_LT(receiver->GetProgress(), 0.001f);
}
