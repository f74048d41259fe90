#pragma once

#include "object/Component.h"
#include "object/serialize/TransferEntries.h"
#include "object/serialize/ValueTransfers.h"
#include "particles/legacy/LegacyParticleEmitter.h"

#include <cstdint>

constexpr int32_t kLegacyParticleColliderClassId = 76;
constexpr float kLegacyDefaultBounceFactor = 0.5f;
// A particle's collision radius per unit of its size.
constexpr float kLegacyColliderRadiusFactor = 0.5f;
// A particle that moved less than this in the frame casts no ray.
constexpr float kLegacyColliderMinStep = 1.0e-6f;
// The message name both entities receive at a bounce.
inline constexpr const char* kLegacyParticleCollisionMessageName = "OnParticleCollision";

inline constexpr const char* kLegacyColliderBounceField = "m_BounceFactor";
inline constexpr const char* kLegacyColliderEnergyLossField = "m_CollisionEnergyLoss";
inline constexpr const char* kLegacyColliderLayersField = "m_CollidesWith";
inline constexpr const char* kLegacyColliderSendMessageField = "m_SendCollisionMessage";
inline constexpr const char* kLegacyColliderMinKillField = "m_MinKillVelocity";

// Bounces the particles of the emitter on its entity off the physics world,
// one ray per particle along its last step.
class LegacyParticleCollider : public Component
{
    GANNET_CLASS(LegacyParticleCollider, Component)
    GANNET_TRANSFER_ENTRIES()
public:
    using Component::Component;
    void Reset() override;

    void Update(LegacyParticleArray& particles, LegacyParticleUpdateData& data, float dt);

    template <class Pass> void Transfer(Pass& pass)
    {
        Super::Transfer(pass);
        pass.TransferScalar(bounceFactor, kLegacyColliderBounceField, kFloatTypeName, 0);
        pass.TransferScalar(collisionEnergyLoss, kLegacyColliderEnergyLossField, kFloatTypeName, 0);
        TransferLayerBits(pass, collidesWith, kLegacyColliderLayersField);
        pass.TransferScalar(sendCollisionMessage, kLegacyColliderSendMessageField, kBoolTypeName, 0);
        pass.Align();
        pass.TransferScalar(minKillVelocity, kLegacyColliderMinKillField, kFloatTypeName, 0);
    }

    float minKillVelocity = 0.0f;
    float bounceFactor = kLegacyDefaultBounceFactor;
    float collisionEnergyLoss = 0.0f;
    uint32_t collidesWith = 0xFFFFFFFFu;
    bool sendCollisionMessage = false;
};
