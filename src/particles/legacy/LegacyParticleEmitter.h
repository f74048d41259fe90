#pragma once

#include "math/Color.h"
#include "math/Matrix3x3.h"
#include "math/Random.h"
#include "math/Vector3.h"
#include "object/Component.h"
#include "object/serialize/TransferEntries.h"
#include "object/serialize/ValueTransfers.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

constexpr int32_t kLegacyParticleEmitterClassId = 88;
constexpr int16_t kLegacyParticleEmitterVersion = 2;
// The emitter's records live in the particle system's memory category.
constexpr MemoryCategory kLegacyParticleCategory = MemoryCategory(18);
constexpr uint32_t kMaxLegacyParticles = 16250;
// The longest life a particle is given, and the most records an emitter reserves ahead.
constexpr float kLegacyEnergyCap = 1.0e6f;
constexpr float kLegacyReserveCap = float(kMaxLegacyParticles);
// Added to a new particle's energy so the first ageing step leaves its full life.
constexpr float kLegacyEnergyMargin = 1.0e-4f;
// A version-1 stored emitter velocity scale was given in hundredths.
constexpr float kLegacyVersion1VelocityScaleFactor = 100.0f;
constexpr float kLegacyDefaultSize = 0.1f;
constexpr float kLegacyDefaultEnergy = 3.0f;
constexpr float kLegacyDefaultEmission = 50.0f;
constexpr float kLegacyDefaultEmitterVelocityScale = 0.05f;

// Stored field names, shared with the writer of sample projects.
inline constexpr const char* kLegacyEmitterEnabledField = "m_Enabled";
inline constexpr const char* kLegacyEmitterEmitField = "m_Emit";
inline constexpr const char* kLegacyEmitterMinSizeField = "m_MinSize";
inline constexpr const char* kLegacyEmitterMaxSizeField = "m_MaxSize";
inline constexpr const char* kLegacyEmitterMinEnergyField = "m_MinEnergy";
inline constexpr const char* kLegacyEmitterMaxEnergyField = "m_MaxEnergy";
inline constexpr const char* kLegacyEmitterMinEmissionField = "m_MinEmission";
inline constexpr const char* kLegacyEmitterMaxEmissionField = "m_MaxEmission";
inline constexpr const char* kLegacyEmitterWorldVelocityField = "m_WorldVelocity";
inline constexpr const char* kLegacyEmitterLocalVelocityField = "m_LocalVelocity";
inline constexpr const char* kLegacyEmitterRandomVelocityField = "m_RndVelocity";
inline constexpr const char* kLegacyEmitterVelocityScaleField = "m_EmitterVelocityScale";
inline constexpr const char* kLegacyEmitterTangentVelocityField = "m_TangentVelocity";
inline constexpr const char* kLegacyEmitterAngularVelocityField = "m_AngularVelocity";
inline constexpr const char* kLegacyEmitterRandomAngularVelocityField = "m_RndAngularVelocity";
inline constexpr const char* kLegacyEmitterRandomRotationField = "m_RndRotation";
inline constexpr const char* kLegacyEmitterWorldSpaceField = "m_UseWorldSpace";
inline constexpr const char* kLegacyEmitterOneShotField = "m_OneShot";

// One particle as the emitter, animator, collider, renderer and scripts read it.
struct LegacyParticle
{
    Vector3 position;
    Vector3 velocity;
    float size;
    float rotation;        // radians
    float angularVelocity; // radians per second
    float energy;          // seconds left; dead at 0 or less
    float startEnergy;
    PackedColor color;
};
static_assert(sizeof(LegacyParticle) == 48, "the particle record is exchanged by layout");
static_assert(offsetof(LegacyParticle, color) == 44, "the particle record is exchanged by layout");

// The record scripts exchange: angles in degrees, colour channels in [0, 1].
struct LegacyParticleScriptRecord
{
    Vector3 position;
    Vector3 velocity;
    float size;
    float rotation;
    float angularVelocity;
    float energy;
    float startEnergy;
    float color[4];
};
static_assert(sizeof(LegacyParticleScriptRecord) == 60, "the script record is exchanged by layout");

// A growable array of particle records, aligned to 16. It never shrinks its
// storage, and grows by at least half of what it has.
class LegacyParticleArray
{
public:
    LegacyParticleArray() = default;
    LegacyParticleArray(const LegacyParticleArray&) = delete;
    LegacyParticleArray& operator=(const LegacyParticleArray&) = delete;
    ~LegacyParticleArray();

    uint32_t size() const { return uint32_t(m_End - m_Begin); }
    uint32_t capacity() const { return uint32_t(m_CapacityEnd - m_Begin); }
    bool empty() const { return m_End == m_Begin; }
    LegacyParticle* data() { return m_Begin; }
    const LegacyParticle* data() const { return m_Begin; }
    LegacyParticle& operator[](uint32_t i) { return m_Begin[i]; }
    const LegacyParticle& operator[](uint32_t i) const { return m_Begin[i]; }
    LegacyParticle* begin() { return m_Begin; }
    LegacyParticle* end() { return m_End; }

    void reserve(uint32_t count);
    // New records are zero-filled.
    void resize(uint32_t count);
    void push_back(const LegacyParticle& particle);
    // Moves the last record into slot i (the order is not kept).
    void RemoveSwapLast(uint32_t i);

private:
    void Grow(uint32_t needed);
    LegacyParticle* m_Begin = nullptr;
    LegacyParticle* m_End = nullptr;
    LegacyParticle* m_CapacityEnd = nullptr;
};

// What the emitter hands to the other components of its entity every frame.
struct LegacyParticleUpdateData
{
    Vector3 boundsMin;
    Vector3 boundsMax;
    float maxSize = 0.0f;
    float maxGrownSize = 0.0f;
    float maxEnergy = 0.0f;
    bool worldSpace = true;
    bool hasEmitted = false;
    bool emitting = false;

    LegacyParticleUpdateData() { ResetBounds(); }
    void ResetBounds();
    void ExtendBounds(const Vector3& p)
    {
        boundsMin = Vector3(std::min(boundsMin.x, p.x), std::min(boundsMin.y, p.y), std::min(boundsMin.z, p.z));
        boundsMax = Vector3(std::max(boundsMax.x, p.x), std::max(boundsMax.y, p.y), std::max(boundsMax.z, p.z));
    }
};

class LegacyParticleEmitter;

// The intrusive node of the global list of active emitters.
struct LegacyEmitterListNode
{
    LegacyEmitterListNode* next = nullptr;
    LegacyEmitterListNode* previous = nullptr;
    LegacyParticleEmitter* owner = nullptr;
    bool linked = false;
};

// The emitter base: the particles, the emission settings, the per-frame
// emission and the script operations. Where a new particle starts is left to
// the concrete emitters.
class LegacyParticleEmitter : public Component
{
    GANNET_CLASS(LegacyParticleEmitter, Component)
    GANNET_TRANSFER_ENTRIES()
public:
    LegacyParticleEmitter(MemoryCategory category, int32_t creationMode);
    ~LegacyParticleEmitter() override;

    // Gives every record from first to the end its start state and extends the
    // bounds; the base leaves the zero-filled records as they are.
    virtual void InitNewParticles(LegacyParticleArray& particles, const Vector3& emitterVelocity,
                                  const Matrix3x3& rotation, uint32_t first);

    // The per-frame step, run by the frame hook.
    void Update(float dt);
    void Emit(float dt);
    void SpawnParticles(uint32_t count, float inverseDt);
    void ComputeSpawnFrame(Vector3& outVelocity, Matrix3x3& outRotation, float inverseDt);
    void InitLifetime(RandomState& generator, LegacyParticle& particle, float dt) const;

    // The script operations.
    void SetEmit(bool emit);
    bool GetEmit() const { return m_Emit; }
    void ClearParticles();
    // A burst of count particles from where the emitter is now, inheriting no
    // movement; a negative count emits nothing.
    void EmitCount(int32_t count);
    void EmitOne(const Vector3& position, const Vector3& velocity, float size, float energy, PackedColor color,
                 float rotationDegrees, float angularVelocityDegrees);
    // False (logged) when the range lies outside the particles.
    bool GetParticles(LegacyParticleScriptRecord* out, int32_t first, int32_t count) const;
    void SetParticles(const LegacyParticleScriptRecord* in, int32_t count);

    void WakeAfterLoad(int32_t mode) override;
    void Deactivate(int32_t mode) override;
    bool IsEnabledVirtual() const { return m_Enabled; }
    void SetEnabledVirtual(bool enabled);

    // Links at the head of the active list or unlinks; nothing when already so.
    void SetInActiveList(bool active);
    bool IsInActiveList() const { return m_ActiveListNode.linked; }
    // Relinks when the emitter has an effectively active entity, else unlinks.
    void RelinkByActivity();

    LegacyParticleArray& GetParticleArray() { return m_Particles; }
    LegacyParticleUpdateData& GetUpdateData() { return m_UpdateData; }
    float GetEmissionRemainder() const { return m_EmissionRemainder; }
    const Vector3& GetEmitterPosition() const { return m_EmitterPosition; }
    const Vector3& GetPreviousEmitterPosition() const { return m_PreviousEmitterPosition; }

    template <class Pass> void Transfer(Pass& pass);

    // The settings, read and written plainly.
    float minSize = kLegacyDefaultSize, maxSize = kLegacyDefaultSize;
    float minEnergy = kLegacyDefaultEnergy, maxEnergy = kLegacyDefaultEnergy;
    float minEmission = kLegacyDefaultEmission, maxEmission = kLegacyDefaultEmission;
    float emitterVelocityScale = kLegacyDefaultEmitterVelocityScale;
    Vector3 worldVelocity;
    Vector3 localVelocity;
    Vector3 tangentVelocity;
    Vector3 randomVelocity;
    bool worldSpace = true;
    bool randomRotation = false;
    float randomAngularVelocity = 0.0f; // degrees per second
    float angularVelocity = 0.0f;       // degrees per second
    bool oneShot = false;

protected:
    // The world position, or zero in local space.
    Vector3 CurrentEmitterPosition() const;
    void ResetEmitterPositions();

    Vector3 m_EmitterPosition;
    Vector3 m_PreviousEmitterPosition;
    LegacyParticleArray m_Particles;
    LegacyParticleUpdateData m_UpdateData;
    float m_EmissionRemainder = 0.0f;
    bool m_Enabled = true;
    bool m_Emit = true;
    bool m_PositionNeedsRefresh = true;
    LegacyEmitterListNode m_ActiveListNode;
};

// A generator of the family in the state its seed gives.
inline RandomState MakeSeededRandom(uint32_t seed)
{
    RandomState state{};
    state.Seed(seed);
    return state;
}

// The base's generator, reset to its seed when a scene load completes.
RandomState& GetLegacyEmitterRandom();
void ResetLegacyEmitterRandom();
// The instance ids of the active emitters, oldest link first.
void CollectActiveLegacyEmitters(InstanceId* out, uint32_t capacity, uint32_t& count);
uint32_t GetActiveLegacyEmitterCount();
// The same as x / 360 x 2 pi and back.
float LegacyDegreesToRadians(float degrees);
float LegacyRadiansToDegrees(float radians);
// 1 / x, and 1 for 0.
float LegacySafeReciprocal(float x);

template <class Pass> void LegacyParticleEmitter::Transfer(Pass& pass)
{
    Super::Transfer(pass);
    pass.SetVersion(kLegacyParticleEmitterVersion);
    pass.TransferScalar(m_Enabled, kLegacyEmitterEnabledField, kBoolTypeName, 1);
    pass.TransferScalar(m_Emit, kLegacyEmitterEmitField, kBoolTypeName, 0);
    pass.Align();
    pass.TransferScalar(minSize, kLegacyEmitterMinSizeField, kFloatTypeName, 0);
    pass.TransferScalar(maxSize, kLegacyEmitterMaxSizeField, kFloatTypeName, 0);
    pass.TransferScalar(minEnergy, kLegacyEmitterMinEnergyField, kFloatTypeName, 0);
    pass.TransferScalar(maxEnergy, kLegacyEmitterMaxEnergyField, kFloatTypeName, 0);
    pass.TransferScalar(minEmission, kLegacyEmitterMinEmissionField, kFloatTypeName, 0);
    pass.TransferScalar(maxEmission, kLegacyEmitterMaxEmissionField, kFloatTypeName, 0);
    TransferVector3(pass, worldVelocity, kLegacyEmitterWorldVelocityField);
    TransferVector3(pass, localVelocity, kLegacyEmitterLocalVelocityField);
    TransferVector3(pass, randomVelocity, kLegacyEmitterRandomVelocityField);
    pass.TransferScalar(emitterVelocityScale, kLegacyEmitterVelocityScaleField, kFloatTypeName, 0);
    if constexpr (PassTraits<Pass>::kReads)
    {
        if constexpr (std::is_same_v<Pass, LayoutTreeReader>)
            if (FieldWasRead(pass) && pass.IsVersionAtMost(1))
                emitterVelocityScale /= kLegacyVersion1VelocityScaleFactor;
    }
    TransferVector3(pass, tangentVelocity, kLegacyEmitterTangentVelocityField);
    pass.TransferScalar(angularVelocity, kLegacyEmitterAngularVelocityField, kFloatTypeName, 0);
    pass.TransferScalar(randomAngularVelocity, kLegacyEmitterRandomAngularVelocityField, kFloatTypeName, 0);
    pass.TransferScalar(randomRotation, kLegacyEmitterRandomRotationField, kBoolTypeName, 0);
    pass.TransferScalar(worldSpace, kLegacyEmitterWorldSpaceField, kBoolTypeName, 0);
    pass.TransferScalar(oneShot, kLegacyEmitterOneShotField, kBoolTypeName, 0);
}
