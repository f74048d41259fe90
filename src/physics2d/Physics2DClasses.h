/*
 * Gathers the 2D collider, joint, force and material headers behind one include and fixes the
 * numeric class ids that go with them. RegisterPhysics2DClasses pairs these ids with the C++ types
 * when the module registers, so an id and its type meet only there. The ids of Physics2DOptions,
 * Body2D, SurfaceMaterial2D and Collider2D, used in the same registration, are not declared here.
 */
#pragma once

#include "core/containers/ListNode.h"
#include "math/Vector2.h"
#include "object/Asset.h"
#include "object/Behaviour.h"
#include "object/Entity.h"
#include "physics2d/BoxCollider2D.h"
#include "physics2d/CapsuleCollider2D.h"
#include "physics2d/CircleCollider2D.h"
#include "physics2d/DistanceJoints2D.h"
#include "physics2d/ForceApplier2D.h"
#include "physics2d/ForceArea2D.h"
#include "physics2d/Joint2D.h"
#include "physics2d/MotorJoints2D.h"
#include "physics2d/RevoluteJoints2D.h"
#include "physics2d/SlideJoints2D.h"
#include "physics2d/Collider2D.h"
#include "physics2d/Physics2DConstants.h"
#include "physics2d/PolygonCollider2D.h"
#include "physics2d/SurfaceMaterial2D.h"
#include "object/serialize/TransferEntries.h"


#include <cstdint>

// A forward declaration is enough for pointers and references to a contact, so including this
// header does not by itself require the Box2D contact header.
class b2Contact;

// The 2D classes whose own behaviour comes later: registered now with their
// final ids, with the fields and operations the module already calls.

constexpr int32_t kCircleCollider2DClassId = 58;
constexpr int32_t kCapsuleCollider2DClassId = 70;
constexpr int32_t kPolygonCollider2DClassId = 60;
constexpr int32_t kBoxCollider2DClassId = 61;
constexpr int32_t kEdgeChainCollider2DClassId = 68;
// The numbers follow neither the order of the list nor the class hierarchy: PinnedJoint2D has 229,
// just below Joint2D's 230, and SpringJoint2D has 231, before DistanceJoint2D's 232. Give a new
// class an explicit number that is not taken, since counting on from the line above can collide:
// one past 232 is already RevoluteJoint2D.
constexpr int32_t kJoint2DClassId = 230;
constexpr int32_t kPinnedJoint2DClassId = 229;
constexpr int32_t kDistanceJoint2DClassId = 232;
constexpr int32_t kFrictionJoint2DClassId = 256;
constexpr int32_t kRevoluteJoint2DClassId = 233;
constexpr int32_t kMotorJoint2DClassId = 254;
constexpr int32_t kPrismaticJoint2DClassId = 234;
constexpr int32_t kSpringJoint2DClassId = 231;
constexpr int32_t kMouseJoint2DClassId = 257;
constexpr int32_t kWeldJoint2DClassId = 255;
constexpr int32_t kWheelJoint2DClassId = 235;
constexpr int32_t kSteppedBehaviour2DClassId = 246;
constexpr int32_t kForceApplier2DClassId = 247;
constexpr int32_t kForceArea2DClassId = 248;
constexpr int32_t kDirectionalForceArea2DClassId = 249;
constexpr int32_t kBuoyancyArea2DClassId = 253;
constexpr int32_t kRadialForceArea2DClassId = 250;
constexpr int32_t kOneWayPlatform2DClassId = 251;
constexpr int32_t kSurfaceSpeedArea2DClassId = 252;

#define GANNET_SUBCLASS_2D(Name, Base)                                                                              \
    class Name : public Base                                                                                        \
    {                                                                                                               \
        GANNET_CLASS(Name, Base)                                                                                    \
        GANNET_TRANSFER_ENTRIES()                                                                                   \
    public:                                                                                                         \
        using Base::Base;                                                                                           \
    };

#undef GANNET_SUBCLASS_2D
