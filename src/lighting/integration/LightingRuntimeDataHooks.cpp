#include "lighting/integration/LightingRuntimeDataHooks.h"

#include "lighting/kernels/ClusterMaterialKernels.h"
#include "lighting/kernels/CubeMapQueries.h"
#include "lighting/kernels/GatherDataChecks.h"
#include "lighting/kernels/InputSystems.h"
#include "lighting/kernels/LightingBuffers.h"
#include "lighting/kernels/RuntimeChecks.h"
#include "lighting/kernels/EntryDataQueries.h"
#include "lighting/kernels/RuntimeQueries.h"
#include "lighting/kernels/ShGather.h"
#include "lighting/kernels/SolveEntryPoints.h"
#include "lighting/kernels/SolveRequests.h"
#include "lighting/kernels/VisibilityBuffers.h"
#include "lighting/runtime/base/LightingContainers.h"
#include "lighting/runtime/base/LightingIntegrationHooks.h"
#include "lighting/runtime/base/LightingReport.h"
#include "lighting/runtime/kernels/OutputCompose.h"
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
// A probe blob's two report flags are the bits its change record carries:
// bit 0 when it holds probes, bit 1 when they are stored in an octree.
uint32_t ProbeReportFlags(const void* blob)
{
    const ProbeSetCore* probeSet = ProbeSetOf(blob);
    if (!probeSet || probeSet->probeCount <= 0)
        return 0;
    const bool octree = probeSet->compressedData.data && probeSet->compressedData.blockType == kProbeOctreeBlockType;
    return kProbeChangeHasProbes | (octree ? kProbeChangeOctree : 0u);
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

// A system input (a surface set's data) is its system's radiosity data: its
// radiosity block is both the solve's input list and the texture gather that
// turns the inputs' cluster light into the output's texels.
const RadiosityCore* RadiosityOf(const void* data)
{
    return static_cast<const RadiosityCore*>(data);
}

// The block's header words the solve reads: records at 8, inputs at 12; each
// record's sample count at byte 8 of its 32.
constexpr uint32_t kGatherRecordCountWord = 8;
constexpr uint32_t kGatherInputCountWord = 12;
constexpr uint32_t kGatherRecordSampleCount = 8;
// Gather scratch per sample: the plain and the blocked kernels keep one
// four-float vector a sample, the blocked ones up to four rows of them.
constexpr uint32_t kGatherScratchPerSample = 4 * 16;
constexpr uint32_t kGatherScratchSlack = 256;
// The format of the texels the systems' surfaces hold: four bytes a texel,
// as the player's lightmaps.
constexpr uint32_t kRadiositySurfaceFormat = 5;

struct RadiosityWorkLayout
{
    uint32_t records = 0;
    uint32_t inputs = 0;
    uint32_t scratch = 0;
    uint32_t candidates = 0;
    uint32_t accumulators = 0;
    uint32_t texelCounts = 0;
    uint32_t total = 0;
};

// The block's counts and sizes, checked against the block: false when it
// is too short for its records.
bool LayOutRadiosityWork(const RadiosityCore* radiosity, RadiosityWorkLayout& layout)
{
    if (!radiosity || !radiosity->radiosityBlock.data || radiosity->radiosityBlock.byteSize < 32)
        return false;
    const DataBlockRef& block = radiosity->radiosityBlock;
    layout.records = SectionWord(block, kGatherRecordCountWord);
    layout.inputs = SectionWord(block, kGatherInputCountWord);
    const uint64_t recordsEnd = 32ull + 32ull * layout.records;
    if (layout.records > 0xFFFFu || layout.inputs > 0xFFFFu || recordsEnd > uint64_t(block.byteSize))
        return false;
    uint32_t samples = 0;
    for (uint32_t r = 0; r < layout.records; ++r)
    {
        uint16_t count;
        std::memcpy(&count, static_cast<const uint8_t*>(block.data) + 32 + 32 * r + kGatherRecordSampleCount, 2);
        samples = count > samples ? count : samples;
    }
    const uint32_t slots = solve_entry::InputSlotBytes(layout.inputs);
    layout.scratch = slots + samples * kGatherScratchPerSample + kGatherScratchSlack;
    layout.candidates = layout.scratch;
    layout.accumulators = layout.candidates + slots;
    layout.texelCounts = layout.accumulators + ((4 * (layout.records + 1) + 15) & ~15u);
    layout.total = layout.texelCounts + ((4 * layout.inputs + 15) & ~15u);
    return true;
}

int32_t RadiosityElementCount(const void* data)
{
    const RadiosityCore* radiosity = RadiosityOf(data);
    if (!radiosity || radiosity->width <= 0 || radiosity->height <= 0)
        return -1;
    return radiosity->width * radiosity->height;
}

int32_t RadiosityWorkSize(const void* data)
{
    RadiosityWorkLayout layout;
    return LayOutRadiosityWork(RadiosityOf(data), layout) ? int32_t(layout.total) : -1;
}

// The stored radiosity data carries no further values.
bool NoFurtherValues(const void*, float values[3])
{
    values[0] = values[1] = values[2] = 0.0f;
    return false;
}

// A solve's outputs are current while nothing it reads has changed: every
// result it gathers and the sky report themselves current when the change
// their last update measured (the fourth lane of the root entry, the one
// before the spare) is below the ready threshold.
bool ReportsCurrent(const void* output)
{
    const auto* buffer = static_cast<const LightingBuffer*>(output);
    return IsOutputReady(buffer, int32_t(buffer->texelFormat));
}

bool RadiosityOutputsCurrent(const void* solveBlock)
{
    const auto& block = *static_cast<const LightingSystemSolveBlock*>(solveBlock);
    return AreLightingOutputsCurrent(block.results, block.resultCount, block.environment);
}

// The solver state a system keeps: its gather's per-record change slots and
// the hash of the inputs it last read, one word past them.
int32_t RadiosityStateSize(const void* data, const void* input)
{
    RadiosityWorkLayout layout;
    if (!data || !LayOutRadiosityWork(RadiosityOf(input), layout))
        return -1;
    return int32_t((4 * (layout.records + 1) + 15) & ~15u);
}

void* BuildRadiosityState(void* memory, const void* data, const void* input)
{
    const int32_t size = RadiosityStateSize(data, input);
    if (!memory || size <= 0)
        return nullptr;
    std::memset(memory, 0, size_t(size));
    return memory;
}

// The request over a solve block: each input of the block's list takes the
// offered result whose id it names, the others none.
bool PrepareRadiosityRequest(const LightingSystemSolveBlock& block, RadiosityWorkLayout& layout,
                             RadiositySolveRequest& request)
{
    const RadiosityCore* radiosity = RadiosityOf(block.data);
    if (!block.workspace || !block.texels || !LayOutRadiosityWork(radiosity, layout))
        return false;
    const DataBlockRef& table = radiosity->radiosityBlock;
    const uint64_t idsAt = 32ull * (layout.records + 1);
    if (idsAt + 16ull * layout.inputs > uint64_t(table.byteSize))
        return false;
    auto* work = static_cast<uint8_t*>(block.workspace);
    // The records come from the file: each is checked against the block and
    // against the entries of the inputs it samples (the expected count and
    // the spare behind it) before the gather trusts it.
    const uint64_t countsAt = idsAt + 16ull * layout.inputs;
    if (countsAt + 4ull * layout.inputs > uint64_t(table.byteSize))
        return false;
    auto* texelCounts = reinterpret_cast<int32_t*>(work + layout.texelCounts);
    for (uint32_t i = 0; i < layout.inputs; ++i)
    {
        int32_t expected;
        std::memcpy(&expected, static_cast<const uint8_t*>(table.data) + countsAt + 4 * i, 4);
        texelCounts[i] = expected >= 0 && expected < 0x7FFFFFFF ? expected + 1 : 0;
    }
    int32_t samples = 0;
    if (!CheckTextureGatherData(table.data, size_t(table.byteSize), texelCounts, "SolveSystemInput", &samples))
        return false;
    auto** candidates = reinterpret_cast<LightingBuffer**>(work + layout.candidates);
    for (uint32_t i = 0; i < layout.inputs; ++i)
    {
        candidates[i] = nullptr;
        const uint8_t* id = static_cast<const uint8_t*>(table.data) + idsAt + 16 * i;
        for (int32_t k = 0; k < block.resultCount; ++k)
            if (block.results[k] && std::memcmp(block.results[k], id, 16) == 0)
                candidates[i] = static_cast<LightingBuffer*>(const_cast<void*>(block.results[k]));
    }
    // The system's own state keeps the slots from solve to solve; without
    // one the workspace lends fresh ones.
    auto* accumulators = static_cast<float*>(block.solverState);
    if (!accumulators)
    {
        accumulators = reinterpret_cast<float*>(work + layout.accumulators);
        std::memset(accumulators, 0, 4 * (size_t(layout.records) + 1));
    }
    request = RadiositySolveRequest{};
    request.radiosityCore = radiosity;
    request.inputBuffers = candidates;
    // The sky, for the input of the environment's id.
    request.environmentBuffer = static_cast<LightingBuffer*>(const_cast<void*>(block.environment));
    request.outputFormat = kRadiositySurfaceFormat;
    request.output = block.texels;
    request.changeAccumulators = accumulators;
    return true;
}

bool SolveRadiosityInput(void* solveBlock, uint32_t* cost, uint32_t* thirdOutput)
{
    if (cost)
        *cost = 0;
    if (thirdOutput)
        *thirdOutput = 0;
    if (!solveBlock)
        return false;
    const auto& block = *static_cast<const LightingSystemSolveBlock*>(solveBlock);
    RadiosityWorkLayout layout;
    RadiositySolveRequest request;
    if (!PrepareRadiosityRequest(block, layout, request))
    {
        LightingReport(ReportSeverity::Error,
                       "SolveSystemInput: the input's radiosity data is damaged or its surface is missing");
        return false;
    }
    int32_t elapsed = 0, written = 0;
    const bool solved = SolveRadiosity(&request, block.workspace, &elapsed, &written);
    if (cost)
        *cost = elapsed > 0 ? uint32_t(elapsed) : 0;
    if (thirdOutput)
        *thirdOutput = written > 0 ? uint32_t(written) : 0;
    return solved;
}

// The partial solve sums the inputs' changes per record; the texels wait for
// the full one.
bool AccumulateRadiosityInput(void* solveBlock, uint32_t* cost)
{
    if (cost)
        *cost = 0;
    if (!solveBlock)
        return false;
    const auto& block = *static_cast<const LightingSystemSolveBlock*>(solveBlock);
    RadiosityWorkLayout layout;
    RadiositySolveRequest request;
    if (!PrepareRadiosityRequest(block, layout, request))
        return false;
    int32_t elapsed = 0, stats = 0;
    const bool done = AccumulateRadiosityInputChange(&request, block.workspace, &elapsed, &stats);
    if (cost)
        *cost = elapsed > 0 ? uint32_t(elapsed) : 0;
    return done;
}

// The list query over a system input: the data must be radiosity data and a
// non-empty list must be there; the result word is the number of listed ids.
// The count array is the caller's and stays as it is.
bool RadiosityListQuery(const void* data, const uint32_t* list, int32_t count, uint32_t*, uint32_t* result)
{
    const RadiosityCore* radiosity = RadiosityOf(data);
    if (!radiosity || !radiosity->radiosityBlock.data || count < 0 || (count > 0 && !list))
        return false;
    if (result)
        *result = uint32_t(count);
    return true;
}

// A registry-A light's slot of a system: one visibility mask of the system's
// clusters (item 2 of its data), copied or default alike.
int32_t SystemSlotSize(const void* data, int32_t mode)
{
    if (mode != 0 && mode != -1)
        return -1;
    return GetWorkspaceSize(InputOf(data), 2);
}

// The light's visibility for its direction written into its slot: the
// blended byte of every cluster when the system hands its stored visibility
// over (the slot holds at least one byte per cluster), else 255 throughout.
// The bytes stay as the blend rounds them (its weights sum to 255 and the
// sum is truncated); the kernel scales each by 1/255.
bool WriteSystemSlot(const float value[4], const void* data, uint32_t, void* systemBlock, void* slotBlock)
{
    if (!value || !slotBlock)
        return false;
    const SystemInputData* input = InputOf(data);
    const int32_t size = GetWorkspaceSize(input, 2);
    if (size <= 0)
        return false;
    const auto* source = static_cast<const SystemVisibilitySource*>(systemBlock);
    if (source && source->visibility && source->workspace && int64_t(InputClusterCount(*input)) <= size)
    {
        std::memset(slotBlock, 0xFF, size_t(size));
        return UpdateVisibilityBuffer(value, input, source->visibility, source->workspace,
                                      static_cast<uint8_t*>(slotBlock));
    }
    std::memset(slotBlock, 0xFF, size_t(size));
    return true;
}

// Probe sets gather the light of the systems they name through their probe
// data (an entry section of version 30): each probe is one entry, its
// coefficients go to the set's own float coefficients.
constexpr const char* kProbeSolveOperation = "SolveProbeSet";
// The largest input list a probe set's solve matches on the stack.
constexpr uint32_t kProbeSolveMaxInputs = 64;

// The gather needs no per-light preparation: the lights reach the probes
// through the systems' results.
bool ProbeLightsPrepared(const void* blob, int32_t, const void* const*, uint32_t)
{
    return blob != nullptr;
}

void ClearProbeKernelBlock(void* block)
{
    if (block)
        std::memset(block, 0, sizeof(LightingProbeSetBlock));
}

bool ProbeOutputsCurrent(const void* kernelBlock)
{
    const auto& block = *static_cast<const LightingProbeSetBlock*>(kernelBlock);
    return AreLightingOutputsCurrent(block.results, block.resultCount, block.environment);
}

LightingDataSection SectionOf(const DataBlockRef& block)
{
    return LightingDataSection{static_cast<uint8_t*>(const_cast<void*>(block.data)), block.byteSize,
                               block.blockType, block.variant};
}

bool GatherProbeSet(void* kernelBlock, int32_t* cost)
{
    if (cost)
        *cost = 0;
    if (!kernelBlock)
        return false;
    const auto& block = *static_cast<const LightingProbeSetBlock*>(kernelBlock);
    const ProbeSetCore* probeSet = ProbeSetOf(block.data);
    const int32_t perChannel = block.coefficientCount;
    // A set without float coefficients keeps its results elsewhere (bytes or
    // none): nothing to gather into here.
    if (probeSet && !block.coefficients)
        return true;
    if (!probeSet || (perChannel != 4 && perChannel != 9) ||
        !IsVersionedSection(probeSet->probeData, 5) || probeSet->field20 != perChannel)
    {
        LightingReport(ReportSeverity::Error, "%s: the probe set has no probe data of its coefficient count",
                       kProbeSolveOperation);
        return false;
    }
    auto* section = static_cast<uint8_t*>(const_cast<void*>(probeSet->probeData.data));
    ShSectionHeader header;
    std::memcpy(&header, section, sizeof(header));
    const int32_t entries = header.entryCount < probeSet->probeCount ? header.entryCount : probeSet->probeCount;
    if (entries <= 0 || header.inputCount > kProbeSolveMaxInputs ||
        entry_data::InputIdsOffset(header.entryCount) + 16ull * header.inputCount >
            uint64_t(probeSet->probeData.byteSize))
    {
        LightingReport(ReportSeverity::Error, "%s: the probe data's entries or inputs do not fit its block",
                       kProbeSolveOperation);
        return false;
    }
    // Each listed input takes the named system's result of its id.
    LightingBuffer* inputs[kProbeSolveMaxInputs] = {};
    const uint8_t* ids = section + entry_data::InputIdsOffset(header.entryCount);
    for (uint32_t k = 0; k < header.inputCount; ++k)
        for (int32_t r = 0; r < block.resultCount; ++r)
            if (block.results[r] && std::memcmp(block.results[r], ids + 16 * k, 16) == 0)
                inputs[k] = static_cast<LightingBuffer*>(const_cast<void*>(block.results[r]));
    LightingDataV30Sections sections{};
    sections.entryCount = header.entryCount;
    sections.coefficientsPerChannel = perChannel;
    sections.entryDataWord = 1;
    sections.a = SectionOf(probeSet->probeData);
    sections.b = SectionOf(probeSet->solveTable);
    sections.c = SectionOf(probeSet->compressedData);
    sections.e = SectionOf(probeSet->visibility);
    auto* indices = AllocateCountedArray<int32_t>(uint32_t(entries), 8, __FILE__, __LINE__, kProbeSolveOperation);
    auto** outputs = AllocateCountedArray<float*>(uint32_t(entries), 8, __FILE__, __LINE__, kProbeSolveOperation);
    if (!indices || !outputs)
    {
        FreeCountedArray(indices, __FILE__, __LINE__, kProbeSolveOperation);
        FreeCountedArray(outputs, __FILE__, __LINE__, kProbeSolveOperation);
        LightingReport(ReportSeverity::Error, "%s: no memory for the probe lists", kProbeSolveOperation);
        return false;
    }
    const size_t stride = size_t(3 * perChannel);
    for (int32_t e = 0; e < entries; ++e)
    {
        indices[e] = e;
        outputs[e] = block.coefficients + stride * size_t(e);
    }
    ShGatherParams params;
    params.Reset();
    params.lightingData = &sections;
    params.inputs = inputs;
    // The sky, for the input of the environment's id.
    params.ownInput = static_cast<LightingBuffer*>(const_cast<void*>(block.environment));
    params.entryCount = entries;
    params.entryIndices = indices;
    params.coefficientOutputs = outputs;
    int32_t elapsed = 0;
    const bool gathered = perChannel == 4 ? RunShGatherL1(&params, &elapsed) : RunShGatherL2(&params, &elapsed);
    FreeCountedArray(indices, __FILE__, __LINE__, kProbeSolveOperation);
    FreeCountedArray(outputs, __FILE__, __LINE__, kProbeSolveOperation);
    if (cost)
        *cost = elapsed > 0 ? elapsed : 0;
    return gathered;
}
} // namespace lighting_runtime_data_hooks

bool AreLightingOutputsCurrent(const void* const* outputs, int32_t count, const void* extra)
{
    using lighting_runtime_data_hooks::ReportsCurrent;
    for (int32_t i = 0; i < count; ++i)
        if (outputs && outputs[i] && !ReportsCurrent(outputs[i]))
            return false;
    return !extra || ReportsCurrent(extra);
}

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
    hooks.probeSetReportFlags = &ProbeReportFlags;
    hooks.systemInputElementCount = &RadiosityElementCount;
    hooks.systemInputWorkSize = &RadiosityWorkSize;
    hooks.systemInputFurtherValues = &NoFurtherValues;
    hooks.systemInputOutputsCurrent = &RadiosityOutputsCurrent;
    hooks.getSystemSolverStateSize = &RadiosityStateSize;
    hooks.buildSystemSolverState = &BuildRadiosityState;
    hooks.solveSystemInput = &SolveRadiosityInput;
    hooks.solveSystemInputPartial = &AccumulateRadiosityInput;
    hooks.lightingDataListQuery = &RadiosityListQuery;
    hooks.lightingDataSlotSize = &SystemSlotSize;
    hooks.writeLightingDataSlot = &WriteSystemSlot;
    hooks.prepareProbeSetLights = &ProbeLightsPrepared;
    hooks.initProbeSetKernelBlock = &ClearProbeKernelBlock;
    hooks.probeSetOutputsCurrent = &ProbeOutputsCurrent;
    hooks.runProbeSetKernel = &GatherProbeSet;
    hooks.runProbeSetKernelKind4 = &GatherProbeSet;
    hooks.solveProbeSet = &GatherProbeSet;
    hooks.solveProbeSetPartial = &GatherProbeSet;
    SetLightingIntegrationHooks(&hooks);
    static const SystemDirectLightHooks kSystemHooks = {&SystemLayoutOf, &SystemLayoutDataSize, &NoInstanceSampleSet};
    SetSystemDirectLightHooks(&kSystemHooks);
}

void UninstallLightingRuntimeDataHooks()
{
    SetSystemDirectLightHooks(nullptr);
    SetLightingIntegrationHooks(nullptr);
}
