#include "lighting/integration/LightingRuntimeDataHooks.h"

#include "lighting/kernels/ClusterMaterialKernels.h"
#include "lighting/kernels/CubeMapQueries.h"
#include "lighting/kernels/InputSystems.h"
#include "lighting/kernels/LightingBuffers.h"
#include "lighting/kernels/RuntimeChecks.h"
#include "lighting/kernels/RuntimeQueries.h"
#include "lighting/runtime/base/LightingIntegrationHooks.h"
#include "lighting/runtime/base/LightingReport.h"
#include "lighting/runtime/kernels/SystemDirectLight.h"
#include "lighting/runtime/world/LightingWorld.h"
#include "lighting/runtime/data/LightingBlockMagics.h"
#include "lighting/runtime/data/LightingDataObjects.h"
#include "lighting/runtime/data/LightingDataValidation.h"

#include <cstring>

namespace lighting_runtime_data_hooks
{
// The system layout's fields in the input's core block.
constexpr uint32_t kLayoutCellCount = SystemLightingLayoutOffsets::kCellCount;
constexpr uint32_t kLayoutRecords = SystemLightingLayoutOffsets::kSampleRecords;
constexpr uint32_t kLayoutCellBounds = SystemLightingLayoutOffsets::kCellBounds;
constexpr uint32_t kLayoutGroupBounds = SystemLightingLayoutOffsets::kGroupBounds;
constexpr uint32_t kLayoutRanges = SystemLightingLayoutOffsets::kCellRanges;
constexpr uint32_t kLayoutHierarchy = 68;
constexpr int64_t kLayoutCellsPerGroup = kCellsPerGroup;
constexpr int64_t kLayoutBoundsBytes = kPackedBoundsSize;
constexpr int64_t kLayoutRecordBytes = kPackedSampleQuadSize;
constexpr int64_t kHierarchyHeader = 16;
constexpr uint16_t kProbeOctreeBlockType = 17;
static_assert(sizeof(ProbeSetChangeDerived) <= sizeof(LightingChangeRecordFields::derived));

// A probe blob is the probe set's core object (its id first, as the runtime
// reads it).
const ProbeSetCore* ProbeSetOf(const void* blob)
{
    return static_cast<const ProbeSetCore*>(blob);
}

uint32_t SectionWord(const DataBlockRef& block, uint32_t offset)
{
    uint32_t word;
    std::memcpy(&word, static_cast<const uint8_t*>(block.data) + offset, sizeof(word));
    return word;
}

// A section of the type with its magic and version and a whole header, tested
// without a report: the section count falls back to the next one quietly.
bool IsVersionedSection(const DataBlockRef& block, uint16_t type)
{
    return block.data && block.blockType == type && block.byteSize >= 16 &&
           SectionWord(block, 0) == kProbeSetBlockMagic && SectionWord(block, 4) == kProbeSetBlockVersion;
}

bool CheckProbeBlob(const void* blob, uint32_t sectionMask)
{
    return ValidateProbeSetCore(ProbeSetOf(blob), sectionMask, "LightingContext::CreateProbeSet");
}

int32_t ProbeCountOf(const void* blob)
{
    return blob ? ProbeSetOf(blob)->probeCount : -1;
}

int32_t CoefficientCountOf(const void* blob)
{
    return blob ? ProbeSetOf(blob)->field20 : -1;
}

// The entry count of the probe data, else of the solve table.
int32_t SectionCountOf(const void* blob)
{
    if (!blob)
        return -1;
    const ProbeSetCore& probeSet = *ProbeSetOf(blob);
    if (IsVersionedSection(probeSet.probeData, 5))
        return int32_t(SectionWord(probeSet.probeData, 8));
    if (IsVersionedSection(probeSet.solveTable, 24))
        return int32_t(SectionWord(probeSet.solveTable, 8));
    return -1;
}

// A system's data is its input (the update manager creates none without
// one): item 2 its clusters rounded up to 32, items 0, 1, 4 and 5 its point
// bit words, other items nothing.
int32_t SystemItemSize(const void* data, int32_t item)
{
    return GetWorkspaceSize(static_cast<const SystemInputData*>(data), item);
}

const SystemInputData* InputOf(const void* data)
{
    return static_cast<const SystemInputData*>(data);
}

// The system's output arrays hold one element per cluster (the cells the
// compose walks): four bytes, four halves or one byte each behind the
// 32-byte header.
int32_t ColourOutputSize(const void* system)
{
    return GetClusterVectorBufferSize(InputOf(system));
}

int32_t HalfOutputSize(const void* system)
{
    return GetClusterPairBufferSize(InputOf(system));
}

int32_t ByteOutputSize(const void* system)
{
    return GetClusterByteBufferSize(InputOf(system));
}

// The auxiliary output array: a value buffer of the clusters in the format
// (0 floats, 1 halves, any other no storage).
int32_t OutputArraySize(const void* data, int32_t format)
{
    return GetValueBufferSize(InputOf(data), format);
}

void* BuildOutputArray(void* block, const void* data, int32_t format)
{
    return CreateValueBuffer(block, InputOf(data), format);
}

// A keyed block is the direct light of one output key: a value buffer of the
// clusters whose bytes from 16 on the solve reads as its output buffer
// (count, confirmed hash, latest hash, format). A value buffer's byte-size
// and change words are zero, so both hashes start at zero: no solve ran.
int32_t KeyedBlockSize(const void* data, int32_t format)
{
    return GetValueBufferSize(InputOf(data), format);
}

void* BuildKeyedBlock(void* block, const void* data, int32_t format)
{
    return CreateValueBuffer(block, InputOf(data), format);
}

// The solver state is a result of the system's compose: a cluster lighting
// buffer, its leaves and parents (the cells the compose writes), then the
// spare the finish closes it with.
int32_t StateSize(const void* data, int32_t format)
{
    return GetClusterLightingBufferSize(InputOf(data), format);
}

void* BuildState(void* block, const void* data, int32_t format)
{
    return CreateClusterLightingBuffer(block, InputOf(data), format);
}

// The input's core block is laid out as the solve's system layout: root
// bounds at 0 and 16, the point count (one visibility bit a point) at 36,
// the cluster count at 40, then the offsets of the point runs (the sample
// records), the cluster boxes, the group boxes and the cluster ranges, and
// at 68 the hierarchy the finish reads. Those areas come from the file: the
// layout is handed out only when each lies inside the block.
bool LayoutAreasInside(const SystemInputData& input, const char* operation)
{
    const uint8_t* block = static_cast<const uint8_t*>(input.core.data);
    const int64_t size = input.core.byteSize;
    const int64_t cells = ReadBlockWord(block, kLayoutCellCount);
    const int64_t groups = (cells + kLayoutCellsPerGroup - 1) / kLayoutCellsPerGroup;
    const int64_t ranges = ReadBlockWord(block, kLayoutRanges);
    const int64_t hierarchy = ReadBlockWord(block, kLayoutHierarchy);
    bool inside = int64_t(ReadBlockWord(block, kLayoutCellBounds)) + cells * kLayoutBoundsBytes <= size &&
                  int64_t(ReadBlockWord(block, kLayoutGroupBounds)) + groups * kLayoutBoundsBytes <= size &&
                  ranges + (cells + 1) * 4 <= size && hierarchy + kHierarchyHeader <= size;
    if (inside)
    {
        const int64_t records = ReadBlockWord(block, uint32_t(ranges + cells * 4));
        const int64_t leaves = ReadBlockWord(block, uint32_t(hierarchy + 8));
        const int64_t parents = ReadBlockWord(block, uint32_t(hierarchy + 12));
        inside = int64_t(ReadBlockWord(block, kLayoutRecords)) + records * kLayoutRecordBytes <= size &&
                 leaves + parents == cells && hierarchy + kHierarchyHeader + leaves + parents <= size;
        if (inside)
        {
            int64_t links = 0;
            for (int64_t p = 0; p < parents; ++p)
                links += block[hierarchy + kHierarchyHeader + leaves + p];
            inside = hierarchy + kHierarchyHeader + leaves + parents + links <= size;
        }
    }
    if (!inside)
        LightingReport(ReportSeverity::Error, "%s: the system input's layout reaches past its core block", operation);
    return inside;
}

const unsigned char* SystemLayoutOf(const LightingSystemData* system)
{
    const auto* input = reinterpret_cast<const SystemInputData*>(system);
    constexpr const char* kOperation = "SystemLayout";
    if (!CheckSystemInput(input, kOperation) || !LayoutAreasInside(*input, kOperation))
        return nullptr;
    return static_cast<const unsigned char*>(input->core.data);
}

int32_t SystemLayoutDataSize(const LightingSystemData* system, uint32_t kind)
{
    return GetWorkspaceSize(reinterpret_cast<const SystemInputData*>(system), int32_t(kind));
}

// An instance's cube map carries no sample set.
const unsigned char* NoInstanceSampleSet(const LightingInstanceData*, uint32_t* size)
{
    if (size)
        *size = 0;
    return nullptr;
}

// The finish is the cluster hierarchy's: each parent the weighted sum of its
// children, then the spare. The layout is the core block SystemLayoutOf
// handed out, already checked.
void* FinishOutput(const void* layout, void* outputArray)
{
    if (!layout || !outputArray)
        return nullptr;
    SystemInputData view;
    view.core.data = const_cast<void*>(layout);
    void* end = AggregateClusterHierarchy(view, *static_cast<LightingBuffer*>(outputArray));
    view.core.data = nullptr;
    return end;
}

// The ids a referencing object names, by its kind: a surface set's data is
// its system's radiosity data (its block's input list), a probe set's blob
// its probe data or solve table list, an instance's data its cube map's
// referenced systems.
int32_t ReferencedCount(const void* data, int32_t kind)
{
    switch (kind)
    {
    case kLightingSurfaceSetData:
        return GetRadiosityInputCount(static_cast<const RadiosityCore*>(data));
    case kLightingProbeSetData:
        return GetProbeSetInputCount(static_cast<const ProbeSetCore*>(data));
    case kLightingInstanceData:
        return GetReferencedSystemCount(static_cast<const CubeMapCore*>(data));
    default:
        return -1;
    }
}

bool ReferencedId(const void* data, int32_t kind, int32_t index, uint32_t id[4])
{
    SystemId named = InvalidSystemId;
    switch (kind)
    {
    case kLightingSurfaceSetData:
        GetRadiosityInputId(&named, static_cast<const RadiosityCore*>(data), index);
        break;
    case kLightingProbeSetData:
        GetProbeSetInputId(&named, static_cast<const ProbeSetCore*>(data), index);
        break;
    case kLightingInstanceData:
        GetReferencedSystemId(&named, static_cast<const CubeMapCore*>(data), index);
        break;
    default:
        break;
    }
    std::memcpy(id, &named, sizeof(named));
    return named != InvalidSystemId;
}

// An instance's data is its cube map: item 2 its nodes, items 0, 1, 4 and 5
// its node bit bytes and one more.
int32_t InstanceItemSize(const void* data, int32_t item)
{
    return GetWorkspaceSize(static_cast<const CubeMapCore*>(data), item);
}
// A probe set's change record: the probe volume's centre and edges when it
// holds probes; an empty set leaves the record as it was but for bit 0.
void PrepareProbeChangeRecord(void* record, const void* blob)
{
    auto& fields = *static_cast<LightingChangeRecordFields*>(record);
    const ProbeSetCore* probeSet = ProbeSetOf(blob);
    if (!probeSet || probeSet->probeCount <= 0)
    {
        fields.flags &= ~kProbeChangeHasProbes;
        return;
    }
    fields.flags |= kProbeChangeHasProbes;
    const bool octree = probeSet->compressedData.data && probeSet->compressedData.blockType == kProbeOctreeBlockType;
    fields.flags = octree ? fields.flags | kProbeChangeOctree : fields.flags & ~kProbeChangeOctree;
    ProbeSetChangeDerived derived{};
    ProbeVolumeCentre(*probeSet, derived.centre);
    std::memcpy(derived.edges, probeSet->axes, sizeof(derived.edges));
    std::memcpy(fields.derived, &derived, sizeof(derived));
}
} // namespace lighting_runtime_data_hooks

void InstallLightingRuntimeDataHooks()
{
    using namespace lighting_runtime_data_hooks;
    // Null entries take their refusing bodies.
    LightingIntegrationHooks hooks{};
    hooks.checkLightingBlob = &CheckProbeBlob;
    hooks.getProbeCount = &ProbeCountOf;
    hooks.getProbeCoefficientCount = &CoefficientCountOf;
    hooks.lightingDataSectionCount = &SectionCountOf;
    hooks.systemDataSize = &SystemItemSize;
    hooks.instanceDataSize = &InstanceItemSize;
    hooks.getColourOutputSize = &ColourOutputSize;
    hooks.getHalfOutputSize = &HalfOutputSize;
    hooks.getByteOutputSize = &ByteOutputSize;
    hooks.systemOutputArraySize = &OutputArraySize;
    hooks.buildSystemOutputArray = &BuildOutputArray;
    hooks.lightingDataKeyedBlockSize = &KeyedBlockSize;
    hooks.buildLightingDataKeyedBlock = &BuildKeyedBlock;
    hooks.lightingDataStateSize = &StateSize;
    hooks.buildLightingDataState = &BuildState;
    hooks.getReferencedSystemCount = &ReferencedCount;
    hooks.getReferencedSystemId = &ReferencedId;
    hooks.finishOutputArray = &FinishOutput;
    hooks.prepareChangeRecord = &PrepareProbeChangeRecord;
    SetLightingIntegrationHooks(&hooks);
    static const SystemDirectLightHooks kSystemHooks = {&SystemLayoutOf, &SystemLayoutDataSize, &NoInstanceSampleSet};
    SetSystemDirectLightHooks(&kSystemHooks);
}

void UninstallLightingRuntimeDataHooks()
{
    SetSystemDirectLightHooks(nullptr);
    SetLightingIntegrationHooks(nullptr);
}
