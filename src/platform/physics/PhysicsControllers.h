#pragma once

#include "platform/physics/PhysicsLayer.h"
#include "platform/physics/PhysicsQueries.h"

#include <cstdint>

// Character controllers of our own over the scene's queries: an upright
// capsule moved by repeated sweeps that slides along what it hits, climbs
// steps up to its step offset and walks slopes no steeper than its limit.
// Each controller owns a kinematic actor with one capsule shape, so bodies and
// queries of the scene see it. All of it runs on the thread that moves.

// Collision flags of a move: something at the sides, above, below.
constexpr uint32_t kControllerCollisionSides = 0x1;
constexpr uint32_t kControllerCollisionUp = 0x2;
constexpr uint32_t kControllerCollisionDown = 0x4;

// How many sweeps the sideways part of a move slides through at most.
constexpr uint32_t kControllerSlideIterations = 4;

struct PhysicsExtendedVector3
{
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
};

class PhysicsController;

// What a move touched: a shape of the scene, or another controller.
struct PhysicsControllerShapeHit
{
    PhysicsController* controller = nullptr;
    PhysicsShape* shape = nullptr;
    PhysicsActor* actor = nullptr;
    PhysicsExtendedVector3 worldPosition;
    Vector3 worldNormal;
    Vector3 direction;
    float length = 0.0f;
};
struct PhysicsControllersHit
{
    PhysicsController* controller = nullptr;
    PhysicsController* other = nullptr;
    PhysicsExtendedVector3 worldPosition;
    Vector3 worldNormal;
    Vector3 direction;
    float length = 0.0f;
};

// Told of every hit while the controller moves, on the moving thread.
class PhysicsControllerHitReport
{
public:
    virtual void OnShapeHit(const PhysicsControllerShapeHit& hit) = 0;
    virtual void OnControllerHit(const PhysicsControllersHit& hit) = 0;

protected:
    ~PhysicsControllerHitReport() = default;
};

// Whether two controllers collide.
class PhysicsControllerFilterCallback
{
public:
    virtual bool Filter(const PhysicsController& a, const PhysicsController& b) = 0;

protected:
    ~PhysicsControllerFilterCallback() = default;
};

// The filters of one move: the query record and callback handed to every
// sweep (with the query flags) and the controller-against-controller filter.
struct PhysicsControllerFilters
{
    const PhysicsFilterData* filterData = nullptr;
    PhysicsQueryFilterCallback* filterCallback = nullptr;
    uint32_t queryFlags = kPhysicsQueryStatic | kPhysicsQueryDynamic | kPhysicsQueryPreFilter;
    PhysicsControllerFilterCallback* controllerFilter = nullptr;
};

// A capsule of radius and cylinder height (caps not counted) about position.
struct PhysicsCapsuleControllerDesc
{
    PhysicsExtendedVector3 position;
    Vector3 upDirection = Vector3(0.0f, 1.0f, 0.0f);
    // The cosine of the steepest walkable slope.
    float slopeLimit = 0.707f;
    float contactOffset = 0.1f;
    float stepOffset = 0.5f;
    float radius = 0.0f;
    float height = 0.0f;
    float density = 10.0f;
    PhysicsMaterial* material = nullptr;
    PhysicsControllerHitReport* reportCallback = nullptr;
    void* userData = nullptr;
    // A capsule whose step offset is greater than its own size does not
    // climb then (set by default).
    bool limitStepToSize = true;
    // Hits on slopes too steep to walk count as sides, not below (set by default).
    bool steepSlopesAreSides = true;

    // Up must be a unit vector; sizes positive and finite; the slope limit a cosine.
    bool IsValid() const;
};

class PhysicsController
{
public:
    // Moves by displacement; moves shorter than minDistance are not made.
    // Answers the collision flags.
    virtual uint32_t Move(const Vector3& displacement, float minDistance, float elapsedTime,
                          const PhysicsControllerFilters& filters) = 0;
    virtual PhysicsExtendedVector3 GetPosition() const = 0;
    // Teleports, without collision.
    virtual void SetPosition(const PhysicsExtendedVector3& position) = 0;
    virtual float GetRadius() const = 0;
    virtual void SetRadius(float radius) = 0;
    virtual float GetHeight() const = 0;
    virtual void SetHeight(float height) = 0;
    virtual float GetStepOffset() const = 0;
    virtual void SetStepOffset(float offset) = 0;
    virtual float GetContactOffset() const = 0;
    virtual void SetContactOffset(float offset) = 0;
    virtual float GetSlopeLimit() const = 0;
    // Forgets what the last move touched.
    virtual void InvalidateCache() = 0;
    virtual PhysicsActor* GetActor() const = 0;
    virtual void* GetUserData() const = 0;
    virtual void Release() = 0;

protected:
    ~PhysicsController() = default;
};

class PhysicsControllerManager
{
public:
    // Null, with nothing made, when the description is not valid or the actor
    // could not be had.
    virtual PhysicsController* CreateController(const PhysicsCapsuleControllerDesc& desc) = 0;
    virtual uint32_t GetControllerCount() const = 0;
    virtual PhysicsController* GetController(uint32_t index) const = 0;
    // The one switch of every controller: when on, a move that starts inside
    // a shape is not stopped by it, so the controller can walk out.
    virtual void SetOverlapRecovery(bool on) = 0;
    virtual bool GetOverlapRecovery() const = 0;
    // The controller whose actor this is; null for others.
    virtual PhysicsController* FindController(const PhysicsActor* actor) const = 0;
    // Releases the controllers that are left.
    virtual void Release() = 0;

protected:
    ~PhysicsControllerManager() = default;
};

PhysicsControllerManager* CreatePhysicsControllerManager(PhysicsSdk& sdk, PhysicsScene& scene);
