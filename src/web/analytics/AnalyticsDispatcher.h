#pragma once

#include "core/sync/CriticalSection.h"
#include "web/analytics/AnalyticsEvents.h"
#include "web/analytics/AnalyticsUploadQueue.h"
#include "web/analytics/RemoteConfig.h"
#include "web/analytics/ServiceConfiguration.h"

#include <atomic>
#include <cstdint>
#include <vector>

class ScriptObject;

// The states of the dispatcher's connection.
enum AnalyticsDispatcherState : int32_t
{
    kDispatcherIdle = 0,
    kDispatcherInitialising = 1,
    kDispatcherConfiguring = 2,
    kDispatcherRunning = 3,
    kDispatcherSuspended = 4,
    kDispatcherStopped = 5,
};

// The wrapper number of every event text.
constexpr int32_t kAnalyticsProgramNumber = 1;
// The queue's file of the cached configuration response, and the persisted
// state's file (or, without a data folder, its preference).
constexpr const char* kConfigRequestName = "config.json";
constexpr const char* kPersistedStateFileName = "state.json";
constexpr const char* kPersistedStatePreference = "analyticsDispatcherState";
// The configuration request's address, with the application key and without.
constexpr const char* kConfigAddressFormat = "%s?app=%s";
constexpr const char* kConfigAddressFormatPlain = "%s";
// The configuration request's headers.
constexpr const char* kConfigPlatformHeader = "X-Platform-Name";
constexpr const char* kConfigOptionalTextHeader = "X-Optional-Text";
constexpr const char* kConfigPlatformNumberHeader = "X-Platform-Number";
constexpr const char* kConfigDeviceIdHeader = "X-Device-Id";
constexpr const char* kConfigVersionHeader = "X-Version-Label";
constexpr const char* kConfigProjectGuidHeader = "X-Project-Guid";
constexpr const char* kConfigAppKeyHeader = "X-App-Key";
constexpr const char* kConfigSessionHeader = "X-Session-Id";
// The one header of event requests in builds with flag 12.
constexpr const char* kBuildFlagHeader = "X-Build-Flag";
constexpr const char* kBuildFlagValue = "true";
// The application key when there is no project id.
constexpr const char* kProjectGuidKeyFormat = "guid-%s";

// The process-wide analytics connection: follows the session, fetches the
// service's configuration through the upload queue, configures the queue and
// hands it every event.
class AnalyticsDispatcher : public AnalyticsUploadQueueListener
{
public:
    AnalyticsDispatcher();
    AnalyticsDispatcher(const AnalyticsDispatcher&) = delete;
    AnalyticsDispatcher& operator=(const AnalyticsDispatcher&) = delete;

    // The dispatch table, in its order (the queue's two calls first).
    void OnRequestFinished(const String& name, const String& responseTag, bool changed, int32_t status) override;
    void OnStoredResponse(const String& name, const String& text, bool ok);
    ~AnalyticsDispatcher() override;
    virtual AnalyticsUploadQueue* CreateUploadQueue();
    virtual void EnterInitialising();
    virtual void EnterConfiguring();
    virtual void EnterRunning();
    virtual void ReportSessionTime();
    virtual void EnterSuspended();
    virtual void EnterStopped();

    void OnStoredFileRead(const String& name, const String& text, bool ok) override
    {
        OnStoredResponse(name, text, ok);
    }

    bool SubmitEvent(AnalyticsEvent& event, int32_t programNumber, int32_t eventConfigNumber, bool sendNow);
    bool Dispatch(EventEnvelope* envelope, bool sendNow);
    void OnSessionEvent(int32_t sessionState, uint64_t id, uint64_t playTime);
    bool Start();
    bool Begin(const String& projectIdText, const String& guidText, int32_t startFlags);
    void Advance();
    void Suspend();
    void RequestStop();
    void Stop();
    void ApplyConfig();

    int32_t GetState() { return state.fetch_add(0); }
    RemoteConfigListeners* GetConfigListeners() const { return configListeners; }
    RemoteConfigTable& GetRemoteConfigTable() { return remoteConfig; }
    size_t GetPendingCount();

    std::atomic<int32_t> state{kDispatcherIdle};
    int32_t configNumber = 0;
    int32_t programNumber = kAnalyticsProgramNumber;
    String appKey;
    String projectId;
    String projectGuidText;
    uint64_t sessionId = 0;
    uint64_t playTimeMs = 0;
    uint64_t durations[3] = {0, 0, 0};
    bool sessionChanged = false;
    bool storageAvailable = false;
    bool configReceived = false;
    bool storedConfigLoaded = false;
    bool serviceEnabled = true;
    bool busy = false;
    String configUrl;
    String eventUrl;
    String secondUrl;
    UploadParameters uploadParameters;
    AnalyticsUploadQueue* uploadQueue = nullptr;
    int32_t queueStartFlags = 0;
    CriticalSection pendingLock;
    std::vector<EventEnvelope*, StandardAllocator<EventEnvelope*, kAnalyticsMemory>> pending;
    RemoteConfigListeners* configListeners;
    // The client's hourly event window.
    uint64_t windowStartMs = 0;
    int32_t windowCount = 0;
    bool sessionCallbackInstalled = false;

    AppInfoSnapshot appInfo;
    BatchDeviceRecord deviceRecord;
    ServiceConfigurationHolder service;
    PersistedAnalyticsState persisted;
    RemoteConfigTable remoteConfig;

private:
    void SetState(int32_t value) { state.exchange(value); }
    void EnterState(int32_t value);
    void RequestStoredConfig();
    void SendConfigRequest();
    bool SendUploadParameters();
    void ApplyServiceConfiguration();
    void CheckApplicationInfo(bool firstInstallWasReported);
    void SavePersistedState();
    void LoadPersistedState();
    static void ApplyConfigOnMainThread(void* dispatcher);
    static void SessionEventCallback(void* self, int32_t state, uint32_t idLow, uint32_t idHigh, uint32_t playLow,
                                     uint32_t playHigh);
};

// The singleton, created (analytics memory category, alignment 16) when absent.
AnalyticsDispatcher* GetAnalyticsDispatcher();
// The singleton or null; never creates it.
AnalyticsDispatcher* FindAnalyticsDispatcher();
// Destroys and frees the singleton; the next GetAnalyticsDispatcher makes a new one.
void DestroyAnalyticsDispatcher();
// The start-up table's clean-up of the singleton at shutdown (no init: the
// dispatcher is made on first use).
void DestroyAnalyticsDispatcherAtCleanup(void*);

// The scripts' reads of the dispatcher's remote configuration table.
int32_t RemoteConfigGetInt(ScriptObject* key, int32_t defaultValue);
float RemoteConfigGetFloat(ScriptObject* key, float defaultValue);
ScriptObject* RemoteConfigGetString(ScriptObject* key, ScriptObject* defaultValue);
bool RemoteConfigGetBool(ScriptObject* key, bool defaultValue);
bool RemoteConfigHasKey(ScriptObject* key);
