/*
 * Turns particles into vertices for one camera view: billboard quads, a mesh copy per particle,
 * and trail ribbons. PrepareParticleGeometryForView waits for the particle jobs, fills records and
 * packs them into a mesh, a billboard and a trail list that the device runs as jobs. A geometry
 * job allocates scratch, lets PrepareParticleJobVectors work out order, colours, sizes and axes,
 * and only then writes vertices. If the dynamic buffer keeps just its latest chunk, the record
 * stays with the renderer and is written at the draw. Records hold references to the shared store
 * and to meshes, which must be dropped after the last write.
 */
#include "particles/system/ParticleGeometryJobs.h"
#include "particles/system/ParticleSystemAccessors.h"

#include "core/log/LogMessage.h"
#include "core/memory/Allocation.h"
#include "core/text/TextUtilities.h"
#include "gfx/camera/Camera.h"
#include "gfx/device/GraphicsCaps.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/mesh/Mesh.h"
#include "gfx/vertex/VertexFormatCache.h"
#include "gfx/vertex/VertexLayouts.h"
#include "particles/lanes/LaneWriters.h"
#include "math/Quaternion.h"
#include "math/RadixSorter.h"
#include "object/Entity.h"
#include "particles/kernels/MeshParticleVertices.h"
#include "particles/modules/RandomValues.h"
#include "particles/modules/ColorByAgeModule.h"
#include "particles/modules/ColorFromSpeedModule.h"
#include "particles/modules/SizeByAgeModule.h"
#include "particles/modules/SizeFromSpeedModule.h"
#include "particles/modules/SpinByAgeModule.h"
#include "particles/modules/SpinFromSpeedModule.h"
#include "particles/modules/SpriteSheetModule.h"
#include "particles/render/ParticleQuadBuilders.h"
#include "particles/store/WaitForParticleJobs.h"
#include "particles/system/ParticleBatchRenderer.h"
#include "particles/system/ParticleSystem.h"
#include "particles/system/ParticleSystemScheduler.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <new>
#include <type_traits>

namespace
{

// The default axis X of the fixed-axis modes and the vector U the vertical
// mode and the normals start from.
constexpr float kFixedAxisLength = 1.0f;
const Vector3 kViewAxisU(0.0f, 0.0f, 1.0f);
// A vertical quad seen straight from above has no sideways axis: it takes this.
const Vector3 kVerticalAxisFallback(1.0f, 0.0f, 0.0f);
constexpr float kVerticalAxisEpsilon = 1.0e-6f;
constexpr float kBillboardNormalFactor = 1.0f;

// One renderer's job: the record the kernels read and the shared group it
// holds a store reference of.
struct GeometryJobRecord
{
    ParticleGeometryJob job;
    // Keeps the store and the modules alive while the job reads them; the job's own particle and
    // module pointers are plain copies that rely on this reference.
    ParticleRenderSharedGroup group;
    // True when the sheet has more than one tile, so that the scratch gets room for a frame per
    // particle: a 4 by 1 sheet needs it, a 1 by 1 sheet does not.
    bool withFrames = false;
};

// One list of jobs in one block: the header the device reads first, the
// entries (one per record, then the quad index entry) and the records.
struct GeometryJobList
{
    // Has to stay the first member: Schedule hands the device the address of the header, and the
    // job functions cast that same address back to the whole list.
    DynamicGeometryJobData header;
    // Points into the same block as the list, behind the requests, so it is not freed on its own.
    GeometryJobRecord* records;
    // Counts renderer records only. The quad index entry is not included, which is how
    // RunBillboardJob tells it from a renderer's entry.
    int32_t recordCount;
};

// Clears the translation and leaves the upper 3x3 as it is, so any scale in the matrix remains in
// the result.
Matrix4x4 RotationOnly(const Matrix4x4& m)
{
    Matrix4x4 r = m;
    r.Get(0, 3) = r.Get(1, 3) = r.Get(2, 3) = 0.0f;
    return r;
}

// The record's scratch for the store, with what its renderer asks for.
bool AllocateScratch(const GeometryJobRecord& record, const ParticleArrays& particles, RenderValueBuffers& scratch)
{
    return scratch.Allocate(particles.GetCount(), record.withFrames, particles.has3DSize,
                            record.job.settings.sortMode != 0);
}

// The job lets go of its meshes and of the store; the last holder of the
// store frees it with its modules.
void ReleaseRecord(GeometryJobRecord& record)
{
    MeshBatchTable& table = record.job.meshBatches;
    // Walks the whole table and not just meshCount slots. Resetting each entry takes the pointers
    // out of the record, so a later pass over it finds no mesh to release a second time.
    for (ParticleMeshEntry& mesh : table.meshes)
    {
        ReleaseSharedBlock(mesh.sharedData);
        mesh = ParticleMeshEntry();
    }
    table.meshCount = 0;
    ReleaseRenderSharedGroup(record.group);
}

// Drops the record's references on every path that reaches a record, also when no vertex memory
// came or the scratch could not be allocated. Returning early from those cases would keep the
// store and its modules alive for good.
void RunBillboardJob(void* data, uint32_t index)
{
    auto* list = static_cast<GeometryJobList*>(data);
    const DynamicGeometryRequest& entry = list->header.requests[index];
    // Entries 0 to recordCount - 1 belong to renderers and the one after them carries the shared
    // quad indices: with 3 renderers, index 3 is that entry. It has to be handled before
    // records[index] is formed, since no record was constructed there.
    if (int32_t(index) >= list->recordCount)
    {
        // The quad index entry.
        if (entry.indexData && !entry.vertexData)
            WriteQuadTriangleIndices(static_cast<uint16_t*>(entry.indexData), nullptr,
                                     uint32_t(std::max(entry.indexCount / 6, 0)));
        return;
    }
    GeometryJobRecord& record = list->records[index];
    const ParticleArrays* particles = record.group.particles;
    if (entry.vertexData && particles)
    {
        RenderValueBuffers scratch;
        if (AllocateScratch(record, *particles, scratch))
        {
            // Must run before the quads are built: it fills the scratch with the order, colours
            // and sizes, and sets the axes, tile sizes and flags in the job.
            PrepareParticleJobVectors(record.job, *particles, scratch);
            BuildParticleQuads(record.job, *particles, scratch, entry.vertexData);
        }
        scratch.Free();
    }
    ReleaseRecord(record);
}

// Unlike the billboard list, this one has no extra entry, because mesh records write their own
// indices. So index always names a record, and both vertex and index memory are needed before
// anything is written.
void RunMeshJob(void* data, uint32_t index)
{
    auto* list = static_cast<GeometryJobList*>(data);
    const DynamicGeometryRequest& entry = list->header.requests[index];
    GeometryJobRecord& record = list->records[index];
    const ParticleArrays* particles = record.group.particles;
    if (entry.vertexData && entry.indexData && particles)
    {
        RenderValueBuffers scratch;
        if (AllocateScratch(record, *particles, scratch))
        {
            PrepareParticleJobVectors(record.job, *particles, scratch);
            WriteMeshVertices(record.job, *particles, scratch, uint32_t(entry.vertexStride),
                              static_cast<uint8_t*>(entry.vertexData), static_cast<uint16_t*>(entry.indexData));
        }
        scratch.Free();
    }
    ReleaseRecord(record);
}

// The job's work on a copy of its record (the vector preparation changes
// the copy), into memory the caller holds.
void WriteRecordGeometry(const GeometryJobRecord& record, bool meshes, uint32_t stride, void* vertices,
                         uint16_t* indices, int32_t quadIndexCount)
{
    const ParticleArrays* particles = record.group.particles;
    if (!particles)
        return;
    // The vector preparation rotates cameraVelocity in place, so running it twice on one job would
    // rotate the velocity twice. With a copy, a record that is drawn several times starts from the
    // same values. The copied mesh pointers take no new reference; the record's own references
    // cover them.
    ParticleGeometryJob job = record.job;
    RenderValueBuffers scratch;
    if (AllocateScratch(record, *particles, scratch))
    {
        PrepareParticleJobVectors(job, *particles, scratch);
        if (meshes)
            WriteMeshVertices(job, *particles, scratch, stride, static_cast<uint8_t*>(vertices), indices);
        else
        {
            BuildParticleQuads(job, *particles, scratch, vertices);
            if (indices)
                WriteQuadTriangleIndices(indices, nullptr, uint32_t(std::max(quadIndexCount / 6, 0)));
        }
    }
    scratch.Free();
}

// The list, its requests and its records share one block, so a single free returns them all. No
// record destructor runs here, so the jobs must have released their groups and meshes before.
void FreeGeometryJobList(void* data)
{
    FreeTagged(data, MemoryCategory::Temporary);
}

// The multiple need not be a power of two, as vertex strides are passed too: 5 to a multiple of 4
// gives 8, and 100 to a multiple of 24 gives 120. A multiple of 0 returns the value unchanged. The
// sum value + multiple - 1 has to fit in 32 bits.
uint32_t RoundUp(uint32_t value, uint32_t multiple)
{
    return multiple ? (value + multiple - 1) / multiple * multiple : value;
}

// Compares bit patterns, not values: 0.0 and -0.0 count as different, while equal NaN patterns
// count as the same. An empty store answers true before channel[0] is read. The X and Y channels
// are looked at only when the store has 3D rotation.
bool EveryRotationMatchesTheFirst(const ParticleArrays& particles)
{
    const uint32_t n = particles.GetCount();
    if (n == 0)
        return true;
    const auto same = [n](const ParticleFloatChannel& channel) {
        const float first = channel[0];
        for (uint32_t i = 1; i < n; ++i)
            if (std::bit_cast<uint32_t>(channel[i]) != std::bit_cast<uint32_t>(first))
                return false;
        return true;
    };
    if (!same(particles.rotationZ))
        return false;
    return !particles.has3DRotation || (same(particles.rotationX) && same(particles.rotationY));
}

} // namespace

// A geometry record that outlives the call that prepared it, for buffers that are filled at the
// draw. It is created with placement new in the kParticleSystemCategory block that
// ReleaseKeptRecord later destroys and frees.
struct DeferredParticleGeometry
{
    // Starts at 1 for the renderer that stores the pointer in its render data; other holders add
    // their own through RetainDeferredGeometry.
    std::atomic<int32_t> references{1};
    GeometryJobRecord record;
    bool meshes = false;
    int32_t stride = 0;
    int32_t vertexCount = 0;
    int32_t indexCount = 0;
};

namespace
{

// The records kept for the draw are shared by the renderer and its nodes.
template <class Block> void RetainKeptRecord(Block* block)
{
    // Relaxed order is enough for an increment, because whoever retains a block already holds a
    // valid pointer to it and reads nothing that depends on the count.
    if (block)
        block->references.fetch_add(1, std::memory_order_relaxed);
}

// Drops one holder and clears the pointer; the last lets go of what the
// record holds (release) and frees it.
template <class Block, class Release> void ReleaseKeptRecord(Block*& block, Release&& release)
{
    Block* held = block;
    block = nullptr;
    // fetch_sub returns the value before the decrement, so 1 means that this was the last holder.
    // The acquire and release order makes the other holders' accesses happen before the
    // destruction that follows.
    if (!held || held->references.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    // What the record refers to goes first, while the record is still a live object; then the
    // destructor runs and the memory returns to the category it was taken from.
    release(held->record);
    held->~Block();
    FreeTagged(held, kParticleSystemCategory);
}

} // namespace

void RetainDeferredGeometry(DeferredParticleGeometry* geometry)
{
    RetainKeptRecord(geometry);
}

void ReleaseDeferredGeometry(DeferredParticleGeometry*& geometry)
{
    ReleaseKeptRecord(geometry, [](GeometryJobRecord& record) { ReleaseRecord(record); });
}

// Takes a chunk sized by the stored counts, fills it and gives it back. Returns true only if there
// was memory to write to; with no vertices or no chunk it returns before anything has to be
// released.
bool WriteDeferredGeometry(const DeferredParticleGeometry& geometry, DynamicVertexBuffer& buffer,
                           DynamicVertexChunk& chunk)
{
    // Has to agree with PrepareGeometryAtDraw, which asks for no indices when the device draws
    // quads itself. Mesh copies are triangles in either case.
    const int32_t topology = !geometry.meshes && GetGraphicsCaps().nativeQuads ? kPrimitiveQuads : kPrimitiveTriangles;
    if (geometry.vertexCount <= 0 ||
        !buffer.GetChunk(geometry.stride, geometry.vertexCount, geometry.indexCount, topology, chunk))
        return false;
    if (chunk.vertexData)
        WriteRecordGeometry(geometry.record, geometry.meshes, uint32_t(geometry.stride), chunk.vertexData,
                            static_cast<uint16_t*>(chunk.indexData), geometry.indexCount);
    // A chunk that was obtained is released even if its memory is null; it then reports 0 vertices
    // and 0 indices.
    buffer.ReleaseChunk(chunk, chunk.vertexData ? geometry.vertexCount : 0, chunk.vertexData ? geometry.indexCount : 0);
    return chunk.vertexData != nullptr;
}

// For an orthographic camera the size is half the view height, so size 5 at aspect 1.5 gives a
// width of 15. For a perspective camera this is the width at the far plane: a field of view of 90
// degrees, far clip 100 and aspect 2 give 2 x 100 x 1 x 2 = 400. The factor 0.017453292 turns
// degrees into radians.
float ComputeCameraViewWidth(const Camera& camera)
{
    const float aspect = camera.GetAspect();
    if (camera.GetOrthographic())
        return 2.0f * camera.GetOrthographicSize() * aspect;
    const float halfAngle = camera.GetFieldOfView() * 0.5f * 0.017453292f;
    return 2.0f * camera.GetFarClip() * std::tan(halfAngle) * aspect;
}

// Geometry may be reused only while its chunk is still valid and both matrices are unchanged. The
// matrices are compared byte by byte, so any difference, even 0.0 against -0.0, leads to a
// rebuild. The device's buffer is only peeked at, and a missing device or buffer counts as not
// current.
bool IsParticleGeometryCurrent(const ParticleRenderData& data, const Matrix4x4& worldToView,
                               const Matrix4x4& viewProjection)
{
    GraphicsDevice* device = GetGraphicsDevice();
    DynamicVertexBuffer* buffer = device ? device->PeekDynamicVertexBuffer() : nullptr;
    return buffer && buffer->IsChunkValid(data.geometry) &&
           std::memcmp(data.worldToView.m_Data, worldToView.m_Data, sizeof(worldToView.m_Data)) == 0 &&
           std::memcmp(data.viewProjection.m_Data, viewProjection.m_Data, sizeof(viewProjection.m_Data)) == 0;
}

void FillParticleGeometryJob(const ParticleBatchRenderer& renderer, const ParticleSystem& system,
                             const Camera& camera, const Matrix4x4& w, float h, ParticleGeometryJob& job)
{
    const ParticleSystemState& state = *system.state;
    // A system without playback settings is treated as simulating in local space, so its positions
    // go through emitterToWorld. World space positions need no such step, and their matrix stays
    // the identity.
    const bool worldSpace = system.playback && system.playback->simulationSpace == kParticleSpaceWorld;
    Matrix4x4 s;
    s.SetIdentity();
    if (!worldSpace)
        s = state.emitterToWorld;
    job.simulationToWorld = s;
    Matrix4x4 r;
    r.FromMatrix3x3(state.emitterRotation);
    job.systemRotation = r;
    const Matrix4x4 modelView = w * s;
    job.simulationToView = modelView;
    // This is the third row of the model view matrix: its product with (x, y, z, 1) is the view
    // space z of a simulation position, without a full transform.
    for (int c = 0; c < 4; ++c)
        job.depthRow[c] = modelView.Get(2, c);

    // Entries 0 and 1 are limits per unit of view z, for perspective; entries 2 and 3 are constant
    // limits, for orthographic cameras. The pair that does not apply stays 0. With h = 400, far =
    // 100 and a maximum of 0.5, entry 1 is -2; at view z -10 that makes 20, half of the 40 units
    // the view is wide there.
    float limits[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    if (camera.GetOrthographic())
    {
        limits[2] = renderer.minScreenSize * h;
        limits[3] = renderer.maxScreenSize * h;
    }
    else
    {
        const float far = camera.GetFarClip();
        limits[0] = renderer.minScreenSize * -h / far;
        limits[1] = renderer.maxScreenSize * -h / far;
    }
    // A far clip of 0 or an infinite screen size gives NaN or infinity here. A minimum then falls
    // back to 0, which limits nothing, and a maximum to the large fallback size.
    for (int i = 0; i < 4; ++i)
        if (!std::isfinite(limits[i]))
            limits[i] = (i == 0 || i == 2) ? 0.0f : kParticleMaxSizeFallback;
    std::memcpy(job.sizeLimits, limits, sizeof(limits));

    if (!w.InvertAffine(job.viewToWorld))
        job.viewToWorld.SetIdentity();
    // Still in world space at this point; PrepareParticleJobVectors turns it into view space when
    // the job runs.
    job.cameraVelocity = camera.GetVelocity();
    job.particleScale = state.particleScale;

    int32_t tilesX = 1, tilesY = 1;
    GetSpriteSheetTileCounts(system, tilesX, tilesY);
    tilesX = std::min(tilesX, 0xFFF);
    tilesY = std::min(tilesY, 0xFFF);
    // The low 24 bits hold the two tile counts, 12 bits each, which is why both are capped at
    // 0xFFF: a larger count would spill into its neighbour. The top byte keeps the flags that were
    // already there.
    job.flags = (job.flags & 0xFF000000u) | (uint32_t(tilesY) << kSheetTilesDownShift) | uint32_t(tilesX);
}

// Fills entries with the drawing order, first drawn first. The entries array needs room for the
// count rounded up to a multiple of 4, since the tail is padded. An empty store leaves it
// untouched.
void SortParticles(const Matrix4x4& v, const Matrix4x4& inverse, const ParticleArrays& particles, int16_t mode,
                   ParticleSortEntry* entries)
{
    const uint32_t n = particles.GetCount();
    if (n == 0)
        return;
    const Vector3 axis = NormalizeSafe(Vector3(v.Get(2, 0), v.Get(2, 1), v.Get(2, 2)));
    // With this offset the depth below is the signed distance from the camera along the view axis,
    // in simulation units. For a camera at z = 10 with axis (0, 0, 1), d is -10, and a particle at
    // z = 4 gets depth -6.
    const float d = -Dot(axis, inverse.GetPosition());
    for (uint32_t i = 0; i < n; ++i)
    {
        float key = 0.0f;
        switch (ParticleSortMode(mode))
        {
        case ParticleSortMode::ByDepth:
        {
            const float depth =
                axis.x * particles.positionX[i] + axis.y * particles.positionY[i] + axis.z * particles.positionZ[i] + d;
            // The NaN test is needed because std::min would return a NaN first argument unchanged,
            // and its place in the order would then depend on its bits.
            key = std::isnan(depth) ? kParticleSortKeyLimit : std::min(depth, kParticleSortKeyLimit);
            break;
        }
        case ParticleSortMode::YoungestFirst:
            // Larger keys are drawn first, so subtracting the age puts the youngest in front. Ages
            // beyond the base all end at key 0 and are not ordered among themselves; without the
            // floor they would turn negative and sort ahead of everything.
            key = std::max(0.0f, kParticleYoungestFirstBase - particles.age[i]);
            break;
        case ParticleSortMode::OldestFirst:
            key = particles.age[i];
            break;
        default:
            key = 0.0f;
            break;
        }
        entries[i] = ParticleSortEntry{int32_t(i), key};
    }
    // Read as unsigned words, larger first: non-negative keys in decreasing
    // order after every negative one, the most negative first. The radix
    // sorter puts the complemented words in increasing order.
    uint32_t* words = static_cast<uint32_t*>(
        AllocateTaggedWithFlags(n * uint32_t(sizeof(uint32_t)), 16, MemoryCategory::Temporary, kAllocateNullOnFailure,
                                __FILE__, __LINE__));
    bool sorted = false;
    if (words)
    {
        // For depths -6 and -10 the words are 0xC0C00000 and 0xC1200000. The complement of the
        // second is the smaller one, so increasing order puts -10, the particle farther away,
        // before -6.
        for (uint32_t i = 0; i < n; ++i)
            words[i] = ~std::bit_cast<uint32_t>(entries[i].key);
        RadixSorter sorter;
        if (sorter.Sort(words, n, false))
        {
            // The ranks are particle indices in sorted order, and words itself is still in
            // particle order. Each key is therefore recovered by complementing the word at its
            // rank, which makes it fine to overwrite entries as the loop goes.
            const uint32_t* ranks = sorter.GetRanks();
            for (uint32_t i = 0; i < n; ++i)
                entries[i] = ParticleSortEntry{int32_t(ranks[i]), std::bit_cast<float>(~words[ranks[i]])};
            sorted = true;
        }
        FreeTagged(words, MemoryCategory::Temporary);
    }
    // Without room for the sorter's arrays the entries are sorted in place.
    if (!sorted)
        std::sort(entries, entries + n, [](const ParticleSortEntry& a, const ParticleSortEntry& b) {
            // The same order as the radix path, by comparing the words directly from large to
            // small. std::sort is not stable, so particles with equal keys may come out in any
            // order.
            return std::bit_cast<uint32_t>(a.key) > std::bit_cast<uint32_t>(b.key);
        });
    // Fills the last group of four with copies of the last entry: with 5 particles, entries 5, 6
    // and 7 repeat entry 4.
    for (uint32_t i = n; i < RoundUp(n, 4); ++i)
        entries[i] = entries[n - 1];
}

// Uses the byte order the device reads. The trail writer calls the longer form with false instead,
// since it still has to mix the colours with gradients.
void ComputeRenderValues(const RenderModuleSet& modules, const ParticleArrays& particles, RenderValueBuffers& buffers)
{
    ComputeRenderValues(modules, particles, buffers, GetGraphicsCaps().vertexColorsBlueFirst);
}

// Copies the stored colours and sizes into the scratch and then applies the enabled modules there,
// so the store keeps its values and several views can be built from it.
void ComputeRenderValues(const RenderModuleSet& modules, const ParticleArrays& particles, RenderValueBuffers& buffers,
                         bool blueFirst)
{
    const uint32_t n = particles.GetCount();
    if (n == 0 || !buffers.colors)
        return;
    const uint32_t padded = RoundUp(n, 4);
    std::memcpy(buffers.colors, particles.color.data(), n * sizeof(PackedColor));
    std::memcpy(buffers.sizeX, particles.size.data(), n * sizeof(float));
    // Without separate axis sizes, sizeY and sizeZ may be the same memory as sizeX. The modules
    // then get null for them below; otherwise one array could be scaled more than once.
    const bool axisSizes = particles.has3DSize && buffers.sizeY != buffers.sizeX;
    if (axisSizes)
    {
        std::memcpy(buffers.sizeY, particles.sizeY.data(), n * sizeof(float));
        std::memcpy(buffers.sizeZ, particles.sizeZ.data(), n * sizeof(float));
    }
    // The lanes past the count are written too; they hold copies of the last.
    for (uint32_t i = n; i < padded; ++i)
    {
        // The Y and Z sizes are written here even when the particles have a single size, so those
        // pointers have to be valid in that case too.
        buffers.colors[i] = buffers.colors[n - 1];
        buffers.sizeX[i] = buffers.sizeX[n - 1];
        buffers.sizeY[i] = buffers.sizeY[n - 1];
        buffers.sizeZ[i] = buffers.sizeZ[n - 1];
    }
    if (modules.colorByAge && modules.colorByAge->enabled)
        modules.colorByAge->Update(particles, buffers.colors);
    if (modules.colorFromSpeed && modules.colorFromSpeed->enabled)
        modules.colorFromSpeed->Update(particles, buffers.colors);
    float* sizeY = axisSizes ? buffers.sizeY : nullptr;
    float* sizeZ = axisSizes ? buffers.sizeZ : nullptr;
    if (modules.sizeByAge && modules.sizeByAge->enabled)
        modules.sizeByAge->ApplyToRenderSizes(particles, buffers.sizeX, sizeY, sizeZ);
    if (modules.sizeFromSpeed && modules.sizeFromSpeed->enabled)
        modules.sizeFromSpeed->ApplyToRenderSizes(particles, buffers.sizeX, sizeY, sizeZ);
    // A device that reads its vertex colours blue first gets them so.
    if (blueFirst)
        for (uint32_t i = 0; i < padded; ++i)
            std::swap(buffers.colors[i].r, buffers.colors[i].b);
    if (buffers.frames)
    {
        const auto* sheet = static_cast<const SpriteSheetModule*>(modules.spriteSheet);
        if (sheet && sheet->enabled)
            sheet->ComputeFrames(particles, buffers.frames);
        else
            std::memset(buffers.frames, 0, padded * sizeof(float));
    }
}

// Completes a job for its view: order, colours, sizes, tile sizes, axes, flags and normals. Call
// it once per job or copy, before the vertices are written, because it changes the job in place.
void PrepareParticleJobVectors(ParticleGeometryJob& job, const ParticleArrays& particles, RenderValueBuffers& scratch)
{
    Matrix4x4 w;
    if (!job.viewToWorld.InvertAffine(w))
        w.SetIdentity();
    const Matrix4x4 m = RotationOnly(w);
    // The result replaces its own input, world space in and view space out, so a second call on
    // the same job would turn the velocity again.
    job.cameraVelocity = m.MultiplyVector3(job.cameraVelocity);
    if (job.settings.sortMode != 0 && scratch.extra)
    {
        Matrix4x4 viewToSimulation;
        if (!job.simulationToView.InvertAffine(viewToSimulation))
            viewToSimulation.SetIdentity();
        SortParticles(job.simulationToView, viewToSimulation, particles, job.settings.sortMode, scratch.extra);
    }
    ComputeRenderValues(job.modules, particles, scratch);

    // Raising both counts to at least 1 keeps the divisions below finite if the flags hold no tile
    // counts. A sheet of 4 by 2 gives tileCount 8, tileWidth 0.25 and tileHeight 0.5.
    const uint32_t tilesX = std::max(1u, job.flags & kSheetTilesAcrossMask);
    const uint32_t tilesY = std::max(1u, (job.flags >> kSheetTilesDownShift) & kSheetTilesAcrossMask);
    job.tileCount = float(tilesX * tilesY);
    job.tileWidth = 1.0f / float(tilesX);
    job.tileHeight = 1.0f / float(tilesY);

    const ParticleRenderMode mode = ParticleRenderMode(job.settings.renderMode);
    Vector3 axisX(kFixedAxisLength, 0.0f, 0.0f);
    Vector3 axisY(0.0f, 0.0f, 1.0f);
    if (mode == ParticleRenderMode::Vertical)
    {
        axisY = Vector3(0.0f, 1.0f, 0.0f);
        const Vector3 p = m.MultiplyVector3(kViewAxisU);
        // This vector is horizontal and perpendicular to p, as p.x * p.z - p.z * p.x is 0. When p
        // points straight up or down both parts vanish, and normalising it would divide by zero.
        const Vector3 side(p.z, 0.0f, -p.x);
        axisX = side.Magnitude() > kVerticalAxisEpsilon ? Normalize(side) : kVerticalAxisFallback;
    }
    axisX = m.MultiplyVector3(axisX);
    axisY = m.MultiplyVector3(axisY);
    job.axisX = axisX;
    job.axisY = axisY;

    // Sheet bits 24..29 and the shared-rotation bit 30 are chosen afresh.
    job.flags &= ~(0x3Fu << 24 | kSheetSharedRotation);
    const SpriteSheetModule* sheet = static_cast<const SpriteSheetModule*>(job.modules.spriteSheet);
    const uint32_t uvMask = sheet ? uint32_t(sheet->uvChannelMask) & 0xFu : 0u;
    // Without an enabled sheet that drives at least one texture coordinate set, none of the sheet
    // bits is set. The frame bit also needs a frame buffer and more than one tile; random flips do
    // not, so they work on a single tile.
    if (uvMask && sheet && sheet->enabled)
    {
        job.flags |= uvMask << kSheetUVSetShift;
        if (scratch.frames && job.tileCount > 1.0f)
            job.flags |= kSheetFramesPresent;
        if (sheet->flipUChance > 0.0f || sheet->flipVChance > 0.0f)
            job.flags |= kSheetRandomFlips;
    }

    Vector3 n = kViewAxisU;
    if (mode == ParticleRenderMode::Horizontal || mode == ParticleRenderMode::Vertical)
        n = m.MultiplyVector3(NormalizeSafe(Cross(axisX, axisY), kVerticalAxisFallback));
    // Splits the normal into a fixed part and a scalar weight with sine and cosine of one angle.
    // At a blend of 0 the vector is zero and the scalar is 1; as the angle grows, weight moves
    // from the scalar to the vector.
    const float angle = job.settings.normalBlend * kParticleNormalAngleRange;
    job.normalVector = RotationOnly(job.viewToWorld).MultiplyVector3(n * std::sin(angle));
    job.normalScalar = std::cos(angle) * (mode == ParticleRenderMode::Billboard ? kBillboardNormalFactor : 1.0f);

    const RenderModuleSet& modules = job.modules;
    // The shared rotation flag needs three things: no spin module at work, constant start
    // rotations, and equal rotations in the store right now. The cheap module tests come first, so
    // the walk over the particles happens only when they pass. A missing or disabled spawn module
    // counts as constant.
    const bool spinning = (modules.spinByAge && modules.spinByAge->enabled) ||
                          (modules.spinFromSpeed && modules.spinFromSpeed->enabled);
    bool constantStart = true;
    if (const SpawnValuesModule* spawn = modules.spawnValues; spawn && spawn->enabled)
    {
        const auto constant = [](const ParticleCurve& c) { return c.mode == int16_t(ParticleCurveMode::Constant); };
        // The X and Y curves matter only when rotation is set per axis, so a random X curve that
        // is not in use does not prevent sharing.
        constantStart =
            constant(spawn->startRotationZ) &&
            (!spawn->rotationPerAxis || (constant(spawn->startRotationX) && constant(spawn->startRotationY)));
    }
    if (!spinning && constantStart && EveryRotationMatchesTheFirst(particles))
        job.flags |= kSheetSharedRotation;
}

// Depends only on the seed and the count. PrepareMeshBatches and WriteMeshVertices both call it
// and must get the same mesh for a particle, or the vertices would not match the sizes reserved.
// With 4 meshes, 0.6 falls between 0.5 and 0.75 and picks mesh 2; a value right on a border picks
// the lower one.
int32_t ChooseParticleMesh(uint32_t seed, int32_t meshCount)
{
    if (meshCount <= 1)
        return 0;
    const float r = ParticleRandomValue(seed, kMeshChoiceRandomOffset);
    const float n = float(meshCount);
    for (int32_t j = 0; j < meshCount; ++j)
        if (float(j) / n <= r && r <= float(j + 1) / n)
            return j;
    return 0;
}

// Collects the renderer's meshes and cuts the particles into batches small enough for 16-bit
// indices. Expects a table that holds no mesh references, as the reset on entry would forget them
// without releasing.
void PrepareMeshBatches(MeshBatchTable& table, const ParticleBatchRenderer& renderer, const ParticleArrays& particles)
{
    table = MeshBatchTable();
    // Stops at the first slot that cannot be used and ignores the ones behind it. The entries in
    // use are thus 0 to meshCount - 1 without gaps, which ChooseParticleMesh relies on.
    for (int32_t slot = 0; slot < 4; ++slot)
    {
        Mesh* mesh = renderer.GetMesh(slot);
        const uint32_t vertices = mesh ? mesh->GetVertexCount() : 0;
        // A mesh of a whole batch or more cannot be reached by 16-bit indices
        // from its batch's start.
        if (vertices == 0 || vertices >= uint32_t(kMeshParticleBatchVertices))
            break;
        // The reference taken here belongs to the record and is given back by ReleaseRecord. It
        // keeps the vertex data, and any index data used from the shared block, in place until the
        // job has run.
        MeshSharedData* shared = mesh->RetainSharedData();
        if (!shared)
            break;
        ParticleMeshEntry& entry = table.meshes[slot];
        entry.sharedData = shared;
        entry.vertexData = &shared->vertexData;
        const DynamicArray<uint16_t>& list = renderer.GetTriangleList(slot);
        if (list.size() != 0)
        {
            // The renderer's own triangle list is pointed at, not copied, and the mesh reference
            // does not cover it. It has to stay unchanged until the record has been written.
            entry.indices = list.data();
            entry.indexCount = list.size();
        }
        else
        {
            entry.indices = reinterpret_cast<const uint16_t*>(shared->indexData.data());
            // The shared index data is an array of bytes, so its size is halved to count 16-bit
            // indices: 72 bytes are 36 indices.
            entry.indexCount = shared->indexData.size() / 2;
        }
        table.largestVertexCount = std::max(table.largestVertexCount, int32_t(vertices));
        ++table.meshCount;
    }
    if (table.meshCount == 0)
        return;

    const int32_t count = int32_t(particles.GetCount());
    int32_t vertexTotal = 0, indexTotal = 0, batchStart = 0;
    for (int32_t p = 0; p < count; ++p)
    {
        const ParticleMeshEntry& mesh =
            table.meshes[ChooseParticleMesh(particles.randomSeed[uint32_t(p)], table.meshCount)];
        const int32_t vertices = int32_t(mesh.vertexData->GetVertexCount());
        // Closes the batch before the particle that would bring it to the limit. If the limit were
        // 100 and each mesh had 30 vertices, particles 0 to 2 would make 90 and particle 3 would
        // close the batch with an end particle of 3, exclusive, and an end vertex of 90. The ends
        // are running totals over all batches, not sizes of one batch.
        if (vertexTotal - batchStart + vertices >= kMeshParticleBatchVertices)
        {
            const int32_t k = table.batchCount++;
            table.batchEndParticle[k] = p;
            table.batchEndVertex[k] = vertexTotal;
            table.batchEndIndex[k] = indexTotal;
            batchStart = vertexTotal;
            // The last batch slot is used up, so the particles from p on are left out, and the
            // totals of this batch become the size of the whole draw.
            if (table.batchCount == kMeshParticleBatchLimit)
                break;
        }
        vertexTotal += vertices;
        indexTotal += int32_t(mesh.indexCount);
    }
    // Closes the final batch, which the loop leaves open. For an empty store this adds one batch
    // whose ends are all 0.
    if (table.batchCount < kMeshParticleBatchLimit)
    {
        const int32_t k = table.batchCount++;
        table.batchEndParticle[k] = count;
        table.batchEndVertex[k] = vertexTotal;
        table.batchEndIndex[k] = indexTotal;
    }
    else
    {
        const uint64_t needed = uint64_t(count) * table.meshes[0].vertexData->GetVertexCount();
        const String text = FormatString("The particle meshes need %llu vertices, more than the %d a renderer "
                                         "draws; the particles past them are not drawn.",
                                         static_cast<unsigned long long>(needed), kMeshParticleVertexLimit);
        LogMessage(text.c_str(), 0, __FILE__, __LINE__, 1, &renderer);
    }
}

namespace
{

using PlainMeshWriter = void (*)(const ParticleMeshEntry&, int32_t, PackedColor, const ParticleRendererSettings&,
                                 const Matrix4x4&, const Matrix3x3&, const Vector3&, const ParticleArrays&, uint8_t*&);
using SheetMeshWriter = void (*)(const ParticleMeshEntry&, int32_t, const ParticleGeometryJob&,
                                 const RenderValueBuffers&, PackedColor, const ParticleRendererSettings&,
                                 const Matrix4x4&, const Matrix3x3&, const Vector3&, const ParticleArrays&,
                                 uint8_t*&);
// By the normal, colour and tangent options (the option word without its sheet bit).
constexpr PlainMeshWriter kPlainMeshWriters[8] = {
    &WriteMeshParticleVertices<0>,  &WriteMeshParticleVertices<2>,  &WriteMeshParticleVertices<4>,
    &WriteMeshParticleVertices<6>,  &WriteMeshParticleVertices<8>,  &WriteMeshParticleVertices<10>,
    &WriteMeshParticleVertices<12>, &WriteMeshParticleVertices<14>};
// Both tables are indexed by the option word shifted right by one, and the sheet bit picks the
// table: options 5 has the sheet bit set and 5 >> 1 is 2, which is the writer for 5 here. The
// order of the entries has to follow the bits.
constexpr SheetMeshWriter kSheetMeshWriters[8] = {
    &WriteMeshParticleVertices<1>,  &WriteMeshParticleVertices<3>,  &WriteMeshParticleVertices<5>,
    &WriteMeshParticleVertices<7>,  &WriteMeshParticleVertices<9>,  &WriteMeshParticleVertices<11>,
    &WriteMeshParticleVertices<13>, &WriteMeshParticleVertices<15>};

} // namespace

// Writes the batches in the order of the table, so the output has to hold the totals that
// PrepareMeshBatches counted. An empty table or store, or a missing output, writes nothing.
void WriteMeshVertices(const ParticleGeometryJob& job, const ParticleArrays& particles,
                       const RenderValueBuffers& scratch, uint32_t stride, uint8_t* vertices, uint16_t* indices)
{
    const MeshBatchTable& table = job.meshBatches;
    const int32_t count = int32_t(particles.GetCount());
    if (table.meshCount == 0 || count == 0 || !vertices || !indices)
        return;
    const uint32_t options = GetMeshVertexOptions(job.flags, job.settings.vertexStreams);
    const bool sheet = (options & kMeshVertexSheetAnimation) != 0;
    const ParticleSortEntry* order = job.settings.sortMode != 0 ? scratch.extra : nullptr;
    // The pivot's y and z trade places and z changes sign: (1, 2, 3) becomes (1, -3, 2).
    const Vector3 pivot(job.settings.pivot.x, -job.settings.pivot.z, job.settings.pivot.y);
    uint8_t* cursor = vertices;
    uint16_t* indexCursor = indices;
    int32_t batchFirst = 0;
    for (int32_t k = 0; k < table.batchCount && k < kMeshParticleBatchLimit; ++k)
    {
        const int32_t batchEnd = std::min(table.batchEndParticle[k], count);
        // Each batch restarts its indices at 0; its particles keep the sort
        // order among themselves, so the batch keeps the vertex total it was sized for.
        uint32_t running = 0;
        // With a sort order the full order is walked once per batch and particles of other batches
        // are skipped, so two batches of a 1000 particle system take 2000 steps. Without one, only
        // the batch's own range is visited.
        const int32_t slots = order ? count : batchEnd - batchFirst;
        for (int32_t s = 0; s < slots; ++s)
        {
            const int32_t p = order ? order[s].index : batchFirst + s;
            if (p < batchFirst || p >= batchEnd)
                continue;
            const uint32_t i = uint32_t(p);
            const ParticleMeshEntry& mesh = table.meshes[ChooseParticleMesh(particles.randomSeed[i], table.meshCount)];
            // A size of zero collapses the copy to a point instead of skipping the particle,
            // because its vertices and indices are already part of the batch totals.
            Vector3 size(scratch.sizeX[i], scratch.sizeY[i], scratch.sizeZ[i]);
            // A particle past the end of its life is not seen.
            if (particles.age[i] > 100.0f)
                size = Vector3(0.0f, 0.0f, 0.0f);
            Quaternion rotation;
            if (particles.has3DRotation)
                rotation = EulerToQuaternion(
                    Vector3(particles.rotationX[i], particles.rotationY[i], particles.rotationZ[i]), kRotationZXY);
            else
            {
                Vector3 axis = particles.hasAxis ? Vector3(particles.axisX[i], particles.axisY[i], particles.axisZ[i])
                                                 : kDefaultParticleAxis;
                // A missing or nearly zero axis is replaced by the default one, since normalising
                // it would divide by a length close to zero.
                axis = axis.SqrMagnitude() > kParticleSmallSquaredLength ? Normalize(axis) : kDefaultParticleAxis;
                const float half = 0.5f * particles.rotationZ[i];
                const float sine = std::sin(half);
                rotation = Quaternion(axis.x * sine, axis.y * sine, axis.z * sine, std::cos(half));
            }
            Matrix4x4 matrix;
            matrix.SetTRS(Vector3(particles.positionX[i], particles.positionY[i], particles.positionZ[i]), rotation,
                          size);
            // The matrix above includes the size; this one is the rotation alone, so directions
            // can be turned without being scaled.
            Matrix3x3 turn;
            QuaternionToMatrix3x3(rotation, turn);
            const PackedColor color = scratch.colors[i];
            uint8_t* before = cursor;
            if (sheet)
                kSheetMeshWriters[(options >> 1) & 7](mesh, p, job, scratch, color, job.settings, matrix, turn,
                                                      pivot, particles, cursor);
            else
                kPlainMeshWriters[(options >> 1) & 7](mesh, p, color, job.settings, matrix, turn, pivot, particles,
                                                      cursor);
            const uint32_t written = mesh.vertexData->GetVertexCount();
            // The layout's stride is what the writer advanced by.
            cursor = before + size_t(written) * stride;
            // Shifts the mesh's indices by the vertices already in the batch: index 5 of the
            // second 24 vertex copy becomes 29. The clamp to written - 1 keeps an index that is
            // too large within its own copy. The batch limit keeps the sum within 16 bits.
            for (uint32_t n = 0; n < mesh.indexCount; ++n)
                indexCursor[n] = uint16_t(std::min<uint32_t>(mesh.indices[n], written - 1) + running);
            indexCursor += mesh.indexCount;
            running += written;
        }
        batchFirst = batchEnd;
    }
}


namespace
{

// (c + 1) x g / 256 per channel: the particle's colour tints the gradient's.
PackedColor ModulateColor(PackedColor c, PackedColor g)
{
    // Adding 1 makes 255 neutral: 256 x g / 256 is g. With 127 and 200 the result is 128 x 200 /
    // 256 = 100, and 0 always gives 0.
    const auto channel = [](uint8_t a, uint8_t b) { return uint8_t(((uint32_t(a) + 1) * b) >> 8); };
    return PackedColor(channel(c.r, g.r), channel(c.g, g.g), channel(c.b, g.b), channel(c.a, g.a));
}

// Segments shorter than this (squared) take the last usable direction.
constexpr float kTrailSegmentEpsilon = 1.0e-12f;
// The ribbon length never goes below this, so that 1 / length stays finite.
constexpr float kTrailMinLength = 1.0e-6f;

// Side vectors shorter than this count as none.
constexpr float kTrailSideEpsilon = 1.0e-12f;

// The x and y of v x t, normalised: across the segment t as the eye at the
// origin sees it from v.
Vector2 TrailSideVector(const Vector4& v, const Vector4& t)
{
    const float x = v.y * t.z - v.z * t.y;
    const float y = v.z * t.x - v.x * t.z;
    const float squared = x * x + y * y;
    // Written as a negated test so that a NaN also ends in the zero vector, which a plain
    // less-than comparison would let through.
    if (!(squared > kTrailSideEpsilon))
        return Vector2(0.0f, 0.0f);
    const float inverse = 1.0f / std::sqrt(squared);
    return Vector2(x * inverse, y * inverse);
}

// The ribbon's points in the build frame with their side vectors and the
// length of the segment that ends at each (0 for the first), and the total.
float PrepareTrailRibbon(const Matrix4x4& toView, const Vector3* source, int32_t n, Vector4* points,
                         float* lengths, Vector2* segmentSides, Vector2* pointSides)
{
    float total = 0.0f;
    for (int32_t i = 0; i < n; ++i)
    {
        const Vector3 p = toView.MultiplyPoint3(source[i]);
        points[i] = Vector4(p.x, p.y, p.z, 1.0f);
    }
    lengths[0] = 0.0f;
    // A ribbon whose points all coincide runs along x.
    Vector4 direction(1.0f, 0.0f, 0.0f, 0.0f);
    for (int32_t i = 0; i + 1 < n; ++i)
    {
        const Vector4 d(points[i + 1].x - points[i].x, points[i + 1].y - points[i].y,
                        points[i + 1].z - points[i].z, 0.0f);
        const float squared = d.x * d.x + d.y * d.y + d.z * d.z;
        // A segment that is too short keeps the direction of the one before, so the ribbon does
        // not twist where points coincide. Its length is still added to the total.
        if (squared > kTrailSegmentEpsilon)
            direction = d;
        lengths[i + 1] = std::sqrt(squared);
        total += lengths[i + 1];
        segmentSides[i] = TrailSideVector(points[i], direction);
        // Looks back along the same segment, from its end point, so the side has the opposite sign
        // of the segment's own side at the same position.
        pointSides[i + 1] = TrailSideVector(points[i + 1], Vector4(-direction.x, -direction.y, -direction.z, 0.0f));
    }
    // No segment ends at the first point, so it borrows the side of the second.
    pointSides[0] = n > 1 ? pointSides[1] : Vector2(0.0f, 0.0f);
    return total;
}

} // namespace

// Writes one strip that holds the ribbons of all particles with recorded points, and returns the
// number of vertices before the padding. It reads the job without changing it, so a kept record
// can be written again for another draw.
int32_t WriteTrailVertices(TrailGeometryJob& job, TrailVertex* out, int32_t vertexCount)
{
    const ParticleArrays* store = job.group.particles;
    ParticleTrailModule* trail = job.group.trail;
    if (!store || !trail || !out || vertexCount <= 0)
        return 0;
    const ParticleArrays& particles = *store;
    const TrailPointStorage& rings = particles.trailPoints;
    const uint32_t count = particles.GetCount();
    const int32_t ring = rings.pointsPerParticle;
    // The rings are separate arrays from the particles, so their sizes are checked before use. The
    // product is formed in 64 bits, where it cannot wrap and pass the test by accident.
    if (count == 0 || ring <= 0 || rings.count.size() < count || rings.head.size() < count ||
        rings.points.size() < uint64_t(count) * uint32_t(ring))
        return 0;

    // The particles' colours and sizes through their modules, in plain byte order.
    RenderValueBuffers values;
    if (!values.Allocate(count, false, particles.has3DSize, false))
        return 0;
    const RenderModuleSet modules{job.group.colorByAge,    job.group.colorFromSpeed, job.group.spawnValues,
                                  job.group.spinByAge,     job.group.spinFromSpeed,  job.group.sizeByAge,
                                  job.group.sizeFromSpeed, job.group.trail,          job.group.spriteSheet};
    ComputeRenderValues(modules, particles, values, false);

    const bool blueFirst = GetGraphicsCaps().vertexColorsBlueFirst;
    const Vector3 ps = job.particleScale;
    // The cube root of the scale's volume gives one factor for the ribbon width, without sign: a
    // scale of (2, 4, 1) gives 2.
    const float scaleFactor = std::cbrt(std::fabs(ps.x * ps.y * ps.z));
    // One more than the ring holds, for the particle's current position. The scratch block is
    // divided into five arrays of this many entries, one behind the other.
    const size_t points = size_t(ring) + 1;
    DynamicArray<uint8_t> scratch(MemoryCategory::Temporary);
    scratch.ResizeUninitialized(uint32_t(points * (sizeof(Vector3) + sizeof(Vector4) + sizeof(float) +
                                                   2 * sizeof(Vector2))));
    auto* source = reinterpret_cast<Vector3*>(scratch.data());
    auto* built = reinterpret_cast<Vector4*>(source + points);
    auto* lengths = reinterpret_cast<float*>(built + points);
    auto* segmentSides = reinterpret_cast<Vector2*>(lengths + points);
    auto* pointSides = segmentSides + points;
    TrailVertex* cursor = out;
    const TrailVertex* end = out + vertexCount;
    for (uint32_t i = 0; i < count; ++i)
    {
        // Never reads more points than a ring has, whatever the stored count says. A particle
        // without a recorded point gets no ribbon, since its position alone makes no segment.
        const int32_t recorded = std::min(rings.count[i], ring);
        if (recorded <= 0)
            continue;
        const int32_t n = recorded + 1;
        // Two vertices per point and the two that join the ribbons.
        if (end - cursor < 2 * n + 2)
            break;
        const TrailPoint* own = rings.points.data() + size_t(i) * uint32_t(ring);
        // Brings any head into 0 to ring - 1. The remainder of a negative number is negative in
        // C++, hence the added ring: with a ring of 8, head -1 becomes 7 and head 9 becomes 1.
        const int32_t head = ((rings.head[i] % ring) + ring) % ring;
        // The current position first (a particle past its life stays at its
        // newest point), then the recorded points newest first.
        if (particles.age[i] > 100.0f)
            source[0] = Vector3(own[head].x, own[head].y, own[head].z);
        else
        {
            // The recorded points may be in world space while the live position is local. The
            // position is then moved to the world first, so that source holds points of one space
            // and a single matrix fits them all.
            source[0] = Vector3(particles.positionX[i], particles.positionY[i], particles.positionZ[i]);
            if (job.worldPointsOfLocal)
                source[0] = job.emitterToWorld.MultiplyPoint3(source[0]);
        }
        for (int32_t k = 0; k < recorded; ++k)
        {
            // Steps back from the newest point and wraps at the start of the ring: with a ring of
            // 8 and head 1, k = 3 reads slot 6.
            const TrailPoint& point = own[(head - k + ring) % ring];
            source[k + 1] = Vector3(point.x, point.y, point.z);
        }

        float size = 1.0f;
        if (trail->widthFromSize)
        {
            // With separate axis sizes the width comes from an average: the cube root of the
            // volume for mesh particles, otherwise the square root of the X and Y area, so sizes 4
            // and 9 give 6.
            size = values.sizeX[i];
            if (particles.has3DSize)
                size = job.meshMode ? std::cbrt(values.sizeX[i] * values.sizeY[i] * values.sizeZ[i])
                                    : std::sqrt(std::fabs(values.sizeX[i] * values.sizeY[i]));
        }
        size *= scaleFactor;
        const uint32_t seed = particles.randomSeed[i];
        PackedColor color = trail->colorFromParticle ? values.colors[i] : PackedColor(255, 255, 255, 255);
        color = ModulateColor(color, trail->colorOverLifetime.EvaluatePacked(
                                         particles.age[i] * kParticleAgeToNormalized,
                                         ParticleRandomValue(seed, kTrailColorOverLifetimeRandomOffset)));
        // The random values come from the particle's seed with a different offset for each use, so
        // they do not change between frames and views, and the ribbon does not flicker.
        const float widthRandom = ParticleRandomValue(seed, kTrailWidthRandomOffset);
        const float colorRandom = ParticleRandomValue(seed, kTrailColorOverTrailRandomOffset);

        const float length = PrepareTrailRibbon(job.toView, source, n, built, lengths, segmentSides, pointSides);
        const float inverse = 1.0f / std::max(length, kTrailMinLength);
        const TrailRibbon ribbon{built, segmentSides, pointSides, n};
        float along = 0.0f;
        for (int32_t k = 0; k < n; ++k)
        {
            // The position along the ribbon goes from 0 at the particle to 1 at the oldest point.
            // Lengths of 0, 2, 3 and 5 give 0, 0.2, 0.5 and 1. The clamp catches rounding that
            // would push the last one past 1.
            along += lengths[k];
            const float t = std::clamp(along * inverse, 0.0f, 1.0f);
            const PackedColor pointColor = ModulateColor(color, trail->colorOverTrail.EvaluatePacked(t, colorRandom));
            alignas(16) float width[4];
            _mm_store_ps(width, trail->widthOverTrail.Evaluate4(_mm_set1_ps(t), _mm_set1_ps(widthRandom)));
            // Mode 1 lets the coordinate grow with the distance, so a ribbon of length 10 reaches
            // 10 and the texture can repeat; the other modes stretch it once over the whole
            // ribbon.
            const float u = trail->textureMode == 1 ? t * length : t;
            // The side vector is a half width either way of the point.
            cursor = WriteTrailPointVertices(ribbon, k, 0.5f * width[0] * size, pointColor, u, job.viewToWorld,
                                             blueFirst, cursor);
        }
    }
    values.Free();
    const int32_t written = int32_t(cursor - out);
    // Vertices the count promised but the points no longer fill repeat the
    // last one, so that the strip draws nothing there.
    const TrailVertex last = written > 0 ? out[written - 1] : TrailVertex{};
    for (TrailVertex* v = cursor; v < end; ++v)
        *v = last;
    return written;
}

namespace
{

// One list of trail records in one block, laid out as the particle lists.
struct TrailJobList
{
    DynamicGeometryJobData header;
    TrailGeometryJob* records;
    int32_t recordCount;
};

// Releases the group whether or not vertex memory came, since this is the only place a scheduled
// trail record lets go of the store.
void RunTrailJob(void* data, uint32_t index)
{
    auto* list = static_cast<TrailJobList*>(data);
    const DynamicGeometryRequest& entry = list->header.requests[index];
    TrailGeometryJob& record = list->records[index];
    if (entry.vertexData)
        WriteTrailVertices(record, static_cast<TrailVertex*>(entry.vertexData), entry.vertexCount);
    ReleaseRenderSharedGroup(record.group);
}

} // namespace

struct DeferredTrailGeometry
{
    std::atomic<int32_t> references{1};
    TrailGeometryJob record;
    int32_t vertexCount = 0;
};

void RetainDeferredTrail(DeferredTrailGeometry* trail)
{
    RetainKeptRecord(trail);
}

void ReleaseDeferredTrail(DeferredTrailGeometry*& trail)
{
    ReleaseKeptRecord(trail, [](TrailGeometryJob& record) { ReleaseRenderSharedGroup(record.group); });
}

bool WriteDeferredTrail(DeferredTrailGeometry& trail, DynamicVertexBuffer& buffer, DynamicVertexChunk& chunk)
{
    if (trail.vertexCount <= 0 ||
        !buffer.GetChunk(kTrailVertexStride, trail.vertexCount, 0, kPrimitiveTriangleStrip, chunk))
        return false;
    if (chunk.vertexData)
        WriteTrailVertices(trail.record, static_cast<TrailVertex*>(chunk.vertexData), trail.vertexCount);
    buffer.ReleaseChunk(chunk, chunk.vertexData ? trail.vertexCount : 0, 0);
    return chunk.vertexData != nullptr;
}

VertexFormat* GetTrailVertexFormat()
{
    VertexFormatCache* cache = VertexFormatCache::Get();
    if (!cache)
        return nullptr;
    // Each format has the component count in its high byte and the component type in its low byte.
    // The three channels have to agree with TrailVertex and its stride: a position of 3 floats, a
    // colour of 4 normalised bytes and 2 floats of texture coordinates.
    uint16_t formats[kVertexChannelCount] = {};
    formats[kVertexChannelPosition] = uint16_t(3 << 8 | kVertexFormatFloat32);
    formats[kVertexChannelColor] = uint16_t(4 << 8 | kVertexFormatUNorm8);
    formats[kVertexChannelTexCoord0] = uint16_t(2 << 8 | kVertexFormatFloat32);
    VertexChannelLayout channels{};
    BuildSingleStreamLayout(kTrailChannelMask, formats, channels);
    return cache->GetVertexFormat(channels);
}

namespace
{

// One list of records being filled: its block, the renderers its records
// belong to, and the running offsets in its chunk.
template <class List, class Record> struct ListBuilderOf
{
    // Null until Make succeeds, and null again once Schedule has freed the block or passed it on,
    // so it also tells whether the list is in use.
    uint8_t* block = nullptr;
    List* list = nullptr;
    // Runs parallel to the records: owners[r] is the renderer that gets the chunk of records[r].
    DynamicArray<ParticleBatchRenderer*> owners{MemoryCategory::Temporary};
    uint32_t vertexOffset = 0;
    uint32_t indexOffset = 0;

    bool Make(int32_t capacity)
    {
        // The block holds the list, then one request more than there can be records, for the quad
        // index entry, then the records from the next multiple of 16 on. Sizes are summed in 64
        // bits so that a block beyond the signed 32-bit range is refused and not wrapped.
        const uint64_t entryBytes = uint64_t(capacity + 1) * sizeof(DynamicGeometryRequest);
        const uint64_t recordOffset = RoundUp(uint32_t(sizeof(List) + entryBytes), 16);
        const uint64_t bytes = recordOffset + uint64_t(capacity) * sizeof(Record);
        if (bytes > 0x7FFFFFFFu)
            return false;
        block = static_cast<uint8_t*>(
            AllocateTagged(uint32_t(bytes), MemoryCategory::Temporary, 16, __FILE__, __LINE__));
        if (!block)
            return false;
        list = new (block) List();
        list->header.requests = reinterpret_cast<DynamicGeometryRequest*>(block + sizeof(List));
        list->records = reinterpret_cast<Record*>(block + recordOffset);
        list->recordCount = 0;
        owners.Reserve(uint32_t(capacity));
        return true;
    }

    // Constructs the next record in place without a check of the capacity. The caller makes the
    // list for its full renderer count and adds at most one record per renderer to a list, which
    // keeps it within bounds.
    Record& Add(ParticleBatchRenderer* renderer)
    {
        owners.PushBack(renderer);
        return *new (&list->records[list->recordCount++]) Record();
    }

    // Schedules the list's jobs (or frees an empty list's block), hands the
    // chunk to its renderers and ends the buffer id, which hands the chunk back.
    void Schedule(GraphicsDevice& device, JobIterationFunction run, int32_t entries, int32_t topology)
    {
        if (!block)
            return;
        if (entries == 0)
        {
            FreeGeometryJobList(block);
            block = nullptr;
            return;
        }
        list->header.jobHandle = device.GetGeometryJobHandles().Allocate();
        // The handle and the record count are copied out before scheduling, because the device may
        // free the block afterwards and the list must not be read again.
        const uint32_t handle = list->header.jobHandle;
        const int32_t records = list->recordCount;
        DynamicVertexChunk chunk;
        // The device owns the block from here and frees it after the jobs.
        device.ScheduleDynamicGeometryJobs(run, &FreeGeometryJobList, &list->header, entries, topology, chunk);
        for (int32_t r = 0; r < records; ++r)
        {
            // All renderers of a list share one chunk and find their part through the offsets
            // stored earlier. If the chunk has no memory their counts drop to 0, so nothing
            // unwritten is drawn.
            ParticleRenderData& data = owners[uint32_t(r)]->renderData;
            if constexpr (std::is_same_v<Record, TrailGeometryJob>)
            {
                data.trailGeometry = chunk;
                if (!chunk.vertexData)
                    data.trailVertexCount = 0;
            }
            else
            {
                data.geometry = chunk;
                if (!chunk.vertexData)
                    data.particleCount = 0;
            }
        }
        block = nullptr;
        // The jobs are done and the chunk handed back once the handle is ended.
        device.EndGeometryJob(handle);
    }
};

using ListBuilder = ListBuilderOf<GeometryJobList, GeometryJobRecord>;
using TrailListBuilder = ListBuilderOf<TrailJobList, TrailGeometryJob>;

// The trails of a renderer whose system records them: the points go into the
// view through W (world points) or W x S, the ribbons out through W's inverse.
void FillTrailRecord(TrailGeometryJob& record, ParticleSystem& system, const Matrix4x4& w, bool meshMode)
{
    const ParticleSystemState& state = *system.state;
    const bool worldSpace = system.playback && system.playback->simulationSpace == kParticleSpaceWorld;
    // Takes a reference for this record; RunTrailJob or the last ReleaseDeferredTrail gives it
    // back.
    record.group = system.TakeRenderSharedGroup();
    // True when a system simulates in local space but records its trail in world space. Only the
    // current position then needs emitterToWorld, and the view matrix alone takes the points into
    // the view.
    record.worldPointsOfLocal = system.trail->worldSpace && !worldSpace;
    record.toView = worldSpace || record.worldPointsOfLocal ? w : w * state.emitterToWorld;
    if (!w.InvertAffine(record.viewToWorld))
        record.viewToWorld.SetIdentity();
    record.emitterToWorld = state.emitterToWorld;
    record.particleScale = state.particleScale;
    record.meshMode = meshMode;
}

void FillRecord(GeometryJobRecord& record, ParticleBatchRenderer& renderer, ParticleSystem& system,
                const Camera& camera, const Matrix4x4& w, float h)
{
    ParticleGeometryJob& job = record.job;
    FillParticleGeometryJob(renderer, system, camera, w, h, job);
    // The renderer keeps this matrix too, since the record is gone once its job has run.
    renderer.renderData.simulationToWorld = job.simulationToWorld;
    ParticleRendererSettings& settings = job.settings;
    settings.renderMode = renderer.GetDrawnRenderMode();
    settings.sortMode = renderer.GetDrawnSortMode();
    settings.minScreenSize = renderer.minScreenSize;
    settings.maxScreenSize = renderer.maxScreenSize;
    settings.cameraVelocityStretch = renderer.cameraVelocityStretch;
    settings.velocityStretch = renderer.velocityStretch;
    settings.lengthStretch = renderer.lengthStretch;
    settings.alignment = renderer.alignment;
    // An enabled shape that aligns particles to their direction overrides the alignment set on the
    // renderer.
    if (system.shape.enabled && system.shape.alignToDirection)
        settings.alignment = kParticleAlignLocal;
    settings.pivot = renderer.pivot;
    settings.vertexStreams = renderer.GetLayoutStreams();
    settings.normalBlend = renderer.normalBlend;
    settings.uvSetCount = renderer.GetUVSetCount();
    // Has to be taken before the record leaves this thread: the raw store and module pointers
    // copied below stay valid only through this reference.
    record.group = system.TakeRenderSharedGroup();
    job.particles = system.particles;
    job.modules = RenderModuleSet{system.colorByAge,    system.colorFromSpeed, system.spawnValues,
                                  system.spinByAge,     system.spinFromSpeed,  system.sizeByAge,
                                  system.sizeFromSpeed, system.trail,          system.spriteSheet};
    int32_t tilesX = 1, tilesY = 1;
    GetSpriteSheetTileCounts(system, tilesX, tilesY);
    record.withFrames = int64_t(tilesX) * int64_t(tilesY) > 1;
}

// The record of a renderer whose geometry is written at its draw: offsets 0
// in a chunk of its own.
void PrepareGeometryAtDraw(ParticleBatchRenderer& renderer, ParticleSystem& system, const Camera& camera,
                           const Matrix4x4& w, float h, bool meshMode)
{
    ParticleRenderData& data = renderer.renderData;
    // If the allocation fails, the renderer's deferred pointer stays null, as the caller has just
    // released the previous one.
    void* block = AllocateTaggedWithFlags(sizeof(DeferredParticleGeometry), 16, kParticleSystemCategory,
                                          kAllocateNullOnFailure, __FILE__, __LINE__);
    if (!block)
        return;
    auto* geometry = new (block) DeferredParticleGeometry();
    GeometryJobRecord& record = geometry->record;
    FillRecord(record, renderer, system, camera, w, h);
    const ParticleArrays& store = *system.particles;
    geometry->meshes = meshMode;
    geometry->stride = data.vertexStride;
    data.vertexByteOffset = 0;
    data.indexByteOffset = 0;
    if (meshMode)
    {
        MeshBatchTable& table = record.job.meshBatches;
        PrepareMeshBatches(table, renderer, store);
        if (!(system.playback && system.playback->simulationSpace == kParticleSpaceWorld))
            record.job.flags |= kSheetLocalSimulation;
        // The ends of the last batch are the totals of the whole record; without a batch there is
        // nothing to write and both counts are 0.
        geometry->vertexCount = table.batchCount ? table.batchEndVertex[table.batchCount - 1] : 0;
        geometry->indexCount = table.batchCount ? table.batchEndIndex[table.batchCount - 1] : 0;
        data.meshBatches = table;
        data.particleCount = table.batchEndParticle[std::max(0, table.batchCount - 1)];
    }
    else
    {
        const int32_t particles = int32_t(store.GetCount());
        // Vertices are reserved for whole groups of four particles, like the padded scratch, while
        // indices cover only the real ones: 5 particles get 32 vertices and 30 indices.
        geometry->vertexCount = 4 * int32_t(RoundUp(uint32_t(particles), 4));
        geometry->indexCount = GetGraphicsCaps().nativeQuads ? 0 : 6 * std::min(particles, kParticleQuadIndexLimit);
        data.particleCount = particles;
    }
    data.deferred = geometry;
}

} // namespace

void PrepareParticleGeometryForView(RenderableBase* const* renderers, int32_t count, const Camera& camera,
                                    const Matrix4x4& w)
{
    // Comes before anything else, because the loop below reads the particle stores directly and
    // the jobs may still be writing them.
    WaitForParticleJobs(false);
    GraphicsDevice* device = GetGraphicsDevice();
    DynamicVertexBuffer* buffer = device ? device->GetDynamicVertexBuffer() : nullptr;
    if (!renderers || count <= 0 || !buffer)
        return;
    const Matrix4x4& viewProjection = camera.GetViewProjectionMatrix();
    const float h = ComputeCameraViewWidth(camera);

    ListBuilder billboards, meshes;
    TrailListBuilder trails;
    int32_t largest = 0;
    // A buffer that draws only its latest chunk gets each renderer's geometry
    // at its draw.
    const bool atDraw = !buffer->HoldsEarlierChunks();
    for (int32_t i = 0; i < count; ++i)
    {
        auto* renderer = dynamic_cast<ParticleBatchRenderer*>(renderers[i]);
        if (!renderer)
            continue;
        ParticleRenderData& data = renderer->renderData;
        // Nothing is reset for geometry that is still current, so a renderer that appears again
        // for the same view keeps its chunk and offsets.
        if (IsParticleGeometryCurrent(data, w, viewProjection))
            continue;
        Entity* entity = renderer->GetEntity();
        ParticleSystem* system = entity ? entity->GetComponent<ParticleSystem>() : nullptr;
        // Cleared before the tests that may skip the renderer, so that a system that is gone or
        // empty leaves no counts or chunks of an earlier view behind.
        data.particleCount = 0;
        data.geometry = DynamicVertexChunk();
        data.trailGeometry = DynamicVertexChunk();
        data.trailVertexCount = 0;
        data.meshBatches.batchCount = 0;
        ReleaseDeferredGeometry(data.deferred);
        ReleaseDeferredTrail(data.deferredTrail);
        if (!system || !system->particles || !system->state)
            continue;
        const ParticleArrays& store = *system->particles;
        // Stored for IsParticleGeometryCurrent, which compares them the next time this renderer is
        // prepared.
        data.worldToView = w;
        data.viewProjection = viewProjection;
        data.cameraId = camera.GetInstanceId();
        renderer->UpdateVertexFormat();
        data.vertexFormat = renderer->GetVertexFormat();
        data.vertexStride = int32_t(renderer->GetVertexStride());
        const Vector3 scale = system->state->particleScale;
        // An odd number of negative scales turns the geometry inside out: (-1, 1, 1) is mirrored,
        // while (-1, -1, 1) is only a rotation and is not.
        data.mirrored = uint8_t(((scale.x < 0.0f) + (scale.y < 0.0f) + (scale.z < 0.0f)) & 1);
        const ParticleRenderMode mode = ParticleRenderMode(renderer->GetDrawnRenderMode());
        const bool meshMode = mode == ParticleRenderMode::MeshPerParticle;
        // Without a mesh that has vertices a mesh renderer draws nothing.
        if (meshMode && (!renderer->GetMesh(0) || renderer->GetMesh(0)->GetVertexCount() == 0))
            continue;
        const int32_t particleCount = int32_t(store.GetCount());
        if (particleCount == 0)
            continue;
        // Changes the store, so it has to happen here, after the wait and before a job of this
        // view can read the axis channels.
        if (meshMode)
            system->EnsureAxisChannel();
        // The trails have a job of their own, in every mode (with mode None
        // they are all that is drawn); a buffer that draws only its latest
        // chunk gets them written at the draw.
        data.particleCount = particleCount;
        const bool withTrails = system->trail && system->trail->enabled && system->trail->vertexCount > 0;
        if (withTrails && atDraw)
        {
            void* block = AllocateTaggedWithFlags(sizeof(DeferredTrailGeometry), 16, kParticleSystemCategory,
                                                  kAllocateNullOnFailure, __FILE__, __LINE__);
            if (block)
            {
                auto* trail = new (block) DeferredTrailGeometry();
                FillTrailRecord(trail->record, *system, w, meshMode);
                trail->vertexCount = system->trail->vertexCount;
                data.trailVertexCount = trail->vertexCount;
                data.trailVertexOffset = 0;
                data.deferredTrail = trail;
            }
        }
        else if (withTrails && (trails.block || trails.Make(count)))
        {
            FillTrailRecord(trails.Add(renderer), *system, w, meshMode);
            const int32_t r = trails.list->recordCount - 1;
            const int32_t vertices = system->trail->vertexCount;
            // The memory pointers start out null and the job functions test them before writing.
            // The counts and the stride are what the chunk is sized by.
            trails.list->header.requests[r] =
                DynamicGeometryRequest{nullptr, nullptr, vertices, 0, kTrailVertexStride};
            data.trailVertexCount = vertices;
            data.trailVertexOffset = int32_t(trails.vertexOffset);
            trails.vertexOffset += uint32_t(vertices) * uint32_t(kTrailVertexStride);
        }
        if (mode == ParticleRenderMode::None || data.vertexStride <= 0 || !data.vertexFormat)
            continue;

        if (atDraw)
        {
            PrepareGeometryAtDraw(*renderer, *system, camera, w, h, meshMode);
            continue;
        }
        // Meshes and billboards go into separate lists because a list is scheduled with a single
        // job function and a single topology.
        ListBuilder& builder = meshMode ? meshes : billboards;
        if (!builder.block && !builder.Make(count))
            continue;
        GeometryJobRecord& record = builder.Add(renderer);
        FillRecord(record, *renderer, *system, camera, w, h);
        const int32_t r = builder.list->recordCount - 1;
        const uint32_t stride = uint32_t(data.vertexStride);
        // Aligns the offset to whole vertices of this renderer's stride, as strides differ within
        // a list: offset 80 with stride 32 moves to 96, which is vertex 3.
        builder.vertexOffset = RoundUp(builder.vertexOffset, stride);
        data.vertexByteOffset = int32_t(builder.vertexOffset);
        if (meshMode)
        {
            MeshBatchTable& table = record.job.meshBatches;
            PrepareMeshBatches(table, *renderer, store);
            const int32_t vertices = table.batchCount ? table.batchEndVertex[table.batchCount - 1] : 0;
            const int32_t indices = table.batchCount ? table.batchEndIndex[table.batchCount - 1] : 0;
            if (!(system->playback && system->playback->simulationSpace == kParticleSpaceWorld))
                record.job.flags |= kSheetLocalSimulation;
            data.indexByteOffset = int32_t(builder.indexOffset);
            data.meshBatches = table;
            builder.list->header.requests[r] =
                DynamicGeometryRequest{nullptr, nullptr, vertices, indices, int32_t(stride)};
            builder.vertexOffset += uint32_t(vertices) * stride;
            // Indices take 2 bytes each, and the offset is counted in bytes.
            builder.indexOffset += 2u * uint32_t(indices);
            data.particleCount = table.batchEndParticle[std::max(0, table.batchCount - 1)];
        }
        else
        {
            const int32_t vertices = 4 * int32_t(RoundUp(uint32_t(particleCount), 4));
            builder.list->header.requests[r] = DynamicGeometryRequest{nullptr, nullptr, vertices, 0, int32_t(stride)};
            builder.vertexOffset += uint32_t(vertices) * stride;
            data.particleCount = particleCount;
            // All billboards can share one run of quad indices, as the pattern is the same for
            // each; it only has to be long enough for the largest renderer.
            largest = std::max(largest, particleCount);
        }
    }
    meshes.Schedule(*device, &RunMeshJob, meshes.list ? meshes.list->recordCount : 0, kPrimitiveTriangles);
    int32_t entries = billboards.list ? billboards.list->recordCount : 0;
    // The extra request goes behind the records, in the slot Make reserved for it. For renderers
    // with 10, 40 and 25 particles it asks for 6 x 40 = 240 indices and no vertices. A largest
    // count above 0 also means that the billboard list exists.
    if (largest > 0 && !GetGraphicsCaps().nativeQuads)
        billboards.list->header.requests[entries++] =
            DynamicGeometryRequest{nullptr, nullptr, 0, 6 * std::min(largest, kParticleQuadIndexLimit), 0};
    // A device that draws quads itself takes the billboards as quads.
    billboards.Schedule(*device, &RunBillboardJob, entries,
                        GetGraphicsCaps().nativeQuads ? kPrimitiveQuads : kPrimitiveTriangles);
    trails.Schedule(*device, &RunTrailJob, trails.list ? trails.list->recordCount : 0, kPrimitiveTriangleStrip);
}

void PrepareParticleGeometry(RenderableBase* const* renderers, int32_t count, void* camera,
                             const Matrix4x4* worldToView)
{
    // The camera pointer has to refer to a Camera, since the cast does not check it. Without a
    // view no geometry is built, but the particle jobs are still waited for, so the caller can
    // count on that in both cases.
    if (camera && worldToView)
        PrepareParticleGeometryForView(renderers, count, *static_cast<Camera*>(camera), *worldToView);
    else
        WaitForParticleJobs(false);
}
