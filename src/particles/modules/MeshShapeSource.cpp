// The mesh shapes: finding the mesh of the source, the triangle table sorted by
// area and the colour per used section, holding the mesh data for one
// emission, and the vertex, edge and triangle pickers.

#include "core/log/LogMessage.h"
#include "gfx/materials/Material.h"
#include "gfx/mesh/MeshSharedData.h"
#include "gfx/mesh/SkinJob.h"
#include "gfx/renderers/mesh/RigidMeshRenderer.h"
#include "gfx/renderers/skinning/SkinnedRenderer.h"
#include "gfx/shaders/ShaderPropertyName.h"
#include "object/Entity.h"
#include "particles/modules/EmitterShapeModule.h"
#include "particles/modules/EmitterShapeSampling.h"
#include "particles/modules/RandomValues.h"
#include "particles/store/ParticleArrays.h"
#include "scene/transform/Transform.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace
{

constexpr uint32_t kWarningMode = 0x200;

// Gives null for id 0, for an id that resolves to nothing and for an object of another type, so
// callers need one null test. The type check has to come before the static_cast, which verifies
// nothing itself.
template <class T> T* ResolveAs(InstanceId id)
{
    if (id == 0)
        return nullptr;
    SceneObject* object = ResolveObjectRef(id, false);
    return object && object->IsDerivedFrom(T::GetClassTypeInfo()) ? static_cast<T*>(object) : nullptr;
}

// Both sides are widened to 64 bits so that a negative meshSection matches no section; compared as
// unsigned, -1 would turn into 4294967295.
bool IsUsedSection(const EmitterShapeModule& m, uint32_t section)
{
    return !m.singleSection || int64_t(section) == int64_t(m.meshSection);
}

// The triangles of a strip with three different corners; odd ones with the
// first two exchanged so that all keep one winding.
template <class Emit> void ForEachStripTriangle(const uint16_t* indices, uint32_t count, Emit&& emit)
{
    // Fewer than three indices give no triangle. Indices 0, 1, 2, 3 give (0, 1, 2) and then (2, 1,
    // 3).
    for (uint32_t i = 2; i < count; ++i)
    {
        uint16_t a = indices[i - 2], b = indices[i - 1];
        const uint16_t c = indices[i];
        if (a == b || b == c || a == c)
            continue;
        // The parity follows the position in the strip, not the number of triangles emitted, so
        // skipped degenerate triangles do not upset the winding of those after them.
        if ((i - 2) & 1)
            std::swap(a, b);
        emit(a, b, c);
    }
}

// Copied with memcpy because an interleaved stream does not promise the alignment of a Vector3.
// The offset is computed as size_t so that a large stride times vertex does not wrap at 32 bits.
// The caller must keep the vertex inside the stream.
Vector3 ReadVector3(const uint8_t* base, uint32_t stride, uint32_t vertex)
{
    Vector3 v;
    std::memcpy(&v, base + size_t(stride) * vertex, sizeof(v));
    return v;
}

// A vertex colour in RGBA bytes, from either stored form.
PackedColor ReadColor(const VertexData& data, const VertexData::StridedPointer& colors, uint32_t vertex,
                      bool swapRedBlue)
{
    const VertexChannelLayout::Channel& channel = data.GetChannel(kVertexChannelColor);
    PackedColor c;
    const uint8_t* at = colors.pointer + size_t(colors.stride) * vertex;
    if (channel.format == kVertexFormatFloat32)
    {
        // Components the channel lacks stay 1, so a three-component colour comes out opaque.
        float f[4] = {1.0f, 1.0f, 1.0f, 1.0f};
        std::memcpy(f, at, sizeof(float) * std::min<uint32_t>(channel.dimension, 4));
        c = PackedColor(uint8_t(FloatToByte(f[0])), uint8_t(FloatToByte(f[1])), uint8_t(FloatToByte(f[2])),
                        uint8_t(FloatToByte(f[3])));
    }
    else
        std::memcpy(&c, at, 4);
    if (swapRedBlue)
        std::swap(c.r, c.b);
    return c;
}

// Multiplies bytes as fractions of 255, rounded to nearest by the added 127. White leaves the
// other colour unchanged, and 128 times 128 gives 64.
PackedColor MultiplyColor(PackedColor a, PackedColor b)
{
    auto mul = [](uint8_t x, uint8_t y) { return uint8_t((uint32_t(x) * y + 127) / 255); };
    return PackedColor(mul(a.r, b.r), mul(a.g, b.g), mul(a.b, b.b), mul(a.a, b.a));
}

// Weights scaled to 8 bits, the colour interpolated per byte.
PackedColor BlendColors(const PackedColor (&c)[3], const float (&w)[3])
{
    uint32_t wi[3];
    // A weight of 1 becomes 256, so that the shift by 8 below undoes the scale. Each weight is
    // rounded by itself, so the three need not add up to 256: thirds become 85 each, and three
    // white corners then blend to 254.
    for (int k = 0; k < 3; ++k)
        wi[k] = uint32_t(std::clamp(w[k], 0.0f, 1.0f) * 256.0f + 0.5f);
    auto blend = [&](uint8_t PackedColor::*channel)
    {
        const uint32_t sum = wi[0] * (c[0].*channel) + wi[1] * (c[1].*channel) + wi[2] * (c[2].*channel);
        return uint8_t(std::min<uint32_t>(sum >> 8, 255));
    };
    return PackedColor(blend(&PackedColor::r), blend(&PackedColor::g), blend(&PackedColor::b),
                       blend(&PackedColor::a));
}

} // namespace

// The mesh data go back first; then the node leaves the user list of the mesh, which would
// otherwise still refer to a destroyed module.
EmitterShapeModule::~EmitterShapeModule()
{
    ReleaseMeshData();
    meshListNode.Unlink();
}

// Null for shapes that do not take their mesh from a renderer, and when the renderer or its entity
// cannot be found.
Transform* EmitterShapeModule::GetSourceTransform() const
{
    Renderer* renderer = nullptr;
    if (type == kShapeRigidRenderer)
        renderer = ResolveAs<RigidMeshRenderer>(rigidRenderer);
    else if (type == kShapeSkinnedRenderer)
        renderer = ResolveAs<SkinnedRenderer>(skinnedRenderer);
    Entity* entity = renderer ? renderer->GetEntity() : nullptr;
    return entity ? entity->GetComponent<Transform>() : nullptr;
}

// Returns the module to the state before a mesh was found. With resolvedMesh null the next
// AcquireMeshData searches again, and with an empty table PlaceOnMesh does nothing. Mesh data
// already held and the link in the mesh's user list are left alone.
void EmitterShapeModule::ForgetMesh()
{
    resolvedMesh = nullptr;
    meshBounds = kDefaultShapeMeshBounds;
    triangles.ResizeUninitialized(0);
    sectionColors.ResizeUninitialized(0);
    runningAreas.ResizeUninitialized(0);
    totalArea = 0.0f;
}

// Finds the mesh and its bounds from the shape type, registers with the mesh and rebuilds the
// triangle table. Types other than the two renderer ones read the mesh reference itself.
// BuildTriangleTable may forget the mesh again, so resolvedMesh has to be tested after this call
// even if one was found.
void EmitterShapeModule::ResolveMeshSource()
{
    resolvedMesh = nullptr;
    meshBounds = kDefaultShapeMeshBounds;
    if (type == kShapeSkinnedRenderer)
    {
        if (SkinnedRenderer* renderer = ResolveAs<SkinnedRenderer>(skinnedRenderer))
        {
            resolvedMesh = renderer->GetMesh();
            meshBounds = renderer->GetLocalAABB();
        }
    }
    else if (type == kShapeRigidRenderer)
    {
        if (RigidMeshRenderer* renderer = ResolveAs<RigidMeshRenderer>(rigidRenderer))
        {
            resolvedMesh = ResolveAs<Mesh>(renderer->GetMeshRef());
            meshBounds = renderer->GetLocalAABB();
        }
    }
    else if ((resolvedMesh = ResolveAs<Mesh>(mesh)) != nullptr)
        meshBounds = resolvedMesh->GetBounds();
    if (resolvedMesh)
    {
        // The node can be in one list at a time, so it leaves the previous mesh's list before
        // joining the new one.
        if (meshListNode.IsLinked())
            meshListNode.Unlink();
        resolvedMesh->AddUser(meshListNode);
        // Keeps the section number valid for this mesh: 5 on a mesh of three sections becomes 2.
        // The inner max keeps the upper limit at 0 for a mesh without sections.
        meshSection = std::clamp(meshSection, 0, std::max(int32_t(resolvedMesh->GetSectionCount()) - 1, 0));
    }
    BuildTriangleTable();
}

// Builds the table the pickers draw from in two passes, the first counting triangles so the table
// is sized once, the second filling it. The records are then sorted by area and their running sums
// stored alongside. Both passes must choose sections and triangles by the same rules, since the
// second writes without checking the size.
void EmitterShapeModule::BuildTriangleTable()
{
    if (!resolvedMesh || !resolvedMesh->GetSharedData())
    {
        ForgetMesh();
        return;
    }
    Mesh& m = *resolvedMesh;
    const uint32_t sectionCount = m.GetSectionCount();
    // First pass: the triangles of each used section. A section number the
    // animated property wrote outside the mesh uses no section.
    const uint32_t countBytes = sectionCount * sizeof(uint32_t);
    // Counts for meshes with few sections stay on the stack; the heap array is sized only when
    // they do not fit.
    uint32_t stackCounts[kShapeStackCountBytes / sizeof(uint32_t)];
    DynamicArray<uint32_t> heapCounts(kShapeTableCategory);
    uint32_t* counts = stackCounts;
    if (countBytes > kShapeStackCountBytes)
    {
        heapCounts.ResizeUninitialized(sectionCount);
        counts = heapCounts.data();
    }
    uint32_t total = 0, usedSections = 0;
    for (uint32_t s = 0; s < sectionCount; ++s)
    {
        counts[s] = 0;
        if (!IsUsedSection(*this, s))
            continue;
        const MeshSection& section = m.GetSection(s);
        const uint16_t* indices = m.GetSectionIndexPointer(s);
        const bool list = section.topology == kTopologyTriangles, strip = section.topology == kTopologyTriangleStrip;
        // One used section without indices or with another topology gives up the whole mesh, not
        // just that section.
        if (!indices || !(list || strip))
        {
            ForgetMesh();
            return;
        }
        // Leftover indices of a list are ignored: 8 indices make 2 triangles. Strips have to be
        // walked, because their degenerate triangles do not count.
        if (list)
            counts[s] = section.indexCount / 3;
        else
            ForEachStripTriangle(indices, section.indexCount, [&](uint16_t, uint16_t, uint16_t) { ++counts[s]; });
        total += counts[s];
        ++usedSections;
    }

    // Second pass: the records. Corners past the vertex streams (corrupt
    // index data) would be read by the pickers: such triangles are dropped.
    triangles.ResizeUninitialized(total);
    totalArea = 0.0f;
    const StridedPointer positions = m.GetPositionBegin();
    const uint32_t vertexCount = m.GetVertexCount();
    uint32_t written = 0, slot = 0;
    bool dropped = false;
    for (uint32_t s = 0; s < sectionCount; ++s)
    {
        if (!IsUsedSection(*this, s))
            continue;
        const MeshSection& section = m.GetSection(s);
        const uint16_t* indices = m.GetSectionIndexPointer(s);
        auto add = [&](uint16_t a, uint16_t b, uint16_t c)
        {
            if (a >= vertexCount || b >= vertexCount || c >= vertexCount || !positions.pointer)
            {
                dropped = true;
                return;
            }
            const Vector3 pa = ReadVector3(positions.pointer, positions.stride, a);
            const Vector3 pb = ReadVector3(positions.pointer, positions.stride, b);
            const Vector3 pc = ReadVector3(positions.pointer, positions.stride, c);
            TriangleRecord& r = triangles[written++];
            r.area = 0.5f * Cross(pb - pa, pc - pa).Magnitude();
            r.corners[0] = a;
            r.corners[1] = b;
            r.corners[2] = c;
            // The slot numbers the used sections, not all of them, and is the index into
            // sectionColors. With a single section in use it is 0 whatever that section's number.
            // Being kept in the record, it survives the sort.
            r.sectionSlot = uint16_t(slot);
            totalArea += r.area;
        };
        if (section.topology == kTopologyTriangles)
            for (uint32_t t = 0; t < counts[s]; ++t)
                add(indices[3 * t], indices[3 * t + 1], indices[3 * t + 2]);
        else
            ForEachStripTriangle(indices, section.indexCount, add);
        ++slot;
    }
    // Dropped triangles leave unwritten records at the end, which are cut off here before sorting
    // and summing.
    triangles.ResizeUninitialized(written);
    if (dropped)
        LogMessage("A mesh particle shape's mesh has indices past its vertices; those triangles emit nothing.", 0,
                   __FILE__, __LINE__, kWarningMode, resolvedMesh, resolvedMesh->GetInstanceId());

    sectionColors.ResizeUninitialized(usedSections);
    if (!useMeshColors)
        for (uint32_t k = 0; k < usedSections; ++k)
            sectionColors[k] = kDefaultShapeSectionColor;
    // Largest first, so the running sums rise quickly at the start. The stable sort keeps
    // triangles of equal area in mesh order, so the same random draw picks the same triangle each
    // time the table is built.
    std::stable_sort(triangles.begin(), triangles.end(),
                     [](const TriangleRecord& a, const TriangleRecord& b) { return a.area > b.area; });
    runningAreas.ResizeUninitialized(written);
    float sum = 0.0f;
    // Adds in sorted order, while totalArea was added in mesh order, so rounding can leave the
    // last sum slightly different from totalArea. Areas 5, 3 and 2 give the sums 5, 8 and 10.
    for (uint32_t t = 0; t < written; ++t)
        runningAreas[t] = sum += triangles[t].area;
}

// Takes one colour per used section from the renderer's materials. AcquireMeshData runs it on each
// acquisition, even when the triangle table is kept, so a changed material shows without a
// rebuild. A plain mesh has no renderer and therefore gets the default colour in each slot.
void EmitterShapeModule::BuildSectionColors()
{
    if (!useMeshColors || !resolvedMesh)
        return;
    Renderer* renderer = nullptr;
    if (type == kShapeRigidRenderer)
        renderer = ResolveAs<RigidMeshRenderer>(rigidRenderer);
    else if (type == kShapeSkinnedRenderer)
        renderer = ResolveAs<SkinnedRenderer>(skinnedRenderer);
    static const ShaderPropertyName mainColor(kShapeMainColorProperty);
    static const ShaderPropertyName secondColor(kShapeSecondColorProperty);
    const uint32_t sectionCount = resolvedMesh->GetSectionCount();
    uint32_t k = 0;
    // Here s walks all sections and selects the material, while k counts the used ones and must
    // advance just as the slot does in BuildTriangleTable. If the two differed, triangles would
    // take another section's colour.
    for (uint32_t s = 0; s < sectionCount && k < sectionColors.size(); ++s)
    {
        if (!IsUsedSection(*this, s))
            continue;
        Material* material = renderer && int32_t(s) < renderer->GetMaterialCount()
                                 ? ResolveAs<Material>(renderer->GetMaterialRef(int32_t(s)))
                                 : nullptr;
        if (!material)
            sectionColors[k] = kDefaultShapeSectionColor;
        else
        {
            // The main colour property wins when the material has both.
            const int32_t id = material->HasProperty(mainColor.index)     ? mainColor.index
                               : material->HasProperty(secondColor.index) ? secondColor.index
                                                                          : ShaderPropertyName::kNone;
            if (id != ShaderPropertyName::kNone)
            {
                const Vector4 c = material->GetVector(id);
                sectionColors[k] = PackedColor(uint8_t(FloatToByte(c.x)), uint8_t(FloatToByte(c.y)),
                                               uint8_t(FloatToByte(c.z)), uint8_t(FloatToByte(c.w)));
            }
        }
        ++k;
    }
}

// Prepares what PlaceOnMesh reads: the retained mesh data, the section colours and, for a skinned
// source, the pose. It does nothing while data are still held, so ReleaseMeshData must come
// between two acquisitions for a new pose to be taken. If no mesh is found vertexData stays null,
// and PlaceOnMesh then places nothing.
void EmitterShapeModule::AcquireMeshData(const Matrix4x4& worldToEmitter)
{
    if (!(type == kShapeMeshAsset || type == kShapeRigidRenderer || type == kShapeSkinnedRenderer) || vertexData)
        return;
    // A renderer that shows another mesh now: its source is found again.
    if (type == kShapeRigidRenderer)
    {
        if (RigidMeshRenderer* renderer = ResolveAs<RigidMeshRenderer>(rigidRenderer))
            if (ResolveAs<Mesh>(renderer->GetMeshRef()) != resolvedMesh)
                ForgetMesh();
    }
    else if (type == kShapeSkinnedRenderer)
    {
        SkinnedRenderer* renderer = ResolveAs<SkinnedRenderer>(skinnedRenderer);
        // A renderer that is gone counts as showing no mesh, so the old one is forgotten.
        if ((renderer ? renderer->GetMesh() : nullptr) != resolvedMesh)
            ForgetMesh();
    }
    if (!resolvedMesh)
        ResolveMeshSource();
    if (!resolvedMesh || !resolvedMesh->GetSharedData())
        return;
    // Holds a reference to the shared block until ReleaseMeshData gives it back.
    vertexData = resolvedMesh->RetainSharedData();
    swapColorChannels = (resolvedMesh->GetDirtyFlags() & kMeshColorsSwapped) != 0;
    BuildSectionColors();
    if (type == kShapeSkinnedRenderer)
        if (SkinnedRenderer* renderer = ResolveAs<SkinnedRenderer>(skinnedRenderer))
            TakeSkinnedPose(*renderer, worldToEmitter);
}

// Skins the source once into posedVertices and keeps the job as skinnedPose. On each early return
// skinnedPose is not set, and PlaceOnMesh reads the undeformed mesh instead. A job that is refused
// must be destroyed here, since nothing else refers to it.
void EmitterShapeModule::TakeSkinnedPose(SkinnedRenderer& renderer, const Matrix4x4& worldToEmitter)
{
    // The pose is skinned into the emitter's space, which is the renderer's
    // own while it is the source: the pickers then read it as they read the
    // mesh. A renderer with neither bones nor active blend shapes shows its
    // mesh as it is, so the mesh data serve.
    SkinJob* job = renderer.PrepareSkinJobWithRoot(worldToEmitter);
    if (!job)
        return;
    // Without every bone there is no job, and the mesh serves instead.
    if ((job->boneCount == 0 && job->channelCount == 0) || !job->sourceVertices ||
        job->vertexCount <= 0 || job->sourceStride <= 0)
    {
        SkinJob::Destroy(job);
        return;
    }
    // The output has the stride of the source, so the offsets of the channels in the first stream
    // hold for the posed vertices too.
    posedVertices.ResizeUninitialized(uint32_t(job->vertexCount) * uint32_t(job->sourceStride));
    job->outputVertices = posedVertices.data();
    job->outputStride = job->sourceStride;
    // The job has to outlive its run: PlaceOnMesh still reads its stride and normal flag, and
    // ReleaseMeshData destroys it.
    job->freeAfterRun = 0;
    SkinJob::Run(job);
    skinnedPose = job;
}

// Can be called repeatedly, as both pointers are cleared once given back. The clear of vertexData
// is also what lets the next AcquireMeshData go ahead. The resolved mesh and its triangle table
// stay for the next emission.
void EmitterShapeModule::ReleaseMeshData()
{
    if (skinnedPose)
        SkinJob::Destroy(skinnedPose);
    skinnedPose = nullptr;
    if (vertexData)
        ReleaseSharedBlock(vertexData);
    vertexData = nullptr;
}

// Picks a point on the mesh for each particle of [first, end), as a triangle plus three corner
// weights, and hands position and normal to the final step. Vertex, edge and triangle placement
// differ just in how they choose those two, so the blending below serves all three. Without held
// mesh data or a table matching its running sums it returns before drawing any random number.
void EmitterShapeModule::PlaceOnMesh(ParticleArrays& particles, const Matrix4x4& emitMatrix,
                                     const Vector3& shapeScale, uint32_t first, uint32_t end, bool shapeSetsAxis)
{
    if (!resolvedMesh || !vertexData || triangles.empty() || runningAreas.size() != triangles.size())
        return;
    const VertexData& data = vertexData->vertexData;
    const uint32_t vertexCount = data.GetVertexCount();
    VertexData::StridedPointer positions = data.GetChannelPointer(kVertexChannelPosition);
    const bool hasPositions = data.HasChannel(kVertexChannelPosition) &&
                              data.GetChannel(kVertexChannelPosition).format == kVertexFormatFloat32 &&
                              data.GetChannel(kVertexChannelPosition).dimension >= 3;
    if (!hasPositions || !positions.pointer)
        return;
    const bool hasNormals = data.HasChannel(kVertexChannelNormal) &&
                            data.GetChannel(kVertexChannelNormal).format == kVertexFormatFloat32 &&
                            data.GetChannel(kVertexChannelNormal).dimension >= 3;
    VertexData::StridedPointer normals = data.GetChannelPointer(kVertexChannelNormal);
    // A skinned pose holds the deformed first stream: positions and normals
    // kept there are read from it.
    if (skinnedPose)
    {
        const uint32_t stride = uint32_t(skinnedPose->outputStride);
        // The pose is used only if it covers every vertex of the mesh; the product is taken in 64
        // bits so that it cannot wrap and pass the test by mistake.
        if (uint64_t(stride) * vertexCount <= posedVertices.size())
        {
            const VertexChannelLayout::Channel& position = data.GetChannel(kVertexChannelPosition);
            const VertexChannelLayout::Channel& normal = data.GetChannel(kVertexChannelNormal);
            if (position.stream == 0)
                positions = {posedVertices.data() + position.offset, stride};
            // Normals the job did not deform are still read from the mesh, even when the positions
            // come from the pose.
            if (hasNormals && normal.stream == 0 && skinnedPose->hasNormals)
                normals = {posedVertices.data() + normal.offset, stride};
        }
    }
    const bool hasColors = useMeshColors && data.HasChannel(kVertexChannelColor);
    const VertexData::StridedPointer colors = data.GetChannelPointer(kVertexChannelColor);

    const ShapeLimits limits = ClampShapeLimits(*this);
    const ShapeFinalStep finalStep(limits, *this, particles, emitMatrix, shapeScale, shapeSetsAxis);
    const uint32_t count = triangles.size();
    const TriangleRecord* records = triangles.data();
    const int32_t placement = limits.meshPlacement;
    const PackedColor white(255, 255, 255, 255);
    Random4 generator = LoadGenerator(random);

    // Works in groups of four, so with first 0 and end 6 the second group also writes lanes 6 and
    // 7; the arrays must have room for them. The order of the draws decides what a given seed
    // produces.
    for (uint32_t i = first; i < end; i += 4)
    {
        // The record and the barycentric weights of each lane.
        uint32_t chosen[4];
        float weights[4][3];
        // Picks a record evenly, whatever its area, then one corner with the full weight. A vertex
        // shared by several triangles is therefore picked more often.
        if (placement == 0)
        {
            int32_t record[4], corner[4];
            RandomIntegers(generator, 0, int32_t(count), record);
            RandomIntegers(generator, 0, 3, corner);
            for (int lane = 0; lane < 4; ++lane)
            {
                chosen[lane] = uint32_t(record[lane]);
                for (int k = 0; k < 3; ++k)
                    weights[lane][k] = k == corner[lane] ? 1.0f : 0.0f;
            }
        }
        else
        {
            alignas(16) float r[4];
            _mm_store_ps(r, generator.NextFloat());
            // The first record whose running sum reaches the lane's target,
            // as the walk in table order finds it; a lane the rounding of
            // the sum leaves without one takes the last.
            const float* sums = runningAreas.data();
            for (int lane = 0; lane < 4; ++lane)
            {
                // Makes the chance of a triangle proportional to its area. With sums 5, 8 and 10,
                // a draw of 0.25 gives the target 7.5 and so the second record.
                const float target = (1.0f - r[lane]) * totalArea;
                const float* at = std::lower_bound(sums, sums + count, target);
                chosen[lane] = at == sums + count ? count - 1 : uint32_t(at - sums);
            }
            if (placement == 1)
            {
                alignas(16) float e[4];
                _mm_store_ps(e, generator.NextFloat());
                for (int lane = 0; lane < 4; ++lane)
                {
                    // One draw chooses both the edge and the place along it: 0.5 gives b = 1.5, so
                    // edge 1 at its middle, with weights 0, 0.5, 0.5. A draw of 0 gives b = 3,
                    // which the min keeps on edge 2, at its far end.
                    const float b = 3.0f * (1.0f - e[lane]);
                    const int edge = std::min(int(b), 2);
                    const float f = b - float(edge);
                    float* w = weights[lane];
                    w[0] = w[1] = w[2] = 0.0f;
                    w[edge] = 1.0f - f;
                    w[(edge + 1) % 3] = f;
                }
            }
            else
            {
                alignas(16) float u[4], v[4];
                _mm_store_ps(u, generator.NextFloat());
                _mm_store_ps(v, generator.NextFloat());
                for (int lane = 0; lane < 4; ++lane)
                {
                    float a = u[lane], b = v[lane];
                    // Two draws cover a parallelogram; the half outside the triangle is folded
                    // back in, which keeps the points evenly spread. For example 0.75 and 0.5
                    // become 0.25 and 0.5, leaving 0.25 for the third corner.
                    if (a + b > 1.0f)
                    {
                        a = 1.0f - a;
                        b = 1.0f - b;
                    }
                    weights[lane][0] = a;
                    weights[lane][1] = b;
                    weights[lane][2] = 1.0f - a - b;
                }
            }
        }

        alignas(16) float px[4], py[4], pz[4], nx[4], ny[4], nz[4];
        PackedColor laneColors[4];
        for (int lane = 0; lane < 4; ++lane)
        {
            const TriangleRecord& record = records[std::min(chosen[lane], count - 1)];
            Vector3 position(0.0f, 0.0f, 0.0f), normal(0.0f, 0.0f, 0.0f);
            PackedColor corners[3];
            for (int k = 0; k < 3; ++k)
            {
                // The table holds only corners inside the vertex streams.
                const uint32_t vertex = std::min<uint32_t>(record.corners[k], vertexCount - 1);
                const float w = weights[lane][k];
                position += ReadVector3(positions.pointer, positions.stride, vertex) * w;
                normal += (hasNormals ? ReadVector3(normals.pointer, normals.stride, vertex) : kShapeFixedNormal) * w;
                corners[k] = hasColors ? ReadColor(data, colors, vertex, swapColorChannels) : white;
            }
            const PackedColor section = record.sectionSlot < sectionColors.size()
                                            ? sectionColors[record.sectionSlot]
                                            : kDefaultShapeSectionColor;
            laneColors[lane] = MultiplyColor(BlendColors(corners, weights[lane]), useMeshColors ? section : white);
            // The offset is not affected by meshScale. It follows the blended normal, which is not
            // brought back to unit length here, so it shrinks where the corner normals diverge.
            const Vector3 p = position * meshScale + normal * normalOffset;
            px[lane] = p.x;
            py[lane] = p.y;
            pz[lane] = p.z;
            nx[lane] = normal.x;
            ny[lane] = normal.y;
            nz[lane] = normal.z;
        }
        finalStep.Apply(generator, i, {_mm_load_ps(px), _mm_load_ps(py), _mm_load_ps(pz)},
                        {_mm_load_ps(nx), _mm_load_ps(ny), _mm_load_ps(nz)}, true);
        // Multiplies into the colour the particle already has, so that colour must be set before
        // this method runs.
        if (useMeshColors)
            for (int lane = 0; lane < 4; ++lane)
                particles.color[i + lane] = MultiplyColor(particles.color[i + lane], laneColors[lane]);
    }
    // Stores the advanced generator, so that the next emission goes on from here and does not
    // repeat these points.
    StoreGenerator(generator, random);
}
