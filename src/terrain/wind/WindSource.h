#pragma once

#include "core/memory/Allocation.h"
#include "math/AABB.h"
#include "math/Vector3.h"
#include "math/Vector4.h"
#include "object/Behaviour.h"
#include "object/serialize/TransferEntries.h"
#include "object/serialize/ValueTransfers.h"

#include <cstdint>

constexpr int32_t kWindSourceClassId = 182;
// Wind data, wind managers and their zones live with the terrain's.
constexpr MemoryCategory kWindMemoryCategory = MemoryCategory(62);

enum WindSourceMode : int32_t
{
    kWindSourceDirectional = 0,
    kWindSourceSpherical = 1,
};

// Defaults of a new or reset source.
constexpr float kDefaultWindSourceRadius = 20.0f;
constexpr float kDefaultWindMainStrength = 1.0f;
constexpr float kDefaultWindTurbulence = 1.0f;
constexpr float kDefaultWindPulseMagnitude = 0.5f;
constexpr float kDefaultWindPulseFrequency = 0.01f;
// Every evaluation samples its bounds at this fraction of their height above
// the centre, where the foliage mostly is.
constexpr double kWindSampleHeightFraction = 0.25;
// The pulse sums three cosines of the phase at these ratios, scaled by the
// third so the pulse depth stays within the magnitude.
constexpr double kWindPulseRatio1 = 0.694;
constexpr double kWindPulseRatio2 = 0.344;
constexpr double kWindPulseScale = 1.0 / 3.0;

// Stored field names.
inline constexpr const char* kWindSourceModeField = "m_Mode";
inline constexpr const char* kWindSourceRadiusField = "m_Radius";
inline constexpr const char* kWindSourceMainField = "m_WindMain";
inline constexpr const char* kWindSourceTurbulenceField = "m_WindTurbulence";
inline constexpr const char* kWindSourcePulseMagnitudeField = "m_WindPulseMagnitude";
inline constexpr const char* kWindSourcePulseFrequencyField = "m_WindPulseFrequency";

class WindSource;

// A link of the active wind source list. The list's sentinel has no owner.
struct WindSourceListNode
{
    WindSourceListNode* previous = nullptr;
    WindSourceListNode* next = nullptr;
    WindSource* owner = nullptr;
};

// The circular list of every wind source attached to the updater, in the order
// they were enabled; it does not own them. Main thread only.
namespace ActiveWindSourceList
{
// Makes the sentinel unless it exists.
void Create();
// Unlinks every remaining source and frees the sentinel (shutdown).
void Destroy();
bool Exists();
} // namespace ActiveWindSourceList

// The sentinel of the active list, made on first use; particles and the wind
// evaluations walk it along the next links.
const WindSourceListNode* GetActiveWindSources();

// Makes wind for vegetation: directional along its entity's forward axis, or
// spherical, blowing outward from its entity up to its radius. Listed while it
// is attached to the updater (enabled on an active entity).
class WindSource : public Behaviour
{
    GANNET_CLASS(WindSource, Behaviour)
    GANNET_TRANSFER_ENTRIES()
public:
    WindSource(MemoryCategory category, int32_t creationMode);
    ~WindSource() override;

    void Reset() override;
    void AttachToUpdater() override { AddToActiveList(); }
    void DetachFromUpdater() override { RemoveFromActiveList(); }

    void AddToActiveList();
    void RemoveFromActiveList();
    bool IsListed() const { return m_Node.previous != nullptr; }

    // Direction and steady strength for the bounds; false (out untouched) when
    // a spherical source does not reach them.
    bool ComputeSteadyWind(const AABB& bounds, Vector4& out) const;
    // (direction x main x factor, turbulence x factor) with the pulse at time t.
    Vector4 ComputeWindAtTime(const AABB& bounds, float t) const;

    int32_t mode = kWindSourceDirectional;
    float radius = kDefaultWindSourceRadius;
    float mainStrength = kDefaultWindMainStrength;
    float turbulence = kDefaultWindTurbulence;
    float pulseMagnitude = kDefaultWindPulseMagnitude;
    float pulseFrequency = kDefaultWindPulseFrequency;

    template <class Pass> void Transfer(Pass& pass)
    {
        Super::Transfer(pass);
        pass.TransferScalar(mode, kWindSourceModeField, kSInt32TypeName, 0);
        pass.TransferScalar(radius, kWindSourceRadiusField, kFloatTypeName, 0);
        pass.TransferScalar(mainStrength, kWindSourceMainField, kFloatTypeName, 0);
        pass.TransferScalar(turbulence, kWindSourceTurbulenceField, kFloatTypeName, 0);
        pass.TransferScalar(pulseMagnitude, kWindSourcePulseMagnitudeField, kFloatTypeName, 0);
        pass.TransferScalar(pulseFrequency, kWindSourcePulseFrequencyField, kFloatTypeName, 0);
    }

private:
    // The sample point of the bounds, the source's position, and for a
    // spherical source its reach (1 - d^2 / r^2).
    struct Geometry
    {
        Vector3 sample;
        Vector3 position;
        float reach;
        bool spherical;
    };
    Geometry Measure(const AABB& bounds) const;
    Vector3 Direction(const Geometry& g) const;

    WindSourceListNode m_Node;
};

// The summed steady wind (direction x strength) of the listed sources of one mode.
Vector3 SumSteadyWind(const AABB& bounds, int32_t mode);
// The summed pulsing wind of every listed source at the time manager's time
// plus its scene-load offset.
Vector4 SumWindAtTime(const WindSourceListNode* list, const AABB& bounds);
// The same at a given time.
Vector4 SumWindAtTime(const WindSourceListNode* list, const AABB& bounds, float t);

void RegisterWindSourceClass();
