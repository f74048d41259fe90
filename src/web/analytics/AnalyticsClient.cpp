#include "web/analytics/AnalyticsClient.h"

#include "core/memory/NewTagged.h"
#include "app/FeatureSettingsManager.h"
#include "core/containers/EventCallbackLists.h"
#include "resources/Scene.h"
#include "resources/SceneLoadTask.h"
#include "resources/SceneManager.h"
#include "web/analytics/AnalyticsDispatcher.h"
#include "web/analytics/DeviceFacts.h"
#include "web/analytics/RemoteConfig.h"
#include "web/json/JsonNodes.h"
#include "web/json/JsonReader.h"
#include "web/json/JsonWriter.h"

namespace analyticsclient_detail
{
constexpr const char* kNameKey = "name";
constexpr const char* kParametersKey = "params";
constexpr const char* kProductIdKey = "productId";
constexpr const char* kAmountKey = "amount";
constexpr const char* kCurrencyKey = "currency";
constexpr const char* kTransactionIdKey = "transactionId";
constexpr const char* kFlagKey = "flag";
constexpr const char* kReceiptGroupKey = "receipt";
constexpr const char* kReceiptKey = "data";
constexpr const char* kSignatureKey = "signature";
constexpr const char* kUserIdKey = "userId";
constexpr const char* kGenderKey = "gender";
constexpr const char* kBirthYearKey = "birthYear";
constexpr const char* kSceneNameKey = "scene";
constexpr const char* kSceneDurationKeys[4] = {"perform", "complete", "integrate", "total"};

bool CurrentIsObject(const JsonReader& reader)
{
    const JsonNode* current = reader.GetCurrentValue();
    return current != nullptr && AsValue(current)->IsObject();
}
} // namespace analyticsclient_detail

namespace client_keys = analyticsclient_detail;

// ---- parameters and records ---------------------------------------------------------------------

bool CustomEventParameters::Add(const String& name, ParameterValue value, uint32_t bytes)
{
    if (entries.find(name) != entries.end())
        return false;
    byteTotal += int32_t(bytes);
    ++count;
    entries.emplace(name, std::move(value));
    order[count] = name;
    return true;
}

bool CustomEventParameters::AddInt(const String& name, int32_t value)
{
    ParameterValue parameter;
    parameter.kind = IntParameter;
    parameter.intValue = value;
    return Add(name, std::move(parameter), uint32_t(name.size()) + 4);
}

bool CustomEventParameters::AddUInt(const String& name, uint32_t value)
{
    ParameterValue parameter;
    parameter.kind = UIntParameter;
    parameter.uintValue = value;
    return Add(name, std::move(parameter), uint32_t(name.size()) + 4);
}

bool CustomEventParameters::AddUInt64(const String& name, uint64_t value)
{
    ParameterValue parameter;
    parameter.kind = UInt64Parameter;
    parameter.uint64Value = value;
    return Add(name, std::move(parameter), uint32_t(name.size()) + 8);
}

bool CustomEventParameters::AddDouble(const String& name, double value)
{
    ParameterValue parameter;
    parameter.kind = DoubleParameter;
    parameter.doubleValue = value;
    return Add(name, std::move(parameter), uint32_t(name.size()) + 8);
}

bool CustomEventParameters::AddBool(const String& name, bool value)
{
    ParameterValue parameter;
    parameter.kind = BoolParameter;
    parameter.boolValue = value;
    return Add(name, std::move(parameter), uint32_t(name.size()) + 1);
}

bool CustomEventParameters::AddText(const String& name, const String& value)
{
    ParameterValue parameter;
    parameter.kind = TextParameter;
    parameter.textValue = value;
    return Add(name, std::move(parameter), uint32_t(name.size() + value.size()));
}

void CustomEventParameters::WriteFields(JsonWriter& writer) const
{
    for (const auto& [number, name] : order)
    {
        const ParameterValue& value = entries.at(name);
        switch (value.kind)
        {
        case IntParameter:
            writer.WriteField(&value.intValue, name.c_str(), 0);
            break;
        case UIntParameter:
            writer.WriteField(&value.uintValue, name.c_str(), 0);
            break;
        case UInt64Parameter:
            writer.WriteField(&value.uint64Value, name.c_str(), 0);
            break;
        case DoubleParameter:
            writer.WriteField(&value.doubleValue, name.c_str(), 0);
            break;
        case BoolParameter:
            writer.WriteField(&value.boolValue, name.c_str(), 0);
            break;
        default:
            writer.WriteField(&value.textValue, name.c_str(), 0);
            break;
        }
    }
}

CustomEvent::CustomEvent(const String& name) : AnalyticsEvent(kCustomEventTypeName, 0), eventName(name)
{
}

void CustomEvent::WriteFields(JsonWriter& writer) const
{
    AnalyticsEvent::WriteFields(writer);
    writer.WriteField(&eventName, client_keys::kNameKey, 0);
    if (parameters.count == 0)
        return;
    JsonWriter::FieldScope field(writer, client_keys::kParametersKey, 0);
    if (field.IsOpen())
        parameters.WriteFields(writer);
}

void TransactionEvent::WriteFields(JsonWriter& writer) const
{
    AnalyticsEvent::WriteFields(writer);
    writer.WriteField(&productId, client_keys::kProductIdKey, 0);
    writer.WriteField(&amount, client_keys::kAmountKey, 0);
    writer.WriteField(&currency, client_keys::kCurrencyKey, 0);
    writer.WriteField(&transactionId, client_keys::kTransactionIdKey, 0);
    writer.WriteField(&flag, client_keys::kFlagKey, 0);
    if (receipt.empty() && signature.empty())
        return;
    JsonWriter::FieldScope field(writer, client_keys::kReceiptGroupKey, 0);
    if (!field.IsOpen())
        return;
    if (!receipt.empty())
        writer.WriteField(&receipt, client_keys::kReceiptKey, 0);
    if (!signature.empty())
        writer.WriteField(&signature, client_keys::kSignatureKey, 0);
}

void UserInfoEvent::WriteFields(JsonWriter& writer) const
{
    AnalyticsEvent::WriteFields(writer);
    if (!userId.empty())
        writer.WriteField(&userId, client_keys::kUserIdKey, 0);
    if (!gender.empty())
        writer.WriteField(&gender, client_keys::kGenderKey, 0);
    if (birthYear != 0)
        writer.WriteField(&birthYear, client_keys::kBirthYearKey, 0);
}

void SceneTimingEvent::WriteFields(JsonWriter& writer) const
{
    AnalyticsEvent::WriteFields(writer);
    writer.WriteField(&sceneName, client_keys::kSceneNameKey, 0);
    for (int i = 0; i < 4; ++i)
        writer.WriteField(&durations[i], client_keys::kSceneDurationKeys[i], 0);
}

// ---- limits -------------------------------------------------------------------------------------

void AnalyticsEventLimits::WatchRemoteLimits(RemoteConfigListeners* listeners)
{
    if (!watching && listeners)
        listeners->GetList(kEventLimitsMemberName).RegisterChecked(nullptr, &AnalyticsEventLimits::ReadRemoteLimits,
                                                                   this);
    watching = true;
}

void AnalyticsEventLimits::UnwatchRemoteLimits(RemoteConfigListeners* listeners)
{
    if (watching && listeners)
        listeners->GetList(kEventLimitsMemberName).Unregister(&AnalyticsEventLimits::ReadRemoteLimits, this);
    watching = false;
}

void AnalyticsEventLimits::ReadRemoteLimits(void* data, const char*, JsonReader* reader)
{
    auto* limits = static_cast<AnalyticsEventLimits*>(data);
    if (!limits || !reader || !analyticsclient_detail::CurrentIsObject(*reader) ||
        !reader->FindMemberOfCurrent(kEventLimitsMemberName))
        return;
    JsonReader::FieldScope member(*reader, kEventLimitsMemberName, 0, kJsonDefaultTypeName);
    if (!member.IsFound() || !analyticsclient_detail::CurrentIsObject(*reader))
        return;
    bool enabled = limits->enabled != 0;
    reader->ReadField(&enabled, kEventLimitsEnabledKey, 0);
    limits->enabled = enabled ? 1 : 0;
    JsonReader::FieldScope group(*reader, kEventLimitsGroupKey, 0, kJsonDefaultTypeName);
    if (!group.IsFound() || !analyticsclient_detail::CurrentIsObject(*reader))
        return;
    JsonReader::FieldScope values(*reader, kEventLimitsValuesKey, 0, kJsonDefaultTypeName);
    if (!values.IsFound() || !analyticsclient_detail::CurrentIsObject(*reader))
        return;
    uint32_t* targets[4] = {&limits->maxNameLength, &limits->eventsPerHour, &limits->maxParameters,
                            &limits->maxParameterBytes};
    for (int i = 0; i < 4; ++i)
        reader->ReadField(targets[i], kEventLimitsKeys[i], 0);
}

// ---- the client ---------------------------------------------------------------------------------

AnalyticsClient::AnalyticsClient() : owner(GetAnalyticsDispatcher())
{
}

AnalyticsClient::~AnalyticsClient()
{
    if (!m_Started)
        return;
    GetLoadTimingCallbacks().Unregister(&AnalyticsClient::OnSceneTiming, this);
    GetEventCallbackLists().lists[kSceneLoadedAfterWakeEventList].Unregister(&AnalyticsClient::OnSceneLoaded, this);
    limits.UnwatchRemoteLimits(configListeners);
    if (configListeners)
        configListeners->Release();
}

void AnalyticsClient::Start()
{
    m_Started = true;
    GetEventCallbackLists().lists[kSceneLoadedAfterWakeEventList].Register(nullptr, &AnalyticsClient::OnSceneLoaded,
                                                                           this);
    GetLoadTimingCallbacks().Register(nullptr, &AnalyticsClient::OnSceneTiming, this);
    if (!configListeners && owner)
    {
        configListeners = owner->GetConfigListeners();
        configListeners->AddRef();
    }
    limits.WatchRemoteLimits(configListeners);
}

void AnalyticsClient::Release()
{
    if (m_References.fetch_sub(1, std::memory_order_acq_rel) == 1)
        DeleteTagged(this, kAnalyticsMemory);
}

void AnalyticsClient::Submit(AnalyticsEvent& event)
{
    if (owner)
        owner->SubmitEvent(event, owner->programNumber, owner->configNumber, false);
}

bool AnalyticsClient::AllowEvent(uint32_t limit)
{
    if (!owner)
        return false;
    const uint64_t now = GetUnixTimeMilliseconds();
    // A clock that went back wraps to a huge difference: a new window.
    if (now - owner->windowStartMs < kEventWindowMilliseconds)
    {
        if (uint32_t(owner->windowCount) + 1 > limit)
            return false;
        ++owner->windowCount;
        return true;
    }
    owner->windowStartMs = now;
    owner->windowCount = 1;
    return true;
}

int32_t AnalyticsClient::SendCustomEvent(CustomEvent& event)
{
    if (const int32_t ready = CheckReady(); ready != ResultOk)
        return ready;
    if (event.eventName.size() > limits.maxNameLength)
        return ResultTooLarge;
    if (uint32_t(event.parameters.count) > limits.maxParameters)
        return ResultTooManyParameters;
    if (uint32_t(event.parameters.byteTotal) > limits.maxParameterBytes)
        return ResultTooLarge;
    if (!AllowEvent(limits.eventsPerHour))
        return ResultRateLimited;
    Submit(event);
    return ResultOk;
}

int32_t AnalyticsClient::SendNamedEvent(const String& name)
{
    CustomEvent event(name);
    return SendCustomEvent(event);
}

int32_t AnalyticsClient::SendTransaction(const String& productId, double amount, const String& currency,
                                         const String& receipt, const String& signature, bool flag)
{
    if (const int32_t ready = CheckReady(); ready != ResultOk)
        return ready;
    if (productId.empty() || currency.empty())
        return ResultInvalidArgument;
    TransactionEvent event;
    event.productId = productId;
    event.amount = amount;
    event.currency = currency;
    event.transactionId = NewRandomId();
    event.flag = flag;
    event.receipt = receipt;
    event.signature = signature;
    Submit(event);
    return ResultOk;
}

int32_t AnalyticsClient::SetUserGender(int32_t value)
{
    if (const int32_t ready = CheckReady(); ready != ResultOk)
        return ready;
    UserInfoEvent event;
    event.gender = kGenderTexts[value == 0 ? 0 : value == 1 ? 1 : 2];
    Submit(event);
    return ResultOk;
}

int32_t AnalyticsClient::SetUserBirthYear(int32_t value)
{
    if (const int32_t ready = CheckReady(); ready != ResultOk)
        return ready;
    UserInfoEvent event;
    event.birthYear = uint32_t(value);
    Submit(event);
    return ResultOk;
}

int32_t AnalyticsClient::SetUserId(const String& userId)
{
    if (const int32_t ready = CheckReady(); ready != ResultOk)
        return ready;
    UserInfoEvent event;
    event.userId = userId;
    Submit(event);
    return ResultOk;
}

void AnalyticsClient::OnSceneTiming(void* data, const float* timings, const char* sceneName)
{
    auto* client = static_cast<AnalyticsClient*>(data);
    if (!client || !timings || client->CheckReady() != ResultOk)
        return;
    SceneTimingEvent event;
    event.sceneName = sceneName ? sceneName : "";
    for (int i = 0; i < 4; ++i)
        event.durations[i] = uint64_t(int64_t(double(timings[i]) * kSceneTimingScale));
    client->Submit(event);
}

void AnalyticsClient::OnSceneLoaded(void* data, int32_t handle, WakeBuckets*, int32_t)
{
    auto* client = static_cast<AnalyticsClient*>(data);
    SceneManager* scenes = GetSceneManager();
    const Scene* scene = scenes ? scenes->FindByHandle(handle) : nullptr;
    if (!client || !scene || client->CheckReady() != ResultOk || scene->GetPath().empty() || scene->GetHandle() < 0)
        return;
    CustomEvent event(kSceneLoadedEventName);
    event.parameters.AddText("path", scene->GetPath());
    event.parameters.AddInt("handle", scene->GetHandle());
    const FeatureSettingsManager* features = GetFeatureSettingsManager();
    event.parameters.AddUInt("sceneCount", features ? uint32_t(features->GetScenePaths().size()) : 0u);
    client->Submit(event);
}
