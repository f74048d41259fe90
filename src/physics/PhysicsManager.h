#pragma once

#include "core/containers/ListNode.h"
#include "core/memory/DynamicArray.h"
#include "math/Vector3.h"
#include "object/Manager.h"
#include "object/ManagerTable.h"
#include "physics/PhysicsContacts.h"
#include "physics/SceneQueries.h"
#include "platform/physics/PhysicsLayer.h"
#include "object/serialize/TransferEntries.h"

#include <cstdint>
#include <map>
#include <vector>

class Collider;
class PhysicsBody;
class SurfaceMaterial;

// The physics code's own memory category (engine blocks, module interfaces,
// event arrays).
constexpr MemoryCategory kPhysicsCategory = MemoryCategory(35);

constexpr int32_t kPhysicsManagerClassId = 55;
constexpr int16_t kPhysicsManagerVersion = 3;
constexpr int32_t kPhysicsLayerCount = 32;
constexpr int32_t kBodyDepthListCount = 64;

// Stored defaults and the engine constants the module starts with.
constexpr float kDefaultGravityY = -9.81f;
constexpr float kDefaultSleepThreshold = 0.005f;
constexpr float kDefaultContactOffset = 0.01f;
constexpr float kDefaultBounceThreshold = 2.0f;
constexpr int32_t kDefaultSolverIterationCount = 6;
constexpr int32_t kDefaultSolverVelocityIterationCount = 1;
constexpr PhysicsToleranceScale kPhysicsToleranceScale = {1.0f, 1000.0f, 10.0f};
constexpr float kCookingSkinWidthFactor = 0.025f;
constexpr float kCookingAreaEpsilonFactor = 0.06f * 0.06f;
constexpr float kCookingTradeoff = 0.55f;
// The shared default engine material (F, F, R) and the values it gets when the
// settings name no surface material (F2, F2, 0).
constexpr float kDefaultMaterialFriction = 0.6f;
constexpr float kDefaultMaterialRestitution = 0.0f;
constexpr float kUnnamedMaterialFriction = 0.4f;

// Source lines of the manager's log records.
constexpr int kContactOffsetRefusedLine = 210;
constexpr int kLayerPairOutOfRangeLine = 240;
constexpr int kLayerMatrixCountLine = 250;

// A body's links into the manager's lists.
struct BodyListNode : ListNode
{
    PhysicsBody* body = nullptr;
};

// A collider warning held until the next simulate.
struct DeferredWarning : ListNode
{
    int32_t instanceId = 0;
    const char* text = nullptr;
    const SceneObject* context = nullptr;
    // A warning line rather than an error line.
    uint8_t isWarning = 1;
};

struct TriggerPairKey
{
    PhysicsShape* trigger;
    PhysicsShape* other;
    bool operator<(const TriggerPairKey& o) const
    {
        if (uintptr_t(trigger) != uintptr_t(o.trigger))
            return uintptr_t(trigger) < uintptr_t(o.trigger);
        return uintptr_t(other) < uintptr_t(o.other);
    }
};

struct TriggerPair
{
    TriggerPairKey key;
    uint8_t removed = 0;
    Collider* triggerCollider = nullptr;
    Collider* otherCollider = nullptr;
};

// A trigger touch of the last step: status 4 entered, 16 left.
struct TriggerEvent
{
    uint32_t status = 0;
    Collider* trigger = nullptr;
    Collider* other = nullptr;
};

struct ContactPoint
{
    Collider* collider0 = nullptr;
    Collider* collider1 = nullptr;
    Vector3 point;
    // As the engine reports it: from shape 0 towards shape 1.
    Vector3 normal;
    float separation = 0.0f;
};

// One touching shape pair of the last step; side says which party a receiver
// is while the record is delivered.
struct CollisionRecord
{
    CollisionRecord() : contacts(kPhysicsCategory) {}
    // 4 found, 8 persists, 16 lost.
    uint32_t events = 0;
    uint8_t side = 0;
    PhysicsBody* body0 = nullptr;
    PhysicsBody* body1 = nullptr;
    Collider* collider0 = nullptr;
    Collider* collider1 = nullptr;
    Vector3 totalImpulse;
    // Velocity of actor 0 minus that of actor 1.
    Vector3 relativeVelocity;
    DynamicArray<ContactPoint> contacts;
};

// Node-based: the stay pass walks a map that receivers may add to, and every
// erase waits for EraseRemovedPairs.
using TriggerPairMap = std::map<TriggerPairKey, TriggerPair>;

// The 3D world settings of manager slot 9 and the run-time bookkeeping the
// physics code shares. Main thread only, except the layer matrix, which the
// filter function reads from the step's tasks.
class PhysicsManager : public GlobalManager
{
    GANNET_CLASS(PhysicsManager, GlobalManager)
    GANNET_TRANSFER_ENTRIES()
public:
    PhysicsManager(MemoryCategory category, int32_t creationMode);
    ~PhysicsManager() override;

    void AboutToDestroy() override;
    void WakeAfterLoad(int32_t mode) override;
    void Reset() override;

    template <class Pass> void Transfer(Pass& pass);

    const Vector3& GetGravity() const { return gravity; }
    void SetGravity(const Vector3& value);
    float GetBounceThreshold() const { return bounceThreshold; }
    void SetBounceThreshold(float value);
    float GetSleepThreshold() const { return sleepThreshold; }
    void SetSleepThreshold(float value);
    float GetDefaultContactOffset() const { return defaultContactOffset; }
    void SetDefaultContactOffset(float value);
    int32_t GetSolverIterationCount() const { return solverIterationCount; }
    void SetSolverIterationCount(int32_t value);
    int32_t GetSolverVelocityIterationCount() const { return solverVelocityIterationCount; }
    void SetSolverVelocityIterationCount(int32_t value);
    bool GetQueriesReportTriggers() const { return queriesReportTriggers; }
    void SetQueriesReportTriggers(bool value) { queriesReportTriggers = value; }
    bool GetQueriesReportBackFaces() const { return queriesReportBackFaces; }
    void SetQueriesReportBackFaces(bool value) { queriesReportBackFaces = value; }
    // A setting that no longer does anything; kept for its callers.
    float GetRetiredSetting() const { return 0.0f; }
    void SetRetiredSetting(float value) { (void)value; }

    void SetLayerPairIgnored(int32_t a, int32_t b, bool ignore);
    bool IsLayerPairIgnored(int32_t a, int32_t b) const;
    // Whether layers a and b collide; for the filter function (no checks).
    bool LayersCollide(uint32_t a, uint32_t b) const { return (layerCollisionMasks[a] >> b) & 1u; }

    // Both colliders' ignore lists; nothing when a already has the asked state.
    void SetColliderPairIgnored(Collider* a, Collider* b, bool ignore);
    void SetTransformMessagesEnabled(bool enabled);
    void QueueDeferredWarning(DeferredWarning& warning);

    // ---- the step ----
    // Hook 32: interpolated awake bodies take their actors' poses, undispatched.
    void SyncTransformsToActors();
    // Hook 40: one fixed step.
    void Simulate();
    // Hook 44: interpolated and extrapolated poses between fixed steps.
    void WriteInterpolatedPoses();
    // The same with the seconds since the last fixed step and the fixed delta given.
    void WriteInterpolatedPosesAt(double elapsed, float fixedDelta);
    // Parents before children; returns after the class bits are back on.
    void WriteBackBodies();

    // ---- reports and messages ----
    void ProcessTriggerEvents();
    void SendTriggerStayMessages();
    void SendCollisionMessages();
    void ProcessBrokenJoints();
    static void EraseRemovedPairs(TriggerPairMap& pairs, DynamicArray<TriggerPairKey>& removals);
    void DropPairsOfBody(const PhysicsBody& body);
    void DropPairsOfCollider(const Collider& collider);
    void PromotePairsOfBody(const PhysicsBody& body);
    void PromotePairsOfCollider(const Collider& collider);
    // Empties every pair map, removal list and event array.
    void ClearContactState();
    void ApplyDefaultMaterial();
    void RecreatePhysicsScene();

    // ---- scene queries (SceneQueries.cpp) ----
    // Directions are unit vectors. The lists are the manager's own and are
    // overwritten by the next query that fills them.
    bool RaycastAny(const Vector3& origin, const Vector3& direction, float maxDistance, uint32_t mask,
                    QueryTriggerMode trigger);
    bool Raycast(const Vector3& origin, const Vector3& direction, float maxDistance, QueryHit& outHit, uint32_t mask,
                 QueryTriggerMode trigger);
    const DynamicArray<QueryHit>& RaycastMulti(const Vector3& origin, const Vector3& direction, float maxDistance,
                                               uint32_t mask, QueryTriggerMode trigger);
    int32_t RaycastIntoArray(const Vector3& origin, const Vector3& direction, QueryHit* hits, int32_t capacity,
                             float maxDistance, uint32_t mask, QueryTriggerMode trigger);
    bool CapsuleCast(const Vector3& point0, const Vector3& point1, float radius, const Vector3& direction,
                     float maxDistance, QueryHit& outHit, uint32_t mask, QueryTriggerMode trigger);
    const DynamicArray<QueryHit>& CapsuleCastMulti(const Vector3& point0, const Vector3& point1, float radius,
                                                   const Vector3& direction, float maxDistance, uint32_t mask,
                                                   QueryTriggerMode trigger);
    int32_t CapsuleCastIntoArray(const Vector3& point0, const Vector3& point1, float radius, const Vector3& direction,
                                 QueryHit* hits, int32_t capacity, float maxDistance, uint32_t mask,
                                 QueryTriggerMode trigger);
    bool BoxCast(const Vector3& centre, const Vector3& halfExtents, const Vector3& direction,
                 const Quaternion& orientation, float maxDistance, QueryHit& outHit, uint32_t mask,
                 QueryTriggerMode trigger);
    const DynamicArray<QueryHit>& BoxCastMulti(const Vector3& centre, const Vector3& halfExtents,
                                               const Vector3& direction, const Quaternion& orientation,
                                               float maxDistance, uint32_t mask, QueryTriggerMode trigger);
    int32_t BoxCastIntoArray(const Vector3& centre, const Vector3& halfExtents, const Vector3& direction,
                             QueryHit* hits, int32_t capacity, const Quaternion& orientation, float maxDistance,
                             uint32_t mask, QueryTriggerMode trigger);
    bool AnySphereOverlap(const Vector3& centre, float radius, uint32_t mask, QueryTriggerMode trigger);
    bool AnyCapsuleOverlap(Vector3 point0, Vector3 point1, float radius, uint32_t mask, QueryTriggerMode trigger);
    bool AnyBoxOverlap(const Vector3& centre, const Vector3& halfExtents, const Quaternion& orientation,
                       uint32_t mask, QueryTriggerMode trigger);
    const DynamicArray<Collider*>& OverlapSphere(const Vector3& centre, float radius, uint32_t mask,
                                                 QueryTriggerMode trigger);
    const DynamicArray<Collider*>& OverlapCapsule(const Vector3& point0, const Vector3& point1, float radius,
                                                  uint32_t mask, QueryTriggerMode trigger);
    const DynamicArray<Collider*>& OverlapBox(const Vector3& centre, const Vector3& halfExtents,
                                              const Quaternion& orientation, uint32_t mask, QueryTriggerMode trigger);
    int32_t OverlapSphereIntoArray(const Vector3& centre, float radius, Collider** colliders, int32_t capacity,
                                   uint32_t mask, QueryTriggerMode trigger);
    int32_t OverlapCapsuleIntoArray(const Vector3& point0, const Vector3& point1, float radius, Collider** colliders,
                                    int32_t capacity, uint32_t mask, QueryTriggerMode trigger);
    int32_t OverlapBoxIntoArray(const Vector3& centre, const Vector3& halfExtents, const Quaternion& orientation,
                                Collider** colliders, int32_t capacity, uint32_t mask, QueryTriggerMode trigger);
    bool OverlapBoxWithCallback(const Vector3& centre, const Vector3& halfExtents, const Quaternion& orientation,
                                uint32_t mask, QueryTriggerMode trigger, OverlapCallback& callback);
    bool SweepBody(PhysicsActor* actor, const Vector3& direction, float maxDistance, QueryHit& outHit, uint32_t mask,
                   QueryTriggerMode trigger);
    const DynamicArray<QueryHit>& SweepBodyMulti(PhysicsActor* actor, const Vector3& direction, float maxDistance,
                                                 uint32_t mask, QueryTriggerMode trigger);
    SceneQueryBuffers& GetSceneQueryBuffers() { return sceneQueries; }

    // Serialized settings.
    Vector3 gravity;
    InstanceId defaultMaterial = 0;
    float bounceThreshold;
    float sleepThreshold;
    float defaultContactOffset;
    int32_t solverIterationCount;
    int32_t solverVelocityIterationCount;
    bool queriesReportBackFaces = false;
    bool queriesReportTriggers = true;
    bool adaptiveForceOn = false;
    bool enablePersistentContacts = true;
    DynamicArray<uint32_t> layerCollisionMasks;

    // Run-time state.
    PhysicsEventReceiver eventReceiver;
    bool transformMessagesEnabled = true;
    bool writeBackEnabled = false;
    SurfaceMaterial* defaultMaterialObject = nullptr;
    std::vector<TriggerEvent> triggerEvents;
    // Reports arrive during the blocking fetch and are read after it.
    std::vector<CollisionRecord> collisionRecords;
    std::vector<InstanceId> brokenJoints;
    TriggerPairMap stayTriggerPairs;
    DynamicArray<TriggerPairKey> stayPairRemovals;
    TriggerPairMap otherTriggerPairs;
    DynamicArray<TriggerPairKey> otherPairRemovals;
    DynamicArray<int32_t> colliderClassIndices;
    ListNode interpolatedBodies;
    ListNode bodiesByDepth[kBodyDepthListCount];
    ListNode deferredWarnings;
    SceneQueryBuffers sceneQueries;

private:
    // The read rules of fields 4 to 7: each value that the data held.
    void ApplyReadSettings(bool sleepRead, float sleep, bool contactOffsetRead, float contactOffset,
                           bool iterationsRead, int32_t iterations, bool velocityIterationsRead,
                           int32_t velocityIterations);
    void ClearTriggerPairs() { ClearContactState(); }
    void ResetLayerMatrix();
    // The filter reads entries 0..31: a stored matrix of another length is cut
    // or filled with "collides" (logged).
    void RepairLayerMatrix();
};

int32_t ClampSolverIterationCount(int32_t value);

template <class Pass> void PhysicsManager::Transfer(Pass& pass)
{
    Super::Transfer(pass);
    if constexpr (PassTraits<Pass>::kRemapsReferences)
    {
        TransferObjectRef(pass, defaultMaterial, "m_DefaultMaterial", "PPtr<SurfaceMaterial>");
        return;
    }
    else
    {
        pass.SetVersion(kPhysicsManagerVersion);
        constexpr bool kReads = PassTraits<Pass>::kReads;
        // Fields 4 to 7 reach the settings only while the engine runs: read
        // into locals and applied after.
        float sleep = sleepThreshold;
        float contactOffset = defaultContactOffset;
        int32_t iterations = solverIterationCount;
        int32_t velocityIterations = solverVelocityIterationCount;

        TransferVector3(pass, gravity, "m_Gravity");
        TransferObjectRef(pass, defaultMaterial, "m_DefaultMaterial", "PPtr<SurfaceMaterial>");
        TransferField(pass, bounceThreshold, "m_BounceThreshold");
        TransferField(pass, sleep, "m_SleepThreshold");
        bool sleepRead = FieldWasRead(pass);
        TransferField(pass, contactOffset, "m_DefaultContactOffset");
        bool contactOffsetRead = FieldWasRead(pass);
        TransferField(pass, iterations, "m_DefaultSolverIterations");
        bool iterationsRead = FieldWasRead(pass);
        TransferField(pass, velocityIterations, "m_DefaultSolverVelocityIterations");
        bool velocityIterationsRead = FieldWasRead(pass);
        TransferField(pass, queriesReportBackFaces, "m_QueriesHitBackfaces");
        bool oldTriggerName = false;
        if constexpr (PassTraits<Pass>::kReadsByName)
            oldTriggerName = pass.IsVersion(1);
        TransferField(pass, queriesReportTriggers, oldTriggerName ? "m_RaycastsHitTriggers" : "m_QueriesHitTriggers");
        TransferField(pass, adaptiveForceOn, "m_EnableAdaptiveForce");
        TransferField(pass, enablePersistentContacts, "m_EnablePCM");
        pass.Align();
        TransferInt32Array(pass, layerCollisionMasks, "m_LayerCollisionMatrix");

        if constexpr (kReads)
        {
            ApplyReadSettings(sleepRead, sleep, contactOffsetRead, contactOffset, iterationsRead, iterations,
                              velocityIterationsRead, velocityIterations);
            RepairLayerMatrix();
        }
    }
}
