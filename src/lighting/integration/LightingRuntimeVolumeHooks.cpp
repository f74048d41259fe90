#include "lighting/integration/LightingRuntimeVolumeHooks.h"

#include "core/log/LogMessage.h"
#include "lighting/kernels/LightingLaneMath.h"
#include "lighting/kernels/ProbeBlockLayout.h"
#include "lighting/kernels/ProbeQueries.h"
#include "lighting/kernels/ProbeWeights.h"
#include "lighting/runtime/base/LightingContainers.h"
#include "lighting/runtime/base/LightingIntegrationHooks.h"
#include "lighting/runtime/base/LightingReport.h"
#include "lighting/runtime/data/LightingDataObjects.h"
#include "lighting/runtime/data/LightingDataValidation.h"
#include "lighting/runtime/objects/LightingContext.h"
#include "lighting/runtime/objects/LightingVolume.h"
#include "lighting/runtime/world/LightingWorld.h"
#include "platform/common/CommandLine.h"

#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstring>

namespace lighting_runtime_volume_hooks
{
constexpr const char* kBakeOperation = "BakeVolume";
// Probe sets one bake reads; records past them light nothing.
constexpr int32_t kBakeProbeSetLimit = 32;
// Cells evaluated in one batch of probe queries.
constexpr int32_t kBakeBatchCells = 16;
constexpr int32_t kCellWeightCapacity = LightingVolume::kRecordsPerCell;
// Bits of a prepared record's flag word: the set holds probes, and its
// placement is the reference transform (points need no transform).
constexpr uint32_t kRecordHasProbes = 0x1;
constexpr uint32_t kRecordReferenceTransform = 0x4;
constexpr uint32_t kCellFloatFormat = 1;
constexpr uint16_t kOctreeBlockType = 17;
constexpr uint16_t kGridBlockType = 18;

// A cell is laid out as a probe query: its centre, its four channel
// pointers, its weight records, its format word, then the capacity, count,
// coefficient, fourth-channel and dirty bytes.
static_assert(offsetof(LightingVolumeCell, channels) == offsetof(ProbeQuery, red));
static_assert(offsetof(LightingVolumeCell, records) == offsetof(ProbeQuery, weights));
static_assert(sizeof(LightingCountedRecord) == sizeof(ProbeInterpolationEntry));

// Refusals are told once a run: the bake runs every cycle.
std::atomic<bool> g_ToldBadBlock{false};
std::atomic<bool> g_ToldProvider{false};
std::atomic<bool> g_ToldUnusableRecord{false};
std::atomic<bool> g_ToldTooManyRecords{false};
std::atomic<bool> g_ToldFailedBatch{false};

bool FirstTime(std::atomic<bool>& told)
{
    return !told.exchange(true);
}

// Whether the probe weights can be found in the set: an octree, a grid of
// probes, or the probes' positions as its fifth block.
bool CanInterpolate(const ProbeSetCore& set)
{
    if (set.probeCount <= 0 || (!set.probeData.data && !set.compressedData.data))
        return false;
    if (set.compressedData.data && set.compressedData.blockType == kOctreeBlockType)
        return true;
    if (set.gridFlag && set.compressedData.data && set.compressedData.blockType == kGridBlockType)
        return true;
    return set.fifthBlock.data && set.fifthBlock.blockType == probe_blocks::vectors::kBlockType &&
           set.fifthBlock.byteSize >= int64_t(probe_blocks::vectors::kFirstVector);
}

void TellUnusableRecord()
{
    if (FirstTime(g_ToldUnusableRecord))
        LightingReport(ReportSeverity::Warning,
                       "%s: a change record's probe set cannot be interpolated at points (no probes, no probe "
                       "layout, no coefficients, no inverse placement or weights that are not finite); it lights "
                       "no volume",
                       kBakeOperation);
}

bool IsFiniteMatrix(const float m[16])
{
    for (int i = 0; i < 16; ++i)
        if (!std::isfinite(m[i]))
            return false;
    return true;
}

// The probe set a change record names, as the probe queries read it; false
// when it cannot light a cell.
bool ProbeSetOfRecord(const LightingChangeRecordFields& record, bool byteCoefficients, ProbeSetInstance& out)
{
    const auto* set = static_cast<const ProbeSetCore*>(record.data);
    if (!set || (record.flags & kRecordHasProbes) == 0 || !CanInterpolate(*set))
        return false;
    out = ProbeSetInstance{};
    out.probeSet = set;
    // The record's count is the probe set's per channel; without one the data's own.
    const uint32_t count = record.w4 > 0 ? record.w4 : uint32_t(set->field20 > 0 ? set->field20 : 0);
    if (count == 0 || count > 255)
        return false;
    out.coefficientCount = uint8_t(count);
    if (byteCoefficients)
        out.packedValues = reinterpret_cast<const uint8_t*>(record.d2);
    else
        out.shValues = reinterpret_cast<const float*>(record.d1);
    if (!out.shValues && !out.packedValues)
        return false;
    if (record.flags & kRecordReferenceTransform)
        out.flags |= kProbeSetInstanceVolumeSpace;
    else
    {
        // A singular placement inverts to the zero matrix.
        lighting_lanes::InverseMatrix4x4(record.transform, out.worldToVolume);
        float magnitude = 0.0f;
        for (float v : out.worldToVolume)
            magnitude += std::fabs(v);
        if (!IsFiniteMatrix(out.worldToVolume) || magnitude == 0.0f)
            return false;
    }
    UpdateProbeSetBounds(out);
    // Edges so long that their lengths overflow give no box to weigh in.
    bool finite = std::isfinite(out.spacing);
    for (int a = 0; a < 3; ++a)
        finite &= std::isfinite(out.centre[a]) && std::isfinite(out.halfExtents[a]);
    return finite && (out.flags & kProbeSetInstanceUsable) != 0;
}

// A cell that no probe set lights: no light, no weights.
void ClearCell(LightingVolumeCell& cell)
{
    for (int c = 0; c < 3; ++c)
        if (cell.channels[c] && cell.valid == kCellFloatFormat)
            std::memset(cell.channels[c], 0, sizeof(float) * cell.coefficientCount);
    cell.recordCount = 0;
}

// One batch of cells through the probe queries: the weights go to each
// cell's records, the coefficients to its channels. The count of cells lit.
uint32_t BakeCells(LightingVolumeCell* cells, int32_t count, const ProbeSetInstance* sets, int32_t setCount)
{
    ProbeQuery queries[kBakeBatchCells];
    ProbeInterpolationEntry weights[kBakeBatchCells][kCellWeightCapacity];
    LightingVolumeCell* taken[kBakeBatchCells];
    int32_t n = 0;
    for (int32_t i = 0; i < count; ++i)
    {
        LightingVolumeCell& cell = cells[i];
        if (cell.valid != kCellFloatFormat || !cell.channels[0] || !cell.channels[1] || !cell.channels[2] ||
            !cell.records)
            continue;
        ProbeQuery& query = queries[n];
        query = ProbeQuery{};
        std::memcpy(query.point, cell.words, sizeof(query.point));
        query.red = cell.channels[0];
        query.green = cell.channels[1];
        query.blue = cell.channels[2];
        query.extra = cell.channel3Count > 0 ? cell.channels[3] : nullptr;
        query.weights = weights[n];
        query.format = probe_queries::kFormatFloat;
        query.weightCapacity = cell.recordCapacity < kCellWeightCapacity ? cell.recordCapacity
                                                                          : uint8_t(kCellWeightCapacity);
        query.coefficientCount = cell.coefficientCount;
        query.extraCount = query.extra ? cell.channel3Count : 0;
        query.dirty = 1;
        taken[n++] = &cell;
    }
    if (n == 0)
        return 0;
    ProbeQueryRequest request{};
    request.probeSets = sets;
    request.probeSetCount = setCount;
    request.queries = queries;
    request.queryCount = n;
    request.force = 1;
    if (!EvaluateProbeQueries(&request, nullptr))
    {
        if (FirstTime(g_ToldFailedBatch))
            LightingReport(ReportSeverity::Error, "%s: the probe lighting of a volume's cells could not be evaluated",
                           kBakeOperation);
        return 0;
    }
    uint32_t lit = 0;
    for (int32_t i = 0; i < n; ++i)
    {
        LightingVolumeCell& cell = *taken[i];
        cell.flag = 0;
        // Weights that are not finite (a set far out, where its distances
        // overflow) cannot interpolate the point: the cell reads no light
        // rather than the not-a-number they weighted into it.
        bool finite = true;
        for (int32_t w = 0; w < queries[i].weightCount; ++w)
            finite &= std::isfinite(weights[i][w].weight);
        if (!finite)
        {
            ClearCell(cell);
            TellUnusableRecord();
            continue;
        }
        std::memcpy(cell.records, weights[i], sizeof(ProbeInterpolationEntry) * queries[i].weightCount);
        cell.recordCount = queries[i].weightCount;
        ++lit;
    }
    return lit;
}

bool BakeVolume(const void* bakeBlock, uint32_t* count)
{
    if (count)
        *count = 0;
    const auto* bake = static_cast<const LightingBakeBlock*>(bakeBlock);
    if (!bake || bake->cellCount < 0 || (bake->cellCount > 0 && !bake->cells) || bake->recordCount < 0 ||
        (bake->recordCount > 0 && !bake->records))
    {
        if (FirstTime(g_ToldBadBlock))
            LightingReport(ReportSeverity::Error, "%s: the bake block has no cells or no records for its counts",
                           kBakeOperation);
        return false;
    }
    if (bake->provider)
    {
        // A provider's interface is not one the bake can read records from.
        if (FirstTime(g_ToldProvider))
            LightingReport(ReportSeverity::Warning, "%s: change records from a provider are not read; the volume "
                                                    "keeps its cells", kBakeOperation);
        return false;
    }
    ProbeSetInstance sets[kBakeProbeSetLimit];
    int32_t setCount = 0;
    const auto* records = static_cast<const LightingChangeRecord*>(bake->records);
    for (int32_t r = 0; r < bake->recordCount; ++r)
    {
        if (setCount == kBakeProbeSetLimit)
        {
            if (FirstTime(g_ToldTooManyRecords))
                LightingReport(ReportSeverity::Warning, "%s: %d change records, only the first %d light volumes",
                               kBakeOperation, bake->recordCount, kBakeProbeSetLimit);
            break;
        }
        LightingChangeRecordFields record;
        std::memcpy(&record, records + r, sizeof(record));
        if (ProbeSetOfRecord(record, bake->bakeFlag != 0, sets[setCount]))
            ++setCount;
        else
            TellUnusableRecord();
    }
    auto* cells = static_cast<LightingVolumeCell*>(bake->cells);
    uint32_t lit = 0;
    for (int32_t first = 0; first < bake->cellCount; first += kBakeBatchCells)
    {
        const int32_t batch = bake->cellCount - first < kBakeBatchCells ? bake->cellCount - first : kBakeBatchCells;
        if (setCount == 0)
        {
            // No probe set lights the volume: its cells read no light.
            for (int32_t i = first; i < first + batch; ++i)
                ClearCell(cells[i]);
            continue;
        }
        lit += BakeCells(cells + first, batch, sets, setCount);
    }
    if (count)
        *count = lit;
    return true;
}

// Why the placed box cannot carry a volume, or null: placed it must have
// width along every axis (a box far out loses it to the floats), and it must
// hold the probes whose positions the set keeps, else the bake weighs
// distances that overflow.
const char* PlacedBoxFault(const ProbeSetCore& set, const float placement[16],
                           const LightingVolumeDescription& description)
{
    for (int k = 0; k < 3; ++k)
    {
        const float width = description.boxMaximum[k] - description.boxMinimum[k];
        if (!std::isfinite(description.boxMinimum[k]) || !std::isfinite(description.boxMaximum[k]) ||
            !std::isfinite(width) || !(width > 0.0f))
            return "placed has no width along an axis";
    }
    namespace vec = probe_blocks::vectors;
    const DataBlockRef& positions = set.fifthBlock;
    if (!positions.data || positions.blockType != vec::kBlockType || positions.byteSize < int64_t(vec::kFirstVector))
        return nullptr;
    uint32_t count = 0;
    std::memcpy(&count, positions.data, sizeof(count));
    const uint64_t held = (uint64_t(positions.byteSize) - vec::kFirstVector) / vec::kVectorBytes;
    uint64_t n = count < held ? count : held;
    n = set.probeCount > 0 && n > uint64_t(set.probeCount) ? uint64_t(set.probeCount) : n;
    const auto* at = static_cast<const uint8_t*>(positions.data) + vec::kFirstVector;
    for (uint64_t i = 0; i < n; ++i)
    {
        float p[4];
        std::memcpy(p, at + vec::kVectorBytes * i, sizeof(p));
        for (int k = 0; k < 3; ++k)
        {
            // A probe on a face may round a little outside it.
            const float slack = 1e-3f * (description.boxMaximum[k] - description.boxMinimum[k]);
            const float world =
                placement[k] * p[0] + placement[4 + k] * p[1] + placement[8 + k] * p[2] + placement[12 + k];
            if (!(world >= description.boxMinimum[k] - slack && world <= description.boxMaximum[k] + slack))
                return "does not hold its probes";
        }
    }
    return nullptr;
}

void SetVolumeEntries(LightingIntegrationHooks& hooks, const LightingIntegrationHooks& from)
{
    hooks.bakeVolume = from.bakeVolume;
}
} // namespace lighting_runtime_volume_hooks

void InstallLightingRuntimeVolumeHooks()
{
    using namespace lighting_runtime_volume_hooks;
    for (std::atomic<bool>* told :
         {&g_ToldBadBlock, &g_ToldProvider, &g_ToldUnusableRecord, &g_ToldTooManyRecords, &g_ToldFailedBatch})
        told->store(false);
    LightingIntegrationHooks mine{};
    mine.bakeVolume = &BakeVolume;
    PatchLightingIntegrationHooks(&SetVolumeEntries, mine);
}

void UninstallLightingRuntimeVolumeHooks()
{
    using namespace lighting_runtime_volume_hooks;
    PatchLightingIntegrationHooks(&SetVolumeEntries, LeastLightingIntegrationHooks());
}

LightingVolume* CreateProbeSetVolume(LightingContext& context, const void* probeBlob, const float placement[16])
{
    const auto* set = static_cast<const ProbeSetCore*>(probeBlob);
    if (!set)
        return nullptr;
    bool hasBox = false;
    for (int a = 0; a < 3; ++a)
        hasBox |= set->axes[a][0] != 0.0f || set->axes[a][1] != 0.0f || set->axes[a][2] != 0.0f;
    if (!hasBox)
        return nullptr;
    LightingVolumeDescription description{};
    description.id = LightingDataId(probeBlob);
    for (int k = 0; k < 3; ++k)
    {
        description.boxMinimum[k] = INFINITY;
        description.boxMaximum[k] = -INFINITY;
    }
    // The box's eight corners placed: the volume holds them all.
    for (int corner = 0; corner < 8; ++corner)
    {
        float local[4] = {set->origin[0], set->origin[1], set->origin[2], 1.0f};
        for (int a = 0; a < 3; ++a)
            if (corner & (1 << a))
                for (int k = 0; k < 3; ++k)
                    local[k] += set->axes[a][k];
        for (int k = 0; k < 3; ++k)
        {
            const float world = placement[k] * local[0] + placement[4 + k] * local[1] + placement[8 + k] * local[2] +
                                placement[12 + k] * local[3];
            description.boxMinimum[k] = std::fmin(description.boxMinimum[k], world);
            description.boxMaximum[k] = std::fmax(description.boxMaximum[k], world);
        }
    }
    description.boxMinimum[3] = description.boxMaximum[3] = 1.0f;
    if (const char* fault = lighting_runtime_volume_hooks::PlacedBoxFault(*set, placement, description))
    {
        LightingReport(ReportSeverity::Warning, "CreateProbeSetVolume: the probe set's box %s; it gets no light volume",
                       fault);
        return nullptr;
    }
    for (int a = 0; a < 3; ++a)
        description.size[a] = kProbeSetVolumeCells;
    return context.CreateVolume(description, false);
}

void LogProbeSetVolumeWhenAsked(LightingContext* context, const LightingObjectId& probeSetId)
{
    if (!context || !HasCommandLineOption(kOptionLogLightVolumes))
        return;
    const auto* volume = static_cast<const LightingVolume*>(context->Volumes().Find(probeSetId));
    if (!volume)
        return;
    // The world's steps so far have baked the cells.
    context->FlushWorld();
    float c[3][4] = {};
    const LightingVolumeCell* cell = volume->CellCount() > 0 ? volume->Cells() : nullptr;
    for (int channel = 0; cell && channel < 3; ++channel)
        for (int k = 0; k < 4 && k < cell->coefficientCount && cell->channels[channel]; ++k)
            c[channel][k] = cell->channels[channel][k];
    LogFormat(kLightVolumeLogLine, int(volume->CellCount()), c[0][0], c[0][1], c[0][2], c[0][3], c[1][0], c[1][1],
              c[1][2], c[1][3], c[2][0], c[2][1], c[2][2], c[2][3]);
}
