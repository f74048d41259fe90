#include "web/analytics/AnalyticsDispatcher.h"

#include "app/ApplicationFolders.h"
#include "app/JobSystem.h"
#include "core/containers/EventCallbackLists.h"
#include "core/memory/NewTagged.h"
#include "core/text/TextUtilities.h"
#include "object/ManagerTable.h"
#include "object/managed/ScriptStrings.h"
#include "platform/common/CommandLine.h"
#include "web/analytics/AnalyticsManager.h"
#include "web/analytics/AnalyticsMemory.h"
#include "web/analytics/AnalyticsSession.h"
#include "web/analytics/AnalyticsUploadSettings.h"
#include "web/analytics/DeviceFacts.h"
#include "web/analytics/SessionEvent.h"

namespace dispatcher_detail
{
AnalyticsDispatcher* s_AnalyticsDispatcher = nullptr;

RemoteConfigTable& DispatcherRemoteConfig()
{
    return GetAnalyticsDispatcher()->GetRemoteConfigTable();
}

// Sets and clears the re-entry guard around one step.
struct BusyScope
{
    explicit BusyScope(bool& flag) : flag(flag) { flag = true; }
    ~BusyScope() { flag = false; }
    bool& flag;
};
} // namespace dispatcher_detail

using dispatcher_detail::BusyScope;

AnalyticsDispatcher::AnalyticsDispatcher() : configListeners(RemoteConfigListeners::Create())
{
    GetEventCallbackLists().lists[kSessionEventList].Register(nullptr, &AnalyticsDispatcher::SessionEventCallback,
                                                             this);
    sessionCallbackInstalled = true;
    remoteConfig.Attach(configListeners);
}

AnalyticsDispatcher::~AnalyticsDispatcher()
{
    GetEventCallbackLists().lists[kSessionEventList].Unregister(&AnalyticsDispatcher::SessionEventCallback, this);
    sessionCallbackInstalled = false;
    remoteConfig.Detach(configListeners);
    Stop();
    // A queue that Stop could not let go of (a step was under way) is released here.
    if (uploadQueue)
    {
        ServiceConfiguration::Detach(&service, configListeners);
        uploadQueue->SetListener(nullptr);
        uploadQueue->Release();
        uploadQueue = nullptr;
    }
    {
        ScopedLock lock(pendingLock);
        for (EventEnvelope* envelope : pending)
            envelope->Release();
        pending.clear();
    }
    configListeners->Release();
}

void AnalyticsDispatcher::SessionEventCallback(void* self, int32_t sessionState, uint32_t idLow, uint32_t idHigh,
                                               uint32_t playLow, uint32_t playHigh)
{
    static_cast<AnalyticsDispatcher*>(self)->OnSessionEvent(sessionState, uint64_t(idHigh) << 32 | idLow,
                                                           uint64_t(playHigh) << 32 | playLow);
}

size_t AnalyticsDispatcher::GetPendingCount()
{
    ScopedLock lock(pendingLock);
    return pending.size();
}

// ---- events -------------------------------------------------------------------------------------------

bool AnalyticsDispatcher::SubmitEvent(AnalyticsEvent& event, int32_t eventProgramNumber, int32_t eventConfigNumber,
                                      bool sendNow)
{
    EventEnvelope* envelope = EventEnvelope::Create();
    event.time = GetUnixTimeMilliseconds();
    AnalyticsEvent::ToJsonText(event, envelope->text, eventConfigNumber, eventProgramNumber);
    envelope->eventClass = event.eventClass;
    if (eventConfigNumber != configNumber)
        envelope->kind = eventConfigNumber != 0 ? 2 : 1;
    return Dispatch(envelope, sendNow);
}

bool AnalyticsDispatcher::Dispatch(EventEnvelope* envelope, bool sendNow)
{
    if (uploadQueue && (sendNow || GetState() == kDispatcherRunning) && uploadQueue->PostEvent(envelope))
    {
        envelope->Release();
        return true;
    }
    // A queue that cannot take it yet (its batcher waits for the first
    // configuration) would drop it: it waits for Running with the others.
    ScopedLock lock(pendingLock);
    pending.push_back(envelope);
    return true;
}

// ---- the state machine --------------------------------------------------------------------------------

void AnalyticsDispatcher::OnSessionEvent(int32_t sessionState, uint64_t id, uint64_t playTime)
{
    sessionChanged = id != sessionId;
    sessionId = id;
    playTimeMs = playTime;
    if (sessionState == kSessionEnded)
    {
        Stop();
        return;
    }
    if (sessionState == kSessionPaused)
    {
        Suspend();
        return;
    }
    if (sessionState != kSessionStarted && sessionState != kSessionResumed)
        return;
    const int32_t current = GetState();
    if ((current == kDispatcherIdle || current == kDispatcherStopped) && !Start())
        return;
    Advance();
}

bool AnalyticsDispatcher::Start()
{
    AnalyticsManager* manager = GetAnalyticsManager();
    if (!manager)
        return false;
    String configCandidate;
    String eventCandidate;
    if (manager->overrideEnabled)
    {
        configCandidate = manager->configUrl;
        eventCandidate = manager->eventUrl;
    }
    else if (!IsInteractiveRun())
        return false;
    if (!configCandidate.empty())
        configUrl = configCandidate;
    if (!eventCandidate.empty())
        eventUrl = eventCandidate;
    return Begin(GetProjectIdText(), GetProjectGuidText(), 0);
}

bool AnalyticsDispatcher::Begin(const String& projectIdText, const String& guidText, int32_t startFlags)
{
    appKey = projectIdText.empty() ? FormatString(kProjectGuidKeyFormat, guidText.c_str()) : projectIdText;
    projectId = projectIdText;
    projectGuidText = guidText;
    queueStartFlags = startFlags;
    if (!busy)
    {
        BusyScope scope(busy);
        if (GetState() != kDispatcherInitialising)
            EnterState(kDispatcherInitialising);
    }
    return true;
}

void AnalyticsDispatcher::EnterState(int32_t value)
{
    switch (value)
    {
    case kDispatcherInitialising:
        EnterInitialising();
        break;
    case kDispatcherConfiguring:
        EnterConfiguring();
        break;
    case kDispatcherRunning:
        EnterRunning();
        break;
    case kDispatcherSuspended:
        EnterSuspended();
        break;
    case kDispatcherStopped:
        EnterStopped();
        break;
    default:
        break;
    }
}

void AnalyticsDispatcher::Advance()
{
    if (busy)
        return;
    BusyScope scope(busy);
    switch (GetState())
    {
    case kDispatcherInitialising:
        EnterState(kDispatcherConfiguring);
        break;
    case kDispatcherConfiguring:
        EnterState(serviceEnabled ? kDispatcherRunning : kDispatcherSuspended);
        break;
    case kDispatcherSuspended:
        EnterState(configReceived && !sessionChanged ? kDispatcherRunning : kDispatcherConfiguring);
        break;
    default:
        break;
    }
}

void AnalyticsDispatcher::Suspend()
{
    if (busy)
        return;
    BusyScope scope(busy);
    const int32_t current = GetState();
    if (current == kDispatcherConfiguring || current == kDispatcherRunning)
        EnterState(kDispatcherSuspended);
}

void AnalyticsDispatcher::RequestStop()
{
    if (busy)
        return;
    BusyScope scope(busy);
    const int32_t current = GetState();
    if (current >= kDispatcherInitialising && current <= kDispatcherSuspended)
        EnterState(kDispatcherStopped);
}

void AnalyticsDispatcher::Stop()
{
    if (GetState() == kDispatcherIdle || !uploadQueue || busy)
        return;
    RequestStop();
    ServiceConfiguration::Detach(&service, configListeners);
    uploadQueue->SetListener(nullptr);
    uploadQueue->Release();
    uploadQueue = nullptr;
}

AnalyticsUploadQueue* AnalyticsDispatcher::CreateUploadQueue()
{
    AnalyticsUploadSettings* settings = GetAnalyticsUploadSettings();
    return settings ? settings->GetQueue(1) : nullptr;
}

void AnalyticsDispatcher::EnterInitialising()
{
    SetState(kDispatcherInitialising);
    configReceived = false;
    deviceRecord.appKey = appKey;
    deviceRecord.installId = GetInstallIdText();
    deviceRecord.versionLabel = FormatString(kVersionLabelFormat, GetVersionText().c_str());
    deviceRecord.platformName = GetPlatformNameText();
    deviceRecord.platformNumber = uint32_t(kAnalyticsPlatformNumber);
    deviceRecord.optionalTexts[3] = projectGuidText;
    deviceRecord.optionalTexts[5] = GetDeviceUniqueId();
    storageAvailable = !GetPersistentDataFolder().empty();
    if (!uploadQueue)
    {
        uploadQueue = CreateUploadQueue();
        if (uploadQueue)
            uploadQueue->AddRef();
    }
    ServiceConfiguration::Attach(&service, configListeners);
    if (uploadQueue)
    {
        uploadQueue->Start(appKey, queueStartFlags);
        uploadQueue->SetListener(this);
    }
}

void AnalyticsDispatcher::EnterConfiguring()
{
    const int32_t previous = GetState();
    SetState(kDispatcherConfiguring);
    // A fetch is still under way.
    if (previous == kDispatcherSuspended && !configReceived)
        return;
    configReceived = false;
    if (!storedConfigLoaded)
        RequestStoredConfig();
    else
        SendConfigRequest();
}

void AnalyticsDispatcher::RequestStoredConfig()
{
    if (uploadQueue)
        uploadQueue->ReadFileAsync(kConfigRequestName);
}

void AnalyticsDispatcher::OnStoredResponse(const String&, const String& text, bool ok)
{
    if (GetState() == kDispatcherStopped)
        return;
    if (ok)
        configListeners->Dispatch(text.c_str());
    if (!storedConfigLoaded)
    {
        storedConfigLoaded = true;
        LoadPersistedState();
        SendConfigRequest();
        return;
    }
    GetJobSystem()->AddMainThreadCallback(&AnalyticsDispatcher::ApplyConfigOnMainThread, this);
}

void AnalyticsDispatcher::OnRequestFinished(const String&, const String& responseTag, bool, int32_t)
{
    if (GetState() == kDispatcherStopped)
        return;
    if (!responseTag.empty())
        persisted.responseTag = responseTag;
    RequestStoredConfig();
}

void AnalyticsDispatcher::LoadPersistedState()
{
    String text;
    if (storageAvailable)
    {
        if (uploadQueue)
            uploadQueue->ReadFile(kPersistedStateFileName, text);
    }
    else
        text = ReadPreferenceText(kPersistedStatePreference, String());
    if (!text.empty())
        persisted.FromText(text);
}

void AnalyticsDispatcher::SavePersistedState()
{
    String text;
    persisted.ToText(text);
    if (storageAvailable)
    {
        if (uploadQueue)
            uploadQueue->WriteFile(kPersistedStateFileName, text);
    }
    else
        WritePreferenceText(kPersistedStatePreference, text);
}

void AnalyticsDispatcher::SendConfigRequest()
{
    if (!uploadQueue)
        return;
    if (configUrl.empty())
        configUrl = service.configuration.defaultConfigUrl;
    // The key goes into the query form-encoded: it cannot change the address.
    const String address = projectId.empty()
                               ? FormatString(kConfigAddressFormatPlain, configUrl.c_str())
                               : FormatString(kConfigAddressFormat, configUrl.c_str(), FormEncode(appKey).c_str());
    WebHeaderMap headers;
    headers[String(kConfigPlatformHeader)] = GetPlatformNameText();
    headers[String(kConfigOptionalTextHeader)] = deviceRecord.optionalTexts[0];
    headers[String(kConfigPlatformNumberHeader)] = FormatString("%u", deviceRecord.platformNumber);
    headers[String(kConfigDeviceIdHeader)] = deviceRecord.optionalTexts[5];
    headers[String(kConfigVersionHeader)] = deviceRecord.versionLabel;
    headers[String(kConfigProjectGuidHeader)] = projectGuidText;
    headers[String(kConfigAppKeyHeader)] = appKey;
    headers[String(kConfigSessionHeader)] = FormatString("%llu", static_cast<unsigned long long>(sessionId));
    if (!persisted.responseTag.empty())
        headers[String(kConditionalTagHeader)] = persisted.responseTag;
    uploadQueue->QueueFileRequest(kConfigRequestName, address, &headers);
}

void AnalyticsDispatcher::ApplyConfigOnMainThread(void* self)
{
    // The dispatcher may have gone since the read was posted.
    if (self == dispatcher_detail::s_AnalyticsDispatcher)
        static_cast<AnalyticsDispatcher*>(self)->ApplyConfig();
}

void AnalyticsDispatcher::ApplyConfig()
{
    serviceEnabled = service.configuration.enabled;
    if (!serviceEnabled)
    {
        ScopedLock lock(pendingLock);
        for (EventEnvelope* envelope : pending)
            envelope->Release();
        pending.clear();
    }
    if (service.configuration.configNumber >= 0)
        configNumber = service.configuration.configNumber;
    configReceived = true;
    if (GetState() == kDispatcherConfiguring && !busy)
    {
        BusyScope scope(busy);
        EnterState(serviceEnabled ? kDispatcherRunning : kDispatcherSuspended);
    }
}

void AnalyticsDispatcher::EnterRunning()
{
    SetState(kDispatcherRunning);
    const bool newSession = sessionChanged || sessionId != deviceRecord.sessionId;
    if (newSession)
    {
        if (uploadQueue)
            uploadQueue->ResetRetries();
        deviceRecord.sessionId = sessionId;
    }
    deviceRecord.buildFlag12 = GetBuildFlag12();
    const DispatchSettings& dispatch = service.configuration.dispatch;
    if (uploadQueue)
    {
        String common;
        deviceRecord.ToJsonText(common);
        uploadQueue->ConfigureBatcher(common, int32_t(dispatch.queueValueA), int32_t(dispatch.queueValueB));
    }
    SendUploadParameters();
    const bool firstInstallWasReported = persisted.firstInstallReported;
    if (newSession)
    {
        AnalyticsEvent start(AnalyticsEvent::kAppStart);
        SubmitEvent(start, programNumber, configNumber, true);
        if (!persisted.firstInstallReported)
        {
            VersionEvent install(VersionEvent::kInstall);
            install.versionText = GetVersionText();
            install.applicationVersion = GetApplicationVersion();
            SubmitEvent(install, programNumber, configNumber, true);
            persisted.firstInstallReported = true;
        }
    }
    CheckApplicationInfo(firstInstallWasReported);
    SavePersistedState();
    ScopedLock lock(pendingLock);
    for (EventEnvelope* envelope : pending)
    {
        if (uploadQueue)
            uploadQueue->PostEvent(envelope);
        envelope->Release();
    }
    pending.clear();
    sessionChanged = false;
}

bool AnalyticsDispatcher::SendUploadParameters()
{
    WebHeaderMap headers;
    if (GetBuildFlag12())
        headers[String(kBuildFlagHeader)] = kBuildFlagValue;
    ApplyServiceConfiguration();
    if (!uploadQueue)
        return false;
    uploadQueue->SetUploadParameters(uploadParameters, headers);
    return true;
}

void AnalyticsDispatcher::ApplyServiceConfiguration()
{
    const ServiceConfiguration& configuration = service.configuration;
    uploadParameters.eventUrl = eventUrl.empty() ? configuration.defaultEventUrl : eventUrl;
    uploadParameters.secondUrl = secondUrl.empty() ? configuration.defaultSecondUrl : secondUrl;
    uploadParameters.mode = configNumber != 0 ? 2 : 1;
    const DispatchSettings& dispatch = configuration.dispatch;
    uploadParameters.secondValue = int32_t(dispatch.secondValue);
    uploadParameters.intervals.assign(dispatch.intervals.begin(), dispatch.intervals.end());
    uploadParameters.retentionSeconds = int32_t(dispatch.retentionSeconds);
    uploadParameters.countLimit = int32_t(dispatch.countLimit);
    uploadParameters.intervalSeconds = int32_t(dispatch.intervalSeconds);
}

void AnalyticsDispatcher::CheckApplicationInfo(bool firstInstallWasReported)
{
    AppInfoEvent info;
    const uint32_t hash = info.UpdateSnapshot(appInfo, persisted.appInfoHash);
    if (hash == persisted.appInfoHash)
        return;
    persisted.appInfoHash = hash;
    const String versionText = GetVersionText();
    const String applicationVersion = GetApplicationVersion();
    bool differed = false;
    if (firstInstallWasReported)
    {
        VersionEvent update(VersionEvent::kUpdate);
        if (versionText != persisted.lastVersionText)
        {
            update.versionText = versionText;
            differed = true;
        }
        if (applicationVersion != persisted.lastApplicationVersion)
        {
            update.applicationVersion = applicationVersion;
            differed = true;
        }
        if (differed)
            SubmitEvent(update, programNumber, configNumber, true);
    }
    SubmitEvent(info, programNumber, configNumber, true);
    if (!firstInstallWasReported || differed)
    {
        persisted.lastVersionText = versionText;
        persisted.lastApplicationVersion = applicationVersion;
    }
}

void AnalyticsDispatcher::ReportSessionTime()
{
    const uint64_t seconds = playTimeMs / 1000;
    if (seconds == 0)
        return;
    SessionTimeEvent event(uint32_t(seconds), uint32_t(durations[0] / 1000), uint32_t(durations[1] / 1000),
                           uint32_t(durations[2] / 1000));
    event.utcOffset = GetUtcOffset();
    SubmitEvent(event, programNumber, configNumber, false);
}

void AnalyticsDispatcher::EnterSuspended()
{
    ReportSessionTime();
    SetState(kDispatcherSuspended);
    if (uploadQueue)
    {
        uploadQueue->FlushNow();
        uploadQueue->SuspendBatcher(true);
    }
}

void AnalyticsDispatcher::EnterStopped()
{
    if (GetState() == kDispatcherRunning)
        ReportSessionTime();
    AnalyticsEvent stop(AnalyticsEvent::kAppStop);
    SubmitEvent(stop, programNumber, configNumber, true);
    if (uploadQueue)
        uploadQueue->FlushNow();
    SetState(kDispatcherStopped);
    if (uploadQueue)
    {
        uploadQueue->StopBatcher();
        uploadQueue->StopSender();
    }
}

// ---- the singleton ------------------------------------------------------------------------------------

AnalyticsDispatcher* GetAnalyticsDispatcher()
{
    if (!dispatcher_detail::s_AnalyticsDispatcher)
        dispatcher_detail::s_AnalyticsDispatcher = NewTaggedWithFlags<AnalyticsDispatcher>(kAnalyticsMemory, 0);
    return dispatcher_detail::s_AnalyticsDispatcher;
}

AnalyticsDispatcher* FindAnalyticsDispatcher()
{
    return dispatcher_detail::s_AnalyticsDispatcher;
}

void DestroyAnalyticsDispatcher()
{
    AnalyticsDispatcher* dispatcher = dispatcher_detail::s_AnalyticsDispatcher;
    dispatcher_detail::s_AnalyticsDispatcher = nullptr;
    DeleteTagged(dispatcher, kAnalyticsMemory);
}

void DestroyAnalyticsDispatcherAtCleanup(void*)
{
    DestroyAnalyticsDispatcher();
}

int32_t RemoteConfigGetInt(ScriptObject* key, int32_t defaultValue)
{
    return dispatcher_detail::DispatcherRemoteConfig().GetInt(ScriptStringArg(key).AsString().c_str(), defaultValue);
}

float RemoteConfigGetFloat(ScriptObject* key, float defaultValue)
{
    return dispatcher_detail::DispatcherRemoteConfig().GetFloat(ScriptStringArg(key).AsString().c_str(),
                                                                defaultValue);
}

ScriptObject* RemoteConfigGetString(ScriptObject* key, ScriptObject* defaultValue)
{
    const String text = dispatcher_detail::DispatcherRemoteConfig().GetString(
        ScriptStringArg(key).AsString().c_str(), ScriptStringArg(defaultValue).AsString());
    return NewScriptString(text.c_str());
}

bool RemoteConfigGetBool(ScriptObject* key, bool defaultValue)
{
    return dispatcher_detail::DispatcherRemoteConfig().GetBool(ScriptStringArg(key).AsString().c_str(),
                                                               defaultValue);
}

bool RemoteConfigHasKey(ScriptObject* key)
{
    return dispatcher_detail::DispatcherRemoteConfig().HasKey(ScriptStringArg(key).AsString().c_str());
}
