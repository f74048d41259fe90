// Reading the sound emitter with the binary reader, the byte-swapped reader and
// the layout-tree reader over the current layout and over the layouts of the
// first two stored versions. Whatever the input, the consistency rules hold
// afterwards, no curve keeps a key time that is not finite, and the emitter
// writes back.
#include "FuzzSupport.h"
#include "TransferFuzzSupport.h"
#include "audio/components/SoundEmitter.h"
#include "object/Behaviour.h"
#include "object/Component.h"
#include "object/ContentObject.h"
#include "object/Entity.h"
#include "object/serialize/ByteArrayBlockSource.h"
#include "object/serialize/LayoutTreeReader.h"

#include <cmath>

namespace
{
// The older stored forms, only to build their layouts.
class EmitterFormV1 : public SoundBehaviour
{
    GANNET_CLASS(EmitterFormV1, SoundBehaviour)
    GANNET_TRANSFER_ENTRIES()
public:
    using SoundBehaviour::SoundBehaviour;
    // The order, names and types of these entries make up the first form's layout, so a changed
    // entry means the bytes are read as some other layout.
    template <class Pass> void Transfer(Pass& pass)
    {
        pass.SetVersion(1);
        Super::Transfer(pass);
        TransferObjectRef(pass, clip, "m_Clip", "PPtr<SoundClip>", 0);
        // The same member stands in for m_PlayOnAwake here and m_Loop below; the layout takes the
        // entries' names and types, not what the member holds.
        TransferField(pass, flag, "m_PlayOnAwake");
        pass.Align();
        TransferField(pass, values[0], "m_Volume");
        TransferField(pass, values[1], "m_Pitch");
        TransferField(pass, values[2], "m_RolloffFactor");
        TransferField(pass, values[3], "m_MinVolume");
        TransferField(pass, values[4], "m_MaxVolume");
        TransferField(pass, flag, "m_Loop");
        pass.Align();
    }
    InstanceId clip = 0;
    bool flag = false;
    float values[5] = {};
};
GANNET_DEFINE_TRANSFER_ENTRIES(EmitterFormV1)

class EmitterFormV2 : public SoundEmitter
{
    GANNET_CLASS(EmitterFormV2, SoundEmitter)
    GANNET_TRANSFER_ENTRIES()
public:
    using SoundEmitter::SoundEmitter;
    template <class Pass> void Transfer(Pass& pass)
    {
        // The version-4 fields under version 2.
        SoundEmitter::Transfer(pass);
        // Set after the base transfer, so that 2 is the last version the pass is given.
        pass.SetVersion(2);
    }
};
GANNET_DEFINE_TRANSFER_ENTRIES(EmitterFormV2)

void CheckCurve(const KeyframeCurve& curve, float upper)
{
    FUZZ_CHECK(curve.GetKeyCount() >= 1);
    for (uint32_t i = 0; i < curve.GetKeyCount(); ++i)
        FUZZ_CHECK(std::isfinite(curve.GetKey(i).time));
    // Only a lone key has its value held to 0..upper, and a NaN there fails both comparisons.
    // Curves of two or more keys are checked for finite times alone.
    if (curve.GetKeyCount() == 1)
        FUZZ_CHECK(curve.GetKey(0).value >= 0.0f && curve.GetKey(0).value <= upper);
}

// Runs on the emitter after each read. The ranges are asserted only once CheckConsistency has run,
// since the raw input may hold any value.
void Check(SoundEmitter& emitter)
{
    emitter.CheckConsistency();
    FUZZ_CHECK(emitter.volume >= 0.0f && emitter.volume <= kAudioUnitLevel);
    FUZZ_CHECK(emitter.priority >= 0 && emitter.priority <= 256);
    FUZZ_CHECK(emitter.pitch >= kEmitterMinPitch && emitter.pitch <= kEmitterMaxPitch);
    FUZZ_CHECK(emitter.dopplerLevel >= 0.0f && emitter.dopplerLevel <= kEmitterMaxDopplerLevel);
    FUZZ_CHECK(emitter.minDistance >= 0.0f);
    // The sum is made in double and then rounded to float, the precision maxDistance is compared
    // in. At a minDistance of 1e9 neighbouring floats lie 64 apart, so a gap below 32 rounds away
    // and a maxDistance equal to minDistance passes.
    FUZZ_CHECK(emitter.maxDistance >= float(double(emitter.minDistance) + kEmitterMinDistanceGap));
    CheckCurve(emitter.customRolloffCurve, kAudioUnitLevel);
    CheckCurve(emitter.panLevelCurve, kAudioUnitLevel);
    CheckCurve(emitter.spreadCurve, kAudioUnitLevel);
    CheckCurve(emitter.reverbSendCurve, kEmitterMaxReverbSend);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A static initializer, so the classes are registered once per process and not again for each
    // input.
    static const bool ready = []
    {
        QuietFuzzLog();
        InitObjectSystem();
        RegisterContentObjectClass();
        RegisterComponentClass();
        RegisterBehaviourClass();
        RegisterSoundBehaviourClass(kSoundBehaviourClassId);
        RegisterSoundBehaviourClass(kSoundEmitterClassId);
        RegisterClass<EmitterFormV1>({9001, "SoundEmitter"});
        RegisterClass<EmitterFormV2>({9002, "SoundEmitter"});
        // Comes after the last registration, so that the tables are built with both older forms
        // present.
        GetTypeRegistry()->BuildIdTables();
        return true;
    }();
    FUZZ_CHECK(ready);
    const std::vector<uint8_t> bytes(data, data + size);
    ForEachReadPass<SoundEmitter>(bytes, [](auto&& read) { ReadCheckAndWrite<SoundEmitter>(read, Check); });
    // The same bytes are now taken as stored in the first form and read through its layout into a
    // current SoundEmitter, so converted data must meet the same ranges in Check.
    ReadCheckAndWrite<SoundEmitter>([&](SoundEmitter& e) { ReadThroughLayoutOf<EmitterFormV1>(e, bytes, 0); }, Check);
    ReadCheckAndWrite<SoundEmitter>([&](SoundEmitter& e) { ReadThroughLayoutOf<EmitterFormV2>(e, bytes, 0); }, Check);
    return 0;
}
