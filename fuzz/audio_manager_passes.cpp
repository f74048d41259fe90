// Reading the audio settings of manager slot 3 with the binary reader, the
// byte-swapped reader and the layout-tree reader. Whatever the input, the
// consistency check leaves every setting in its range, and the manager
// writes back.
#include "FuzzSupport.h"
#include "ManagerClassesFuzzSupport.h"
#include "TransferFuzzSupport.h"
#include "audio/engine/AudioEngineModule.h"
#include "audio/engine/AudioManager.h"
#include "object/MessageRegistry.h"
#include "object/serialize/LayoutTreeReader.h"

#include <cmath>

namespace
{

// Runs for each of the three reads below. Each float bound is a pair of comparisons that must
// hold, and a comparison with NaN is false, so a NaN that outlived CheckConsistency fails here
// just as an out-of-range value does.
void Check(AudioManager& manager)
{
    manager.CheckConsistency();
    FUZZ_CHECK(manager.volume >= 0.0f && manager.volume <= kAudioUnitLevel);
    FUZZ_CHECK(manager.rolloffScale >= 0.0f && manager.rolloffScale <= kAudioSettingBound);
    FUZZ_CHECK(manager.dopplerFactor >= 0.0f && manager.dopplerFactor <= kAudioSettingBound);
    // Speaker mode and both voice counts start at 1, while sample rate and buffer size may be 0.
    FUZZ_CHECK(manager.speakerMode >= 1 && manager.speakerMode <= 7);
    FUZZ_CHECK(manager.sampleRate >= 0 && manager.sampleRate <= 96000);
    FUZZ_CHECK(manager.dspBufferSize >= 0 && manager.dspBufferSize <= 8192);
    FUZZ_CHECK(manager.virtualVoiceCount >= 1 && manager.virtualVoiceCount <= 4095);
    FUZZ_CHECK(manager.realVoiceCount >= 1 && manager.realVoiceCount <= 255);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A function-local static, so the lambda runs once per process, on the first input. The class
    // registrations come before BuildIdTables so that the tables cover them, and the message
    // registry is set up from the type registry last.
    static const bool ready = []
    {
        QuietFuzzLog();
        InitObjectSystem();
        CreateFormerFieldNameRegistry();
        RegisterManagerBaseClasses();
        RegisterAudioEngineClasses();
        GetTypeRegistry()->BuildIdTables();
        GetMessageRegistry().Init(GetTypeRegistry(), SceneObject::GetClassTypeInfo());
        return true;
    }();
    FUZZ_CHECK(ready);
    // One copy feeds all three passes, so each reader starts from the same input.
    const std::vector<uint8_t> bytes(data, data + size);
    ReadCheckAndWrite<AudioManager>([&](AudioManager& m) { ReadWith(bytes, [&](auto& r) { m.Transfer(r); }); },
                                    Check);
    ReadCheckAndWrite<AudioManager>(
        [&](AudioManager& m)
        { ReadWith<SwappedBinaryReader>(bytes, [&](auto& r) { m.Transfer(r); }, kTransferSwapBytes); },
        Check);
    ReadCheckAndWrite<AudioManager>([&](AudioManager& m) { ReadByName(m, bytes, 0); }, Check);
    return 0;
}
