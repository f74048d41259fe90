#pragma once

#include "core/containers/String.h"
#include "math/Hash128.h"
#include "resources/SceneActivation.h"
#include "scene/transform/Transform.h"
#include "object/types/SceneObject.h"

#include <atomic>
#include <cstdint>

class WakeBuckets;

// Scenes, the scene manager and its lists.
constexpr MemoryCategory kSceneCategory = MemoryCategory(88);
constexpr int kLineDuplicateSceneManager = 130;

enum SceneState : int32_t
{
    kSceneNone = 0,
    kSceneLoading = 1,
    kSceneLoaded = 2,
    kSceneUnloading = 3,
};

// What scenes ask of the shell above them; the shell fills it at start-up. Unset
// entries fall back to the object model's own destruction, or do nothing.
struct SceneServices
{
    // Checked destruction of an object (an entity goes with its components).
    void (*destroyObject)(SceneObject* object) = nullptr;
    // The replacing load's destroy pass over scene entities; it calls RemoveAllScenes.
    void (*destroySceneObjectsForLoad)() = nullptr;
    // The shell's housekeeping after a replacing load.
    void (*afterLoadHousekeeping)() = nullptr;
    // The scene-loaded message with the scene's build index to every active entity.
    void (*sendSceneLoadedMessage)(int32_t buildIndex) = nullptr;
    // Input queued before a replacing load is dropped.
    void (*discardPendingInput)() = nullptr;
    // The audio module's scene replacement.
    void (*replaceAudioScene)() = nullptr;
    // The unreferenced-object sweep with its flag.
    void (*sweepObjects)(int32_t flag) = nullptr;
    // The sweep's mark operation for one id.
    void (*markObjectUsed)(InstanceId id, void* marker) = nullptr;
};
SceneServices& GetSceneServices();
// Through the services, else DestroySceneObject.
void DestroyObjectForScene(SceneObject* object);

// One loaded, loading or created set of root transforms with its four per-scene
// managers. Reference counted: the scene manager's lists and a load task hold one each.
class Scene
{
public:
    // A new scene (category 88) with one reference, in state 0.
    static Scene* Create(int32_t handle, const char* path, const char* assetsFile, const Hash128& hash,
                         int32_t buildIndex);
    virtual ~Scene();
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    void AddReference() { m_RefCount.fetch_add(1, std::memory_order_acq_rel); }
    // The last reference frees the scene; its roots stay linked.
    virtual void Release();
    int32_t GetReferenceCount() const { return m_RefCount.load(std::memory_order_acquire); }

    int32_t GetHandle() const { return m_Handle; }
    const String& GetPath() const { return m_Path; }
    const String& GetName() const { return m_Name; }
    const String& GetAssetsFile() const { return m_AssetsFile; }
    const Hash128& GetHash() const { return m_Hash; }
    int32_t GetBuildIndex() const { return m_BuildIndex; }
    int32_t GetState() const { return m_State; }
    void SetState(int32_t state) { m_State = state; }
    // The name becomes the path's last component without its extension.
    void SetPath(const char* path, const Hash128& hash);
    void SetName(const char* name) { m_Name = name ? name : ""; }

    // Slots 24..27 in order; 0 when none.
    SceneManagerIds& GetSceneManagerIds() { return m_SceneManagerIds; }
    SceneObject* GetSceneManagerObject(int32_t slot) const;

    SceneRootList& GetRoots() { return m_Roots; }
    int32_t GetRootCount() const;
    // The oldest root, or null.
    Transform* GetFirstRoot() const;
    // Appends a transform that is in no root list; a linked one stays where it is.
    void AddRoot(Transform* transform);
    void UnlinkAllRoots();
    // Destroys the entity of each root, oldest first.
    void DestroyRoots();
    void DestroySceneManagers();

    // Takes the per-scene managers from bucket 0 of a loaded scene's wake set, creating
    // those that are missing.
    void BindSceneManagers(const WakeBuckets& wakeSet);
    void CreateDefaultSceneManagers();

private:
    Scene(int32_t handle, const char* path, const char* assetsFile, const Hash128& hash, int32_t buildIndex);

    std::atomic<int32_t> m_RefCount{1};
    int32_t m_Handle;
    String m_Path;
    String m_Name;
    String m_AssetsFile;
    Hash128 m_Hash;
    int32_t m_BuildIndex;
    int32_t m_State = kSceneNone;
    SceneManagerIds m_SceneManagerIds{};
    SceneRootList m_Roots;
};

// Unlinks the transform when linked; its scene pointer is cleared in every case.
void RemoveFromScene(Transform* transform);
// The scene whose root list holds the transform's tree root; null when none.
Scene* SceneOfTransform(const Transform* transform);
// The scene's managers go into slots 24..27 where they resolve.
void ActivateSceneManagers(Scene& scene);
