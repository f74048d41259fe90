// Reading the quality levels of manager slot 11 with the binary reader, the
// byte-swapped reader and the layout-tree reader. Whatever the input, a read
// and validated manager holds at least one level, a current level inside the
// list and every validated field in its range, and writes back.
#include "FuzzSupport.h"
#include "ManagerClassesFuzzSupport.h"
#include "TransferFuzzSupport.h"
#include "app/quality/QualityLevels.h"
#include "object/serialize/LayoutTreeReader.h"

namespace
{

void Check(QualityLevels& manager)
{
    manager.Validate();
    const std::vector<QualityLevel>& levels = manager.GetLevels();
    FUZZ_CHECK(!levels.empty());
    FUZZ_CHECK(manager.GetCurrentLevelIndex() >= 0 && size_t(manager.GetCurrentLevelIndex()) < levels.size());
    for (const QualityLevel& level : levels)
    {
        FUZZ_CHECK(level.shadowCascadeCount == 1 || level.shadowCascadeCount == 2 || level.shadowCascadeCount == 4);
        FUZZ_CHECK(level.backBufferSamples == 0 || level.backBufferSamples == 2 || level.backBufferSamples == 4 ||
                   level.backBufferSamples == 8);
        FUZZ_CHECK(level.textureMipSkip >= 0 && level.textureMipSkip <= 10);
        FUZZ_CHECK(level.vsyncCount >= 0 && level.vsyncCount <= 2);
        FUZZ_CHECK(level.lodLevelLimit >= 0 && level.lodLevelLimit <= 7);
        FUZZ_CHECK(level.lodScale > kLodScaleThreshold);
        FUZZ_CHECK(level.reservedFloat == QualityLevel().reservedFloat);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = []
    {
        QuietFuzzLog();
        InitObjectSystem();
        RegisterManagerBaseClasses();
        RegisterClass<QualityLevels>({kQualityLevelsClassId, "QualityLevels", "", false, true});
        GetTypeRegistry()->BuildIdTables();
        return true;
    }();
    FUZZ_CHECK(ready);
    const std::vector<uint8_t> bytes(data, data + size);
    ReadCheckAndWrite<QualityLevels>([&](QualityLevels& m) { ReadWith(bytes, [&](auto& r) { m.Transfer(r); }); },
                                     Check);
    ReadCheckAndWrite<QualityLevels>(
        [&](QualityLevels& m)
        { ReadWith<SwappedBinaryReader>(bytes, [&](auto& r) { m.Transfer(r); }, kTransferSwapBytes); },
        Check);
    ReadCheckAndWrite<QualityLevels>([&](QualityLevels& m) { ReadByName(m, bytes, 0); }, Check);
    return 0;
}
