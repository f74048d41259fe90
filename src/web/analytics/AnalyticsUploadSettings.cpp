#include "web/analytics/AnalyticsUploadSettings.h"

#include "app/FrameHooks.h"
#include "app/ModuleCallbacks.h"
#include "core/containers/CallbackList.h"
#include "core/memory/NewTagged.h"
#include "object/ManagerTable.h"
#include "object/types/TypeRegistry.h"
#include "web/analytics/AnalyticsUploadQueue.h"

#include <algorithm>

namespace uploadsettings_detail
{
// The folder of each queue type under the queue's name.
constexpr const char* kQueueTypeNames[3] = {"", "events", "transient"};
} // namespace uploadsettings_detail

GANNET_DEFINE_TRANSFER_ENTRIES(AnalyticsUploadSettings)

AnalyticsUploadSettings::AnalyticsUploadSettings(MemoryCategory category, int32_t creationMode)
    : GlobalManager(category, creationMode)
{
    SetFrameHook(kUploadQueuesFrameHook, &AnalyticsUploadSettings::RunUploadQueuesFrame);
}

AnalyticsUploadSettings::~AnalyticsUploadSettings()
{
    // Each release may reach a queue's last reference, which takes it out of the map.
    const auto queues = m_Queues;
    for (const auto& [type, queue] : queues)
        queue->Release();
    m_Live.clear();
    m_Queues.clear();
}

AnalyticsUploadQueue* AnalyticsUploadSettings::GetQueue(int32_t type)
{
    const auto found = m_Queues.find(type);
    if (found != m_Queues.end())
        return found->second;
    if (type != 1 && type != 2)
        return nullptr;
    auto* queue =
        NewTagged<AnalyticsUploadQueue>(kAnalyticsMemory, type, uploadsettings_detail::kQueueTypeNames[type]);
    m_Queues[type] = queue;
    return queue;
}

void AnalyticsUploadSettings::AddLiveQueue(AnalyticsUploadQueue* queue)
{
    if (!IsLive(queue))
        m_Live.push_back(queue);
}

void AnalyticsUploadSettings::RemoveLiveQueue(AnalyticsUploadQueue* queue)
{
    m_Live.erase(std::remove(m_Live.begin(), m_Live.end(), queue), m_Live.end());
}

bool AnalyticsUploadSettings::IsLive(const AnalyticsUploadQueue* queue) const
{
    return std::find(m_Live.begin(), m_Live.end(), queue) != m_Live.end();
}

void AnalyticsUploadSettings::ForgetQueue(AnalyticsUploadQueue* queue)
{
    RemoveLiveQueue(queue);
    const auto found = m_Queues.find(queue->GetType());
    if (found != m_Queues.end() && found->second == queue)
        m_Queues.erase(found);
}

void AnalyticsUploadSettings::RunUploadQueuesFrame()
{
    AnalyticsUploadSettings* settings = GetAnalyticsUploadSettings();
    if (!settings)
        return;
    // A copy: a queue's step may stop another one.
    const auto live = settings->m_Live;
    for (AnalyticsUploadQueue* queue : live)
        if (settings->IsLive(queue) && queue->Update())
            settings->RemoveLiveQueue(queue);
}

void RegisterAnalyticsUploadSettingsClass()
{
    RegisterClass<AnalyticsUploadSettings>({kAnalyticsUploadSettingsClassId, kAnalyticsUploadSettingsTypeName});
}

void RegisterModule_AnalyticsUploadSettings()
{
    RegisterAnalyticsUploadSettingsClass();
    ModuleCallbacks* callbacks = GetModuleCallbacks();
    callbacks->registerBindings.Register(&DoNothing, nullptr);
    callbacks->createInterfaces.Register(&DoNothing, nullptr);
    callbacks->destroyInterfaces.Register(&DoNothing, nullptr);
}
