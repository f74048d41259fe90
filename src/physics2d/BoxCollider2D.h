#pragma once

#include "math/Vector2.h"
#include "physics2d/Collider2D.h"
#include "object/serialize/TransferEntries.h"

#include <cmath>
#include <cstdint>

constexpr int16_t kBoxCollider2DVersion = 2;
constexpr int16_t kCircleCollider2DVersion = 2;

// A point list of an outline path, as the sprite outline hands it over.
struct OutlinePath2D
{
    const Vector2* points;
    uint32_t count;
};
struct OutlinePaths2D
{
    const OutlinePath2D* paths;
    uint32_t count;
};

// Older box and circle data kept the offset under another name.
template <class Pass> void TransferFormerOffset2D(Pass& pass, Vector2& offset)
{
    if constexpr (PassTraits<Pass>::kReadsByName)
    {
        if (pass.IsVersionAtMost(1))
        {
            TransferVector2(pass, offset, "m_Center");
            if (!std::isfinite(offset.x) || !std::isfinite(offset.y))
                offset = Vector2(0.0f, 0.0f);
        }
    }
}

// A rectangle: one polygon through the shape matrix.
class BoxCollider2D : public Collider2D
{
    GANNET_CLASS(BoxCollider2D, Collider2D)
    GANNET_TRANSFER_ENTRIES()
public:
    using Collider2D::Collider2D;

    void Reset() override;
    void CheckConsistency() override;
    void CreateShapes(Body2D* excludedBody) override;
    void FitToRenderer() override;
    // paths: an OutlinePaths2D.
    void ApplyOutlinePaths(const void* paths) override;

    void SetSize(const Vector2& value);
    const Vector2& GetSize() const { return size; }

    template <class Pass> void Transfer(Pass& pass);

    Vector2 size = Vector2(kDefaultUnit2D, kDefaultUnit2D);
};

template <class Pass> void BoxCollider2D::Transfer(Pass& pass)
{
    Super::Transfer(pass);
    if constexpr (!PassTraits<Pass>::kRemapsReferences)
    {
        pass.SetVersion(kBoxCollider2DVersion);
        TransferVector2(pass, size, "m_Size");
        TransferFormerOffset2D(pass, offset);
    }
}
