#include "lighting/kernels/RuntimeChecks.h"

#include "lighting/runtime/base/LightingReport.h"

#include <cstring>

namespace runtime_checks_detail
{
constexpr uint32_t Magic(char a, char b, char c, char d)
{
    return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 |
           uint32_t(uint8_t(d)) << 24;
}
constexpr uint32_t kInputCoreMagic = Magic('Q', 'X', 'I', 'W');
constexpr uint32_t kRadiosityMagic = Magic('Q', 'X', 'S', 'G');
constexpr uint32_t kProbeMagic = Magic('Q', 'X', 'S', 'H');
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
    if (pointer)
        return true;
    LightingReport(ReportSeverity::Error, "%s: the argument '%s' is null",
                   runtime_checks_detail::Name(operation), argument ? argument : "?");
    return false;
}

bool CheckSystemInput(const SystemInputData* input, const char* operation)
{
    using namespace runtime_checks_detail;
    if (!input)
        return Fail("the system input data is null", operation);
    const DataBlockRef& core = input->core;
    if (!core.data)
        return Fail("the system input data has no core block", operation);
    if (core.blockType != 4)
        return Fail("the core block of the system input data has the wrong type", operation);
    if (core.byteSize < int32_t(kInputCoreHeader) || ReadBlockWord(core.data, 32) != kInputCoreMagic)
        return Fail("the core block of the system input data is damaged", operation);
    const int64_t size = core.byteSize;
    const int64_t points = ReadBlockWord(core.data, 36);
    const int64_t clusters = ReadBlockWord(core.data, 40);
    // The areas the queries and the point decoding read.
    const bool inside = int64_t(ReadBlockWord(core.data, 48)) + (points + 3) / 4 * 16 <= size &&
                        int64_t(ReadBlockWord(core.data, 52)) + clusters * 32 <= size &&
                        int64_t(ReadBlockWord(core.data, 68)) + 16 + clusters <= size;
    if (!inside)
        return Fail("the core block of the system input data is shorter than its counts", operation);
    return true;
}

bool CheckRadiosityCore(const RadiosityCore* radiosity, const char* operation)
{
    using namespace runtime_checks_detail;
    if (!radiosity)
        return Fail("the radiosity data is null", operation);
    const DataBlockRef& block = radiosity->radiosityBlock;
    if (!block.data || block.blockType != 1)
        return Fail("the radiosity data has no radiosity block", operation);
    if (block.byteSize < 32 || ReadBlockWord(block.data, 0) != kRadiosityMagic ||
        ReadBlockWord(block.data, 4) != uint32_t(RadiosityCore::kVersion))
        return Fail("the radiosity block is damaged or of another version", operation);
    return true;
}

bool CheckProbeSetPart(const ProbeSetCore* probeSet, uint32_t partBit, const char* operation)
{
    using namespace runtime_checks_detail;
    if (!probeSet)
        return Fail("the probe set is null", operation);
    const DataBlockRef& block = partBit == 0 ? probeSet->probeData : probeSet->solveTable;
    const uint16_t type = partBit == 0 ? 5 : 24;
    if (!block.data || block.blockType != type)
        return Fail(partBit == 0 ? "the probe set has no probe data" : "the probe set has no solve table",
                    operation);
    if (block.byteSize < 16 || ReadBlockWord(block.data, 0) != kProbeMagic ||
        ReadBlockWord(block.data, 4) != uint32_t(ProbeSetCore::kVersion))
        return Fail("a block of the probe set is damaged or of another version", operation);
    return true;
}

bool CheckMaterialData(const MaterialData* material, bool requireExtension, const char* operation)
{
    using namespace runtime_checks_detail;
    if (!material)
        return Fail("the material data is null", operation);
    if (material->id == InvalidSystemId)
        return Fail("the material data has the invalid system id", operation);
    if (!material->core.data || material->core.blockType != 6 || material->core.byteSize < 36)
        return Fail("the material data has no core block", operation);
    if (requireExtension && (!material->extension.data || material->extension.blockType != 8 ||
                             material->extension.byteSize < 40))
        return Fail("the material data has no extension block", operation);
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
    const uint32_t table = ReadBlockWord(input.core.data, 68);
    return int64_t(ReadBlockWord(input.core.data, table + 8)) +
           int64_t(ReadBlockWord(input.core.data, table + 12)) + 1;
}

int32_t FitSize(int64_t size, const char* operation)
{
    if (size < 0 || size > INT32_MAX)
    {
        LightingReport(ReportSeverity::Error, "%s: the size (%lld bytes) does not fit 32 bits",
                       runtime_checks_detail::Name(operation), static_cast<long long>(size));
        return -1;
    }
    return int32_t(size);
}
