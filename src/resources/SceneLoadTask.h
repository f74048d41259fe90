#pragma once

#include "core/containers/CallbackList.h"
#include "core/containers/String.h"
#include "core/memory/DynamicArray.h"
#include "resources/PreloadOperation.h"
#include "object/serialize/ObjectStore.h"

class Scene;

constexpr int kLineSceneFileUnreadable = 110;

// Listeners of scene load timings: (const float timings[4] as perform, complete,
// integrate and total milliseconds, the task's description).
CallbackList& GetLoadTimingCallbacks();

// Whether objects of the class reach the main thread through the hand-over queues
// (materials, textures, meshes, procedural packages and the classes 213 and 74,
// with their descendants).
bool IsHandOverClass(const TypeInfo* type);

// Brings one scene from its files into the world: reads the preload list, the assets
// file and the scene file on the loader thread, wakes what the hand-over queues deliver
// during integration and, at completion, adds the scene or replaces every other one.
class SceneLoadTask : public PreloadOperation
{
public:
    SceneLoadTask(Scene* scene, const char* sceneFile, int32_t mode, bool synchronous);
    ~SceneLoadTask() override;

    void Perform() override;
    bool IntegrateStep(int32_t budgetMs) override;
    void Complete() override;
    bool IsCompletionAllowed() const override { return m_CompletionAllowed.load(std::memory_order_acquire); }
    void SetCompletionAllowed(bool allowed) override
    {
        m_CompletionAllowed.store(allowed, std::memory_order_release);
    }
    bool MustCompleteNow() const override { return m_Synchronous; }
    // The thread goes on with other work while this one waits for its completion.
    bool ContinuesWithoutWaiting() const override { return true; }
    void ReportTimings(float performMs, float completeMs, float integrateMs, float totalMs) override;
    String GetDescription() const override;

    Scene* GetScene() const { return m_Scene; }
    int32_t GetMode() const { return m_Mode; }
    // The scene file could not be read: the load completes without touching the world.
    bool SceneFileFailed() const { return m_SceneFileFailed; }

private:
    void WakeLoadedObjects();
    void ReplaceScenes();

    Scene* m_Scene;
    String m_SceneFile;
    WakeBuckets m_WakeSet{kHandOverCategory};
    int32_t m_Mode;
    std::atomic<bool> m_CompletionAllowed{true};
    bool m_ExtraStepTaken = false;
    bool m_Synchronous;
    bool m_SceneFileFailed = false;
};
