/*
 * Keeps one engine reverb object in step with a zone's fields and its entity's position. A preset
 * number picks either a row of a table built at compile time or the zone's own values, and
 * ComputeProperties turns that choice into the record the engine takes. Activate creates the
 * object, switches it on and sends both position and record; updates, distance setters and loading
 * send them again. Callers test for a non-null reverbObject and a RunningManager first, because
 * the two Send methods use the object without a test of their own. Detaching only switches the
 * object off, while ReleaseReverb destroys it.
 */
#include "audio/components/ReverbZone.h"

#include "core/log/LogMessage.h"
#include "object/Entity.h"
#include "platform/audio/AudioEngine.h"
#include "scene/transform/Transform.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

GANNET_DEFINE_TRANSFER_ENTRIES(ReverbZone)

namespace
{
// The places the presets stand for, from no reverb (0) through rooms, halls
// and outdoor spaces to the effect-like last three. Our own figures.
struct PresetRow
{
    int32_t room, roomHF;
    float decayTime, decayHFRatio;
    int32_t reflections;
    float reflectionsDelay;
    int32_t reverb;
    float reverbDelay, diffusion, density;
};
// A row's index is its preset number, and zones serialise that number, so a row inserted in the
// middle would change the sound of saved zones. Too many rows fail to compile, but a missing row
// would silently be filled with zeros.
constexpr PresetRow kPresetRows[kReverbPresetCount] = {
    {-10000, -10000, 1.00f, 1.00f, -2600, 0.007f, 200, 0.011f, 0.0f, 0.0f},        // off
    {-1000, -100, 1.50f, 0.83f, -2600, 0.007f, 200, 0.011f, 100.0f, 100.0f},       // generic
    {-1000, -6000, 0.17f, 0.10f, -1200, 0.001f, 200, 0.002f, 100.0f, 100.0f},      // small padded room
    {-1000, -450, 0.40f, 0.83f, -1650, 0.002f, 100, 0.003f, 100.0f, 100.0f},       // room
    {-1000, -1200, 1.50f, 0.54f, -400, 0.007f, 1000, 0.011f, 100.0f, 60.0f},       // tiled room
    {-1000, -6000, 0.50f, 0.10f, -1400, 0.003f, -1150, 0.004f, 100.0f, 100.0f},    // furnished room
    {-1000, -300, 2.30f, 0.64f, -700, 0.012f, -300, 0.017f, 100.0f, 100.0f},       // stone room
    {-1000, -470, 4.30f, 0.59f, -1100, 0.020f, -300, 0.030f, 100.0f, 100.0f},      // auditorium
    {-1000, -500, 3.90f, 0.70f, -1200, 0.020f, -250, 0.029f, 100.0f, 100.0f},      // concert hall
    {-1000, 0, 2.90f, 1.30f, -600, 0.015f, -300, 0.022f, 100.0f, 100.0f},          // cave
    {-1000, -700, 7.20f, 0.33f, -1150, 0.020f, -100, 0.030f, 100.0f, 100.0f},      // arena
    {-1000, -1000, 10.0f, 0.23f, -600, 0.020f, 200, 0.030f, 100.0f, 100.0f},       // hangar
    {-1000, -4000, 0.30f, 0.10f, -1800, 0.002f, -1600, 0.030f, 100.0f, 100.0f},    // carpeted corridor
    {-1000, -300, 1.50f, 0.59f, -1200, 0.007f, 450, 0.011f, 100.0f, 100.0f},       // corridor
    {-1000, -240, 2.70f, 0.79f, -1200, 0.013f, 200, 0.020f, 100.0f, 100.0f},       // stone corridor
    {-1000, -270, 1.50f, 0.86f, -1200, 0.007f, -250, 0.011f, 30.0f, 100.0f},       // alley
    {-1000, -3300, 1.50f, 0.54f, -2550, 0.160f, -1100, 0.088f, 80.0f, 100.0f},     // forest
    {-1000, -800, 1.50f, 0.67f, -2250, 0.007f, -1650, 0.011f, 50.0f, 100.0f},      // city
    {-1000, -2500, 1.50f, 0.21f, -2800, 0.300f, -1800, 0.100f, 27.0f, 100.0f},     // mountains
    {-1000, -1000, 1.50f, 0.83f, -10000, 0.061f, 500, 0.025f, 100.0f, 100.0f},     // quarry
    {-1000, -2000, 1.50f, 0.50f, -2450, 0.179f, -1950, 0.100f, 21.0f, 100.0f},     // plain
    {-1000, 0, 1.65f, 1.50f, -1350, 0.008f, -1050, 0.012f, 100.0f, 100.0f},        // car park
    {-1000, -1000, 2.80f, 0.14f, 400, 0.014f, 800, 0.021f, 80.0f, 60.0f},          // pipe
    {-1000, -4000, 1.50f, 0.10f, -450, 0.007f, 1700, 0.011f, 100.0f, 100.0f},      // under water
    {-1000, 0, 8.40f, 1.40f, -1150, 0.002f, 500, 0.030f, 50.0f, 100.0f},           // drugged
    {-1000, -400, 17.0f, 0.56f, -1700, 0.020f, -400, 0.030f, 60.0f, 100.0f},       // dizzy
    {-1000, -150, 7.60f, 0.91f, -600, 0.020f, 100, 0.022f, 50.0f, 100.0f},         // psychotic
};

// Widens a row into a full record. The initialiser is positional and must follow ReverbProperties
// field by field. The row has no low-frequency room level, so that becomes 0, and both reference
// frequencies come from shared constants.
constexpr ReverbProperties MakePreset(int32_t number)
{
    const PresetRow& row = kPresetRows[number];
    return ReverbProperties{0,
                            number,
                            1.0f,
                            row.room,
                            row.roomHF,
                            0,
                            row.decayTime,
                            row.decayHFRatio,
                            1.0f,
                            row.reflections,
                            row.reflectionsDelay,
                            row.reverb,
                            row.reverbDelay,
                            kReverbModulationTime,
                            0.0f,
                            kAudioDefaultCutoff,
                            kReverbDefaultLfReference,
                            row.diffusion,
                            row.density,
                            0x3F};
}

// Expands MakePreset over 0 to the count minus 1, so entry i also carries i as its environment
// number.
template <size_t... I> constexpr auto MakePresetTable(std::index_sequence<I...>)
{
    return std::array<ReverbProperties, sizeof...(I)>{MakePreset(int32_t(I))...};
}
constexpr auto kReverbPresetTable = MakePresetTable(std::make_index_sequence<kReverbPresetCount>());

// Null unless the manager exists, audio is enabled and the engine system is there. With a null
// result the methods below skip their engine calls, while changes to the fields still take place.
AudioManager* RunningManager()
{
    AudioManager* manager = GetAudioManagerInstance();
    if (manager == nullptr || manager->IsAudioDisabled() || manager->GetEngineSystem() == nullptr)
        return nullptr;
    return manager;
}

float AtLeast(float value, float low)
{
    return value >= low ? value : low;   // a value that is no number takes the bound
}

float Clamped(float value, float low, float high)
{
    // Only NaN differs from itself, and it takes the low bound; std::clamp alone would hand the
    // NaN back.
    return value == value ? std::clamp(value, low, high) : low;
}
} // namespace

// A number outside the table is pulled to the nearest row: -3 gives row 0 and 40 gives row 26.
// ComputeProperties tests the range first, so user values never end up here as row 26.
const ReverbProperties& GetReverbPreset(int32_t number)
{
    return kReverbPresetTable[size_t(std::clamp(number, 0, kReverbPresetCount - 1))];
}

ReverbZone::ReverbZone(MemoryCategory category, int32_t creationMode) : Behaviour(category, creationMode)
{
    // The member initialisers leave levels and times at 0; this copy makes the fields agree with
    // the default preset number from the start.
    CopyProperties(GetReverbPreset(kReverbZoneDefaultPreset));
}

ReverbZone::~ReverbZone()
{
    // Without a running engine there is nothing to call release on, so the pointer is simply
    // dropped with the zone.
    if (RunningManager() != nullptr)
        ReleaseReverb();
    zoneNode.Unlink();
}

// A table number ignores the zone's fields: 5 gives row 5 even if room was edited, while 27 or -1
// builds the record from the fields, with environment -1 and the user flags.
ReverbProperties ReverbZone::ComputeProperties(int32_t number) const
{
    if (number >= 0 && number < kReverbPresetCount)
        return GetReverbPreset(number);
    // 27, any number above it and (as user values too) any negative one.
    return ReverbProperties{0,
                            -1,
                            kAudioUnitLevel,
                            room,
                            roomHF,
                            roomLF,
                            decayTime,
                            decayHFRatio,
                            kAudioUnitLevel,
                            reflections,
                            reflectionsDelay,
                            reverb,
                            reverbDelay,
                            kReverbModulationTime,
                            0.0f,
                            hfReference,
                            lfReference,
                            diffusion,
                            density,
                            kReverbUserFlags};
}

// Takes only what a zone stores. Instance, environment, modulation and flags are not kept, and
// ComputeProperties supplies them anew for each record.
void ReverbZone::CopyProperties(const ReverbProperties& p)
{
    room = p.room;
    roomHF = p.roomHF;
    roomLF = p.roomLF;
    decayTime = p.decayTime;
    decayHFRatio = p.decayHFRatio;
    reflections = p.reflections;
    reflectionsDelay = p.reflectionsDelay;
    reverb = p.reverb;
    reverbDelay = p.reverbDelay;
    hfReference = p.hfReference;
    lfReference = p.lfReference;
    diffusion = p.diffusion;
    density = p.density;
}

void ReverbZone::SetPreset(int32_t number)
{
    if (number == preset)
        return;
    preset = number;
    // Only fields change here; the engine gets them with the next full send, such as Update. For a
    // user number the fields are copied onto themselves, so the previous preset's values stay as
    // the starting point for editing.
    CopyProperties(ComputeProperties(number));
    // The engine's record has no such field, so CopyProperties cannot reset it.
    roomRolloff = 0.0f;
}

void ReverbZone::CheckConsistency()
{
    Super::CheckConsistency();
    // The minimum is settled first because it is the lower bound of the maximum: a minimum of 20
    // with a maximum of 15 raises the maximum to 20.
    minDistance = AtLeast(minDistance, 0.0f);
    maxDistance = AtLeast(maxDistance, minDistance);
    room = std::clamp(room, -10000, 0);
    roomHF = std::clamp(roomHF, -10000, 0);
    roomLF = std::clamp(roomLF, -10000, 0);
    reflections = std::clamp(reflections, -10000, 1000);
    reverb = std::clamp(reverb, -10000, 2000);
    decayTime = Clamped(decayTime, kAudioSmallestTime, kAudioTimeAndFrequencyBound);
    decayHFRatio = Clamped(decayHFRatio, kAudioSmallestTime, kReverbMaxHfRatio);
    reflectionsDelay = Clamped(reflectionsDelay, 0.0f, kReverbMaxReflectionsDelay);
    reverbDelay = Clamped(reverbDelay, 0.0f, kAudioSmallestTime);
    hfReference = Clamped(hfReference, kReverbMaxReflections, kReverbMaxHfReference);
    lfReference = Clamped(lfReference, kAudioTimeAndFrequencyBound, kReverbMaxReflections);
    roomRolloff = Clamped(roomRolloff, 0.0f, kAudioRolloffBound);
    diffusion = Clamped(diffusion, 0.0f, kAudioDiffusionBound);
    density = Clamped(density, 0.0f, kAudioDiffusionBound);
}

void ReverbZone::Reset()
{
    Super::Reset();
    minDistance = kAudioRolloffBound;
    maxDistance = kReverbZoneDefaultMaxDistance;
    preset = kReverbZoneDefaultPreset;
    CopyProperties(GetReverbPreset(kReverbZoneDefaultPreset));
}

void ReverbZone::WakeAfterLoad(int32_t mode)
{
    Super::WakeAfterLoad(mode);
    // Stored fields may disagree with the stored preset. For 0 to 26 the table row overwrites
    // them, for other numbers the loaded fields stay.
    CopyProperties(ComputeProperties(preset));
    if (reverbObject != nullptr && RunningManager() != nullptr)
        SendPositionAndProperties();
}

void ReverbZone::SetMinDistance(float value)
{
    minDistance = value;
    // Runs before the send, so the engine is not given a minimum above the maximum. It also clamps
    // the other fields, which can be written directly.
    CheckConsistency();
    if (reverbObject != nullptr && RunningManager() != nullptr)
        SendPositionAndProperties();
}

void ReverbZone::SetMaxDistance(float value)
{
    maxDistance = value;
    CheckConsistency();
    if (reverbObject != nullptr && RunningManager() != nullptr)
        SendPositionAndProperties();
}

// Needs a non-null reverbObject. A zone without an entity or a transform is placed at the origin.
void ReverbZone::SendPosition()
{
    Entity* entity = GetEntity();
    Transform* transform = entity != nullptr ? static_cast<Transform*>(entity->GetTransform()) : nullptr;
    const Vector3 position = transform != nullptr ? transform->GetWorldPosition() : Vector3::Zero;
    const AudioVector at{position.x, position.y, position.z};
    GANNET_CHECK_AUDIO(reverbObject->set3DAttributes(&at, minDistance, maxDistance));
}

void ReverbZone::SendPositionAndProperties()
{
    SendPosition();
    const ReverbProperties properties = ComputeProperties(preset);
    AudioReverbProperties record;
    // The assertion compares sizes only. Matching field order has to be kept by hand, since the
    // record is copied byte by byte.
    static_assert(sizeof record == sizeof properties, "the engine's record");
    std::memcpy(&record, &properties, sizeof record);
    GANNET_CHECK_AUDIO(reverbObject->setProperties(&record));
}

void ReverbZone::Update()
{
    // The whole record goes out each time, so a field written without a setter still reaches the
    // engine.
    if (reverbObject != nullptr && RunningManager() != nullptr)
        SendPositionAndProperties();
}

void ReverbZone::RefreshPosition()
{
    if (reverbObject != nullptr && RunningManager() != nullptr)
        SendPosition();
}

// May be called again: an existing object is switched on and sent anew, a missing one is created.
// RecreateReverb depends on this after a release has left the pointer null.
void ReverbZone::Activate()
{
    AudioManager* manager = RunningManager();
    if (manager == nullptr)
        return;
    if (reverbObject == nullptr)
    {
        const AudioResult result = manager->GetEngineSystem()->createReverb(&reverbObject);
        if (result != kAudioOk)
        {
            // The sends take a non-null pointer for a live object, so a failed creation must leave
            // null.
            reverbObject = nullptr;
            LogMessage(AudioEngineErrorText(result), 0, __FILE__, __LINE__, 1, this);
            return;
        }
    }
    GANNET_CHECK_AUDIO(reverbObject->setActive(true));
    manager->RelinkEngineReverbUnit();
    SendPositionAndProperties();
    // Comes last, so that one system update takes in the active flag, the relinked unit and the
    // record together.
    GANNET_CHECK_AUDIO(manager->GetEngineSystem()->update());
}

void ReverbZone::AttachToUpdater()
{
    Activate();
    // The zone is registered even if Activate made no object, for instance while audio is
    // disabled; RecreateReverb can then make it later.
    if (AudioManager* manager = GetAudioManagerInstance())
        manager->AddReverbZone(this);
}

void ReverbZone::DetachFromUpdater()
{
    // The object is kept, so the next attach reuses it. Leaving the manager's list below does not
    // depend on a running engine.
    if (reverbObject != nullptr && RunningManager() != nullptr)
        GANNET_CHECK_AUDIO(reverbObject->setActive(false));
    if (AudioManager* manager = GetAudioManagerInstance())
        manager->RemoveReverbZone(this);
}

void ReverbZone::ReleaseReverb()
{
    if (reverbObject == nullptr)
        return;
    GANNET_CHECK_AUDIO(reverbObject->release());
    reverbObject = nullptr;
}
