/*
 * Declares the reverb record handed to the engine, the preset lookup and the zone component that
 * sends them. The zone is a Behaviour, which attaches and detaches it, and also a link the audio
 * manager holds, with calls to update, release and recreate the engine object. Its serialised
 * fields are public: a direct write passes no clamp and reaches the engine only with the next full
 * send.
 */
#pragma once

#include "audio/components/AudioFilters.h"
#include "audio/engine/AudioManager.h"
#include "object/Behaviour.h"
#include "object/serialize/TransferEntries.h"
#include "object/serialize/ValueTransfers.h"

#include <cstdint>

class AudioReverb;
class Transform;

// Table presets run from 0 to 26, so the count is also the first number outside the table, and the
// user number below equals it. One more table row would take 27 away from the user values.
constexpr int32_t kReverbPresetCount = 27;
// The preset number of values of the zone's or the filter's own.
constexpr int32_t kReverbUserPreset = 27;
constexpr int32_t kReverbZoneDefaultPreset = 1;
constexpr float kReverbZoneDefaultMaxDistance = 15.0f;
constexpr float kReverbMaxReflectionsDelay = 0.3f;
constexpr float kReverbModulationTime = 0.25f;
// Has bits 8 and 9 set on top of the 0x3F that the table presets carry.
constexpr uint32_t kReverbUserFlags = 0x33F;

// The engine's 80-byte reverb record, in its field order.
struct ReverbProperties
{
    // Twenty fields of four bytes make the 80 bytes. The zone copies the struct byte for byte into
    // the engine's own type, so order and widths must not change.
    int32_t instance;
    int32_t environment;
    float environmentDiffusion;
    int32_t room;
    int32_t roomHF;
    int32_t roomLF;
    float decayTime;
    float decayHFRatio;
    float decayLFRatio;
    int32_t reflections;
    float reflectionsDelay;
    int32_t reverb;
    float reverbDelay;
    float modulationTime;
    float modulationDepth;
    float hfReference;
    float lfReference;
    float diffusion;
    float density;
    uint32_t flags;
};
static_assert(sizeof(ReverbProperties) == 80, "the engine's record");

// Preset 0 to 26.
const ReverbProperties& GetReverbPreset(int32_t number);

// A spherical reverb region around its entity: inside the minimum distance
// the reverb applies fully, out to the maximum distance it fades.
class ReverbZone : public Behaviour, public AudioReverbZoneLink
{
    GANNET_CLASS(ReverbZone, Behaviour)
    GANNET_TRANSFER_ENTRIES()
public:
    ReverbZone(MemoryCategory category, int32_t creationMode);
    ~ReverbZone() override;
    // One field list serves each kind of pass. The strings are the stored names: a member can be
    // renamed freely, but a changed string no longer matches data saved under the old one.
    template <class Pass> void Transfer(Pass& pass)
    {
        Super::Transfer(pass);
        TransferField(pass, minDistance, "m_MinDistance");
        TransferField(pass, maxDistance, "m_MaxDistance");
        TransferField(pass, preset, "m_ReverbPreset");
        TransferField(pass, room, "m_Room");
        TransferField(pass, roomHF, "m_RoomHF");
        TransferField(pass, decayTime, "m_DecayTime");
        TransferField(pass, decayHFRatio, "m_DecayHFRatio");
        TransferField(pass, reflections, "m_Reflections");
        TransferField(pass, reflectionsDelay, "m_ReflectionsDelay");
        TransferField(pass, reverb, "m_Reverb");
        TransferField(pass, reverbDelay, "m_ReverbDelay");
        TransferField(pass, hfReference, "m_HFReference");
        TransferField(pass, roomRolloff, "m_RoomRolloffFactor");
        TransferField(pass, diffusion, "m_Diffusion");
        TransferField(pass, density, "m_Density");
        TransferField(pass, lfReference, "m_LFReference");
        TransferField(pass, roomLF, "m_RoomLF");
    }
    void CheckConsistency() override;
    void Reset() override;
    void WakeAfterLoad(int32_t mode) override;

    ReverbProperties ComputeProperties(int32_t number) const;
    void SetPreset(int32_t number);
    void SetMinDistance(float value);
    void SetMaxDistance(float value);
    void Activate();
    // Sends only the 3D attributes.
    void RefreshPosition();
    AudioReverb* GetReverb() const { return reverbObject; }

    // AudioReverbZoneLink.
    void ReleaseReverb() override;
    // After ReleaseReverb the pointer is null, so Activate creates a new object and sends the
    // current state to it.
    void RecreateReverb() override { Activate(); }
    void Update() override;

    // The two distances must satisfy 0 <= minimum <= maximum; CheckConsistency restores this by
    // raising the maximum.
    float minDistance = kAudioRolloffBound;
    float maxDistance = kReverbZoneDefaultMaxDistance;
    // 0 to 26 select a table row; with another number the fields below are what is sent.
    int32_t preset = kReverbZoneDefaultPreset;
    // The zeros from here on last only until the constructor copies the default preset.
    int32_t room = 0;
    int32_t roomHF = 0;
    int32_t roomLF = 0;
    float decayTime = 0.0f;
    float decayHFRatio = 0.0f;
    int32_t reflections = 0;
    float reflectionsDelay = 0.0f;
    int32_t reverb = 0;
    float reverbDelay = 0.0f;
    float hfReference = 0.0f;
    float lfReference = 0.0f;
    float roomRolloff = 0.0f;
    float diffusion = 0.0f;
    float density = 0.0f;

protected:
    void AttachToUpdater() override;
    void DetachFromUpdater() override;

private:
    void CopyProperties(const ReverbProperties& properties);
    void SendPositionAndProperties();
    void SendPosition();

    // Owned by the zone. Null until Activate succeeds and again after ReleaseReverb.
    AudioReverb* reverbObject = nullptr;
};
