// Reading a sound mixer, its groups and its snapshots with the binary reader,
// the byte-swapped reader and the layout-tree reader. Whatever the input, no
// reference list holds more entries than the input could carry, a mixer keeps
// constant data only when they pass the block check (a malformed block is
// freed at the read), its start snapshot and snapshot look-ups answer, and each
// object writes back.
#include "FuzzSupport.h"
#include "TransferFuzzSupport.h"
#include "audio/mixer/MixerConstantData.h"
#include "audio/mixer/SoundMixer.h"
#include "object/Asset.h"
#include "object/ContentObject.h"

namespace
{
// A stored reference is a 4-byte file id and an 8-byte path id.
constexpr size_t kStoredReferenceBytes = 12;

size_t g_InputSize = 0;

void CheckMixer(SoundMixer& mixer)
{
    FUZZ_CHECK(mixer.snapshots.size() * kStoredReferenceBytes <= g_InputSize);
    if (const MixerConstantData* data = mixer.GetConstantData())
        FUZZ_CHECK(FindMixerConstantDataFault(*data) == nullptr);
    mixer.CheckConsistency();
    FUZZ_CHECK(mixer.snapshots.empty() || mixer.startSnapshot != 0 || mixer.snapshots.front() == 0);
    (void)mixer.GetStartSnapshotIndex();
    (void)mixer.FindSnapshot("Start");
    (void)mixer.SuspendThreshold();
    // Audio is off here: nothing builds a runtime.
    FUZZ_CHECK(!mixer.EnsureRuntime());
    FUZZ_CHECK(mixer.GetRuntime() == nullptr);
}

void CheckGroup(MixerGroup& group)
{
    FUZZ_CHECK(group.children.size() * kStoredReferenceBytes <= g_InputSize);
}

void CheckSnapshot(MixerSnapshot&) {}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = []
    {
        QuietFuzzLog();
        InitObjectSystem();
        RegisterContentObjectClass();
        RegisterAssetClass();
        for (int32_t id : {kSoundMixerClassId, kMixerGroupClassId, kMixerSnapshotClassId})
            RegisterMixerClasses(id);
        GetTypeRegistry()->BuildIdTables();
        return true;
    }();
    FUZZ_CHECK(ready);
    g_InputSize = size;
    const std::vector<uint8_t> bytes(data, data + size);
    ForEachReadPass<SoundMixer>(bytes, [](auto&& read) { ReadCheckAndWrite<SoundMixer>(read, CheckMixer); });
    ForEachReadPass<MixerGroup>(bytes, [](auto&& read) { ReadCheckAndWrite<MixerGroup>(read, CheckGroup); });
    ForEachReadPass<MixerSnapshot>(bytes, [](auto&& read) { ReadCheckAndWrite<MixerSnapshot>(read, CheckSnapshot); });
    return 0;
}
