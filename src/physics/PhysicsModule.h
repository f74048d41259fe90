#pragma once

#include "app/ModuleInterfaces.h"
#include "platform/physics/PhysicsLayer.h"

#include <cstdint>

class PhysicsManager;

// Source lines of the start-up failures (mode 0x8011).
constexpr int kFoundationFailedLine = 60;
constexpr int kSdkFailedLine = 70;
constexpr int kExtensionsFailedLine = 80;
constexpr int kNoSettingsObjectLine = 90;
constexpr uint32_t kPhysicsStartFailureMode = 0x8011;

// The frame hooks the module fills.
constexpr int kPhysicsPreStepHookSlot = 32;
constexpr int kPhysicsSimulateHookSlot = 40;
constexpr int kPhysicsResultsHookSlot = 44;

// The debugger's port, time-out (ms), connection flags and the prefix that
// makes the target a file.
constexpr int32_t kVisualDebuggerPort = 5425;
constexpr uint32_t kVisualDebuggerTimeoutMs = 10;
constexpr uint32_t kVisualDebuggerConnectionFlags = 7;
constexpr const char* kVisualDebuggerFilePrefix = "file:";
constexpr const char* kDefaultVisualDebuggerTarget = "127.0.0.1";

// The engine objects; null until made and after release. The physics object
// is null when the engine failed to start: every physics operation tests it.
PhysicsFoundation* GetSdkFoundation();
PhysicsSdk* GetSdkPhysics();
PhysicsScene* GetSdkScene();
PhysicsCooking* GetSdkCooking();
// The engine's first material, shared by every shape without its own.
PhysicsMaterial* GetDefaultSdkMaterial();

// What the module interface registry holds for other modules.
class PhysicsModule : public PhysicsModuleInterface
{
public:
    // The engine meshes of the cooking code; the interface's mesh operations forward to them.
    void* CreateMeshFromBakedData(int32_t kind, const void* bytes, uint32_t length);
    void* CreateMeshFromMesh(Mesh* mesh, int32_t kind, int32_t flags, const Matrix4x4& transform, int32_t reserved,
                             int32_t reserved2);
    void ReleaseEngineMesh(int32_t kind, void* engineMesh);

    void SetBodyState(PhysicsBody* body, const BodyState& state) override;
    void GetBodyState(PhysicsBody* body, BodyState& out) override;
    Vector3& GetBodyVelocity(Vector3& out, PhysicsBody* body) override;
    Vector3& GetGravity(Vector3& out) override;
    bool IsBodyKinematic(PhysicsBody* body) override;
    void SetCapsuleValue(CapsuleCollider* capsule, float value) override;
    ScriptObject* BuildScriptCollision(uintptr_t record) override;
    void* CookMesh(Mesh* mesh, bool convex, bool inflate, const Matrix4x4& transform, int32_t scaleClass,
                   float skinWidth) override;
    void ReleaseSdkObject(void* object) override;
    void FreeBlock(void* pointer) override;
    void* CreateMeshFromCookedData(bool triangleMesh, const void* data, uint32_t size) override;
    void* CreateHeightField(const PhysicsHeightFieldDesc& desc) override;
    void ModifyHeightField(void* field, int32_t startColumn, int32_t startRow, const PhysicsHeightFieldDesc& desc,
                           bool shrinkBounds) override;
    void OverlapBoxCallback(const Vector3& centre, const Vector3& halfExtents, const Quaternion& rotation,
                            uint32_t layerMask, int32_t triggerMode, void (*callback)(Collider*, void*),
                            void* userData) override;
    void CookConvexMesh(Mesh* mesh, bool convex, bool inflate, bool keepTriangles,
                        DynamicArray<uint8_t>& out) override;
    int32_t GetMeshHolderMesh(Component* component) override;
    int32_t GetMeshColliderMesh(Collider* collider) override;
    void CollectColliders(Entity* entity, bool includeInactive, bool includeDisabled,
                          DynamicArray<Collider*>& out) override;
    bool DescribeColliderPrimitive(SceneObject* collider, ColliderPrimitive& out) override;

    static bool IsVisualDebuggerConnected();
};

// The module initialiser: the sixteen classes, then the three module callbacks.
void RegisterModule_Physics();
// The sixteen classes in their order, with their persistent ids.
void RegisterPhysicsClasses();
void CreatePhysicsModuleInterface();
void DestroyPhysicsModuleInterface();
// The native methods of the 3D script classes, registered when the runtime
// starts: the name table walked to its null end, each name with the function
// at its index. The bindings, which live above the module, hand over the two
// parallel tables (null for either: none).
void RegisterPhysicsScriptBindings();
void SetPhysicsScriptBindingTables(const char* const* names, const void* const* functions);

// The physics manager class's init and cleanup hooks.
void StartPhysics();
void ShutdownPhysics();

void CreatePhysicsScene(bool adaptiveForce, bool persistentContacts);
void ReleasePhysicsScene();
// Clears the scene's event callback and installs the manager's receiver (none
// without a manager).
void InstallSimulationEventReceiver(PhysicsManager* manager);
// Program event list 3: every scene object was destroyed.
void OnAllSceneObjectsDestroyed();

// The target of the debugger connection ("file:" and a path, or a host); the
// built-in default when never set.
void SetVisualDebuggerTarget(const char* target);
void ConnectVisualDebugger();
// The debugger connection, null while there is none.
PhysicsVisualDebuggerConnection* GetVisualDebuggerConnection();
// The name the debugger shows the current camera under.
constexpr const char* kVisualDebuggerCameraName = "PlayerCamera";

// The settings that bodies, colliders and queries read: the manager's, or the
// construction defaults while slot 9 is empty.
struct PhysicsSettingValues
{
    float sleepThreshold;
    float defaultContactOffset;
    int32_t solverIterationCount;
    int32_t solverVelocityIterationCount;
    bool queriesReportTriggers;
    bool queriesReportBackFaces;
};
PhysicsSettingValues GetPhysicsSettingValues();
// Logs once per run that 3D physics has no settings object, when slot 9 is
// empty while the engine runs; answers whether a manager exists.
bool CheckPhysicsSettingsObject();

// The size factor of the primitives: full sizes from half extents and radii.
constexpr float kColliderPrimitiveSizeFactor = 2.0f;
// A primitive capsule stands along this direction; stored capsules along the
// axis directions are turned onto it.
constexpr Vector3 kColliderPrimitiveCapsuleUp = {0.0f, 1.0f, 0.0f};
