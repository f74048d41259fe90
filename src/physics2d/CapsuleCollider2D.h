#pragma once

#include "math/Vector2.h"
#include "physics2d/Collider2D.h"
#include "physics2d/box2d/CapsuleShape2D.h"
#include "object/serialize/TransferEntries.h"

#include <cstdint>

enum CapsuleDirection2D : int32_t
{
    kCapsuleVertical = 0,
    kCapsuleHorizontal = 1,
};

// A capsule fitted into its box: the caps on the long sides of the chosen
// direction.
class CapsuleCollider2D : public Collider2D
{
    GANNET_CLASS(CapsuleCollider2D, Collider2D)
    GANNET_TRANSFER_ENTRIES()
public:
    using Collider2D::Collider2D;

    void Reset() override;
    void CheckConsistency() override;
    void CreateShapes(Body2D* excludedBody) override;

    void SetSize(const Vector2& value);
    void SetDirection(int32_t value);

    template <class Pass> void Transfer(Pass& pass);

    Vector2 size = Vector2(kDefaultHalfUnit2D, kDefaultUnit2D);
    int32_t direction = kCapsuleVertical;
    // The fixture's capsule (the world carries a rounded box made from it).
    CapsuleShape2D capsule;
};

template <class Pass> void CapsuleCollider2D::Transfer(Pass& pass)
{
    Super::Transfer(pass);
    if constexpr (!PassTraits<Pass>::kRemapsReferences)
    {
        TransferVector2(pass, size, "m_Size");
        TransferField(pass, direction, "m_Direction");
    }
}
