#pragma once

#include "object/Component.h"
#include "serialize/TransferEntries.h"

#include <cstdint>

constexpr int32_t kColliderClassId = 56;
constexpr int32_t kBoxColliderClassId = 65;
constexpr int32_t kSphereColliderClassId = 135;
constexpr int32_t kCapsuleColliderClassId = 136;

// The base of every 3D collider: one engine shape of its entity.
class Collider : public Component
{
    GANNET_CLASS(Collider, Component)
    GANNET_TRANSFER_ENTRIES()
public:
    using Component::Component;
};

// A box-shaped collider.
class BoxCollider : public Collider
{
    GANNET_CLASS(BoxCollider, Collider)
    GANNET_TRANSFER_ENTRIES()
public:
    using Collider::Collider;
};

// A sphere-shaped collider.
class SphereCollider : public Collider
{
    GANNET_CLASS(SphereCollider, Collider)
    GANNET_TRANSFER_ENTRIES()
public:
    using Collider::Collider;
};

// A capsule-shaped collider.
class CapsuleCollider : public Collider
{
    GANNET_CLASS(CapsuleCollider, Collider)
    GANNET_TRANSFER_ENTRIES()
public:
    using Collider::Collider;
};
