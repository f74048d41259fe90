/*
 * Compares the texel coordinates stored in a sampling block with the output size, which the block
 * alone can't vouch for. It reads the counts and tables unbounded, relying on the block's own walk
 * having passed.
 */
#include "lighting/runtime/data/LightingKernelInputChecks.h"

#include "lighting/runtime/data/LightingBlockWalk.h"

#include <cstring>

namespace kernel_input_checks_detail
{
uint32_t Word(const uint8_t* block, uint64_t offset)
{
    uint32_t v;
    std::memcpy(&v, block + offset, 4);
    return v;
}

uint16_t Half(const uint8_t* block, uint64_t offset)
{
    uint16_t v;
    std::memcpy(&v, block + offset, 2);
    return v;
}
} // namespace kernel_input_checks_detail

LightingStructureFault CheckSamplingTexelsStructure(const DataBlockRef& sampling, int32_t width, int32_t height)
{
    using namespace LightingBlockWalk;
    using kernel_input_checks_detail::Half;
    using kernel_input_checks_detail::Word;
    // An absent block or one of another type has no texels to test and counts as no fault.
    if (!sampling.data || sampling.byteSize <= 0 || sampling.blockType != 27)
        return {};
    const uint8_t* block = static_cast<const uint8_t*>(sampling.data);
    const uint64_t targets = Word(block, 8), links = Word(block, 16);
    // Each table starts after the padded one before it: 5 targets and 3 links put the links at 32
    // + 2 * 8 = 48 and the points at 48 + 8 * 4 = 80.
    const uint64_t linkTable = 32 + 2 * AlignUp(targets, 8);
    const uint64_t points = linkTable + 8 * AlignUp(links, 2);
    auto inside = [&](uint64_t at) {
        return int64_t(Half(block, at)) < int64_t(width) && int64_t(Half(block, at + 2)) < int64_t(height);
    };
    for (uint64_t k = 0; k < links; ++k)
        if (!inside(linkTable + 8 * k))
            return {"samplingBlock", "texel coordinates"};
    for (uint64_t t = 0; t < targets; ++t)
        if (!inside(points + 8 * t))
            return {"samplingBlock", "texel coordinates"};
    return {};
}
