#include "lighting/integration/LightingRuntimeDataHooks.h"

#include "lighting/kernels/RuntimeQueries.h"
#include "lighting/runtime/base/LightingIntegrationHooks.h"
#include "lighting/runtime/data/LightingBlockMagics.h"
#include "lighting/runtime/data/LightingDataObjects.h"
#include "lighting/runtime/data/LightingDataValidation.h"

#include <cstring>

namespace lighting_runtime_data_hooks
{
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
    SetLightingIntegrationHooks(&hooks);
}
