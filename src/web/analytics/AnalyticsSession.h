#pragma once

#include "core/containers/String.h"
#include "network/WebRequest.h"

#include <cstdint>

class WakeBuckets;

// The preferences that carry a session across runs, as decimal text.
constexpr const char* kSessionIdPreferenceKey = "analytics.sessionId";
constexpr const char* kSessionPlayTimePreferenceKey = "analytics.playTime";
constexpr const char* kSessionStopTimePreferenceKey = "analytics.stopTime";
// A run that starts within this long of the last stop continues the session.
constexpr int64_t kSessionContinueMilliseconds = 1800000;
// A resume this long after the last stop sends the resume ping.
constexpr uint32_t kResumePingSeconds = 1800;

// The event lists the session follows.
constexpr int kSessionSceneLoadedList = 5;
constexpr int kSessionPauseChangedList = 24;
constexpr int kSessionQuittingList = 26;
constexpr int kSessionProgramStopList = 31;
constexpr int kSessionScriptReloadList = 1;
// The scene load modes that start a session.
constexpr int32_t kSessionStartLoadModeA = 2;
constexpr int32_t kSessionStartLoadModeB = 4;

// The resume ping's body: its five formats, the operating system's prefix,
// and the one header it sends.
constexpr const char* kPingInstallIdFormat = "installId=%s";
constexpr const char* kPingVersionFormat = "&version=%s";
constexpr const char* kPingOperatingSystemPrefix = "&os=";
constexpr const char* kPingUserTextFormat = "&user=%s";
constexpr const char* kPingDeviceIdFormat = "&device=%s";
constexpr const char* kPingProjectIdFormat = "&project=%s";
constexpr const char* kPingHeaderName = "Content-Type";
constexpr const char* kPingHeaderValue = "application/x-www-form-urlencoded";

// The clock of the session, milliseconds since 1970; tests put their own in.
using AnalyticsWallClock = uint64_t (*)();
void SetAnalyticsSessionClock(AnalyticsWallClock clock);

// Decides when an analytics session starts, pauses, resumes and ends, numbers
// the sessions and sums their unpaused play time across runs; every change is
// announced on the session event list. Main thread.
class AnalyticsSession
{
public:
    AnalyticsSession();
    virtual ~AnalyticsSession();
    AnalyticsSession(const AnalyticsSession&) = delete;
    AnalyticsSession& operator=(const AnalyticsSession&) = delete;

    // 1 start, 2 pause, 3 resume.
    void SetState(int32_t newState);
    void End();
    void SetUserText(const String& text) { userText = text; }
    void RegisterCallbacks();
    void UnregisterCallbacks();

    static void OnPauseChanged(void* session, bool paused);
    static void OnEnd(void* session);
    static void OnSceneLoaded(void* session, int32_t scene, WakeBuckets* wakeSet, int32_t loadMode);

    bool callbacksInstalled = false;
    int32_t state = 0;
    uint64_t sessionId = 0;
    uint64_t playTimeMs = 0;
    int64_t lastResumeMs = 0;
    int64_t stopTimeMs = 0;
    String userText;
    uint32_t lastStopSeconds = 0;
    WebRequestOperation* pingRequest = nullptr;

private:
    void SendResumePing();
    void Announce() const;
};

// The process's session, null until the start-up table made it.
AnalyticsSession* GetAnalyticsSession();
// Start-up table functions: make the session once (a made one stays), and free it.
void CreateAnalyticsSession(void* unused);
void DestroyAnalyticsSession(void* unused);

// The fixed endpoints of the analytics code; tests point them at a local server.
enum AnalyticsEndpoint
{
    kResumePingEndpoint,
    kDeviceReportEndpoint,
    kAnalyticsEndpointCount
};
constexpr const char* kDefaultAnalyticsEndpoints[kAnalyticsEndpointCount] = {
    "https://ping.gannet-engine.net/v1/resume",
    "https://device.gannet-engine.net/v1/report",
};
const char* GetAnalyticsEndpoint(AnalyticsEndpoint endpoint);
// Null puts the built-in address back.
void SetAnalyticsEndpointForTests(AnalyticsEndpoint endpoint, const char* url);

// A value as a form body carries it: letters, digits and "-._~" unchanged, a
// space as '+', every other byte as %XX.
String FormEncode(const String& value);

// The version header of every analytics request to an http(s) address.
constexpr const char* kVersionHeaderName = "X-Gannet-Player";
constexpr const char* kVersionHeaderScheme = "http";

// Starts a request to the address with the body and a copy of the headers, to
// which the version header is added for an http(s) address unless the map
// names it already; the transfer runs on the request's own thread.
WebRequestOperation* StartAnalyticsWebRequest(const char* url, const String& body, const WebHeaderMap& headers);
// The same with a body of bytes; a body length of uint32_t(-1) sends none.
WebRequestOperation* StartAnalyticsWebRequest(const char* url, const void* body, uint32_t bodySize,
                                              const WebHeaderMap& headers);
