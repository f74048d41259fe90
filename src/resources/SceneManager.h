#pragma once

#include "core/containers/String.h"
#include "core/memory/DynamicArray.h"
#include "math/Hash128.h"
#include "resources/AsyncLoader.h"
#include "resources/Scene.h"

#include <cstdint>
#include <set>

class SceneLoadTask;
struct ObjectMarkingTable;

// Lines of the scene manager's messages.
constexpr int kLineBuildIndexNotFound = 122;
constexpr int kLineSceneNameNotFound = 127;
constexpr int kLineSceneNotFound = 131;
constexpr int kLineLastLoadedScene = 198;
constexpr int kLineKeepAcrossLoadsNotRoot = 447;

// Event lists of scene events.
constexpr int kReplacingLoadDoneEventList = 0;
constexpr int kSceneUnloadedEventList = 2;
constexpr int kSceneLoadedBeforeWakeEventList = 5;
constexpr int kSceneLoadedAfterWakeEventList = 6;
constexpr int kActiveSceneChangedEventList = 47;

// Load modes.
enum SceneLoadMode : int32_t
{
    kSceneLoadReplace = 0,
    kSceneLoadAdd = 1,
    kSceneLoadReplaceAtFirstStart = 2,
    kSceneLoadNoCompletion = 3,
    kSceneLoadNoCompletion2 = 4,
    kSceneLoadAddAlso = 5,
};

// A scene of the build list (or of a package).
struct BuildListEntry
{
    String path;
    String sceneFile;
    String assetsFile;
    int32_t buildIndex = -1;
};

// The script side of scene events; unset entries mean no script runtime. The
// scene bindings fill it when the script runtime registers them.
struct SceneScriptHooks
{
    void (*sceneLoaded)(int32_t handle, int32_t mode) = nullptr;
    void (*sceneUnloaded)(int32_t handle) = nullptr;
    void (*activeSceneChanged)(int32_t oldHandle, int32_t newHandle) = nullptr;
};
SceneScriptHooks& GetSceneScriptHooks();

// Every scene, the active one, the scenes that receive new root transforms and the
// roots kept across replacing loads. Main thread only.
class SceneManager
{
public:
    SceneManager();
    virtual ~SceneManager();
    SceneManager(const SceneManager&) = delete;
    SceneManager& operator=(const SceneManager&) = delete;

    virtual Scene* FindByHandle(int32_t handle) const;
    Scene* FindByBuildIndex(int32_t index) const;
    Scene* FindByPath(const char* path) const;
    // Without '/': the last component of a name, ignoring ASCII case; with one, the whole name.
    Scene* FindByName(const char* text) const;
    int32_t CountLoaded() const;
    // Every scene whose state is not 0.
    void CollectScenes(DynamicArray<Scene*>& out) const;

    // The active scene, else the top receiving scene, else null.
    Scene* GetActiveScene() const;
    bool MakeSceneActive(Scene* scene);

    SceneLoadTask* CreateLoadOperation(const char* path, const char* sceneFile, const char* assetsFile,
                                       const Hash128& hash, int32_t buildIndex, int32_t mode, bool synchronous,
                                       Scene** outScene);
    // The caller holds the task's creator reference.
    SceneLoadTask* QueueLoad(Scene* scene, const char* sceneFile, int32_t mode, bool synchronous);
    Scene* LoadSceneNow(const char* path, const char* sceneFile, const char* assetsFile, const Hash128& hash,
                        int32_t buildIndex, int32_t mode);
    SceneLoadTask* LoadSceneByNameOrIndex(const char* name, int32_t index, int32_t mode, bool synchronous,
                                          Scene** outScene = nullptr);

    Scene* CreateEmptyScene();
    void UpdateActiveScene();

    bool CanUnload(Scene* scene) const;
    bool UnloadScene(Scene* scene);
    AsyncOperation* QueueSceneUnload(Scene* scene);
    void RemoveSceneContent(Scene* scene);
    bool RemoveScene(Scene* scene);
    virtual bool Merge(Scene* source, Scene* target);
    // For a root entity, or a component of one.
    bool KeepAcrossLoads(SceneObject* object);

    void PushReceivingScene(Scene* scene);
    // mayActivate false: the scene does not become active (a load that failed).
    void PopReceivingScene(Scene* scene, bool mayActivate = true);
    // The root list new parentless transforms join; null when there is no scene.
    SceneRootList* GetReceivingRootList() const;
    void RemoveLoadingScene(Scene* scene);
    void RemoveAllScenes();
    void AbortLoadingScenes();
    // The kept roots and everything they reference; ids of roots that are gone leave the list.
    void CollectKeptObjects(std::set<InstanceId>& out);

    const DynamicArray<Scene*>& GetScenes() const { return m_Scenes; }
    const DynamicArray<Scene*>& GetLoadingScenes() const { return m_LoadingScenes; }
    DynamicArray<InstanceId>& GetKeptRootIds() { return m_KeptRootIds; }

private:
    static void MarkSceneManagersUsed(void* self, ObjectMarkingTable* table);
    void ChangeActiveScene(Scene* previous, Scene* scene);
    Scene* NewScene(const char* path, const char* assetsFile, const Hash128& hash, int32_t buildIndex);

    DynamicArray<Scene*> m_Scenes{kLoaderListCategory};
    DynamicArray<Scene*> m_LoadingScenes{kLoaderListCategory};
    Scene* m_ActiveScene = nullptr;
    DynamicArray<Scene*> m_ReceivingStack{kLoaderListCategory};
    DynamicArray<InstanceId> m_KeptRootIds{kLoaderListCategory};
};

// Created at start-up; made on first use when start-up has not.
SceneManager* GetSceneManager();
void CreateSceneManager();
void DestroySceneManager();

// The first scene of the build list in mode 2 (replace at first start): the kept roots are
// cleared and the time reset first. Asynchronous: the queued task, whose creator reference
// the caller holds; otherwise the load finishes here and the result is null.
SceneLoadTask* LoadFirstScene(bool asynchronous);
constexpr const char* kFirstSceneFile = "level0";
constexpr const char* kFirstSceneAssetsFile = "sharedassets0.assets";

// Index -1 looks the name up (packages first, then the build list).
bool LookUpBuildListEntry(const char* name, int32_t index, BuildListEntry& out);
bool IsPackagedSceneAvailable(const char* name);

// Unloads one scene at completion.
class SceneUnloadOperation : public AsyncOperation
{
public:
    explicit SceneUnloadOperation(int32_t handle) : m_Handle(handle) {}
    void Complete() override;
    int32_t GetHandle() const { return m_Handle; }

private:
    int32_t m_Handle;
};

// Runs the unreferenced-object sweep at completion.
class ObjectSweepOperation : public AsyncOperation
{
public:
    explicit ObjectSweepOperation(int32_t flag) : m_Flag(flag) {}
    void Complete() override;

private:
    int32_t m_Flag;
};

// Queues a sweep; the caller holds the creator's reference.
ObjectSweepOperation* QueueObjectSweep(int32_t flag);
// Has the object store close every serialized file it does not keep open
// (kept, explicitly added, or remembering removed objects), and log the counts.
void CloseIdleFiles();
// The sweep kind that scripts ask for when they unload unused assets.
constexpr int32_t kUnloadUnusedAssetsKind = 1;
