#pragma once

#include "core/containers/StringArray.h"
#include "object/Manager.h"
#include "object/ManagerTable.h"
#include "web/analytics/AnalyticsMemory.h"

#include <cstdint>
#include <map>
#include <vector>

class AnalyticsUploadQueue;

constexpr int32_t kAnalyticsUploadSettingsClassId = 301;
constexpr const char* kAnalyticsUploadSettingsTypeName = "AnalyticsUploadSettings";

// The frame hook that drives the live upload queues once per frame.
constexpr int kUploadQueuesFrameHook = 9;

// The global manager of slot 20: at most one upload queue per type, and the
// started ones in the order they started. It stores no field of its own; its
// constructor installs the per-frame walk of the live upload queues.
class AnalyticsUploadSettings : public GlobalManager
{
    GANNET_CLASS(AnalyticsUploadSettings, GlobalManager)
    GANNET_TRANSFER_ENTRIES()
public:
    AnalyticsUploadSettings(MemoryCategory category, int32_t creationMode);
    ~AnalyticsUploadSettings() override;

    // The queue of the type, made (not started) when absent; null for types
    // other than 1 and 2. The map holds one reference.
    AnalyticsUploadQueue* GetQueue(int32_t type);
    void AddLiveQueue(AnalyticsUploadQueue* queue);
    void RemoveLiveQueue(AnalyticsUploadQueue* queue);
    // A queue being destroyed leaves the map and the live list.
    void ForgetQueue(AnalyticsUploadQueue* queue);
    size_t GetLiveQueueCount() const { return m_Live.size(); }
    bool IsLive(const AnalyticsUploadQueue* queue) const;

    // Runs every live upload queue's frame step; a queue that is done leaves the list.
    static void RunUploadQueuesFrame();

private:
    std::map<int32_t, AnalyticsUploadQueue*, std::less<int32_t>,
             StandardAllocator<std::pair<const int32_t, AnalyticsUploadQueue*>, kAnalyticsMemory>>
        m_Queues;
    std::vector<AnalyticsUploadQueue*, StandardAllocator<AnalyticsUploadQueue*, kAnalyticsMemory>> m_Live;
};


// Parent GlobalManager, its factory, no init, post-init or clean-up hook.
void RegisterAnalyticsUploadSettingsClass();

// The module initialiser: registers the class, then appends one empty callback
// to the bindings, create and destroy lists (none to the modules-registered list).
void RegisterModule_AnalyticsUploadSettings();
