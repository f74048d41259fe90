#include "web/analytics/AnalyticsManager.h"

#include "app/ApplicationFolders.h"
#include "app/settings/ApplicationSettings.h"
#include "app/settings/RegistryPreferences.h"
#include "core/log/LogMessage.h"
#include "core/text/PathUtilities.h"
#include "core/text/TextUtilities.h"
#include "files/FileHandle.h"
#include "object/types/TypeRegistry.h"
#include "platform/common/Identifiers.h"
#include "web/analytics/AnalyticsDispatcher.h"

#include <cstring>

GANNET_DEFINE_TRANSFER_ENTRIES(AnalyticsManager)

void EndpointServiceRecord::Reset()
{
    enabled = false;
    optionFlag = true;
    overrideEnabled = false;
}

void OptionsServiceRecord::Reset()
{
    enabled = false;
    optionFlag = true;
    overrideEnabled = false;
    optionMask = 0xFFFFFFFFu;
    firstText.clear();
    secondText.clear();
}

String* OptionsServiceRecord::TextOfKey(int32_t key)
{
    if (key == kOptionsFirstTextKey)
        return &firstText;
    if (key == kOptionsSecondTextKey)
        return &secondText;
    LogMessage(FormatString("There is no analytics option text of key %d.", key).c_str(), 0, __FILE__,
               kOptionsTextKeyLine, 1);
    return nullptr;
}

String OptionsServiceRecord::GetText(int32_t key) const
{
    const String* text = const_cast<OptionsServiceRecord*>(this)->TextOfKey(key);
    return text ? *text : String();
}

void OptionsServiceRecord::SetMaskBit(uint32_t bit, bool on)
{
    const uint32_t mask = 1u << (bit % 32);
    optionMask = on ? (optionMask | mask) : (optionMask & ~mask);
}

void OptionsServiceRecord::SetText(int32_t key, const String& text)
{
    if (String* target = TextOfKey(key))
        *target = text;
}

AnalyticsManager::AnalyticsManager(MemoryCategory category, int32_t creationMode)
    : GlobalManager(category, creationMode)
{
    RegisterRecords();
}

void AnalyticsManager::RegisterRecords()
{
    enabled = false;
    overrideEnabled = false;
    for (ServiceRecord* record : {static_cast<ServiceRecord*>(&errorReporting), static_cast<ServiceRecord*>(&flags),
                                  static_cast<ServiceRecord*>(&endpoints), static_cast<ServiceRecord*>(&options)})
    {
        records.push_back(record);
        record->Attach(this);
    }
    GetAnalyticsDispatcher();
}

AnalyticsManager::~AnalyticsManager()
{
    for (ServiceRecord* record : records)
        record->Release();
    records.clear();
    records.shrink_to_fit();
}

void AnalyticsManager::AboutToDestroy()
{
    UnregisterManager(this);
    Super::AboutToDestroy();
}

void AnalyticsManager::Reset()
{
    Super::Reset();
    DisableAll();
}

void AnalyticsManager::DisableAll()
{
    enabled = false;
    overrideEnabled = false;
    for (ServiceRecord* record : records)
        record->Reset();
}

String AnalyticsManager::GetInstallId()
{
    if (!installId.empty())
        return installId;
    installId = RegistryPreferences::GetString(kInstallIdPreferenceKey, String());
    if (installId.empty() || installId == kInstallIdPlaceholder)
    {
        installId = ReadLegacyInstallId();
        if (installId.empty())
            installId = GuidToText(NewGuid());
        RegistryPreferences::SetString(kInstallIdPreferenceKey, installId);
    }
    return installId;
}

namespace
{

bool IsInstallIdCharacter(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

bool ReadLegacyInstallIdFile(const String& folder, String& bytes)
{
    File file;
    if (!file.Open(JoinPath(folder, kLegacyInstallIdFileName).c_str(), 0, 1))
        return false;
    const uint64_t size = file.GetSize();
    const uint64_t wanted = size < kLegacyInstallIdFileLimit ? size : kLegacyInstallIdFileLimit;
    bytes.resize(size_t(wanted));
    const uint64_t read = wanted ? file.Read(bytes.data(), wanted) : 0;
    bytes.resize(size_t(read));
    file.Close();
    return true;
}

} // namespace

String ParseLegacyInstallId(const char* bytes, size_t size)
{
    if (size > kLegacyInstallIdFileLimit)
        size = kLegacyInstallIdFileLimit;
    const size_t markerLength = std::strlen(kLegacyInstallIdMarker);
    if (!bytes || size < markerLength)
        return String();
    for (size_t at = 0; at + markerLength <= size; ++at)
    {
        if (std::memcmp(bytes + at, kLegacyInstallIdMarker, markerLength) != 0)
            continue;
        const char* begin = bytes + at + markerLength;
        const char* end = static_cast<const char*>(std::memchr(begin, kLegacyInstallIdTerminator,
                                                                size - (at + markerLength)));
        if (!end)
            return String();
        const size_t length = size_t(end - begin);
        // The id travels in request bodies for good: anything but a GUID-like
        // text counts as none, so that a new one is made.
        if (length == 0 || length > kLegacyInstallIdMaxLength)
            return String();
        for (size_t i = 0; i < length; ++i)
            if (!IsInstallIdCharacter(begin[i]))
                return String();
        return String(begin, length);
    }
    return String();
}

String ReadLegacyInstallId()
{
    const ApplicationSettings* application = GetApplicationSettings();
    return ReadLegacyInstallIdFrom(GetPersistentDataFolder(),
                                   application ? application->serviceIdentifier : String());
}

String ReadLegacyInstallIdFrom(const String& dataFolder, const String& projectId)
{
    String bytes;
    if (!ReadLegacyInstallIdFile(FormatString(kLegacyInstallIdFolderA, dataFolder.c_str(), projectId.c_str()), bytes) &&
        !ReadLegacyInstallIdFile(FormatString(kLegacyInstallIdFolderB, dataFolder.c_str(), projectId.c_str()), bytes))
        return String();
    return ParseLegacyInstallId(bytes.data(), bytes.size());
}

void RegisterAnalyticsManagerClass()
{
    RegisterClass<AnalyticsManager>({kAnalyticsManagerClassId, kAnalyticsManagerTypeName});
}
