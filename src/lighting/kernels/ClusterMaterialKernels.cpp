/*
 * Updates per-cluster lighting and material colours in place. AggregateClusterHierarchy fills the
 * parent entries of a lighting buffer from the leaves, which must already be there. For material
 * colours, InitMaterialColours lays out a header with its arrays, and the two Apply functions walk
 * the material links, take a changed material's previous share out of each entry, add its current
 * share, and only then settle previous to current. Applying is therefore incremental: the buffers
 * must still hold the result of the application before.
 */
#include "lighting/kernels/ClusterMaterialKernels.h"

#include "lighting/kernels/RuntimeChecks.h"
#include "lighting/kernels/TexelFormats.h"
#include "lighting/runtime/base/LightingReport.h"

#include <algorithm>
#include <cstring>

namespace cluster_material_detail
{
constexpr float kWeightScale = 1.0f / 255.0f;
constexpr float kHalfMaximum = 65504.0f;

// linkCounts and links are byte offsets into block: a half word per target, and four bytes per
// link, weight first and material index second. The material indices must lie below the material
// count, as they pick colour entries directly.
struct MaterialLinks
{
    const uint8_t* block;
    uint32_t materials;
    uint32_t targets;
    uint32_t linkCounts;
    uint32_t links;
};

MaterialLinks ReadMaterialLinks(const MaterialData& material)
{
    const uint8_t* block = static_cast<const uint8_t*>(material.core.data);
    return {block, ReadBlockWord(block, 4), ReadBlockWord(block, 8), ReadBlockWord(block, 20),
            ReadBlockWord(block, 24)};
}

bool CheckColourTargets(const MaterialColourHeader& colours, const MaterialLinks& links, int32_t bufferCount,
                        const char* operation)
{
    if (colours.materialCount < links.materials)
    {
        LightingReport(ReportSeverity::Error, "%s: the colours hold %u materials, the material data %u",
                       operation, colours.materialCount, links.materials);
        return false;
    }
    // The sign is tested before the cast, which would turn a negative count into a huge one that
    // passes.
    if (bufferCount < 0 || uint32_t(bufferCount) < links.targets)
    {
        LightingReport(ReportSeverity::Error, "%s: the buffer holds %d entries, the material data %u targets",
                       operation, bufferCount, links.targets);
        return false;
    }
    return true;
}

// Walks every target's links; apply(i, a, b, k) moves entry i.
template <class Apply>
void WalkChangedLinks(const MaterialLinks& links, const MaterialColourEntry* entries, Apply apply)
{
    // Links are packed target after target with no start offsets, so this index runs on through
    // the whole walk and has to step over unchanged materials too.
    uint32_t link = 0;
    for (uint32_t i = 0; i < links.targets; ++i)
    {
        const uint32_t count = ReadBlockHalfWord(links.block, links.linkCounts + 2 * i);
        float a[4] = {}, b[4] = {};
        float total = 0.0f;
        for (uint32_t l = 0; l < count; ++l, ++link)
        {
            const float w = float(ReadBlockHalfWord(links.block, links.links + 4 * link));
            const uint32_t m = ReadBlockHalfWord(links.block, links.links + 4 * link + 2);
            // Unchanged materials count in the total, so a changed one moves the entry by its true
            // share. Weights 3 (changed, 0.4 to 0.8) and 1 (unchanged) give k = 0.25, k * b = 0.3
            // and k * a = 0.6: an entry of 0.5 becomes 0.8.
            total += w;
            if (!entries[m].changed)
                continue;
            for (int c = 0; c < 4; ++c)
            {
                a[c] += w * entries[m].current[c];
                b[c] += w * entries[m].previous[c];
            }
        }
        // The floor of 1 avoids dividing by zero for a target with no links; its a and b are 0, so
        // the entry keeps its value apart from the recoding.
        const float k = 1.0f / std::max(total, 1.0f);
        apply(i, a, b, k);
    }
}

// Runs after the walk, which still needs the previous colours. The changed marks stay set, but a
// repeated application then finds a equal to b and shifts nothing beyond the recoding.
void SettleChangedColours(MaterialColourHeader& colours, MaterialColourEntry* entries)
{
    for (uint32_t m = 0; m < colours.materialCount; ++m)
        if (entries[m].changed)
            std::memcpy(entries[m].previous, entries[m].current, sizeof(entries[m].current));
    colours.flags &= ~kMaterialColoursChanged;
}

inline float MovedLane(float old, float a, float b, float k)
{
    // Written so that a NaN lands on 0 as well.
    const float moved = old - std::max(k * b, 0.0f) + std::max(k * a, 0.0f);
    return moved > 0.0f ? moved : 0.0f;
}
} // namespace cluster_material_detail

uint8_t* AggregateClusterHierarchy(const SystemInputData& input, LightingBuffer& buffer)
{
    using namespace cluster_material_detail;
    const uint8_t* block = static_cast<const uint8_t*>(input.core.data);
    const uint32_t table = ReadBlockWord(block, 68);
    const uint32_t leaves = ReadBlockWord(block, table + 8);
    const uint32_t parents = ReadBlockWord(block, table + 12);
    const int64_t entries = int64_t(leaves) + parents + 1;
    if (GetEntryCount(buffer) < entries)
    {
        LightingReport(ReportSeverity::Error,
                       "AggregateClusterHierarchy: the buffer holds %d entries, the hierarchy %lld",
                       GetEntryCount(buffer), static_cast<long long>(entries));
        return nullptr;
    }
    const uint8_t* childCounts = block + table + 16 + leaves;
    // One weight byte per child, in the order in which the children are read across all parents.
    const uint8_t* weights = childCounts + parents;
    int64_t read = 0;
    int64_t write = leaves;
    for (uint32_t p = 0; p < parents; ++p, ++write)
    {
        const uint32_t children = childCounts[p];
        // A parent may only read entries below its own. With 4 leaves and three parents of 2
        // children, the last has read = 4 and write = 6, so it sums the parents at 4 and 5.
        if (read + children > write)
        {
            LightingReport(ReportSeverity::Error,
                           "AggregateClusterHierarchy: parent %u reads entries not computed yet", p);
            return nullptr;
        }
        float sum[4] = {};
        for (uint32_t c = 0; c < children; ++c, ++read)
        {
            float child[4];
            ReadLightingEntry(buffer, int32_t(read), child);
            const float w = float(*weights++) * kWeightScale;
            for (int lane = 0; lane < 4; ++lane)
                sum[lane] += child[lane] * w;
        }
        WriteLightingEntry(buffer, int32_t(write), sum);
    }
    const float zero[4] = {};
    WriteLightingEntry(buffer, int32_t(write), zero);
    return buffer.Texels() + size_t(write + 1) * size_t(LightingBufferStride(int32_t(buffer.texelFormat)));
}

MaterialColourHeader* InitMaterialColours(const MaterialData& material, void* memory)
{
    if (!memory)
        return nullptr;
    const uint32_t n = ReadBlockWord(material.core.data, 4);
    auto* header = static_cast<MaterialColourHeader*>(memory);
    *header = {};
    header->materialCount = n;
    // The memory must hold 32 + 112 * n bytes. For 10 materials the emission array starts at byte
    // 512, the third at 992, and the whole ends at 1152.
    header->emissionOffset = sizeof(MaterialColourHeader) + 48 * n;
    header->thirdOffset = sizeof(MaterialColourHeader) + 96 * n;
    header->flags = kMaterialColoursInitialFlags;
    header->further[0] = 2;
    header->further[1] = 2;
    // Previous colours start at 0, so a material's first marked change adds its whole share.
    std::memset(header + 1, 0, size_t(kMaterialColourBytesPerMaterial) * n);
    return header;
}

MaterialColourEntry* AlbedoColours(MaterialColourHeader& colours)
{
    return reinterpret_cast<MaterialColourEntry*>(&colours + 1);
}

MaterialColourEntry* EmissionColours(MaterialColourHeader& colours)
{
    return reinterpret_cast<MaterialColourEntry*>(reinterpret_cast<uint8_t*>(&colours) + colours.emissionOffset);
}

bool ApplyAlbedoColours(MaterialColourHeader& colours, const MaterialData& material, ClusterColourBuffer8& albedo)
{
    using namespace cluster_material_detail;
    const MaterialLinks links = ReadMaterialLinks(material);
    if (!CheckColourTargets(colours, links, albedo.count, "ApplyAlbedoColours"))
        return false;
    MaterialColourEntry* entries = AlbedoColours(colours);
    WalkChangedLinks(links, entries, [&](uint32_t i, const float* a, const float* b, float k) {
        uint8_t* bytes = albedo.Data() + size_t(i) * 4;
        // The aligned store and load below need 16-byte alignment.
        alignas(16) float lanes[4];
        _mm_store_ps(lanes, DecodeGammaColour8(bytes));
        for (int c = 0; c < 4; ++c)
            lanes[c] = MovedLane(lanes[c], a[c], b[c], k);
        const uint32_t encoded = EncodeGammaColour8(_mm_load_ps(lanes));
        std::memcpy(bytes, &encoded, 4);
    });
    SettleChangedColours(colours, entries);
    return true;
}

bool ApplyEmissionColours(MaterialColourHeader& colours, const MaterialData& material,
                          ClusterColourBufferHalf& emission)
{
    using namespace cluster_material_detail;
    const MaterialLinks links = ReadMaterialLinks(material);
    if (!CheckColourTargets(colours, links, emission.count, "ApplyEmissionColours"))
        return false;
    MaterialColourEntry* entries = EmissionColours(colours);
    WalkChangedLinks(links, entries, [&](uint32_t i, const float* a, const float* b, float k) {
        uint16_t* halves = reinterpret_cast<uint16_t*>(emission.Data() + size_t(i) * 8);
        float lanes[4];
        DecodeHalfEntries(halves, lanes, 1);
        // The upper limit keeps the half-float coding finite.
        for (int c = 0; c < 4; ++c)
            lanes[c] = std::min(kHalfMaximum, MovedLane(lanes[c], a[c], b[c], k));
        EncodeHalfEntries(lanes, halves, 1);
    });
    SettleChangedColours(colours, entries);
    return true;
}
