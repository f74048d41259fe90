/*
 * Checks loaded objects before their blocks are used, without changing them. Each object check
 * runs its blocks through CheckBlockWithin, which walks a block in bounding mode, and reports the
 * first fault found. Only then does it compare counts between blocks or against the object's
 * header, because those comparisons read words whose presence the walk has established.
 */
#include "lighting/runtime/data/LightingDataChecks.h"

#include "lighting/runtime/data/LightingBlockWalk.h"
#include "lighting/runtime/data/LightingKernelInputChecks.h"

#include <cstring>

namespace
{

// The walk keeps its defaults for foreign and swapping, so counts are read in the machine's order
// and nothing is written. The fault keeps the member pointer itself, so the name must outlive the
// result, and it must not be null, since a null block means the object passed.
LightingStructureFault CheckBlockWithin(const DataBlockRef& block, const char* member, uint64_t outputLimit)
{
    if (!block.data || block.byteSize <= 0)
        return {};
    LightingBlockWalk::Walk w;
    w.base = static_cast<uint8_t*>(block.data);
    w.size = uint64_t(block.byteSize);
    w.outputLimit = outputLimit;
    if (LightingBlockWalk::WalkBlock(block.blockType, w))
        return {};
    return {member, w.fault};
}

// The u32 or u16 at offset of a block that passed its check (which bounds it).
uint32_t CheckedBlockWord(const DataBlockRef& block, uint32_t offset)
{
    uint32_t v;
    std::memcpy(&v, static_cast<const uint8_t*>(block.data) + offset, 4);
    return v;
}

uint16_t CheckedBlockHalf(const DataBlockRef& block, uint32_t offset)
{
    uint16_t v;
    std::memcpy(&v, static_cast<const uint8_t*>(block.data) + offset, 2);
    return v;
}

// An empty block passes its check without anything having been bounded, so this test has to come
// before a CheckedBlockWord or CheckedBlockHalf read.
bool HoldsBlockOfType(const DataBlockRef& block, uint16_t type)
{
    return block.data && block.byteSize > 0 && block.blockType == type;
}

} // namespace

LightingStructureFault CheckDataBlockStructure(const DataBlockRef& block, const char* member)
{
    // No object is at hand to give a probe count, so output positions in a solve table are left
    // unlimited here.
    return CheckBlockWithin(block, member, LightingBlockWalk::kBeyond);
}

LightingStructureFault CheckSystemInputStructure(const SystemInputData& object)
{
    // A fault converts to true, so each later check runs only while the earlier ones passed, and
    // the first damage is the one returned.
    LightingStructureFault fault = CheckDataBlockStructure(object.core, "core");
    if (!fault)
        fault = CheckDataBlockStructure(object.extra, "extra");
    if (!fault)
        fault = CheckDataBlockStructure(object.thirdBlock, "third block");
    if (!fault)
        fault = CheckDataBlockStructure(object.fourthBlock, "fourth block");
    return fault;
}

LightingStructureFault CheckRadiosityStructure(const RadiosityCore& object)
{
    LightingStructureFault fault = CheckDataBlockStructure(object.radiosityBlock, "radiosityBlock");
    if (!fault)
        fault = CheckDataBlockStructure(object.samplingBlock, "samplingBlock");
    // Runs only after the sampling block has passed its own walk.
    if (!fault)
        fault = CheckSamplingTexelsStructure(object.samplingBlock, object.width, object.height);
    // Four bytes a texel: a 64 x 32 map passes with 8192 bytes and fails with 8191.
    if (!fault && object.texelMap.data &&
        (object.width < 0 || object.height < 0 ||
         int64_t(object.width) * object.height * 4 > int64_t(object.texelMap.byteSize)))
        fault = {"texelMap", "texel count"};
    return fault;
}

LightingStructureFault CheckMaterialStructure(const MaterialData& object)
{
    LightingStructureFault fault = CheckDataBlockStructure(object.core, "core");
    if (!fault)
        fault = CheckDataBlockStructure(object.extension, "extension");
    return fault;
}

LightingStructureFault CheckProbeSetStructure(const ProbeSetCore& object)
{
    // A negative count becomes 0. Cast directly, -1 would turn into kBeyond and lift the limit on
    // the solve table.
    const uint64_t probes = object.probeCount > 0 ? uint64_t(object.probeCount) : 0;
    LightingStructureFault fault = CheckDataBlockStructure(object.probeData, "probeData");
    if (!fault)
        fault = CheckBlockWithin(object.solveTable, "solveTable", probes);
    if (!fault)
        fault = CheckDataBlockStructure(object.compressedData, "compressedData");
    if (!fault)
        fault = CheckDataBlockStructure(object.visibility, "visibility");
    if (!fault)
        fault = CheckDataBlockStructure(object.fifthBlock, "fifth block");
    // The reads below depend on the walks having passed.
    if (fault)
        return fault;
    // Probe i reads entry i of the probe data and row i of the coefficients;
    // octree node n reads visibility record n.
    if (HoldsBlockOfType(object.probeData, 5) && CheckedBlockWord(object.probeData, 8) < probes)
        return {"probeData", "probe count"};
    // Types 17 and 18 keep their probe count at byte 12, type 5 at byte 8. With 100 probes a
    // stored 99 fails, while 100 or more passes.
    const DataBlockRef& compressed = object.compressedData;
    if ((HoldsBlockOfType(compressed, 17) || HoldsBlockOfType(compressed, 18)) && CheckedBlockWord(compressed, 12) < probes)
        return {"compressedData", "probe count"};
    // The node count is 16 bits wide and the record count 32. The test applies only when both
    // blocks are present with these types.
    if (HoldsBlockOfType(compressed, 17) && HoldsBlockOfType(object.visibility, 20) &&
        CheckedBlockWord(object.visibility, 8) < CheckedBlockHalf(compressed, 8))
        return {"visibility", "node count"};
    return {};
}
