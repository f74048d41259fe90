/*
 * Holds the current generated-material manager and the basic behaviour of its class, which
 * generates nothing itself and reaches materials through installed hooks. The hooks and the
 * optional factory have to be set before the calls that use them. The create and destroy functions
 * own only the manager they made; one installed from outside is used but not deleted.
 */
#include "resources/procedural/GeneratedMaterialManager.h"

#include "core/memory/NewTagged.h"

#include <algorithm>

namespace
{
std::atomic<GeneratedMaterialManager*> g_Manager{nullptr};
// The manager the class hook made, which its cleanup hook destroys.
GeneratedMaterialManager* g_OwnManager = nullptr;
GeneratedMaterialHooks g_MaterialHooks;
GeneratedMaterialManagerFactory g_ManagerFactory = nullptr;
} // namespace

void SetGeneratedMaterialHooks(const GeneratedMaterialHooks& hooks)
{
    g_MaterialHooks = hooks;
}

const GeneratedMaterialHooks& GetGeneratedMaterialHooks()
{
    return g_MaterialHooks;
}

bool GeneratedMaterialManager::IsBusy() const
{
    // Any one counter above zero means busy. They are read one after another, so the answer is not
    // a single snapshot.
    return m_LoadCount.load(std::memory_order_acquire) > 0 || m_Pending.load(std::memory_order_acquire) > 0 ||
           m_Generating.load(std::memory_order_acquire) > 0;
}

void GeneratedMaterialManager::Step(uint32_t flags)
{
    // Only the lowest flag bit counts: 3 passes true, 2 passes false. The load count is reset
    // afterwards, so IsBusy still sees it during the step.
    FrameStep((flags & 1u) != 0);
    m_LoadCount.store(0, std::memory_order_release);
}

void GeneratedMaterialManager::RequestGeneration(GeneratedMaterial& material, bool)
{
    // Nothing is generated here; the hook is told to lower the pending count by one, so the
    // request does not stay open.
    if (g_MaterialHooks.adjustPending)
        g_MaterialHooks.adjustPending(material, -1);
}

void GeneratedMaterialManager::RegisterAnimated(GeneratedMaterial& material)
{
    if (!g_MaterialHooks.isAnimated || !g_MaterialHooks.idOf || !g_MaterialHooks.isAnimated(material))
        return;
    const InstanceId id = g_MaterialHooks.idOf(material);
    // Each id is kept once, which is why UnregisterAnimated can stop at the first match.
    if (std::find(m_Animated.begin(), m_Animated.end(), id) == m_Animated.end())
        m_Animated.push_back(id);
}

void GeneratedMaterialManager::UnregisterAnimated(InstanceId material)
{
    auto it = std::find(m_Animated.begin(), m_Animated.end(), material);
    if (it != m_Animated.end())
        m_Animated.erase(it);
}

void GeneratedMaterialManager::WaitForMaterial(GeneratedMaterial& material)
{
    // Every request is served when it is made, so nothing is left to wait for;
    // the generator thread's manager waits for its results here.
    (void)material;
}

GeneratedMaterialManager* GetGeneratedMaterialManager()
{
    return g_Manager.load(std::memory_order_acquire);
}

void SetGeneratedMaterialManager(GeneratedMaterialManager* manager)
{
    g_Manager.store(manager, std::memory_order_release);
}

void SetGeneratedMaterialManagerFactory(GeneratedMaterialManagerFactory factory)
{
    g_ManagerFactory = factory;
}

void CreateGeneratedMaterialManager()
{
    // A manager set from outside is kept, and g_OwnManager stays null, so the cleanup leaves it
    // alone.
    if (GetGeneratedMaterialManager())
        return;
    g_OwnManager = g_ManagerFactory ? g_ManagerFactory()
                                    : NewTaggedWithFlags<GeneratedMaterialManager>(kProceduralRecordCategory,
                                                                                   kAllocateNullOnFailure);
    SetGeneratedMaterialManager(g_OwnManager);
}

void DestroyGeneratedMaterialManager()
{
    if (!g_OwnManager)
        return;
    // The shared pointer is withdrawn before the object is deleted, but only if it still names
    // ours; a replacement stays installed.
    if (GetGeneratedMaterialManager() == g_OwnManager)
        SetGeneratedMaterialManager(nullptr);
    // A factory's manager is freed here too, so it must be allocated under this same category.
    DeleteTagged(g_OwnManager, kProceduralRecordCategory);
    g_OwnManager = nullptr;
}
