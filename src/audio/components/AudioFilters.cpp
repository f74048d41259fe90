#include "audio/components/AudioFilters.h"

#include "audio/components/ReverbZone.h"
#include "audio/components/SoundEmitter.h"
#include "audio/engine/AudioMemory.h"
#include "core/memory/NewTagged.h"
#include "object/Entity.h"
#include "object/types/TypeRegistry.h"
#include "platform/audio/AudioEngine.h"

#include <algorithm>
#include <cmath>

GANNET_DEFINE_TRANSFER_ENTRIES(DistortionFilter)
GANNET_DEFINE_TRANSFER_ENTRIES(EchoFilter)
GANNET_DEFINE_TRANSFER_ENTRIES(HighPassFilter)
GANNET_DEFINE_TRANSFER_ENTRIES(ChorusFilter)
GANNET_DEFINE_TRANSFER_ENTRIES(LowPassFilter)
GANNET_DEFINE_TRANSFER_ENTRIES(ReverbFilter)

namespace
{
// The effect type of each member.
constexpr int32_t kDistortionEffect = kAudioDspDistortion;
constexpr int32_t kEchoEffect = kAudioDspEcho;
constexpr int32_t kHighPassEffect = kAudioDspHighPass;
constexpr int32_t kChorusEffect = kAudioDspChorus;
constexpr int32_t kLowPassEffect = kAudioDspLowPass;
constexpr int32_t kReverbEffect = kAudioDspSfxReverb;
constexpr uint32_t kEchoMinDelay = 10;
constexpr uint32_t kEchoMaxDelay = 5000;
constexpr char kFilterTypeName[] = "AudioFilter";

// The engine while audio runs, else null.
AudioSystem* RunningEngine()
{
    AudioManager* manager = GetAudioManagerInstance();
    if (manager == nullptr || manager->IsAudioDisabled())
        return nullptr;
    return manager->GetEngineSystem();
}

// A value in its range; a value that is no number takes the lower bound.
float Clamped(float value, float low, float high)
{
    return value == value ? std::clamp(value, low, high) : low;
}

void SetSingleKey(KeyframeCurve& curve, float value)
{
    const Keyframe key(0.0f, value);
    curve.SetKeys(&key, 1);
}

bool SameCurve(const KeyframeCurve& a, const KeyframeCurve& b)
{
    if (a.GetKeyCount() != b.GetKeyCount() || a.GetStoredPreWrapMode() != b.GetStoredPreWrapMode() ||
        a.GetStoredPostWrapMode() != b.GetStoredPostWrapMode() || a.GetRotationOrder() != b.GetRotationOrder())
        return false;
    for (uint32_t i = 0; i < a.GetKeyCount(); ++i)
    {
        const Keyframe& x = a.GetKey(i);
        const Keyframe& y = b.GetKey(i);
        if (x.time != y.time || x.value != y.value || x.inSlope != y.inSlope || x.outSlope != y.outSlope)
            return false;
    }
    return true;
}
} // namespace

// ---- AudioFilter ---------------------------------------------------------------------------------

AudioFilter::~AudioFilter()
{
    // The engine frees every effect with its system; one still running has
    // to let this one go, so no unit keeps a record that is gone.
    if (effect != nullptr && RunningEngine() != nullptr)
        ReleaseEffect();
}

void AudioFilter::CreateEffect()
{
    AudioSystem* engine = RunningEngine();
    if (engine == nullptr || effect != nullptr || effectType == kNoBuiltinEffectType)
        return;
    if (GANNET_CHECK_AUDIO(engine->createDSPByType(effectType, &effect)) != kAudioOk)
    {
        effect = nullptr;
        return;
    }
    record = AudioDspUserRecord{};
    record.owner = this;
    record.typeName = kFilterTypeName;
    effect->setUserData(&record);
    effect->setBypass(!IsFilterEnabled());
}

AudioDsp* AudioFilter::GetEffect()
{
    if (RunningEngine() == nullptr)
        return nullptr;
    CreateEffect();
    return effect;
}

void AudioFilter::ReleaseEffect()
{
    if (effect == nullptr)
        return;
    GANNET_CHECK_AUDIO(effect->release());
    effect = nullptr;
    record = AudioDspUserRecord{};
}

void AudioFilter::AttachToUpdater()
{
    if (RunningEngine() == nullptr)
        return;
    CreateEffect();
    Apply();
    if (effect != nullptr)
        effect->setBypass(false);
}

void AudioFilter::DetachFromUpdater()
{
    if (effect != nullptr && RunningEngine() != nullptr)
        effect->setBypass(true);
}

void AudioFilter::WakeAfterLoad(int32_t mode)
{
    Super::WakeAfterLoad(mode);
    Apply();
}

void AudioFilter::SendParameter(int32_t index, float value)
{
    if (effect != nullptr && RunningEngine() != nullptr)
        effect->setParameter(index, value);
}

// ---- DistortionFilter ----------------------------------------------------------------------------

DistortionFilter::DistortionFilter(MemoryCategory category, int32_t creationMode)
    : AudioFilter(category, creationMode, kDistortionEffect)
{
}

void DistortionFilter::Apply()
{
    SendParameter(0, level);
}

void DistortionFilter::CheckConsistency()
{
    Super::CheckConsistency();
    level = Clamped(level, 0.0f, kAudioUnitLevel);
}

void DistortionFilter::Reset()
{
    Super::Reset();
    level = kAudioHalfLevel;
}

void DistortionFilter::SetLevel(float value)
{
    level = Clamped(value, 0.0f, kAudioUnitLevel);
    Apply();
}

// ---- EchoFilter ----------------------------------------------------------------------------------

EchoFilter::EchoFilter(MemoryCategory category, int32_t creationMode) : AudioFilter(category, creationMode, kEchoEffect)
{
}

void EchoFilter::Apply()
{
    // Parameter 2 (the channel count) is the engine's own.
    SendParameter(0, float(delay));
    SendParameter(1, decayRatio);
    SendParameter(3, dryMix);
    SendParameter(4, wetMix);
}

void EchoFilter::CheckConsistency()
{
    Super::CheckConsistency();
    delay = std::clamp(delay, kEchoMinDelay, kEchoMaxDelay);
    decayRatio = Clamped(decayRatio, 0.0f, kAudioUnitLevel);
    dryMix = Clamped(dryMix, 0.0f, kAudioUnitLevel);
    wetMix = Clamped(wetMix, 0.0f, kAudioUnitLevel);
}

void EchoFilter::Reset()
{
    Super::Reset();
    delay = 500;
    decayRatio = kAudioHalfLevel;
    dryMix = wetMix = kAudioUnitLevel;
}

void EchoFilter::SetDelay(uint32_t value)
{
    delay = std::clamp(value, kEchoMinDelay, kEchoMaxDelay);
    Apply();
}

void EchoFilter::SetDecayRatio(float value)
{
    decayRatio = Clamped(value, 0.0f, kAudioUnitLevel);
    Apply();
}

void EchoFilter::SetDryMix(float value)
{
    dryMix = Clamped(value, 0.0f, kAudioUnitLevel);
    Apply();
}

void EchoFilter::SetWetMix(float value)
{
    wetMix = Clamped(value, 0.0f, kAudioUnitLevel);
    Apply();
}

// ---- HighPassFilter ------------------------------------------------------------------------------

HighPassFilter::HighPassFilter(MemoryCategory category, int32_t creationMode)
    : AudioFilter(category, creationMode, kHighPassEffect)
{
}

void HighPassFilter::Apply()
{
    SendParameter(0, cutoff);
    SendParameter(1, resonance);
}

void HighPassFilter::CheckConsistency()
{
    Super::CheckConsistency();
    cutoff = Clamped(cutoff, kAudioRolloffBound, kHighPassMaxCutoff);
    resonance = Clamped(resonance, kAudioUnitLevel, kAudioRolloffBound);
}

void HighPassFilter::Reset()
{
    Super::Reset();
    cutoff = kAudioDefaultCutoff;
    resonance = kAudioUnitLevel;
}

void HighPassFilter::SetCutoffFrequency(float value)
{
    cutoff = Clamped(value, kAudioRolloffBound, kHighPassMaxCutoff);
    Apply();
}

void HighPassFilter::SetResonance(float value)
{
    resonance = Clamped(value, kAudioUnitLevel, kAudioRolloffBound);
    Apply();
}

// ---- ChorusFilter --------------------------------------------------------------------------------

namespace
{
struct ChorusBounds
{
    float low, high;
};
constexpr ChorusBounds kChorusBounds[7] = {
    {0.0f, kAudioUnitLevel}, {0.0f, kAudioUnitLevel},           {0.0f, kAudioUnitLevel},
    {0.0f, kAudioUnitLevel}, {kAudioSmallestTime, kAudioDiffusionBound}, {0.0f, kAudioTimeAndFrequencyBound},
    {0.0f, kAudioUnitLevel},
};
} // namespace

ChorusFilter::ChorusFilter(MemoryCategory category, int32_t creationMode)
    : AudioFilter(category, creationMode, kChorusEffect)
{
}

void ChorusFilter::Apply()
{
    const float values[7] = {dryMix, wetMix1, wetMix2, wetMix3, delay, rate, depth};
    for (int32_t i = 0; i < 7; ++i)
        SendParameter(i, values[i]);
}

void ChorusFilter::CheckConsistency()
{
    Super::CheckConsistency();
    float* fields[7] = {&dryMix, &wetMix1, &wetMix2, &wetMix3, &delay, &rate, &depth};
    for (int i = 0; i < 7; ++i)
        *fields[i] = Clamped(*fields[i], kChorusBounds[i].low, kChorusBounds[i].high);
}

void ChorusFilter::Reset()
{
    Super::Reset();
    dryMix = wetMix1 = wetMix2 = wetMix3 = kAudioHalfLevel;
    delay = kChorusDefaultDelay;
    rate = kChorusDefaultRate;
    depth = kChorusDefaultDepth;
}

void ChorusFilter::SetParameter(int32_t index, float value)
{
    if (index < 0 || index >= 7)
        return;
    float* fields[7] = {&dryMix, &wetMix1, &wetMix2, &wetMix3, &delay, &rate, &depth};
    *fields[index] = Clamped(value, kChorusBounds[index].low, kChorusBounds[index].high);
    Apply();
}

// ---- LowPassFilter -------------------------------------------------------------------------------

LowPassFilter::LowPassFilter(MemoryCategory category, int32_t creationMode)
    : AudioFilter(category, creationMode, kLowPassEffect)
{
}

void LowPassFilter::Apply()
{
    // The cut-off comes from the listener's and the emitters' updates.
    SendParameter(1, resonance);
}

void LowPassFilter::CheckConsistency()
{
    Super::CheckConsistency();
    resonance = Clamped(resonance, kAudioUnitLevel, kAudioRolloffBound);
    if (cutoffCurve.GetKeyCount() == 0)
        SetSingleKey(cutoffCurve, kLowPassDefaultLevel);
}

void LowPassFilter::Reset()
{
    Super::Reset();
    resonance = kAudioUnitLevel;
    upgradeCurve = false;
    cutoffCurve.SetKeys(nullptr, 0);
    CheckConsistency();
}

void LowPassFilter::WakeAfterLoad(int32_t mode)
{
    Super::WakeAfterLoad(mode);
    if (!upgradeCurve)
        return;
    SoundEmitter* emitter = nullptr;
    if (Entity* entity = GetEntity())
        for (uint32_t i = 0; i < entity->GetComponentCount() && emitter == nullptr; ++i)
            emitter = dynamic_cast<SoundEmitter*>(entity->GetComponentAtIndex(i));
    // A stored distance of 0 would divide by zero: such a curve keeps its times.
    if (emitter != nullptr && emitter->GetMaxDistance() > 0.0f)
        cutoffCurve.ScaleTime(float(kAudioUnitLevelD / double(emitter->GetMaxDistance())));
}

float LowPassFilter::GetCutoffFrequency() const
{
    const float value = cutoffCurve.GetKeyCount() != 0 ? cutoffCurve.GetKey(0).value : 0.0f;
    return float(Clamped(value, 0.0f, kAudioUnitLevel) * kLowPassCutoffScale + kLowPassCutoffBase);
}

void LowPassFilter::SetCutoffFrequency(float hertz)
{
    const float value = float((double(hertz) - kLowPassCutoffBase) / kLowPassCutoffScale);
    SetSingleKey(cutoffCurve, Clamped(value, 0.0f, kAudioUnitLevel));
}

void LowPassFilter::SetResonance(float value)
{
    resonance = Clamped(value, kAudioUnitLevel, kAudioRolloffBound);
    Apply();
}

void LowPassFilter::SetCutoffParameter(float hertz)
{
    SendParameter(0, hertz);
}

void LowPassFilter::SetCustomCutoffCurve(const KeyframeCurve& curve)
{
    if (SameCurve(cutoffCurve, curve))
        return;
    cutoffCurve.Assign(curve);
    cutoffCurve.RemoveNonFiniteKeys();
    const uint32_t count = cutoffCurve.GetKeyCount();
    if (count == 0)
        return;
    // A curve that ends at time 0 (every single-key curve) cannot be stretched onto the unit axis.
    const float last = cutoffCurve.GetKey(count - 1).time;
    if (std::isfinite(last) && last > 0.0f)
        cutoffCurve.ScaleTime(float(kAudioUnitLevelD / double(last)));
}

KeyframeCurve* LowPassFilter::GetCustomCutoffCurve() const
{
    KeyframeCurve* copy = NewTagged<KeyframeCurve>(kAudioObjectCategory);
    if (copy == nullptr)
        return nullptr;
    copy->SetKeys(cutoffCurve.GetKeys().data(), cutoffCurve.GetKeyCount());
    copy->RemoveNonFiniteKeys();
    return copy;
}

float LowPassFilter::EvaluateDistanceCurve(float t, bool normalised)
{
    const uint32_t count = cutoffCurve.GetKeyCount();
    if (count == 0)
        return 0.0f;
    if (count == 1 || !normalised)
        return cutoffCurve.GetKey(0).value;
    return cutoffCurve.Evaluate(t);
}

// ---- ReverbFilter --------------------------------------------------------------------------------

namespace
{
struct ReverbBounds
{
    float low, high;
};
// By effect parameter index, 0 to 13; reflections delay (6) is not clamped.
constexpr ReverbBounds kReverbBounds[14] = {
    {kAudioLevelFloor, 0.0f},
    {kAudioLevelFloor, 0.0f},
    {kAudioLevelFloor, 0.0f},
    {kAudioSmallestTime, kAudioTimeAndFrequencyBound},
    {kAudioSmallestTime, kReverbMaxHfRatio},
    {kAudioLevelFloor, kReverbMaxReflections},
    {-INFINITY, INFINITY},
    {kAudioLevelFloor, kReverbMaxLevel},
    {0.0f, kAudioSmallestTime},
    {0.0f, kAudioDiffusionBound},
    {0.0f, kAudioDiffusionBound},
    {kAudioTimeAndFrequencyBound, kReverbMaxHfReference},
    {kAudioLevelFloor, 0.0f},
    {kAudioTimeAndFrequencyBound, kReverbMaxLfReference},
};

float* ReverbField(ReverbFilter& f, int32_t index)
{
    float* fields[14] = {&f.dryLevel,     &f.room,        &f.roomHF,     &f.decayTime,        &f.decayHFRatio,
                         &f.reflectionsLevel, &f.reflectionsDelay, &f.reverbLevel, &f.reverbDelay, &f.diffusion,
                         &f.density,      &f.hfReference, &f.roomLF,     &f.lfReference};
    return fields[index];
}
} // namespace

ReverbFilter::ReverbFilter(MemoryCategory category, int32_t creationMode)
    : AudioFilter(category, creationMode, kReverbEffect)
{
}

void ReverbFilter::CopyPreset()
{
    // Negative numbers lie outside the table: they are user values, as 27.
    if (preset < 0 || preset >= kReverbPresetCount)
        return;
    const ReverbProperties& p = GetReverbPreset(preset);
    room = float(p.room);
    roomHF = float(p.roomHF);
    roomLF = float(p.roomLF);
    decayTime = p.decayTime;
    decayHFRatio = p.decayHFRatio;
    reflectionsLevel = float(p.reflections);
    reverbLevel = float(p.reverb);
    reverbDelay = p.reverbDelay;
    diffusion = p.diffusion;
    density = p.density;
    hfReference = p.hfReference;
    lfReference = p.lfReference;
}

void ReverbFilter::Apply()
{
    CopyPreset();
    for (int32_t i = 0; i < 14; ++i)
        SendParameter(i, *ReverbField(*this, i));
}

void ReverbFilter::CheckConsistency()
{
    Super::CheckConsistency();
    for (int32_t i = 0; i < 14; ++i)
        if (i != 6)
            *ReverbField(*this, i) = Clamped(*ReverbField(*this, i), kReverbBounds[i].low, kReverbBounds[i].high);
    roomRolloff = Clamped(roomRolloff, kAudioLevelFloor, 0.0f);
}

void ReverbFilter::Reset()
{
    Super::Reset();
    dryLevel = room = roomHF = reverbLevel = roomLF = reflectionsDelay = 0.0f;
    roomRolloff = kAudioRolloffBound;
    decayTime = kAudioUnitLevel;
    decayHFRatio = kAudioHalfLevel;
    reflectionsLevel = kAudioLevelFloor;
    reverbDelay = kReverbDefaultDelay;
    diffusion = density = kAudioDiffusionBound;
    hfReference = kAudioDefaultCutoff;
    lfReference = kReverbDefaultLfReference;
    preset = kReverbUserPreset;
}

void ReverbFilter::SetPreset(int32_t number)
{
    preset = number;
    CopyPreset();
    Apply();
}

void ReverbFilter::SetParameter(int32_t index, float value)
{
    if (index < 0 || index >= 14)
        return;
    *ReverbField(*this, index) = index == 6 ? value : Clamped(value, kReverbBounds[index].low, kReverbBounds[index].high);
    Apply();
}

void ReverbFilter::SetRoomRolloff(float value)
{
    roomRolloff = Clamped(value, kAudioLevelFloor, 0.0f);
}

// ---- registration --------------------------------------------------------------------------------

bool RegisterAudioFilterClass(int32_t persistentClassId)
{
    switch (persistentClassId)
    {
    case kAudioFilterClassId: RegisterClass<AudioFilter>({kAudioFilterClassId, "AudioFilter", "", true}); return true;
    case kReverbFilterClassId: RegisterClass<ReverbFilter>({kReverbFilterClassId, "ReverbFilter"}); return true;
    case kHighPassFilterClassId: RegisterClass<HighPassFilter>({kHighPassFilterClassId, "HighPassFilter"}); return true;
    case kChorusFilterClassId: RegisterClass<ChorusFilter>({kChorusFilterClassId, "ChorusFilter"}); return true;
    case kEchoFilterClassId: RegisterClass<EchoFilter>({kEchoFilterClassId, "EchoFilter"}); return true;
    case kLowPassFilterClassId: RegisterClass<LowPassFilter>({kLowPassFilterClassId, "LowPassFilter"}); return true;
    case kDistortionFilterClassId:
        RegisterClass<DistortionFilter>({kDistortionFilterClassId, "DistortionFilter"});
        return true;
    case kReverbZoneClassId: RegisterClass<ReverbZone>({kReverbZoneClassId, "ReverbZone"}); return true;
    default: return false;
    }
}
