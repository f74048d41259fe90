#include "app/settings/RegistryPreferences.h"

#include "app/settings/ApplicationSettings.h"
#include "app/settings/ProcessIntegrity.h"
#include "core/log/LogMessage.h"
#include "core/memory/Allocation.h"
#include "core/memory/DynamicArray.h"
#include "core/text/PathUtilities.h"
#include "core/text/UnicodeConversion.h"
#include "platform/windows/RegistryStore.h"

#include <cstdio>
#include <cstring>

namespace {

// The key calls take UTF-16 text: a name that does not convert opens nothing.
bool ConvertsToUtf16(const String& text)
{
    Utf16Array units(MemoryCategory::Temporary);
    return StringToUtf16Array(text, units);
}

// The product's key below the publisher's; empty when the title names none.
bool ProductKeyParts(String& publisher, String& title)
{
    const ApplicationSettings* settings = GetApplicationSettings();
    if (!settings)
        return false;
    publisher = ToSinglePathComponent(settings->publisherName);
    title = ToSinglePathComponent(settings->titleName);
    if (publisher.empty())
        return false;
    // A title that was given but reduced to nothing must not fall back to the
    // publisher's key, which holds every other title of the publisher.
    return settings->titleName.empty() || !title.empty();
}

uint32_t QueryOne(const String& key, const String& valueName, uint32_t& type, void* buffer, uint32_t& size)
{
    String data;
    if (!UserKeyStore::ReadValue(key.c_str(), valueName.c_str(), type, data))
        return kPreferenceQueryNotFound;
    const uint32_t capacity = size;
    size = uint32_t(data.size());
    if (!buffer)
        return kPreferenceQueryOk;
    if (data.size() > capacity)
        return kPreferenceQueryMoreData;
    std::memcpy(buffer, data.data(), data.size());
    return kPreferenceQueryOk;
}

// A fixed-size read: only a byte or number value of exactly the size counts.
bool QueryExact(const String& name, void* buffer, uint32_t expectedSize)
{
    const String key = RegistryPreferences::OpenKey(false);
    if (key.empty())
        return false;
    uint32_t type = 0;
    uint32_t size = expectedSize;
    const uint32_t status = RegistryPreferences::QueryValue(key, name, type, buffer, size);
    return status == kPreferenceQueryOk && (type == kPreferenceTypeBytes || type == kPreferenceTypeNumber) &&
           size == expectedSize;
}

bool WriteHashed(const String& name, uint32_t type, const void* data, size_t size, bool& written)
{
    written = false;
    const String key = RegistryPreferences::OpenKey(true);
    if (key.empty())
        return false;
    written = UserKeyStore::WriteValue(key.c_str(), HashPreferenceKey(name).c_str(), type, data, size);
    return true;
}

} // namespace

String HashPreferenceKey(const String& name)
{
    uint32_t h = 5381;
    for (char c : name)
        h = (h * 33u) ^ uint32_t(int32_t(static_cast<signed char>(c)));
    char digits[16];
    std::snprintf(digits, sizeof(digits), "%u", h);
    String result(name);
    result.append(kPreferenceHashSeparator);
    result.append(digits);
    return result;
}

String GetPreferencesKeyPath()
{
    String publisher;
    String title;
    if (!ProductKeyParts(publisher, title))
        return String();
    String path;
    BuildPreferencesKeyPath(path, publisher, title);
    return path;
}

String RegistryPreferences::OpenKey(bool forWriting)
{
    const String path = GetPreferencesKeyPath();
    if (path.empty() || !ConvertsToUtf16(path))
        return String();
    const bool open = forWriting ? UserKeyStore::CreateKey(path.c_str()) : UserKeyStore::KeyExists(path.c_str());
    return open ? path : String();
}

uint32_t RegistryPreferences::QueryValue(const String& key, const String& name, uint32_t& type, void* buffer,
                                         uint32_t& size)
{
    const uint32_t capacity = size;
    const uint32_t status = QueryOne(key, HashPreferenceKey(name), type, buffer, size);
    if (status == kPreferenceQueryOk)
        return status;
    size = capacity;
    return QueryOne(key, name, type, buffer, size);
}

bool RegistryPreferences::ValueExists(const String& key, const String& name)
{
    uint32_t type = 0;
    uint32_t size = 0;
    return QueryValue(key, name, type, nullptr, size) == kPreferenceQueryOk;
}

void RegistryPreferences::DeleteValue(const String& key, const String& name)
{
    UserKeyStore::DeleteValue(key.c_str(), name.c_str());
}

bool RegistryPreferences::HasKey(const String& name)
{
    const String key = OpenKey(false);
    return !key.empty() && ValueExists(key, name);
}

int32_t RegistryPreferences::GetInt(const String& name, int32_t defaultValue)
{
    int32_t value = 0;
    return QueryExact(name, &value, sizeof(value)) ? value : defaultValue;
}

float RegistryPreferences::GetFloat(const String& name, float defaultValue)
{
    double value = defaultValue;
    return QueryExact(name, &value, sizeof(value)) ? float(value) : defaultValue;
}

String RegistryPreferences::GetString(const String& name, const String& defaultValue)
{
    const String key = OpenKey(false);
    if (key.empty())
        return defaultValue;
    uint32_t type = 0;
    uint32_t size = 0;
    if (QueryValue(key, name, type, nullptr, size) != kPreferenceQueryOk || size == 0)
        return defaultValue;
    // A damaged store must not make us allocate what its file cannot hold.
    const int64_t fileSize = UserKeyStore::GetKeyFileSize(key.c_str());
    if (fileSize < 0 || int64_t(size) > fileSize || size >= 0xFFFFFFFFu)
        return defaultValue;
    char* buffer = static_cast<char*>(AllocateTagged(size + 1, MemoryCategory::Temporary, 16, __FILE__, __LINE__));
    if (!buffer)
        return defaultValue;
    std::memset(buffer, 0, size + 1);
    String result = defaultValue;
    const uint32_t firstType = type;
    uint32_t got = size;
    if ((firstType == kPreferenceTypeBytes || firstType == kPreferenceTypeText) &&
        QueryValue(key, name, type, buffer, got) == kPreferenceQueryOk && type == firstType)
    {
        bool accepted = true;
        // Text values written by other programs are taken only while they
        // are plain ASCII.
        if (type == kPreferenceTypeText)
        {
            for (uint32_t i = 0; i < got && accepted; ++i)
                accepted = (static_cast<unsigned char>(buffer[i]) & 0x80) == 0;
        }
        if (accepted)
            result = String(buffer);
    }
    FreeTagged(buffer, MemoryCategory::Temporary);
    return result;
}

bool RegistryPreferences::SetInt(const String& name, int32_t value)
{
    bool written = false;
    return WriteHashed(name, kPreferenceTypeNumber, &value, sizeof(value), written);
}

bool RegistryPreferences::SetFloat(const String& name, float value)
{
    // Stored as a double, as the readers of these values expect.
    const double stored = value;
    bool written = false;
    return WriteHashed(name, kPreferenceTypeNumber, &stored, sizeof(stored), written);
}

bool RegistryPreferences::SetString(const String& name, const String& value)
{
    bool written = false;
    return WriteHashed(name, kPreferenceTypeBytes, value.c_str(), std::strlen(value.c_str()) + 1, written) &&
           written;
}

void RegistryPreferences::DeleteKey(const String& name)
{
    const String key = OpenKey(true);
    if (key.empty())
        return;
    DeleteValue(key, HashPreferenceKey(name));
    DeleteValue(key, name);
}

void RegistryPreferences::DeleteAll()
{
    const ApplicationSettings* settings = GetApplicationSettings();
    if (!settings)
        return;
    const String publisher = ToSinglePathComponent(settings->publisherName);
    const String title = ToSinglePathComponent(settings->titleName);
    String path;
    BuildPreferencesKeyPath(path, publisher, String());
    if (!ConvertsToUtf16(path))
    {
        LogMessage("The preferences key path is not valid text; nothing was deleted.", 0, "",
                   kPreferencesKeyPathUnconvertibleLine, 1);
        return;
    }
    if (!ConvertsToUtf16(title))
    {
        LogMessage("The product name of the preferences is not valid text; nothing was deleted.", 0, "",
                   kPreferencesTitleUnconvertibleLine, 1);
        return;
    }
    // A publisher or title with nothing usable left names no key of ours.
    if (publisher.empty() || (!settings->titleName.empty() && title.empty()))
        return;
    UserKeyStore::DeleteTree(path.c_str(), title.c_str());
}

bool ReadRegistryFlag(const String& name, bool defaultValue)
{
    const String text = RegistryPreferences::GetString(name, String());
    if (text == kRegistryFlagTrueText)
        return true;
    if (text == kRegistryFlagFalseText)
        return false;
    return defaultValue;
}

bool WriteRegistryFlag(const String& name, bool value)
{
    return RegistryPreferences::SetString(name, value ? kRegistryFlagTrueText : kRegistryFlagFalseText);
}
