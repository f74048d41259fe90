/*
 * Feeds encoded and undecodable downloads to the handler that turns a response body into a
 * texture, and checks what TryGetTexture then reports. The successful path needs the default job
 * queue running and completes the handler from a second thread, as a transfer would.
 */
#include "TextureTestSupport.h"

#include "app/GlobalJobQueue.h"
#include "gfx/textures/TextureResponseReceiver.h"
#include "images/ImageCodecs.h"

#include <thread>
#include <vector>

namespace
{

// Encodes an 8 x 4 image with every byte 200, as PNG or as JPEG. The result is copied into a
// vector because the encoder's array is local.
std::vector<uint8_t> EncodedDownload(bool png)
{
    std::vector<uint8_t> pixels(8 * 4 * 4, 200);
    ImageRef image(8, 4, 8 * 4, kTexFormatR8G8B8A8, pixels.data());
    DynamicArray<uint8_t> out(MemoryCategory::Default);
    EXPECT_TRUE(png ? EncodeImageToPng(image, out) : EncodeImageToJpeg(image, out, 90));
    return std::vector<uint8_t>(out.data(), out.data() + out.size());
}

class TextureResponseReceiverTest : public TextureTestBase
{
protected:
    TextureResponseReceiver* MakeReceiver(bool readable)
    {
        // Each receiver is remembered so that TearDown can release it, even after a failed
        // assertion.
        receivers.push_back(NewWebHandler<TextureResponseReceiver>(readable));
        return receivers.back();
    }
    void TearDown() override
    {
        // Releases the receivers while the object system and the device still exist; the base
        // TearDown removes both.
        for (TextureResponseReceiver* receiver : receivers)
            receiver->Release();
        TextureTestBase::TearDown();
    }
    std::vector<TextureResponseReceiver*> receivers;
};

TEST_F(TextureResponseReceiverTest, DecodedBodyBecomesAFinishedTextureOnTheJobQueue)
{
    StartDefaultJobQueue();
    for (bool png : {true, false})
    {
        for (bool readable : {true, false})
        {
            TextureResponseReceiver* receiver = MakeReceiver(readable);
            EXPECT_EQ(receiver->GetMakeNonReadable(), !readable);
            const std::vector<uint8_t> bytes = EncodedDownload(png);
            receiver->ReceiveContentLength(uint32_t(bytes.size()));
            receiver->ReceiveData(bytes.data(), bytes.size());
            // The device collects uploads over all four rounds, so only growth since this point
            // shows that this texture was uploaded.
            const size_t uploadsBefore = device->uploads.size();
            // The transfer's worker completes the handler.
            std::thread worker([receiver] { receiver->OnCompleted(); });
            // The worker must have finished completing the handler before this thread asks for the
            // texture.
            worker.join();
            Texture2D* texture = nullptr;
            ASSERT_TRUE(receiver->TryGetTexture(texture));
            ASSERT_NE(texture, nullptr);
            // The receiver made this texture, not Make(), so it is listed by hand for destruction
            // in TearDown.
            made.push_back(texture);
            EXPECT_NE(texture->GetInstanceId(), 0);
            EXPECT_EQ(texture->GetWidth(), 8);
            EXPECT_EQ(texture->GetHeight(), 4);
            EXPECT_EQ(texture->IsReadable(), readable);
            EXPECT_GT(device->uploads.size(), uploadsBefore);
        }
    }
    ShutdownDefaultJobQueue();
}

TEST_F(TextureResponseReceiverTest, NoBytesIsNeverDoneAndUndecodableBytesGiveNoTexture)
{
    TextureResponseReceiver* empty = MakeReceiver(true);
    empty->OnCompleted();
    Texture2D* texture = nullptr;
    // Completion alone is not enough: with no data received the handler stays not done and
    // TryGetTexture returns false.
    EXPECT_FALSE(empty->IsDone());
    EXPECT_FALSE(empty->TryGetTexture(texture));

    for (const char* garbage : {"\x89PNG but not really", "\xFF\xD8 no jpeg", "plain text"})
    {
        TextureResponseReceiver* receiver = MakeReceiver(true);
        receiver->ReceiveData(garbage, std::strlen(garbage));
        receiver->OnCompleted();
        // Undecodable data counts as done: the call returns true and the texture is null, so
        // callers must check both.
        EXPECT_TRUE(receiver->TryGetTexture(texture));
        EXPECT_EQ(texture, nullptr) << garbage;
    }
    EXPECT_TRUE(device->uploads.empty());
}

} // namespace
