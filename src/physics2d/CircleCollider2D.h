/*
 * Declares a collider that stores an unscaled radius and builds its circle on demand through the
 * base class's fixture handling.
 */
#pragma once

#include "physics2d/BoxCollider2D.h"
#include "physics2d/Collider2D.h"
#include "object/serialize/TransferEntries.h"

// One circle; its radius follows the larger of the two scale factors.
class CircleCollider2D : public Collider2D
{
    GANNET_CLASS(CircleCollider2D, Collider2D)
    GANNET_TRANSFER_ENTRIES()
public:
    using Collider2D::Collider2D;

    void Reset() override;
    void CheckConsistency() override;
    void CreateShapes(Body2D* excludedBody) override;
    void FitToRenderer() override;

    void SetRadius(float value);
    float GetRadius() const { return radius; }

    template <class Pass> void Transfer(Pass& pass);

    float radius = kDefaultHalfUnit2D;
};

template <class Pass> void CircleCollider2D::Transfer(Pass& pass)
{
    Super::Transfer(pass);
    // The radius and offset hold no object references, so a pass that merely remaps those has
    // nothing to do here.
    if constexpr (!PassTraits<Pass>::kRemapsReferences)
    {
        pass.SetVersion(kCircleCollider2DVersion);
        TransferField(pass, radius, "m_Radius");
        // Runs after the base class, so an offset under the former name replaces the one read
        // there.
        TransferFormerOffset2D(pass, offset);
    }
}
