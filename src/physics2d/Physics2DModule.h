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
    bool IsBodyKinematic(Body2D* body) override;
    Vector3& GetBodyVelocity(Vector3& out, Body2D* body) override;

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

    // Rays and segments: hits sorted by fraction, one per collider. The Into
    // forms write at most capacity hits, the Multi forms append to out; both
    // return the number of hits given. A distance of kNoBreakLimit2D is unbounded.
    int32_t SegmentCastInto(const Vector2& start, const Vector2& end, int32_t layerMask, float minDepth,
                            float maxDepth, const Collider2D* excluded, bool startInside, QueryHit2D* out,
                            int32_t capacity);
    int32_t SegmentCastMulti(const Vector2& start, const Vector2& end, int32_t layerMask, float minDepth,
                             float maxDepth, const Collider2D* excluded, bool startInside,
                             DynamicArray<QueryHit2D>& out);
    int32_t RaycastInto(const Vector2& origin, const Vector2& direction, float distance, int32_t layerMask,
                        float minDepth, float maxDepth, const Collider2D* excluded, bool startInside, QueryHit2D* out,
                        int32_t capacity);
    int32_t RaycastMulti(const Vector2& origin, const Vector2& direction, float distance, int32_t layerMask,
                         float minDepth, float maxDepth, const Collider2D* excluded, bool startInside,
                         DynamicArray<QueryHit2D>& out);
    // A 3D ray through the world's plane: hits in the order the ray meets the
    // colliders' depths.
    int32_t RayIntersectionInto(const Vector3& origin, const Vector3& direction, float distance, int32_t layerMask,
                                const Collider2D* excluded, QueryHit2D* out, int32_t capacity);
    int32_t RayIntersectionMulti(const Vector3& origin, const Vector3& direction, float distance, int32_t layerMask,
                                 const Collider2D* excluded, DynamicArray<QueryHit2D>& out);

    // Overlaps: colliders sorted by depth, each once; the single forms answer
    // the first (null for none), the Multi forms append and return the count.
    Collider2D* OverlapPoint(const Vector2& point, int32_t layerMask, float minDepth, float maxDepth,
                             const Collider2D* excluded);
    int32_t OverlapPointMulti(const Vector2& point, int32_t layerMask, float minDepth, float maxDepth,
                              const Collider2D* excluded, DynamicArray<Collider2D*>& out);
    Collider2D* OverlapCircle(const Vector2& centre, float radius, int32_t layerMask, float minDepth, float maxDepth,
                              const Collider2D* excluded);
    int32_t OverlapCircleMulti(const Vector2& centre, float radius, int32_t layerMask, float minDepth,
                               float maxDepth, const Collider2D* excluded, DynamicArray<Collider2D*>& out);
    Collider2D* OverlapBox(const Vector2& centre, const Vector2& size, float angle, int32_t layerMask,
                           float minDepth, float maxDepth, const Collider2D* excluded);
    int32_t OverlapBoxMulti(const Vector2& centre, const Vector2& size, float angle, int32_t layerMask,
                            float minDepth, float maxDepth, const Collider2D* excluded,
                            DynamicArray<Collider2D*>& out);
    Collider2D* OverlapCapsule(const Vector2& centre, const Vector2& size, int32_t capsuleDirection, float angle,
                               int32_t layerMask, float minDepth, float maxDepth, const Collider2D* excluded);
    int32_t OverlapCapsuleMulti(const Vector2& centre, const Vector2& size, int32_t capsuleDirection, float angle,
                                int32_t layerMask, float minDepth, float maxDepth, const Collider2D* excluded,
                                DynamicArray<Collider2D*>& out);

    // Shape casts: every collider the moving shape would meet, at its earliest
    // time of impact, sorted by fraction. excludeBody also skips the excluded
    // collider's body.
    int32_t CircleCastInto(const Vector2& origin, float radius, const Vector2& direction, float distance,
                           int32_t layerMask, float minDepth, float maxDepth, const Collider2D* excluded,
                           bool excludeBody, QueryHit2D* out, int32_t capacity);
    int32_t CircleCastMulti(const Vector2& origin, float radius, const Vector2& direction, float distance,
                            int32_t layerMask, float minDepth, float maxDepth, const Collider2D* excluded,
                            bool excludeBody, DynamicArray<QueryHit2D>& out);
    int32_t BoxCastInto(const Vector2& origin, const Vector2& size, float angle, const Vector2& direction,
                        float distance, int32_t layerMask, float minDepth, float maxDepth, const Collider2D* excluded,
                        bool excludeBody, QueryHit2D* out, int32_t capacity);
    int32_t BoxCastMulti(const Vector2& origin, const Vector2& size, float angle, const Vector2& direction,
                         float distance, int32_t layerMask, float minDepth, float maxDepth,
                         const Collider2D* excluded, bool excludeBody, DynamicArray<QueryHit2D>& out);
    int32_t CapsuleCastInto(const Vector2& origin, const Vector2& size, int32_t capsuleDirection, float angle,
                            const Vector2& direction, float distance, int32_t layerMask, float minDepth,
                            float maxDepth, const Collider2D* excluded, bool excludeBody, QueryHit2D* out,
                            int32_t capacity);
    int32_t CapsuleCastMulti(const Vector2& origin, const Vector2& size, int32_t capsuleDirection, float angle,
                             const Vector2& direction, float distance, int32_t layerMask, float minDepth,
                             float maxDepth, const Collider2D* excluded, bool excludeBody,
                             DynamicArray<QueryHit2D>& out);
    // The collider's own shapes moved from its body's pose; never the collider
    // itself, nor, with excludeOwnBody, anything on its body.
    int32_t CastCollider(Collider2D* collider, const Vector2& direction, float distance, int32_t layerMask,
                         bool excludeOwnBody, QueryHit2D* out, int32_t capacity);

    // The services other subsystems reach through the module interface.
    bool RaycastFirstHit3D(const Vector3& origin, const Vector3& direction, float distance, int32_t layerMask,
                           QueryHit2D* hit) override;
    Entity* GetHitEntity(const QueryHit2D& hit) override;
    void CollideParticles(const ParticleSegments2D* records, int32_t particleCount,
                          DynamicArray<ParticleCollision2D>& out, int32_t layerMask) override;
    int32_t CollectColliders(const int32_t* instanceIds, Collider2D** out, int32_t count) override;
    void RaycastSegmentsAgainstColliders(SegmentLanes2D* records, int32_t recordCount, Collider2D* const* colliders,
                                         int32_t colliderCount) override;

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
// The native methods of the 2D script classes, registered when the runtime
// starts: the name table walked to its null end, each name with the function
// at its index. The bindings, which live above the module, hand over the two
// parallel tables (null for either: none).
void RegisterPhysics2DScriptBindings();
void SetPhysics2DScriptBindingTables(const char* const* names, const void* const* functions);
void Physics2DFixedStepHook();
void Physics2DInterpolateHook();
