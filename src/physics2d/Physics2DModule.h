#pragma once

#include "app/ModuleInterfaces.h"
#include "core/containers/ListNode.h"
#include "core/memory/DynamicArray.h"
#include "physics2d/ContactListener2D.h"
#include "physics2d/Physics2DConstants.h"

#include <cstdint>

class Body2D;
class Collider2D;
class ForceArea2D;
class Joint2D;
struct TypeInfo;

// The 2D module's own memory category (module interface, force-area records).
constexpr MemoryCategory kPhysics2DCategory = MemoryCategory(36);
constexpr MemoryCategory kPhysics2DWorldCategory = MemoryCategory(35);
constexpr MemoryCategory kPhysics2DPathCategory = MemoryCategory(68);

constexpr int kPhysics2DFixedStepHookSlot = 41;
constexpr int kPhysics2DInterpolateHookSlot = 45;
// The fixed step length used while no time manager exists.
constexpr float kFallbackFixedDelta2D = 0.02f;

// A body's link into one of the module's lists.
struct Body2DListNode : ListNode
{
    Body2D* body = nullptr;
};

// What other subsystems reach through GetPhysics2DModule, and the per-run
// lists the step walks.
class Physics2DModule : public Physics2DModuleInterface
{
public:
    Physics2DModule();
    ~Physics2DModule() override;

    void FixedStep() override;
    void Interpolate() override;

    void AddBodyByDepth(Body2D* body);
    void RemoveBody(Body2D* body);
    void AddForceArea(ForceArea2D* area);
    void RemoveForceArea(ForceArea2D* area);
    void AddBreakableJoint(Joint2D* joint);
    void RemoveBreakableJoint(Joint2D* joint);

    void SetLayerCollision(int32_t a, int32_t b, bool ignore);
    bool IsLayerPairIgnored(int32_t a, int32_t b) const;
    void SetLayerCollisionMask(int32_t layer, uint32_t mask);
    uint32_t GetLayerCollisionMask(int32_t layer) const;

    // The pair bookkeeping of the contacts.
    void RemoveBodyContacts(Body2D* body);
    void SetContactStateForCollider(Collider2D* collider, int32_t state);
    void RemoveColliderContacts(Collider2D* collider);
    void ForgetIgnoredCollider(Collider2D* collider);
    void SetColliderPairIgnored(Collider2D* a, Collider2D* b, bool ignore);
    bool IsColliderPairIgnored(const Collider2D* a, const Collider2D* b) const;
    bool IsTouching(const Collider2D* a, const Collider2D* b) const;
    bool IsTouchingAnyLayer(const Collider2D* collider, uint32_t layerMask) const;
    ScriptObject* ConvertCollisionForScript(uintptr_t record) override;

    // The message gate: while the step writes poses, colliders (and, while
    // interpolating, bodies) do not hear their transforms change.
    void SetColliderMessagesEnabled(bool enabled, bool bodiesToo);
    bool AreColliderMessagesEnabled() const { return colliderMessagesEnabled; }

    ColliderPairMap2D<int32_t> ignoredPairs;
    ListNode bodyLists[kBodyDepthListCount2D];
    ListNode forceAreas;
    ListNode breakableJoints;
    ListNode interpolatedBodies;
    DynamicArray<TypeInfo*> colliderClasses;
    bool colliderMessagesEnabled = true;
    bool bodyListsChanged = true;
};

Physics2DModule* GetPhysics2DModuleObject();

// The states a contact pair takes when its collider is rebuilt or goes.
enum ContactPairState2D : int32_t
{
    kContactPairRebuilding = kContactRebuilding,
    kContactPairDropped = kContactDropped,
};

// The module initialiser: the 28 classes, then the three module callbacks.
void RegisterModule_Physics2D();
void RegisterPhysics2DClasses();
void CreatePhysics2DModuleInterface();
void DestroyPhysics2DModuleInterface();
void RegisterPhysics2DScriptBindings();
void Physics2DFixedStepHook();
void Physics2DInterpolateHook();
