/*
 * Stores blend shapes as sparse vertex offsets and adds them to vertices under per-channel
 * weights. Channels point at runs of frames and frames at runs of vertex records, so AddFrame
 * extends these arrays in step and Validate rebuilds them when runs do not fit. For application,
 * ForEachWeightedFrame turns channel weights into one or two weighted frames per channel, whose
 * deltas are added either by stride-based kernels or by a four-lane lookup. The lookup needs each
 * frame's records in increasing vertex order, which AppendFrameVertices provides.
 */
#include "gfx/mesh/BlendShapeData.h"

#include "core/hash/Crc32.h"
#include "core/log/LogMessage.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// The hash is taken from the stored copy, so name and nameHash agree even for a null text, which
// is stored as the empty string.
void BlendShapeChannel::Init(const char* text, int32_t first, int32_t count)
{
    name.SetText(text ? text : "", kBlendShapeChannelNameCategory);
    nameHash = CRC32OfString(name.CStr());
    firstFrame = first;
    frameCount = count;
}

void BlendShapeData::Clear()
{
    vertices.Free();
    frames.Free();
    // Releases every name.
    BlendShapeChannelList().swap(channels);
    frameWeights.Free();
}

void BlendShapeData::CopyFrom(const BlendShapeData& source)
{
    // Copying an object onto itself would otherwise lose everything, since Clear below empties the
    // source too.
    if (&source == this)
        return;
    Clear();
    vertices.Assign(source.vertices);
    frames.Assign(source.frames);
    channels = source.channels;
    frameWeights.Assign(source.frameWeights);
}

const char* BlendShapeData::GetChannelName(int32_t index) const
{
    if (index < 0 || uint32_t(index) >= channels.size() || channels[index].name.IsNull())
        return "";
    return channels[index].name.CStr();
}

// Compares the text and not the hash, so two names with the same CRC-32 stay apart. A channel
// whose name is null never matches, not even the empty text.
int32_t BlendShapeData::FindChannelByName(const char* name) const
{
    if (!name)
        return -1;
    for (size_t i = 0; i < channels.size(); ++i)
        if (!channels[i].name.IsNull() && std::strcmp(channels[i].name.CStr(), name) == 0)
            return int32_t(i);
    return -1;
}

int32_t BlendShapeData::FindChannelByNameHash(uint32_t hash) const
{
    for (size_t i = 0; i < channels.size(); ++i)
        if (channels[i].nameHash == hash)
            return int32_t(i);
    return -1;
}

namespace
{

double Length(const Vector3& v)
{
    // Widening first keeps the squares in range: a component of 1e20 squares to 1e40, which
    // overflows float but not double.
    const double x = v.x, y = v.y, z = v.z;
    return std::sqrt(x * x + y * y + z * z);
}

} // namespace

// Walks the vertices once in index order, which gives the sorted records that std::lower_bound in
// ApplyBlendShapesToFour relies on. If 3 of 1000 vertices move and 50 records exist already, the
// frame gets firstVertex 50 and vertexCount 3.
void BlendShapeData::AppendFrameVertices(const Vector3* positions, const Vector3* normals, const Vector3* tangents,
                                         BlendShapeFrame& frame, uint32_t vertexCount)
{
    frame.firstVertex = vertices.size();
    frame.vertexCount = 0;
    frame.hasNormals = 0;
    frame.hasTangents = 0;
    vertices.Reserve(vertices.size() + vertexCount);
    const Vector3 zero(0, 0, 0);
    for (uint32_t i = 0; i < vertexCount; ++i)
    {
        const bool n = normals && Length(normals[i]) > kBlendShapeDeltaThreshold;
        const bool g = tangents && Length(tangents[i]) > kBlendShapeDeltaThreshold;
        // A record kept for its position alone still carries its tiny normal delta, but while
        // hasNormals stays 0 the readers ignore it. The same holds for tangents.
        frame.hasNormals |= uint8_t(n);
        frame.hasTangents |= uint8_t(g);
        if (Length(positions[i]) > kBlendShapeDeltaThreshold || n || g)
            vertices.PushBack({positions[i], normals ? normals[i] : zero, tangents ? tangents[i] : zero, i});
    }
    frame.vertexCount = vertices.size() - frame.firstVertex;
}

// Starts from zero everywhere and then scatters the records, because a vertex without a record has
// no offset in this frame.
void BlendShapeData::GetFrameDeltas(Vector3* positions, Vector3* normals, Vector3* tangents,
                                    const BlendShapeFrame& frame, uint32_t vertexCount) const
{
    const Vector3 zero(0, 0, 0);
    for (Vector3* out : {positions, normals, tangents})
        if (out)
            std::fill(out, out + vertexCount, zero);
    // Added in 64 bits, so that a run such as firstVertex 4294967295 with vertexCount 2 does not
    // wrap round to 1.
    const uint64_t end = uint64_t(frame.firstVertex) + frame.vertexCount;
    for (uint64_t r = frame.firstVertex; r < end && r < vertices.size(); ++r)
    {
        const BlendShapeVertex& record = vertices[uint32_t(r)];
        if (record.vertex >= vertexCount)
            continue;
        if (positions)
            positions[record.vertex] = record.positionDelta;
        if (normals && frame.hasNormals)
            normals[record.vertex] = record.normalDelta;
        if (tangents && frame.hasTangents)
            tangents[record.vertex] = record.tangentDelta;
    }
}

// All refusals come before the first PushBack. With channel A on frames 0 and 1 and channel B on
// frame 2, another frame for B becomes frame 3 and raises B's count to 2, while a new channel C
// would start at 3 with count 1. A frame for A is refused, because B's run begins right after A's.
bool BlendShapeData::AddFrame(const char* channelName, float weight, const Vector3* positions,
                              const Vector3* normals, const Vector3* tangents, uint32_t vertexCount)
{
    const int32_t existing = FindChannelByName(channelName);
    if (existing >= 0)
    {
        // Only the last channel can grow, and only upwards.
        const BlendShapeChannel& last = channels.back();
        // The frame count is tested before it is used to index the last weight, and the negated
        // comparison also refuses a NaN weight.
        if (uint32_t(existing) != channels.size() - 1 || last.frameCount < 1 ||
            !(weight > frameWeights[uint32_t(last.firstFrame + last.frameCount - 1)]))
            return false;
    }
    const int32_t first = existing >= 0 ? channels.back().firstFrame
                          : channels.empty() ? 0
                                             : channels.back().firstFrame + channels.back().frameCount;
    const int32_t count = existing >= 0 ? channels.back().frameCount + 1 : 1;
    // This reference points into frames, so no other frame may be pushed until
    // AppendFrameVertices, which grows only vertices, has filled it.
    BlendShapeFrame& frame = frames.PushBack(BlendShapeFrame{});
    frameWeights.PushBack(weight);
    AppendFrameVertices(positions, normals, tangents, frame, vertexCount);
    if (existing < 0)
        channels.emplace_back();
    channels.back().Init(channelName, first, count);
    return true;
}

// The first pass only reads, and the arrays are rebuilt only if it finds a fault. Runs that fit
// but leave a gap or overlap also fail that pass, and are then copied and packed back to back.
bool BlendShapeData::Validate(uint32_t vertexCount, const SceneObject* context)
{
    const uint64_t frameLimit = std::min(frames.size(), frameWeights.size());
    auto channelFits = [&](const BlendShapeChannel& c)
    { return c.firstFrame >= 0 && c.frameCount >= 1 && uint64_t(c.firstFrame) + uint64_t(c.frameCount) <= frameLimit; };
    auto frameFits = [&](const BlendShapeFrame& f)
    { return uint64_t(f.firstVertex) + f.vertexCount <= vertices.size(); };

    // Well-formed data is left exactly as it is.
    bool sound = frames.size() == frameWeights.size();
    int32_t expectedFirst = 0;
    for (const BlendShapeChannel& c : channels)
    {
        if (!sound)
            break;
        if (!channelFits(c) || c.firstFrame != expectedFirst)
        {
            sound = false;
            break;
        }
        expectedFirst = c.firstFrame + c.frameCount;
        for (int32_t k = 0; k < c.frameCount && sound; ++k)
        {
            const BlendShapeFrame& f = frames[uint32_t(c.firstFrame + k)];
            // frameFits has to clear sound first, or the loop below would read records past the
            // end of vertices.
            sound = frameFits(f) && (k == 0 || frameWeights[uint32_t(c.firstFrame + k)] >
                                                   frameWeights[uint32_t(c.firstFrame + k - 1)]);
            for (uint32_t r = 0; r < f.vertexCount && sound; ++r)
                sound = vertices[f.firstVertex + r].vertex < vertexCount;
        }
    }
    if (sound)
        return true;

    // Rebuilt from what fits: channels in order, their frames back to back.
    DynamicArray<BlendShapeVertex> keptVertices(kBlendShapeCategory);
    DynamicArray<BlendShapeFrame> keptFrames(kBlendShapeCategory);
    DynamicArray<float> keptWeights(kBlendShapeCategory);
    BlendShapeChannelList keptChannels;
    for (const BlendShapeChannel& c : channels)
    {
        if (!channelFits(c))
            continue;
        // A kept size above this mark means the channel already has a frame to compare with;
        // without it, a channel's first weight would be held against the previous channel's last.
        const int32_t first = int32_t(keptFrames.size());
        for (int32_t k = 0; k < c.frameCount; ++k)
        {
            const BlendShapeFrame& f = frames[uint32_t(c.firstFrame + k)];
            const float weight = frameWeights[uint32_t(c.firstFrame + k)];
            if (!frameFits(f))
                continue;
            // Weights 50, 100, 100, 80 end as 50, 100, with the third frame in place of the second
            // and the fourth dropped. Removing a frame keeps the order, since the one before it
            // was lower still.
            if (int32_t(keptFrames.size()) > first)
            {
                const float previous = keptWeights[keptWeights.size() - 1];
                if (weight == previous)
                {
                    // One step: the later frame replaces the earlier.
                    const BlendShapeFrame& replaced = keptFrames[keptFrames.size() - 1];
                    // The replaced frame is the last one, so its records are the tail of
                    // keptVertices and this cut removes exactly them. It must come before the next
                    // line drops the frame that the reference points to.
                    keptVertices.ResizeUninitialized(replaced.firstVertex);
                    keptFrames.ResizeUninitialized(keptFrames.size() - 1);
                    keptWeights.ResizeUninitialized(keptWeights.size() - 1);
                }
                else if (!(weight > previous))
                    continue;
            }
            // The run is recounted because records can be left out: of 10 records with 2 out of
            // range, 8 remain. A frame left with none is still kept, so the channel keeps its
            // weight steps.
            BlendShapeFrame kept = f;
            kept.firstVertex = keptVertices.size();
            for (uint32_t r = 0; r < f.vertexCount; ++r)
            {
                const BlendShapeVertex& record = vertices[f.firstVertex + r];
                if (record.vertex < vertexCount)
                    keptVertices.PushBack(record);
            }
            kept.vertexCount = keptVertices.size() - kept.firstVertex;
            keptFrames.PushBack(kept);
            keptWeights.PushBack(weight);
        }
        const int32_t count = int32_t(keptFrames.size()) - first;
        if (count == 0)
            continue;
        keptChannels.push_back(c);
        keptChannels.back().firstFrame = first;
        keptChannels.back().frameCount = count;
    }
    vertices.Free();
    frames.Free();
    frameWeights.Free();
    vertices.Assign(keptVertices);
    frames.Assign(keptFrames);
    frameWeights.Assign(keptWeights);
    channels.swap(keptChannels);
    LogMessage("The blend shapes of this mesh hold vertex indices, frame or channel runs or frame weights that do "
               "not fit; the damaged parts were dropped",
               0, __FILE__, kBlendShapeDamagedLine, 1, context, 0);
    return false;
}

// ---- application ------------------------------------------------------------------------------------

int32_t FindBlendFrameSegment(int32_t frameCount, const float* weights, float weight)
{
    // With weights 10, 20, 30, a weight of 25 stops at i = 2 and gives segment 1; a weight of 40
    // stops nowhere and gives 3 - 2 = 1, the last segment. A single frame would give -1, so
    // ForEachWeightedFrame handles that case before calling.
    int32_t i = 1;
    // Four comparisons per step while at least five weights remain.
    while (frameCount - i >= 5)
    {
        // A hit only says that the segment ends at one of these four; the loop below finds which.
        const int hit = int(weight <= weights[i]) | int(weight <= weights[i + 1]) | int(weight <= weights[i + 2]) |
                        int(weight <= weights[i + 3]);
        if (hit)
            break;
        i += 4;
    }
    for (; i < frameCount; ++i)
        if (weight <= weights[i])
            return i - 1;
    return frameCount - 2;
}

namespace
{

inline void AddScaled(uint8_t* at, const Vector3& delta, float weight)
{
    // Strides and offsets must keep each attribute aligned for float. Only three floats are
    // touched, so a fourth component of a tangent keeps its value.
    float* f = reinterpret_cast<float*>(at);
    f[0] += weight * delta.x;
    f[1] += weight * delta.y;
    f[2] += weight * delta.z;
}

// The index is widened before the multiplication: vertex 134217728 at a stride of 32 bytes lies at
// byte 4294967296, which would wrap to 0 in 32 bits.
void ApplyFramePositions(const BlendShapeVertex* records, uint32_t count, float weight, uint8_t* output,
                         uint32_t stride, uint32_t limit)
{
    for (uint32_t r = 0; r < count; ++r)
        if (records[r].vertex < limit)
            AddScaled(output + size_t(records[r].vertex) * stride, records[r].positionDelta, weight);
}

// Takes blocks of four and then the remainder, so 10 records make two blocks and two single steps.
// The summed normals are not brought back to unit length here.
void ApplyFrameNormals(const BlendShapeVertex* records, uint32_t count, float weight, uint8_t* output,
                       uint32_t stride, uint32_t normalOffset, uint32_t limit)
{
    uint32_t r = 0;
    for (; r + 4 <= count; r += 4)
    {
        for (uint32_t k = 0; k < 4; ++k)
        {
            if (records[r + k].vertex >= limit)
                continue;
            uint8_t* v = output + size_t(records[r + k].vertex) * stride;
            AddScaled(v, records[r + k].positionDelta, weight);
            AddScaled(v + normalOffset, records[r + k].normalDelta, weight);
        }
    }
    for (; r < count; ++r)
    {
        if (records[r].vertex >= limit)
            continue;
        uint8_t* v = output + size_t(records[r].vertex) * stride;
        AddScaled(v, records[r].positionDelta, weight);
        AddScaled(v + normalOffset, records[r].normalDelta, weight);
    }
}

void ApplyFrameFull(const BlendShapeVertex* records, uint32_t count, float weight, uint8_t* output,
                    uint32_t stride, uint32_t normalOffset, uint32_t tangentOffset, uint32_t limit)
{
    uint32_t r = 0;
    for (; r + 4 <= count; r += 4)
    {
        for (uint32_t k = 0; k < 4; ++k)
        {
            if (records[r + k].vertex >= limit)
                continue;
            uint8_t* v = output + size_t(records[r + k].vertex) * stride;
            AddScaled(v, records[r + k].positionDelta, weight);
            AddScaled(v + normalOffset, records[r + k].normalDelta, weight);
            AddScaled(v + tangentOffset, records[r + k].tangentDelta, weight);
        }
    }
    for (; r < count; ++r)
    {
        if (records[r].vertex >= limit)
            continue;
        uint8_t* v = output + size_t(records[r].vertex) * stride;
        AddScaled(v, records[r].positionDelta, weight);
        AddScaled(v + normalOffset, records[r].normalDelta, weight);
        AddScaled(v + tangentOffset, records[r].tangentDelta, weight);
    }
}

// Frame weights of every channel the job names: each call of apply gets
// (frame, weight) for the one or two frames the channel weight falls between.
template <class Apply> void ForEachWeightedFrame(const BlendShapeJob& job, Apply&& apply)
{
    const BlendShapeData* data = job.blendShapes;
    if (!data || !job.channelWeights)
        return;
    const uint32_t channelCount = std::min<uint32_t>(job.channelCount, data->GetChannelCount());
    const uint64_t frameLimit = std::min(data->frames.size(), data->frameWeights.size());
    for (uint32_t i = 0; i < channelCount; ++i)
    {
        const float x = job.channelWeights[i];
        // Negated so that a NaN weight is skipped along with zero and negative ones.
        if (!(double(x) > kBlendShapeNegligibleWeight))
            continue;
        const BlendShapeChannel& channel = data->channels[i];
        const int32_t f0 = channel.firstFrame;
        const int32_t c = channel.frameCount;
        if (f0 < 0 || c < 1 || uint64_t(f0) + uint64_t(c) > frameLimit)
            continue;
        const float* w = data->frameWeights.data() + f0;
        // Below the first frame the shape fades in from nothing: 25 against a first frame at 100
        // gives 0.25. With a single frame the ratio can pass 1, and is clamped where the frame is
        // applied.
        if (x < w[0] || c == 1)
        {
            apply(data->frames[uint32_t(f0)], x / w[0]);
            continue;
        }
        const int32_t s = FindBlendFrameSegment(c, w, x);
        // Frames at 50 and 100 with weight 80 give h = 0.6, so shares of 0.4 and 0.6. Weight 120
        // gives h = 1.4 and a first share of -0.4, which is skipped as negligible, while the
        // second is clamped to 1, leaving the last frame at full strength. The division relies on
        // strictly increasing weights.
        const float h = (x - w[s]) / (w[s + 1] - w[s]);
        apply(data->frames[uint32_t(f0 + s)], 1.0f - h);
        apply(data->frames[uint32_t(f0 + s + 1)], h);
    }
}

// The frame's records, null when its run lies outside the vertex records.
const BlendShapeVertex* FrameRecords(const BlendShapeFrame& frame, const BlendShapeData& data)
{
    if (uint64_t(frame.firstVertex) + frame.vertexCount > data.vertices.size())
        return nullptr;
    return data.vertices.data() + frame.firstVertex;
}

} // namespace

void ApplyBlendShapeFrame(const BlendShapeFrame& frame, const BlendShapeData& data, float weight,
                          const BlendShapeJob& job, uint8_t* output)
{
    if (!(double(weight) > kBlendShapeNegligibleWeight))
        return;
    weight = std::min(weight, 1.0f);
    const BlendShapeVertex* records = FrameRecords(frame, data);
    if (!records || frame.vertexCount == 0)
        return;
    // Shapes made before the mesh lost vertices still name the lost ones: the
    // kernels leave out records past the job's vertices rather than write past the output.
    if (job.hasNormals)
    {
        // Tangent deltas are applied only together with normal deltas: a frame with tangents but
        // no normals ends in the positions-only kernel.
        if (job.hasTangents && frame.hasNormals && frame.hasTangents)
        {
            ApplyFrameFull(records, frame.vertexCount, weight, output, job.sourceStride, job.normalOffset,
                           job.tangentOffset, job.vertexCount);
            return;
        }
        if (frame.hasNormals)
        {
            ApplyFrameNormals(records, frame.vertexCount, weight, output, job.sourceStride, job.normalOffset,
                              job.vertexCount);
            return;
        }
    }
    ApplyFramePositions(records, frame.vertexCount, weight, output, job.sourceStride, job.vertexCount);
}

void ApplyBlendShapes(const BlendShapeJob& job, uint8_t* output)
{
    // When source and output are one buffer, the deltas go straight onto it, so a second run in
    // place would add them again. A partly overlapping output is not allowed, because memcpy needs
    // separate ranges.
    if (job.vertexCount && job.sourceVertices != output)
        std::memcpy(output, job.sourceVertices, size_t(job.vertexCount) * job.sourceStride);
    ForEachWeightedFrame(job, [&](const BlendShapeFrame& frame, float weight)
                         { ApplyBlendShapeFrame(frame, *job.blendShapes, weight, job, output); });
}

void ApplyBlendShapesToFour(const BlendShapeJob& job, BlendShapeFourVertices& block)
{
    // Nothing is copied here, so the block must already hold the source values.
    ForEachWeightedFrame(
        job,
        [&](const BlendShapeFrame& frame, float weight)
        {
            if (!(double(weight) > kBlendShapeNegligibleWeight))
                return;
            weight = std::min(weight, 1.0f);
            const BlendShapeVertex* records = FrameRecords(frame, *job.blendShapes);
            if (!records)
                return;
            const bool normals = job.hasNormals && frame.hasNormals;
            for (int lane = 0; lane < 4; ++lane)
            {
                const uint32_t vertex = block.vertex[lane];
                // With records for vertices 2, 5 and 9, vertex 5 is found, vertex 6 lands on the
                // record for 9 and is rejected by the comparison below, and vertex 12 lands on the
                // end.
                const BlendShapeVertex* found =
                    std::lower_bound(records, records + frame.vertexCount, vertex,
                                     [](const BlendShapeVertex& r, uint32_t v) { return r.vertex < v; });
                if (found == records + frame.vertexCount || found->vertex != vertex)
                    continue;
                block.px[lane] += weight * found->positionDelta.x;
                block.py[lane] += weight * found->positionDelta.y;
                block.pz[lane] += weight * found->positionDelta.z;
                if (normals)
                {
                    block.nx[lane] += weight * found->normalDelta.x;
                    block.ny[lane] += weight * found->normalDelta.y;
                    block.nz[lane] += weight * found->normalDelta.z;
                }
            }
        });
}
