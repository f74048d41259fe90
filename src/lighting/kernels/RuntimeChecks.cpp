/*
 * Guards public operations against damaged or short data blocks and reads the counts stored in
 * them. Each object check first hands the object to its Validate function, then compares block
 * sizes with the bytes that later reads touch, and reports a short block through Fail. The count
 * readers and raw word reads test no bounds themselves, so a caller must pass the matching check
 * first. FitSize ends a size computation by narrowing 64 bits to 32.
 */
#include "lighting/kernels/RuntimeChecks.h"

#include "lighting/runtime/base/LightingReport.h"
#include "lighting/runtime/data/LightingDataValidation.h"

#include <cstring>

namespace runtime_checks_detail
{
constexpr uint32_t Magic(char a, char b, char c, char d)
{
    return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 |
           uint32_t(uint8_t(d)) << 24;
}
constexpr uint32_t kInputCoreHeader = 76;

const char* Name(const char* operation)
{
    return operation ? operation : "LightingRuntime";
}

bool Fail(const char* what, const char* operation)
{
    LightingReport(ReportSeverity::Error, "%s: %s", Name(operation), what);
    return false;
}
} // namespace runtime_checks_detail

uint32_t ReadBlockWord(const void* block, uint32_t offset)
{
    uint32_t word;
    // memcpy allows any byte offset; dereferencing a cast pointer would need an aligned one.
    std::memcpy(&word, static_cast<const uint8_t*>(block) + offset, sizeof(word));
    return word;
}

uint16_t ReadBlockHalfWord(const void* block, uint32_t offset)
{
    uint16_t word;
    std::memcpy(&word, static_cast<const uint8_t*>(block) + offset, sizeof(word));
    return word;
}

bool CheckPointerArgument(const void* pointer, const char* argument, const char* operation)
{
    return ValidatePointerArgument(pointer, argument ? argument : "?", operation);
}

bool CheckSystemInput(const SystemInputData* input, const char* operation)
{
    using namespace runtime_checks_detail;
    if (!ValidateSystemInputData(input, false, operation))
        return false;
    const DataBlockRef& core = input->core;
    // Must come before the reads below: the words at 36 to 68 all lie in this header.
    if (core.byteSize < int32_t(kInputCoreHeader))
        return Fail("the core block of the system input data is damaged", operation);
    const int64_t size = core.byteSize;
    // Widened to 64 bits so the products below cannot wrap: 134217728 clusters x 32 is 2^32, which
    // would be 0 in 32 bits.
    const int64_t points = ReadBlockWord(core.data, 36);
    const int64_t clusters = ReadBlockWord(core.data, 40);
    // The areas the queries and the point decoding read.
    const bool inside = int64_t(ReadBlockWord(core.data, 48)) + (points + 3) / 4 * 16 <= size &&
                        int64_t(ReadBlockWord(core.data, 52)) + clusters * 32 <= size &&
                        int64_t(ReadBlockWord(core.data, 68)) + 16 + clusters <= size;
    // Points take 16 bytes per started group of four, so 5 points need (5 + 3) / 4 * 16 = 32
    // bytes. The 16 bytes in the last test cover the two words that InputHierarchyEntries reads.
    if (!inside)
        return Fail("the core block of the system input data is shorter than its counts", operation);
    return true;
}

bool CheckRadiosityCore(const RadiosityCore* radiosity, const char* operation)
{
    using namespace runtime_checks_detail;
    if (!ValidateRadiosityCore(radiosity, operation))
        return false;
    if (radiosity->radiosityBlock.byteSize < 32)
        return Fail("the radiosity block is shorter than its header", operation);
    return true;
}

bool CheckProbeSetPart(const ProbeSetCore* probeSet, uint32_t partBit, const char* operation)
{
    using namespace runtime_checks_detail;
    // Zero selects the probe data and any other value the solve table; the block chosen below must
    // follow the same rule.
    const uint32_t part = partBit == 0 ? kProbeSetPartProbeData : kProbeSetPartSolveTable;
    if (!ValidateProbeSetCore(probeSet, part, operation))
        return false;
    const DataBlockRef& block = partBit == 0 ? probeSet->probeData : probeSet->solveTable;
    if (block.byteSize < 16)
        return Fail("a block of the probe set is shorter than its header", operation);
    return true;
}

bool CheckMaterialData(const MaterialData* material, bool requireExtension, const char* operation)
{
    using namespace runtime_checks_detail;
    if (!ValidateMaterialData(material, requireExtension, operation))
        return false;
    if (material->core.byteSize < 36)
        return Fail("the material data's core block is shorter than its header", operation);
    // Without requireExtension the extension's size is not looked at here.
    if (requireExtension && material->extension.byteSize < 40)
        return Fail("the material data's extension block is shorter than its header", operation);
    return true;
}

uint32_t InputPointCount(const SystemInputData& input)
{
    return ReadBlockWord(input.core.data, 36);
}

uint32_t InputClusterCount(const SystemInputData& input)
{
    return ReadBlockWord(input.core.data, 40);
}

int64_t InputHierarchyEntries(const SystemInputData& input)
{
    // CheckSystemInput has shown that 16 bytes from this offset lie inside the block. Words of 10
    // and 3 there give 14 entries.
    const uint32_t table = ReadBlockWord(input.core.data, 68);
    return int64_t(ReadBlockWord(input.core.data, table + 8)) +
           int64_t(ReadBlockWord(input.core.data, table + 12)) + 1;
}

int32_t FitSize(int64_t size, const char* operation)
{
    // INT32_MAX itself still passes. Accepted sizes are never negative, so -1 is free to mean
    // failure.
    if (size < 0 || size > INT32_MAX)
    {
        LightingReport(ReportSeverity::Error, "%s: the size (%lld bytes) does not fit 32 bits",
                       runtime_checks_detail::Name(operation), static_cast<long long>(size));
        return -1;
    }
    return int32_t(size);
}
