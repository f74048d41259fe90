#pragma once

#include "physics/Collider.h"
#include "serialize/TransferEntries.h"

#include <cstdint>

constexpr int32_t kMeshColliderClassId = 64;

// A collider over a cooked mesh.
class MeshCollider : public Collider
{
    GANNET_CLASS(MeshCollider, Collider)
    GANNET_TRANSFER_ENTRIES()
public:
    using Collider::Collider;
    // The name of the collider's mesh, for messages; null while it has none.
    const char* GetMeshName() const { return nullptr; }
};
