// Reading a procedural package with each reading pass (binary, byte-swapped,
// and by name against the class's current layout), then waking it. Whatever
// the input, nothing crashes, a stored byte count never asks for more than
// the input holds, and the package writes back.
#include "FuzzSupport.h"
#include "TransferFuzzSupport.h"
#include "object/ContentObject.h"
#include "resources/procedural/ProceduralPackage.h"

namespace
{

void CheckProceduralPackage(ProceduralPackage& package, size_t inputSize)
{
    package.WakeAfterLoad(0);
    if (PackageData* data = package.GetPackageData())
    {
        FUZZ_CHECK(data->ownerId == package.GetInstanceId());
        FUZZ_CHECK(data->bytes.size() <= inputSize);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = []
    {
        QuietFuzzLog();
        if (GetTypeRegistry())
            ShutdownObjectSystem();
        InitObjectSystem();
        RegisterContentObjectClass();
        RegisterAssetClass();
        RegisterProceduralPackage();
        GetTypeRegistry()->BuildIdTables();
        return true;
    }();
    (void)ready;
    const std::vector<uint8_t> bytes(data, data + size);
    ForEachReadPass<ProceduralPackage>(
        bytes,
        [size](auto&& read)
        {
            ReadCheckAndWrite<ProceduralPackage>(read,
                                                 [size](ProceduralPackage& p) { CheckProceduralPackage(p, size); });
        });
    return 0;
}
