#include "web/analytics/AnalyticsSession.h"

#include "app/settings/ApplicationSettings.h"
#include "core/containers/EventCallbackLists.h"
#include "core/memory/NewTagged.h"
#include "core/text/TextUtilities.h"
#include "math/Hash128.h"
#include "object/ManagerTable.h"
#include "platform/common/CommandLine.h"
#include "web/analytics/AnalyticsManager.h"
#include "web/analytics/AnalyticsMemory.h"
#include "web/analytics/DeviceFacts.h"
#include "web/analytics/SessionEvent.h"

#include <atomic>
#include <cstring>

namespace
{

std::atomic<AnalyticsWallClock> s_SessionClock{&GetUnixTimeMilliseconds};
AnalyticsSession* s_AnalyticsSession = nullptr;
std::atomic<const char*> s_EndpointOverrides[kAnalyticsEndpointCount] = {};

int64_t SessionNow()
{
    return int64_t(s_SessionClock.load(std::memory_order_relaxed)());
}

// The ping and the stop stamp need the settings' consent and someone watching.
bool SessionStatisticsAllowed()
{
    const ApplicationSettings* settings = GetApplicationSettings();
    return settings && settings->usageReportsEnabled && IsInteractiveRun();
}

void WriteSessionPreference(const char* key, uint64_t value)
{
    WritePreferenceInt64(key, int64_t(value));
}

uint64_t ReadSessionPreference(const char* key)
{
    return uint64_t(ReadPreferenceInt64(key, 0));
}

} // namespace

void SetAnalyticsSessionClock(AnalyticsWallClock clock)
{
    s_SessionClock.store(clock ? clock : &GetUnixTimeMilliseconds, std::memory_order_relaxed);
}

// ---- endpoints, encoding and the request --------------------------------------------------------

const char* GetAnalyticsEndpoint(AnalyticsEndpoint endpoint)
{
    if (endpoint < 0 || endpoint >= kAnalyticsEndpointCount)
        return "";
    const char* override = s_EndpointOverrides[endpoint].load(std::memory_order_acquire);
    return override ? override : kDefaultAnalyticsEndpoints[endpoint];
}

void SetAnalyticsEndpointForTests(AnalyticsEndpoint endpoint, const char* url)
{
    if (endpoint >= 0 && endpoint < kAnalyticsEndpointCount)
        s_EndpointOverrides[endpoint].store(url, std::memory_order_release);
}

String FormEncode(const String& value)
{
    static const char kHexDigits[] = "0123456789ABCDEF";
    String out;
    for (size_t i = 0; i < value.size(); ++i)
    {
        const unsigned char c = static_cast<unsigned char>(value[i]);
        const bool unreserved = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                                c == '-' || c == '.' || c == '_' || c == '~';
        if (c == ' ')
            out.Append("+", 1);
        else if (unreserved)
        {
            const char plain = char(c);
            out.Append(&plain, 1);
        }
        else
        {
            const char escaped[3] = {'%', kHexDigits[c >> 4], kHexDigits[c & 15]};
            out.Append(escaped, 3);
        }
    }
    return out;
}

WebRequestOperation* StartAnalyticsWebRequest(const char* url, const String& body, const WebHeaderMap& headers)
{
    return StartAnalyticsWebRequest(url, body.data(), uint32_t(body.size()), headers);
}

WebRequestOperation* StartAnalyticsWebRequest(const char* url, const void* body, uint32_t bodySize,
                                              const WebHeaderMap& headers)
{
    if (url == nullptr)
        return nullptr;
    WebHeaderMap copy(headers);
    if (std::strlen(url) > 3 && std::strncmp(url, kVersionHeaderScheme, std::strlen(kVersionHeaderScheme)) == 0)
        copy.emplace(String(kVersionHeaderName), GetVersionText());
    return CreateWebRequest(url, body, bodySize, copy, 0, Hash128{}, 0);
}

// ---- the session --------------------------------------------------------------------------------

AnalyticsSession::AnalyticsSession()
{
    RegisterCallbacks();
}

AnalyticsSession::~AnalyticsSession()
{
    UnregisterCallbacks();
    WebRequestOperation::ReleaseRequest(pingRequest);
    pingRequest = nullptr;
}

void AnalyticsSession::RegisterCallbacks()
{
    callbacksInstalled = true;
    CallbackList* lists = GetEventCallbackLists().lists;
    lists[kSessionPauseChangedList].Register(nullptr, &AnalyticsSession::OnPauseChanged, this);
    lists[kSessionQuittingList].Register(nullptr, &AnalyticsSession::OnEnd, this);
    lists[kSessionProgramStopList].Register(nullptr, &AnalyticsSession::OnEnd, this);
    lists[kSessionScriptReloadList].Register(nullptr, &AnalyticsSession::OnEnd, this);
    lists[kSessionSceneLoadedList].Register(nullptr, &AnalyticsSession::OnSceneLoaded, this);
}

void AnalyticsSession::UnregisterCallbacks()
{
    CallbackList* lists = GetEventCallbackLists().lists;
    lists[kSessionPauseChangedList].Unregister(&AnalyticsSession::OnPauseChanged, this);
    lists[kSessionQuittingList].Unregister(&AnalyticsSession::OnEnd, this);
    lists[kSessionProgramStopList].Unregister(&AnalyticsSession::OnEnd, this);
    lists[kSessionScriptReloadList].Unregister(&AnalyticsSession::OnEnd, this);
    lists[kSessionSceneLoadedList].Unregister(&AnalyticsSession::OnSceneLoaded, this);
    callbacksInstalled = false;
}

void AnalyticsSession::OnPauseChanged(void* session, bool paused)
{
    static_cast<AnalyticsSession*>(session)->SetState(paused ? kSessionPaused : kSessionResumed);
}

void AnalyticsSession::OnEnd(void* session)
{
    static_cast<AnalyticsSession*>(session)->End();
}

void AnalyticsSession::OnSceneLoaded(void* session, int32_t, WakeBuckets*, int32_t loadMode)
{
    if (loadMode == kSessionStartLoadModeA || loadMode == kSessionStartLoadModeB)
        static_cast<AnalyticsSession*>(session)->SetState(kSessionStarted);
}

void AnalyticsSession::Announce() const
{
    InvokeSessionEvent(state, sessionId, playTimeMs);
}

void AnalyticsSession::SetState(int32_t newState)
{
    if (newState == state || (state == kSessionEnded && newState != kSessionStarted))
        return;
    const int64_t now = SessionNow();
    state = newState;
    // Any state but a start or a resume counts as a pause.
    if (newState != kSessionStarted && newState != kSessionResumed)
    {
        playTimeMs += uint64_t(now - lastResumeMs);
        stopTimeMs = now;
        WriteSessionPreference(kSessionPlayTimePreferenceKey, playTimeMs);
        WriteSessionPreference(kSessionStopTimePreferenceKey, uint64_t(stopTimeMs));
        if (SessionStatisticsAllowed())
            lastStopSeconds = uint32_t(now / 1000);
        Announce();
        return;
    }
    if (newState == kSessionStarted)
    {
        sessionId = ReadSessionPreference(kSessionIdPreferenceKey);
        playTimeMs = ReadSessionPreference(kSessionPlayTimePreferenceKey);
        stopTimeMs = int64_t(ReadSessionPreference(kSessionStopTimePreferenceKey));
    }
    else if (SessionStatisticsAllowed() && uint32_t(uint32_t(now / 1000) - lastStopSeconds) > kResumePingSeconds)
    {
        lastStopSeconds = 0;
        SendResumePing();
    }
    lastResumeMs = now;
    // A clock set back gives a negative gap, which keeps the session.
    if (sessionId == 0 || playTimeMs == 0 || now - stopTimeMs > kSessionContinueMilliseconds)
    {
        playTimeMs = 0;
        sessionId = NewRandomId();
        WriteSessionPreference(kSessionIdPreferenceKey, sessionId);
        WriteSessionPreference(kSessionPlayTimePreferenceKey, 0);
    }
    Announce();
}

void AnalyticsSession::End()
{
    if (state == kSessionEnded)
        return;
    const int64_t now = SessionNow();
    // A pause has added its play time already.
    if (state != kSessionPaused)
        playTimeMs += uint64_t(now - lastResumeMs);
    state = kSessionEnded;
    stopTimeMs = now;
    WriteSessionPreference(kSessionPlayTimePreferenceKey, playTimeMs);
    WriteSessionPreference(kSessionStopTimePreferenceKey, uint64_t(stopTimeMs));
    if (SessionStatisticsAllowed())
        lastStopSeconds = uint32_t(now / 1000);
    Announce();
}

void AnalyticsSession::SendResumePing()
{
    // Every value form-encoded, so none of them can split the body.
    String body;
    if (GetAnalyticsManager() != nullptr)
        body += FormatString(kPingInstallIdFormat, FormEncode(GetInstallIdText()).c_str());
    body += FormatString(kPingVersionFormat, FormEncode(GetVersionText()).c_str());
    body += kPingOperatingSystemPrefix;
    body += FormEncode(GetOperatingSystemText());
    if (!userText.empty())
        body += FormatString(kPingUserTextFormat, FormEncode(userText).c_str());
    else
    {
        const String deviceId = GetDeviceUniqueId();
        if (!deviceId.empty())
            body += FormatString(kPingDeviceIdFormat, FormEncode(deviceId).c_str());
    }
    const ApplicationSettings* settings = GetApplicationSettings();
    if (settings && !GetProjectIdText().empty())
        body += FormatString(kPingProjectIdFormat, FormEncode(GetProjectIdText()).c_str());

    WebHeaderMap headers;
    headers.emplace(String(kPingHeaderName), String(kPingHeaderValue));
    WebRequestOperation::ReleaseRequest(pingRequest);
    pingRequest = StartAnalyticsWebRequest(GetAnalyticsEndpoint(kResumePingEndpoint), body, headers);
}

// ---- the holder ---------------------------------------------------------------------------------

AnalyticsSession* GetAnalyticsSession()
{
    return s_AnalyticsSession;
}

void CreateAnalyticsSession(void*)
{
    if (s_AnalyticsSession == nullptr)
        s_AnalyticsSession = NewTagged<AnalyticsSession>(kAnalyticsMemory);
}

void DestroyAnalyticsSession(void*)
{
    DeleteTagged(s_AnalyticsSession, kAnalyticsMemory);
    s_AnalyticsSession = nullptr;
}
