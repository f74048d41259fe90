#pragma once

#include "core/containers/String.h"
#include "core/containers/StringArray.h"
#include "web/analytics/AnalyticsEvents.h"
#include "web/analytics/AnalyticsMemory.h"

#include <atomic>
#include <cstdint>
#include <map>

class AnalyticsDispatcher;
class JsonReader;
class WakeBuckets;
class RemoteConfigListeners;

// What every client operation answers; scripts get the number unchanged.
enum AnalyticsResult : int32_t
{
    ResultOk = 0,
    ResultNoClient = 1,
    ResultDisabled = 2,
    ResultTooManyParameters = 3,
    ResultTooLarge = 4,
    ResultRateLimited = 5,
    ResultInvalidArgument = 6,
};

// The configuration member with the limits, and the names inside it.
constexpr const char* kEventLimitsMemberName = "eventLimits";
constexpr const char* kEventLimitsEnabledKey = "enabled";
constexpr const char* kEventLimitsGroupKey = "limits";
constexpr const char* kEventLimitsValuesKey = "values";
constexpr const char* kEventLimitsKeys[4] = {"maxNameLength", "eventsPerHour", "maxParameters", "maxParameterBytes"};
constexpr uint64_t kEventWindowMilliseconds = 3600000;

struct AnalyticsEventLimits
{
    void WatchRemoteLimits(RemoteConfigListeners* listeners);
    void UnwatchRemoteLimits(RemoteConfigListeners* listeners);
    static void ReadRemoteLimits(void* record, const char* name, JsonReader* reader);

    bool watching = false;
    int32_t enabled = 1;
    uint32_t maxNameLength = 100;
    uint32_t eventsPerHour = 100;
    uint32_t maxParameters = 10;
    uint32_t maxParameterBytes = 500;
};

enum ParameterKind : int32_t
{
    IntParameter = 0,
    UIntParameter = 1,
    UInt64Parameter = 2,
    DoubleParameter = 3,
    BoolParameter = 4,
    TextParameter = 5,
};

struct ParameterValue
{
    int32_t kind = IntParameter;
    union
    {
        int32_t intValue;
        uint32_t uintValue;
        uint64_t uint64Value;
        double doubleValue;
        bool boolValue;
    };
    String textValue;

    ParameterValue() : uint64Value(0) {}
};

// The parameters of a custom event, kept in the order they were added.
class CustomEventParameters
{
public:
    bool AddInt(const String& name, int32_t value);
    bool AddUInt(const String& name, uint32_t value);
    bool AddUInt64(const String& name, uint64_t value);
    bool AddDouble(const String& name, double value);
    bool AddBool(const String& name, bool value);
    bool AddText(const String& name, const String& value);
    void WriteFields(JsonWriter& writer) const;

    template <class T>
    using Map = std::map<T, String, std::less<T>, StandardAllocator<std::pair<const T, String>, kAnalyticsRecordMemory>>;
    std::map<String, ParameterValue, std::less<String>,
             StandardAllocator<std::pair<const String, ParameterValue>, kAnalyticsRecordMemory>>
        entries;
    Map<int32_t> order;
    int32_t count = 0;
    int32_t byteTotal = 0;

private:
    bool Add(const String& name, ParameterValue value, uint32_t bytes);
};

constexpr const char* kCustomEventTypeName = "custom";
constexpr const char* kTransactionEventName = "transaction";
constexpr const char* kUserInfoEventName = "userInfo";
constexpr const char* kSceneTimingEventName = "sceneTiming";
// The custom event the client sends for every loaded scene.
constexpr const char* kSceneLoadedEventName = "sceneLoaded";
// The gender texts of 0, 1 and any other value.
constexpr const char* kGenderTexts[3] = {"male", "female", "unknown"};
// Scene timings arrive in milliseconds and go out in microseconds.
constexpr double kSceneTimingScale = 1000.0;

class CustomEvent : public AnalyticsEvent
{
public:
    explicit CustomEvent(const String& eventName);
    void WriteFields(JsonWriter& writer) const override;

    String eventName;
    CustomEventParameters parameters;
};

class TransactionEvent : public AnalyticsEvent
{
public:
    TransactionEvent() : AnalyticsEvent(kTransactionEventName, 1) {}
    void WriteFields(JsonWriter& writer) const override;

    String productId;
    double amount = 0.0;
    String currency;
    uint64_t transactionId = 0;
    bool flag = false;
    String receipt;
    String signature;
};

class UserInfoEvent : public AnalyticsEvent
{
public:
    UserInfoEvent() : AnalyticsEvent(kUserInfoEventName, 2) {}
    void WriteFields(JsonWriter& writer) const override;

    String userId;
    String gender;
    uint32_t birthYear = 0;
};

class SceneTimingEvent : public AnalyticsEvent
{
public:
    SceneTimingEvent() : AnalyticsEvent(kSceneTimingEventName, 0) {}
    void WriteFields(JsonWriter& writer) const override;

    String sceneName;
    uint64_t durations[4] = {0, 0, 0, 0};
};

// The object through which game code and the engine send analytics events. It
// is reference counted: the count starts at 1, and the last Release destroys
// it and frees it with the analytics memory category.
class AnalyticsClient
{
public:
    AnalyticsClient();
    virtual ~AnalyticsClient();
    AnalyticsClient(const AnalyticsClient&) = delete;
    AnalyticsClient& operator=(const AnalyticsClient&) = delete;

    void Start();
    void Retain() { m_References.fetch_add(1, std::memory_order_relaxed); }
    void AddRef() { Retain(); }
    void Release();

    virtual bool IsEnabled() const { return limits.enabled != 0; }
    int32_t CheckReady() const { return IsEnabled() ? ResultOk : ResultDisabled; }
    int32_t SendCustomEvent(CustomEvent& event);
    int32_t SendNamedEvent(const String& name);
    int32_t SendTransaction(const String& productId, double amount, const String& currency, const String& receipt,
                            const String& signature, bool flag);
    int32_t SendTransaction(const String& productId, double amount, const String& currency)
    {
        return SendTransaction(productId, amount, currency, String(), String(), false);
    }
    int32_t SetUserGender(int32_t value);
    int32_t SetUserBirthYear(int32_t value);
    int32_t SetUserId(const String& userId);
    bool AllowEvent(uint32_t limit);

    static void OnSceneTiming(void* client, const float* timings, const char* sceneName);
    // List 6: a custom event of the loaded scene's path, handle and the build's
    // scene count, outside the limits.
    static void OnSceneLoaded(void* client, int32_t scene, WakeBuckets* wakeSet, int32_t loadMode);

    bool IsStarted() const { return m_Started; }
    int32_t GetReferenceCount() const { return m_References.load(std::memory_order_relaxed); }

    AnalyticsDispatcher* owner;
    RemoteConfigListeners* configListeners = nullptr;
    AnalyticsEventLimits limits;

private:
    void Submit(AnalyticsEvent& event);

    std::atomic<int32_t> m_References{1};
    bool m_Started = false;
};
