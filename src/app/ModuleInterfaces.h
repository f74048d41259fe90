#pragma once

#include "app/JobQueue.h"
#include "app/Physics2DQueryRecords.h"
#include "app/PhysicsModuleRecords.h"
#include "app/PhysicsQueryRecords.h"
#include "core/memory/DynamicArray.h"
#include "math/AABB.h"
#include "math/Matrix4x4.h"
#include "math/Rect.h"
#include "math/Vector2.h"
#include "math/Vector3.h"

#include <cstdint>

// The interfaces of the optional modules, one pointer each. A module fills its
// pointer from its create callback (module callback list 0) and clears it from
// its destroy callback (list 2); core code reaches a module only through its
// getter and skips it when the getter answers null. The pointers change only
// on the main thread during start-up and shutdown; the registry owns nothing.

// Each interface's behaviour lies in its dispatch table; the modules derive
// their implementations from these.
class ModuleInterface
{
public:
    virtual ~ModuleInterface() = default;
};

class SceneObject;
class Entity;

// The animation module's record of one bound value: the value's address or
// key, its kind (the module's own kinds, or the index of the hook that serves
// it), the hook and the animated object.
class AnimatedPropertyHook;
struct AnimatedPropertyBinding
{
    uintptr_t key = 0;
    int32_t kind = 0;
    AnimatedPropertyHook* hook = nullptr;
    SceneObject* target = nullptr;
};
// Value kinds a hook's Bind answers.
constexpr int32_t kAnimatedTwoStateValue = 100001;
constexpr int32_t kAnimatedFloatValue = 100002;
// The module's two-state rule: a value above the upper or below the lower
// threshold counts as on.
constexpr float kAnimatedTwoStateUpperThreshold = 0.001f;
constexpr float kAnimatedTwoStateLowerThreshold = -0.001f;

// A class's binder of the properties the animation module does not know
// natively, in slot order. MatchesPropertyName may rewrite the attribute of the
// binding key it is handed (descriptor) into the form its Bind reads; Bind
// completes the binding record (usually its key) for one target and answers
// the value type (kAnimatedTwoStateValue, kAnimatedFloatValue), the class id
// of an object reference, or -1 when the target has no such property.
class AnimatedPropertyHook
{
public:
    virtual ~AnimatedPropertyHook() = default;
    virtual float ReadValue(const AnimatedPropertyBinding& binding) = 0;
    virtual void WriteValue(const AnimatedPropertyBinding& binding, float value) = 0;
    // Object-reference values; called only for bindings of object-reference curves.
    virtual void WriteReference(const AnimatedPropertyBinding& binding, int32_t id)
    {
        (void)binding;
        (void)id;
    }
    virtual int32_t ReadReference(const AnimatedPropertyBinding& binding)
    {
        (void)binding;
        return 0;
    }
    virtual bool MatchesPropertyName(const char* attribute, bool objectReference, void* descriptor) = 0;
    virtual int32_t Bind(SceneObject* target, void* descriptor, AnimatedPropertyBinding* binding) = 0;
};

class Component;
class AnimationModuleInterface : public ModuleInterface
{
public:
    // Bone-name hashes to indices of the animator's skeleton; false when the
    // mapping fails.
    virtual bool MapBoneHashes(Component* animator, const uint32_t* hashes, int32_t count, uint16_t* out)
    {
        (void)animator;
        (void)hashes;
        (void)count;
        (void)out;
        return false;
    }
    // The fence of the job that evaluates the animator's pose; null when none.
    virtual JobGroup* GetAnimatorFence(Component* animator)
    {
        (void)animator;
        return nullptr;
    }
    // The pose evaluation the module installs: consumes an animator pose job
    // of the skinned renderers and writes one skin matrix per bone. Null: none.
    virtual JobFunction GetPoseFunction() { return nullptr; }
    // A class's hook under its persistent class id and a hook slot (1..30);
    // the caller keeps it alive until it unregisters it.
    virtual void RegisterPropertyHook(int32_t persistentClassId, int32_t hookIndex, AnimatedPropertyHook* hook)
    {
        (void)persistentClassId;
        (void)hookIndex;
        (void)hook;
    }
    virtual void UnregisterPropertyHook(int32_t persistentClassId, int32_t hookIndex)
    {
        (void)persistentClassId;
        (void)hookIndex;
    }
    virtual float GetTwoStateUpperThreshold() const { return kAnimatedTwoStateUpperThreshold; }
    virtual float GetTwoStateLowerThreshold() const { return kAnimatedTwoStateLowerThreshold; }
    // The handler of one binding kind (its slot, 1..30) for a class; the
    // caller keeps it alive until it unregisters the kind. The same table as
    // RegisterPropertyHook.
    virtual void RegisterBinding(int32_t persistentClassId, int32_t kind, AnimatedPropertyHook* handler)
    {
        (void)persistentClassId;
        (void)kind;
        (void)handler;
    }
    virtual void UnregisterBinding(int32_t persistentClassId, int32_t kind)
    {
        (void)persistentClassId;
        (void)kind;
    }
};
// Reads and writes an object's animation states for network synchronisation:
// the state count of a clip player, and its 12-byte state records {enabled
// byte and padding, weight, time} in state order. A count larger than the
// player's state count touches only the states there are.
class AnimationSyncModuleInterface : public ModuleInterface
{
public:
    virtual int32_t GetStateCount(SceneObject* player)
    {
        (void)player;
        return 0;
    }
    virtual void GetStateSnapshots(SceneObject* player, void* out, int32_t count)
    {
        (void)player;
        (void)out;
        (void)count;
    }
    virtual void SetStateSnapshots(SceneObject* player, const void* in, int32_t count)
    {
        (void)player;
        (void)in;
        (void)count;
    }
};
// Registered by a module outside these subsystems; its consumers ask two things.
class ExternalModuleInterface : public ModuleInterface
{
public:
    virtual bool KeepsAudioRunningWhilePaused() = 0;
    virtual void OnLightingRebuilt() = 0;
};
class AudioDsp;
class ScriptFilter;
class VideoTexture;
class SoundClip;
// The audio module: everything outside the audio and video code reaches them
// through these 22 operations, in this dispatch order. The bodies here are the
// neutral answers of a module that does nothing (test stand-ins override what
// they observe); the audio module overrides them all.
class AudioModuleInterface : public ModuleInterface
{
public:
    // 0, 1: the listener pause and the pause of every emitter (the shell's
    // run-state changes); both answer the manager's result.
    virtual bool SetListenerPause(bool paused) { return paused; }
    virtual bool SetSystemPause(bool paused) { return paused; }
    // 2, 3: the fixed-step pass and the frame update of the audio manager.
    virtual void FixedUpdate() {}
    virtual void Update() {}
    // 4 to 8: walks over the streamed textures (stop before quit, the frame
    // update, pause on scene replacement, two further walkers).
    virtual void StopStreamedTextures() {}
    virtual void UpdateStreamedTextures() {}
    virtual void PauseStreamedTextures() {}
    virtual void WalkStreamedTexturesFirst() {}
    virtual void WalkStreamedTexturesSecond() {}
    // 9 to 11: objects made in code from a growing data source.
    virtual VideoTexture* CreateVideoTexture(void* dataSource)
    {
        (void)dataSource;
        return nullptr;
    }
    virtual SoundClip* CreateStreamedClip(void* dataHolder, const char* name, int32_t first, int32_t second,
                                          int32_t third)
    {
        (void)dataHolder;
        (void)name;
        (void)first;
        (void)second;
        (void)third;
        return nullptr;
    }
    virtual bool IsSupportedSoundName(const char* name)
    {
        (void)name;
        return false;
    }
    // 12 to 16: the filter through which a script component's audio-filter
    // method runs: its DSP made on demand, the filter made for the component,
    // freed (null accepted), its DSP as stored, and the DSP's bypass switch.
    virtual AudioDsp* GetScriptFilterDsp(ScriptFilter* filter)
    {
        (void)filter;
        return nullptr;
    }
    virtual ScriptFilter* CreateScriptFilter(SceneObject* component)
    {
        (void)component;
        return nullptr;
    }
    virtual void DestroyScriptFilter(ScriptFilter* filter) { (void)filter; }
    virtual AudioDsp* GetScriptFilterMember(ScriptFilter* filter)
    {
        (void)filter;
        return nullptr;
    }
    virtual int32_t SetDspBypass(AudioDsp* dsp, bool bypass)
    {
        (void)dsp;
        (void)bypass;
        return 0;
    }
    // 17: starts or restarts the engine as the settings require.
    virtual void ReinitializeAudioManager(int32_t mode) { (void)mode; }
    // 18 to 21: output drivers and the recording device; the answers without
    // an audio manager are false, nothing, 0 and true.
    virtual bool SelectOutputDriver(const uint8_t* driverId)
    {
        (void)driverId;
        return false;
    }
    virtual void SetDefaultRecordDevice(const uint8_t* deviceId) { (void)deviceId; }
    virtual int32_t GetOutputDriverCount() { return 0; }
    virtual bool IsAudioDisabled() { return true; }
};
using AudioModule = AudioModuleInterface;
struct Vector3;
class PhysicsClothScene;
// The cloth module: it owns the scene every cloth simulates in, the physics
// module drives the scene's life, the skinned renderers hand their skinned
// vertices over.
class ClothModuleInterface : public ModuleInterface
{
public:
    // Made on first use.
    virtual PhysicsClothScene* GetClothScene() { return nullptr; }
    virtual void SetGravity(const Vector3& gravity) { (void)gravity; }
    // Freshly skinned vertices of a cloth's renderer (normals and tangents may
    // be null); with writeBack the simulated vertices are written over them at once.
    virtual void UpdateFromSkinnedVertices(void* cloth, const void* vertices, const void* normals,
                                           const void* tangents, int32_t stride, bool writeBack)
    {
        (void)cloth;
        (void)vertices;
        (void)normals;
        (void)tangents;
        (void)stride;
        (void)writeBack;
    }
    virtual void Install() {}
    // The scene pointer is dropped without releasing the scene.
    virtual void ForgetScene() {}
    virtual void ReleaseScene() {}
    // The simulated cloth's bounds in world space.
    virtual AABB GetClothWorldBounds(void* cloth)
    {
        (void)cloth;
        return AABB();
    }
};
class Manager;
class NetworkModuleInterface : public ModuleInterface
{
public:
    // Closes the connections of a network manager (slot 13 or 14).
    virtual void DisconnectManager(Manager& manager) { (void)manager; }
    // This process's place in a frame-synchronised group: a process outside
    // any group leads itself and runs detached.
    virtual bool IsLeader() const { return true; }
    virtual bool IsDetached() const { return true; }
};
class Camera;
// The precomputed lighting runtime: the baked lighting settings tell it of
// loaded scenes and ask it to refresh when a scene's data goes; the camera code
// runs its per-camera update after a camera's passes.
class LightingModuleInterface : public ModuleInterface
{
public:
    // The operations in their slot order.
    // Gives the renderer (null: instance id 0) a constant emission colour in
    // its system's input; whether a system took it.
    virtual bool SetRendererEmission(SceneObject* renderer, const Vector4& colour)
    {
        (void)renderer;
        (void)colour;
        return false;
    }
    // Queues the object's system for an input rebuild; whether it has one.
    virtual bool MarkObjectInputDirty(int32_t instanceId)
    {
        (void)instanceId;
        return false;
    }
    // Loads what is missing for path and reconciles the systems with the
    // scene; an empty path reconciles with the data already held.
    virtual bool LoadLightingData(const char* path)
    {
        (void)path;
        return false;
    }
    // The scene's precomputed lighting data was loaded (or merged).
    virtual bool LoadSceneLightingData(int32_t scene)
    {
        (void)scene;
        return false;
    }
    virtual void MarkAllInputsDirty() {}
    // True while the lighting manager exists.
    virtual bool IsRunning() const { return false; }
    virtual void UpdateForCamera(Camera* camera) { (void)camera; }

protected:
    // Nothing deletes a module through this interface.
    ~LightingModuleInterface() override = default;
};
class ScriptClass;
class ScriptMethod;
class ScriptObject;
struct ListNode;
class ImmediateGuiModuleInterface : public ModuleInterface
{
public:
    // The operations in their slot order. 0: runs a script's GUI method for
    // the display with the behaviour's control-id list; whether the event was used.
    virtual bool CallScriptGui(int32_t display, void* idList, int32_t withLayout, int32_t mode, ScriptMethod* method,
                               bool hasThis, int32_t instanceId)
    {
        (void)display;
        (void)idList;
        (void)withLayout;
        (void)mode;
        (void)method;
        (void)hasThis;
        (void)instanceId;
        return false;
    }
    // 1: appends a behaviour's GUI list node (taken out of any list first);
    // mask is the behaviour's display mask.
    virtual void AddScript(ListNode& node, int32_t mask)
    {
        (void)node;
        (void)mask;
    }
    // 2: the managed class that GUI behaviours derive from; null without one.
    virtual ScriptClass* GetGuiScriptClass() { return nullptr; }
    // 3: empties the module's developer console and answers the console as a
    // word (0 without the module).
    virtual uintptr_t ClearDeveloperConsole() { return 0; }
    // 4 and 5: whether scripts asked to show the developer console.
    virtual void SetDeveloperConsoleVisible(bool visible) { (void)visible; }
    virtual bool IsDeveloperConsoleVisible() { return false; }
    // 6: the displays a script class draws its GUI on (bit d for display d);
    // 1, display 0 alone, when the class does not say.
    virtual int32_t RegisterScriptClass(ScriptClass* klass)
    {
        (void)klass;
        return 1;
    }
    // 7: the managed style class, whose objects own a native control style;
    // null without one. Safe to ask from any thread.
    virtual ScriptClass* GetGuiStyleScriptClass() { return nullptr; }
};
class TransportModuleInterface : public ModuleInterface
{
};
class ParticleModuleInterface : public ModuleInterface
{
public:
    // The particle systems' frame preparation (frame hook 74).
    virtual void PrepareFrame() {}
};
class Mesh;
struct Matrix4x4;
// The physics engine's mesh kinds.
constexpr int32_t kPhysicsMeshTriangle = 0;
constexpr int32_t kPhysicsMeshConvex = 1;
class PhysicsBody;
class CapsuleCollider;
class Component;
// What other modules call of 3D physics. Every operation answers its empty
// result (null, false, zero) while 3D physics does not run, so meshes,
// terrain, networking and particles go on without it. Engine objects are the
// physics layer's, handed out as opaque pointers and given back to
// ReleaseSdkObject.
class PhysicsModuleInterface : public ModuleInterface
{
public:
    virtual void SetBodyState(PhysicsBody* body, const BodyState& state) { (void)body, (void)state; }
    virtual void GetBodyState(PhysicsBody* body, BodyState& out)
    {
        (void)body;
        out = BodyState();
    }
    virtual Vector3& GetBodyVelocity(Vector3& out, PhysicsBody* body)
    {
        (void)body;
        out = Vector3::Zero;
        return out;
    }
    virtual Vector3& GetGravity(Vector3& out)
    {
        out = Vector3::Zero;
        return out;
    }
    virtual bool IsBodyKinematic(PhysicsBody* body)
    {
        (void)body;
        return false;
    }
    // The capsule's float setting that also updates its live shape and its body's mass.
    virtual void SetCapsuleValue(CapsuleCollider* capsule, float value) { (void)capsule, (void)value; }
    // A collision record as the managed object a script message receives.
    virtual ScriptObject* BuildScriptCollision(uintptr_t record)
    {
        (void)record;
        return nullptr;
    }
    // An engine mesh cooked from the mesh's positions and indices under the
    // rotation-scale matrix (convex hull or triangles); null when it cannot be made.
    virtual void* CookMesh(Mesh* mesh, bool convex, bool inflate, const Matrix4x4& transform, int32_t scaleClass,
                           float skinWidth)
    {
        (void)mesh, (void)convex, (void)inflate, (void)transform, (void)scaleClass, (void)skinWidth;
        return nullptr;
    }
    // A height field for terrain shapes; null, with an error, when the
    // description makes none.
    virtual void* CreateHeightField(const PhysicsHeightFieldDesc& desc)
    {
        (void)desc;
        return nullptr;
    }
    // Any engine object handed out here (meshes, height fields).
    virtual void ReleaseSdkObject(void* object) { (void)object; }
    virtual void FreeBlock(void* pointer) { (void)pointer; }
    // An engine triangle mesh (triangleMesh) or convex mesh from cooked bytes;
    // null for bytes that are not the layer's own cooked format.
    virtual void* CreateMeshFromCookedData(bool triangleMesh, const void* data, uint32_t size)
    {
        (void)triangleMesh, (void)data, (void)size;
        return nullptr;
    }
    // ---- further operations ----
    // The colliders in an oriented box, each handed to the callback once, in
    // the engine's order; triggerMode as the scene queries take it (0 from
    // the settings, 1 without triggers, 2 with them).
    virtual void OverlapBoxCallback(const Vector3& centre, const Vector3& halfExtents, const Quaternion& rotation,
                                    uint32_t layerMask, int32_t triggerMode, void (*callback)(Collider*, void*),
                                    void* userData)
    {
        (void)centre, (void)halfExtents, (void)rotation, (void)layerMask, (void)triggerMode, (void)callback,
            (void)userData;
    }
    // The mesh's cooked bytes (hull or triangles, untransformed) into out,
    // emptied when it cannot be cooked; keepTriangles keeps triangles that
    // repeat an index. The bytes are what CreateMeshFromCookedData reads.
    virtual void CookConvexMesh(Mesh* mesh, bool convex, bool inflate, bool keepTriangles, DynamicArray<uint8_t>& out)
    {
        (void)mesh, (void)convex, (void)inflate, (void)keepTriangles;
        out.ResizeUninitialized(0);
    }
    // The mesh reference of a mesh holder or a mesh collider; 0 for anything else.
    virtual int32_t GetMeshHolderMesh(Component* component)
    {
        (void)component;
        return 0;
    }
    virtual int32_t GetMeshColliderMesh(Collider* collider)
    {
        (void)collider;
        return 0;
    }
    // The colliders of the entity and its descendants.
    virtual void CollectColliders(Entity* entity, bool includeInactive, bool includeDisabled,
                                  DynamicArray<Collider*>& out)
    {
        (void)entity, (void)includeInactive, (void)includeDisabled, (void)out;
    }
    virtual bool DescribeColliderPrimitive(SceneObject* collider, ColliderPrimitive& out)
    {
        (void)collider, (void)out;
        return false;
    }
    // Rewrites desc.rows x desc.columns samples of a height field made by
    // CreateHeightField from (startRow, startColumn) on; the shapes over it
    // see the new heights.
    virtual void ModifyHeightField(void* field, int32_t startColumn, int32_t startRow,
                                   const PhysicsHeightFieldDesc& desc, bool shrinkBounds)
    {
        (void)field, (void)startColumn, (void)startRow, (void)desc, (void)shrinkBounds;
    }
};
class Body2D;
class Physics2DModuleInterface : public ModuleInterface
{
public:
    // Whether the body moves by itself rather than by the 2D world (a
    // particle system then takes no velocity from it).
    virtual bool IsBodyKinematic(Body2D* body)
    {
        (void)body;
        return false;
    }
    // The body's linear velocity with z = 0.
    virtual Vector3& GetBodyVelocity(Vector3& out, Body2D* body)
    {
        (void)body;
        out = Vector3::Zero;
        return out;
    }
    // The fixed 2D step (frame hook 41) and the per-frame interpolation (45).
    virtual void FixedStep() {}
    virtual void Interpolate() {}
    // The script-side record of a 2D collision message's argument.
    virtual ScriptObject* ConvertCollisionForScript(uintptr_t record)
    {
        (void)record;
        return nullptr;
    }
    // A 3D ray (a camera's) against the 2D world: true for exactly one hit.
    virtual bool RaycastFirstHit3D(const Vector3& origin, const Vector3& direction, float distance, int32_t layerMask,
                                   QueryHit2D* hit)
    {
        (void)origin, (void)direction, (void)distance, (void)layerMask, (void)hit;
        return false;
    }
    // The entity of a hit's collider: its body's entity when it has a body.
    virtual Entity* GetHitEntity(const QueryHit2D& hit)
    {
        (void)hit;
        return nullptr;
    }
    // Circle casts of particle segments; collisions are appended to out.
    virtual void CollideParticles(const ParticleSegments2D* records, int32_t particleCount,
                                  DynamicArray<ParticleCollision2D>& out, int32_t layerMask)
    {
        (void)records, (void)particleCount, (void)out, (void)layerMask;
    }
    // The first 2D collider of each live object's entity, in id order.
    virtual int32_t CollectColliders(const int32_t* instanceIds, Collider2D** out, int32_t count)
    {
        (void)instanceIds, (void)out, (void)count;
        return 0;
    }
    virtual void RaycastSegmentsAgainstColliders(SegmentLanes2D* records, int32_t recordCount,
                                                 Collider2D* const* colliders, int32_t colliderCount)
    {
        (void)records, (void)recordCount, (void)colliders, (void)colliderCount;
    }
};
// The 3D scene queries that other subsystems use.
struct Ray;
class PhysicsQueryModuleInterface : public ModuleInterface
{
public:
    // Sweeps every particle from its current to its next position against the
    // colliders of the mask; one collision per particle that hit something.
    virtual void CollideParticles(const ParticleBlocks<ParticleBlock>& blocks, int32_t particleCount,
                                  DynamicArray<ParticleCollision>& out, uint32_t layerMask, bool includeDynamic,
                                  int32_t candidateCapacity, int32_t triggerMode, bool precise)
    {
        (void)blocks, (void)particleCount, (void)out, (void)layerMask, (void)includeDynamic,
            (void)candidateCapacity, (void)triggerMode, (void)precise;
    }
    // Result word 1 for the particles whose sweep meets one of the colliders.
    virtual void TestParticlesAgainstColliders(const ParticleBlocks<ParticleTestBlock>& blocks,
                                               Collider* const* colliders, int32_t colliderCount)
    {
        (void)blocks, (void)colliders, (void)colliderCount;
    }
    // A ray (unit direction) up to maxDistance against the colliders of the
    // mask: true when it hit one, the nearest hit in outHit when given. The
    // single ray keeps no state, so jobs may call it while the main thread
    // waits for them. A module without colliders hits nothing.
    virtual bool Raycast(const Ray& ray, float maxDistance, uint32_t layerMask, int32_t triggerMode,
                         QueryHit* outHit)
    {
        (void)ray, (void)maxDistance, (void)layerMask, (void)triggerMode, (void)outHit;
        return false;
    }
    // Appends every hit (main thread only).
    virtual void RaycastMulti(const Ray& ray, float maxDistance, uint32_t layerMask, int32_t triggerMode,
                              DynamicArray<QueryHit>& out)
    {
        (void)ray, (void)maxDistance, (void)layerMask, (void)triggerMode, (void)out;
    }
    // The entity of the hit's collider: its body's entity when it has a body.
    virtual Entity* GetHitEntity(const QueryHit& hit)
    {
        (void)hit;
        return nullptr;
    }
};
class Camera;
class LodManager;
struct CullingParameters;
struct RendererRegistryEntry;
class WakeBuckets;
class Heightmap;
class Terrain;
class TerrainAsset;
class Material;
class Mesh;
class ActiveTerrainList;
class MeshSharedData;

// The terrain module: the active terrains, their part of every camera's cull,
// and the height, bounds and lightmap answers the physics, navigation,
// lighting and script code ask of them. The camera and its culling block are
// opaque here; without a module every caller skips its terrain work. The
// operations keep their order: the slot order is fixed.
class TerrainModuleInterface : public ModuleInterface
{
public:
    // The heightmap's physics height field.
    virtual void* GetPhysicsHeightField(Heightmap* heightmap)
    {
        (void)heightmap;
        return nullptr;
    }
    virtual void GetHeightmapSize(Vector3& out, const Heightmap* heightmap) { (void)out, (void)heightmap; }
    // Height of the world point on the terrain data placed at the position;
    // false outside the data's horizontal extent or for an object that is no
    // terrain data.
    virtual bool SampleTerrainHeight(SceneObject* data, const Vector3& terrainPosition, const Vector3& point,
                                     float& height)
    {
        (void)data, (void)terrainPosition, (void)point, (void)height;
        return false;
    }
    // Stand-alone meshes of the data's finest patches (false without data).
    virtual bool BuildTerrainPatchMeshes(SceneObject* data, const Vector3& terrainPosition,
                                         DynamicArray<Mesh*>& /*meshes*/)
    {
        (void)data, (void)terrainPosition;
        return false;
    }
    // Their vertices and indices as mesh data, for the patches in the box.
    virtual bool BuildTerrainPatchMeshData(SceneObject* data, const Vector3& terrainPosition,
                                           DynamicArray<MeshSharedData*>& /*meshData*/, const AABB& box)
    {
        (void)data, (void)terrainPosition, (void)box;
        return false;
    }
    // The terrains' part of the camera's cull: patches, details and trees handed to the camera.
    virtual void CullAndRender(Camera* camera, const CullingParameters& parameters)
    {
        (void)camera, (void)parameters;
    }
    // Lightmaps of every terrain not from a file back to none.
    virtual void ResetRuntimeTerrainLightmaps() {}
    virtual void AddTerrain(Terrain* terrain) { (void)terrain; }
    virtual void RemoveTerrain(Terrain* terrain) { (void)terrain; }
    virtual Terrain* GetFirstActiveTerrain() { return nullptr; }
    virtual const ActiveTerrainList* GetActiveTerrains() { return nullptr; }
    virtual void ReleaseGpuResources() {}
    virtual void VisitRenderers() {}
    virtual Material* GetBaseMapMaterial(Terrain* terrain)
    {
        (void)terrain;
        return nullptr;
    }
    virtual const int32_t* GetBaseMapPropertyId() { return nullptr; }
    virtual void GetWorldBounds(AABB& out, Terrain* terrain) { (void)out, (void)terrain; }
    virtual void GetTerrainPosition(Vector3& out, Terrain* terrain) { (void)out, (void)terrain; }
    // The terrain's data when they are live; never loads.
    virtual TerrainAsset* GetTerrainData(Terrain* terrain)
    {
        (void)terrain;
        return nullptr;
    }
    // A place no caller fills; it does nothing.
    virtual void Unused() {}
    virtual Mesh* GetQuadMesh(Terrain* terrain)
    {
        (void)terrain;
        return nullptr;
    }
    // The camera's tree entries, culled as the fifth renderer list: entries
    // and world bounds side by side.
    virtual void AppendTreeEntries(Camera* /*camera*/, DynamicArray<RendererRegistryEntry, 8>& /*entries*/,
                                   DynamicArray<AABB>& /*bounds*/)
    {
    }
    // Puts the trees' level-of-detail systems into their id slots.
    virtual void RegisterTreeLodSystems(Camera* camera, LodManager** systems, int32_t count)
    {
        (void)camera, (void)systems, (void)count;
    }
    // Lightmap indices of every active terrain: a static index from
    // staticStart on (below 0xFFFE) moves by staticDelta, a dynamic one likewise.
    virtual void ShiftLightmapIndices(int32_t staticStart, int32_t staticDelta, int32_t dynamicStart,
                                      int32_t dynamicDelta)
    {
        (void)staticStart, (void)staticDelta, (void)dynamicStart, (void)dynamicDelta;
    }
    // The terrains among a loaded scene's objects: every index below 0xFFFE moves.
    virtual void OffsetLightmapIndices(const WakeBuckets* scene, int32_t staticOffset, int32_t dynamicOffset)
    {
        (void)scene, (void)staticOffset, (void)dynamicOffset;
    }
    // A new entity with a transform and a terrain drawing the data.
    virtual Entity* CreateTerrainEntity(SceneObject* data)
    {
        (void)data;
        return nullptr;
    }
};
class CanvasModuleInterface : public ModuleInterface
{
};
// Its destruction also shuts the font rasteriser down.
// A laid-out text of the text module's cache; opaque outside the module.
class CachedTextMesh;
// What a text is laid out with: the UTF-16 text and the layout's settings.
struct TextLayoutRequest
{
    const uint16_t* text = nullptr;
    int32_t length = 0;
    int32_t anchor = 0;
    int32_t alignment = 0;
    float wrapWidth = 0.0f;
    float tabSize = 4.0f;
    float lineSpacing = 1.0f;
    bool richText = false;
    bool pixelCorrect = false;
    // Packed as bytes r, g, b, a.
    uint32_t color = 0xFFFFFFFFu;
    float pixelScale = 1.0f;
    int32_t fontSize = 0;
    int32_t style = 0;
};
class TextModuleInterface : public ModuleInterface
{
public:
    // Frees the fonts' and text meshes' shared resources before the objects go.
    virtual void ReleaseResources() {}
    // The cached layout of the text in the font (null: the default font):
    // the one laid out before with equal settings, else a new one.
    virtual CachedTextMesh* GetLayout(SceneObject* font, const TextLayoutRequest& request)
    {
        (void)font, (void)request;
        return nullptr;
    }
    // Where the character (clamped to the text) of a layout placed in the
    // rectangle starts; (0, 0) without a layout.
    virtual void GetCursorPosition(Vector2& out, const CachedTextMesh* layout, const Rect& rect, int32_t index)
    {
        (void)layout, (void)rect, (void)index;
        out = Vector2(0.0f, 0.0f);
    }
    // The character nearest to the point; 0 when none is near.
    virtual int32_t GetCursorIndex(const CachedTextMesh* layout, const Rect& rect, const Vector2& point)
    {
        (void)layout, (void)rect, (void)point;
        return 0;
    }
    // How many characters from the start fit in the width at the size and
    // style; -1 when a character without an advance comes first, or without a text.
    virtual int32_t CountFittingCharacters(SceneObject* font, const uint16_t* text, int32_t length, float width,
                                           int32_t size, int32_t style)
    {
        (void)font, (void)text, (void)length, (void)width, (void)size, (void)style;
        return -1;
    }
};
// The precomputed visibility runtime. Its data object is opaque here: it is
// made from the bytes an asset stores and its bytes start at its address. A
// context holds the run-time state of one data object (the portals' open state).
class CullingModuleInterface : public ModuleInterface
{
public:
    virtual void* CreateData(const void* bytes, uint32_t byteCount) = 0;
    virtual void ReleaseData(void* data) = 0;
    virtual uint32_t GetDataSize(const void* data) = 0;
    // The data's static renderer entries, and the renderer number (in the
    // scenes' joint numbering) that entry i stands for.
    virtual int32_t GetStaticRendererCount(const void* data) = 0;
    virtual int32_t GetStaticRendererIndex(const void* data, int32_t entry) = 0;
    // The data's portal entries and the global index of entry i (portal
    // entries follow after all renderer entries in that numbering).
    virtual int32_t GetPortalCount(const void* data) = 0;
    virtual int32_t GetPortalGlobalIndex(const void* data, int32_t entry) = 0;
    virtual void* CreateContext(void* data) = 0;
    virtual void DestroyContext(void* context) = 0;
    // Logs an error for an entry beyond the data's portal count.
    virtual void SetPortalOpen(void* data, void* context, int32_t entry, bool open) = 0;
    // One light-culling job's range after the frustum test: the module may
    // shorten visibleCount (the job's visible light indices start at
    // jobRecord's range first). Nothing by default.
    virtual void CullLights(void* jobRecord, int32_t job, int32_t& visibleCount)
    {
        (void)jobRecord;
        (void)job;
        (void)visibleCount;
    }

    // ---- the camera culls' queries; a module without them answers "nothing" ----
    // The context the box and sphere queries of the data run in.
    virtual void* GetVisibilityContext(void* data)
    {
        (void)data;
        return nullptr;
    }
    // Compacts indices (count of them, in place, order kept) to the entries
    // whose boxes (centre and extents, six floats each) the data shows.
    virtual void FilterBoxes(const float* bounds, void* context, int32_t* indices, int32_t& count)
    {
        (void)bounds;
        (void)context;
        (void)indices;
        (void)count;
    }
    // Per sphere (x, y, z, radius) in [begin, end): ORs bit into its state
    // byte when visible, else clears it when clear is set.
    virtual void MarkVisibleSpheres(const float* spheres, void* context, int32_t begin, int32_t end,
                                    uint8_t* states, uint8_t bit, bool clear)
    {
        (void)spheres;
        (void)context;
        (void)begin;
        (void)end;
        (void)states;
        (void)bit;
        (void)clear;
    }
    // The entries of the occlusion data (the room the query's result needs).
    virtual int32_t GetOcclusionEntryCount(void* data)
    {
        (void)data;
        return 0;
    }
    // A query over the data that writes visible entry indices into indices;
    // 0 when none could be made.
    virtual uint32_t CreateOcclusionQuery(void* data, int32_t* indices, int32_t capacity, int32_t mode)
    {
        (void)data;
        (void)indices;
        (void)capacity;
        (void)mode;
        return 0;
    }
    // The context of the query's result, for FilterBoxes.
    virtual void* GetOcclusionResult(uint32_t query)
    {
        (void)query;
        return nullptr;
    }
    // How many indices the query wrote.
    virtual int32_t GetOcclusionResultCount(uint32_t query)
    {
        (void)query;
        return 0;
    }
    // A further part of a query split over several jobs.
    virtual uint32_t CreateQueryPart(uint32_t query)
    {
        (void)query;
        return 0;
    }
    // Runs part partIndex of partCount; a non-zero status is a failure.
    virtual uint8_t RunQueryPart(uint32_t handle, const void* parameters, int32_t partIndex, int32_t partCount)
    {
        (void)handle;
        (void)parameters;
        (void)partIndex;
        (void)partCount;
        return 0;
    }
    // Gathers the parts' results into the first handle's query.
    virtual void MergeQueryParts(const uint32_t* handles, int32_t count)
    {
        (void)handles;
        (void)count;
    }
    virtual void ReleaseQueryPart(uint32_t handle) { (void)handle; }
    virtual void ReleaseQuery(uint32_t handle, int32_t flags, int32_t memoryCategory)
    {
        (void)handle;
        (void)flags;
        (void)memoryCategory;
    }
    // The shadow query of a directional light: made, computed from the
    // visible receivers (indices into boxes, minimum then maximum corner, six
    // floats each) and the direction towards the light, then asked per range
    // for caster candidates.
    virtual uint32_t CreateShadowQuery(void* data)
    {
        (void)data;
        return 0;
    }
    // What a shadow query reads besides its receivers, given before it is
    // computed: the camera's query (used only when *cameraUsable is set once
    // that query has run) and the caster lists' boxes (centre and extents,
    // six floats each; list k at listBounds[k], null for none).
    virtual void BindShadowQuery(uint32_t handle, uint32_t cameraQuery, const uint8_t* cameraUsable,
                                 const float* const* listBounds, int32_t listCount)
    {
        (void)handle;
        (void)cameraQuery;
        (void)cameraUsable;
        (void)listBounds;
        (void)listCount;
    }
    virtual void ComputeShadowQuery(uint32_t handle, const int32_t* receivers, int32_t receiverCount,
                                    const float* boxes, int32_t boxCount, const Vector3& towardsLight)
    {
        (void)handle;
        (void)receivers;
        (void)receiverCount;
        (void)boxes;
        (void)boxCount;
        (void)towardsLight;
    }
    // The candidates in [begin, end) of list listIndex, written to out (room
    // for end - begin); how many.
    virtual int32_t QueryShadowCasters(uint32_t handle, int32_t listIndex, int32_t begin, int32_t end, int32_t* out)
    {
        (void)handle;
        (void)listIndex;
        (void)begin;
        (void)end;
        (void)out;
        return 0;
    }
    virtual void ReleaseShadowQuery(uint32_t handle) { (void)handle; }
};
class Collider;
// The vehicle module: the physics module drives its life with the SDK and the
// scene, the fixed step asks it to drive its vehicles, bodies and colliders
// tell it of their changes.
class VehicleModuleInterface : public ModuleInterface
{
public:
    virtual bool HasVehicles() const { return false; }
    // A collider's shape goes away: no wheel may report it as its contact.
    virtual void ForgetShape(Collider* collider) { (void)collider; }
    virtual void Update(float deltaTime) { (void)deltaTime; }
    // A vehicle's body changed its mass distribution; mass is the body's requested mass.
    virtual void UpdateVehicleMass(void* vehicle, float mass) { (void)vehicle, (void)mass; }
    virtual void* GetWheelOwner(void* vehicle, int32_t wheel)
    {
        (void)vehicle;
        (void)wheel;
        return nullptr;
    }
    virtual void MarkVehicleDirty(int32_t vehicleIndex) { (void)vehicleIndex; }
    virtual void StartSdk() {}
    virtual void CreateState() {}
    virtual void DestroyState() {}
    virtual void CloseSdk() {}
};
class GraphicsDevice;
// A descriptive text of the active headset as the VR module hands it out: an
// inline text, or a heap text that the receiver frees with its category.
struct VrDeviceText
{
    static constexpr int kInlineLength = 32;
    char* heapText = nullptr;
    MemoryCategory heapCategory = MemoryCategory::String;
    char inlineText[kInlineLength] = {};

    const char* Text() const { return heapText ? heapText : inlineText; }
};

class VrModuleInterface : public ModuleInterface
{
public:
    // The active headset's name and model texts.
    virtual void GetFirstDeviceText(VrDeviceText& out) { out.inlineText[0] = 0; }
    virtual void GetSecondDeviceText(VrDeviceText& out) { out.inlineText[0] = 0; }
    // Whether stereo cameras are drawn through the module.
    virtual bool IsRendering() { return false; }
    // Whether frames go to a headset in stereo.
    virtual bool IsStereoOutput() { return false; }
    // The headset keeps the program running while its window is inactive.
    virtual bool KeepsRunning() { return false; }
    // May veto a change of the application state.
    virtual bool AllowsStateChange(int32_t state)
    {
        (void)state;
        return true;
    }
    virtual void OnPaused(bool paused) { (void)paused; }
    // The headset sets the frame rate itself.
    virtual bool DrivesFrameRate() { return false; }
    // May refuse to switch headset output on or off.
    virtual bool AllowsHeadsetChange(bool enabled)
    {
        (void)enabled;
        return true;
    }
    // Starts the headset device again after headset output was switched on.
    virtual void ReinitialiseDevice() {}
    // Whether the headset presents every frame itself, so that the device need
    // not wait for the previous present before a new frame.
    virtual bool PresentsEachFrame() { return false; }
    // The LUID of the graphics adapter the headset is attached to, which the
    // Direct3D 11 device is made on; false when the headset names none.
    virtual bool GetAdapterLuid(uint32_t& lowPart, int32_t& highPart)
    {
        (void)lowPart;
        (void)highPart;
        return false;
    }
    // The two-value query that the graphics device hands on; none by default.
    virtual void* QueryDevice(int32_t a, int32_t b)
    {
        (void)a;
        (void)b;
        return nullptr;
    }
    // The eye's part (0 or 1) of a normalised viewport, for render targets drawn
    // per eye; false when the headset does not replace the rectangle.
    virtual bool GetEyeViewport(int32_t eye, const Rect& input, Rect& out)
    {
        (void)eye;
        (void)input;
        (void)out;
        return false;
    }
    // A render surface whose images the headset supplies: true when the headset
    // takes the native texture (the device then makes no storage for it).
    virtual bool TakeExternalSurface(uintptr_t nativeTexture, void* surface)
    {
        (void)nativeTexture;
        (void)surface;
        return false;
    }
    virtual void ExternalSurfaceDestroyed(void* surface) { (void)surface; }
    // A Direct3D back end makes the native texture of an eye-texture surface
    // (render-texture flag 0x400) on its native device: true when the headset
    // supplies it, in *nativeTexture (the surface takes a reference of its
    // own), with shaderViews saying whether the surface gets shader views.
    virtual bool CreateEyeTextureSurface(void* nativeDevice, void* surface, bool& shaderViews, void** nativeTexture)
    {
        (void)nativeDevice;
        (void)surface;
        (void)nativeTexture;
        shaderViews = false;
        return false;
    }
    // Before a Direct3D back end lets such a surface's objects go.
    virtual void ReleaseEyeTextureSurface(void* nativeDevice, void* surface)
    {
        (void)nativeDevice;
        (void)surface;
    }
    // The display manager has just made the back buffer again (new samples or vertical sync).
    virtual void OnBackBufferChanged() {}
    // The headset shows the splash screen itself: the player draws no splash frame.
    virtual bool TakesOverSplash() { return false; }
    // Whether the headset shows a splash of its own before the first scene;
    // the start-up then asks it to show the splash instead of loading the scene.
    virtual bool WantsSplash() { return false; }
    virtual void ShowSplash() {}
    // A camera's normalised viewport, handed over before the camera draws its
    // depth passes, so that the headset's eye textures cover the same part.
    virtual void SetCameraViewport(const Rect& viewport) { (void)viewport; }
    // After a stereo camera cleared an eye: the headset masks the pixels its
    // lenses never show, when the camera's viewport covers the whole eye.
    virtual void DrawHiddenAreaMesh(const Rect& viewport) { (void)viewport; }
    // A stereo camera's sky takes the common sky transform when true; false
    // places it for the headset's own projection (scaled to its field of view).
    virtual bool SkipsStereoSky() { return false; }

    // ---- stereo cameras ----
    // Whether a headset is on and tracking; stereo cameras follow it only then.
    virtual bool IsActive() { return false; }
    // The size in pixels of the target one eye is drawn into; false when the
    // headset has none.
    virtual bool GetEyeTargetSize(int32_t& width, int32_t& height)
    {
        (void)width;
        (void)height;
        return false;
    }
    // The headset's view and projection of an eye (0 or 1) for the camera.
    virtual Matrix4x4 GetEyeViewMatrix(const Camera& camera, int32_t eye)
    {
        (void)camera;
        (void)eye;
        return Matrix4x4{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
    }
    virtual Matrix4x4 GetEyeProjectionMatrix(const Camera& camera, int32_t eye)
    {
        (void)camera;
        (void)eye;
        return Matrix4x4{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
    }
    // A vertical field of view in degrees, and the distance between the eyes,
    // when the headset supplies them.
    virtual bool ProvidesFieldOfView() { return false; }
    virtual float GetFieldOfView() { return 0.0f; }
    virtual bool ProvidesSeparation() { return false; }
    virtual float GetSeparation() { return 0.0f; }
    // Brackets a stereo camera's render (single: both eyes share one cull) and
    // each eye's share of it (mode: the single-pass mode, 0 one eye at a time).
    virtual void BeginStereoCamera(Camera& camera, bool single)
    {
        (void)camera;
        (void)single;
    }
    virtual void EndStereoCamera(Camera& camera) { (void)camera; }
    virtual void BeginEye(Camera& camera, int32_t eye, int32_t mode)
    {
        (void)camera;
        (void)eye;
        (void)mode;
    }
    virtual void EndEye(Camera& camera, int32_t eye)
    {
        (void)camera;
        (void)eye;
    }
    // One view and projection that see what both eyes see, for a single cull;
    // extra takes the headset's own third matrix.
    virtual void GetCombinedCullMatrices(const Camera& camera, Matrix4x4& view, Matrix4x4& projection,
                                         Matrix4x4& extra)
    {
        (void)camera;
        view = projection = extra = Matrix4x4{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
    }
    // The aspect an eye's image has for the camera's normalised viewport.
    virtual float GetAspectForViewport(const Rect& viewport, int32_t firstEye, int32_t mode)
    {
        (void)firstEye;
        (void)mode;
        return viewport.height != 0.0f ? viewport.width / viewport.height : 1.0f;
    }
    // A render-thread event the graphics device replays in order with the
    // draws, on the thread that owns the device (the device that executes it).
    virtual void OnRenderEvent(GraphicsDevice* device, int32_t event, int32_t value)
    {
        (void)device;
        (void)event;
        (void)value;
    }
};

// The 19 entries in their fixed order.
#define GANNET_MODULE_INTERFACES(X)                                                                          \
    X(Animation)                                                                                             \
    X(AnimationSync)                                                                                         \
    X(External)                                                                                              \
    X(Audio)                                                                                                 \
    X(Cloth)                                                                                                 \
    X(Network)                                                                                               \
    X(Lighting)                                                                                              \
    X(ImmediateGui)                                                                                          \
    X(Transport)                                                                                             \
    X(Particle)                                                                                              \
    X(Physics)                                                                                               \
    X(Physics2D)                                                                                             \
    X(PhysicsQuery)                                                                                          \
    X(Terrain)                                                                                               \
    X(Canvas)                                                                                                \
    X(Text)                                                                                                  \
    X(Culling)                                                                                               \
    X(Vehicle)                                                                                               \
    X(Vr)

constexpr int kModuleInterfaceCount = 19;

// Get<Name>Module answers the stored pointer (null while the module is absent
// or not yet created); Set<Name>Module replaces it.
#define GANNET_DECLARE_MODULE_ACCESSORS(Name)                                                                \
    Name##ModuleInterface* Get##Name##Module();                                                              \
    void Set##Name##Module(Name##ModuleInterface* module);
GANNET_MODULE_INTERFACES(GANNET_DECLARE_MODULE_ACCESSORS)
#undef GANNET_DECLARE_MODULE_ACCESSORS

// The terrain physics module: gives a new terrain entity the collider that
// makes its terrain solid. Kept beside the registry above, not in it, so that
// the terrain module reaches it without knowing the physics classes; null
// while the module is absent, and the terrain works without it.
class TerrainPhysicsModuleInterface
{
public:
    virtual ~TerrainPhysicsModuleInterface() = default;
    // Adds the collider to the entity; with terrain data, points it at them.
    virtual void AddHeightfieldCollider(Entity* entity, SceneObject* terrainData) = 0;
};
TerrainPhysicsModuleInterface* GetTerrainPhysicsModule();
void SetTerrainPhysicsModule(TerrainPhysicsModuleInterface* module);

// Whether sound can be played: an audio module whose audio is not disabled.
bool AudioModuleQuery();
// What the shell asks of the audio module; nothing without one.
struct AudioModuleControl
{
    static void Mute(bool muted);
    static void Stop();
};
