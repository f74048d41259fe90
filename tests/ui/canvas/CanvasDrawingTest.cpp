// Canvas drawing on the recording device: what the overlay pass sets, the
// buffers the geometry job fills, the render nodes handed to cameras and
// their sort keys.

#include "CanvasTestSupport.h"

#include "app/FrameHooks.h"
#include "app/GlobalJobQueue.h"
#include "app/SharedOperations.h"
#include "core/containers/EventCallbackLists.h"
#include "gfx/camera/Camera.h"
#include "gfx/camera/CameraRender.h"
#include "gfx/transient/TransientRenderables.h"
#include "gfx/shaders/ParameterSheet.h"
#include "gfx/shaders/ShaderPropertyName.h"
#include "gfx/vertex/VertexData.h"
#include "gfx/vertex/VertexFormatCache.h"
#include "support/ActiveMemoryManager.h"
#include "support/FixedDisplay.h"
#include "support/LogCapture.h"
#include "support/RecordingGraphicsDevice.h"
#include "ui/canvas/CanvasDrawing.h"
#include "ui/canvas/CanvasVertexOutput.h"

#include <cstring>

namespace
{
class CanvasDrawingTest : public CanvasTest
{
protected:
    void SetUp() override
    {
        CanvasTest::SetUp();
        SetMainGraphicsDevice(&device);
        SetThreadGraphicsDevice(&device);
        if (!ShaderPropertyNamesExist())
            InitShaderPropertyNames();
        ShaderGlobalState::Create();
        VertexFormatCache::Destroy();
        SetDisplayManager(&display);
    }
    void TearDown() override
    {
        for (Entity* entity : m_Entities)
            DestroyEntityWithComponents(entity);
        m_Entities.clear();
        ShrinkSceneTransientList();
        ShrinkCameraTransientLists();
        SetDisplayManager(nullptr);
        CanvasTest::TearDown();
        ShaderGlobalState::Destroy();
        VertexFormatCache::Destroy();
        SetThreadGraphicsDevice(nullptr);
        SetMainGraphicsDevice(nullptr);
    }
    Canvas* OverlayWithTwoImages()
    {
        Entity* root = MakeNode("overlay");
        Canvas* canvas = AddCanvas(root);
        canvas->SetRenderMode(kCanvasScreenOverlay);
        Material* material = MakeMaterial();
        AddImage(MakeNode("a", root), MakeQuadMesh(8, 8, 24, 24), material);
        AddImage(MakeNode("b", root), MakeQuadMesh(32, 16, 56, 30), material);
        return canvas;
    }
    static float OverlayProperty()
    {
        ShaderGlobalState* state = GetShaderGlobalState();
        ShaderPropertyName name;
        name.SetFromName(kCanvasOverlayProperty);
        const int32_t at = state->sheet.FindPosition(kPropertyFloat, name.index);
        return at < 0 ? -1.0f : state->sheet.GetFloat(at);
    }
    void Prepare()
    {
        const FrameSubHooks& hooks = GetFrameHookTable().subHooks;
        hooks.beforeCameras();
        hooks.beforeCamerasSecond();
    }

    RecordingGraphicsDevice device;
    FixedDisplay display{64, 32};
};
} // namespace

TEST_F(CanvasDrawingTest, TheOverlayPassSetsTheDisplayAndDrawsFromTheWrittenBuffers)
{
    StartDefaultJobQueue();
    Canvas* canvas = OverlayWithTwoImages();
    Prepare();
    EXPECT_EQ(device.Count("ScheduleGeometryJobs"), 1u);
    device.ClearCalls();
    GetFrameHookTable().subHooks.displayOverlay(0);
    EXPECT_EQ(device.Count("EndGeometryJob"), 1u);
    EXPECT_EQ(device.Count("SetViewport"), 1u);
    EXPECT_EQ(device.Count("SetProjectionMatrix"), 1u) << "one batch of one material";
    const Vector4 screen = device.GetBuiltinValues().vectors[kScreenParamsVector];
    EXPECT_EQ(screen, Vector4(64, 32, 1.0f + 1.0f / 64, 1.0f + 1.0f / 32));
    EXPECT_EQ(OverlayProperty(), kCanvasOverlayValue);

    // The pixel projection through the fitted root, whose origin is the
    // display's centre: the display's corners on the clip square's.
    Matrix4x4 projection;
    ASSERT_TRUE(canvas->GetOverlayMatrix(projection));
    const Vector3 high = projection.MultiplyPoint3(Vector3(32, 16, 0));
    const Vector3 low = projection.MultiplyPoint3(Vector3(-32, -16, 0));
    EXPECT_FLOAT_EQ(high.x, 1.0f);
    EXPECT_FLOAT_EQ(high.y, 1.0f);
    EXPECT_FLOAT_EQ(low.x, -1.0f);
    EXPECT_FLOAT_EQ(low.y, -1.0f);

    // Both quads in one vertex buffer, the second's indices after the first's.
    const CanvasBatchState& state = canvas->GetBatchState();
    auto* vertices = static_cast<RecordingBuffer*>(state.vertexHolder->buffer);
    auto* indices = static_cast<RecordingBuffer*>(state.indexHolder->buffer);
    ASSERT_GE(vertices->contents.size(), 8 * sizeof(UiMeshVertex));
    ASSERT_GE(indices->contents.size(), 12 * sizeof(uint16_t));
    UiMeshVertex v[8];
    std::memcpy(v, vertices->contents.data(), sizeof(v));
    uint16_t i[12];
    std::memcpy(i, indices->contents.data(), sizeof(i));
    // Root space, through the root's inverse placement: within rounding.
    EXPECT_NEAR(v[3].position.x, 24.0f, 1e-4f);
    EXPECT_NEAR(v[3].position.y, 24.0f, 1e-4f);
    EXPECT_NEAR(v[4].position.x, 32.0f, 1e-4f);
    EXPECT_NEAR(v[4].position.y, 16.0f, 1e-4f);
    EXPECT_EQ(v[4].color, PackedColor(255, 255, 255, 255));
    EXPECT_EQ(std::vector<uint16_t>(i + 6, i + 12), (std::vector<uint16_t>{4, 5, 6, 6, 5, 7}));

    // Nothing changed: no new geometry job, the same buffers.
    device.ClearCalls();
    Prepare();
    EXPECT_EQ(device.Count("ScheduleGeometryJobs"), 0u);
    EXPECT_EQ(canvas->GetBatchState().vertexHolder->buffer, vertices);
    ShutdownDefaultJobQueue();
}

TEST_F(CanvasDrawingTest, AnEmptyDisplayAndAnotherDisplaysCanvasDrawNothing)
{
    Canvas* canvas = OverlayWithTwoImages();
    Prepare();
    display.width = 0;
    device.ClearCalls();
    GetFrameHookTable().subHooks.displayOverlay(0);
    EXPECT_EQ(device.Count("SetViewport"), 0u) << "a minimised window";
    display.width = 64;
    canvas->SetTargetDisplay(1);
    device.ClearCalls();
    // With one monitor, display 1 takes the screen's size; the root is not of display 0.
    GetFrameHookTable().subHooks.displayOverlay(0);
    EXPECT_EQ(device.Count("SetViewport"), 1u);
    EXPECT_EQ(device.Count("SetProjectionMatrix"), 0u);
}

TEST_F(CanvasDrawingTest, SortKeysCompareByLayerOrderThenSortingOrderAsUnsignedNumbers)
{
    struct Case
    {
        int32_t layerA, orderA, layerB, orderB;
    };
    const Case smallerFirst[] = {
        {-1, 0, 0, 0}, {-1, 32767, 0, -32768}, {0, -1, 0, 0}, {-32768, 5, 32767, 5}, {3, -2, 3, 7},
    };
    for (const Case& c : smallerFirst)
        EXPECT_LT(CanvasSortKey32(c.layerA, c.orderA), CanvasSortKey32(c.layerB, c.orderB))
            << c.layerA << "/" << c.orderA << " against " << c.layerB << "/" << c.orderB;
    EXPECT_EQ(CanvasSortKey32(0, 0), 0x80008000u);
}

TEST_F(CanvasDrawingTest, CameraRootsGoToTheirCameraAndWorldRootsToEveryCamera)
{
    Entity* cameraEntity = MakeNode("camera", nullptr, false);
    Camera* own = Add<Camera>(cameraEntity);
    Entity* otherEntity = MakeNode("other", nullptr, false);
    Camera* other = Add<Camera>(otherEntity);

    Entity* worldRoot = MakeNode("world");
    Canvas* world = AddCanvas(worldRoot);
    Material* material = MakeMaterial();
    AddImage(MakeNode("a", worldRoot), MakeQuadMesh(0, 0, 1, 1), material);
    Entity* cameraRoot = MakeNode("screen camera");
    Canvas* screen = AddCanvas(cameraRoot);
    screen->SetRenderMode(kCanvasScreenCamera);
    screen->SetCamera(own->GetInstanceId());
    AddImage(MakeNode("b", cameraRoot), MakeQuadMesh(0, 0, 1, 1), material);
    screen->SetSortingOrder(-3);
    Prepare();

    auto count = [](Camera* camera)
    {
        TransientRenderableList* list = FindCameraTransientList(camera);
        return list ? list->GetCount() : 0u;
    };
    // Rendered on request: the camera event hands the canvases over.
    GetEventCallbackLists().lists[kCameraRenderedOnRequestList].Invoke1(own);
    EXPECT_EQ(count(own), 2u) << "its own camera root and the world root";
    EXPECT_EQ(OverlayProperty(), kCanvasNonOverlayValue);
    GetCanvasManager()->SubmitToCamera(other);
    EXPECT_EQ(count(other), 1u) << "the world root alone";

    // The node of the camera root carries the key of its sorting order.
    TransientRenderableList* list = FindCameraTransientList(own);
    bool found = false;
    for (uint32_t n = 0; n < list->GetCount(); ++n)
    {
        auto* batch = dynamic_cast<TransientBatchRenderable*>(list->GetEntry(n).renderable);
        ASSERT_NE(batch, nullptr);
        EXPECT_EQ(batch->GetItems().size(), 1u);
        found |= batch->GetVertexBuffer() == screen->GetBatchState().vertexHolder;
    }
    EXPECT_TRUE(found);
    // The node holds the buffer: the next build of the canvas takes a new one.
    EXPECT_GT(screen->GetBatchState().vertexHolder->refCount.load(), 1);
    (void)world;

    // The render-preparation hooks go through the camera manager's lists.
    ShrinkCameraTransientLists();
    const FrameSubHooks& hooks = GetFrameHookTable().subHooks;
    hooks.beforeRender();
    hooks.beforeRenderSecond();
    EXPECT_EQ(count(own), 2u);
    EXPECT_EQ(count(other), 1u);

    // A disabled camera gets nothing from the lists' submission, but does when
    // rendered on request.
    ShrinkCameraTransientLists();
    own->SetEnabled(false);
    int32_t counter = 0;
    world->SubmitToCamera(own, counter, false);
    EXPECT_EQ(count(own), 0u);
    world->SubmitToCamera(own, counter, true);
    EXPECT_EQ(count(own), 1u);
    EXPECT_EQ(counter, 1);
}

TEST_F(CanvasDrawingTest, AMeshChannelTheOutputCannotReadIsNamedOncePerBuild)
{
    Entity* root = MakeNode("overlay");
    Canvas* canvas = AddCanvas(root);
    canvas->SetRenderMode(kCanvasScreenOverlay);
    Mesh* mesh = MakeQuadMesh(0, 0, 8, 8);
    mesh->SetName("odd colours");
    // A colour channel of half floats, as a script could make it.
    VertexData& data = mesh->GetSharedData()->vertexData;
    uint16_t formats[kVertexChannelCount];
    data.GetChannelFormats(formats);
    formats[2] = MakeChannelFormat(1, 4);
    uint32_t streams[4];
    data.GetStreamMasks(streams);
    streams[0] |= 4;
    data.ChangeLayout(data.GetVertexCount(), 4, 0, streams, formats);
    Material* material = MakeMaterial();
    AddImage(MakeNode("a", root), mesh, material);
    AddImage(MakeNode("b", root), mesh, material);
    LogCapture log;
    Prepare();
    canvas->GetRenderList().SetFlags(kCanvasRebuildBatches);
    Prepare();
    int32_t named = 0;
    for (const LogCapture::Record& r : LogCapture::Records())
        named += r.message.find("odd colours") != std::string::npos;
    EXPECT_EQ(named, 1) << "two elements of one build, one warning";
    // The vertices carry the default colour.
    UiMeshVertex v;
    std::memcpy(&v,
                static_cast<RecordingBuffer*>(canvas->GetBatchState().vertexHolder->buffer)->contents.data(),
                sizeof(v));
    EXPECT_EQ(v.color, PackedColor(255, 255, 255, 255));
}

// A canvas built once and then left alone, with its geometry written through
// the device and without a device to write through: the build's records are
// frame memory, and none of them is still alive four frame ends later.
TEST_F(CanvasDrawingTest, AnUnchangedCanvasKeepsNoFrameMemoryPastItsFrames)
{
    GANNET_REQUIRE_ACTIVE_MEMORY_MANAGER();
    for (const bool drawn : {true, false})
    {
        SCOPED_TRACE(drawn ? "written through the device" : "no device");
        if (!drawn)
            SetMainGraphicsDevice(nullptr);
        Canvas* canvas = OverlayWithTwoImages();
        LogCapture log;
        for (int frame = 0; frame < 6; ++frame)
        {
            Prepare();
            GetMemoryManager()->FrameEnd(false);
        }
        for (const LogCapture::Record& r : LogCapture::Records())
            EXPECT_EQ(r.message.find("still alive"), std::string::npos) << r.message;
        EXPECT_FALSE(canvas->GetBatchState().batches.empty()) << "the canvas was built";
    }
    SetMainGraphicsDevice(&device);
}
