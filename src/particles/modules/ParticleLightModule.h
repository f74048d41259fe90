#pragma once

#include "gfx/lighting/LightSettings.h"
#include "math/Random.h"
#include "particles/modules/ParticleCurve.h"
#include "particles/modules/ParticleModule.h"
#include "particles/modules/ParticleModuleLimits.h"
#include "particles/modules/ParticleModuleTransfers.h"

#include <xmmintrin.h>

#include <cstdint>

class PlaybackModule;
class ColorByAgeModule;
class ColorFromSpeedModule;
class SizeByAgeModule;
class SizeFromSpeedModule;
class Light;
struct ParticleSystemState;
struct ParticleArrays;
struct CameraCullInputs;
struct ActiveLightTable;

// The particle system's objects, the light records among them.
constexpr MemoryCategory kParticleLightRecordCategory = MemoryCategory(18);
// The fixed values of a light's orientation: the direction of a particle at
// rest, the up vector of the look rotation and the one taken when the first
// is parallel to the direction.
inline constexpr Vector3 kParticleLightDefaultDirection = Vector3(0.0f, 0.0f, 1.0f);
inline constexpr Vector3 kParticleLightUp = Vector3(0.0f, 1.0f, 0.0f);
inline constexpr Vector3 kParticleLightFallbackUp = Vector3(1.0f, 0.0f, 0.0f);
// A velocity at or below this length has no direction.
constexpr float kParticleLightMinSpeed = 1e-5f;
// The system scale factor never falls below this.
constexpr float kParticleLightMinScale = 1e-4f;
// The seeding of seed 0 (s, s x 0x6C078965 + 1, ...).
constexpr uint32_t kParticleLightInitialRandom[4] = {0u, 1u, 0x6C078966u, 0x714ACB3Fu};

// Stored field names.
namespace ParticleLightFieldNames {
inline constexpr const char* kRatio = "ratio";
inline constexpr const char* kLight = "light";
inline constexpr const char* kRandomDistribution = "randomDistribution";
inline constexpr const char* kColor = "color";
inline constexpr const char* kRange = "range";
inline constexpr const char* kIntensity = "intensity";
inline constexpr const char* kRangeCurve = "rangeCurve";
inline constexpr const char* kIntensityCurve = "intensityCurve";
inline constexpr const char* kMaxLights = "maxLights";
} // namespace ParticleLightFieldNames

// The light of one marked particle: a copy of the template's settings, kept
// in the module's active or free list between steps. A camera's light list
// holds counted references on it like on any light's settings; the last
// reference frees it.
class ParticleLightRecord : public LightSettings
{
public:
    explicit ParticleLightRecord(const LightSettings& copied);
    static ParticleLightRecord* Create(const LightSettings& copied);

    ParticleLightRecord* previous = nullptr;
    ParticleLightRecord* next = nullptr;
    InstanceId id = 0;
};

// An intrusive list of records, newest first.
struct ParticleLightList
{
    ParticleLightRecord* head = nullptr;
    uint32_t count = 0;

    void PushFront(ParticleLightRecord* record);
    ParticleLightRecord* PopFront();
    // Every record of other moves to the front of this list at once.
    void SpliceFront(ParticleLightList& other);
};

// What the light step reads of the system's other modules: the render-time
// colour and size modules (null when absent) and its renderer's mode (-1
// without one).
struct ParticleLightSources
{
    const ColorByAgeModule* colorByAge = nullptr;
    const ColorFromSpeedModule* colorFromSpeed = nullptr;
    const SizeByAgeModule* sizeByAge = nullptr;
    const SizeFromSpeedModule* sizeFromSpeed = nullptr;
};

// Lights carried by particles.
class ParticleLightModule : public ParticleModule
{
public:
    ParticleLightModule();
    ~ParticleLightModule() override;
    // A copy takes the settings, never the records nor the frame's template.
    ParticleLightModule(const ParticleLightModule& other);
    ParticleLightModule& operator=(const ParticleLightModule& other);

    // The defaults; every active record goes back to the free list.
    void Reset();
    // Updates the records of the marked particles; all of them are taken
    // back first.
    void Step(const PlaybackModule& playback, ParticleSystemState& state, ParticleArrays& particles,
              uint32_t first, uint32_t end, __m128 stepPerLane, const ParticleLightSources& sources);
    // Marks or unmarks the new particles [first, end); budget is how many of
    // them may be marked in the even mode.
    void AssignLights(const PlaybackModule& playback, ParticleArrays& particles, uint32_t first, uint32_t end);
    void AssignLights(ParticleArrays& particles, uint32_t first, uint32_t end, uint32_t budget);
    // The share into 0..1, no negative factor or limit.
    void Validate()
    {
        lightFraction = ClampParticleValue(lightFraction, 0.0f, 1.0f);
        ClampCurveScalar(rangeCurve, 0.0f, kParticleNoUpperLimit);
        ClampCurveScalar(intensityCurve, 0.0f, kParticleNoUpperLimit);
        if (lightLimit < 0)
            lightLimit = 0;
    }

    void SeedRandom(uint32_t seed);
    // The template light of the frame, taken before the update job (with the
    // renderer's mode, -1 without a renderer) and dropped after it. A new
    // template sends every active record back to the free list.
    void ResolveTemplate(int32_t rendererMode = -1);
    // The same with the template's settings already found (null for none)
    // and the id of the light that holds them.
    void UseTemplate(LightSettings* settings, InstanceId lightId, int32_t rendererMode);
    void ReleaseTemplate();
    // The visible records for a camera's gathering of one light kind,
    // appended to its table; count grows by as many.
    void GatherLights(const CameraCullInputs& camera, ActiveLightTable& table, int32_t& count, int32_t lightKind);
    template <class Pass> void Transfer(Pass& pass);

    const ParticleLightList& GetActiveRecords() const { return activeRecords; }
    const ParticleLightList& GetFreeRecords() const { return freeRecords; }
    const LightSettings* GetFrameTemplate() const { return frameTemplate; }

    // Share of the particles that carry a light.
    float lightFraction = 0.0f;
    bool randomAssignment = true;
    InstanceId templateLight = 0;
    bool takeParticleColor = true;
    bool sizeScalesRange = true;
    bool alphaScalesIntensity = true;
    // Range and intensity factors over the particle's age.
    ParticleCurve rangeCurve, intensityCurve;
    // The most lights of this system in one gathering; 0 for no limit.
    int32_t lightLimit = 20;
    RandomState assignRandom;
    float assignAccumulator = 0.0f;

private:
    void ResetSettings();
    void FreeAllRecords();

    ParticleLightList activeRecords;
    ParticleLightList freeRecords;
    InstanceId templateId = 0;
    // The frame's template settings (one counted reference) and renderer mode.
    LightSettings* frameTemplate = nullptr;
    int32_t frameRendererMode = -1;
    // The step's colours and sizes: they only grow.
    DynamicArray<PackedColor, 16> scratchColors{MemoryCategory(68)};
    DynamicArray<float, 16> scratchSizes{MemoryCategory(68)};
};

template <class Pass> void ParticleLightModule::Transfer(Pass& pass)
{
    namespace N = ParticleLightFieldNames;
    if constexpr (PassTraits<Pass>::kRemapsReferences)
    {
        TransferObjectRef(pass, templateLight, N::kLight, "PPtr<Light>");
        return;
    }
    else
    {
        TransferBase(pass);
        pass.TransferScalar(lightFraction, N::kRatio, kFloatTypeName, 0);
        TransferObjectRef(pass, templateLight, N::kLight, "PPtr<Light>");
        pass.TransferScalar(randomAssignment, N::kRandomDistribution, kBoolTypeName, 0);
        pass.TransferScalar(takeParticleColor, N::kColor, kBoolTypeName, 0);
        pass.TransferScalar(sizeScalesRange, N::kRange, kBoolTypeName, 0);
        pass.TransferScalar(alphaScalesIntensity, N::kIntensity, kBoolTypeName, 0);
        rangeCurve.Transfer(pass, N::kRangeCurve);
        intensityCurve.Transfer(pass, N::kIntensityCurve);
        pass.TransferScalar(lightLimit, N::kMaxLights, kSInt32TypeName, 0);
    }
}
