// Reading sound clip assets (SoundSample and SoundClip) with the binary
// reader, the byte-swapped reader and the layout-tree reader. Whatever the
// input, the read stays inside the bytes, the open mode answers at most one of
// the three ways to create a sound, and the clip writes back.
#include "FuzzSupport.h"
#include "TransferFuzzSupport.h"
#include "audio/engine/SoundClip.h"
#include "object/Asset.h"
#include "object/ContentObject.h"

namespace
{
template <class T> void Check(T& clip)
{
    const uint32_t mode = clip.ComputeOpenMode();
    const uint32_t create = mode & (kAudioModeCreateSample | kAudioModeCreateCompressedSample | kAudioModeCreateStream);
    // A stored load type outside 0..2 adds none (the engine then opens a sample).
    FUZZ_CHECK(create == kAudioModeCreateSample || create == kAudioModeCreateCompressedSample ||
               create == kAudioModeCreateStream || (create == 0 && (clip.loadType < 0 || clip.loadType > 2)));
    // Audio is off here: the queries answer the stored values.
    FUZZ_CHECK(clip.GetFrequency() == clip.frequency);
    FUZZ_CHECK(clip.GetChannels() == clip.channels);
    (void)clip.GetSampleCount();
    (void)clip.GetLength();
    SoundKey key;
    FUZZ_CHECK(clip.GetSoundKey(key));
    FUZZ_CHECK(key.text.size() == clip.resource.path.size());
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = []
    {
        QuietFuzzLog();
        InitObjectSystem();
        RegisterContentObjectClass();
        RegisterAssetClass();
        RegisterSoundClipClass(kSoundSampleClassId);
        RegisterSoundClipClass(kSoundClipClassId);
        GetTypeRegistry()->BuildIdTables();
        return true;
    }();
    FUZZ_CHECK(ready);
    const std::vector<uint8_t> bytes(data, data + size);
    ForEachReadPass<SoundSample>(bytes,
                                 [](auto&& read) { ReadCheckAndWrite<SoundSample>(read, Check<SoundSample>); });
    ForEachReadPass<SoundClip>(bytes, [](auto&& read) { ReadCheckAndWrite<SoundClip>(read, Check<SoundClip>); });
    return 0;
}
