/*
 * Both benchmarks build a Scene before the timed loop, then in each iteration fill the shared
 * transient list and pass it to DrawQueued, which turns the entries into nodes, calls their draw
 * callbacks and empties queue and list. The Scene installs its own null device before making the
 * mesh and takes it down last. The transient list and the current device are reached through
 * global functions, so two Scenes must not be alive at once.
 */
#include "core/memory/NewTagged.h"
#include "gfx/device/GraphicsCaps.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/device/NullGraphicsDevice.h"
#include "gfx/mesh/Mesh.h"
#include "gfx/mesh/MeshDrawCallbacks.h"
#include "gfx/transient/InstancedMeshRenderable.h"
#include "gfx/transient/TransientRenderables.h"
#include "gfx/shaders/DeviceProgramParameters.h"
#include "gfx/shaders/InstancingLayout.h"
#include "gfx/shaders/ShaderPropertyName.h"
#include "gfx/vertex/VertexLayouts.h"
#include "gfx/view/DrawNode.h"

#include <benchmark/benchmark.h>

#include <vector>

// One frame of 10,000 copies of a mesh on the null device, on the main
// thread: queued as instanced draws of 1,000 copies (the programs take 500 per
// draw) against 10,000 single transient meshes, each queued, its node filled
// and drawn at its own matrix. No peer: the single draws are the reference.

namespace
{

constexpr MemoryCategory kBenchCategory = MemoryCategory(68);
constexpr uint32_t kCopies = 10000;
constexpr uint32_t kCopiesPerCall = 1000;
constexpr int32_t kBlockCopies = 500;

struct Scene
{
    NullGraphicsDevice device;
    Mesh* mesh = nullptr;
    DeviceProgramParameters parameters;
    std::vector<Matrix4x4> matrices;
    DrawNodeQueue queue;

    Scene()
    {
        // The names outlive a Scene, so the second benchmark finds them made and skips this.
        if (!ShaderPropertyNamesExist())
            InitShaderPropertyNames();
        SetMainGraphicsDevice(&device);
        SetThreadGraphicsDevice(&device);
        // The capability is set before CacheInstancingSupport, so that the cached answer is worked
        // out with instancing on.
        GetGraphicsCaps().supportsInstancing = true;
        CacheInstancingSupport();
        mesh = NewTagged<Mesh>(kBenchCategory, kBenchCategory, 0);
        const uint32_t streams[4] = {0xFF, 0, 0, 0};
        mesh->GetVertexData().ChangeLayout(24, 1u << kVertexChannelPosition, 0, streams, DefaultChannelFormats);
        // One section of 12 triangles over the 24 vertices.
        MeshSharedData& data = *mesh->GetSharedData();
        MeshSection section;
        section.firstIndexByte = 0;
        section.indexCount = 36;
        section.topology = kTopologyTriangles;
        data.sections.PushBack(section);
        // Each index is 16 bits, pushed low byte first; i % 24 stays below 256, so the high byte
        // is 0. From i = 24 the indices start again at vertex 0, so 36 indices use 24 vertices.
        for (uint16_t i = 0; i < 36; ++i)
        {
            data.indexData.PushBack(uint8_t(i % 24));
            data.indexData.PushBack(0);
        }
        // The section and its indices must be in place first, since the vertex range and bounds
        // are worked out for section 0.
        mesh->UpdateSectionVertexRange(0);
        mesh->ComputeSectionBounds(0);
        mesh->RebuildBoundsNoNotify();
        mesh->UploadToGpu();
        // A 4 x 4 float matrix takes 64 bytes, so the block is 64 * 500 = 32,000 bytes.
        const int32_t block = parameters.AddConstantBuffer(kPerInstanceBufferName, 64 * kBlockCopies, 0,
                                                           kConstantBufferPerInstance);
        parameters.AddMatrixParam(kInstanceObjectToWorldName, 0, kBlockCopies, kValueTypeFloat, 4, 4, block,
                                  kValueParameterMatrix, nullptr);
        parameters.Finalize();
        const DeviceProgramParameters* lists[6] = {nullptr, &parameters, nullptr, nullptr, nullptr, nullptr};
        NoteCurrentPassPrograms(lists, nullptr);
        for (uint32_t i = 0; i < kCopies; ++i)
        {
            Matrix4x4 m;
            // The copies form a grid 100 wide: i = 257 lands at x = 57, y = 2.
            m.SetTranslate(Vector3(float(i % 100), float(i / 100), 0));
            matrices.push_back(m);
        }
    }
    ~Scene()
    {
        // Queued work goes before the mesh it draws, and the mesh goes while the device is still
        // installed. The device is a member, so both pointers to it are cleared before it is
        // destroyed.
        queue.Clear();
        GetSceneTransientList().Shrink(0);
        ResetCurrentInstancingLayout();
        DeleteTagged(mesh, kBenchCategory);
        SetThreadGraphicsDevice(nullptr);
        SetMainGraphicsDevice(nullptr);
    }

    // Every queued transient's node filled and drawn, then the frame's end.
    void DrawQueued(bool setWorld)
    {
        TransientRenderableList& list = GetSceneTransientList();
        const uint32_t channels = 1u << kVertexChannelPosition;
        for (uint32_t i = 0; i < list.GetCount(); ++i)
        {
            auto* renderable = static_cast<TransientRenderable*>(list.GetEntry(i).renderable);
            const int32_t index = renderable->FillDrawNode(queue);
            // A negative index means that no node was filled, so there is nothing to draw.
            if (index < 0)
                continue;
            // The reference is taken after this entry's fill and dropped before the next one,
            // which may grow the queue.
            const DrawNode& node = queue.GetNode(uint32_t(index));
            if (setWorld)
                device.SetWorldMatrix(node.worldMatrix);
            node.drawCallback(queue.nodes.data(), uint32_t(index), &channels, 0);
        }
        // Without both resets the next iteration would draw this one's copies again.
        queue.Clear();
        list.Shrink(0);
    }
};

void BM_TenThousandCopiesInstanced(benchmark::State& state)
{
    Scene scene;
    for (auto _ : state)
    {
        // Ten calls, with first = 0, 1000, up to 9000. kCopies must stay a multiple of
        // kCopiesPerCall, or the last call would read past the matrices.
        for (uint32_t first = 0; first < kCopies; first += kCopiesPerCall)
            DrawMeshInstanced(scene.mesh, 0, 0, 0, false, 0, nullptr, scene.matrices.data() + first, kCopiesPerCall,
                              nullptr);
        scene.DrawQueued(false);
    }
    state.SetItemsProcessed(state.iterations() * kCopies);
}
BENCHMARK(BM_TenThousandCopiesInstanced)->Unit(benchmark::kMicrosecond);

void BM_TenThousandSingleDraws(benchmark::State& state)
{
    Scene scene;
    for (auto _ : state)
    {
        for (uint32_t i = 0; i < kCopies; ++i)
            CreateTransientMeshWithMeshBounds(scene.matrices[i], scene.mesh, 0, 0, 0, false, 0, nullptr);
        scene.DrawQueued(true);
    }
    state.SetItemsProcessed(state.iterations() * kCopies);
}
BENCHMARK(BM_TenThousandSingleDraws)->Unit(benchmark::kMicrosecond);

} // namespace
