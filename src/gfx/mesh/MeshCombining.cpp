/*
 * Combines several submeshes into one target mesh. MergeMeshes filters the entries, then has the
 * vertices written, the indices rebased onto them and the bounds rebuilt, in that order. Vertices
 * and indices are produced by separate passes over the same entry list, and they agree because
 * both advance their base by each mesh's vertex count in list order. Channels pass through a
 * scratch array of floats, where transforms and texture scales are applied before the rows go into
 * the target's interleaved data.
 */
#include "gfx/mesh/MeshCombining.h"

#include "core/log/LogMessage.h"
#include "gfx/mesh/Mesh.h"
#include "math/Matrix3x3.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace
{

constexpr uint32_t kLogError = 1;

// Declared ahead because MergeMeshes calls it; the definition stands near the end, in the same
// unnamed namespace.
void CombineIndices(const std::vector<MeshCombineEntry>& validEntries, Mesh& target, bool mergeSections,
                    bool useEntryVertexOffsets, bool computeBounds);
constexpr uint32_t kLogWarning = 0x200;

constexpr uint32_t Bit(int channel)
{
    return 1u << channel;
}

// Accepts null and a mesh without shared data, so an entry's optional additionalStreams can be
// passed unchecked.
bool HasChannel(const Mesh* mesh, int channel)
{
    return mesh && mesh->GetSharedData() && mesh->GetVertexData().HasChannel(channel);
}

uint8_t DimensionOf(const Mesh* mesh, int channel)
{
    return HasChannel(mesh, channel) ? mesh->GetVertexData().GetChannel(channel).dimension : 0;
}

// Exact comparison is enough for the default (1, 1, 0, 0); a scale of 1.0001 already counts as a
// real transform.
bool IsIdentityScaleOffset(const Vector4& v)
{
    return v.x == 1.0f && v.y == 1.0f && v.z == 0.0f && v.w == 0.0f;
}

// The channel as vertex count x dimension floats (its own dimension when 0 is
// asked; a stored channel of another width is cut or zero-padded); 0 without it.
uint8_t ReadChannelFloats(const Mesh& source, int channel, std::vector<float>& out, uint8_t wanted = 0)
{
    const VertexData& data = source.GetVertexData();
    // This return comes before the resize, so out still holds the previous channel's values;
    // callers must test the answer before using them.
    if (!data.HasChannel(channel) || !data.GetData())
        return 0;
    const uint8_t dimension = wanted ? wanted : data.GetChannel(channel).dimension;
    const uint32_t count = data.GetVertexCount();
    out.resize(size_t(count) * dimension);
    // The view describes out's own memory as a one-channel float vertex buffer, so the copy
    // converts the stored format straight into it. For 100 vertices of dimension 3 that is 300
    // floats.
    VertexData view;
    view.InitSingleChannel(out.data(), count, channel, MakeChannelFormat(kVertexFormatFloat32, dimension));
    VertexData::CopyChannelsFrom(count, Bit(channel), data, view);
    return dimension;
}

// The triple product of the three axes, which leaves translation out. It is negative when the
// transform mirrors: a scale of (-1, 1, 1) gives -1.
float Determinant3(const Matrix4x4& m)
{
    const Vector3 x = m.GetAxis(0), y = m.GetAxis(1), z = m.GetAxis(2);
    return Dot(x, Cross(y, z));
}

// The line is one of the fixed constants from the header, not the place of the call, so moving
// code does not change the reported number.
void Log(const std::string& text, int line, uint32_t mode, const Mesh* context)
{
    LogMessage(text.c_str(), 0, __FILE__, line, mode, context, context ? context->GetInstanceId() : 0);
}

// The normal (or tangent direction) matrix of a transform and whether its
// results are normalised.
struct DirectionTransform
{
    Matrix3x3 matrix;
    bool normalize;
};

DirectionTransform MakeDirectionTransform(const Matrix4x4& transform)
{
    DirectionTransform out;
    out.matrix.FromMatrix4x4(transform);
    out.normalize = false;
    switch (ClassifyMatrixScale(transform, kCombineScaleTolerance))
    {
    // Under unequal scale the plain matrix would tilt normals off their surface; the inverse
    // transpose keeps them perpendicular. With scale (2, 1, 1) the direction (1, 1, 0) becomes
    // (0.5, 1, 0), whose length has changed, hence the normalising per vertex.
    case kMatrixNonUniformScale:
        out.matrix.InvertTranspose();
        out.normalize = true;
        break;
    case kMatrixUniformScale:
    {
        // One axis stands for all three, since their lengths agree within the tolerance. Dividing
        // the scale out once, for instance multiplying by 0.5 for scale 2, keeps unit vectors at
        // unit length without a square root per vertex. A zero length gives a zero matrix instead
        // of a division by zero.
        const float length = Magnitude(transform.GetAxis(0));
        const float inverse = length > 0.0f ? 1.0f / length : 0.0f;
        for (int i = 0; i < 9; ++i)
            out.matrix[i] *= inverse;
        break;
    }
    default:
        break;
    }
    return out;
}

Vector3 TransformDirection(const DirectionTransform& t, const Vector3& v)
{
    Vector3 r = t.matrix.MultiplyVector(v);
    if (t.normalize)
    {
        // A result too short to have a direction becomes zero, which avoids dividing by a length
        // near zero.
        const float length = Magnitude(r);
        r = length > kCombineNormalEpsilon ? r / length : Vector3(0, 0, 0);
    }
    return r;
}

// The first three of every `components` floats of n vertices, turned as
// directions by the transform (a tangent's sign stays).
void TransformDirections(const Matrix4x4& transform, float* values, uint32_t components, uint32_t n)
{
    // Classified once for the whole array, since the transform is the same for every vertex.
    const DirectionTransform t = MakeDirectionTransform(transform);
    for (uint32_t i = 0; i < n; ++i)
    {
        float* v = values + size_t(i) * components;
        const Vector3 r = TransformDirection(t, Vector3(v[0], v[1], v[2]));
        v[0] = r.x, v[1] = r.y, v[2] = r.z;
    }
}

// The two strides have different units: destinationStride counts bytes, valueStride counts floats.
// The rows are copied with memcpy because the destination is a raw byte pointer into interleaved
// data.
template <uint32_t D>
void CopyRows(uint8_t* destination, uint32_t destinationStride, const float* values, uint32_t valueStride,
              uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i, destination += destinationStride)
        std::memcpy(destination, values + size_t(i) * valueStride, D * 4);
}

// Rows of copied floats (at most 4) taken valueStride floats apart: fixed-size
// copies, as a per-row copy of a variable size costs more than the row.
void CopyFloatRows(uint8_t* destination, uint32_t destinationStride, const float* values, uint32_t valueStride,
                   uint32_t copied, uint32_t count)
{
    // The widths 1 to 4 each get their own instance; any other width, 0 included, copies nothing.
    switch (copied)
    {
    case 1: CopyRows<1>(destination, destinationStride, values, valueStride, count); break;
    case 2: CopyRows<2>(destination, destinationStride, values, valueStride, count); break;
    case 3: CopyRows<3>(destination, destinationStride, values, valueStride, count); break;
    case 4: CopyRows<4>(destination, destinationStride, values, valueStride, count); break;
    default: break;
    }
}

// For values that are tightly packed, so that the row width is also the distance between rows.
void WriteFloats(uint8_t* destination, uint32_t stride, const float* values, uint32_t dimension, uint32_t count)
{
    CopyFloatRows(destination, stride, values, dimension, dimension, count);
}

} // namespace

bool MeshCombineEntry::IsValid() const
{
    // The shared data is tested before anything is read through it; the order of these tests
    // matters.
    if (!mesh || !mesh->GetSharedData() || mesh->GetVertexCount() == 0 || !mesh->GetVertexData().GetData())
        return false;
    if (submesh < 0 || uint32_t(submesh) >= mesh->GetSectionCount())
        return false;
    // Channels of the additional streams are read for the mesh's own vertex count, so the two
    // counts must match.
    return !additionalStreams || additionalStreams->GetVertexCount() == mesh->GetVertexCount();
}

// The mesh is also the answer when neither has the channel, so a caller still has to test for it.
Mesh* MeshCombineEntry::GetChannelSource(int channel) const
{
    return HasChannel(additionalStreams, channel) ? additionalStreams : mesh;
}

bool MergeMeshes(const std::vector<MeshCombineEntry>& entries, Mesh& target, bool mergeSections, bool applyTransforms)
{
    if (!target.IsReadable() || !target.GetSharedData())
    {
        Log(std::string("Cannot combine into mesh '") + target.GetName() + "': it is not readable",
            kCombineTargetUnreadableLine, kLogError, &target);
        return false;
    }
    // Nothing is written to the target until every entry has been checked. If all entries are
    // skipped, the target ends up empty and the answer is still true.
    std::vector<MeshCombineEntry> valid;
    // Summed in 64 bits so that many large meshes cannot wrap round to a small total that passes
    // the limit.
    uint64_t vertices = 0;
    for (size_t i = 0; i < entries.size(); ++i)
    {
        const MeshCombineEntry& entry = entries[i];
        Mesh* mesh = entry.mesh;
        if (!mesh)
        {
            Log("Combined mesh entry " + std::to_string(i) + " has no mesh; skipped", kCombineNullMeshLine,
                kLogWarning, &target);
            continue;
        }
        // Ends the whole merge rather than skipping the entry, because the target is cleared
        // before the sources are read.
        if (mesh == &target)
        {
            Log(std::string("Cannot combine mesh '") + mesh->GetName() + "' into itself", kCombineTargetAmongEntriesLine,
                kLogError, &target);
            return false;
        }
        if (entry.submesh < 0 || uint32_t(entry.submesh) >= mesh->GetSectionCount())
        {
            Log("Submesh " + std::to_string(entry.submesh) + " of mesh '" + mesh->GetName() +
                    "' does not exist; skipped",
                kCombineBadSubmeshLine, kLogWarning, mesh);
            continue;
        }
        if (!mesh->IsReadable())
        {
            Log(std::string("Mesh '") + mesh->GetName() + "' is not readable; skipped from combining",
                kCombineUnreadableLine, kLogWarning, mesh);
            continue;
        }
        // An empty mesh is dropped without a message. This has to come before IsValid, which also
        // refuses zero vertices and would lead to the warning about additional streams.
        if (mesh->GetVertexCount() == 0)
            continue;
        if (!entry.IsValid())
        {
            Log(std::string("The additional streams of mesh '") + mesh->GetName() +
                    "' have another vertex count; skipped",
                kCombineStreamsMismatchLine, kLogWarning, mesh);
            continue;
        }
        vertices += mesh->GetVertexCount();
        valid.push_back(entry);
    }
    // Exactly 65536 vertices still pass, as their indices run from 0 to 65535; 65537 are refused.
    if (vertices > kMaxCombinedVertices)
    {
        Log("Cannot combine " + std::to_string(vertices) + " vertices into mesh '" + target.GetName() +
                "': 16-bit indices reach " + std::to_string(kMaxCombinedVertices),
            kCombineTooManyVerticesLine, kLogError, &target);
        return false;
    }
    // A copy, so that the name outlives the Clear inside CombineVertexData, which sets it again
    // afterwards.
    const std::string name = target.GetName();
    CombineVertexData(valid, name.c_str(), target, applyTransforms);
    // The bounds of the sections come with the mesh's own, once.
    CombineIndices(valid, target, mergeSections, false, false);
    // Bounds need both the positions and the indices in place. The formats are adapted last,
    // because the writing above stores plain 32-bit floats.
    target.RebuildBounds();
    target.AdaptChannelFormats();
    return true;
}

// Works in two passes: the first finds the total size, the union of all channels and the widest
// texture coordinates; the second writes each entry's vertices after those of the entry before.
void CombineVertexData(const std::vector<MeshCombineEntry>& validEntries, const char* name, Mesh& target,
                       bool applyTransforms)
{
    if (!target.GetSharedData())
        return;
    // Copied first, since the caller's pointer may lead into the target that is about to be
    // cleared.
    const std::string targetName = name ? name : "";
    uint32_t vertexCount = 0;
    // Positions are part of the result whatever the entries hold.
    uint32_t mask = Bit(kVertexChannelPosition);
    uint8_t dimensions[4];
    for (int set = 0; set < 4; ++set)
        dimensions[set] = ChannelDimensionOf(DefaultChannelFormats[kVertexChannelTexCoord0 + set]);
    bool skinned = false;
    uint32_t bindPoseCount = 0;
    for (const MeshCombineEntry& entry : validEntries)
    {
        vertexCount += entry.mesh->GetVertexCount();
        // What this entry supplies from either mesh; bits for texture sets derived from set 0 may
        // be added below.
        uint32_t m = entry.mesh->GetChannelMask() | (entry.additionalStreams ? entry.additionalStreams->GetChannelMask() : 0);
        for (int set = 0; set < 4; ++set)
        {
            const int channel = kVertexChannelTexCoord0 + set;
            if (m & Bit(channel))
                dimensions[set] = std::max(dimensions[set], DimensionOf(entry.GetChannelSource(channel), channel));
        }
        const uint8_t set0 = DimensionOf(entry.GetChannelSource(kVertexChannelTexCoord0), kVertexChannelTexCoord0);
        const bool hasSet0 = (m & Bit(kVertexChannelTexCoord0)) != 0;
        // A scale and offset for set 1 needs coordinates to act on. When the entry has only set 0,
        // set 1 is requested here and the second pass fills it from set 0, at least as wide as
        // that set.
        if (hasSet0 && !(m & Bit(kVertexChannelTexCoord1)) && !IsIdentityScaleOffset(entry.lightmapScaleOffset))
        {
            m |= Bit(kVertexChannelTexCoord1);
            dimensions[1] = std::max(dimensions[1], set0);
        }
        if (hasSet0 && !(m & Bit(kVertexChannelTexCoord2)) && !IsIdentityScaleOffset(entry.secondScaleOffset))
        {
            m |= Bit(kVertexChannelTexCoord2);
            dimensions[2] = std::max(dimensions[2], set0);
        }
        mask |= m;
        // One entry with both weights and bind poses makes the whole result skinned; the poses of
        // every entry are counted, because the bone offsets in CombineSkinData step over all of
        // them.
        const MeshSharedData& data = *entry.mesh->GetSharedData();
        if (!data.skin.empty() && !data.bindPoses.empty())
            skinned = true;
        bindPoseCount += data.bindPoses.size();
    }
    // A missing set is filled from a lower one, so each set is made at least as wide as the set
    // below it and nothing is cut off: widths 2, 3, 2, 2 become 2, 3, 3, 3.
    for (int set = 1; set < 4; ++set)
        dimensions[set] = std::max(dimensions[set], dimensions[set - 1]);
    uint16_t formats[kVertexChannelCount];
    std::memcpy(formats, DefaultChannelFormats, sizeof(formats));
    for (int set = 0; set < 4; ++set)
        formats[kVertexChannelTexCoord0 + set] = MakeChannelFormat(kVertexFormatFloat32, dimensions[set]);

    target.Clear(true);
    uint32_t streams[4];
    target.GetStreamLayout(streams);
    target.ResizeVertexData(vertexCount, mask, mask, formats, streams);
    target.SetName(targetName.c_str());
    // Colours are written below in the order GetColors32 gives them, so the swapped mark is
    // dropped now and MatchColorByteOrder deals with the order after the loop.
    target.SetDirtyFlags(target.GetDirtyFlags() & ~kMeshColorsSwapped);
    MeshSharedData& shared = *target.GetSharedData();
    // CombineSkinData only fills these arrays and stops at their sizes, so they must have their
    // full length before it runs.
    if (skinned)
    {
        shared.skin.ResizeInitialized(vertexCount);
        std::memset(static_cast<void*>(shared.skin.data()), 0, size_t(vertexCount) * sizeof(BoneWeights4));
        shared.bindPoses.ResizeInitialized(bindPoseCount);
        target.GetBoneNameHashes().ResizeInitialized(bindPoseCount);
    }
    if (vertexCount == 0)
        return;

    VertexData& out = target.GetVertexData();
    std::vector<float> values;
    // The target vertex at which the current entry starts: meshes of 100 and 50 vertices start at
    // 0 and 100.
    uint32_t base = 0;
    for (const MeshCombineEntry& entry : validEntries)
    {
        const uint32_t n = entry.mesh->GetVertexCount();
        Mesh* source = entry.GetChannelSource(kVertexChannelPosition);
        const VertexData::StridedPointer p = out.GetChannelPointer(kVertexChannelPosition, base);
        // The answer guards against reusing values left over from another channel. The 12 below is
        // the byte distance between packed positions of three floats.
        if (ReadChannelFloats(*source, kVertexChannelPosition, values, 3))
        {
            if (applyTransforms)
                TransformPointsStrided(entry.transform, values.data(), 12, p.pointer, p.stride, n);
            else
                WriteFloats(p.pointer, p.stride, values.data(), 3, n);
        }

        // The mask belongs to the target, not to this entry. An entry without the channel must
        // still write a default, or its rows would be left unfilled.
        if (mask & Bit(kVertexChannelNormal))
        {
            const VertexData::StridedPointer q = out.GetChannelPointer(kVertexChannelNormal, base);
            source = entry.GetChannelSource(kVertexChannelNormal);
            if (ReadChannelFloats(*source, kVertexChannelNormal, values, 3))
            {
                if (applyTransforms)
                    TransformDirections(entry.transform, values.data(), 3, n);
            }
            else
            {
                // The default normal is (0, 1, 0); it is written as it stands, without the entry's
                // transform.
                values.assign(size_t(n) * 3, 0.0f);
                for (uint32_t i = 0; i < n; ++i)
                    values[size_t(i) * 3 + 1] = 1.0f;
            }
            WriteFloats(q.pointer, q.stride, values.data(), 3, n);
        }

        if (mask & Bit(kVertexChannelTangent))
        {
            const VertexData::StridedPointer q = out.GetChannelPointer(kVertexChannelTangent, base);
            source = entry.GetChannelSource(kVertexChannelTangent);
            if (ReadChannelFloats(*source, kVertexChannelTangent, values, 4))
            {
                if (applyTransforms)
                    TransformDirections(entry.transform, values.data(), 4, n);
            }
            else
            {
                // The default tangent is (1, 0, 0) with sign 1, also left untransformed.
                values.assign(size_t(n) * 4, 0.0f);
                for (uint32_t i = 0; i < n; ++i)
                    values[size_t(i) * 4] = values[size_t(i) * 4 + 3] = 1.0f;
            }
            WriteFloats(q.pointer, q.stride, values.data(), 4, n);
        }

        for (int set = 0; set < 4; ++set)
        {
            const int channel = kVertexChannelTexCoord0 + set;
            if (!(mask & Bit(channel)))
                continue;
            const uint32_t d = dimensions[set];
            const VertexData::StridedPointer q = out.GetChannelPointer(channel, base);
            source = entry.GetChannelSource(channel);
            // The nearest lower set the source has stands in for a missing one.
            int from = set;
            // If set 3 is wanted and the source has sets 0 and 1, this stops at 1. Ending at -1
            // means the source has no set to borrow, and the zeros in padded are written.
            while (from >= 0 && !HasChannel(source, kVertexChannelTexCoord0 + from))
                --from;
            std::vector<float> padded(size_t(n) * d, 0.0f);
            if (from >= 0)
            {
                const uint8_t sd = ReadChannelFloats(*source, kVertexChannelTexCoord0 + from, values);
                // The source may be narrower or wider than the target set. Two floats going into
                // three fill the first two of each 12-byte row and leave the third zero.
                const uint32_t common = std::min<uint32_t>(sd, d);
                CopyFloatRows(reinterpret_cast<uint8_t*>(padded.data()), d * 4, values.data(), sd, common, n);
            }
            // Sets 0 and 3 have no scale and offset of their own.
            const Vector4* scaleOffset =
                set == 1 ? &entry.lightmapScaleOffset : set == 2 ? &entry.secondScaleOffset : nullptr;
            // Needs two components, as uv[1] is written. With (0.5, 0.5, 0.25, 0) the coordinate
            // (0.5, 1) becomes (0.5, 0.5).
            if (scaleOffset && d > 1 && !IsIdentityScaleOffset(*scaleOffset))
            {
                for (uint32_t i = 0; i < n; ++i)
                {
                    float* uv = &padded[size_t(i) * d];
                    uv[0] = uv[0] * scaleOffset->x + scaleOffset->z;
                    uv[1] = uv[1] * scaleOffset->y + scaleOffset->w;
                }
            }
            WriteFloats(q.pointer, q.stride, padded.data(), d, n);
        }

        if (mask & Bit(kVertexChannelColor))
        {
            const VertexData::StridedPointer q = out.GetChannelPointer(kVertexChannelColor, base);
            source = entry.GetChannelSource(kVertexChannelColor);
            // Entries without colours become opaque white.
            std::vector<uint32_t> colors(n, 0xFFFFFFFFu);
            if (HasChannel(source, kVertexChannelColor))
                source->GetColors32(colors.data());
            for (uint32_t i = 0; i < n; ++i)
                std::memcpy(q.pointer + size_t(i) * q.stride, &colors[i], 4);
        }
        base += n;
    }
    // Runs once over the finished target, after the last entry's colours are in.
    if (mask & Bit(kVertexChannelColor))
        target.MatchColorByteOrder(true);
    if (skinned)
        CombineSkinData(validEntries, target);
}

// Joins weights, bind poses and bone name hashes. Each mesh's poses are appended as a block of
// their own and not shared between entries, so bone numbers shift by the poses that came before:
// after a mesh with 20 poses, bone 3 of the next becomes 23.
void CombineSkinData(const std::vector<MeshCombineEntry>& validEntries, Mesh& target)
{
    MeshSharedData& shared = *target.GetSharedData();
    DynamicArray<uint32_t>& hashes = target.GetBoneNameHashes();
    uint32_t vertexBase = 0, poseBase = 0;
    for (const MeshCombineEntry& entry : validEntries)
    {
        Mesh& mesh = *entry.mesh;
        const MeshSharedData& data = *mesh.GetSharedData();
        const uint32_t n = mesh.GetVertexCount();
        const uint32_t poses = data.bindPoses.size();
        for (uint32_t v = 0; v < n && vertexBase + v < shared.skin.size(); ++v)
        {
            // A vertex without stored weights keeps an all-zero record, and its bone indices are
            // not shifted.
            BoneWeights4 record{};
            if (v < data.skin.size())
            {
                record = data.skin[v];
                for (int32_t& bone : record.boneIndices)
                    bone += int32_t(poseBase);
            }
            shared.skin[vertexBase + v] = record;
        }
        const DynamicArray<uint32_t>& sourceHashes = mesh.GetBoneNameHashes();
        for (uint32_t k = 0; k < poses && poseBase + k < shared.bindPoses.size(); ++k)
        {
            shared.bindPoses[poseBase + k] = data.bindPoses[k];
            // The hashes are taken only when there is one per pose; otherwise the names cannot be
            // matched to poses and 0 is stored.
            hashes[poseBase + k] = sourceHashes.size() == poses ? sourceHashes[k] : 0;
        }
        // Both bases advance for unskinned entries too, to stay in step with the vertices written
        // by CombineVertexData.
        vertexBase += n;
        poseBase += poses;
    }
    // The first entry alone decides the root bone.
    if (!validEntries.empty())
        target.SetRootBoneNameHash(validEntries.front().mesh->GetRootBoneNameHash());
}

void GatherEntryIndices(std::vector<uint32_t>& scratch, const MeshCombineEntry& entry, bool useEntryVertexOffsets,
                        uint32_t& runningBase, std::vector<uint16_t>& out)
{
    Mesh& mesh = *entry.mesh;
    if (entry.submesh < 0 || uint32_t(entry.submesh) >= mesh.GetSectionCount())
        return;
    // Taken before runningBase moves on, so it is the number of vertices ahead of this entry.
    const uint32_t base = useEntryVertexOffsets ? uint32_t(entry.vertexOffset) : runningBase;
    runningBase += mesh.GetVertexCount();
    const MeshSection& section = mesh.GetSection(uint32_t(entry.submesh));
    const uint16_t* stored = mesh.GetSectionIndexPointer(uint32_t(entry.submesh));
    if (section.topology == kTopologyTriangles)
    {
        // A triangle list is its own triangle list: read in place.
        const uint32_t count = stored ? section.indexCount - section.indexCount % 3 : 0;
        // An incomplete last triangle is left out of the count, so 11 indices give 9; a null index
        // pointer gives none.
        scratch.resize(count);
        for (uint32_t k = 0; k < count; ++k)
        {
            uint16_t index;
            std::memcpy(&index, stored + k, 2);
            scratch[k] = index;
        }
    }
    else
    {
        // Other topologies are turned into a triangle list by the mesh, so that all entries can
        // share one section of triangles.
        DynamicArray<uint32_t> triangles(MemoryCategory::Temporary);
        mesh.GetSectionTriangles(triangles, uint32_t(entry.submesh));
        scratch.assign(triangles.begin(), triangles.end());
    }
    // A zero determinant, from a flattened transform, keeps the stored order. In the mirrored case
    // the triangles 0 1 2 and 2 1 3 come out as 3 1 2 and 2 1 0, then shifted by the base.
    if (Determinant3(entry.transform) >= 0.0f)
    {
        for (uint32_t index : scratch)
            out.push_back(uint16_t(base + index));
    }
    else
    {
        // A mirroring transform turns every triangle over: the whole list backwards keeps the facing.
        for (size_t k = scratch.size(); k-- > 0;)
            out.push_back(uint16_t(base + scratch[k]));
    }
}

namespace
{
// computeBounds false leaves the section bounds to a RebuildBounds that follows.
void CombineIndices(const std::vector<MeshCombineEntry>& validEntries, Mesh& target, bool mergeSections,
                    bool useEntryVertexOffsets, bool computeBounds)
{
    // The larger of the two counts is used because a section that is not a triangle list can grow
    // when it is turned into one. Sections of 300 and 900 need room for 1200 when merged, but only
    // 900 when each is handed over separately.
    size_t merged = 0, separate = 0;
    for (const MeshCombineEntry& entry : validEntries)
    {
        if (entry.submesh < 0 || uint32_t(entry.submesh) >= entry.mesh->GetSectionCount())
            continue;
        const MeshSection& section = entry.mesh->GetSection(uint32_t(entry.submesh));
        const size_t n = std::max(section.indexCount, section.triangulatedIndexCount);
        merged += n;
        separate = std::max(separate, n);
    }
    std::vector<uint16_t> indices;
    indices.reserve((mergeSections ? merged : separate) + 1);
    std::vector<uint32_t> scratch;
    uint32_t runningBase = 0;
    const uint32_t flags =
        kSectionIndicesSixteenBit | kSectionIndicesRecalculate | (computeBounds ? 0 : kSectionIndicesNoBounds);
    // Gathers every entry before the single hand-over; runningBase carries from one entry to the
    // next.
    if (mergeSections)
    {
        target.SetSectionCount(1, computeBounds);
        for (const MeshCombineEntry& entry : validEntries)
            GatherEntryIndices(scratch, entry, useEntryVertexOffsets, runningBase, indices);
        target.SetSectionIndices(indices.data(), uint32_t(indices.size()), 0, kTopologyTriangles, flags);
        return;
    }
    // Section i belongs to entry i, even if that entry yields no indices.
    target.SetSectionCount(uint32_t(validEntries.size()), computeBounds);
    for (size_t i = 0; i < validEntries.size(); ++i)
    {
        // Clearing keeps the reserved memory for the next entry, while runningBase goes on
        // counting, since all sections share one vertex buffer.
        indices.clear();
        GatherEntryIndices(scratch, validEntries[i], useEntryVertexOffsets, runningBase, indices);
        target.SetSectionIndices(indices.data(), uint32_t(indices.size()), uint32_t(i), kTopologyTriangles, flags);
    }
}
} // namespace

// Has each section's bounds computed as its indices are set, so unlike in MergeMeshes no
// RebuildBounds has to follow.
void CombineIndexData(const std::vector<MeshCombineEntry>& validEntries, Mesh& target, bool mergeSections,
                      bool useEntryVertexOffsets)
{
    CombineIndices(validEntries, target, mergeSections, useEntryVertexOffsets, true);
}
