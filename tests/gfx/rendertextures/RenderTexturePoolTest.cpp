/*
 * Runs RenderTexturePool on a null device that records sampler calls and counts discards, so what
 * is checked is the pool's bookkeeping and not pixels. A test takes textures with Get or Acquire,
 * hands them back with Release, then compares pointers, the free and in-use counts, or whether an
 * instance id still finds a live object. Camera-relative sizes come from a file-level rectangle
 * and flag, which the pool reaches through a query callback. The fixture installs the device and
 * the query before a test, and empties the pool before it takes the device away.
 */
#include "app/settings/ApplicationSettings.h"
#include "core/memory/NewTagged.h"
#include "gfx/device/GraphicsCaps.h"
#include "gfx/device/NullGraphicsDevice.h"
#include "gfx/rendertextures/RenderTexture.h"
#include "gfx/rendertextures/RenderTexturePool.h"
#include "object/ManagerTable.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// One recorded sampler call. The fields go filter, anisotropy, wrap, while the device call passes
// wrap before anisotropy, so expected values must follow the order here.
struct SamplerCall
{
    int32_t textureId, filter, anisotropy, wrap;
    bool operator==(const SamplerCall&) const = default;
};

class SamplerRecordingDevice : public NullGraphicsDevice
{
public:
    void SetTextureSampler(int32_t textureId, int32_t, int32_t filter, int32_t wrap, int32_t anisotropy, float, bool,
                           int32_t, int32_t) override
    {
        samplers.push_back({textureId, filter, anisotropy, wrap});
    }
    void DiscardSurface(RenderSurface*, int32_t) override { ++discards; }
    // The two defaults differ so a test can tell which one a request resolved to: format 7 ends as
    // 0, format 9 as 2.
    int32_t GetDefaultRenderTextureFormat() override { return 0; }
    int32_t GetDefaultHDRRenderTextureFormat() override { return 2; }

    std::vector<SamplerCall> samplers;
    int discards = 0;
};

RectInt s_Camera = {0, 0, 1280, 720};
bool s_HasCamera = true;

// The rectangle is filled in even when there is no camera, so only the return value says whether
// it counts.
bool CameraRect(RectInt& out)
{
    out = s_Camera;
    return s_HasCamera;
}

class RenderTexturePoolTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        InitObjectSystem();
        FillNullDeviceCaps(GetGraphicsCaps());
        device = NewTagged<SamplerRecordingDevice>(kGraphicsDeviceCategory);
        SetMainGraphicsDevice(device);
        SetCurrentCameraRectQuery(CameraRect);
        // The flag outlives the fixture and one test clears it, so it is set again for each test.
        s_HasCamera = true;
    }
    void TearDown() override
    {
        // Goes first, while the device is still installed, because destroying a created texture
        // gives its surfaces back to the device.
        pool.DestroyAll();
        SetCurrentCameraRectQuery(nullptr);
        SetMainGraphicsDevice(nullptr);
        DeleteTagged(device, kGraphicsDeviceCategory);
        SetManager(kApplicationSettingsSlot, nullptr);
    }
    // Fixes the third argument at 2 and the colour format at 7, so requests differ only in what a
    // test passes. Anti-aliasing comes before the read-write and usage modes here, but last in
    // Acquire.
    RenderTexture* Get(int32_t width, int32_t height, uint32_t flags = 0, int32_t antiAliasing = 1,
                       int32_t readWrite = 0, int32_t usage = 0)
    {
        return pool.Acquire(width, height, 2, 7, flags, readWrite, usage, antiAliasing);
    }
    // Looks the object up by id, so a test can ask about a texture after it was destroyed without
    // touching its pointer.
    static bool Alive(InstanceId id) { return FindLiveObject(id) != nullptr; }

    SamplerRecordingDevice* device = nullptr;
    RenderTexturePool pool;
};

TEST_F(RenderTexturePoolTest, EqualRequestsGetTheOldestFreeTextureBackWithAFreshSampler)
{
    RenderTexture* first = Get(256, 256);
    RenderTexture* second = Get(256, 256);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(first, second);
    EXPECT_TRUE(first->IsCreated());
    EXPECT_EQ(first->GetWidth(), 256);
    EXPECT_EQ(first->GetColorFormat(), 0) << "format 7 resolved to the device's default";
    EXPECT_EQ(first->GetVisibilityFlags(), kPooledTextureVisibility);
    EXPECT_NE(std::string(first->GetName()).find("256x256"), std::string::npos) << first->GetName();
    EXPECT_LT(first->GetInstanceId(), 0);

    // Every field but the last differs from what a fresh sampler holds, and wrap 0 differs from
    // its 1 too, so a field left over from the previous user would show.
    first->GetSamplerSettings() = {2, 9, 1.5f, 0};
    pool.Release(first);
    pool.Release(second);
    EXPECT_EQ(pool.GetFreeCount(), 2u);
    // Drops the calls made while the two textures were first set up, leaving just the one from the
    // reuse.
    device->samplers.clear();
    EXPECT_EQ(Get(256, 256), first) << "released first, reused first";
    const SamplerSettings& sampler = first->GetSamplerSettings();
    EXPECT_EQ(sampler.filterMode, 1);
    EXPECT_EQ(sampler.anisoLevel, 0);
    EXPECT_EQ(sampler.mipBias, 0.0f);
    EXPECT_EQ(sampler.wrapMode, 1);
    EXPECT_EQ(device->samplers, (std::vector<SamplerCall>{{first->GetTextureId(), 1, 1, 1}})) << "no anisotropy is sent as 1";
    EXPECT_GT(first->GetTexelHeight(), 0.0f);
    // Three requests but two textures made: the third was served from the free list.
    EXPECT_EQ(pool.GetCreatedCount(), 2);
}

TEST_F(RenderTexturePoolTest, AnyDifferenceInTheDescriptionMakesANewTexture)
{
    ApplicationSettings settings(MemoryCategory::Default, 0);
    // sRGB needs colour space 1. With it the default request is sRGB, so the kPoolReadWriteLinear
    // request below really differs from the free texture.
    settings.colorSpace = 1;
    SetManager(kApplicationSettingsSlot, &settings);
    RenderTexture* base = Get(128, 128);
    ASSERT_NE(base, nullptr);
    EXPECT_TRUE(base->GetSRGB()) << "linear colour space";
    // This stays in the free list through the mismatched requests below, so each of them has a
    // candidate it must turn down. The last line gets it back, which shows none of them took it.
    pool.Release(base);
    EXPECT_NE(Get(128, 128, 0, 2), base) << "anti-aliasing";
    EXPECT_NE(Get(128, 128, 0, 1, kPoolReadWriteLinear), base) << "sRGB";
    EXPECT_NE(Get(128, 128, 0, 1, 0, 2), base) << "usage mode";
    EXPECT_NE(Get(128, 128, kPoolDepthSurfaceOption), base) << "depth-surface option";
    EXPECT_NE(pool.Acquire(128, 128, 2, 9, 0, 0, 0, 1), base) << "colour format";
    RenderTexture* hdr = pool.Acquire(64, 64, 2, 9, 0, 0, 0, 1);
    EXPECT_FALSE(hdr->GetSRGB()) << "the default HDR format is never sRGB";
    EXPECT_EQ(Get(128, 128), base);
}

TEST_F(RenderTexturePoolTest, SizesComeFromTheCameraAndCubeMapsMustBeSquarePowersOfTwo)
{
    // A side of zero or less makes both sides come from the 1280 by 720 camera: a negative one
    // divides, so -3 gives 1280 / 3 = 426, and a positive partner such as 300 or 500 is ignored
    // for the full camera side. The cube of -1 by -1 becomes 1280 by 720 and fails for not being
    // square. An outWidth of 0 marks an expected refusal.
    const struct
    {
        int32_t width, height;
        uint32_t flags;
        int32_t outWidth, outHeight;
    } cases[] = {
        {-2, -2, 0, 640, 360},
        {0, 0, 0, 1280, 720},
        {300, 0, 0, 1280, 720},
        {-3, 500, 0, 426, 720},
        {256, 256, kPoolCubeMap, 256, 256},
        {256, 128, kPoolCubeMap, 0, 0},
        {200, 200, kPoolCubeMap, 0, 0},
        {-1, -1, kPoolCubeMap, 0, 0},
    };
    for (const auto& c : cases)
    {
        RenderTexture* texture = Get(c.width, c.height, c.flags);
        if (c.outWidth == 0)
        {
            EXPECT_EQ(texture, nullptr) << c.width << "x" << c.height;
            continue;
        }
        ASSERT_NE(texture, nullptr) << c.width << "x" << c.height;
        EXPECT_EQ(texture->GetWidth(), c.outWidth) << c.width << "x" << c.height;
        EXPECT_EQ(texture->GetHeight(), c.outHeight) << c.width << "x" << c.height;
        EXPECT_EQ(texture->GetDimension(), c.flags & kPoolCubeMap ? 4 : 2);
    }
    for (int32_t samples : {3, 16, 0})
        EXPECT_EQ(Get(64, 64, 0, samples), nullptr) << samples;
    // Without a camera only the size that depends on it is refused; 64 by 64 still works.
    s_HasCamera = false;
    LogCapture log;
    EXPECT_EQ(Get(0, 64), nullptr);
    EXPECT_NE(Get(64, 64), nullptr);
    EXPECT_TRUE(LogCapture::Records().empty()) << "refusals log nothing";
}

TEST_F(RenderTexturePoolTest, PurgesDestroyFreeTexturesByAge)
{
    RenderTexture* kept = Get(32, 32);
    const InstanceId id = kept->GetInstanceId();
    pool.Release(kept);
    // A free texture goes once its age passes the limit, so a limit of 15 lets it live through 15
    // purges. With a limit of 0, as below, the first purge already destroys it.
    for (int frame = 1; frame <= kPoolFrameMaxAge; ++frame)
        pool.Purge(kPoolFrameMaxAge);
    EXPECT_TRUE(Alive(id)) << "survives the 15th purge";
    pool.Purge(kPoolFrameMaxAge);
    EXPECT_FALSE(Alive(id)) << "destroyed by the 16th";
    EXPECT_EQ(pool.GetFreeCount(), 0u);

    RenderTexture* soon = Get(32, 32);
    const InstanceId soonId = soon->GetInstanceId();
    pool.Release(soon);
    pool.Purge(0);
    EXPECT_FALSE(Alive(soonId));

    // A free texture that other code destroyed is skipped and its entry purged.
    RenderTexture* gone = Get(16, 16);
    pool.Release(gone);
    DestroySceneObject(gone);
    RenderTexture* fresh = Get(16, 16);
    EXPECT_NE(fresh, nullptr);
    // The one entry left is the destroyed texture's: the request of the same size passed over it
    // and made a new texture, but did not remove it.
    EXPECT_EQ(pool.GetFreeCount(), 1u);
    pool.Purge(0);
    EXPECT_EQ(pool.GetFreeCount(), 0u);
    EXPECT_TRUE(Alive(fresh->GetInstanceId())) << "in use, not purged";
}

TEST_F(RenderTexturePoolTest, ReleasingWhatThePoolDoesNotHoldLogsOnce)
{
    RenderTexture* texture = Get(8, 8);
    LogCapture log;
    pool.Release(nullptr);
    pool.Release(texture);
    EXPECT_TRUE(LogCapture::Records().empty());
    // The texture is already free, so the pool no longer holds it as in use and logs an error.
    pool.Release(texture);
    ASSERT_EQ(LogCapture::Records().size(), 1u);
    EXPECT_EQ(LogCapture::Records()[0].line, kPoolUnknownReleaseLine);
    EXPECT_EQ(LogCapture::Records()[0].mode, 1u);
    // The refused release must not add a second entry, or one texture could be handed to two
    // users.
    EXPECT_EQ(pool.GetFreeCount(), 1u);
}

TEST_F(RenderTexturePoolTest, DeferredCreationAndDestroyAll)
{
    RenderTexture* deferred = Get(64, 64, kPoolDeferredCreation);
    EXPECT_FALSE(deferred->IsCreated());
    // Creates the surfaces by hand, so that the reuse below has contents to discard.
    deferred->Create();
    pool.Release(deferred);
    EXPECT_EQ(Get(64, 64, kPoolDeferredCreation), deferred);
    EXPECT_EQ(device->discards, 2) << "colour and depth contents discarded on reuse";
    EXPECT_EQ(deferred->GetExtraSurfaceFlag(), 1);

    RenderTexture* free = Get(32, 32);
    pool.Release(free);
    // One texture is in use and the other free, so DestroyAll has to empty both lists. The ids are
    // read now because the pointers are dead afterwards.
    const InstanceId ids[2] = {deferred->GetInstanceId(), free->GetInstanceId()};
    pool.DestroyAll();
    EXPECT_FALSE(Alive(ids[0]));
    EXPECT_FALSE(Alive(ids[1]));
    EXPECT_EQ(pool.GetInUseCount(), 0u);
    EXPECT_EQ(pool.GetFreeCount(), 0u);
}

} // namespace
