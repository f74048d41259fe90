/*
 * Provides the fixture, recording device and view helpers that the line tests share. Setup starts
 * a job queue, installs the device, registers the line classes and replaces the streak clock;
 * teardown undoes this, with the queue stopped last. Tests make renderers, prepare them for a view
 * and read the built vertices back from the recorded buffer contents. Build counts come from the
 * device's call record.
 */
#pragma once

#include "../renderers/base/RendererSupport.h"
#include "app/GlobalJobQueue.h"
#include "core/containers/EventCallbackLists.h"
#include "gfx/device/DeviceDynamicVertexBuffer.h"
#include "gfx/device/GraphicsCaps.h"
#include "gfx/lines/PolylineRenderer.h"
#include "gfx/lines/StreakRenderer.h"
#include "gfx/lines/StripGeometry.h"
#include "gfx/vertex/VertexFormatCache.h"
#include "gfx/view/DrawNode.h"
#include "object/serialize/LayoutTreeReader.h"
#include "support/LogCapture.h"
#include "support/RecordingGraphicsDevice.h"

#include <cstring>
#include <vector>

// The recording device with a switch that makes every buffer lock fail.
class LinesDevice : public RecordingGraphicsDevice
{
public:
    void* LockBuffer(DeviceBuffer* buffer, int32_t offset, int32_t size) override
    {
        // The base device is not reached on a failed lock. Tests set the switch for one
        // preparation and clear it again.
        if (failLocks)
            return nullptr;
        return RecordingGraphicsDevice::LockBuffer(buffer, offset, size);
    }
    bool failLocks = false;
};

inline bool SameChunk(const DynamicChunk& a, const DynamicChunk& b)
{
    // The stamps are compared too, so an id used again in another frame does not count as the same
    // chunk.
    return a.chunkId == b.chunkId && a.frameStamp == b.frameStamp;
}

inline Vector3 Center(const AABB& box)
{
    return (box.GetMin() + box.GetMax()) * 0.5f;
}

// Half the size: a box from (1,-2,3) to (3,2,5) has the center (2,0,4) and the extent (1,2,1).
inline Vector3 Extent(const AABB& box)
{
    return (box.GetMax() - box.GetMin()) * 0.5f;
}

// A camera view for the preparation callbacks: its matrices and mask.
struct TestView
{
    Matrix4x4 worldToView;
    Matrix4x4 viewProjection;
    uint32_t mask = 0xFFFFFFFFu;
};

inline TestView MakeView(float x = 0.0f, uint32_t mask = 0xFFFFFFFFu)
{
    TestView view;
    // Looks down -z from (x, 0, 10): world-to-view is a translation.
    view.worldToView.SetIdentity();
    view.worldToView[12] = -x;
    view.worldToView[14] = -10.0f;
    view.viewProjection = view.worldToView;
    // Scaling x keeps the two matrices different. With x = 3, a point at world x 5 has view x 2,
    // but 2 * 5 - 3 = 7 through this matrix.
    view.viewProjection[0] = 2.0f;
    view.mask = mask;
    return view;
}

// The polyline and streak classes on the renderer fixture, with the job
// queue, the recording device (the null device's dynamic buffer: one device
// buffer per chunk) and the strip vertex format.
class LinesFixture : public RendererFixture
{
protected:
    void RegisterMoreClasses() override
    {
        RendererFixture::RegisterMoreClasses();
        // The registry is in place before the line classes are registered, and one that already
        // exists is kept.
        if (!GetFormerFieldNameRegistry())
            CreateFormerFieldNameRegistry();
        RegisterClass<PolylineRenderer>({kPolylineRendererClassId, kPolylineTypeName, "", false, false,
                                         &PolylineRenderer::InitType, nullptr, &PolylineRenderer::CleanupType});
        RegisterClass<StreakRenderer>({kStreakRendererClassId, kStreakTypeName, "", false, false,
                                       &StreakRenderer::InitType, nullptr, &StreakRenderer::CleanupType});
        RegisterMoreLineClasses();
    }
    virtual void RegisterMoreLineClasses() {}
    void SetUp() override
    {
        StartDefaultJobQueue();
        SetThreadGraphicsDevice(&device);
        RendererFixture::SetUp();
        ResolveStaticVertexFormats();
        // The clock value is static and outlives a test, so each test starts it from zero.
        Now() = 0.0;
        SetStreakClock([] { return Now(); });
    }
    // Loose objects are destroyed before the base teardown, and the device is detached from the
    // thread before the member itself is destroyed.
    void TearDown() override
    {
        SetStreakClock(nullptr);
        for (SceneObject* object : m_Objects)
            DestroySceneObject(object);
        m_Objects.clear();
        RendererFixture::TearDown();
        SetThreadGraphicsDevice(nullptr);
        ShutdownDefaultJobQueue();
    }
    static double& Now()
    {
        static double now = 0.0;
        return now;
    }

    // An entity passed in must be activated by the caller; one made here is active before the
    // component joins it. The object is not listed in m_Objects.
    template <class T> T* MakeOn(Entity* entity = nullptr)
    {
        T* object = Make<T>();
        if (!entity)
        {
            entity = MakeNode();
            entity->Activate();
        }
        entity->AddComponent(object);
        return object;
    }
    template <class T> T* MakeLoose()
    {
        T* object = Make<T>();
        m_Objects.push_back(object);
        return object;
    }
    PolylineRenderer* MakePolyline(const std::vector<Vector3>& points, int32_t corners = 0, int32_t caps = 0)
    {
        auto* line = MakeOn<PolylineRenderer>();
        line->Reset();
        // The count is set first because SetPoints writes no more points than the line has. Reset
        // leaves two, so a third would be dropped.
        line->SetPointCount(int32_t(points.size()));
        line->SetPoints(points.data(), int32_t(points.size()));
        line->UnshareStyle().cornerVertices = corners;
        line->UnshareStyle().endCapVertices = caps;
        return line;
    }
    DeviceDynamicVertexBuffer& Buffer() { return *static_cast<DeviceDynamicVertexBuffer*>(device.GetDynamicVertexBuffer()); }
    // The vertices of a cache's range in the chunk the dynamic buffer wrote last.
    std::vector<StripVertex> Built(const DynamicChunkGeometryCache& cache)
    {
        DynamicChunkRecord* record = Buffer().GetDynamicChunkRecord(cache.chunk, false);
        if (!record || !record->vertexBuffer)
            return {};
        auto* buffer = static_cast<RecordingBuffer*>(record->vertexBuffer);
        // Two offsets add up: the chunk's place in the device buffer and the range's place in the
        // chunk. A range behind six vertices of 24 bytes starts 144 bytes into the chunk.
        const uint8_t* begin = buffer->contents.data() + record->vertexByteOffset + cache.vertexByteOffset;
        const auto* vertices = reinterpret_cast<const StripVertex*>(begin);
        return std::vector<StripVertex>(vertices, vertices + cache.builtVertexCount);
    }
    static void PrepareLines(const std::vector<PolylineRenderer*>& lines, const TestView& view)
    {
        std::vector<RenderableBase*> renderables(lines.begin(), lines.end());
        PreparePolylineGeometryForView(renderables.data(), int32_t(renderables.size()), view.worldToView,
                                       view.viewProjection, view.mask);
    }
    static void PrepareStreaks(const std::vector<StreakRenderer*>& streaks, const TestView& view)
    {
        std::vector<RenderableBase*> renderables(streaks.begin(), streaks.end());
        PrepareStreakGeometryForView(renderables.data(), int32_t(renderables.size()), view.worldToView,
                                     view.viewProjection, view.mask);
    }
    // One scheduling call is recorded for a chunk, so tests compare the count before and after a
    // step.
    size_t ChunksIssued() { return device.Count("ScheduleDynamicGeometryJobs"); }
    // The next frame of the main thread and of the device's buffer.
    void NextFrame()
    {
        // The main frame advances first, as the buffer is then started with the new number.
        DynamicVertexBuffer::AdvanceMainFrame();
        Buffer().BeginFrame(DynamicVertexBuffer::GetMainFrame());
    }

    LinesDevice device;
    std::vector<SceneObject*> m_Objects;
};
