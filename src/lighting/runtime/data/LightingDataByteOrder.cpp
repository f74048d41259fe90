/*
 * Converts lighting objects and their data blocks between byte orders, working in place on the
 * loaded bytes. The typed block functions funnel into ConvertBlockOfType, which hands the bytes to
 * ConvertDataBlockBytes, and the object functions chain those calls and pass a refusal up as
 * false. The texel map is the exception: its length comes from the object's width and height, so
 * it is bounded and swapped here. Object headers have functions of their own, and their order
 * relative to the block conversion matters wherever a count is read from the header.
 */
#include "lighting/runtime/data/LightingDataByteOrder.h"

#include "lighting/runtime/base/LightingByteOrder.h"
#include "lighting/runtime/base/LightingReport.h"
#include "lighting/runtime/data/LightingBlockBytes.h"

#include <cstring>
#include <initializer_list>

namespace
{

// The type is passed apart from the block so that the wrappers with a fixed number ignore
// block.blockType, while ConvertDataBlock passes the stored one.
bool ConvertBlockOfType(SwapMode mode, DataBlockRef& block, uint16_t type, const char* operation)
{
    return ConvertDataBlockBytes(mode, type, block.data, block.byteSize, operation);
}

// The count is in 32-bit words, not bytes.
void SwapTexelWords(void* words, int32_t count)
{
    SwapBytes32(static_cast<uint32_t*>(words), count);
}

// Goes through memcpy and an unsigned integer, so a float is swapped as a bit pattern and its
// reversed bytes are never handled as a float value.
template <typename T>
void SwapHeaderField(T& value)
{
    // Any other field size stops the build; the 64-bit id halves go through ConvertSystemId
    // instead.
    static_assert(sizeof(T) == 2 || sizeof(T) == 4);
    if constexpr (sizeof(T) == 2)
    {
        uint16_t v;
        std::memcpy(&v, &value, 2);
        v = __builtin_bswap16(v);
        std::memcpy(&value, &v, 2);
    }
    else
    {
        uint32_t v;
        std::memcpy(&v, &value, 4);
        v = __builtin_bswap32(v);
        std::memcpy(&value, &v, 4);
    }
}

// The texel map: width x height 32-bit values, bounded by the block.
bool ConvertTexelMap(SwapMode mode, RadiosityCore& object)
{
    DataBlockRef& map = object.texelMap;
    // Returns before width and height are looked at, so they need not be meaningful for an object
    // without a map.
    if (mode == kSwapNone || !map.data)
        return true;
    const int64_t texels = int64_t(object.width) * int64_t(object.height);
    // A 64 x 32 map needs 8192 bytes; surplus bytes are allowed and stay unswapped. The signs are
    // tested separately because two negative sizes give a positive product. With the header still
    // in the other order, 64 reads as 1073741824 and 32 as 536870912, and the map is refused.
    if (object.width < 0 || object.height < 0 || texels * 4 > int64_t(map.byteSize))
    {
        LightingReport(ReportSeverity::Error,
                       "ConvertRadiosityCore: the texel map of %d bytes does not hold %d x %d texels; it was left "
                       "unconverted",
                       int(map.byteSize), int(object.width), int(object.height));
        return false;
    }
    SwapTexelWords(map.data, int32_t(texels));
    return true;
}

} // namespace

void ConvertSystemId(SwapMode mode, SystemId& id)
{
    if (mode == kSwapNone)
        return;
    // Reversing bytes is its own inverse, so both directions run the same code, and a second call
    // restores the old id. The two halves keep their places.
    id.first = __builtin_bswap64(id.first);
    id.second = __builtin_bswap64(id.second);
}

// The block's type is used as it stands and is not swapped here, so it must already be in the
// machine's order.
bool ConvertDataBlock(SwapMode mode, DataBlockRef& block)
{
    return ConvertBlockOfType(mode, block, block.blockType, "ConvertDataBlock");
}

bool ConvertInputCoreBlock(DataBlockRef& block, SwapMode mode)
{
    return ConvertBlockOfType(mode, block, 4, "ConvertInputCoreBlock");
}

bool ConvertMaterialCoreBlock(DataBlockRef& block, SwapMode mode)
{
    return ConvertBlockOfType(mode, block, 6, "ConvertMaterialCoreBlock");
}

bool ConvertMaterialExtensionBlock(DataBlockRef& block, SwapMode mode)
{
    return ConvertBlockOfType(mode, block, 8, "ConvertMaterialExtensionBlock");
}

bool ConvertProbeSolveTable(DataBlockRef& block, SwapMode mode)
{
    return ConvertBlockOfType(mode, block, 24, "ConvertProbeSolveTable");
}

bool ConvertIndexBlockHeader(DataBlockRef& block, SwapMode mode)
{
    return ConvertIndexBlockHeaderBytes(mode, block.data, block.byteSize, "ConvertIndexBlockHeader");
}

bool ConvertIndexBlockBody(DataBlockRef& block, SwapMode mode)
{
    return ConvertIndexBlockBodyBytes(mode, block.data, block.byteSize, "ConvertIndexBlockBody");
}

bool ConvertIndexBlock(DataBlockRef& block, SwapMode mode)
{
    return ConvertBlockOfType(mode, block, 11, "ConvertIndexBlock");
}

// The object conversions stop at the first block they refuse (one report);
// the blocks before it stay converted, that block and the rest as they were.
bool ConvertSystemInputData(SwapMode mode, SystemInputData& object)
{
    // The && chain fixes the order and stops at the first false. The object's id is not touched
    // here; ConvertSystemInputHeader swaps it.
    return ConvertDataBlock(mode, object.core) &&
           (object.extra.byteSize == 0 || ConvertDataBlock(mode, object.extra)) &&
           (object.thirdBlock.byteSize == 0 || ConvertDataBlock(mode, object.thirdBlock)) &&
           (!object.fourthBlock.data || ConvertDataBlock(mode, object.fourthBlock));
}

bool ConvertRadiosityCore(SwapMode mode, RadiosityCore& object)
{
    // The texel map comes last and is the one step that reads the object's own width and height,
    // so ConvertRadiosityCoreHeader must have left both in the machine's order at this point.
    return (object.radiosityBlock.byteSize == 0 || ConvertDataBlock(mode, object.radiosityBlock)) &&
           (object.samplingBlock.byteSize == 0 || ConvertDataBlock(mode, object.samplingBlock)) &&
           (object.texelMap.byteSize == 0 || ConvertTexelMap(mode, object));
}

bool ConvertMaterialData(SwapMode mode, MaterialData& object)
{
    // Unlike the other object conversions this one swaps the id itself, before any block. The id
    // therefore stays swapped even when a block is refused and the result is false.
    ConvertSystemId(mode, object.id);
    return (!object.core.data || ConvertDataBlock(mode, object.core)) &&
           (object.extension.byteSize <= 0 || ConvertDataBlock(mode, object.extension));
}

bool ConvertProbeSetCore(SwapMode mode, ProbeSetCore& object)
{
    // The list holds pointers, so the loop converts the object's own blocks and not copies; empty
    // ones are passed over.
    for (DataBlockRef* block :
         {&object.probeData, &object.solveTable, &object.compressedData, &object.visibility, &object.fifthBlock})
        if (block->byteSize != 0 && !ConvertDataBlock(mode, *block))
            return false;
    return true;
}

void ConvertSystemInputHeader(SwapMode mode, SystemInputData& object)
{
    ConvertSystemId(mode, object.id);
}

void ConvertRadiosityCoreHeader(SwapMode mode, RadiosityCore& object)
{
    if (mode == kSwapNone)
        return;
    ConvertSystemId(mode, object.id);
    // These are the 32-bit fields; bounceFlag and reserved keep their bytes.
    for (int32_t* field : {&object.width, &object.height, &object.field24, &object.field28, &object.layoutKey,
                           &object.field36})
        SwapHeaderField(*field);
}

// ConvertProbeSetCore does not read probeCount, so this may run before or after it, unlike the
// radiosity header.
void ConvertProbeSetHeader(SwapMode mode, ProbeSetCore& object)
{
    if (mode == kSwapNone)
        return;
    ConvertSystemId(mode, object.id);
    // The i32 at 16, 28, 20 and 24, then 32 to 44; the grid flag and cell
    // counts; the four vectors. The reserved bytes stay.
    for (int32_t* field : {&object.probeCount, &object.field28, &object.field20, &object.field24, &object.field32,
                           &object.field36, &object.field40, &object.field44})
        SwapHeaderField(*field);
    SwapHeaderField(object.gridFlag);
    // Bound by reference so the swap lands in the object. A count of 8 (0x0008) becomes 2048
    // (0x0800).
    for (uint16_t& cells : object.gridCells)
        SwapHeaderField(cells);
    for (float& v : object.origin)
        SwapHeaderField(v);
    for (auto& axis : object.axes)
        for (float& v : axis)
            SwapHeaderField(v);
}
