#pragma once

#include "audio/components/AudioEffectSources.h"
#include "audio/engine/AudioManager.h"
#include "math/curves/KeyframeCurve.h"
#include "object/Behaviour.h"
#include "object/serialize/KeyframeCurveTransfer.h"
#include "object/serialize/TransferEntries.h"
#include "object/serialize/ValueTransfers.h"

#include <cstdint>

constexpr int32_t kReverbFilterClassId = 164;
constexpr int32_t kHighPassFilterClassId = 165;
constexpr int32_t kChorusFilterClassId = 166;
constexpr int32_t kEchoFilterClassId = 168;
constexpr int32_t kLowPassFilterClassId = 169;
constexpr int32_t kDistortionFilterClassId = 170;
constexpr int32_t kAudioFilterClassId = 181;
constexpr int32_t kReverbZoneClassId = 167;

// The effect type of a filter without a built-in engine effect.
constexpr int32_t kNoBuiltinEffectType = 0x10000;

// Bounds and defaults shared by the filters and the reverb zone.
constexpr float kAudioHalfLevel = 0.5f;                       // default of half mixes and ratios
constexpr float kAudioRolloffBound = kAudioSettingBound;      // also the manager's rolloff range
constexpr float kAudioLevelFloor = -10000.0f;                 // millibels of silence
constexpr float kAudioSmallestTime = 0.1f;
constexpr float kAudioTimeAndFrequencyBound = 20.0f;          // longest decay, fastest chorus, lowest reference
constexpr float kAudioDiffusionBound = 100.0f;                // diffusion and density (%), longest chorus delay (ms)
constexpr float kAudioDefaultCutoff = 5000.0f;                // Hz, also the HF reference
constexpr float kHighPassMaxCutoff = 22000.0f;
constexpr float kChorusDefaultDelay = 40.0f;
constexpr float kChorusDefaultRate = 0.8f;
constexpr float kChorusDefaultDepth = 0.03f;
constexpr float kReverbMaxHfRatio = 2.0f;
constexpr float kReverbMaxReflections = 1000.0f;
constexpr float kReverbMaxLevel = 2000.0f;
constexpr float kReverbMaxHfReference = 20000.0f;
constexpr float kReverbMaxLfReference = 1000.0f;
constexpr float kReverbDefaultDelay = 0.04f;
constexpr float kReverbDefaultLfReference = 250.0f;
// The low-pass cut-off in Hz is base + normalised value x scale.
constexpr double kLowPassCutoffBase = 10.0;
constexpr double kLowPassCutoffScale = 21990.0;
// The normalised cut-off of a new low-pass filter: the default cut-off.
constexpr float kLowPassDefaultLevel = float((double(kAudioDefaultCutoff) - kLowPassCutoffBase) / kLowPassCutoffScale);
constexpr int16_t kLowPassFilterVersion = 3;

// The component that puts one engine effect of a fixed type into the audio
// path of its entity: an emitter's effect chain or the listener group. The
// effect is made on demand and bypassed while the filter is disabled.
class AudioFilter : public Behaviour, public AudioEffectComponent
{
    GANNET_CLASS(AudioFilter, Behaviour)
public:
    AudioFilter(MemoryCategory category, int32_t creationMode, int32_t type = kNoBuiltinEffectType)
        : Behaviour(category, creationMode), effectType(type)
    {
    }
    ~AudioFilter() override;
    template <class Pass> void Transfer(Pass& pass) { Super::Transfer(pass); }

    void CreateEffect();
    // AudioEffectComponent.
    AudioDsp* GetEffect() override;
    AudioDsp* GetStoredEffect() const override { return effect; }
    void ReleaseEffect() override;

    void WakeAfterLoad(int32_t mode) override;
    // Sends every parameter to the effect when it exists.
    virtual void Apply() {}
    virtual bool IsFilterEnabled() const { return IsActiveAndEnabled(); }
    int32_t GetEffectType() const { return effectType; }

protected:
    void AttachToUpdater() override;
    void DetachFromUpdater() override;
    void SendParameter(int32_t index, float value);

    int32_t effectType;
    AudioDsp* effect = nullptr;
    AudioDspUserRecord record;
};

class DistortionFilter : public AudioFilter
{
    GANNET_CLASS(DistortionFilter, AudioFilter)
    GANNET_TRANSFER_ENTRIES()
public:
    DistortionFilter(MemoryCategory category, int32_t creationMode);
    template <class Pass> void Transfer(Pass& pass)
    {
        Super::Transfer(pass);
        TransferField(pass, level, "m_DistortionLevel");
    }
    void Apply() override;
    void CheckConsistency() override;
    void Reset() override;
    void SetLevel(float value);

    float level = kAudioHalfLevel;
};

class EchoFilter : public AudioFilter
{
    GANNET_CLASS(EchoFilter, AudioFilter)
    GANNET_TRANSFER_ENTRIES()
public:
    EchoFilter(MemoryCategory category, int32_t creationMode);
    template <class Pass> void Transfer(Pass& pass)
    {
        Super::Transfer(pass);
        TransferField(pass, delay, "m_Delay");
        TransferField(pass, decayRatio, "m_DecayRatio");
        TransferField(pass, wetMix, "m_WetMix");
        TransferField(pass, dryMix, "m_DryMix");
    }
    void Apply() override;
    void CheckConsistency() override;
    void Reset() override;
    void SetDelay(uint32_t value);
    void SetDecayRatio(float value);
    void SetDryMix(float value);
    void SetWetMix(float value);

    uint32_t delay = 500;
    float decayRatio = kAudioHalfLevel;
    float dryMix = kAudioUnitLevel;
    float wetMix = kAudioUnitLevel;
};

class HighPassFilter : public AudioFilter
{
    GANNET_CLASS(HighPassFilter, AudioFilter)
    GANNET_TRANSFER_ENTRIES()
public:
    HighPassFilter(MemoryCategory category, int32_t creationMode);
    template <class Pass> void Transfer(Pass& pass)
    {
        Super::Transfer(pass);
        TransferField(pass, cutoff, "m_CutoffFrequency");
        TransferField(pass, resonance, "m_HighpassResonanceQ");
    }
    void Apply() override;
    void CheckConsistency() override;
    void Reset() override;
    void SetCutoffFrequency(float value);
    void SetResonance(float value);

    float cutoff = kAudioDefaultCutoff;
    float resonance = kAudioUnitLevel;
};

class ChorusFilter : public AudioFilter
{
    GANNET_CLASS(ChorusFilter, AudioFilter)
    GANNET_TRANSFER_ENTRIES()
public:
    ChorusFilter(MemoryCategory category, int32_t creationMode);
    template <class Pass> void Transfer(Pass& pass)
    {
        Super::Transfer(pass);
        TransferField(pass, dryMix, "m_DryMix");
        TransferField(pass, wetMix1, "m_WetMix1");
        TransferField(pass, wetMix2, "m_WetMix2");
        TransferField(pass, wetMix3, "m_WetMix3");
        TransferField(pass, delay, "m_Delay");
        TransferField(pass, rate, "m_Rate");
        TransferField(pass, depth, "m_Depth");
    }
    void Apply() override;
    void CheckConsistency() override;
    void Reset() override;
    // Index 0 to 6 in declaration order: dry mix, wet mixes 1 to 3, delay, rate, depth.
    void SetParameter(int32_t index, float value);

    float dryMix = kAudioHalfLevel;
    float wetMix1 = kAudioHalfLevel;
    float wetMix2 = kAudioHalfLevel;
    float wetMix3 = kAudioHalfLevel;
    float delay = kChorusDefaultDelay;
    float rate = kChorusDefaultRate;
    float depth = kChorusDefaultDepth;
};

// A low-pass filter whose cut-off follows a curve over the normalised
// distance to the listener; the listener and the emitter send the cut-off,
// the filter itself only the resonance.
class LowPassFilter : public AudioFilter, public AudioDistanceFilter
{
    GANNET_CLASS(LowPassFilter, AudioFilter)
    GANNET_TRANSFER_ENTRIES()
public:
    LowPassFilter(MemoryCategory category, int32_t creationMode);
    template <class Pass> void Transfer(Pass& pass)
    {
        pass.SetVersion(kLowPassFilterVersion);
        Super::Transfer(pass);
        if constexpr (PassTraits<Pass>::kReadsByName)
        {
            // Older files kept the curve's times in distance units.
            if (pass.IsVersionAtMost(2))
                upgradeCurve = true;
        }
        TransferField(pass, resonance, "m_LowpassResonanceQ");
        cutoffCurve.Transfer(pass, "lowpassLevelCustomCurve");
    }
    void Apply() override;
    void CheckConsistency() override;
    void Reset() override;
    void WakeAfterLoad(int32_t mode) override;

    float GetCutoffFrequency() const override;
    void SetCutoffFrequency(float hertz);
    void SetResonance(float value);
    void SetCustomCutoffCurve(const KeyframeCurve& curve);
    // A copy of the keys (non-finite ones left out) with the default wrap modes.
    KeyframeCurve* GetCustomCutoffCurve() const;
    const KeyframeCurve& GetCutoffCurve() const { return cutoffCurve; }
    bool HasUpgradeFlag() const { return upgradeCurve; }

    // AudioDistanceFilter.
    float EvaluateDistanceCurve(float t, bool normalised) override;
    void SetCutoffParameter(float hertz) override;

    KeyframeCurve cutoffCurve;
    float resonance = kAudioUnitLevel;
    bool upgradeCurve = false;
};

class ReverbFilter : public AudioFilter
{
    GANNET_CLASS(ReverbFilter, AudioFilter)
    GANNET_TRANSFER_ENTRIES()
public:
    ReverbFilter(MemoryCategory category, int32_t creationMode);
    template <class Pass> void Transfer(Pass& pass)
    {
        Super::Transfer(pass);
        TransferField(pass, dryLevel, "m_DryLevel");
        TransferField(pass, room, "m_Room");
        TransferField(pass, roomHF, "m_RoomHF");
        TransferField(pass, roomRolloff, "m_RoomRolloff");
        TransferField(pass, decayTime, "m_DecayTime");
        TransferField(pass, decayHFRatio, "m_DecayHFRatio");
        TransferField(pass, reflectionsLevel, "m_ReflectionsLevel");
        TransferField(pass, reverbLevel, "m_ReverbLevel");
        TransferField(pass, reverbDelay, "m_ReverbDelay");
        TransferField(pass, diffusion, "m_Diffusion");
        TransferField(pass, density, "m_Density");
        TransferField(pass, hfReference, "m_HFReference");
        TransferField(pass, roomLF, "m_RoomLF");
        TransferField(pass, lfReference, "m_LFReference");
        TransferField(pass, reflectionsDelay, "m_ReflectionsDelay");
        TransferField(pass, preset, "m_ReverbPreset");
    }
    void Apply() override;
    void CheckConsistency() override;
    void Reset() override;
    void SetPreset(int32_t number);
    // Index as the effect's parameters (0 to 13); room rolloff apart.
    void SetParameter(int32_t index, float value);
    void SetRoomRolloff(float value);

    float dryLevel = 0.0f;
    float room = 0.0f;
    float roomHF = 0.0f;
    float roomRolloff = kAudioRolloffBound;
    float decayTime = kAudioUnitLevel;
    float decayHFRatio = kAudioHalfLevel;
    float reflectionsLevel = kAudioLevelFloor;
    float reflectionsDelay = 0.0f;
    float reverbLevel = 0.0f;
    float reverbDelay = kReverbDefaultDelay;
    float diffusion = kAudioDiffusionBound;
    float density = kAudioDiffusionBound;
    float hfReference = kAudioDefaultCutoff;
    float roomLF = 0.0f;
    float lfReference = kReverbDefaultLfReference;
    int32_t preset = 27;

private:
    void CopyPreset();
};

// Registers the filter classes (181 and its six members), the reverb zone
// (167) by id; false for any other id.
bool RegisterAudioFilterClass(int32_t persistentClassId);
// Every id that RegisterAudioFilterClass takes.
constexpr int32_t kAudioFilterClassIds[8] = {kAudioFilterClassId,     kReverbFilterClassId, kHighPassFilterClassId,
                                             kChorusFilterClassId,    kEchoFilterClassId,   kLowPassFilterClassId,
                                             kDistortionFilterClassId, kReverbZoneClassId};
