/*
 * Runs grab passes on a recording test device and checks how many copies they make, which pool
 * textures stay in use and what the global sheet points at. A pass either grabs by itself in
 * Apply, or finds its texture in a store that CaptureGrabForBatch filled earlier. The camera,
 * pool, device and grab records are shared by the steps of a test, so they are set up before the
 * first Apply and the records are dropped before the pool is deleted.
 */
#include "core/memory/NewTagged.h"
#include "gfx/device/GraphicsCaps.h"
#include "gfx/rendertextures/RenderTargets.h"
#include "gfx/rendertextures/RenderTexture.h"
#include "gfx/rendertextures/RenderTexturePool.h"
#include "gfx/runtimeshaders/GrabPasses.h"
#include "gfx/runtimeshaders/ShaderPass.h"
#include "gfx/shaders/PassTestDevice.h"
#include "gfx/shaders/ShaderFileFixture.h"
#include "gfx/shaders/SheetTextureSources.h"
#include "gfx/view/CameraManager.h"
#include "gfx/view/CameraView.h"

#include <gtest/gtest.h>

namespace
{

// Keeps the default and HDR formats apart, 0 and 2, so that a test can tell them by the color
// format of a texture.
class GrabTestDevice : public PassTestDevice
{
public:
    int32_t GetDefaultRenderTextureFormat() override { return 0; }
    int32_t GetDefaultHDRRenderTextureFormat() override { return 2; }
};

// Until the texture classes answer it, sheets learn a render texture's id here.
bool QueryRenderTexture(const SceneObject& object, SheetTextureFacts& facts)
{
    const auto* texture = dynamic_cast<const RenderTexture*>(&object);
    if (!texture)
        return false;
    // Both ids name the same texture; a render texture reports no separate auxiliary one here.
    facts.textureId = facts.auxTextureId = texture->GetTextureId();
    facts.dimension = texture->GetDimension();
    return true;
}

class GrabPassesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetUpShaderClasses();
        SetSheetTextureQuery(&QueryRenderTexture);
        FillNullDeviceCaps(GetGraphicsCaps());
        m_Device = NewTagged<GrabTestDevice>(kGraphicsDeviceCategory);
        SetMainGraphicsDevice(m_Device);
        // Destroying first drops any state left from before, so each test starts with a new global
        // sheet.
        ShaderGlobalState::Destroy();
        ShaderGlobalState::Create();
        CreateRenderTexturePool();
        // The target is only given a size, with no Create call here; the tests expect grabs of the
        // same 100 x 50.
        m_Target = NewTagged<RenderTexture>(MemoryCategory(50), MemoryCategory(50));
        m_Target->SetWidth(100);
        m_Target->SetHeight(50);
        m_Camera.targetTexture = m_Target;
        GetCameraManager().SetCurrentCamera(&m_Camera);
        // m_Unnamed is given no id. Its texture is found under GetDefaultGrabTextureId() instead.
        m_Named.SetGrabTextureId(ShaderPropertyName("_NamedGrab").index);
    }
    void TearDown() override
    {
        // The grab records go before the pool destroys its textures, so none is left pointing at a
        // deleted one. The camera is cleared before its target is deleted, and the device goes
        // after the objects that may use it.
        ResetGrabTextures();
        GetCameraManager().SetCurrentCamera(nullptr);
        GetRenderTexturePool()->DestroyAll();
        DeleteRenderTexturePool();
        DeleteTagged(m_Target, MemoryCategory(50));
        ShaderGlobalState::Destroy();
        SetMainGraphicsDevice(nullptr);
        DeleteTagged(m_Device, kGraphicsDeviceCategory);
        SetSheetTextureQuery(nullptr);
    }
    // The format the pool gives for a requested one.
    int32_t PoolFormat(int32_t requested)
    {
        // The texture goes straight back, so the in-use count does not change, but the created
        // count may rise. Tests therefore check that count before they call this. A result of -1
        // means the pool gave nothing.
        RenderTexture* texture = Pool().Acquire(8, 8, 0, requested, 0, 0, 0, 1);
        const int32_t format = texture ? texture->GetColorFormat() : -1;
        Pool().Release(texture);
        return format;
    }
    ShaderGlobalState& Global() { return *GetShaderGlobalState(); }
    RenderTexturePool& Pool() { return *GetRenderTexturePool(); }
    int32_t GlobalTexture(int32_t id)
    {
        // A negative position means the sheet has no texture under the id. It reads as 0, which
        // the tests take as nothing bound.
        const int32_t position = Global().sheet.FindPosition(kPropertyTexture, id);
        return position < 0 ? 0 : Global().sheet.GetTextureEntry(position).slot.texture;
    }

    GrabTestDevice* m_Device = nullptr;
    RenderTexture* m_Target = nullptr;
    CameraView m_Camera;
    ShaderPass m_Unnamed{kShaderPassGrab};
    ShaderPass m_Named{kShaderPassGrab};
};

TEST_F(GrabPassesTest, NamedGrabsCopyOncePerFrameUnnamedOnesEveryTime)
{
    // Both calls carry the same id, so the second finds the first one's texture: one copy, one
    // record, one pool texture.
    m_Named.Apply(0, nullptr, Global(), nullptr, 0, nullptr, nullptr);
    m_Named.Apply(0, nullptr, Global(), nullptr, 0, nullptr, nullptr);
    EXPECT_EQ(m_Device->grabs.size(), 1u);
    EXPECT_EQ(GetNamedGrabCount(), 1u);
    EXPECT_EQ(Pool().GetInUseCount(), 1u);

    m_Unnamed.Apply(0, nullptr, Global(), nullptr, 0, nullptr, nullptr);
    RenderTexture* first = GetUnnamedGrabTexture();
    m_Unnamed.Apply(0, nullptr, Global(), nullptr, 0, nullptr, nullptr);
    EXPECT_EQ(m_Device->grabs.size(), 3u);
    // The first went back before the second was asked for, so the pool gave it again.
    EXPECT_EQ(GetUnnamedGrabTexture(), first);
    EXPECT_EQ(Pool().GetCreatedCount(), 2);
    EXPECT_EQ(Pool().GetInUseCount(), 2u);

    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetColorFormat(), PoolFormat(7));
    EXPECT_NE(first->GetTextureId(), 0);
    EXPECT_EQ(first->GetWidth(), 100);
    EXPECT_EQ(first->GetHeight(), 50);
    EXPECT_EQ(first->GetSamplerSettings().filterMode, 1);
    // The texel height is negative exactly when the device does not follow OpenGL conventions.
    EXPECT_EQ(first->GetTexelHeight() < 0, !GetGraphicsCaps().usesOpenGLConventions);
    EXPECT_STREQ(first->GetName(), kGrabTextureObjectName);
    EXPECT_EQ(GlobalTexture(GetDefaultGrabTextureId()), first->GetTextureId());
    EXPECT_EQ(m_Device->grabs.back().width, 100);

    // Releasing hands back the named and the unnamed texture, so the in-use count falls from 2 to
    // 0.
    ReleaseGrabTextures();
    EXPECT_EQ(GetNamedGrabCount(), 0u);
    EXPECT_EQ(GetUnnamedGrabTexture(), nullptr);
    EXPECT_EQ(Pool().GetInUseCount(), 0u);
}

TEST_F(GrabPassesTest, ANamedGrabThePoolCouldNotServeIsFilledWhenATextureComes)
{
    // A camera without a target size: the pool has nothing to give.
    m_Camera.targetTexture = nullptr;
    // The failed grab still leaves its record, so the count is 1 although nothing was copied or
    // bound.
    m_Named.Apply(0, nullptr, Global(), nullptr, 0, nullptr, nullptr);
    EXPECT_EQ(GetNamedGrabCount(), 1u);
    EXPECT_TRUE(m_Device->grabs.empty());
    EXPECT_EQ(GlobalTexture(m_Named.GetGrabTextureId()), 0);

    m_Camera.targetTexture = m_Target;
    // The waiting record is filled instead of a second one being added: the count stays 1 and this
    // copy is the first.
    m_Named.Apply(0, nullptr, Global(), nullptr, 0, nullptr, nullptr);
    EXPECT_EQ(GetNamedGrabCount(), 1u);
    ASSERT_EQ(m_Device->grabs.size(), 1u);
    EXPECT_NE(GlobalTexture(m_Named.GetGrabTextureId()), 0);
    ReleaseGrabTextures();
}

TEST_F(GrabPassesTest, HdrCamerasTakeTheHdrFormatAndNoCameraGrabsNothing)
{
    m_Camera.highDynamicRange = 1;
    m_Unnamed.Apply(0, nullptr, Global(), nullptr, 0, nullptr, nullptr);
    RenderTexture* grab = GetUnnamedGrabTexture();
    ASSERT_NE(grab, nullptr);
    EXPECT_EQ(grab->GetColorFormat(), PoolFormat(9));
    // Guards the check above: if both requests gave the same format, an ordinary grab would pass
    // as an HDR one.
    EXPECT_NE(PoolFormat(9), PoolFormat(7));

    // Without a current camera not even a record is left, unlike the camera without a target.
    GetCameraManager().SetCurrentCamera(nullptr);
    const size_t grabs = m_Device->grabs.size();
    m_Named.Apply(0, nullptr, Global(), nullptr, 0, nullptr, nullptr);
    EXPECT_EQ(m_Device->grabs.size(), grabs);
    EXPECT_EQ(GetNamedGrabCount(), 0u);
    ReleaseGrabTextures();
}

TEST_F(GrabPassesTest, BatchCapturesAcquireOnceAndCopyWhenDrawn)
{
    GrabCaptureStore store(MemoryCategory(72));
    // Capturing only reserves and binds the texture. The second capture finds it again, and no
    // pixels are copied before a draw.
    EXPECT_TRUE(CaptureGrabForBatch(store, m_Named, m_Camera));
    const int32_t created = Pool().GetCreatedCount();
    EXPECT_TRUE(CaptureGrabForBatch(store, m_Named, m_Camera));
    EXPECT_EQ(Pool().GetCreatedCount(), created);
    EXPECT_EQ(GetNamedGrabCount(), 1u);
    EXPECT_TRUE(m_Device->grabs.empty());
    const int32_t id = m_Named.GetGrabTextureId();
    GrabbedTexture* grab = store.Find(id);
    ASSERT_NE(grab, nullptr);
    EXPECT_EQ(grab->flags, 0);
    EXPECT_NE(GlobalTexture(id), 0);

    // The first draw copies into the captured surface and sets kGrabHoldsFrameCopy; the second
    // sees the flag and copies nothing.
    m_Named.Apply(0, nullptr, Global(), nullptr, 0, &store, nullptr);
    m_Named.Apply(0, nullptr, Global(), nullptr, 0, &store, nullptr);
    ASSERT_EQ(m_Device->grabs.size(), 1u);
    EXPECT_EQ(m_Device->grabs[0].surface, grab->surface);
    EXPECT_EQ(m_Device->grabs[0].width, 100);
    EXPECT_EQ(grab->flags, kGrabHoldsFrameCopy);

    // Another batch meets the frame's texture of the id: it holds the copy already.
    GrabCaptureStore later(MemoryCategory(72));
    EXPECT_TRUE(CaptureGrabForBatch(later, m_Named, m_Camera));
    EXPECT_EQ(later.Find(id)->flags, kGrabHoldsFrameCopy);

    // Unnamed captures copy at every draw.
    EXPECT_TRUE(CaptureGrabForBatch(store, m_Unnamed, m_Camera));
    EXPECT_EQ(store.Find(GetDefaultGrabTextureId())->flags, kGrabUnnamed);
    m_Unnamed.Apply(0, nullptr, Global(), nullptr, 0, &store, nullptr);
    m_Unnamed.Apply(0, nullptr, Global(), nullptr, 0, &store, nullptr);
    EXPECT_EQ(m_Device->grabs.size(), 3u);

    // A pass whose id the store does not hold draws with what the global sheet has.
    GrabCaptureStore empty(MemoryCategory(72));
    m_Named.Apply(0, nullptr, Global(), nullptr, 0, &empty, nullptr);
    EXPECT_EQ(m_Device->grabs.size(), 3u);

    // The named and the unnamed texture are still in use after both calls. ReleaseGrabTextures
    // would have returned them to the pool.
    store.Clear();
    EXPECT_EQ(store.GetCount(), 0u);
    ResetGrabTextures();
    // Forgotten, not returned.
    EXPECT_EQ(GetNamedGrabCount(), 0u);
    EXPECT_EQ(Pool().GetInUseCount(), 2u);
}

TEST_F(GrabPassesTest, ABoundRenderTextureGivesTheRegionAndClampsTheCapture)
{
    // Devices made by device selection get the registry with them; this one is
    // set directly.
    SurfaceOwnerRegistry::Create();
    RenderTexture bound(MemoryCategory(50));
    bound.SetWidth(64);
    bound.SetHeight(32);
    ASSERT_TRUE(bound.Create());
    // Clamping cuts at the edges: x runs from -10 to 90 and becomes 0 to 64, while y from 0 to 20
    // fits into 32 and stays.
    RectInt rect{-10, 0, 100, 20};
    bound.ClampRectToSize(rect.x, rect.y, rect.width, rect.height);
    EXPECT_EQ(rect, (RectInt{0, 0, 64, 20}));

    RenderTexture::BindAsTarget(&bound, 0, 0, 0, 0);
    ASSERT_EQ(GetBoundRenderTexture(0), &bound);
    GrabCaptureStore store(MemoryCategory(72));
    ASSERT_TRUE(CaptureGrabForBatch(store, m_Named, m_Camera));
    m_Unnamed.Apply(0, nullptr, Global(), nullptr, 0, nullptr, nullptr);
    // The texture is a local, so it must stop being the target before it is released.
    RenderTexture::BindAsTarget(nullptr, 0, 0, 0, 0);
    // The camera's 100 x 50 pixels on the 64 x 32 grab texture.
    EXPECT_EQ(store.Find(m_Named.GetGrabTextureId())->rect, (RectInt{0, 0, 64, 32}));
    ASSERT_NE(GetUnnamedGrabTexture(), nullptr);
    EXPECT_EQ(GetUnnamedGrabTexture()->GetWidth(), 64);
    EXPECT_EQ(m_Device->grabs.back().width, 64);
    ReleaseGrabTextures();
    // The registry covers the whole life of the surfaces: it is created before bound.Create() and
    // destroyed after this call.
    bound.Release();
    SurfaceOwnerRegistry::Destroy();
}

} // namespace
