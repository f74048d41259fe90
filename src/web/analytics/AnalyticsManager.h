#pragma once

#include "core/containers/String.h"
#include "object/Manager.h"
#include "object/ManagerTable.h"

#include <cstdint>
#include <vector>

constexpr int32_t kAnalyticsManagerClassId = 310;
constexpr const char* kAnalyticsManagerTypeName = "AnalyticsManager";

// Stored names of the manager's fields and its four record nodes; the records
// share the first four with the manager's fields of the same role.
constexpr const char* kAnalyticsEnabledField = "enabled";
constexpr const char* kAnalyticsOverrideEnabledField = "overrideEnabled";
constexpr const char* kAnalyticsEventUrlField = "eventUrl";
constexpr const char* kAnalyticsConfigUrlField = "configUrl";
constexpr const char* kAnalyticsReportUrlField = "reportUrl";
constexpr const char* kAnalyticsOptionFlagField = "optionFlag";
constexpr const char* kAnalyticsOptionMaskField = "optionMask";
constexpr const char* kAnalyticsFirstTextField = "firstText";
constexpr const char* kAnalyticsSecondTextField = "secondText";
constexpr const char* kErrorReportingNodeName = "errorReporting";
constexpr const char* kFlagServiceNodeName = "flags";
constexpr const char* kEndpointServiceNodeName = "endpoints";
constexpr const char* kOptionsServiceNodeName = "options";

// The installation id's preference and the stored value that asks for a new one.
constexpr const char* kInstallIdPreferenceKey = "analytics.installId";
constexpr const char* kInstallIdPlaceholder = "00000000000000000000000000000000";
// The file an earlier release kept the id in, under the per-user data folder.
constexpr const char* kLegacyInstallIdFolderA = "%s/Analytics/%s";
constexpr const char* kLegacyInstallIdFolderB = "%s/%s";
constexpr const char* kLegacyInstallIdFileName = "values";
constexpr const char* kLegacyInstallIdMarker = "installId=";
constexpr char kLegacyInstallIdTerminator = '\n';
// The most of that file that is read, and the longest identifier taken from it.
constexpr uint32_t kLegacyInstallIdFileLimit = 64 * 1024;
constexpr uint32_t kLegacyInstallIdMaxLength = 64;
// The keys of OptionsServiceRecord's two texts, and the log line of any other key.
constexpr int32_t kOptionsFirstTextKey = 8;
constexpr int32_t kOptionsSecondTextKey = 11;
constexpr int kOptionsTextKeyLine = 60;

class AnalyticsManager;

// One service record of the manager; the operations in this order make its
// dispatch table: destroy, attach, reset, release.
class ServiceRecord
{
public:
    ServiceRecord() = default;
    ServiceRecord(const ServiceRecord&) = delete;
    ServiceRecord& operator=(const ServiceRecord&) = delete;
    virtual ~ServiceRecord() = default;
    virtual void Attach(AnalyticsManager* manager) { owner = manager; }
    virtual void Reset() = 0;
    virtual void Release() {}

    AnalyticsManager* owner = nullptr;
    bool enabled = false;
};

class ErrorReportingRecord : public ServiceRecord
{
public:
    void Reset() override { enabled = false; }
    template <class Pass> void Transfer(Pass& pass);

    String reportUrl;
};

class FlagServiceRecord : public ServiceRecord
{
public:
    void Reset() override { enabled = overrideEnabled = false; }
    template <class Pass> void Transfer(Pass& pass);

    bool overrideEnabled = false;
};

class EndpointServiceRecord : public ServiceRecord
{
public:
    void Reset() override;
    template <class Pass> void Transfer(Pass& pass);

    bool optionFlag = true;
    bool overrideEnabled = false;
    String eventUrl;
    String configUrl;
};

class OptionsServiceRecord : public ServiceRecord
{
public:
    void Reset() override;
    template <class Pass> void Transfer(Pass& pass);

    // Keys 8 and 11 name the two texts; any other key logs an error and gives an empty text.
    String GetText(int32_t key) const;
    void SetText(int32_t key, const String& text);
    // Bit numbers are taken modulo 32.
    void SetMaskBit(uint32_t bit, bool on);
    bool GetMaskBit(uint32_t bit) const { return (optionMask >> (bit % 32)) & 1u; }
    void SetOptionFlag(bool value) { optionFlag = value; }
    void SetOverride(bool value) { overrideEnabled = value; }

    uint32_t optionMask = 0xFFFFFFFFu;
    bool optionFlag = true;
    bool overrideEnabled = false;
    String firstText;
    String secondText;

private:
    String* TextOfKey(int32_t key);
};

// The global manager of slot 22: the stored analytics configuration and the
// installation id, created once per user and kept in the preferences.
class AnalyticsManager : public GlobalManager
{
    GANNET_CLASS(AnalyticsManager, GlobalManager)
    GANNET_TRANSFER_ENTRIES()
public:
    AnalyticsManager(MemoryCategory category, int32_t creationMode);
    ~AnalyticsManager() override;
    void AboutToDestroy() override;
    // Reached through the dispatch table only: DisableAll.
    void Reset() override;

    template <class Pass> void Transfer(Pass& pass);

    String GetInstallId();
    void SetEnabled(bool value) { enabled = value; }
    void SetOverride(bool value) { overrideEnabled = value; }
    void SetEventUrl(const String& url) { eventUrl = url; }
    void SetConfigUrl(const String& url) { configUrl = url; }

    ErrorReportingRecord errorReporting;
    FlagServiceRecord flags;
    EndpointServiceRecord endpoints;
    OptionsServiceRecord options;
    std::vector<ServiceRecord*> records;
    String installId;
    bool enabled = false;
    bool overrideEnabled = false;
    String eventUrl;
    String configUrl;

private:
    void RegisterRecords();
    void DisableAll();
};

// The id an earlier release kept in the per-user data folder: the text after
// the marker up to the terminator, when it is 1 to 64 letters, digits or '-';
// empty otherwise.
String ReadLegacyInstallId();
// The same under a given data folder and project id.
String ReadLegacyInstallIdFrom(const String& dataFolder, const String& projectId);
// The same rule over a file's bytes (at most the file limit of them).
String ParseLegacyInstallId(const char* bytes, size_t size);

void RegisterAnalyticsManagerClass();

template <class Pass> void ErrorReportingRecord::Transfer(Pass& pass)
{
    TransferString(pass, reportUrl, kAnalyticsReportUrlField);
    TransferField(pass, enabled, kAnalyticsEnabledField);
    pass.Align();
}

template <class Pass> void FlagServiceRecord::Transfer(Pass& pass)
{
    TransferField(pass, enabled, kAnalyticsEnabledField);
    TransferField(pass, overrideEnabled, kAnalyticsOverrideEnabledField);
    pass.Align();
}

template <class Pass> void EndpointServiceRecord::Transfer(Pass& pass)
{
    TransferField(pass, enabled, kAnalyticsEnabledField);
    TransferField(pass, optionFlag, kAnalyticsOptionFlagField);
    TransferField(pass, overrideEnabled, kAnalyticsOverrideEnabledField);
    pass.Align();
    TransferString(pass, eventUrl, kAnalyticsEventUrlField);
    TransferString(pass, configUrl, kAnalyticsConfigUrlField);
    pass.Align();
}

template <class Pass> void OptionsServiceRecord::Transfer(Pass& pass)
{
    TransferField(pass, enabled, kAnalyticsEnabledField);
    TransferField(pass, optionFlag, kAnalyticsOptionFlagField);
    TransferField(pass, overrideEnabled, kAnalyticsOverrideEnabledField);
    pass.Align();
    TransferField(pass, optionMask, kAnalyticsOptionMaskField);
    TransferString(pass, firstText, kAnalyticsFirstTextField);
    TransferString(pass, secondText, kAnalyticsSecondTextField);
}

namespace analytics_detail
{
template <class Pass, class Record> void TransferRecordNode(Pass& pass, Record& record, const char* name)
{
    if (!pass.BeginComposite(name, name, &record, 0))
        return;
    record.Transfer(pass);
    pass.EndComposite();
}
} // namespace analytics_detail

template <class Pass> void AnalyticsManager::Transfer(Pass& pass)
{
    Super::Transfer(pass);
    if constexpr (PassTraits<Pass>::kRemapsReferences)
        return;
    else
    {
        TransferField(pass, enabled, kAnalyticsEnabledField);
        TransferField(pass, overrideEnabled, kAnalyticsOverrideEnabledField);
        pass.Align();
        TransferString(pass, eventUrl, kAnalyticsEventUrlField);
        TransferString(pass, configUrl, kAnalyticsConfigUrlField);
        pass.Align();
        analytics_detail::TransferRecordNode(pass, errorReporting, kErrorReportingNodeName);
        analytics_detail::TransferRecordNode(pass, flags, kFlagServiceNodeName);
        analytics_detail::TransferRecordNode(pass, endpoints, kEndpointServiceNodeName);
        analytics_detail::TransferRecordNode(pass, options, kOptionsServiceNodeName);
    }
}
