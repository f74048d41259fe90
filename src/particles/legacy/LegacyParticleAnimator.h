#pragma once

#include "math/Color.h"
#include "math/Random.h"
#include "math/Vector3.h"
#include "object/Component.h"
#include "object/serialize/TransferEntries.h"
#include "object/serialize/ValueTransfers.h"
#include "particles/legacy/LegacyParticleEmitter.h"

#include <algorithm>
#include <cstdint>

constexpr int32_t kLegacyParticleAnimatorClassId = 12;
// How long after its particles are gone an autodestructing entity goes.
constexpr float kLegacyAutodestructDelay = 0.0f;
// Keeps the colour position of a particle at its birth below the last key.
constexpr float kLegacyColorKeyEpsilon = 1.0e-4f;

inline constexpr const char* kLegacyAnimatorAnimateColorField = "m_DoesAnimateColor";
inline constexpr const char* kLegacyAnimatorColorKeyFields[5] = {"m_ColorAnimation[0]", "m_ColorAnimation[1]",
                                                                  "m_ColorAnimation[2]", "m_ColorAnimation[3]",
                                                                  "m_ColorAnimation[4]"};
inline constexpr const char* kLegacyAnimatorWorldAxisField = "m_WorldRotationAxis";
inline constexpr const char* kLegacyAnimatorLocalAxisField = "m_LocalRotationAxis";
inline constexpr const char* kLegacyAnimatorSizeGrowField = "m_SizeGrow";
inline constexpr const char* kLegacyAnimatorRandomForceField = "m_RndForce";
inline constexpr const char* kLegacyAnimatorForceField = "m_Force";
inline constexpr const char* kLegacyAnimatorDampingField = "m_Damping";
inline constexpr const char* kLegacyAnimatorStopField = "stopSimulation";
inline constexpr const char* kLegacyAnimatorAutodestructField = "autodestruct";

// Ages, moves, grows, spins and colours the particles of the emitter on the
// same entity, and can destroy the entity once they are gone.
class LegacyParticleAnimator : public Component
{
    GANNET_CLASS(LegacyParticleAnimator, Component)
    GANNET_TRANSFER_ENTRIES()
public:
    LegacyParticleAnimator(MemoryCategory category, int32_t creationMode);

    void Update(LegacyParticleArray& particles, LegacyParticleUpdateData& data, float dt);
    bool WillAutodestruct(const LegacyParticleUpdateData& data) const;

    // The keys as float colours; setting clamps each channel to [0, 1] and rounds.
    void GetColorKeys(Color out[5]) const;
    void SetColorKeys(const Color in[5]);

    template <class Pass> void Transfer(Pass& pass);

    Vector3 worldRotationAxis;
    Vector3 localRotationAxis;
    Vector3 randomForce;
    Vector3 force;
    float damping = 1.0f;
    float sizeGrow = 0.0f;
    PackedColor colorKeys[5];
    int32_t autodestruct = 0;
    bool animateColor = true;
    bool stopSimulation = false;
};

RandomState& GetLegacyAnimatorRandom();
void ResetLegacyAnimatorRandom();
// Per axis a value between minus and plus the half extent; drawn z, y, then x.
Vector3 LegacyRandomSymmetricVector(RandomState& generator, const Vector3& halfExtents);
// The colour key blend on the packed word: w of 0 gives a, 255 nearly b.
PackedColor LegacyBlendColor(PackedColor a, PackedColor b, uint32_t w);

template <class Pass> void LegacyParticleAnimator::Transfer(Pass& pass)
{
    Super::Transfer(pass);
    pass.TransferScalar(animateColor, kLegacyAnimatorAnimateColorField, kBoolTypeName, 0);
    pass.Align();
    for (int i = 0; i < 5; ++i)
        TransferPackedColor(pass, colorKeys[i], kLegacyAnimatorColorKeyFields[i], 1);
    TransferVector3(pass, worldRotationAxis, kLegacyAnimatorWorldAxisField);
    TransferVector3(pass, localRotationAxis, kLegacyAnimatorLocalAxisField);
    pass.TransferScalar(sizeGrow, kLegacyAnimatorSizeGrowField, kFloatTypeName, 0);
    TransferVector3(pass, randomForce, kLegacyAnimatorRandomForceField);
    TransferVector3(pass, force, kLegacyAnimatorForceField);
    pass.TransferScalar(damping, kLegacyAnimatorDampingField, kFloatTypeName, 0);
    // A damping that is not a number from data means none, as the default.
    damping = damping == damping ? std::clamp(damping, 0.0f, 1.0f) : 1.0f;
    pass.TransferScalar(stopSimulation, kLegacyAnimatorStopField, kBoolTypeName, 1);
    bool destructs = autodestruct != 0;
    pass.TransferScalar(destructs, kLegacyAnimatorAutodestructField, kBoolTypeName, 0);
    if constexpr (PassTraits<Pass>::kReads)
    {
        if (FieldWasRead(pass))
        {
            if (!destructs)
                autodestruct = 0;
            else if (autodestruct == 0)
                autodestruct = 1;
        }
    }
}
