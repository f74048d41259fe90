#include "GeneratorPassFixture.h"
#include "images/Image.h"
#include "support/LogCapture.h"

#include <atomic>
#include <cstring>
#include <thread>

class GeneratorImageInputTest : public GeneratorPassTest
{
protected:
    // A material whose image input (generator index 3) is bound to a 4 x 4
    // texture of one colour, or to none.
    GeneratedMaterial* WithImage(PackedColor colour, bool bound = true)
    {
        Texture2D* texture = static_cast<Texture2D*>(
            CreateObjectOfType(Texture2D::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
        EXPECT_TRUE(texture->Reinitialize(4, 4, kTexFormatR8G8B8A8, 0, 1, -1, nullptr));
        std::vector<PackedColor> colours(16, colour);
        texture->SetPixels32(0, colours.data(), 16);
        MaterialInput image = Input("picture", kInputValueImage, bound ? texture->GetInstanceId() : 0);
        image.inputIndex = 3;
        image.inputUid = 1;
        FakeGenerator::Get().descriptors = {9, 9, 9, 1};
        GeneratedMaterial* material = Linked(Graph("Stone", {image}));
        return material;
    }
    // The request made from a second thread while the main thread steps, as
    // the worker makes it during a run; then the posted commands are executed.
    void Request(GeneratedMaterialData& record, uint32_t index, int32_t width, int32_t height, uint8_t code)
    {
        uint8_t request[24] = {};
        std::memcpy(request + 12, &width, 4);
        std::memcpy(request + 16, &height, 4);
        request[20] = code;
        request[21] = 0x5a;
        std::atomic<bool> done{false};
        std::thread worker(
            [&]
            {
                generation->HandleImageInputRequest(record, index, request);
                done.store(true);
            });
        while (!done.load())
            generation->FrameStep(true);
        worker.join();
        generation->FrameStep(true);
    }
    static GeneratedImage RecordOf(const ImageInputBinding& binding)
    {
        GeneratedImage image;
        std::memcpy(&image, binding.generatorImage, sizeof(image));
        return image;
    }
};

TEST_F(GeneratorImageInputTest, EachCodeConvertsTheTexturesPixels)
{
    GeneratedMaterial* material = WithImage(PackedColor{255, 0, 0, 255});
    struct Case
    {
        uint8_t code;
        uint32_t bytesPerPixel;
        std::vector<uint16_t> firstPixel;
    };
    const Case cases[] = {
        {0, 4, {255, 0, 0, 255}},
        {8, 3, {255, 0, 0}},
        {12, 1, {85}},
        {16, 8, {65535, 0, 0, 65535}},
        {24, 6, {65535, 0, 0}},
        {28, 2, {(255 * 256) / 3}},
    };
    for (const Case& c : cases)
    {
        GeneratedMaterialData* record = Record(material);
        Request(*record, 3, 4, 2, c.code);
        const ImageInputBinding& binding = record->imageBindings[0];
        const GeneratedImage image = RecordOf(binding);
        ASSERT_NE(image.pixels, nullptr) << int(c.code);
        EXPECT_EQ(image.width, 4);
        EXPECT_EQ(image.height, 2);
        EXPECT_EQ(image.format, c.code);
        EXPECT_EQ(image.extra, 0);
        EXPECT_EQ(image.mipCount, 0x5a) << "the request's byte 21 is passed on";
        const bool wide = c.code & 16;
        EXPECT_EQ(image.pixels, wide ? binding.wide : binding.decoded->GetImageData()) << int(c.code);
        // Every pixel as the first (the texture has one colour).
        for (uint32_t pixel = 0; pixel < 8; ++pixel)
            for (size_t channel = 0; channel < c.firstPixel.size(); ++channel)
            {
                const uint8_t* at = image.pixels + pixel * c.bytesPerPixel;
                const uint32_t value = wide ? reinterpret_cast<const uint16_t*>(at)[channel] : at[channel];
                ASSERT_EQ(value, c.firstPixel[channel]) << int(c.code) << " pixel " << pixel << " channel " << channel;
            }
    }
    // Each request registered the material as a user of its instance's images.
    const GeneratorHandle handle = material->GetData().generatorHandle->handle;
    ASSERT_EQ(generation->GetImageUsers().count(handle), 1u);
    EXPECT_EQ(generation->GetImageUsers().at(handle).count(material->GetInstanceId()), 1u);
}

TEST_F(GeneratorImageInputTest, DecodedImagesAreReusedForTheSameShapeAndNeverCopied)
{
    GeneratedMaterial* material = WithImage(PackedColor{10, 20, 30, 40});
    GeneratedMaterialData* record = Record(material);
    Request(*record, 3, 4, 4, 0);
    ImageInputBinding& binding = record->imageBindings[0];
    Image* decoded = binding.decoded;
    uint8_t* pixels = decoded->GetImageData();
    // The same size and code: the image stays (its pixels are read again).
    pixels[0] = 0;
    Request(*record, 3, 4, 4, 0);
    EXPECT_EQ(binding.decoded, decoded);
    EXPECT_EQ(binding.decoded->GetImageData(), pixels);
    EXPECT_EQ(pixels[0], 10);
    // Another size: made again.
    Request(*record, 3, 2, 2, 0);
    EXPECT_EQ(binding.decoded->GetWidth(), 2);
    EXPECT_EQ(RecordOf(binding).width, 2);

    // A copy has the texture and the record, not the pixels.
    ImageInputBinding copy = binding;
    EXPECT_EQ(copy.textureId, binding.textureId);
    EXPECT_EQ(copy.decoded, nullptr);
    EXPECT_EQ(copy.wide, nullptr);
    GeneratedMaterialData* copied = Record(material);
    *copied = *record;
    EXPECT_EQ(copied->imageBindings[0].decoded, nullptr);
    Request(*copied, 3, 2, 2, 0);
    EXPECT_NE(copied->imageBindings[0].decoded, nullptr);
    EXPECT_NE(copied->imageBindings[0].decoded, binding.decoded);

    // Released: the decoded images go, the bindings stay.
    ReleaseImageBindingImages(*record);
    EXPECT_EQ(binding.decoded, nullptr);
    EXPECT_EQ(binding.textureId, copy.textureId);
}

TEST_F(GeneratorImageInputTest, AnUnboundInputGivesZeros)
{
    GeneratedMaterial* material = WithImage(PackedColor{255, 255, 255, 255}, false);
    GeneratedMaterialData* record = Record(material);
    for (const uint8_t code : {uint8_t(0), uint8_t(16)})
    {
        Request(*record, 3, 3, 3, code);
        const GeneratedImage image = RecordOf(record->imageBindings[0]);
        const uint32_t bytes = code ? 3 * 3 * 8 : 3 * 3 * 4;
        for (uint32_t i = 0; i < bytes; ++i)
            ASSERT_EQ(image.pixels[i], 0) << int(code) << " byte " << i;
    }
}

TEST_F(GeneratorImageInputTest, BadRequestsAreRefusedWithAnError)
{
    GeneratedMaterial* material = WithImage(PackedColor{255, 0, 0, 255});
    struct Case
    {
        uint32_t index;
        int32_t width;
        int32_t height;
        uint8_t code;
        bool bindings;
    };
    const Case cases[] = {
        {7, 4, 4, 0, true},      // no input with that index
        {3, 4, 4, 0, false},     // the binding position is out of range
        {3, 4, 4, 4, true},      // an unsupported code, logged at once
        {3, 0, 4, 0, true},      // sizes the 16-bit record cannot hold
        {3, 4, -2, 0, true},
        {3, 70000, 4, 12, true},
        {3, 32768, 16384, 16, true}, // 16-bit channels whose bytes pass 32 bits
    };
    for (const Case& c : cases)
    {
        GeneratedMaterialData* record = Record(material);
        if (!c.bindings)
            record->imageBindings.clear();
        LogCapture log;
        Request(*record, c.index, c.width, c.height, c.code);
        ASSERT_EQ(log.Records().size(), 1u) << c.index << " " << c.width << " " << int(c.code);
        EXPECT_EQ(log.Records()[0].mode, 1u);
        EXPECT_EQ(log.Records()[0].instanceId, material->GetInstanceId());
        if (c.bindings)
        {
            EXPECT_EQ(record->imageBindings[0].decoded, nullptr) << "the request is ignored";
        }
    }
}
