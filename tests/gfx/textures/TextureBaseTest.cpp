/*
 * Checks what the texture base code sends to the graphics device and what it keeps on its own
 * side. The device of the test base records calls in lists (samplers, uploads, deleted and
 * released ids), and the usual pattern is to clear a list, do one thing and compare what arrived.
 * Sampler settings, size rules, uploads, reloads, ids and image extraction are covered in turn.
 * Many rules depend on global state, such as the graphics caps, the anisotropy range and the mip
 * limit, so the order of steps within a test matters. The last tests also need the file services
 * and the object store, to read a texture again from its file.
 */
#include "TextureTestSupport.h"

#include "../../support/LogCapture.h"
#include "../../support/StoredObjectsFile.h"
#include "../../support/TempDir.h"
#include "app/settings/ApplicationSettings.h"
#include "files/FileReadService.h"
#include "files/FileSystem.h"
#include "object/ManagerTable.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

class TextureBaseTest : public TextureTestBase
{
protected:
    // A size of 16 x 16 (a power of two) unless asked otherwise.
    Texture2D* MakeSized(int32_t width = 16, int32_t height = 16, uint32_t flags = 0)
    {
        Texture2D* texture = Make();
        EXPECT_TRUE(texture->Reinitialize(width, height, kTexFormatR8G8B8A8, flags, 1, -1, nullptr));
        return texture;
    }
    // Sends the settings for a made-up texture id 5 and returns the one record that results. The
    // list is cleared first, so the count of 1 concerns this call alone.
    SamplerRecord Send(const SamplerSettings& settings, bool notPowerOfTwo = false, int32_t dimension = 2)
    {
        device->samplers.clear();
        ApplySamplerSettings(settings, *device, 5, dimension, true, 1, 3, notPowerOfTwo);
        EXPECT_EQ(device->samplers.size(), 1u);
        return device->samplers.back();
    }
};

TEST_F(TextureBaseTest, SendingSettingsClampsWrapAndAnisotropyByTheRules)
{
    // The settings hold filter, anisotropy level, mip bias and wrap in that order, while the
    // record puts wrap before anisotropy. Hence 1, 4, 0.5, 0 arrives as 1, 0, 4, 0.5 after the id
    // and the dimension.
    const SamplerSettings repeat = {1, 4, 0.5f, 0};
    EXPECT_EQ(Send(repeat), (SamplerRecord{5, 2, 1, 0, 4, 0.5f, true, 1, 3}));
    struct WrapCase
    {
        int32_t support;
        bool notPowerOfTwo;
        int32_t dimension, expected;
    };
    // Repeat (0) becomes clamp (1) only when three things meet: a size that is not a power of two,
    // a dimension of 2 and a support level below 2. The last three rows each break one of them and
    // keep 0.
    for (const WrapCase& c : {WrapCase{1, true, 2, 1}, WrapCase{0, true, 2, 1}, WrapCase{2, true, 2, 0},
                              WrapCase{1, false, 2, 0}, WrapCase{1, true, 3, 0}})
    {
        GetGraphicsCaps().nonPowerOfTwoTextures = c.support;
        EXPECT_EQ(Send(repeat, c.notPowerOfTwo, c.dimension).wrap, c.expected) << c.support << c.dimension;
    }
    // No anisotropy for a level or a filter of 0; otherwise inside the range (1, 16).
    for (auto [filter, level, expected] : {std::tuple{1, 0, 1}, {0, 8, 1}, {2, 40, 16}, {1, -5, 1}, {1, 7, 7}})
        EXPECT_EQ(Send({filter, level, 0.0f, 0}).aniso, expected) << filter << " " << level;
}

TEST_F(TextureBaseTest, AnisotropicModesSetTheRangeAndReapplyEveryTexture)
{
    Texture2D* a = MakeSized();
    Texture2D* b = MakeSized();
    // Written straight into the settings, so nothing is sent. The high level matters later: mode 0
    // must still send 1 for this texture.
    a->GetSamplerSettings().anisoLevel = 12;
    device->samplers.clear();
    // Relies on mode 1 being in force when the test starts.
    SetGlobalAnisoMode(1);
    EXPECT_TRUE(device->samplers.empty()) << "the current mode returns at once";

    SetGlobalAnisoMode(0);
    ASSERT_EQ(device->samplers.size(), 2u);
    std::vector<int32_t> ids = {device->samplers[0].textureId, device->samplers[1].textureId};
    // Both id lists are sorted because the order in which textures are visited is not part of what
    // is tested.
    std::sort(ids.begin(), ids.end());
    std::vector<int32_t> expected = {a->GetTextureId(), b->GetTextureId()};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(ids, expected);
    for (const SamplerRecord& r : device->samplers)
        EXPECT_EQ(r.aniso, 1);

    // With -1 for both ends, mode 2 falls back to its own range of 9 to 16.
    SetGlobalAnisoLimits(-1, -1);
    SetGlobalAnisoMode(2);
    int32_t min = 0, max = 0;
    GetAnisoClampRange(min, max);
    EXPECT_EQ(min, 9);
    EXPECT_EQ(max, 16);
    EXPECT_EQ(Send({1, 1, 0.0f, 0}).aniso, 9) << "level 1 forced up";
    // Switching to mode 2 has re-applied both textures and Send has added a record, so the list
    // must be emptied before checking that nothing more arrives.
    device->samplers.clear();
    SetGlobalAnisoLimits(-1, -1);
    EXPECT_TRUE(device->samplers.empty()) << "the same limits do nothing";
    // Mode 2 is still active, so the new limits take effect at once for both textures.
    SetGlobalAnisoLimits(4, 8);
    EXPECT_EQ(device->samplers.size(), 2u) << "new limits re-apply the mode";
    GetAnisoClampRange(min, max);
    EXPECT_EQ(min, 4);
    EXPECT_EQ(max, 8);
}

TEST_F(TextureBaseTest, ClampRangeLogsEachBadEndAndStoresBoth)
{
    LogCapture log;
    // Both ends lie just outside 1 to 16, which gives one record each. The values are stored as
    // given and not clamped.
    SetAnisoClampRange(0, 17);
    EXPECT_EQ(LogCapture::Records().size(), 2u);
    int32_t min = 1, max = 1;
    GetAnisoClampRange(min, max);
    EXPECT_EQ(min, 0);
    EXPECT_EQ(max, 17);
    LogCapture::Records().clear();
    // Valid ends log nothing. The call also puts a usable range back, as the range is global and
    // would otherwise stay at 0 to 17.
    SetAnisoClampRange(1, 16);
    EXPECT_TRUE(LogCapture::Records().empty());
}

TEST_F(TextureBaseTest, SettersApplyOnlyWhenTheValueChanges)
{
    Texture2D* texture = MakeSized();
    using Setter = void (*)(Texture&, int);
    // Lambdas without captures convert to plain function pointers, so setters with different
    // parameter types fit into one table. The mip bias takes a float, hence its cast.
    const Setter setters[] = {
        [](Texture& t, int v) { t.SetFilterMode(v); },  [](Texture& t, int v) { t.SetAnisoLevel(v); },
        [](Texture& t, int v) { t.SetMipMapBias(float(v)); }, [](Texture& t, int v) { t.SetWrapMode(v); },
        [](Texture& t, int v) { t.SetUsageMode(v); },   [](Texture& t, int v) { t.SetColorSpaceAndApply(v); },
    };
    for (const Setter& set : setters)
    {
        set(*texture, 1);
        // The first call may or may not send something, as 1 is already the default for some
        // settings. Clearing here leaves only the repeated value to be judged.
        device->samplers.clear();
        set(*texture, 1);
        EXPECT_TRUE(device->samplers.empty());
        set(*texture, 2);
        EXPECT_EQ(device->samplers.size(), 1u);
    }
    device->samplers.clear();
    // The colour space is 2 from the last setter, so this is a real change, yet the plain setter
    // only stores it. SetColorSpaceAndApply is the one that sends.
    texture->SetColorSpace(0);
    EXPECT_TRUE(device->samplers.empty());
    EXPECT_EQ(texture->GetColorSpace(), 0);

    // Filter, wrap and bias all stand at 2 from the loop, so the values checked below must come
    // from the reset.
    texture->Reset();
    EXPECT_EQ(texture->GetUsageMode(), 0);
    EXPECT_EQ(texture->GetColorSpace(), 0);
    EXPECT_EQ(texture->GetSamplerSettings().filterMode, 1);
    EXPECT_EQ(texture->GetSamplerSettings().wrapMode, 0);
    EXPECT_EQ(texture->GetSamplerSettings().mipBias, 0.0f);
}

TEST_F(TextureBaseTest, DeviceColorSpaceFollowsTheProjectsColorSpace)
{
    Texture2D* texture = MakeSized();
    // The texture asks for colour space 1 throughout; only the project's setting changes below,
    // and the device value is 1 only when both are 1.
    texture->SetColorSpace(1);
    ApplicationSettings settings(MemoryCategory::Default, 0);
    SetManager(kApplicationSettingsSlot, &settings);
    settings.colorSpace = 0;
    EXPECT_EQ(texture->GetDeviceColorSpace(), 0);
    settings.colorSpace = 1;
    EXPECT_EQ(texture->GetDeviceColorSpace(), 1);
    device->samplers.clear();
    texture->ApplySettings();
    EXPECT_EQ(device->samplers.back().colorSpace, 1);
    // The table was given the address of a local object, so the slot is emptied before that object
    // goes out of scope.
    SetManager(kApplicationSettingsSlot, nullptr);
}

TEST_F(TextureBaseTest, FormatLimitsTurnFilteringOffForWhatTheDeviceCannotFilter)
{
    GraphicsCaps& caps = GetGraphicsCaps();
    struct Case
    {
        bool half, full;
        TextureFormat format;
        int32_t expected;
    };
    // Plain format numbers; the two assertions below make sure that they still belong to the half
    // and the full float group.
    const TextureFormat halfFormat = 17, floatFormat = 20;
    ASSERT_TRUE(IsHalfFloatTextureFormat(halfFormat));
    ASSERT_TRUE(IsFloatTextureFormat(floatFormat));
    // The two caps are independent. With half off and full on, the half format loses its filter (2
    // becomes 0) while the float format keeps it, and the other way round. An ordinary format
    // keeps its filter with both off.
    for (const Case& c : {Case{false, true, halfFormat, 0}, Case{true, true, halfFormat, 2},
                          Case{true, false, floatFormat, 0}, Case{false, true, floatFormat, 2},
                          Case{false, false, kTexFormatR8G8B8A8, 2}})
    {
        caps.filtersHalfFloatTextures = c.half;
        caps.filtersFloatTextures = c.full;
        SamplerSettings settings = {2, 1, 0.0f, 0};
        settings.LimitForTextureFormat(c.format);
        EXPECT_EQ(settings.filterMode, c.expected) << c.format;
    }
    caps.filtersHalfFloatTextures = caps.filtersFloatTextures = true;
    caps.filtersFormat1 = false;
    SamplerSettings settings;
    settings.LimitForRenderTextureFormat(1);
    EXPECT_EQ(settings.filterMode, 0);
    // Needed because the limit has just written 0 into the filter; format 0 must then leave the
    // default of 1 alone.
    settings.SetDefaults();
    settings.LimitForRenderTextureFormat(0);
    EXPECT_EQ(settings.filterMode, 1);
}

TEST_F(TextureBaseTest, DeviceSizeRoundsToBlocksAndToPowersOfTwoWhereNeeded)
{
    GraphicsCaps& caps = GetGraphicsCaps();
    struct Case
    {
        TextureFormat format;
        int32_t support;
        bool restricts, mips;
        int32_t expected;
    };
    // All rows start from a side of 10. Rounding to blocks of four gives 12, rounding to a power
    // of two gives 16. Support 0 leads to 16 in each row and support 2 never does, whatever the
    // other flags. Support 1 gives 16 only where a restriction applies: restricted compressed
    // sizes for BC1, mip maps for the plain format.
    const Case cases[] = {
        {kTexFormatBC1, 2, true, false, 12},       {kTexFormatBC1, 1, false, false, 12},
        {kTexFormatBC1, 1, true, false, 16},       {kTexFormatBC1, 0, false, false, 16},
        {kTexFormatR8G8B8A8, 2, false, false, 10}, {kTexFormatR8G8B8A8, 1, true, false, 10},
        {kTexFormatR8G8B8A8, 0, false, false, 16}, {kTexFormatR8G8B8A8, 2, false, true, 10},
        {kTexFormatR8G8B8A8, 1, false, true, 16},
    };
    for (const Case& c : cases)
    {
        caps.nonPowerOfTwoTextures = c.support;
        caps.restrictsCompressedNonPowerOfTwo = c.restricts;
        EXPECT_EQ(ComputeDeviceTextureSize(10, c.mips, c.format), c.expected)
            << c.format << " support " << c.support << " mips " << c.mips;
    }
}

TEST_F(TextureBaseTest, UploadSkipsTopLevelsButNeverBelowEightPixels)
{
    const int32_t chain = CalculateMipChainSize(16, 16, kTexFormatR8G8B8A8);
    std::vector<uint8_t> data(size_t(chain), 1);
    // The first level takes 16 * 16 * 4 = 1024 bytes, so everything from there on belongs to the
    // smaller levels.
    std::fill(data.begin() + 1024, data.end(), 2);
    // The skip of 2 levels would lead to 16 >> 2 = 4 pixels. That is below 8, so just one level is
    // dropped: the upload starts at 8 x 8 with 4 of the 5 levels.
    EXPECT_TRUE(UploadTextureImage(7, data.data(), uint32_t(chain), 16, 16, 5, kTexFormatR8G8B8A8, 1, 3, 1, 2,
                                   *device));
    ASSERT_EQ(device->uploads.size(), 1u);
    const UploadRecord& upload = device->uploads[0];
    EXPECT_EQ(upload.textureId, 7);
    EXPECT_EQ(upload.parameters.width, 8);
    EXPECT_EQ(upload.parameters.height, 8);
    EXPECT_EQ(upload.parameters.mipCount, 4);
    // The device gets a pointer into the caller's data, moved past the skipped level, and not a
    // copy.
    EXPECT_EQ(upload.pixels, data.data() + 1024);
    EXPECT_EQ(upload.parameters.dataSize, uint32_t(chain - 1024)) << "the skipped level's bytes are left out";
    EXPECT_EQ(upload.parameters.uploadFlags, 1u);
    EXPECT_EQ(upload.parameters.usage, 3);
    EXPECT_EQ(upload.parameters.colorSpace, 1);
}

TEST_F(TextureBaseTest, ChainsLargerThanTheDeviceSkipLevelsOrBecomeOnePlaceholderPixel)
{
    GetGraphicsCaps().maxTextureSize = 2048;
    const int32_t top = 4096 * 4096 * 4;
    // An invented address that is never read: the function only moves the pointer, so the test
    // needs no buffer of 64 MB for the top level.
    const uint8_t* data = reinterpret_cast<const uint8_t*>(uintptr_t(0x1000));
    const uint8_t* cursor = data;
    int32_t width = 4096, height = 4096, skipped = 0;
    // No skip is asked for, but 4096 exceeds the limit of 2048, so one level goes anyway. 13 is
    // the full chain of 4096, which is 2 to the power of 12.
    EXPECT_TRUE(ComputeUploadMipSkip(0, kTexFormatR8G8B8A8, 13, cursor, width, height, skipped));
    EXPECT_EQ(skipped, 1);
    EXPECT_EQ(width, 2048);
    EXPECT_EQ(cursor - data, top);

    // Far smaller than the size passed below. This works only because the placeholder path does
    // not touch the source pixels.
    std::vector<uint8_t> one(16, 9);
    // With a single level there is nothing smaller to fall back to, so a 1 x 1 pixel is uploaded
    // in place of the image.
    EXPECT_TRUE(UploadTextureImage(3, one.data(), uint32_t(top), 4096, 4096, 1, kTexFormatR8G8B8A8, 0, 0, 0, 0,
                                   *device));
    ASSERT_EQ(device->uploads.size(), 1u);
    const UploadRecord& placeholder = device->uploads[0];
    EXPECT_EQ(placeholder.parameters.format, kTexFormatA8R8G8B8);
    EXPECT_EQ(placeholder.parameters.width, 1);
    EXPECT_EQ(placeholder.parameters.height, 1);
    EXPECT_EQ(placeholder.parameters.mipCount, 1);
    EXPECT_EQ(placeholder.parameters.dataSize, 4u);
    // The placeholder's pixel must come from somewhere other than the caller's data.
    EXPECT_NE(placeholder.pixels, one.data());
}

TEST_F(TextureBaseTest, CompressedStreamUploadsFailWithoutDataOrWhenTheyDoNotDecode)
{
    EXPECT_FALSE(UploadTextureImage(3, nullptr, 0, 16, 16, 1, kTexFormatTranscodedRGB, 1, 0, 0, 0, *device));
    LogCapture log;
    const std::vector<uint8_t> junk(64, 0x5A);
    EXPECT_FALSE(UploadTextureImage(3, junk.data(), 64, 16, 8, 3, kTexFormatTranscodedRGB + 1, 1, 0, 0, 0, *device));
    EXPECT_TRUE(device->uploads.empty());
    // Searches all records for the size instead of taking the first, so further messages around
    // this one do no harm.
    const auto found = std::find_if(LogCapture::Records().begin(), LogCapture::Records().end(),
                                    [](const LogCapture::Record& r)
                                    { return r.message.find("16 x 8") != std::string::npos; });
    ASSERT_NE(found, LogCapture::Records().end());
    EXPECT_NE(found->message.find("format 29"), std::string::npos) << found->message;
    EXPECT_NE(found->message.find("3 mip"), std::string::npos) << found->message;
}

TEST_F(TextureBaseTest, MipLimitChangesReloadEveryReloadableTextureButGeneratedOnes)
{
    // Static, because the hooks are lambdas without captures and could not reach ordinary locals.
    // They are set to zero separately, since a static keeps its value if the test runs again in
    // the same process.
    static int s_Refreshes = 0, s_Sprites = 0;
    s_Refreshes = s_Sprites = 0;
    // The second hook counts a call only if both unload and upload are set.
    SetTextureReloadHooks({[] { ++s_Sprites; }, [](bool unload, bool upload) { s_Refreshes += unload && upload; }});
    Texture2D* kept = MakeSized(16, 16, kTexture2DMipMaps);
    kept->UploadData();
    Texture2D* released = MakeSized();
    released->UploadData();
    // Marks the second texture as having given up its pixels, which leaves nothing to upload
    // again. The reload through the mip limit must therefore pass it by.
    released->SetDataReleased(true);
    device->uploads.clear();
    device->deleted.clear();

    SetGlobalMipLimit(0, true);
    EXPECT_TRUE(device->uploads.empty()) << "the current limit does nothing";
    EXPECT_EQ(s_Refreshes, 0);

    // With false as second argument the new limit is only stored; existing textures stay as they
    // are until a reload.
    SetGlobalMipLimit(1, false);
    EXPECT_EQ(GetGlobalMipLimit(), 1);
    EXPECT_TRUE(device->uploads.empty());

    SetGlobalMipLimit(2, true);
    // Only the texture that can be uploaded again is unloaded; deleting the released one would
    // lose its image on the device.
    EXPECT_EQ(device->deleted, std::vector<int32_t>{kept->GetTextureId()});
    ASSERT_EQ(device->uploads.size(), 1u);
    EXPECT_EQ(device->uploads[0].textureId, kept->GetTextureId());
    EXPECT_EQ(device->uploads[0].parameters.width, 8) << "16 >> 2 is below 8: one level skipped";
    EXPECT_EQ(s_Refreshes, 1);
    EXPECT_EQ(s_Sprites, 1);

    device->uploads.clear();
    device->deleted.clear();
    ReloadAllTextures(true, true, true);
    EXPECT_EQ(device->deleted.size(), 2u) << "force unloads the released texture too";
    EXPECT_EQ(device->uploads.size(), 1u) << "released data is not uploaded again";
    EXPECT_EQ(s_Refreshes, 2);
    EXPECT_EQ(s_Sprites, 2);
}

TEST_F(TextureBaseTest, IdsComeFromTheDeviceAndLeaveTheMapWhenReleased)
{
    ASSERT_TRUE(TextureIdMapExists());
    Texture2D* texture = MakeSized();
    // Kept in a local because the texture forgets its id on release, and the lookups afterwards
    // still need it.
    const int32_t id = texture->GetTextureId();
    EXPECT_NE(id, 0);
    EXPECT_EQ(FindTextureById(id), nullptr) << "only uploaded textures are found";
    texture->UploadData();
    EXPECT_EQ(FindTextureById(id), texture);
    texture->ReleaseTextureId();
    EXPECT_EQ(texture->GetTextureId(), 0);
    EXPECT_EQ(FindTextureById(id), nullptr);
    EXPECT_NE(std::find(device->released.begin(), device->released.end(), id), device->released.end());
}

TEST_F(TextureBaseTest, NativeTextureRemovalIgnoresUnknownIdsAndRepeats)
{
    CreateTextureIdMap();
    // Only the address of this variable matters, as a value to recognise in the lookups.
    int native = 0;
    RegisterNativeTexture(NativeTextureEntry{41, &native});
    RegisterNativeTexture(NativeTextureEntry{42, &native});
    UnregisterNativeTexture(99);
    EXPECT_EQ(FindNativeTexture(41), &native);
    UnregisterNativeTexture(41);
    // The repeated removal must do nothing, and entry 42 must still be found past the removed one.
    UnregisterNativeTexture(41);
    EXPECT_EQ(FindNativeTexture(41), nullptr);
    EXPECT_EQ(FindNativeTexture(42), &native);
    RegisterNativeTexture(NativeTextureEntry{41, &native});
    EXPECT_EQ(FindNativeTexture(41), &native) << "the deleted bucket takes entries again";
    DestroyTextureIdMap();
    // Removal after the map is gone must return quietly, which matters when textures are torn down
    // late.
    UnregisterNativeTexture(42);
}

TEST_F(TextureBaseTest, ExtractingWithoutPixelsLogsOneErrorAboutTheTexture)
{
    // Freshly made and not yet given a size, so there is no storage to extract from.
    Texture2D* texture = Make();
    Image destination(4, 4, kTexFormatR8G8B8A8);
    LogCapture log;
    EXPECT_FALSE(texture->ExtractImage(destination, 0, false, 0));
    ASSERT_EQ(LogCapture::Records().size(), 1u);
    EXPECT_EQ(LogCapture::Records()[0].context, texture);

    ASSERT_TRUE(texture->Reinitialize(4, 4, kTexFormatR8G8B8A8, 0, 1, 1, nullptr));
    ImageRef level;
    ASSERT_TRUE(texture->GetWritableImage(level, 0, 0));
    // 64 bytes are the whole 4 x 4 image at 4 bytes a pixel, so whichever byte is compared
    // afterwards must be 0x40.
    std::memset(level.GetImageData(), 0x40, 64);
    EXPECT_TRUE(texture->ExtractImage(destination, 0, false, 0));
    EXPECT_EQ(destination.GetImageData()[5], 0x40);
}

TEST_F(TextureBaseTest, ReloadFromFileKeepsTheSamplerAndDefersToOwnData)
{
    Texture2D* texture = Make();
    // Either flag on its own makes the call return false; only with both false does it go through
    // and send the settings.
    EXPECT_FALSE(texture->ReloadFromFileKeepingSettings(true, false));
    EXPECT_FALSE(texture->ReloadFromFileKeepingSettings(false, true));
    // Values that differ from the defaults, so a reload that reset the sampler would show in the
    // level.
    texture->GetSamplerSettings() = {2, 5, 1.0f, 1};
    device->samplers.clear();
    EXPECT_TRUE(texture->ReloadFromFileKeepingSettings(false, false));
    EXPECT_EQ(texture->GetSamplerSettings().anisoLevel, 5);
    EXPECT_EQ(device->samplers.size(), 1u);
    EXPECT_FALSE(texture->CanReloadFromFile()) << "not persistent";
}

TEST_F(TextureBaseTest, APersistentTextureWithoutItsPixelsIsReadAgainFromItsFile)
{
    // The services are created from the bottom up, with the object store last, and destroyed at
    // the end in reverse. The texture goes before all of them.
    CreateFileSystem();
    CreateFileReadService();
    CreateObjectStore();
    TempDir folder;
    const std::string path = folder / "textures.data";
    StoredObjectsFile file;
    file.Add(5, kTexture2DClassId,
             [](SceneObject& object)
             {
                 auto& stored = static_cast<Texture2D&>(object);
                 stored.Reinitialize(8, 8, kTexFormatR8G8B8A8, 0, 1, 1, nullptr);
                 // One marked byte is enough to recognise the file's pixels after the second read.
                 stored.GetPixelStorage()->GetBytes()[0] = 0x42;
             });
    ASSERT_TRUE(file.Save(path));
    ObjectStore* store = GetObjectStore();
    // Read but not yet woken, as while its file is still loading.
    auto* texture = dynamic_cast<Texture2D*>(store->GetOrLoadObject(store->GetInstanceId(path.c_str(), 5)));
    ASSERT_NE(texture, nullptr);
    EXPECT_TRUE(texture->CanReloadFromFile());

    // As after an upload that let the pixels go.
    texture->DropStorageAndDeviceTextures();
    texture->SetReadable(false);
    // Changed after loading, so these values exist only in memory. If the read replaced them with
    // the stored settings, the level would not be 7.
    texture->GetSamplerSettings() = {0, 7, 2.0f, 1};
    device->uploads.clear();
    // There are no pixels at this point, so the upload has to fetch them from the file first.
    // Waking the texture then uploads, and the outer call must not do so again, hence the count of
    // 1 below.
    texture->UploadToDevice();
    ASSERT_NE(texture->GetPixelStorage(), nullptr);
    EXPECT_EQ(texture->GetPixelStorage()->GetBytes()[0], 0x42);
    EXPECT_EQ(texture->GetSamplerSettings().anisoLevel, 7) << "the settings outlive the read";
    EXPECT_EQ(texture->GetSamplerSettings().mipBias, 2.0f);
    ASSERT_EQ(device->uploads.size(), 1u) << "waking after the read uploads the pixels it read, once";
    EXPECT_EQ(device->uploads.back().firstBytes[0], 0x42);
    // The texture is destroyed while the store that loaded it still exists.
    DestroySceneObject(texture);
    DestroyObjectStore();
    DestroyFileReadService();
    DestroyFileSystem();
}

} // namespace

namespace
{
// The extraction the generator's image inputs ask for (mode 2): the smallest
// level that still covers the image in both sides, resampled to its size.
TEST_F(TextureBaseTest, ExtractingForAnImageInputReadsTheSmallestLevelCoveringItResampled)
{
    Texture2D* texture = Make();
    ASSERT_TRUE(texture->Reinitialize(8, 8, kTexFormatR8G8B8A8, kTexture2DMipMaps, 1, 4, nullptr));
    // Each level of one value of its own: 8 x 8 0x10, 4 x 4 0x20, 2 x 2 0x30, 1 x 1 0x40.
    for (int32_t mip = 0; mip < 4; ++mip)
    {
        ImageRef level;
        ASSERT_TRUE(texture->GetWritableImage(level, 0, mip));
        // A whole level is filled in one go, as row bytes times height. The values of neighbouring
        // levels differ by 0x10, so a mix of two levels would not pass for either.
        std::memset(level.GetImageData(), 0x10 * (mip + 1), size_t(level.GetRowBytes()) * size_t(level.GetHeight()));
    }
    struct Case
    {
        int32_t width, height;
        uint8_t value;
    };
    // A level must be at least as large as the image in both sides. 3 x 3 needs the 4 x 4 level
    // because 2 x 2 is too small, and 2 x 4 needs it too because of its height alone. No level
    // covers 16 x 16, so the largest one is stretched.
    for (const Case c : {Case{8, 8, 0x10}, Case{16, 16, 0x10}, Case{4, 4, 0x20}, Case{3, 3, 0x20}, Case{2, 4, 0x20},
                         Case{2, 2, 0x30}, Case{1, 1, 0x40}})
    {
        Image destination(c.width, c.height, kTexFormatR8G8B8A8);
        ASSERT_TRUE(texture->ExtractImage(destination, 2, true, 0)) << c.width << " x " << c.height;
        const uint8_t* bytes = destination.GetImageData();
        // Resampling an even colour gives the same colour, so every byte, alpha included, must
        // equal the value of the chosen level.
        for (int32_t i = 0; i < c.width * c.height * 4; ++i)
            ASSERT_EQ(bytes[i], c.value) << c.width << " x " << c.height << " byte " << i;
    }
    Image destination(4, 4, kTexFormatR8G8B8A8);
    // The last argument picks the image within the texture. This one was made with a single image,
    // so index 1 must be refused.
    EXPECT_FALSE(texture->ExtractImage(destination, 2, true, 1)) << "no second image";
}
} // namespace
