/*
 * Tests the script calls for render textures against a recording device that needs no real
 * graphics hardware. The device remembers the targets bound and the surfaces marked, and answers
 * questions about the current target from that record. Each test wraps a texture, drives it
 * through the bindings and compares the native object, the log or the device's record. Surface
 * registry and texture pool are global, so the fixture creates them for each test and unbinds the
 * current target before destroying them.
 */
#include "RenderingBindingsFixture.h"

#include "gfx/rendertextures/RenderTargets.h"
#include "gfx/rendertextures/RenderTexture.h"
#include "gfx/rendertextures/RenderTexturePool.h"
#include "bindings/RenderTextureBindings.h"

namespace
{

// Keeps the targets it is given, so that the bound render texture can be asked for.
class TargetDevice : public TextureRecordingDevice
{
public:
    // Keeps a copy of the whole setup. From then on the active surface queries answer from it, and
    // no longer with the back buffer.
    void SetRenderTargetsDesc(const RenderTargetSetup& setup) override
    {
        bound = setup;
        hasBound = true;
    }
    // Marks are kept in call order, which lets a test tell the colour surface's mark from the
    // depth surface's.
    void SetSurfaceMark(RenderSurface* surface, int32_t mark, int32_t value) override
    {
        marks.push_back({surface, mark, value});
    }
    // Before anything is bound the back buffer is current, and it counts as one colour surface.
    int32_t GetActiveColorSurfaceCount() override { return hasBound ? bound.colorCount : 1; }
    // Gives null for an index with no surface. With two colours bound, index 1 gives the second
    // and index 2 gives null; with nothing bound only index 0 gives the back buffer.
    void GetActiveColorSurface(RenderSurface*& out, int32_t index) override
    {
        if (!hasBound)
        {
            out = nullptr;
            if (index == 0)
                GetBackBufferColorSurface(out);
            return;
        }
        out = index >= 0 && index < bound.colorCount ? bound.colors[index] : nullptr;
    }
    void GetActiveDepthSurface(RenderSurface*& out) override
    {
        if (hasBound)
            out = bound.depth;
        else
            GetBackBufferDepthSurface(out);
    }
    RenderTargetSetup bound{};
    // Stays true once set. Binding the back buffer also comes in as a setup, so the record remains
    // right without a reset.
    bool hasBound = false;
    struct Mark
    {
        RenderSurface* surface;
        int32_t mark;
        int32_t value;
    };
    std::vector<Mark> marks;
};

class RenderTextureBindingsTest : public RenderingBindingsTest
{
protected:
    // The mark test casts the fixture's device to TargetDevice without a check, which holds only
    // because of this override.
    TextureRecordingDevice* MakeDevice() override { return NewTagged<TargetDevice>(kGraphicsDeviceCategory); }
    void SetUp() override
    {
        RenderingBindingsTest::SetUp();
        SurfaceOwnerRegistry::Create();
        CreateRenderTexturePool();
    }
    void TearDown() override
    {
        // A texture still bound from the test must stop being the target before the pool and the
        // base fixture destroy theirs.
        RenderTexture::BindAsTarget(nullptr, 0, -1, 0, 0);
        GetRenderTexturePool()->DestroyAll();
        DeleteRenderTexturePool();
        // The stencil test changes this global format; restoring it here covers a test that
        // stopped halfway.
        SetBackBufferDepthFormat(kDepthBuffer24Stencil);
        RenderingBindingsTest::TearDown();
        // Goes after the base teardown, so the registry is still there while the base takes its
        // objects down.
        SurfaceOwnerRegistry::Destroy();
    }
    // Makes the native texture behind a new wrapper and sets its size, but creates no surfaces.
    // Tests can therefore still change properties that are frozen later.
    ScriptObject* NewRenderTexture(int32_t width = 64, int32_t height = 64)
    {
        ScriptObject* self = NewWrapper();
        RenderTextureCreateNative(self);
        RenderTextureSetWidth(self, width);
        RenderTextureSetHeight(self, height);
        return self;
    }
};

TEST_F(RenderTextureBindingsTest, SampleCountsAreCheckedAndFrozenOnceCreated)
{
    ScriptObject* self = NewRenderTexture();
    RenderTexture* texture = Native<RenderTexture>(self);
    EXPECT_EQ(texture->GetMemoryCategory(), MemoryCategory(50));
    {
        LogCapture log;
        // A count of 3 is refused with one log record and the old value of 1 stays. The 8 that
        // follows is accepted, so the number of records does not grow.
        RenderTextureSetAntiAliasing(self, 3);
        EXPECT_EQ(LogCapture::Records().size(), 1u);
        EXPECT_EQ(texture->GetAntiAliasing(), 1);
        RenderTextureSetAntiAliasing(self, 8);
        EXPECT_EQ(LogCapture::Records().size(), 1u);
        EXPECT_EQ(texture->GetAntiAliasing(), 8);
        // Back to 1, so that the refused 8 after creation can be told from the value in place.
        RenderTextureSetAntiAliasing(self, 1);
    }
    ASSERT_TRUE(RenderTextureCreate(self));
    EXPECT_TRUE(RenderTextureIsCreated(self));
    LogCapture log;
    // Sample count, random write and cube shape all determine how the surfaces are made, so once
    // these exist every change is refused and logged, giving three records.
    RenderTextureSetAntiAliasing(self, 8);
    EXPECT_EQ(texture->GetAntiAliasing(), 1);
    RenderTextureSetRandomWrite(self, true);
    EXPECT_FALSE(RenderTextureGetRandomWrite(self));
    RenderTextureSetCube(self, true);
    EXPECT_FALSE(RenderTextureIsCube(self));
    EXPECT_EQ(LogCapture::Records().size(), 3u) << "each refusal is logged";
    EXPECT_EQ(Raised([] { RenderTextureSetAntiAliasing(nullptr, 2); }), kNullReference);
}

TEST_F(RenderTextureBindingsTest, AScriptsRenderTextureHasBothSurfacesMarkedWhenTheyAreMade)
{
    ScriptObject* self = NewRenderTexture();
    RenderTexture* texture = Native<RenderTexture>(self);
    auto& marks = static_cast<TargetDevice*>(device)->marks;
    ASSERT_TRUE(RenderTextureCreate(self));
    // Exactly two marks, colour first and depth second, both made during creation.
    ASSERT_EQ(marks.size(), 2u);
    EXPECT_EQ(marks[0].surface, texture->GetColorSurface());
    EXPECT_EQ(marks[1].surface, texture->GetDepthSurface());
    for (const auto& mark : marks)
        EXPECT_EQ(std::make_pair(mark.mark, mark.value), std::make_pair(2, -4));
    // A pool texture is no script's: its surfaces stay unmarked.
    marks.clear();
    // Acquired straight from the pool and not through a script call, which is what decides whether
    // the surfaces are marked.
    RenderTexture* pooled = GetRenderTexturePool()->Acquire(32, 32, kDepthBuffer24Stencil, 0, 0, 0, 0, 1);
    ASSERT_TRUE(pooled && pooled->IsCreated());
    EXPECT_TRUE(marks.empty());
}

TEST_F(RenderTextureBindingsTest, DepthBitsMapToClassesAndBackThroughTheTable)
{
    ScriptObject* self = NewRenderTexture();
    // Bits are reduced to a class, so reading back may give another number: 32 becomes class 2 and
    // reads as 24, 1 becomes class 1 and reads as 16, and a negative count means no depth.
    const struct
    {
        int32_t bits, depthClass, readBack;
    } cases[] = {{24, 2, 24}, {32, 2, 24}, {16, 1, 16}, {1, 1, 16}, {0, 0, 0}, {-8, 0, 0}};
    for (const auto& c : cases)
    {
        RenderTextureSetDepthBits(self, c.bits);
        EXPECT_EQ(Native<RenderTexture>(self)->GetDepthFormat(), c.depthClass) << c.bits;
        EXPECT_EQ(RenderTextureGetDepthBits(self), c.readBack) << c.bits;
    }
}

TEST_F(RenderTextureBindingsTest, PowerOfTwoAndTheDimensionFlags)
{
    ScriptObject* self = NewRenderTexture(256, 128);
    EXPECT_TRUE(RenderTextureIsPowerOfTwo(self));
    // The height is now a power of two but 300 is not, so one unfit side is enough for a false
    // answer.
    RenderTextureSetWidth(self, 300);
    RenderTextureSetHeight(self, 256);
    EXPECT_FALSE(RenderTextureIsPowerOfTwo(self));
    RenderTextureSetVolume(self, true);
    EXPECT_TRUE(RenderTextureIsVolume(self));
    // The shape is a single value and not a set of flags: choosing cube takes volume away.
    RenderTextureSetCube(self, true);
    EXPECT_TRUE(RenderTextureIsCube(self));
    EXPECT_FALSE(RenderTextureIsVolume(self));
    LogCapture log;
    // An unknown dimension is logged and the texture stays a cube.
    RenderTextureSetDimension(self, 7);
    EXPECT_TRUE(RenderTextureIsCube(self));
    EXPECT_EQ(LogCapture::Records().size(), 1u);
}

TEST_F(RenderTextureBindingsTest, ReleasingTheCurrentTargetBindsTheBackBufferFirst)
{
    ScriptObject* self = NewRenderTexture();
    RenderTextureSetActive(self);
    ASSERT_EQ(Native<RenderTexture>(RenderTextureGetActive()), Native<RenderTexture>(self));
    LogCapture log;
    // Releasing the bound texture would leave the device drawing to destroyed surfaces, so the
    // back buffer is bound first. That costs one log record, and the active texture then reads as
    // null.
    RenderTextureRelease(self);
    EXPECT_EQ(LogCapture::Records().size(), 1u);
    EXPECT_EQ(RenderTextureGetActive(), nullptr);
    EXPECT_FALSE(RenderTextureIsCreated(self));
    // A released texture can be made the target again, and setting null returns to the back buffer
    // without a release.
    RenderTextureSetActive(self);
    RenderTextureSetActive(nullptr);
    EXPECT_EQ(RenderTextureGetActive(), nullptr);
}

TEST_F(RenderTextureBindingsTest, TemporariesAskThePoolForTheDepthClassOfTheirBits)
{
    // The two requests differ only in depth bits, 0 against 24, and must come back with depth
    // classes 0 and 2.
    ScriptObject* none = RenderTextureGetTemporary(32, 32, 0, 0, 0, 1);
    ScriptObject* depth = RenderTextureGetTemporary(32, 32, 24, 0, 0, 1);
    ASSERT_NE(none, nullptr);
    ASSERT_NE(depth, nullptr);
    EXPECT_EQ(Native<RenderTexture>(none)->GetDepthFormat(), 0);
    EXPECT_EQ(Native<RenderTexture>(depth)->GetDepthFormat(), 2);
    EXPECT_FALSE(RenderTextureIsCreated(none)) << "made when first used";
    RenderTextureReleaseTemporary(none);
    // Releasing null is allowed and does nothing.
    RenderTextureReleaseTemporary(nullptr);
    LogCapture log;
    // This texture was made directly, so the pool does not know it and logs the attempt.
    RenderTextureReleaseTemporary(NewRenderTexture());
    EXPECT_EQ(LogCapture::Records().size(), 1u) << "not one of the pool's";
}

TEST_F(RenderTextureBindingsTest, BufferHandlesCreateTheSurfacesAndNullGivesNone)
{
    ScriptObject* self = NewRenderTexture();
    RenderTexture* texture = Native<RenderTexture>(self);
    // Filled with values that are neither valid nor empty, so the checks prove that the call wrote
    // both fields.
    RenderBuffer color{7, reinterpret_cast<RenderSurface*>(1)};
    RenderTextureGetColorBuffer(self, &color);
    EXPECT_TRUE(texture->IsCreated());
    EXPECT_EQ(color.owner, texture->GetInstanceId());
    EXPECT_EQ(color.surface, texture->GetColorSurface());
    RenderBuffer depth{};
    RenderTextureGetDepthBuffer(self, &depth);
    EXPECT_EQ(depth.surface, texture->GetDepthSurface());
    // The handle still holds the real surface from above; a null texture must clear it, not leave
    // it as it was.
    RenderTextureGetColorBuffer(nullptr, &color);
    EXPECT_EQ(color.owner, 0);
    EXPECT_EQ(color.surface, nullptr);

    EXPECT_TRUE(RenderTextureHasStencilBuffer(self));
    RenderTextureSetDepthBits(NewRenderTexture(), 16);
    // A null texture stands for the back buffer, so the answer follows the back buffer's format:
    // none with 16 bits, stencil with the 24-bit format.
    SetBackBufferDepthFormat(kDepthBuffer16);
    EXPECT_FALSE(RenderTextureHasStencilBuffer(nullptr));
    SetBackBufferDepthFormat(kDepthBuffer24Stencil);
    EXPECT_TRUE(RenderTextureHasStencilBuffer(nullptr));
}

TEST_F(RenderTextureBindingsTest, GeneratingMipsIsRefusedUntilTheTextureCanHaveThem)
{
    ScriptObject* self = NewRenderTexture();
    LogCapture log;
    RenderTextureGenerateMips(self);
    EXPECT_EQ(LogCapture::Records().size(), 1u) << "not created";
    RenderTextureSetGlobalShaderProperty(self, Text("_Grabbed"));
    // A position of 0 or more means that the global sheet has an entry under this name. The
    // texture gets there although its surfaces were never created.
    EXPECT_GE(GetShaderGlobalState()->sheet.FindPosition(kPropertyTexture, Id("_Grabbed")), 0);
}

} // namespace
