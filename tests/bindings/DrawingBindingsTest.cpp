/*
 * Calls the drawing, texture-copy and geometry bindings directly with script wrappers and reads
 * the outcome from native state: the scene's transient list, the arrays and boxes written, and the
 * targets a recording device was given. Refused calls are checked twice where possible, once for
 * the raise and once for the absence of any effect. Tests that bind render targets use a fixture
 * of their own, which adds the surface registry and the texture pool and has to undo them in a set
 * order. The last test finds its function in the binding table by name instead of calling it
 * directly.
 */
#include "DrawingBindingsFixture.h"

#include "gfx/camera/Camera.h"
#include "gfx/transient/TransientRenderables.h"
#include "gfx/rendertextures/RenderTargets.h"
#include "gfx/rendertextures/RenderTexture.h"
#include "gfx/rendertextures/RenderTexturePool.h"
#include "gfx/rendertextures/ScriptRenderTargets.h"
#include "gfx/view/RenderableBase.h"
#include "math/Plane.h"
#include "bindings/DrawingBindings.h"
#include "bindings/RenderTextureBindings.h"

#include <cmath>

namespace
{

class DrawingTest : public DrawingBindingsTest
{
protected:
    void TearDown() override
    {
        // The list is reached through a free function and not owned by the fixture, so it is dealt
        // with here, ahead of the base teardown that takes down what the tests made.
        ShrinkSceneTransientList();
        DrawingBindingsTest::TearDown();
    }
    // The second argument counts four-byte words: three for the normal and one for the distance,
    // which has to agree with the sizeof(Plane) used as element size below.
    ScriptClass* PlaneClass() { return ValueClass("Plane", 4); }
    ScriptObject* Planes(uint32_t count) { return NewScriptArray(PlaneClass(), sizeof(Plane), count); }
};

TEST_F(DrawingTest, AQueuedMeshDrawCarriesTheRequestAndACopyOfTheBlock)
{
    Mesh* mesh = Make<Mesh>();
    ScriptObject* material = NewMaterialWrapper();
    ScriptObject* block = NewBlock();
    PropertyBlockSetFloat(block, Id("_Glow"), 2.0f);
    DrawMeshRequest request{};
    request.matrix = Identity4();
    // Element 12 is the x translation; the bounds test further down puts 10 there and sees its
    // points move by 10 along x.
    request.matrix.m_Data[12] = 3.0f;
    request.submesh = 0;
    request.layer = 5;
    request.castShadows = 1;
    request.receiveShadows = 1;
    request.lightProbeUsage = 2;
    request.probeAnchor = 77;
    // The list may already hold entries, so the count taken here is also the index at which the
    // new draw must appear.
    const uint32_t before = GetSceneTransientList().GetCount();
    DrawingDrawMesh(&request, block, Wrap(mesh), material, nullptr);
    // Changed after the draw was queued: the queued copy must still read 2 when it is checked
    // below, which a shared sheet would not.
    PropertyBlockSetFloat(block, Id("_Glow"), 9.0f);

    TransientRenderableList& scene = GetSceneTransientList();
    ASSERT_EQ(scene.GetCount(), before + 1);
    auto* drawn = static_cast<TransientMeshRenderable*>(scene.GetEntry(before).renderable);
    ASSERT_NE(drawn, nullptr);
    EXPECT_EQ(drawn->GetMesh(), mesh);
    EXPECT_EQ(drawn->GetLayer(), 5);
    EXPECT_EQ(drawn->GetMaterialRef(0), Native<Material>(material)->GetInstanceId());
    EXPECT_EQ(drawn->GetWorldMatrix().m_Data[12], 3.0f);
    EXPECT_EQ(drawn->GetProbeAnchor(), 77);
    // The request's usage of 2 arrives as 1 in the flag bits, so the value is translated on its
    // way and not stored as given.
    EXPECT_EQ((drawn->GetRenderableFlags() & kProbeUsageMask) >> kProbeUsageShift, 1u);
    const ParameterSheet* copy = drawn->GetOwnSheetPointer();
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(copy, SheetOf(block));
    EXPECT_EQ(copy->GetFloat(copy->FindPosition(kPropertyFloat, Id("_Glow"))), 2.0f);

    // A missing mesh and a wrapper of another type in the mesh's place raise the same
    // argument-null error. Both are refused before anything is queued, as the unchanged count
    // shows.
    EXPECT_TRUE(RaisedArgumentNull([&] { DrawingDrawMesh(&request, nullptr, nullptr, material, nullptr); }));
    EXPECT_TRUE(RaisedArgumentNull([&] { DrawingDrawMesh(&request, nullptr, material, material, nullptr); }));
    EXPECT_EQ(GetSceneTransientList().GetCount(), before + 1);
}

TEST_F(DrawingTest, MaterialCopiesNeedTheirMaterialAndOffsetsBeforeAnythingIsDrawn)
{
    ScriptObject* source = NewTexture(4, 4);
    ScriptObject* offsets = Values(CoreScriptClasses().Vector2Class, std::vector<Vector2>{{1, 0}, {-1, 0}});
    LogCapture log;
    EXPECT_EQ(RaisedClass([&] { DrawingBlitWithMaterial(source, nullptr, nullptr, 0); }),
              std::string("ArgumentException"));
    EXPECT_EQ(RaisedClass([&] { DrawingBlitMultiTap(source, nullptr, nullptr, offsets); }),
              std::string("ArgumentException"));
    // This call has a material, so the missing offsets alone must cause the raise; the call before
    // it had offsets but no material.
    EXPECT_EQ(RaisedClass([&] { DrawingBlitMultiTap(source, nullptr, NewMaterialWrapper(), nullptr); }),
              std::string("ArgumentException"));
    EXPECT_TRUE(LogCapture::Records().empty()) << "the copies never started";
}

TEST_F(DrawingTest, TextureCopiesAnswerWhatTheCopyOperationsAnswer)
{
    ScriptObject* a = NewTexture(4, 4);
    ScriptObject* b = NewTexture(4, 4);
    ScriptObject* big = NewTexture(8, 8);
    LogCapture log;
    EXPECT_TRUE(DrawingCopyTexture(a, b));
    // A whole-texture copy needs matching sizes: 4 x 4 into 8 x 8 is answered with false, not
    // raised.
    EXPECT_FALSE(DrawingCopyTexture(a, big));
    EXPECT_FALSE(DrawingCopyTexture(nullptr, b));
    EXPECT_TRUE(DrawingCopyTextureElement(a, 0, 0, b, 0, 0));
    EXPECT_FALSE(DrawingCopyTextureElement(a, 0, 5, b, 0, 0));
    // The 2 x 2 region placed at 6, 6 ends exactly at 8, the edge of the larger texture. Placed at
    // 7, 7 it would end at 9 and is refused.
    EXPECT_TRUE(DrawingCopyTextureRegion(a, 0, 0, 0, 0, 2, 2, big, 0, 0, 6, 6));
    EXPECT_FALSE(DrawingCopyTextureRegion(a, 0, 0, 0, 0, 2, 2, big, 0, 0, 7, 7));
}

TEST_F(DrawingTest, FrustumPlanesNeedSixPlacesAndBoxesAreTestedAgainstThem)
{
    const Matrix4x4 identity = Identity4();
    ScriptObject* shortArray = Planes(5);
    EXPECT_EQ(RaisedClass([&] { GeometryCalculateFrustumPlanes(&identity, shortArray); }),
              std::string("ArgumentException"));
    // The length is checked before the first plane is stored, so a short array is not left half
    // filled.
    EXPECT_EQ(Elements<Plane>(shortArray)[0].m_Distance, 0.0f) << "nothing was written";
    EXPECT_TRUE(RaisedArgumentNull([&] { GeometryCalculateFrustumPlanes(&identity, nullptr); }));

    ScriptObject* planes = Planes(6);
    GeometryCalculateFrustumPlanes(&identity, planes);
    const std::vector<Plane> written = Elements<Plane>(planes);
    // With the identity matrix the frustum is the cube from -1 to 1. The left plane is x + 1 >= 0,
    // giving normal 1 and distance 1, and the right plane is -x + 1 >= 0. Normals point inwards.
    EXPECT_FLOAT_EQ(written[0].m_Normal.x, 1.0f) << "left";
    EXPECT_FLOAT_EQ(written[0].m_Distance, 1.0f);
    EXPECT_FLOAT_EQ(written[1].m_Normal.x, -1.0f) << "right";

    // Boxes are given as centre and half size. Along x the first spans -0.5 to 0.5, the second 0.5
    // to 1.5 and so crosses the right plane, and the third 9.5 to 10.5. Touching the inside is
    // enough to pass; only a box wholly behind a plane fails.
    const AABB inside(Vector3(0, 0, 0), Vector3(0.5f, 0.5f, 0.5f));
    const AABB straddling(Vector3(1, 0, 0), Vector3(0.5f, 0.5f, 0.5f));
    const AABB outside(Vector3(10, 0, 0), Vector3(0.5f, 0.5f, 0.5f));
    EXPECT_TRUE(GeometryTestPlanesAABB(planes, &inside));
    EXPECT_TRUE(GeometryTestPlanesAABB(planes, &straddling));
    EXPECT_FALSE(GeometryTestPlanesAABB(planes, &outside));
    // Testing a box needs the full six planes too, so the same short array is refused here.
    EXPECT_EQ(RaisedClass([&] { GeometryTestPlanesAABB(shortArray, &inside); }), std::string("ArgumentException"));
}

TEST_F(DrawingTest, BoundsOfPointsAreTakenAfterTheMatrix)
{
    Matrix4x4 moved = Identity4();
    moved.m_Data[12] = 10.0f;
    AABB bounds;
    EXPECT_EQ(Raised([&] { GeometryBoundsOfPoints(nullptr, &moved, &bounds); }),
              std::string(kNullReference) + kBoundsOfNullPointsText);
    ScriptClass* vector3 = ValueClass("Vector3", 3);
    // An empty array has no bounds to give and raises an argument error, while the null array
    // above raises a null reference.
    EXPECT_EQ(RaisedClass([&] { GeometryBoundsOfPoints(NewScriptArray(vector3, 12, 0), &moved, &bounds); }),
              std::string("ArgumentException"));

    // A single point gives a box of zero size at the moved point: 1 + 10 = 11 along x.
    GeometryBoundsOfPoints(Values(vector3, std::vector<Vector3>{{1, 2, 3}}), &moved, &bounds);
    EXPECT_EQ(bounds.m_Center, Vector3(11, 2, 3));
    EXPECT_EQ(bounds.m_Extent, Vector3(0, 0, 0));
    // The points move to (11, 2, 3) and (9, 0, 5), so the box runs from (9, 0, 3) to (11, 2, 5):
    // centre (10, 1, 4), half size 1 on each axis.
    GeometryBoundsOfPoints(Values(vector3, std::vector<Vector3>{{1, 2, 3}, {-1, 0, 5}}), &moved, &bounds);
    EXPECT_EQ(bounds.m_Center, Vector3(10, 1, 4));
    EXPECT_EQ(bounds.m_Extent, Vector3(1, 1, 1));
}

TEST_F(DrawingTest, RenderTargetsFromBuffersAreRefusedWithoutBuffers)
{
    // Both calls receive a depth record, which leaves the colour array as the null buffer
    // argument.
    RenderBuffer depth;
    EXPECT_EQ(RaisedClass([&] { DrawingSetRenderTargets(nullptr, &depth, 0, -1, 0); }),
              std::string("ArgumentException"));
    EXPECT_EQ(RaisedClass([&] {
                  DrawingSetRenderTargetsWithActions(nullptr, &depth, 0, -1, 0, nullptr, nullptr, 0, 0);
              }),
              std::string("ArgumentException"));
}

// Keeps the last targets the device was given.
class TargetRecordingDevice : public TextureRecordingDevice
{
public:
    void SetRenderTargetsDesc(const RenderTargetSetup& setup) override
    {
        // Kept by value, so it can be read after the caller's setup is gone. The count tells a
        // fresh bind from targets left over from an earlier one.
        bound = setup;
        ++binds;
    }
    RenderTargetSetup bound{};
    int binds = 0;
};

class DrawingTargetsTest : public DrawingTest
{
protected:
    TextureRecordingDevice* MakeDevice() override
    {
        // The device made here is what makes the unchecked cast in Targets() valid.
        return NewTagged<TargetRecordingDevice>(kGraphicsDeviceCategory);
    }
    void SetUp() override
    {
        DrawingTest::SetUp();
        SurfaceOwnerRegistry::Create();
        CreateRenderTexturePool();
    }
    void TearDown() override
    {
        // Targets are unbound first, so that no texture is still bound while the pool is emptied
        // and deleted.
        RenderTexture::BindAsTarget(nullptr, 0, -1, 0, 0);
        GetRenderTexturePool()->DestroyAll();
        DeleteRenderTexturePool();
        DrawingTest::TearDown();
        // Goes last, so the registry is still there while the base fixture takes down its objects.
        SurfaceOwnerRegistry::Destroy();
    }
    TargetRecordingDevice& Targets() { return *static_cast<TargetRecordingDevice*>(device); }
    ScriptObject* NewRenderTexture()
    {
        ScriptObject* self = NewWrapper();
        RenderTextureCreateNative(self);
        // A 64 x 32 texture halves to 1 x 1 through 64, 32, 16, 8, 4, 2 and 1, which gives mip
        // levels 0 to 6.
        RenderTextureSetWidth(self, 64);
        RenderTextureSetHeight(self, 32);
        return self;
    }
    static RenderBuffer ColorOf(ScriptObject* texture)
    {
        RenderBuffer buffer;
        RenderTextureGetColorBuffer(texture, &buffer);
        return buffer;
    }
    static RenderBuffer DepthOf(ScriptObject* texture)
    {
        RenderBuffer buffer;
        RenderTextureGetDepthBuffer(texture, &buffer);
        return buffer;
    }
    // The managed form of the buffer records: value elements of their own size.
    ScriptObject* Buffers(const std::vector<RenderBuffer>& buffers)
    {
        // The element class is sized in four-byte words, so the record's size must divide evenly
        // by 4.
        return Values(ValueClass("RenderBuffer", int(sizeof(RenderBuffer) / 4)), buffers);
    }
};

TEST_F(DrawingTargetsTest, ColourBufferArraysAndADepthBufferAreBoundOnTheDevice)
{
    ScriptObject* first = NewRenderTexture();
    ScriptObject* second = NewRenderTexture();
    ScriptObject* third = NewRenderTexture();
    const std::vector<RenderBuffer> colors = {ColorOf(first), ColorOf(second), ColorOf(third)};
    const RenderBuffer depth = DepthOf(first);
    ASSERT_NE(colors[0].surface, nullptr);
    // Distinct surfaces give the order check below its meaning: with equal ones a swapped binding
    // would pass.
    ASSERT_NE(colors[2].surface, colors[1].surface);
    ASSERT_NE(depth.surface, nullptr);

    struct Case
    {
        int32_t mip, face, slice;
        // The level expected at the device: 40 comes down to 6, the last of the seven, and -3
        // comes up to 0. Face and slice have no expected value of their own because they must
        // arrive as given, a face of -1 included.
        int32_t boundMip;
    };
    // The level is kept within the first colour buffer's chain (64 x 32: 7 levels).
    const Case cases[] = {{0, -1, 0, 0}, {2, 3, 1, 2}, {40, 5, 0, 6}, {-3, 0, 2, 0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mip);
        const int before = Targets().binds;
        DrawingSetRenderTargets(Buffers(colors), &depth, c.mip, c.face, c.slice);
        ASSERT_EQ(Targets().binds, before + 1);
        const RenderTargetSetup& bound = Targets().bound;
        ASSERT_EQ(bound.colorCount, 3);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(bound.colors[i], colors[size_t(i)].surface) << i;
        EXPECT_EQ(bound.depth, depth.surface);
        EXPECT_EQ(bound.mipLevel, c.boundMip);
        EXPECT_EQ(bound.cubeFace, c.face);
        EXPECT_EQ(bound.depthSlice, c.slice);
    }

    // The longer form binds the same buffers with one load and one store action each.
    const std::vector<RenderBuffer> two = {colors[1], colors[0]};
    // The buffers go in reversed, so the bound order must follow the array. The action arrays run
    // parallel to them: index 1 loads with 2 and stores with 1. The 2 after the arrays is the
    // depth load action.
    DrawingSetRenderTargetsWithActions(Buffers(two), &depth, 1, -1, 0,
                                       Values(runtime.CoreClass("Int32"), std::vector<int32_t>{1, 2}),
                                       Values(runtime.CoreClass("Int32"), std::vector<int32_t>{0, 1}), 2, 1);
    const RenderTargetSetup& bound = Targets().bound;
    ASSERT_EQ(bound.colorCount, 2);
    EXPECT_EQ(bound.colors[0], colors[1].surface);
    EXPECT_EQ(bound.colors[1], colors[0].surface);
    EXPECT_EQ(bound.mipLevel, 1);
    EXPECT_EQ(bound.colorLoadActions[1], 2);
    EXPECT_EQ(bound.colorStoreActions[1], 1);
    EXPECT_EQ(bound.depthLoadAction, 2);
}

} // namespace

namespace
{

TEST_F(DrawingTest, TheRenderLoopSwitchReachesOnlyACamera)
{
    const void* function = nullptr;
    // Names and functions are parallel arrays and a null name ends the table; the search stops at
    // the first match.
    for (uint32_t i = 0; kDrawingBindings.names[i] && !function; ++i)
        if (std::string(kDrawingBindings.names[i]) == "GannetCore.Graphics::SetRenderLoopSkipsNodeCallbacks")
            function = kDrawingBindings.functions[i];
    ASSERT_NE(function, nullptr);
    // The table holds untyped pointers, so the signature written here must match the binding's
    // own.
    auto set = ScriptTestRuntime::AsFunction<void (*)(uint8_t, ScriptObject*)>(function);
    Camera* camera = Make<Camera>();
    ASSERT_NE(camera, nullptr);
    ScriptObject* self = Wrap(camera);
    EXPECT_FALSE(camera->SkipsExtraNodeCallbacks());
    set(2, self);
    // 2 switches it on just as 1 would: the byte counts as zero or not zero.
    EXPECT_TRUE(camera->SkipsExtraNodeCallbacks());
    set(0, self);
    EXPECT_FALSE(camera->SkipsExtraNodeCallbacks());
    // No camera: nothing to switch, and nothing raised.
    EXPECT_EQ(Raised([&] { set(1, nullptr); }), "");
    EXPECT_EQ(Raised([&] { set(1, NewMaterialWrapper()); }), "");
    // Both calls above asked for on, so a camera that is still off shows that neither reached it.
    EXPECT_FALSE(camera->SkipsExtraNodeCallbacks());
    DestroySceneObject(camera);
}

} // namespace
