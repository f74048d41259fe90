#include "resources/procedural/GeneratedMaterialManager.h"

namespace
{
std::atomic<GeneratedMaterialManager*> g_Manager{nullptr};
}

bool GeneratedMaterialManager::IsBusy() const
{
    return m_LoadCount.load(std::memory_order_acquire) > 0 || m_Pending.load(std::memory_order_acquire) > 0 ||
           m_Generating.load(std::memory_order_acquire) > 0;
}

void GeneratedMaterialManager::Step(uint32_t flags)
{
    (void)flags;
    // Nothing generates yet: a step ends the loads that were waiting for it.
    m_LoadCount.store(0, std::memory_order_release);
}

GeneratedMaterialManager* GetGeneratedMaterialManager()
{
    return g_Manager.load(std::memory_order_acquire);
}

void SetGeneratedMaterialManager(GeneratedMaterialManager* manager)
{
    g_Manager.store(manager, std::memory_order_release);
}
