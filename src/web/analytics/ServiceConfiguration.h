#pragma once

#include "core/containers/String.h"
#include "core/memory/DynamicArray.h"
#include "web/analytics/AnalyticsMemory.h"

#include <cstdint>

class JsonReader;
class JsonWriter;
class RemoteConfigListeners;

// The member of a configuration document that holds the service configuration.
constexpr const char* kServiceConfigMemberName = "analytics";
// Its member keys, in reading order; the last seven sit in one nested object.
constexpr const char* kServiceEnabledKey = "enabled";
constexpr const char* kServiceEventUrlKey = "eventUrl";
constexpr const char* kServiceSecondUrlKey = "secondUrl";
constexpr const char* kServiceConfigNumberKey = "configNumber";
constexpr const char* kServiceConfigValue3600Key = "configValue";
constexpr const char* kServiceDispatchKey = "dispatch";
constexpr const char* kServiceDispatchValue1800Key = "dispatchValue";
constexpr const char* kServiceIntervalsKey = "intervals";
constexpr const char* kServiceQueueKey = "queue";
constexpr const char* kServiceQueueValueAKey = "queueValueA";
constexpr const char* kServiceSecondValueKey = "secondValue";
constexpr const char* kServiceDispatchValue1Key = "dispatchValue1";
constexpr const char* kServiceQueueValueBKey = "queueValueB";
constexpr const char* kServiceRetentionSecondsKey = "retentionSeconds";
constexpr const char* kServiceCountLimitKey = "countLimit";
constexpr const char* kServiceIntervalSecondsKey = "intervalSeconds";

// The built-in endpoints; https, so identifiers never travel in the clear.
constexpr const char* kDefaultAnalyticsEventUrl = "https://analytics.gannet-engine.net/v1/events";
constexpr const char* kDefaultAnalyticsSecondUrl = "https://analytics.gannet-engine.net/v1/events-b";
constexpr const char* kDefaultAnalyticsConfigUrl = "https://config.gannet-engine.net/v1/analytics";
// The retry intervals in seconds before the service sends its own.
constexpr uint32_t kDefaultAnalyticsIntervals[6] = {1, 3, 10, 30, 60, 300};
// The most interval values a document contributes.
constexpr uint32_t kMaxAnalyticsIntervals = 20;
constexpr MemoryCategory kIntervalReadCategory = MemoryCategory(68);

struct DispatchSettings
{
    DispatchSettings();

    int32_t dispatchValue1800 = 1800;
    DynamicArray<uint32_t> intervals{kAnalyticsMemory};
    uint32_t queueValueA = 300;
    uint32_t secondValue = 30;
    uint32_t dispatchValue1 = 1;
    uint32_t queueValueB = 300;
    uint32_t retentionSeconds = 2592000;
    uint32_t countLimit = 20;
    uint32_t intervalSeconds = 60;
};

struct ServiceConfigurationHolder;

// What the service sends about itself; each document overwrites only the members it carries.
struct ServiceConfiguration
{
    ServiceConfiguration();

    // Reads the configuration object that is the reader's current value.
    void Read(JsonReader& reader);

    static void Attach(ServiceConfigurationHolder* holder, RemoteConfigListeners* listeners);
    static void Detach(ServiceConfigurationHolder* holder, RemoteConfigListeners* listeners);
    static void OnConfig(void* holder, const char* name, JsonReader* reader);

    bool enabled = true;
    String defaultEventUrl;
    String defaultSecondUrl;
    // Never read from a document.
    String defaultConfigUrl;
    int32_t configNumber = -1;
    uint32_t configValue3600 = 3600;
    DispatchSettings dispatch;
};

struct ServiceConfigurationHolder
{
    int32_t listening = 0;
    ServiceConfiguration configuration;
};

// Member keys of the persisted state, in writing and reading order.
constexpr const char* kStateResponseTagKey = "responseTag";
constexpr const char* kStateAppInfoHashKey = "appInfoHash";
constexpr const char* kStateFirstInstallKey = "firstInstallReported";
constexpr const char* kStateLastVersionKey = "lastVersionText";
constexpr const char* kStateLastApplicationVersionKey = "lastApplicationVersion";
constexpr const char* kStateExtraValue64Key = "extraValue64";
constexpr const char* kStateExtraValue32Key = "extraValue32";

// What the dispatcher remembers between runs, stored as JSON text.
class PersistedAnalyticsState
{
public:
    PersistedAnalyticsState() = default;
    virtual ~PersistedAnalyticsState() = default;
    virtual void ReadMembers(JsonReader& reader);
    virtual void WriteMembers(JsonWriter& writer) const;

    // Clears all but the two version texts.
    void Reset();
    void ToText(String& out) const;
    // False for an empty text; true otherwise, also when the text does not
    // parse, which changes nothing.
    bool FromText(const String& text);

    String responseTag;
    String lastVersionText;
    String lastApplicationVersion;
    uint32_t appInfoHash = 0;
    bool firstInstallReported = false;
    uint64_t extraValue64 = 0;
    uint32_t extraValue32 = 0;
};
