#include "platform/windows/RegistryValues.h"

#include "platform/windows/RegistryStore.h"
#include "platform/windows/TextConversion.h"

#include <cstdlib>
#include <cstring>

namespace {

// UTF-8 of a zero-terminated UTF-16 text (empty for null).
String WideToStoreText(const uint16_t* text)
{
    String result;
    if (!text || !text[0])
        return result;
    const int bytes = SystemWideToMultiByte(kCodePageUtf8, text, -1, nullptr, 0);
    if (bytes <= 1)
        return result;
    result.resize(size_t(bytes));
    SystemWideToMultiByte(kCodePageUtf8, text, -1, result.data(), bytes);
    result.resize(size_t(bytes - 1));
    return result;
}

// UTF-16 units of UTF-8 bytes, a terminator appended when asked.
void StoreTextToWide(const char* text, size_t length, Utf16Array& out, bool terminate)
{
    out.ResizeUninitialized(0);
    if (length > 0)
    {
        const int units = SystemMultiByteToWide(kCodePageUtf8, text, int(length), nullptr, 0);
        if (units > 0 && out.ResizeUninitialized(uint32_t(units)))
            SystemMultiByteToWide(kCodePageUtf8, text, int(length), out.data(), units);
    }
    if (terminate)
        out.PushBack(0);
}

void CopyWide(const uint16_t* text, Utf16Array& out)
{
    out.ResizeUninitialized(0);
    for (const uint16_t* p = text; p && *p; ++p)
        out.PushBack(*p);
}

bool ReadValue(uint32_t root, const uint16_t* subkey, const uint16_t* valueName, uint32_t& type, String& data)
{
    const String key = WideToStoreText(subkey);
    const String name = WideToStoreText(valueName);
    return ReadRegistryRawValue(root, key.c_str(), name.c_str(), type, data);
}

bool IsStringType(uint32_t type)
{
    return type == kRegistryTypeString || type == kRegistryTypeExpandableString ||
           type == kRegistryTypeMultiString;
}

} // namespace

bool ReadRegistryDword(uint32_t root, const uint16_t* subkey, const uint16_t* valueName, uint32_t* value,
                       bool view32)
{
    (void)view32;
    uint32_t type = 0;
    String data;
    if (!value || !ReadValue(root, subkey, valueName, type, data))
        return false;
    if ((type != kRegistryTypeBinary && type != kRegistryTypeDword) || data.size() != sizeof(uint32_t))
        return false;
    std::memcpy(value, data.data(), sizeof(uint32_t));
    return true;
}

bool ReadRegistryString(uint32_t root, const uint16_t* subkey, const uint16_t* valueName, Utf16Array& value,
                        bool view32)
{
    (void)view32;
    value.ResizeUninitialized(0);
    uint32_t type = 0;
    String data;
    if (!ReadValue(root, subkey, valueName, type, data) || !IsStringType(type))
        return false;
    // The value as the registry hands it out: UTF-16 with its terminator,
    // which must fit the read buffer.
    Utf16Array units(MemoryCategory::Temporary);
    StoreTextToWide(data.data(), data.size(), units, true);
    if (units.size() * sizeof(uint16_t) > kRegistryValueBufferBytes)
        return false;
    if (type == kRegistryTypeExpandableString)
    {
        if (ExpandEnvironmentReferences(units.data(), value, kRegistryExpandedUnits))
            return true;
    }
    for (uint32_t i = 0; i + 1 < units.size(); ++i)
        value.PushBack(units[i]);
    return true;
}

void ReadRegistryStringAnyRoot(Utf16Array& value, const uint16_t* subkey, const uint16_t* valueName,
                               const uint16_t* defaultValue, bool view32)
{
    for (uint32_t root : {kRegistryCurrentUser, kRegistryLocalMachine, kRegistryClassesRoot})
    {
        if (ReadRegistryString(root, subkey, valueName, value, view32))
            return;
    }
    CopyWide(defaultValue, value);
}

bool WriteRegistryString(uint32_t root, const uint16_t* subkey, const uint16_t* valueName, const uint16_t* text,
                         bool view32)
{
    (void)view32;
    if (!text)
        return false;
    const String key = WideToStoreText(subkey);
    const String name = WideToStoreText(valueName);
    const String data = WideToStoreText(text);
    return WriteRegistryRawValue(root, key.c_str(), name.c_str(), kRegistryTypeString, data.data(), data.size());
}

int32_t GetRegistryInt(const char* subkey, const char* valueName, int32_t defaultValue, bool view32)
{
    Utf16Array key(MemoryCategory::Temporary);
    Utf16Array name(MemoryCategory::Temporary);
    StoreTextToWide(subkey, subkey ? std::strlen(subkey) : 0, key, true);
    StoreTextToWide(valueName, valueName ? std::strlen(valueName) : 0, name, true);
    uint32_t value = 0;
    for (uint32_t root : {kRegistryCurrentUser, kRegistryLocalMachine})
    {
        if (ReadRegistryDword(root, key.data(), name.data(), &value, view32))
            return int32_t(value);
    }
    return defaultValue;
}

bool SetRegistryString(const char* subkey, const char* valueName, const char* value, bool view32)
{
    if (!value)
        return false;
    Utf16Array key(MemoryCategory::Temporary);
    Utf16Array name(MemoryCategory::Temporary);
    Utf16Array text(MemoryCategory::Temporary);
    StoreTextToWide(subkey, subkey ? std::strlen(subkey) : 0, key, true);
    StoreTextToWide(valueName, valueName ? std::strlen(valueName) : 0, name, true);
    StoreTextToWide(value, std::strlen(value), text, true);
    return WriteRegistryString(kRegistryCurrentUser, key.data(), name.data(), text.data(), view32);
}

String GetRegistryString(const char* subkey, const char* valueName, const char* defaultValue, bool view32)
{
    Utf16Array key(MemoryCategory::Temporary);
    Utf16Array name(MemoryCategory::Temporary);
    Utf16Array fallback(MemoryCategory::Temporary);
    Utf16Array value(MemoryCategory::Temporary);
    StoreTextToWide(subkey, subkey ? std::strlen(subkey) : 0, key, true);
    StoreTextToWide(valueName, valueName ? std::strlen(valueName) : 0, name, true);
    StoreTextToWide(defaultValue, defaultValue ? std::strlen(defaultValue) : 0, fallback, true);
    ReadRegistryStringAnyRoot(value, key.data(), name.data(), fallback.data(), view32);
    // By length: a multi-string keeps the terminators between its parts.
    String result;
    if (value.empty())
        return result;
    const int bytes = SystemWideToMultiByte(kCodePageUtf8, value.data(), int(value.size()), nullptr, 0);
    if (bytes > 0)
    {
        result.resize(size_t(bytes));
        SystemWideToMultiByte(kCodePageUtf8, value.data(), int(value.size()), result.data(), bytes);
    }
    return result;
}

bool ExpandEnvironmentReferences(const uint16_t* text, Utf16Array& expanded, uint32_t capacity)
{
    expanded.ResizeUninitialized(0);
    if (!text)
        return false;
    const String source = WideToStoreText(text);
    String result;
    size_t position = 0;
    while (position < source.size())
    {
        const size_t open = source.find('%', position);
        const size_t close = open == String::npos ? String::npos : source.find('%', open + 1);
        if (close == String::npos)
        {
            result.append(source.data() + position, source.size() - position);
            break;
        }
        result.append(source.data() + position, open - position);
        const String name(source.data() + open + 1, close - open - 1);
        const char* value = name.empty() ? nullptr : std::getenv(name.c_str());
        if (value)
        {
            result.append(value);
            position = close + 1;
        }
        else
        {
            // An unknown reference stays; its closing '%' may open the next one.
            result.append(source.data() + open, close - open);
            position = close;
        }
    }
    StoreTextToWide(result.data(), result.size(), expanded, false);
    if (expanded.size() + 1 > capacity)
    {
        expanded.ResizeUninitialized(0);
        return false;
    }
    return true;
}
