#include "gfx/textures/GeneratedTexture.h"
#include "gfx/textures/TextureTestSupport.h"
#include "images/Image.h"
#include "object/serialize/ReferenceRemapper.h"
#include "object/serialize/SwappedBinaryReader.h"
#include "support/LogCapture.h"

#include "../../object/serialize/BinaryTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

// The owner the texture asks: readable or not, and the rebinds it was asked for.
struct OwnerStandIn
{
    // Function-local statics hold the state because the hooks are installed globally and their
    // lambdas capture nothing.
    static bool& Readable()
    {
        static bool readable = false;
        return readable;
    }
    static std::vector<std::pair<int32_t, Texture*>>& Rebinds()
    {
        static std::vector<std::pair<int32_t, Texture*>> rebinds;
        return rebinds;
    }
    static void Install()
    {
        // The statics outlive a single test, so both are reset before the hooks are installed
        // again.
        Readable() = false;
        Rebinds().clear();
        GeneratedTextureOwnerHooks hooks;
        hooks.wantsReadableOutputs = [](const SceneObject&) { return Readable(); };
        hooks.rebindTextures = [](SceneObject&, int32_t source, Texture& texture)
        { Rebinds().push_back({source, &texture}); };
        SetGeneratedTextureOwnerHooks(hooks);
    }
};

class GeneratedTextureTest : public TextureTestBase
{
protected:
    void SetUp() override
    {
        // The hook is set before the base set-up, and the owner hooks are installed once that has
        // finished.
        registerMore = &RegisterGeneratedTextureClass;
        TextureTestBase::SetUp();
        OwnerStandIn::Install();
    }
    void TearDown() override
    {
        SetGeneratedTextureOwnerHooks({});
        TextureTestBase::TearDown();
    }
    // A generated RGBA image of the size with mip count 0 and its own bytes.
    GeneratedImage Rgba(uint16_t width, uint16_t height, uint8_t code = 0)
    {
        // Eight bytes per texel leave room for an RGBA image with its full chain: 256 x 64 gets
        // 131072 bytes and needs 87388. The cast to size_t keeps the product of two large 16-bit
        // sizes from overflowing int.
        pixelBuffers.emplace_back(size_t(width) * height * 8, uint8_t(0x3c));
        GeneratedImage image;
        image.pixels = pixelBuffers.back().data();
        image.width = width;
        image.height = height;
        image.format = code;
        return image;
    }
    // Images point into these buffers. When the outer vector grows it moves the inner ones, which
    // keep their heap memory, so earlier pixel pointers stay valid.
    std::vector<std::vector<uint8_t>> pixelBuffers;
};

TEST_F(GeneratedTextureTest, StoredFormIsByteExactInEveryPass)
{
    GeneratedTexture* texture = Make<GeneratedTexture>();
    texture->SetName("Out");
    texture->SetOwnerReference(77);
    // The fields get different values, so that two fields written in the wrong order change the
    // bytes.
    MaterialOutput& output = texture->GetOutput();
    output.outputIdentifier = 0x0000000500000003ull;
    output.outputUid = 9;
    output.alphaSourceUid = 4;
    output.alphaSourceIdentifier = 0x0000000600000002ull;
    output.alphaChannel = 1;
    output.remapSwitch = 2;
    output.linkerOption = 3;
    output.formatSetting = 7;
    texture->GetSamplerSettings().filterMode = 2;
    texture->GetKeptPixels().ResizeInitialized(3);
    texture->GetKeptPixels()[1] = 0xab;
    texture->GetStoredInfo() = {1, 1, 1, kTexFormatA8};
    texture->SetUsageMode(2);
    texture->SetColorSpace(1);

    StoredBytes expected;
    // The name is a length, its three characters and one byte of padding up to the next multiple
    // of four.
    expected.Put<uint32_t>(3).Put('O').Put('u').Put('t').Pad();
    // The owner reference takes 12 bytes: the 32-bit id and a 64-bit zero.
    expected.Put<int32_t>(77).Put<int64_t>(0);
    expected.Put<uint64_t>(0x0000000500000003ull).Put<uint32_t>(9).Put<uint32_t>(4).Put<uint64_t>(0x0000000600000002ull);
    // Two single bytes are followed by two bytes of padding before the next 32-bit field.
    expected.Put<uint8_t>(1).Put<uint8_t>(2).Pad();
    // The format setting is written as it is.
    expected.Put<int32_t>(3).Put<int32_t>(7);
    expected.Put<int32_t>(2).Put<int32_t>(1).Put<float>(0.0f).Put<int32_t>(0);
    // The kept pixels are a count and three bytes, of which only the middle one was set, and then
    // one byte of padding.
    expected.Put<uint32_t>(3).Put<uint8_t>(0).Put<uint8_t>(0xab).Put<uint8_t>(0).Pad();
    expected.Put<int32_t>(1).Put<int32_t>(1).Put<int32_t>(1).Put<int32_t>(kTexFormatA8);
    // This second image description belongs to the uploaded image. Nothing was uploaded, so it
    // holds the defaults.
    expected.Put<int32_t>(0).Put<int32_t>(0).Put<int32_t>(0).Put<int32_t>(kGeneratedImageNoFormat);
    expected.Put<int32_t>(2).Put<int32_t>(1);
    const std::vector<uint8_t> bytes = WriteWith([&](auto& pass) { texture->Transfer(pass); });
    EXPECT_EQ(bytes, expected.data);
    // ... and clamped after it.
    EXPECT_EQ(texture->GetOutput().formatSetting, 0);

    // Serves both the plain and the byte-swapped read. The ASSERT before the indexing leaves only
    // this lambda on failure, so the test itself goes on.
    auto check = [&](GeneratedTexture& back)
    {
        EXPECT_STREQ(back.GetName(), "Out");
        EXPECT_EQ(back.GetOwnerReference(), 77);
        EXPECT_EQ(back.GetOutput().outputIdentifier, 0x0000000500000003ull);
        EXPECT_EQ(back.GetOutput().alphaSourceIdentifier, 0x0000000600000002ull);
        EXPECT_EQ(back.GetOutput().remapSwitch, 2);
        EXPECT_EQ(back.GetOutput().linkerOption, 3);
        // A stored setting of 7 reads back as 0.
        EXPECT_EQ(back.GetOutput().formatSetting, 0);
        EXPECT_EQ(back.GetSamplerSettings().filterMode, 2);
        ASSERT_EQ(back.GetKeptPixels().size(), 3u);
        EXPECT_EQ(back.GetKeptPixels()[1], 0xab);
        EXPECT_EQ(back.GetStoredInfo(), (GeneratedImageInfo{1, 1, 1, kTexFormatA8}));
        EXPECT_EQ(back.GetUploadedInfo(), GeneratedImageInfo());
        EXPECT_EQ(back.GetUsageMode(), 2);
        EXPECT_EQ(back.GetColorSpace(), 1);
    };
    GeneratedTexture* plain = Make<GeneratedTexture>();
    EXPECT_EQ(ReadWith(bytes, [&](auto& pass) { plain->Transfer(pass); }), bytes.size());
    check(*plain);
    // The first write clamped the setting to 0 in the object, so 7 is put back for the swapped
    // stream to carry it too.
    texture->GetOutput().formatSetting = 7;
    // MirroredWriter produces the byte-swapped stream that SwappedBinaryReader reads, and its
    // length has to equal the plain one.
    const std::vector<uint8_t> mirrored = WriteWith<MirroredWriter>([&](auto& pass) { texture->Transfer(pass); });
    GeneratedTexture* swapped = Make<GeneratedTexture>();
    EXPECT_EQ(ReadWith<SwappedBinaryReader>(mirrored, [&](auto& pass) { swapped->Transfer(pass); }), bytes.size());
    check(*swapped);

    // The reference pass visits the owner and clamps the setting.
    struct Seen : ReferenceRemapFunction
    {
        InstanceId Remap(InstanceId id, uint32_t) override
        {
            ids.push_back(id);
            // The changed id shows that the result is written back to the reference: 77 becomes
            // 78.
            return id + 1;
        }
        std::vector<InstanceId> ids;
    } seen;
    ReferenceRemapper remapper(0, true);
    remapper.SetFunction(&seen);
    // Another value out of range, since the write above has already clamped the 7.
    texture->GetOutput().formatSetting = 9;
    texture->Transfer(remapper);
    EXPECT_EQ(seen.ids, std::vector<InstanceId>{77});
    EXPECT_EQ(texture->GetOwnerReference(), 78);
    EXPECT_EQ(texture->GetOutput().formatSetting, 0);
}

TEST_F(GeneratedTextureTest, WakingShowsThePlaceholderOrTheKeptPixels)
{
    GeneratedTexture* empty = Make<GeneratedTexture>();
    empty->WakeAfterLoad(0);
    ASSERT_EQ(device->uploads.size(), 1u);
    // This reference points into the upload list and is only used before the next upload, which
    // may move the list's elements.
    const UploadRecord& placeholder = device->uploads[0];
    EXPECT_EQ(placeholder.textureId, empty->GetTextureId());
    EXPECT_EQ(placeholder.parameters.format, kTexFormatA8R8G8B8);
    EXPECT_EQ(placeholder.parameters.width, 1);
    EXPECT_EQ(placeholder.parameters.mipCount, 1);
    EXPECT_EQ(placeholder.parameters.uploadFlags, 1u);
    // One texel in alpha, red, green, blue order, which is opaque blue.
    EXPECT_EQ(placeholder.firstBytes, (std::vector<uint8_t>{0xff, 0x00, 0x00, 0xff}));
    EXPECT_EQ(empty->GetOutput().uploadState, kUploadPlaceholder);
    EXPECT_EQ(empty->GetOutput().textureId, empty->GetInstanceId());
    EXPECT_EQ(FindTextureById(empty->GetTextureId()), empty);
    // The format setting 0 gives BC3.
    EXPECT_EQ(empty->GetOutput().effectiveFormat, kTexFormatBC3);

    GeneratedTexture* kept = Make<GeneratedTexture>();
    // 2 x 2 texels of 4 bytes, exactly what the description set below asks for.
    kept->GetKeptPixels().ResizeInitialized(2 * 2 * 4);
    kept->GetKeptPixels()[0] = 0x11;
    kept->GetStoredInfo() = {2, 2, 1, kTexFormatR8G8B8A8};
    kept->WakeAfterLoad(0);
    ASSERT_EQ(device->uploads.size(), 2u);
    EXPECT_EQ(device->uploads[1].parameters.width, 2);
    EXPECT_EQ(device->uploads[1].parameters.format, kTexFormatR8G8B8A8);
    EXPECT_EQ(device->uploads[1].firstBytes[0], 0x11);
    EXPECT_EQ(kept->GetOutput().uploadState, kUploadStored);
    // Once on the device the kept bytes are released, and the stored description is taken over as
    // the uploaded one.
    EXPECT_TRUE(kept->GetKeptPixels().empty());
    EXPECT_EQ(kept->GetUploadedInfo(), kept->GetStoredInfo());

    // Unloading deletes the device texture and returns the state to none, but the texture object
    // lives on.
    kept->UnloadFromDevice();
    EXPECT_EQ(device->deleted, std::vector<int32_t>{kept->GetTextureId()});
    EXPECT_EQ(kept->GetOutput().uploadState, kUploadNone);

    // A destroyed texture leaves the id map and gives its device texture back.
    const int32_t id = empty->GetTextureId();
    Destroy(empty);
    EXPECT_EQ(FindTextureById(id), nullptr);
    EXPECT_EQ(device->deleted.back(), id);
    EXPECT_EQ(device->released.back(), id);
}

TEST_F(GeneratedTextureTest, StoredPixelsShorterThanTheirChainUploadTheLevelsTheyHold)
{
    // A generated image kept its top level only, while the info names 3 levels.
    GeneratedTexture* texture = Make<GeneratedTexture>();
    // 64 bytes hold the 4 x 4 level alone; all three levels would need (16 + 4 + 1) x 4 = 84
    // bytes. The upload therefore lowers the mip count to 1.
    texture->GetKeptPixels().ResizeInitialized(4 * 4 * 4);
    texture->GetStoredInfo() = {4, 4, 3, kTexFormatR8G8B8A8};
    texture->UploadStoredImage();
    ASSERT_EQ(device->uploads.size(), 1u);
    EXPECT_EQ(device->uploads[0].parameters.mipCount, 1);
    EXPECT_LE(device->uploads[0].parameters.dataSize, 64u);
    EXPECT_EQ(texture->GetOutput().uploadState, kUploadStored);

    // Bytes that do not hold the top level: dropped with one error, the placeholder shown.
    GeneratedTexture* torn = Make<GeneratedTexture>();
    // Ten bytes are fewer than the 64 of the top level, so not even one level can be uploaded.
    torn->GetKeptPixels().ResizeInitialized(10);
    torn->GetStoredInfo() = {4, 4, 1, kTexFormatR8G8B8A8};
    // The capture starts just before waking, so the single record counted below comes from that
    // call.
    LogCapture log;
    torn->WakeAfterLoad(0);
    EXPECT_EQ(log.Records().size(), 1u);
    ASSERT_EQ(device->uploads.size(), 2u);
    EXPECT_EQ(device->uploads[1].parameters.width, 1);
    EXPECT_EQ(torn->GetOutput().uploadState, kUploadPlaceholder);
    EXPECT_TRUE(torn->GetKeptPixels().empty());
    // The description is reset together with the bytes, so no later step can take it for a valid
    // image.
    EXPECT_EQ(torn->GetStoredInfo().width, 0);
}

TEST_F(GeneratedTextureTest, GeneratedImagesKeepTheDeviceTextureWhileTheirShapeStays)
{
    GeneratedTexture* texture = Make<GeneratedTexture>();
    texture->WakeAfterLoad(0);
    // Only the uploads are cleared. The placeholder's device texture still exists, and its
    // deletion is counted below.
    device->uploads.clear();
    GeneratedImage image = Rgba(256, 64);
    texture->UploadGeneratedImage(image);
    // The image came in with a mip count of 0 and gets the full chain written back: 256 down to 1
    // makes 9 levels.
    EXPECT_EQ(image.mipCount, 9);
    ASSERT_EQ(device->uploads.size(), 1u);
    EXPECT_EQ(device->uploads[0].parameters.mipCount, 9);
    EXPECT_EQ(device->deleted.size(), 1u) << "the placeholder goes";
    EXPECT_EQ(texture->GetOutput().uploadState, kUploadGenerated);
    EXPECT_TRUE(texture->HasGeneratedImage());

    // Size and format match the previous image, so the device texture is reused and the deletion
    // count stays at 1.
    GeneratedImage same = Rgba(256, 64);
    texture->UploadGeneratedImage(same);
    EXPECT_EQ(device->deleted.size(), 1u);
    // Halving the width changes the shape to 8 levels. The old device texture no longer fits and
    // is deleted.
    GeneratedImage other = Rgba(128, 64);
    texture->UploadGeneratedImage(other);
    EXPECT_EQ(device->deleted.size(), 2u);
    EXPECT_EQ(texture->GetUploadedInfo(), (GeneratedImageInfo{128, 64, 8, kTexFormatR8G8B8A8}));
    // Without a readable owner nothing is kept.
    EXPECT_TRUE(texture->GetKeptPixels().empty());
}

TEST_F(GeneratedTextureTest, ReadableOwnersKeepTheTopLevelAndTheRebindFlagRepointsThem)
{
    GeneratedTexture* texture = Make<GeneratedTexture>();
    Texture2D* owner = Make<Texture2D>();
    // The readable hook is asked about an owner, so the texture needs one attached before its
    // images can be kept.
    texture->AttachOwner(owner);
    OwnerStandIn::Readable() = true;
    // Code 17 maps to BC3. The owner wants readable outputs, but compressed blocks are still not
    // kept.
    GeneratedImage compressed = Rgba(8, 8, 17);
    texture->UploadGeneratedImage(compressed);
    EXPECT_TRUE(texture->GetKeptPixels().empty()) << "BC3 is not kept";
    GeneratedImage image = Rgba(8, 4);
    image.pixels[0] = 0x5e;
    texture->UploadGeneratedImage(image);
    // Only the 8 x 4 top level is kept, 128 bytes, although the description below names the 4
    // levels that were uploaded. Uploading stored pixels has to cope with such a short chain.
    ASSERT_EQ(texture->GetKeptPixels().size(), 8u * 4u * 4u);
    EXPECT_EQ(texture->GetKeptPixels()[0], 0x5e);
    EXPECT_EQ(texture->GetStoredInfo(), (GeneratedImageInfo{8, 4, 4, kTexFormatR8G8B8A8}));
    // The original texture has no rebind pending, so its uploads leave the owner's properties
    // alone.
    EXPECT_TRUE(OwnerStandIn::Rebinds().empty());

    // A clone re-points the owner's properties at its first generated upload, once.
    GeneratedTexture* clone = GeneratedTexture::CloneForMaterial(texture, owner);
    // The clone did not come from Make, so it is entered by hand in the fixture's list of made
    // objects.
    made.push_back(clone);
    EXPECT_NE(clone->GetInstanceId(), texture->GetInstanceId());
    EXPECT_EQ(clone->GetOutput().textureId, clone->GetInstanceId());
    EXPECT_EQ(clone->GetSourceTextureId(), texture->GetTextureId());
    EXPECT_EQ(clone->GetOwnerReference(), owner->GetInstanceId());
    // Masking with both flags checks two things at once: the rebind flag is set and the other one
    // is clear.
    EXPECT_EQ(clone->GetOutput().deviceFlags & (kOutputRebindPending | kOutputClearedByClone), kOutputRebindPending);
    GeneratedImage next = Rgba(8, 4);
    clone->UploadGeneratedImage(next);
    // The second upload must not ask for a rebind again, because the first one uses up the pending
    // flag.
    clone->UploadGeneratedImage(next);
    ASSERT_EQ(OwnerStandIn::Rebinds().size(), 1u);
    // The owner is told the id of the source texture, which its properties still refer to, along
    // with the clone that takes its place.
    EXPECT_EQ(OwnerStandIn::Rebinds()[0].first, texture->GetTextureId());
    EXPECT_EQ(OwnerStandIn::Rebinds()[0].second, clone);
}

TEST_F(GeneratedTextureTest, CloningTakesTheSourcesDescriptionNameUsageAndColourSpace)
{
    GeneratedTexture* source = Make<GeneratedTexture>();
    source->SetName("Albedo");
    source->SetUsageMode(3);
    source->SetColorSpace(1);
    source->GetOutput().outputUid = 12;
    source->GetOutput().linkerOption = 5;
    // A null owner is accepted and leaves the clone with reference 0.
    GeneratedTexture* clone = GeneratedTexture::CloneForMaterial(source, nullptr);
    made.push_back(clone);
    EXPECT_STREQ(clone->GetName(), "Albedo");
    EXPECT_EQ(clone->GetUsageMode(), 3);
    EXPECT_EQ(clone->GetColorSpace(), 1);
    EXPECT_EQ(clone->GetOutput().outputUid, 12u);
    EXPECT_EQ(clone->GetOutput().linkerOption, 5);
    // The snapshot is filled from the source's usage mode, so the clone's effective format can be
    // worked out from it.
    EXPECT_EQ(clone->GetOutput().usageSnapshot, 3);
    EXPECT_EQ(clone->GetOwnerReference(), 0);
    EXPECT_EQ(clone->GetOwner(), nullptr);
}

TEST_F(GeneratedTextureTest, FormatsAndEffectiveFormats)
{
    for (const auto& [code, format] : {std::pair{0, kTexFormatR8G8B8A8}, {1, kTexFormatBC1}, {7, kTexFormatPVRTC4RGBA},
                                       {11, kTexFormatCompressed34}, {17, kTexFormatBC3}})
        EXPECT_EQ(GeneratedTexture::MapGeneratorFormat(code), format) << code;
    {
        LogCapture log;
        // Code 3 has no mapping. It falls back to uncompressed RGBA and logs one message that
        // contains the code.
        EXPECT_EQ(GeneratedTexture::MapGeneratorFormat(3), kTexFormatR8G8B8A8);
        ASSERT_EQ(log.Records().size(), 1u);
        EXPECT_NE(log.Records()[0].message.find('3'), std::string::npos);
    }
    GeneratedTexture* texture = Make<GeneratedTexture>();
    struct Case
    {
        int32_t setting;
        int32_t snapshot;
        TextureFormat format;
    };
    // With setting 2 the snapshot decides: 3 and 4 give BC3, 0 gives BC1. In these rows setting 0
    // gives BC3, and settings 1 and 3 give uncompressed RGBA.
    for (const Case& c : {Case{2, 3, kTexFormatBC3}, Case{2, 4, kTexFormatBC3}, Case{2, 0, kTexFormatBC1},
                          Case{0, 0, kTexFormatBC3}, Case{1, 3, kTexFormatR8G8B8A8}, Case{3, 0, kTexFormatR8G8B8A8}})
    {
        texture->GetOutput().formatSetting = c.setting;
        texture->GetOutput().usageSnapshot = c.snapshot;
        // The mode differs from every snapshot in the table. If it were taken over before the
        // format is chosen, the three rows with setting 2 would all give the same format; it must
        // become the snapshot afterwards.
        texture->SetUsageMode(1);
        texture->UpdateEffectiveFormat();
        EXPECT_EQ(texture->GetOutput().effectiveFormat, c.format) << c.setting << " " << c.snapshot;
        EXPECT_EQ(texture->GetOutput().usageSnapshot, 1);
    }
}

TEST_F(GeneratedTextureTest, ReadingPixels)
{
    GeneratedTexture* texture = Make<GeneratedTexture>();
    std::vector<uint8_t> out(2 * 2 * 4, 0);
    const ImageRef destination(2, 2, 8, kTexFormatR8G8B8A8, out.data());
    {
        // A format setting other than 1: a warning.
        LogCapture log;
        EXPECT_FALSE(texture->ReadPixels(destination));
        ASSERT_EQ(log.Records().size(), 1u);
        EXPECT_EQ(log.Records()[0].mode, 0x200u);
    }
    // Setting 1 is the uncompressed choice and the only one that lets reading get past the
    // warning.
    texture->GetOutput().formatSetting = 1;
    {
        // No kept pixels: false without a message.
        LogCapture log;
        EXPECT_FALSE(texture->ReadPixels(destination));
        EXPECT_TRUE(log.Records().empty());
    }
    texture->GetKeptPixels().ResizeInitialized(16);
    // Each byte holds its own index, so the copied bytes show directly where they came from.
    for (uint32_t i = 0; i < 16; ++i)
        texture->GetKeptPixels()[i] = uint8_t(i);
    texture->GetStoredInfo() = {2, 2, 1, kTexFormatR8G8B8A8};
    EXPECT_TRUE(texture->ReadPixels(destination));
    EXPECT_EQ(out[5], 5);

    // Extraction: straight into RGBA, through a temporary into another format.
    std::fill(out.begin(), out.end(), 0);
    EXPECT_TRUE(texture->ExtractImage(destination, 0, false, 0));
    EXPECT_EQ(out[15], 15);
    Image rgb(2, 2, kTexFormatR8G8B8);
    EXPECT_TRUE(texture->ExtractImage(rgb, 0, false, 0));
    // Three-byte pixels put the second red at offset 3, while in the four-byte source it is byte
    // 4, whose value is 4.
    EXPECT_EQ(rgb.GetRowPtr(0)[3], 4) << "the second pixel's red";
}

TEST_F(GeneratedTextureTest, DescriptionsKeepTheTexturesDeviceStateAndAlphaSourcesResolve)
{
    GeneratedTexture* texture = Make<GeneratedTexture>();
    // Waking uploads the placeholder, which gives the texture the device state that the new
    // description must not overwrite.
    texture->WakeAfterLoad(0);
    MaterialOutput output;
    output.outputUid = 3;
    // State and flags are zero in the incoming description, so a plain copy of the whole struct
    // would lose the placeholder state and the device texture flag.
    output.uploadState = 0;
    output.deviceFlags = 0;
    texture->SetMaterialOutput(output);
    EXPECT_EQ(texture->GetOutput().outputUid, 3u);
    EXPECT_EQ(texture->GetOutput().uploadState, kUploadPlaceholder);
    EXPECT_NE(texture->GetOutput().deviceFlags & kOutputDeviceTexture, 0u);
    EXPECT_EQ(texture->GetOutput().alive, 0);

    MaterialOutput outputs[3];
    // The uid links the entries: output 1 names 5 as its alpha source and finds output 0, while no
    // output has the 9 that output 2 names.
    outputs[0].outputUid = 5;
    outputs[0].outputIdentifier = 40ull << 32;
    outputs[1].alphaSourceUid = 5;
    outputs[1].alphaSourceIdentifier = 7;
    outputs[2].alphaSourceUid = 9;
    GeneratedTexture::ResolveAlphaSourceIds(outputs, 3);
    // The upper 32 bits come from the identifier of the entry found, here 40, and the lower 32
    // bits keep their own 7.
    EXPECT_EQ(outputs[1].alphaSourceIdentifier, (40ull << 32) | 7u);
    EXPECT_EQ(outputs[2].alphaSourceIdentifier, 0u) << "no entry has the uid";
}

} // namespace
