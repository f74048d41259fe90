#pragma once

#include "lighting/integration/LightingRuntimeCalls.h"
#include "lighting/runtime/kernels/RuntimeLights.h"
#include "math/Hash128.h"

#include <cstdint>
#include <cstring>

class Light;
class LightingUpdateManager;
struct LightEntry;
struct LightFalloffTable;

// The degree-to-radian conversion of the cone angles (degrees / kDegreesPerHalfTurn
// x kHalfTurnRadians), and the factor of the second cone value, 2 atan(K tan(h)).
constexpr double kLightDegreesPerHalfTurn = 180.0;
constexpr double kLightHalfTurnRadians = 3.14159265358979323846;
constexpr float kLightSecondConeFactor = 0.8f;
// The add-light flags and values of the kinds.
constexpr uint8_t kPositionalLightFlags[2] = {0, 1};
constexpr uint8_t kDirectionalLightFlags[2] = {1, 1};
constexpr uint32_t kLightCallValues[2] = {0, 1};
// The lightmapping modes whose lights the runtime lights with in real time.
constexpr int32_t kRealtimeLightModeMask = 4;

// A light's record handed to the world's light registries: the world copies
// the record and keeps the light under its key.
template <class Record>
class LightCall : public LightingCommand
{
public:
    LightCall(const Record& record, const Hash128& key, const uint8_t (&flags)[2], const uint32_t (&values)[2])
        : m_Record(record), m_Key(ToLightingObjectId(key)), m_Flags{flags[0], flags[1]}, m_Values{values[0], values[1]}
    {
    }
    bool Execute(LightingWorldOperations& world) override
    {
        LightingWorld* target = dynamic_cast<LightingWorld*>(&world);
        if (!target)
            return true;
        const LightingLightRequest request{m_Key, &m_Record, m_Values[0], m_Values[1], m_Flags[0], m_Flags[1]};
        target->SetLight(request);
        return true;
    }
    const Record& GetRecord() const { return m_Record; }
    const LightingObjectId& Key() const { return m_Key; }
    const uint8_t* Flags() const { return m_Flags; }
    const uint32_t* Values() const { return m_Values; }

private:
    Record m_Record;
    LightingObjectId m_Key;
    uint8_t m_Flags[2];
    uint32_t m_Values[2];
};

// The 64-byte record of a point (kind 1) or directional (kind 2) light.
union alignas(16) LightRecord64
{
    RuntimeLight head;
    PointLightDescriptor point;
    DirectionalLightDescriptor directional;
};
static_assert(sizeof(LightRecord64) == 64);

using SpotLightCall = LightCall<SpotLightDescriptor>;
using LightCall64 = LightCall<LightRecord64>;

// Red, green and blue of channel x intensity x indirect multiplier linearised;
// alpha scaled alike but not converted.
LightVector LightRuntimeColour(const Light& light);
// The light's forward axis in the world, fourth lane 0; zero for a point light.
LightVector LightRuntimeDirection(const Light& light);
// The spot angle in radians, and 2 atan(K tan(half of it)); 0 but for spot lights.
float LightSpotCone(const Light& light);
float LightSecondConeValue(const Light& light);

// Converts the light into its runtime record and posts it to the update
// manager's world. False, with nothing posted, without an update manager, a
// world or a light, for an indirect multiplier of 0 and for a type without a
// runtime kind.
bool AddLightToRuntime(const LightEntry& entry, const Light* light, LightingUpdateManager* updater,
                       LightFalloffTable* falloff);
