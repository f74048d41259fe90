#pragma once

#include "math/Quaternion.h"
#include "math/Vector3.h"

#include <cstddef>
#include <cstdint>

// Our rigid-body layer: the foundation, the physics object, the extension
// layer, the cooking object and the scene that the 3D physics module drives.
// It is shaped by what the module expects of a physics SDK and runs on Bullet
// underneath; no Bullet type appears here, so the code above never sees it.
// Objects are made by the Create functions and ended by their Release.

// The one version the layer speaks; creation with any other fails.
constexpr uint32_t kPhysicsLayerVersion = 0x03030300;

// Error codes of reports.
constexpr int32_t kPhysicsReportDebugInfo = 1;
constexpr int32_t kPhysicsReportDebugWarning = 2;
constexpr int32_t kPhysicsReportInvalidParameter = 4;
constexpr int32_t kPhysicsReportInvalidOperation = 8;
constexpr int32_t kPhysicsReportOutOfMemory = 16;
constexpr int32_t kPhysicsReportInternalError = 32;
constexpr int32_t kPhysicsReportAbort = 64;
constexpr int32_t kPhysicsReportPerfWarning = 128;

// Scene flags.
constexpr uint32_t kPhysicsSceneActiveActors = 0x4;
constexpr uint32_t kPhysicsSceneAdaptiveForce = 0x10;
constexpr uint32_t kPhysicsSceneStablePersistentContacts = 0x200;

// Actor kinds of the scene's actor lists.
constexpr uint32_t kPhysicsActorStatic = 1;
constexpr uint32_t kPhysicsActorDynamic = 2;

// Every block the layer and Bullet use comes from here; blocks are 16-byte
// aligned. Called from any thread.
class PhysicsLayerAllocator
{
public:
    virtual ~PhysicsLayerAllocator() = default;
    virtual void* Allocate(size_t size, const char* typeName, const char* file, int line) = 0;
    virtual void Deallocate(void* block) = 0;
};

// Told of every report that passes the foundation's report mask; any thread.
class PhysicsLayerErrorReporter
{
public:
    virtual ~PhysicsLayerErrorReporter() = default;
    virtual void Report(int32_t code, const char* message, const char* file, int line) = 0;
};

// One piece of the layer's work. The dispatcher runs it once and then calls
// Release, after which the task may be reused.
class PhysicsLayerTask
{
public:
    virtual ~PhysicsLayerTask() = default;
    virtual void Run() = 0;
    virtual void Release() = 0;
    virtual const char* GetName() const { return "PhysicsTask"; }
};

// Where the scene runs its tasks.
class PhysicsLayerDispatcher
{
public:
    virtual ~PhysicsLayerDispatcher() = default;
    virtual void SubmitTask(PhysicsLayerTask& task) = 0;
    virtual uint32_t GetWorkerCount() const = 0;
    // Called by a thread that waits for the scene's tasks: runs one pending
    // piece of work there, if any; answers whether it ran one.
    virtual bool HelpWhileWaiting() { return false; }
};

struct PhysicsToleranceScale
{
    float length = 1.0f;
    float mass = 1000.0f;
    float speed = 10.0f;
};

struct PhysicsCookingParams
{
    PhysicsToleranceScale scale;
    float skinWidth = 0.0f;
    float areaTestEpsilon = 0.0f;
    float meshCookingTradeoff = 0.0f;
    uint32_t meshPreprocessFlags = 0;
};

// The four 32-bit words a shape carries for simulation and for queries.
// Word 1 names the shape's owner and so holds a pointer; the others keep
// their 32 bits.
struct PhysicsFilterData
{
    uint32_t word0 = 0;
    uintptr_t word1 = 0;
    uint32_t word2 = 0;
    uint32_t word3 = 0;
};

// A rigid pose: rotation, then position.
struct PhysicsPose
{
    Quaternion q;
    Vector3 p;
};

// Shape flags.
constexpr uint32_t kPhysicsShapeSimulation = 0x1;
constexpr uint32_t kPhysicsShapeQuery = 0x2;
constexpr uint32_t kPhysicsShapeTrigger = 0x4;
constexpr uint32_t kPhysicsShapeVisualization = 0x8;

// Geometry kinds of shapes.
enum class PhysicsGeometryType : uint32_t
{
    Sphere = 0,
    Plane = 1,
    Capsule = 2,
    Box = 3,
    ConvexMesh = 4,
    TriangleMesh = 5,
    HeightField = 6,
};

// Rigid-body flags of dynamic actors.
constexpr uint32_t kPhysicsRigidBodyKinematic = 0x1;
constexpr uint32_t kPhysicsRigidBodyContinuous = 0x4;
// Actor flags.
constexpr uint32_t kPhysicsActorDisableGravity = 0x2;

// How a force changes a body: force and acceleration over the step, impulse
// and velocity change at once.
constexpr int32_t kPhysicsForce = 0;
constexpr int32_t kPhysicsImpulse = 1;
constexpr int32_t kPhysicsVelocityChange = 2;
constexpr int32_t kPhysicsAcceleration = 3;

// Raycast hit fields asked for and filled.
constexpr uint32_t kPhysicsHitPosition = 0x1;
constexpr uint32_t kPhysicsHitNormal = 0x2;
constexpr uint32_t kPhysicsHitDistance = 0x4;
constexpr uint32_t kPhysicsHitUv = 0x8;

class PhysicsShape;
class PhysicsActor;
class PhysicsScene;

struct PhysicsRaycastHit
{
    PhysicsShape* shape = nullptr;
    Vector3 position;
    Vector3 normal;
    float distance = 0.0f;
    float u = 0.0f;
    float v = 0.0f;
    uint32_t flags = 0;
    // The triangle of a triangle-mesh shape that the ray met (u and v weigh its
    // second and third corner); all ones for any other shape.
    uint32_t faceIndex = 0xFFFFFFFFu;
};

// Answers of a filter function: 0 keeps the pair; suppress and kill both keep
// it out of contacts and reports (the layer treats them alike).
constexpr uint32_t kPhysicsFilterSuppress = 0x2;
constexpr uint32_t kPhysicsFilterKill = 0x4;
// Attribute bits handed to the filter function with each record.
constexpr uint32_t kPhysicsFilterAttributeTrigger = 0x20;
// Pair flags a filter function asks for: the contact is solved (0x1), touch
// found (0x4), persists (0x8) and lost (0x10) are reported, contact impulses
// are delivered (0x20), contact points are delivered (0x200), discrete (0x400)
// and continuous (0x800) detection run.
constexpr uint32_t kPhysicsPairSolveContact = 0x1;
constexpr uint32_t kPhysicsPairTouchFound = 0x4;
constexpr uint32_t kPhysicsPairTouchPersists = 0x8;
constexpr uint32_t kPhysicsPairTouchLost = 0x10;
constexpr uint32_t kPhysicsPairImpulses = 0x20;
constexpr uint32_t kPhysicsPairContactPoints = 0x200;
constexpr uint32_t kPhysicsPairDiscreteContact = 0x400;
constexpr uint32_t kPhysicsPairContinuousContact = 0x800;
// Decides whether two shapes interact; pairFlags receives the reports asked
// for. Called for every candidate pair of shapes, from the scene's task
// threads as well as from the thread that adds actors: it must only read.
// Pairs of two static actors never reach it.
using PhysicsFilterFunction = uint32_t (*)(uint32_t attributes0, const PhysicsFilterData& a, uint32_t attributes1,
                                           const PhysicsFilterData& b, uint32_t& pairFlags);

// ---- reports ----
// After each step the layer compares the touching shape pairs with those of
// the step before and reports found, persisting and lost touches of the pairs
// whose filter asked for them, and the trigger overlaps that began or ended.
// Normal convention: a contact normal points from shape 0 of the pair towards
// shape 1 (the way shape 1 has to move to get out of shape 0); an impulse is
// the one applied to shape 1. Separation is negative while the shapes overlap.

// Header flags: the actor was released before the report.
constexpr uint32_t kPhysicsContactActor0Deleted = 0x1;
constexpr uint32_t kPhysicsContactActor1Deleted = 0x2;
// Pair flags of a report: the shape was released before the report (the
// handle is only a key then), the pair carries impulses.
constexpr uint32_t kPhysicsContactShape0Removed = 0x1;
constexpr uint32_t kPhysicsContactShape1Removed = 0x2;
constexpr uint32_t kPhysicsContactHasImpulses = 0x20;
// Trigger statuses.
constexpr uint32_t kPhysicsTriggerTouchFound = 0x4;
constexpr uint32_t kPhysicsTriggerTouchLost = 0x10;

// One extracted contact point; 48 bytes.
struct PhysicsContactPairPoint
{
    Vector3 position;
    float separation = 0.0f;
    Vector3 normal;
    uint32_t internalFaceIndex0 = 0;
    Vector3 impulse;
    uint32_t internalFaceIndex1 = 0;
};
static_assert(sizeof(PhysicsContactPairPoint) == 48, "the extraction buffer holds 48 bytes a point");

struct PhysicsContactPairHeader
{
    PhysicsActor* actors[2] = {nullptr, nullptr};
    uint32_t flags = 0;
};

struct PhysicsContactPair
{
    PhysicsShape* shapes[2] = {nullptr, nullptr};
    uint32_t flags = 0;
    // kPhysicsPairTouchFound, ...Persists, ...Lost.
    uint32_t events = 0;
    uint32_t contactCount = 0;
    const PhysicsContactPairPoint* points = nullptr;
    // Copies up to capacity points; answers the count copied.
    uint32_t ExtractContacts(PhysicsContactPairPoint* buffer, uint32_t capacity) const
    {
        const uint32_t count = contactCount < capacity ? contactCount : capacity;
        for (uint32_t i = 0; i < count; ++i)
            buffer[i] = points[i];
        return count;
    }
};

struct PhysicsTriggerPair
{
    PhysicsShape* triggerShape = nullptr;
    PhysicsActor* triggerActor = nullptr;
    PhysicsShape* otherShape = nullptr;
    PhysicsActor* otherActor = nullptr;
    uint32_t status = 0;
    // kPhysicsContactShape0Removed: the trigger shape, ...Shape1Removed: the other.
    uint32_t flags = 0;
};

struct PhysicsConstraintInfo
{
    // The joint the constraint stands for.
    void* externalReference = nullptr;
};

// Receives the scene's contact, trigger and constraint-break reports; called
// inside the blocking fetch, on the thread that fetches.
class PhysicsSimulationEventCallback
{
public:
    virtual ~PhysicsSimulationEventCallback() = default;
    virtual void OnConstraintsBroken(const PhysicsConstraintInfo* infos, uint32_t count)
    {
        (void)infos;
        (void)count;
    }
    virtual void OnContactReport(const PhysicsContactPairHeader& header, const PhysicsContactPair* pairs,
                                 uint32_t count)
    {
        (void)header;
        (void)pairs;
        (void)count;
    }
    virtual void OnTriggerReport(const PhysicsTriggerPair* pairs, uint32_t count)
    {
        (void)pairs;
        (void)count;
    }
};

struct PhysicsSimulationStatistics
{
    // Kinematic actors count as dynamic.
    uint32_t dynamicBodyCount = 0;
    uint32_t staticBodyCount = 0;
};

// ---- materials ----
// How the values of two touching materials are combined, per contact point:
//   code 0 average (a + b) / 2, 1 minimum, 2 multiply a * b, 3 maximum.
// When the two materials name different rules the larger code wins, so
//   (average, minimum) -> minimum, (minimum, multiply) -> multiply,
//   (anything, maximum) -> maximum.
// Friction and restitution are combined separately, each by its own codes.
// Bullet keeps one friction per contact point: while the point's tangential
// (sliding) speed is below kPhysicsStaticFrictionSpeed the two static
// frictions are combined, above it the two dynamic ones. Codes outside 0..3
// read as average.
constexpr int32_t kPhysicsCombineAverage = 0;
constexpr int32_t kPhysicsCombineMinimum = 1;
constexpr int32_t kPhysicsCombineMultiply = 2;
constexpr int32_t kPhysicsCombineMaximum = 3;
constexpr float kPhysicsStaticFrictionSpeed = 0.01f;

float CombinePhysicsMaterialValues(float a, int32_t codeA, float b, int32_t codeB);

// The material takes no part in friction (the vehicles' tyre model does it).
constexpr uint32_t kPhysicsMaterialDisableFriction = 0x1;

class PhysicsMaterial
{
public:
    virtual float GetStaticFriction() const = 0;
    virtual float GetDynamicFriction() const = 0;
    virtual float GetRestitution() const = 0;
    virtual void SetStaticFriction(float value) = 0;
    virtual void SetDynamicFriction(float value) = 0;
    virtual void SetRestitution(float value) = 0;
    // kPhysicsCombineAverage .. kPhysicsCombineMaximum.
    virtual int32_t GetFrictionCombineMode() const = 0;
    virtual void SetFrictionCombineMode(int32_t code) = 0;
    virtual int32_t GetRestitutionCombineMode() const = 0;
    virtual void SetRestitutionCombineMode(int32_t code) = 0;
    // Material flags (kPhysicsMaterialDisableFriction ...).
    virtual uint32_t GetFlags() const = 0;
    virtual void SetFlag(uint32_t flag, bool on) = 0;
    virtual void Release() = 0;

protected:
    ~PhysicsMaterial() = default;
};

// ---- meshes and cooking ----
// Mesh flags of the cooking descriptions: triangles wound the other way (1),
// 16-bit indices (2), a convex hull computed from the points (4) and pushed
// out by the cooking skin width (8).
constexpr uint32_t kPhysicsMeshFlipNormals = 0x1;
constexpr uint32_t kPhysicsMesh16BitIndices = 0x2;
constexpr uint32_t kPhysicsConvexComputeHull = 0x4;
constexpr uint32_t kPhysicsConvexInflate = 0x8;
// The most vertices a cooked hull keeps.
constexpr uint32_t kPhysicsConvexVertexLimit = 256;

// Our cooked form: a header, then the vertices (three floats each) and, for a
// triangle mesh, the triangles (three 32-bit indices each). The header holds
// the bounds the triangle tree is built over. When cooking left triangles out,
// the header's flags carry kCookedMeshTriangleRemap and one 32-bit word per
// kept triangle follows: the index of the described triangle it came from,
// rising from triangle to triangle.
constexpr uint32_t kCookedMeshMagic = 0x4853454Du; // "MESH" as a little-endian word
constexpr uint32_t kCookedMeshVersion = 1;
constexpr uint32_t kCookedMeshConvex = 1;
constexpr uint32_t kCookedMeshTriangles = 2;
constexpr uint32_t kCookedMeshTriangleRemap = 0x80000000u;
struct CookedMeshHeader
{
    uint32_t magic = kCookedMeshMagic;
    uint32_t version = kCookedMeshVersion;
    uint32_t kind = 0;
    uint32_t flags = 0;
    uint32_t vertexCount = 0;
    uint32_t triangleCount = 0;
    float boundsMin[3] = {};
    float boundsMax[3] = {};
};
static_assert(sizeof(CookedMeshHeader) == 48, "the stored header is 48 bytes");

// Where cooking writes and what mesh creation reads; both answer the bytes moved.
class PhysicsOutputStream
{
public:
    virtual uint32_t Write(const void* source, uint32_t count) = 0;

protected:
    ~PhysicsOutputStream() = default;
};
class PhysicsInputStream
{
public:
    virtual uint32_t Read(void* destination, uint32_t count) = 0;

protected:
    ~PhysicsInputStream() = default;
};

struct PhysicsConvexMeshDesc
{
    const void* points = nullptr;
    uint32_t pointCount = 0;
    uint32_t pointStride = 12;
    uint32_t flags = 0;
    uint32_t vertexLimit = kPhysicsConvexVertexLimit;
};
struct PhysicsTriangleMeshDesc
{
    const void* points = nullptr;
    uint32_t pointCount = 0;
    uint32_t pointStride = 12;
    const void* triangles = nullptr;
    uint32_t triangleCount = 0;
    uint32_t triangleStride = 12;
    uint32_t flags = 0;
};

// What the layer hands out for others to keep (meshes, height fields): each
// is given back through Release, whatever its kind.
class PhysicsLayerObject
{
public:
    virtual void Release() = 0;

protected:
    ~PhysicsLayerObject() = default;
};

// A cooked convex hull or triangle set, shared by the shapes made from it.
// Counted: every shape holds a reference, and Release drops the caller's.
class PhysicsMesh : public PhysicsLayerObject
{
public:
    // ConvexMesh or TriangleMesh.
    virtual PhysicsGeometryType GetGeometryType() const = 0;
    // The hull's vertices for a convex mesh.
    virtual uint32_t GetVertexCount() const = 0;
    virtual const Vector3* GetVertices() const = 0;
    // Three indices a triangle; none for a convex mesh.
    virtual uint32_t GetTriangleCount() const = 0;
    virtual const uint32_t* GetTriangles() const = 0;
    // For each triangle, the index of the described triangle it was cooked
    // from; null when cooking kept every described triangle, in order.
    virtual const uint32_t* GetTrianglesRemap() const = 0;
    virtual uint32_t GetReferenceCount() const = 0;
    virtual void AddReference() = 0;
    void Release() override = 0;

protected:
    ~PhysicsMesh() = default;
};

// The layer's reader of cooked bytes: null, with nothing read past length,
// when the header, the version or a count does not fit the bytes, or an
// index or coordinate is not usable.
PhysicsMesh* CreateMeshFromCookedBytes(const void* bytes, size_t length);
// Cooking into our form; false when the input cannot give a mesh (a
// non-finite point, a hull point beyond 1e18 in a coordinate, an index past
// the points, no triangle left). skinWidth is the inflation of
// kPhysicsConvexInflate; triangles repeating an index are dropped unless
// keepDegenerate.
bool CookConvexMeshToStream(const PhysicsConvexMeshDesc& desc, float skinWidth, PhysicsOutputStream& out);
bool CookTriangleMeshToStream(const PhysicsTriangleMeshDesc& desc, bool keepDegenerate, PhysicsOutputStream& out);

class PhysicsShape
{
public:
    virtual void SetSimulationFilterData(const PhysicsFilterData& data) = 0;
    virtual PhysicsFilterData GetSimulationFilterData() const = 0;
    virtual void SetQueryFilterData(const PhysicsFilterData& data) = 0;
    virtual PhysicsFilterData GetQueryFilterData() const = 0;
    // How often the simulation filter record was set; each setting makes the
    // scene filter the shape's pairs anew.
    virtual uint32_t GetSimulationFilterSetCount() const = 0;

    virtual PhysicsGeometryType GetGeometryType() const = 0;
    virtual PhysicsActor* GetActor() const = 0;
    // Simulation, query, trigger and visualisation bits; a shape that does not
    // simulate stays out of its actor's mass and contacts.
    virtual uint32_t GetFlags() const = 0;
    virtual void SetFlags(uint32_t flags) = 0;
    // Relative to the actor's frame.
    virtual PhysicsPose GetLocalPose() const = 0;
    virtual void SetLocalPose(const PhysicsPose& pose) = 0;
    virtual float GetContactOffset() const = 0;
    virtual void SetContactOffset(float offset) = 0;
    virtual float GetRestOffset() const = 0;
    virtual void SetRestOffset(float offset) = 0;
    // Each shape has exactly one material.
    virtual PhysicsMaterial* GetMaterial() const = 0;
    virtual void SetMaterial(PhysicsMaterial& material) = 0;
    // The geometry's size fields; false (and nothing read or written) for
    // another kind of geometry. A capsule lies along the actor-frame X axis of
    // its pose, with the half length of its cylinder.
    virtual bool GetBoxGeometry(Vector3& halfExtents) const = 0;
    virtual bool SetBoxGeometry(const Vector3& halfExtents) = 0;
    virtual bool GetSphereGeometry(float& radius) const = 0;
    virtual bool SetSphereGeometry(float radius) = 0;
    virtual bool GetCapsuleGeometry(float& radius, float& halfHeight) const = 0;
    virtual bool SetCapsuleGeometry(float radius, float halfHeight) = 0;
    // Convex and triangle meshes: the mesh and the scale on it.
    virtual bool GetMeshGeometry(PhysicsMesh*& mesh, Vector3& scale) const = 0;
    virtual bool SetMeshGeometry(PhysicsMesh& mesh, const Vector3& scale) = 0;
    // The world box of the shape on its actor, grown about its centre by inflation.
    virtual void GetWorldBounds(float inflation, Vector3& outMin, Vector3& outMax) const = 0;
    // The ray against this one shape at its actor's pose; answers the count of
    // hits written (0 or 1). maxDistance must be finite.
    virtual uint32_t Raycast(const Vector3& origin, const Vector3& unitDirection, float maxDistance,
                             uint32_t hitFlags, uint32_t maxHits, PhysicsRaycastHit* hits) const = 0;
    void* userData = nullptr;

protected:
    ~PhysicsShape() = default;
};

class PhysicsActor
{
public:
    virtual uint32_t GetKind() const = 0;
    bool IsDynamic() const { return GetKind() == kPhysicsActorDynamic; }
    // A sphere or box shape attached to the actor with flags simulation, query
    // and visualisation; null when the block could not be had.
    virtual PhysicsShape* CreateSphereShape(float radius, PhysicsMaterial& material) = 0;
    virtual PhysicsShape* CreateBoxShape(const Vector3& halfExtents, PhysicsMaterial& material) = 0;
    // Along the X axis of its local pose.
    virtual PhysicsShape* CreateCapsuleShape(float radius, float halfHeight, PhysicsMaterial& material) = 0;
    // A convex or triangle mesh under scale, turned by rotation; the shape
    // holds a reference to the mesh.
    virtual PhysicsShape* CreateMeshShape(PhysicsMesh& mesh, const Vector3& scale, const Quaternion& rotation,
                                          PhysicsMaterial& material) = 0;
    // Takes the shape off the actor and releases it; with wakeTouching the
    // actors that touched it are woken.
    virtual void DetachShape(PhysicsShape& shape, bool wakeTouching) = 0;
    // Null while the actor is outside every scene.
    virtual PhysicsScene* GetScene() const = 0;

    virtual PhysicsPose GetGlobalPose() const = 0;
    // Wakes a dynamic actor when wake is set.
    virtual void SetGlobalPose(const PhysicsPose& pose, bool wake = true) = 0;
    virtual uint32_t GetActorFlags() const = 0;
    virtual void SetActorFlag(uint32_t flag, bool on) = 0;

    // The rest is for dynamic actors; static ones answer zeros and ignore writes.
    virtual uint32_t GetRigidBodyFlags() const = 0;
    virtual void SetRigidBodyFlag(uint32_t flag, bool on) = 0;
    virtual Vector3 GetLinearVelocity() const = 0;
    virtual void SetLinearVelocity(const Vector3& velocity, bool wake = true) = 0;
    virtual Vector3 GetAngularVelocity() const = 0;
    virtual void SetAngularVelocity(const Vector3& velocity, bool wake = true) = 0;
    // Modes kPhysicsForce .. kPhysicsAcceleration.
    virtual void AddForce(const Vector3& force, int32_t mode, bool wake = true) = 0;
    virtual void AddTorque(const Vector3& torque, int32_t mode, bool wake = true) = 0;
    // The force and torque gathered for the next step.
    virtual Vector3 GetPendingForce() const = 0;
    virtual Vector3 GetPendingTorque() const = 0;
    // Kinematic actors move to their target at the next step.
    virtual void SetKinematicTarget(const PhysicsPose& target) = 0;
    virtual bool GetKinematicTarget(PhysicsPose& out) const = 0;
    virtual float GetLinearDamping() const = 0;
    virtual void SetLinearDamping(float damping) = 0;
    virtual float GetAngularDamping() const = 0;
    virtual void SetAngularDamping(float damping) = 0;
    virtual float GetMaxAngularVelocity() const = 0;
    virtual void SetMaxAngularVelocity(float value) = 0;
    // The mass-normalised kinetic energy below which the actor may sleep.
    virtual float GetSleepThreshold() const = 0;
    virtual void SetSleepThreshold(float threshold) = 0;
    virtual void GetSolverIterationCounts(uint32_t& position, uint32_t& velocity) const = 0;
    virtual void SetSolverIterationCounts(uint32_t position, uint32_t velocity) = 0;
    virtual float GetMinCcdAdvanceCoefficient() const = 0;
    virtual void SetMinCcdAdvanceCoefficient(float value) = 0;
    // Centre of mass and the principal axes of inertia in the actor's frame.
    virtual PhysicsPose GetCMassLocalPose() const = 0;
    virtual void SetCMassLocalPose(const PhysicsPose& pose) = 0;
    virtual float GetMass() const = 0;
    virtual void SetMass(float mass) = 0;
    // The diagonal inertia along the principal axes; a zero component locks
    // rotation about that axis.
    virtual Vector3 GetMassSpaceInertiaTensor() const = 0;
    virtual void SetMassSpaceInertiaTensor(const Vector3& inertia) = 0;
    // Spreads mass over the simulation shapes by volume and sets centre of
    // mass, inertia and its axes from them; the centre is massLocalPosition
    // when given.
    virtual void SetMassAndUpdateInertia(float mass, const Vector3* massLocalPosition) = 0;
    virtual uint32_t GetShapeCount() const = 0;
    // Copies up to capacity shapes from start on; answers the count copied.
    virtual uint32_t GetShapes(PhysicsShape** buffer, uint32_t capacity, uint32_t start = 0) const = 0;
    virtual Vector3 GetPosition() const = 0;
    virtual void SetPosition(const Vector3& position) = 0;
    virtual bool IsSleeping() const = 0;
    virtual void PutToSleep() = 0;
    virtual void WakeUp() = 0;
    // Removes the actor from its scene first.
    virtual void Release() = 0;
    void* userData = nullptr;

protected:
    ~PhysicsActor() = default;
};

class PhysicsVisualDebuggerConnection
{
public:
    virtual ~PhysicsVisualDebuggerConnection() = default;
    virtual void Disconnect() = 0;
    virtual void Release() = 0;
    // The camera the debugger shows the scene from: its position, its up
    // direction and a point it looks at, all in world space.
    virtual void UpdateCamera(const char* name, const Vector3& origin, const Vector3& up, const Vector3& target) = 0;
};

// The debugger's connection maker; our layer has none (nothing speaks the
// protocol), tests install one.
class PhysicsVisualDebuggerConnectionManager
{
public:
    virtual ~PhysicsVisualDebuggerConnectionManager() = default;
    virtual bool IsConnected() const = 0;
    virtual PhysicsVisualDebuggerConnection* ConnectToFile(const char* path, uint32_t flags) = 0;
    virtual PhysicsVisualDebuggerConnection* ConnectToHost(const char* host, int32_t port, uint32_t timeoutMs,
                                                           uint32_t flags) = 0;
};

class PhysicsScene;

struct PhysicsSceneDesc
{
    PhysicsToleranceScale scale;
    Vector3 gravity;
    PhysicsLayerDispatcher* cpuDispatcher = nullptr;
    PhysicsFilterFunction filterFunction = nullptr;
    PhysicsSimulationEventCallback* eventCallback = nullptr;
    uint32_t flags = 0;
    float bounceThresholdVelocity = 0.2f;
};

class PhysicsScene
{
public:
    virtual void SetGravity(const Vector3& gravity) = 0;
    virtual Vector3 GetGravity() const = 0;
    virtual void SetBounceThresholdVelocity(float value) = 0;
    virtual float GetBounceThresholdVelocity() const = 0;
    virtual void SetSimulationEventCallback(PhysicsSimulationEventCallback* callback) = 0;
    virtual PhysicsSimulationEventCallback* GetSimulationEventCallback() const = 0;
    virtual uint32_t GetFlags() const = 0;
    virtual PhysicsLayerDispatcher* GetCpuDispatcher() const = 0;
    virtual PhysicsFilterFunction GetFilterFunction() const = 0;

    // An actor of the kind (static 1, dynamic 2), made and added at once.
    virtual PhysicsActor* CreateActor(uint32_t kind, const Vector3& position) = 0;
    // False while a step is pending or the actor is in a scene already.
    virtual bool AddActor(PhysicsActor& actor) = 0;
    // With wakeTouching, the actors that lose contact are woken.
    virtual void RemoveActor(PhysicsActor& actor, bool wakeTouching) = 0;
    virtual uint32_t GetActorCount(uint32_t kindMask) const = 0;
    // Copies up to capacity actors of the kinds from start on; answers the count copied.
    virtual uint32_t GetActors(uint32_t kindMask, PhysicsActor** buffer, uint32_t capacity,
                               uint32_t start = 0) const = 0;

    // Starts one step of elapsed seconds as tasks on the dispatcher; the
    // completion task (may be null) is submitted once the step is done.
    // False while a step is still pending.
    virtual bool Simulate(float elapsed, PhysicsLayerTask* completion) = 0;
    // Whether the step is done; with block, waits for it (helping the
    // dispatcher meanwhile). True when no step was pending.
    virtual bool FetchResults(bool block) = 0;
    virtual bool IsSimulating() const = 0;
    virtual void GetSimulationStatistics(PhysicsSimulationStatistics& out) const = 0;
    virtual uint32_t GetStepCount() const = 0;

    // Releases the actors that are left.
    virtual void Release() = 0;

protected:
    ~PhysicsScene() = default;
};

class PhysicsFoundation
{
public:
    virtual void SetErrorLevel(uint32_t mask) = 0;
    virtual uint32_t GetErrorLevel() const = 0;
    // Hands the report to the error reporter when its code is in the mask.
    virtual void ReportError(int32_t code, const char* message, const char* file, int line) = 0;
    virtual PhysicsLayerAllocator& GetAllocator() = 0;
    virtual void Release() = 0;

protected:
    ~PhysicsFoundation() = default;
};

// Visual-debugger flags.
constexpr uint32_t kPhysicsDebuggerTransmitContacts = 1;
constexpr uint32_t kPhysicsDebuggerTransmitSceneQueries = 2;
constexpr uint32_t kPhysicsDebuggerTransmitConstraints = 4;

class PhysicsSdk
{
public:
    virtual const PhysicsToleranceScale& GetToleranceScale() const = 0;
    virtual PhysicsFoundation& GetFoundation() = 0;
    virtual PhysicsScene* CreateScene(const PhysicsSceneDesc& desc) = 0;
    virtual PhysicsMaterial* CreateMaterial(float staticFriction, float dynamicFriction, float restitution) = 0;
    // Actors outside every scene; AddActor puts them in one. Null when the
    // block could not be had.
    virtual PhysicsActor* CreateRigidDynamic(const PhysicsPose& pose) = 0;
    virtual PhysicsActor* CreateRigidStatic(const PhysicsPose& pose) = 0;
    virtual uint32_t GetMaterialCount() const = 0;
    virtual uint32_t GetMaterials(PhysicsMaterial** buffer, uint32_t capacity) const = 0;
    // Null here: see PhysicsVisualDebuggerConnectionManager.
    virtual PhysicsVisualDebuggerConnectionManager* GetVisualDebuggerConnectionManager() = 0;
    virtual void SetVisualDebuggerConnectionManager(PhysicsVisualDebuggerConnectionManager* manager) = 0;
    virtual void SetVisualDebuggerFlag(uint32_t flag, bool on) = 0;
    virtual uint32_t GetVisualDebuggerFlags() const = 0;
    // Meshes from cooked bytes (the whole rest of the stream); null when they
    // are not ours or not sound, or of the other kind.
    virtual PhysicsMesh* CreateConvexMesh(PhysicsInputStream& in) = 0;
    virtual PhysicsMesh* CreateTriangleMesh(PhysicsInputStream& in) = 0;
    // Releases the materials that are left.
    virtual void Release() = 0;

protected:
    ~PhysicsSdk() = default;
};

// Bit of the parameters' meshPreprocessFlags: triangles that repeat an index
// are kept as given (else cooking drops them).
constexpr uint32_t kPhysicsCookingKeepTriangles = 0x2;

class PhysicsCooking
{
public:
    virtual const PhysicsCookingParams& GetParams() const = 0;
    virtual bool SetParams(const PhysicsCookingParams& params) = 0;
    // With the parameters' skin width for inflation.
    virtual bool CookConvexMesh(const PhysicsConvexMeshDesc& desc, PhysicsOutputStream& out) = 0;
    virtual bool CookTriangleMesh(const PhysicsTriangleMeshDesc& desc, PhysicsOutputStream& out) = 0;
    virtual void Release() = 0;

protected:
    ~PhysicsCooking() = default;
};

// A sceneDesc is valid when it has a dispatcher and a filter function.
PhysicsSceneDesc MakeDefaultSceneDesc(const PhysicsToleranceScale& scale);
bool IsSceneDescValid(const PhysicsSceneDesc& desc);

// Null when the version differs or the layer cannot start. One foundation at a
// time: a second creation fails while the first lives.
PhysicsFoundation* CreatePhysicsFoundation(uint32_t version, PhysicsLayerAllocator& allocator,
                                           PhysicsLayerErrorReporter& reporter);
// profileZoneManager must be null (the layer has none).
PhysicsSdk* CreatePhysicsSdk(uint32_t version, PhysicsFoundation& foundation, const PhysicsToleranceScale& scale,
                             bool trackAllocations, void* profileZoneManager);
// The optional articulation feature; a no-op that Bullet's solver covers.
void RegisterPhysicsArticulations(PhysicsSdk& sdk);
bool InitPhysicsExtensions(PhysicsSdk& sdk);
void ClosePhysicsExtensions();
PhysicsCooking* CreatePhysicsCooking(uint32_t version, PhysicsFoundation& foundation,
                                     const PhysicsCookingParams& params);

// For tests: makes one start step fail (until set back to none).
enum class PhysicsLayerFailure
{
    None,
    Foundation,
    Sdk,
    Extensions,
    // Actor creation answers null.
    Actors,
};
void SetPhysicsLayerFailure(PhysicsLayerFailure failure);
