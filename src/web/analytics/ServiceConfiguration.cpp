#include "web/analytics/ServiceConfiguration.h"

#include "web/analytics/RemoteConfig.h"
#include "web/json/JsonNodes.h"
#include "web/json/JsonReader.h"
#include "web/json/JsonWriter.h"

#include <cstring>

namespace
{

bool ServiceCurrentIsObject(const JsonReader& reader)
{
    const JsonNode* current = reader.GetCurrentValue();
    return current != nullptr && AsValue(current)->IsObject();
}

} // namespace

DispatchSettings::DispatchSettings()
{
    for (uint32_t interval : kDefaultAnalyticsIntervals)
        intervals.PushBack(interval);
}

ServiceConfiguration::ServiceConfiguration()
    : defaultEventUrl(kDefaultAnalyticsEventUrl), defaultSecondUrl(kDefaultAnalyticsSecondUrl),
      defaultConfigUrl(kDefaultAnalyticsConfigUrl)
{
}

void ServiceConfiguration::Read(JsonReader& reader)
{
    if (!ServiceCurrentIsObject(reader))
        return;
    reader.ReadField(&enabled, kServiceEnabledKey, 0);
    reader.ReadField(&defaultEventUrl, kServiceEventUrlKey, 0);
    reader.ReadField(&defaultSecondUrl, kServiceSecondUrlKey, 0);
    reader.ReadField(&configNumber, kServiceConfigNumberKey, 0);
    reader.ReadField(&configValue3600, kServiceConfigValue3600Key, 0);

    JsonReader::FieldScope dispatchField(reader, kServiceDispatchKey, 0, kJsonDefaultTypeName);
    if (!dispatchField.IsFound() || !ServiceCurrentIsObject(reader))
        return;
    reader.ReadField(&dispatch.dispatchValue1800, kServiceDispatchValue1800Key, 0);

    DynamicArray<uint32_t> read(kIntervalReadCategory);
    // A block of its own first, so that the reader keeps the array's category.
    read.Reserve(kMaxAnalyticsIntervals);
    reader.ReadField(&read, kServiceIntervalsKey, 0);
    DynamicArray<uint32_t> kept(kAnalyticsMemory);
    for (uint32_t i = 0; i < read.size() && i < kMaxAnalyticsIntervals; ++i)
    {
        if (read[i] != 0)
            kept.PushBack(read[i]);
    }
    // An empty list, or zeros only, keeps the intervals in use.
    if (!kept.empty())
        dispatch.intervals = kept;

    JsonReader::FieldScope queueField(reader, kServiceQueueKey, 0, kJsonDefaultTypeName);
    if (!queueField.IsFound() || !ServiceCurrentIsObject(reader))
        return;
    reader.ReadField(&dispatch.queueValueA, kServiceQueueValueAKey, 0);
    reader.ReadField(&dispatch.secondValue, kServiceSecondValueKey, 0);
    reader.ReadField(&dispatch.dispatchValue1, kServiceDispatchValue1Key, 0);
    reader.ReadField(&dispatch.queueValueB, kServiceQueueValueBKey, 0);
    reader.ReadField(&dispatch.retentionSeconds, kServiceRetentionSecondsKey, 0);
    reader.ReadField(&dispatch.countLimit, kServiceCountLimitKey, 0);
    reader.ReadField(&dispatch.intervalSeconds, kServiceIntervalSecondsKey, 0);
}

void ServiceConfiguration::Attach(ServiceConfigurationHolder* holder, RemoteConfigListeners* listeners)
{
    if (holder == nullptr || listeners == nullptr || holder->listening != 0)
        return;
    listeners->GetList(kServiceConfigMemberName).RegisterChecked(nullptr, &ServiceConfiguration::OnConfig, holder);
    holder->listening = 1;
}

void ServiceConfiguration::Detach(ServiceConfigurationHolder* holder, RemoteConfigListeners* listeners)
{
    if (holder == nullptr || listeners == nullptr || holder->listening == 0)
        return;
    listeners->GetList(kServiceConfigMemberName).Unregister(&ServiceConfiguration::OnConfig, holder);
    holder->listening = 0;
}

void ServiceConfiguration::OnConfig(void* holder, const char* name, JsonReader* reader)
{
    (void)name;
    if (holder == nullptr || reader == nullptr || !ServiceCurrentIsObject(*reader))
        return;
    if (reader->FindMemberOfCurrent(kServiceConfigMemberName) == nullptr)
        return;
    JsonReader::FieldScope field(*reader, kServiceConfigMemberName, 0, kJsonDefaultTypeName);
    if (field.IsFound())
        static_cast<ServiceConfigurationHolder*>(holder)->configuration.Read(*reader);
}

// ---- persisted state ----------------------------------------------------------------------------

void PersistedAnalyticsState::WriteMembers(JsonWriter& writer) const
{
    writer.WriteField(&responseTag, kStateResponseTagKey, 0);
    writer.WriteField(&appInfoHash, kStateAppInfoHashKey, 0);
    writer.WriteField(&firstInstallReported, kStateFirstInstallKey, 0);
    writer.WriteField(&lastVersionText, kStateLastVersionKey, 0);
    writer.WriteField(&lastApplicationVersion, kStateLastApplicationVersionKey, 0);
    writer.WriteField(&extraValue64, kStateExtraValue64Key, 0);
    writer.WriteField(&extraValue32, kStateExtraValue32Key, 0);
}

void PersistedAnalyticsState::ReadMembers(JsonReader& reader)
{
    reader.ReadField(&responseTag, kStateResponseTagKey, 0);
    reader.ReadField(&appInfoHash, kStateAppInfoHashKey, 0);
    reader.ReadField(&firstInstallReported, kStateFirstInstallKey, 0);
    reader.ReadField(&lastVersionText, kStateLastVersionKey, 0);
    reader.ReadField(&lastApplicationVersion, kStateLastApplicationVersionKey, 0);
    reader.ReadField(&extraValue64, kStateExtraValue64Key, 0);
    reader.ReadField(&extraValue32, kStateExtraValue32Key, 0);
}

void PersistedAnalyticsState::Reset()
{
    responseTag = String();
    appInfoHash = 0;
    firstInstallReported = false;
    extraValue64 = 0;
    extraValue32 = 0;
}

void PersistedAnalyticsState::ToText(String& out) const
{
    JsonWriter writer(0);
    WriteMembers(writer);
    writer.ToText(out, false);
}

bool PersistedAnalyticsState::FromText(const String& text)
{
    if (text.empty())
        return false;
    // Read from a copy, so the caller's text is left as it is.
    String copy(text);
    JsonReader reader(copy.data(), 0, kAnalyticsMemory, true);
    if (reader.GetParseErrorCode() == 0 && reader.IsRootObject())
        ReadMembers(reader);
    return true;
}
