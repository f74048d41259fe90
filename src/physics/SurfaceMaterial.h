#pragma once

#include "object/Asset.h"
#include "platform/physics/PhysicsLayer.h"
#include "serialize/TransferEntries.h"

#include <cstdint>

constexpr int32_t kSurfaceMaterialClassId = 134;

// Friction and bounce of the colliders that use it; copied into an engine material.
class SurfaceMaterial : public Asset
{
    GANNET_CLASS(SurfaceMaterial, Asset)
    GANNET_TRANSFER_ENTRIES()
public:
    using Asset::Asset;

    // Gives its engine material back (the scene is about to go).
    void ReleaseSdkMaterial();
    // Its own engine material; null while it has none (the default is used).
    PhysicsMaterial* GetSdkMaterial() const { return nullptr; }
    // Writes its values into an engine material.
    void CopyToSdkMaterial(PhysicsMaterial& material) const;
};
