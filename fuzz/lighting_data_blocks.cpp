// Random lighting data blocks through the structure check, both byte-order
// conversions, the objects' conversions and structure checks and every
// validator. Byte 0 picks the block type (LightingDataBlockSeeds.h), the rest
// is the block, held in storage of exactly its size, so a read or write that
// a count or offset leads outside it is a sanitizer report.
#include "FuzzSupport.h"
#include "LightingDataBlockSeeds.h"
#include "lighting/runtime/data/LightingBlockBytes.h"
#include "lighting/runtime/data/LightingDataByteOrder.h"
#include "lighting/runtime/data/LightingDataChecks.h"
#include "lighting/runtime/data/LightingDataValidation.h"

#include <cstring>
#include <vector>

namespace
{

DataBlockRef BlockOf(std::vector<uint8_t>& bytes, uint16_t type)
{
    DataBlockRef block;
    block.data = bytes.empty() ? nullptr : bytes.data();
    block.byteSize = int32_t(bytes.size());
    block.blockType = type;
    return block;
}

// The block in every member of every object it can stand in, through the
// validators, the checks and a round trip of the object conversions.
void ThroughObjects(std::vector<uint8_t>& bytes, uint16_t type)
{
    const DataBlockRef block = BlockOf(bytes, type);
    SystemInputData input;
    input.core = input.extra = input.thirdBlock = block;
    RadiosityCore radiosity;
    radiosity.radiosityBlock = radiosity.samplingBlock = block;
    radiosity.width = radiosity.height = 3;
    ProbeSetCore probes;
    probes.probeCount = 4;
    probes.probeData = probes.solveTable = probes.compressedData = probes.visibility = block;
    MaterialData material;
    material.id = {1, 2};
    material.core = material.extension = block;
    CubeMapCore cube;
    cube.cubeBlock = cube.indexBlock = block;
    ProbeSetInstance instance;
    instance.probeSet = &probes;

    ValidateSystemInputData(&input, true, "Fuzz");
    ValidateRadiosityCore(&radiosity, "Fuzz");
    ValidateProbeSetCore(&probes, 0xFF, "Fuzz");
    ValidateCubeMapCore(&cube, true, "Fuzz");
    ValidateMaterialData(&material, true, "Fuzz");
    ValidateProbeSetInstance(&instance, "Fuzz");
    if (bytes.size() >= 48)
    {
        ValidateVisibilityData(bytes.data(), true, "Fuzz");
        ValidateVisibilityBuffer(bytes.data(), "Fuzz");
        ValidateTexelSamplingData(bytes.data(), "Fuzz");
    }
    CheckSystemInputStructure(input);
    CheckRadiosityStructure(radiosity);
    CheckProbeSetStructure(probes);
    CheckMaterialStructure(material);

    // One member at a time: the same bytes in two members would be converted twice.
    SystemInputData oneInput;
    oneInput.core = block;
    ProbeSetCore oneProbeSet;
    oneProbeSet.solveTable = block;
    for (SwapMode mode : {kSwapToForeign, kSwapFromForeign})
    {
        ConvertSystemInputData(mode, oneInput);
        ConvertProbeSetCore(mode, oneProbeSet);
        DataBlockRef index = block;
        ConvertIndexBlock(index, mode);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QuietFuzzLog();
    if (size < 1)
        return 0;
    const uint16_t type = LightingDataBlockSeedType(data[0]);
    std::vector<uint8_t> bytes(data + 1, data + size);
    const int32_t byteSize = int32_t(bytes.size());
    uint8_t* block = bytes.empty() ? nullptr : bytes.data();

    const bool sound = CheckDataBlockBytes(type, block, byteSize) == nullptr;
    const std::vector<uint8_t> before = bytes;
    const bool there = ConvertDataBlockBytes(1, type, block, byteSize, "Fuzz");
    // A block the check refuses is refused by the conversion too, untouched.
    if (!sound)
        FUZZ_CHECK(!there && bytes == before);
    ConvertDataBlockBytes(2, type, block, byteSize, "Fuzz");
    ConvertIndexBlockHeaderBytes(2, block, byteSize, "Fuzz");
    ConvertIndexBlockBodyBytes(2, block, byteSize, "Fuzz");

    bytes = before;
    ThroughObjects(bytes, type);
    return 0;
}
