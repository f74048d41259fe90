#pragma once

#include "object/Asset.h"
#include "physics2d/Physics2DConstants.h"
#include "object/serialize/TransferEntries.h"

#include <cstdint>

constexpr int32_t kSurfaceMaterial2DClassId = 62;
constexpr int16_t kSurfaceMaterial2DVersion = 1;

// Friction and bounce of the colliders that name it. Two touching fixtures mix
// them the library's way when their contact is made: friction as the geometric
// mean, bounce as the larger.
class SurfaceMaterial2D : public Asset
{
    GANNET_CLASS(SurfaceMaterial2D, Asset)
    GANNET_TRANSFER_ENTRIES()
public:
    using Asset::Asset;

    void Reset() override;
    void CheckConsistency() override;

    void SetFriction(float value);
    void SetBounciness(float value);
    float GetFriction() const { return friction; }
    float GetBounciness() const { return bounciness; }

    template <class Pass> void Transfer(Pass& pass)
    {
        Super::Transfer(pass);
        if constexpr (!PassTraits<Pass>::kRemapsReferences)
        {
            pass.SetVersion(kSurfaceMaterial2DVersion);
            TransferField(pass, friction, "m_Friction");
            TransferField(pass, bounciness, "m_Bounciness");
        }
    }

    float friction = kDefaultFriction2D;
    float bounciness = 0.0f;
};
