/*
 * Blends sphere and box lights into visibility bytes kept per point group, per cluster and per
 * cube map node. CreateLightVisibilitySet lays out memory supplied by the caller and places the
 * cluster test points; the update functions then move points into light space, test them four at a
 * time and blend the light's value into the bytes already there. Cluster bytes are recomputed as
 * averages of their group bytes, while node bytes are blended directly. Since an update starts
 * from the old bytes, the order in which lights are applied matters, and FillClusterVisibility
 * gives a set its starting value.
 */
#include "lighting/kernels/LightVisibility.h"

#include "lighting/kernels/LightingLaneMath.h"
#include "lighting/kernels/RuntimeChecks.h"
#include "lighting/kernels/RuntimeQueries.h"
#include "lighting/runtime/base/LightingReport.h"
#include "lighting/runtime/data/SystemInputBlocks.h"

#include <cstring>

namespace
{

float LvClamp01(float v)
{
    // Both comparisons fail for a NaN, which therefore becomes 0.
    return v > 1.0f ? 1.0f : (v > 0.0f ? v : 0.0f);
}

bool LvCheck(const SystemInputData* input, const LightVisibilitySet* set, const char* op)
{
    if (!CheckSystemInput(input, op))
        return false;
    return CheckPointerArgument(set, "set", op);
}

// The core block's areas as the kernels read them, bounded by the block.
struct LvCore
{
    const uint8_t* block;
    uint32_t clusters;
    uint32_t groups;
    // Sixteen bytes per group: four points of four bytes, of which the first three are x, y and z
    // as fractions of the cluster's box.
    const uint8_t* points;
    // Eight floats per cluster: one corner in floats 0 to 2, the opposite corner in 4 to 6.
    const float* boxes;
    // Null when the C + 1 range words do not fit in the block.
    const uint8_t* ranges;
};

LvCore LvReadCore(const SystemInputData& input)
{
    LvCore core{};
    core.block = static_cast<const uint8_t*>(input.core.data);
    core.clusters = InputClusterCount(input);
    core.groups = InputPointCount(input) / 4;
    core.points = core.block + ReadBlockWord(core.block, 48);
    core.boxes = reinterpret_cast<const float*>(core.block + ReadBlockWord(core.block, 52));
    const uint32_t rangeOffset = ReadBlockWord(core.block, 64);
    // Computed in 64 bits so that a large offset cannot wrap past the test. Ten clusters need 11
    // words, or 44 bytes, because the last cluster's end is stored as well.
    if (int64_t(rangeOffset) + 4 * (int64_t(core.clusters) + 1) <= int64_t(input.core.byteSize))
        core.ranges = core.block + rangeOffset;
    return core;
}

// Needs non-null ranges and i no greater than the cluster count. The copy avoids relying on the
// alignment of the block.
uint32_t LvRange(const LvCore& core, uint32_t i)
{
    uint32_t v;
    std::memcpy(&v, core.ranges + 4 * size_t(i), 4);
    return v;
}

using LvTest = void (*)(const VisibilityLight&, float*, __m128, __m128, __m128, const float*);

// Runs in two stages per cluster: blend the light into its groups, then rebuild the cluster byte
// from them. The arguments are not checked here, so the caller must pass a checked input and a set
// made for it.
void LvUpdateClusters(const SystemInputData& input, LightVisibilitySet& set, const VisibilityLight& light,
                      LvTest test)
{
    const LvCore core = LvReadCore(input);
    if (!core.ranges)
        return;
    float worldToLight[16];
    lighting_lanes::InverseMatrix4x4(light.transform, worldToLight);
    const float vb = LvClamp01(light.value) * 255.0f;
    uint8_t* groupBytes = set.GroupBytes();
    uint8_t* clusterBytes = set.ClusterBuffer()->Data();
    // The block limits what can be read and the set limits what can be written, so the smaller
    // count is used.
    const uint32_t clusters =
        core.clusters < uint32_t(set.clusterCount) ? core.clusters : uint32_t(set.clusterCount);
    for (uint32_t i = 0; i < clusters; ++i)
    {
        const float* box = core.boxes + 8 * size_t(i);
        const __m128 lo = _mm_loadu_ps(box);
        // The byte scale is multiplied in once here, so a coordinate decodes as lo + byte * size.
        const __m128 size =
            _mm_mul_ps(_mm_sub_ps(_mm_loadu_ps(box + 4), lo), _mm_set1_ps(light_visibility::kPointByteScale));
        alignas(16) float lo4[4], size4[4];
        _mm_store_ps(lo4, lo);
        _mm_store_ps(size4, size);
        uint32_t first = LvRange(core, i);
        uint32_t end = LvRange(core, i + 1);
        // Ranges that run past the groups the block holds stop at its end.
        end = end < core.groups ? end : core.groups;
        // Keeps first from exceeding end; otherwise the unsigned end - first below would wrap to a
        // huge count.
        first = first < end ? first : end;
        uint32_t sum = 0;
        for (uint32_t g = first; g < end; ++g)
        {
            const uint8_t* p = core.points + 16 * size_t(g);
            const __m128 xs = _mm_add_ps(
                _mm_set1_ps(lo4[0]), _mm_mul_ps(_mm_set1_ps(size4[0]), _mm_setr_ps(p[0], p[4], p[8], p[12])));
            const __m128 ys = _mm_add_ps(
                _mm_set1_ps(lo4[1]), _mm_mul_ps(_mm_set1_ps(size4[1]), _mm_setr_ps(p[1], p[5], p[9], p[13])));
            const __m128 zs =
                _mm_add_ps(_mm_set1_ps(lo4[2]),
                           _mm_mul_ps(_mm_set1_ps(size4[2]), _mm_setr_ps(p[2], p[6], p[10], p[14])));
            float inside[4];
            test(light, inside, xs, ys, zs, worldToLight);
            // The tests give 1 or 0 per point, so one point inside is enough to bring w to 1 and
            // the whole group takes the light's value.
            const float w = LvClamp01(inside[0] + inside[1] + inside[2] + inside[3]);
            const uint8_t old = groupBytes[g];
            // With w = 0 the old byte stays. With w = 1 and a light value of 0.5 the old byte
            // drops out and 127.5 is cut to 127.
            const uint32_t fresh = uint32_t(int32_t((1.0f - w) * float(old))) + uint32_t(int32_t(vb * w));
            groupBytes[g] = uint8_t(fresh > 255 ? 255 : fresh);
            sum += groupBytes[g];
        }
        const uint32_t count = end - first;
        // A cluster without groups has no average: it is not reached.
        float b = 0.0f;
        if (count > 0)
        {
            // The average of the group bytes: 127 and 200 give 163.5, which the rounding below
            // stores as 164. Group bytes are truncated instead.
            b = 255.0f * float(sum) / (255.0f * float(count));
            b = b < 255.0f ? b : 255.0f;
            b = b < 0.0f ? 0.0f : b;
        }
        clusterBytes[i] = uint8_t(int32_t(b + 0.5f) > 255 ? 255 : int32_t(b + 0.5f));
    }
}

// nodeBytes must hold one byte for each node the index block describes; a null array or a block
// shorter than its header makes the call do nothing.
void LvUpdateNodes(const CubeMapCore& cubeMap, uint8_t* nodeBytes, const VisibilityLight& light, LvTest test)
{
    const DataBlockRef& index = cubeMap.indexBlock;
    if (!nodeBytes || !index.data || index.byteSize < int32_t(light_visibility::kIndexHeaderBytes))
        return;
    const uint8_t* block = static_cast<const uint8_t*>(index.data);
    int64_t nodes = ReadBlockWord(block, 48);
    const int64_t room =
        (int64_t(index.byteSize) - light_visibility::kIndexHeaderBytes) / light_visibility::kNodeRecordBytes;
    // The header's node count is cut to the records that fit in the block, which also keeps n
    // within int32_t.
    nodes = nodes < room ? nodes : room;
    float box[8];
    std::memcpy(box, block, sizeof(box));
    const uint8_t* records = block + light_visibility::kIndexHeaderBytes;
    float worldToLight[16];
    lighting_lanes::InverseMatrix4x4(light.transform, worldToLight);
    const float vb = LvClamp01(light.value) * 255.0f;
    int64_t n = 0;
    for (; n + 4 <= nodes; n += 4)
    {
        // The alignment is required by _mm_load_ps. The first 12 floats, the positions, are used
        // here; the rest of the decoded record is not.
        alignas(16) float decoded[28];
        DecodeNodePoints(decoded, records, int32_t(n), box);
        float inside[4];
        test(light, inside, _mm_load_ps(decoded), _mm_load_ps(decoded + 4), _mm_load_ps(decoded + 8),
             worldToLight);
        // Both blend terms are added before the cut to a byte. A node inside a light of value 0.5
        // becomes 127, and one outside keeps its byte.
        for (int k = 0; k < 4; ++k)
            nodeBytes[n + k] =
                uint8_t(int32_t(float(nodeBytes[n + k]) * (1.0f - inside[k]) + vb * inside[k]));
    }
    // The one to three nodes left over are decoded singly, since DecodeNodePoints would read four
    // records.
    for (; n < nodes; ++n)
    {
        const uint8_t* r = records + light_visibility::kNodeRecordBytes * size_t(n);
        const __m128 x =
            _mm_set1_ps(box[0] + float(r[0]) * light_visibility::kPointByteScale * (box[4] - box[0]));
        const __m128 y =
            _mm_set1_ps(box[1] + float(r[1]) * light_visibility::kPointByteScale * (box[5] - box[1]));
        const __m128 z =
            _mm_set1_ps(box[2] + float(r[2]) * light_visibility::kPointByteScale * (box[6] - box[2]));
        // The four lanes hold the same point, so lane 0 is the answer.
        float inside[4];
        test(light, inside, x, y, z, worldToLight);
        nodeBytes[n] = uint8_t(int32_t(float(nodeBytes[n]) * (1.0f - inside[0]) + vb * inside[0]));
    }
}
} // namespace

// Vectors are four floats, 16 bytes, each; a trailing part of one is not counted. The pointer is
// into the input's block and lives as long as that does.
const float* GetClusterVectors(const SystemInputData& input, int32_t* outCount)
{
    const DataBlockRef* block = InputClusterVectors(input);
    const int32_t count = block ? block->byteSize / 16 : 0;
    if (outCount)
        *outCount = count;
    return count > 0 ? static_cast<const float*>(block->data) : nullptr;
}

// Builds the set in place and returns the same memory, which stays the caller's and must hold at
// least GetLightVisibilitySetSize bytes. The areas follow one another: header, cluster entries,
// test points, light records, cluster bytes, group bytes and the cluster buffer.
LightVisibilitySet* CreateLightVisibilitySet(void* memory, const SystemInputData* input, int32_t lightCount)
{
    const char* op = "CreateLightVisibilitySet";
    if (!CheckSystemInput(input, op) || !CheckPointerArgument(memory, "memory", op))
        return nullptr;
    if (reinterpret_cast<uintptr_t>(memory) % 16 != 0)
    {
        LightingReport(ReportSeverity::Error, "%s: the memory is not 16-byte aligned", op);
        return nullptr;
    }
    if (lightCount < 0)
    {
        LightingReport(ReportSeverity::Error, "%s: the light count %d is negative", op, lightCount);
        return nullptr;
    }
    const int32_t size = GetLightVisibilitySetSize(input, lightCount);
    if (size < 0)
        return nullptr;
    const uint32_t c = InputClusterCount(*input);
    const uint32_t p = InputPointCount(*input);
    // Clears the whole memory first, so the areas not filled below, such as the group bytes, start
    // at 0.
    std::memset(memory, 0, size_t(size));
    auto* set = static_cast<LightVisibilitySet*>(memory);
    set->systemId = input->id;
    set->clusterCount = int32_t(c);
    set->clusterCountAgain = int32_t(c);
    set->precision = 0;
    set->testPointOffset = c * light_visibility::kEntryStride + light_visibility::kSetHeaderBytes;
    set->lightRecordOffset = set->testPointOffset + 16 * c;
    set->lightCount = lightCount;
    set->clusterByteOffset =
        set->lightRecordOffset + light_visibility::kLightRecordBytes * c * uint32_t(lightCount);
    set->groupByteOffset = set->clusterByteOffset + c;
    set->lastTestOffset = 0.0f;
    // Rounds up to a multiple of 16: group bytes at 1000 for 40 points end at 1010, and the buffer
    // goes to 1024.
    set->clusterBufferOffset = (set->groupByteOffset + p / 4 + 15) & ~15u;
    InitByteBuffer(input->id, int32_t(c), set->ClusterBuffer());
    // The force flag is needed: the stored offset already equals 0, so without it the call would
    // return early and leave the test points zero.
    UpdateClusterTestPoints(input, set, 0.0f, true);
    return set;
}

bool UpdateClusterTestPoints(const SystemInputData* input, LightVisibilitySet* set, float offset, bool force)
{
    if (!LvCheck(input, set, "UpdateClusterTestPoints"))
        return false;
    // The offset is all that is compared, so changed boxes or vectors need force to take effect.
    if (offset == set->lastTestOffset && !force)
        return true;
    const LvCore core = LvReadCore(*input);
    int32_t vectorCount = 0;
    // Vectors are shifted by one against clusters: cluster i uses vector i + 1 and entry 0 is
    // passed over. Five vectors thus serve clusters 0 to 3.
    const float* vectors = GetClusterVectors(*input, &vectorCount);
    float* points = set->TestPoints();
    const uint32_t clusters =
        core.clusters < uint32_t(set->clusterCount) ? core.clusters : uint32_t(set->clusterCount);
    for (uint32_t i = 0; i < clusters; ++i)
    {
        const float* box = core.boxes + 8 * size_t(i);
        __m128 centre = _mm_mul_ps(_mm_add_ps(_mm_loadu_ps(box), _mm_loadu_ps(box + 4)), _mm_set1_ps(0.5f));
        alignas(16) float c4[4];
        _mm_store_ps(c4, centre);
        c4[3] = 1.0f;
        // A system without the vector of a cluster keeps the box centre.
        const __m128 v =
            int64_t(i) + 1 < vectorCount ? _mm_loadu_ps(vectors + 4 * (size_t(i) + 1)) : _mm_setzero_ps();
        // The offset is a distance along the normalized vector: centre (1, 2, 3), vector (0, 0, 2)
        // and offset 0.5 give (1, 2, 3.5).
        const __m128 moved =
            _mm_add_ps(_mm_load_ps(c4), _mm_mul_ps(lighting_lanes::NormalizeVector3(v), _mm_set1_ps(offset)));
        _mm_storeu_ps(points + 4 * size_t(i), moved);
    }
    set->lastTestOffset = offset;
    return true;
}

// The group length comes from the input and the cluster length from the set, so both must belong
// to the same system.
bool FillClusterVisibility(const SystemInputData* input, LightVisibilitySet* set, float value)
{
    if (!LvCheck(input, set, "FillClusterVisibility"))
        return false;
    const float v = LvClamp01(value) * 255.0f;
    // Group bytes are truncated and cluster bytes rounded, as in the light updates: a value of 0.5
    // fills groups with 127 and clusters with 128.
    std::memset(set->GroupBytes(), int32_t(v), InputPointCount(*input) / 4);
    const float clusterValue = (v < 255.0f ? v : 255.0f) + 0.5f;
    ClusterByteBuffer* buffer = set->ClusterBuffer();
    std::memset(buffer->Data(), int32_t(clusterValue) > 255 ? 255 : int32_t(clusterValue),
                size_t(buffer->count));
    return true;
}

// Compares squared lengths, which saves a square root. With a radius of 2 in extent[0], the point
// (1, 1, 1) in light space has 3 < 4 and gives 1, while (2, 0, 0) lies on the surface and gives 0.
void TestPointsInSphere(const VisibilityLight& light, float out[4], __m128 xs, __m128 ys, __m128 zs,
                        const float worldToLight[16])
{
    __m128 x, y, z;
    lighting_lanes::TransformPoints4(worldToLight, xs, ys, zs, &x, &y, &z);
    const __m128 d = _mm_add_ps(_mm_add_ps(_mm_mul_ps(x, x), _mm_mul_ps(y, y)), _mm_mul_ps(z, z));
    const __m128 r = _mm_set1_ps(light.extent[0] * light.extent[0]);
    _mm_storeu_ps(out, _mm_and_ps(_mm_cmplt_ps(d, r), _mm_set1_ps(1.0f)));
}

void TestPointsInBox(const VisibilityLight& light, float out[4], __m128 xs, __m128 ys, __m128 zs,
                     const float worldToLight[16])
{
    __m128 p[3];
    lighting_lanes::TransformPoints4(worldToLight, xs, ys, zs, &p[0], &p[1], &p[2]);
    // Starts with all bits set, so that a lane stays inside until one axis rules it out.
    __m128 inside = _mm_castsi128_ps(_mm_set1_epi32(-1));
    for (int a = 0; a < 3; ++a)
    {
        // The extents are full side lengths: 4 admits coordinates strictly between -2 and 2, and
        // an extent of 0 admits none.
        const __m128 h = _mm_set1_ps(light.extent[a] * 0.5f);
        const __m128 minusH = _mm_sub_ps(_mm_setzero_ps(), h);
        inside = _mm_and_ps(inside, _mm_and_ps(_mm_cmplt_ps(minusH, p[a]), _mm_cmplt_ps(p[a], h)));
    }
    _mm_storeu_ps(out, _mm_and_ps(inside, _mm_set1_ps(1.0f)));
}

void UpdateClusterVisibilitySphere(const SystemInputData& input, LightVisibilitySet& set,
                                   const VisibilityLight& light)
{
    LvUpdateClusters(input, set, light, TestPointsInSphere);
}

void UpdateClusterVisibilityBox(const SystemInputData& input, LightVisibilitySet& set,
                                const VisibilityLight& light)
{
    LvUpdateClusters(input, set, light, TestPointsInBox);
}

void UpdateNodeVisibilitySphere(const CubeMapCore& cubeMap, uint8_t* nodeBytes, const VisibilityLight& light)
{
    LvUpdateNodes(cubeMap, nodeBytes, light, TestPointsInSphere);
}

void UpdateNodeVisibilityBox(const CubeMapCore& cubeMap, uint8_t* nodeBytes, const VisibilityLight& light)
{
    LvUpdateNodes(cubeMap, nodeBytes, light, TestPointsInBox);
}

// Writes the nodes lane by lane for SIMD use: component a of node k goes to 4 * a + k, so y of
// node 2 is out[6], and the normals follow from out[12] in the same order. Four records are read
// from firstIndex on, so the caller must make sure that firstIndex + 3 exists.
void DecodeNodePoints(float out[28], const uint8_t* nodeRecords, int32_t firstIndex, const float box[8])
{
    for (int k = 0; k < 4; ++k)
    {
        const uint8_t* r = nodeRecords + light_visibility::kNodeRecordBytes * (size_t(firstIndex) + k);
        for (int a = 0; a < 3; ++a)
        {
            out[4 * a + k] = box[a] + float(r[a]) * light_visibility::kPointByteScale * (box[4 + a] - box[a]);
            // Bytes 4 to 6 run downwards: a byte of 0 gives 1, and larger bytes give smaller
            // values.
            out[12 + 4 * a + k] = 1.0f - float(r[4 + a]) * light_visibility::kNodeNormalScale;
        }
    }
    // The index is stored as its raw integer bits, not converted to a float, so a reader has to
    // copy it back out the same way.
    std::memcpy(out + 24, &firstIndex, 4);
    out[25] = out[26] = out[27] = 0.0f;
}

// Writes 80 bytes, four words followed by the 16 matrix floats; copying bytewise puts no alignment
// demand on record.
void InitMatrixRecord(void* record, uint32_t a, uint32_t b, uint32_t c, uint32_t d, const float matrix[16])
{
    const uint32_t head[4] = {a, b, c, d};
    std::memcpy(record, head, sizeof(head));
    std::memcpy(static_cast<uint8_t*>(record) + sizeof(head), matrix, 16 * sizeof(float));
}
