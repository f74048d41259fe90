#include "lighting/runtime/data/LightingBlockBytes.h"

#include "lighting/runtime/base/LightingReport.h"
#include "lighting/runtime/data/LightingBlockWalk.h"

namespace
{

LightingBlockWalk::Walk MakeBlockWalk(const void* data, int32_t byteSize)
{
    LightingBlockWalk::Walk w;
    w.base = static_cast<uint8_t*>(const_cast<void*>(data));
    w.size = uint64_t(byteSize);
    return w;
}

void ReportDamagedBlock(const char* operation, uint16_t blockType, int32_t byteSize, const char* what)
{
    LightingReport(ReportSeverity::Error,
                   "%s: the data block of type %u (%d bytes) leads outside itself at its %s; it was left unconverted",
                   operation ? operation : "ConvertDataBlock", unsigned(blockType), int(byteSize), what);
}

// First a walk that only bounds (reading the counts in the order they arrive
// in), so a damaged block is refused untouched, then the swapping walk, which
// bounds again: fields that overlap can change what it reads.
template <typename Step>
bool ConvertBounded(int32_t mode, uint16_t blockType, void* data, int32_t byteSize, const char* operation, Step step)
{
    if (mode == 0 || !data || byteSize <= 0)
        return true;
    LightingBlockWalk::Walk check = MakeBlockWalk(data, byteSize);
    check.foreign = mode == 2;
    if (!step(check))
    {
        ReportDamagedBlock(operation, blockType, byteSize, check.fault);
        return false;
    }
    LightingBlockWalk::Walk swap = MakeBlockWalk(data, byteSize);
    swap.swapping = true;
    swap.headerFirst = mode == 2;
    if (!step(swap))
    {
        ReportDamagedBlock(operation, blockType, byteSize, swap.fault);
        return false;
    }
    return true;
}

} // namespace

const char* CheckDataBlockBytes(uint16_t blockType, const void* data, int32_t byteSize)
{
    if (!LightingBlockWalk::HasBlockLayout(blockType))
        return nullptr;
    if (!data || byteSize <= 0)
        return nullptr; // an absent block: nothing to follow
    LightingBlockWalk::Walk w = MakeBlockWalk(data, byteSize);
    return LightingBlockWalk::WalkBlock(blockType, w) ? nullptr : w.fault;
}

bool ConvertDataBlockBytes(int32_t mode, uint16_t blockType, void* data, int32_t byteSize, const char* operation)
{
    if (!LightingBlockWalk::HasBlockLayout(blockType))
        return true;
    return ConvertBounded(mode, blockType, data, byteSize, operation,
                          [blockType](LightingBlockWalk::Walk& w) { return LightingBlockWalk::WalkBlock(blockType, w); });
}

bool ConvertIndexBlockHeaderBytes(int32_t mode, void* data, int32_t byteSize, const char* operation)
{
    return ConvertBounded(mode, 11, data, byteSize, operation, LightingBlockWalk::WalkIndexBlockHeader);
}

bool ConvertIndexBlockBodyBytes(int32_t mode, void* data, int32_t byteSize, const char* operation)
{
    // The body reads its counts from a header already in the machine's order.
    return ConvertBounded(mode, 11, data, byteSize, operation, [](LightingBlockWalk::Walk& w) {
        w.foreign = false;
        return LightingBlockWalk::WalkIndexBlockBody(w);
    });
}
