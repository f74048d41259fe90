// Reading the six audio filters and the reverb zone with the binary reader,
// the byte-swapped reader and the layout-tree reader. Whatever the input, each
// consistency check leaves every field in its range, the low-pass curve keeps
// at least one key, and each object writes back.
#include "FuzzSupport.h"
#include "TransferFuzzSupport.h"
#include "audio/components/AudioFilters.h"
#include "audio/components/ReverbZone.h"
#include "object/Behaviour.h"
#include "object/Component.h"
#include "object/ContentObject.h"

#include <cmath>

namespace
{
// Both bounds are inclusive. A NaN fails both comparisons and gives false, so every check built on
// this also rejects NaN without a separate test.
bool Within(float value, float low, float high)
{
    return value >= low && value <= high;
}

void CheckDistortion(DistortionFilter& f)
{
    f.CheckConsistency();
    FUZZ_CHECK(Within(f.level, 0.0f, kAudioUnitLevel));
}

void CheckEcho(EchoFilter& f)
{
    f.CheckConsistency();
    // The limits themselves pass: 10 and 5000 are accepted, 9 and 5001 are not.
    FUZZ_CHECK(f.delay >= 10 && f.delay <= 5000);
    FUZZ_CHECK(Within(f.decayRatio, 0.0f, kAudioUnitLevel));
    FUZZ_CHECK(Within(f.dryMix, 0.0f, kAudioUnitLevel) && Within(f.wetMix, 0.0f, kAudioUnitLevel));
}

void CheckHighPass(HighPassFilter& f)
{
    f.CheckConsistency();
    FUZZ_CHECK(Within(f.cutoff, kAudioRolloffBound, kHighPassMaxCutoff));
    // The lower bound here is the unit level, not zero as for the mixes and levels of the other
    // filters.
    FUZZ_CHECK(Within(f.resonance, kAudioUnitLevel, kAudioRolloffBound));
}

void CheckChorus(ChorusFilter& f)
{
    f.CheckConsistency();
    for (float mix : {f.dryMix, f.wetMix1, f.wetMix2, f.wetMix3})
        FUZZ_CHECK(Within(mix, 0.0f, kAudioUnitLevel));
    // These three are only required to be finite; no range is checked for them, unlike the mixes
    // above.
    FUZZ_CHECK(std::isfinite(f.delay) && std::isfinite(f.rate) && std::isfinite(f.depth));
}

void CheckLowPass(LowPassFilter& f)
{
    f.CheckConsistency();
    FUZZ_CHECK(Within(f.resonance, kAudioUnitLevel, kAudioRolloffBound));
    // The key count is checked before the cutoff frequency is asked for, so an empty curve is
    // reported here and not as a bad frequency.
    FUZZ_CHECK(f.GetCutoffCurve().GetKeyCount() >= 1);
    FUZZ_CHECK(Within(f.GetCutoffFrequency(), float(kLowPassCutoffBase),
                      float(kLowPassCutoffBase + kLowPassCutoffScale)));
}

void CheckReverb(ReverbFilter& f)
{
    f.CheckConsistency();
    FUZZ_CHECK(Within(f.roomRolloff, kAudioLevelFloor, 0.0f));
    for (float level : {f.dryLevel, f.room, f.roomHF, f.roomLF})
        FUZZ_CHECK(Within(level, kAudioLevelFloor, 0.0f));
    FUZZ_CHECK(Within(f.decayTime, kAudioSmallestTime, kAudioTimeAndFrequencyBound));
    FUZZ_CHECK(Within(f.reverbLevel, kAudioLevelFloor, kReverbMaxLevel));
    FUZZ_CHECK(Within(f.diffusion, 0.0f, kAudioDiffusionBound) && Within(f.density, 0.0f, kAudioDiffusionBound));
}

void CheckZone(ReverbZone& z)
{
    z.CheckConsistency();
    // The two distances are checked as a pair: 5 and 5 pass, 5 and 3 fail. A NaN in either one
    // fails too, since it makes its comparison false.
    FUZZ_CHECK(z.minDistance >= 0.0f && z.maxDistance >= z.minDistance);
    FUZZ_CHECK(z.room >= -10000 && z.room <= 0 && z.roomHF >= -10000 && z.roomHF <= 0);
    FUZZ_CHECK(z.roomLF >= -10000 && z.roomLF <= 0);
    FUZZ_CHECK(z.reflections >= -10000 && z.reflections <= 1000);
    FUZZ_CHECK(z.reverb >= -10000 && z.reverb <= 2000);
    FUZZ_CHECK(Within(z.decayTime, kAudioSmallestTime, kAudioTimeAndFrequencyBound));
    FUZZ_CHECK(Within(z.diffusion, 0.0f, kAudioDiffusionBound) && Within(z.density, 0.0f, kAudioDiffusionBound));
}

// T is named by the caller and Check is deduced. The inner lambda is generic because the read
// callable it receives may differ in type from pass to pass.
template <class T, class Check> void EveryPass(const std::vector<uint8_t>& bytes, Check check)
{
    ForEachReadPass<T>(bytes, [&](auto&& read) { ReadCheckAndWrite<T>(read, check); });
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The static initializer runs on the first input only, so the registered classes stay in place
    // for all later inputs of the process. The id tables are built after the last registration.
    static const bool ready = []
    {
        QuietFuzzLog();
        InitObjectSystem();
        RegisterContentObjectClass();
        RegisterComponentClass();
        RegisterBehaviourClass();
        for (int32_t id : kAudioFilterClassIds)
            RegisterAudioFilterClass(id);
        GetTypeRegistry()->BuildIdTables();
        return true;
    }();
    FUZZ_CHECK(ready);
    const std::vector<uint8_t> bytes(data, data + size);
    // Each class reads the same bytes from the start, so one input exercises all seven; an empty
    // input still runs every pass.
    EveryPass<DistortionFilter>(bytes, CheckDistortion);
    EveryPass<EchoFilter>(bytes, CheckEcho);
    EveryPass<HighPassFilter>(bytes, CheckHighPass);
    EveryPass<ChorusFilter>(bytes, CheckChorus);
    EveryPass<LowPassFilter>(bytes, CheckLowPass);
    EveryPass<ReverbFilter>(bytes, CheckReverb);
    EveryPass<ReverbZone>(bytes, CheckZone);
    return 0;
}
