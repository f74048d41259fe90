#include "app/screen/SystemInformationQueries.h"

#include "platform/common/Sha1HexDigest.h"
#include "core/log/LogMessage.h"
#include "core/text/UnicodeConversion.h"
#include "platform/windows/RegistryStore.h"
#include "platform/windows/UserEnvironment.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

const SystemInformationSources kSystemSources = {ConnectWmi, GetProcessorName, GetPhysicalMemoryMB,
                                                 GetSystemComputerName, QuerySystemAdapterMemory};

std::mutex s_Lock;
const SystemInformationSources* s_Sources = &kSystemSources;
String s_MachineIdentifier;
String s_MachineModel;
String s_ComputerName;

// The hardware texts behind the identifier, in order; the last one is read
// only when the others gave something.
struct ClassProperty
{
    const char* className;
    const char* propertyName;
};
const ClassProperty kIdentifierSources[] = {
    {"Machine", "Identifier"},
    {"Machine", "BoardManufacturer"},
    {"Machine", "BoardProduct"},
    {"Processor", "Name"},
};
const ClassProperty kIdentifierLastSource = {"Machine", "Model"};

// Where the video device map keeps its entries on the original system.
constexpr const char* kVideoDeviceMapKey = "HARDWARE\\DEVICEMAP\\VIDEO";
constexpr const char* kVideoDeviceValuePrefix = "\\Device\\Video";
constexpr const char* kMachineHivePrefix = "\\Registry\\Machine";
constexpr const char* kVideoKeySuffix = "\\Memory";
constexpr const char* kVideoMemoryValue = "HardwareInformation.MemorySize";
constexpr const char* kVideoDescriptionValue = "HardwareInformation.Chip";
constexpr const char* kGenericDescription = "VGA";

Utf16Array Wide(const char* text)
{
    Utf16Array units(MemoryCategory::Temporary);
    for (const char* c = text; *c; ++c)
        units.PushBack(uint16_t(static_cast<unsigned char>(*c)));
    units.PushBack(0);
    return units;
}

String PropertyText(const WmiObject& instance, const char* propertyName)
{
    return GetWmiPropertyText(&instance, Wide(propertyName).data());
}

String FormatGuid(const uint8_t bytes[16])
{
    char text[40];
    std::snprintf(text, sizeof(text),
                  "{%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X}", bytes[3], bytes[2],
                  bytes[1], bytes[0], bytes[5], bytes[4], bytes[7], bytes[6], bytes[8], bytes[9], bytes[10],
                  bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
    return String(text);
}

int32_t ReadRegistryVideoMemory(String& sourceText)
{
    for (int device = 0; device < 8; ++device)
    {
        char name[32];
        std::snprintf(name, sizeof(name), "%s%d", kVideoDeviceValuePrefix, device);
        const String path = ReadRegistryValue(kRegistryLocalMachine, kVideoDeviceMapKey, name, "");
        const size_t prefix = std::strlen(kMachineHivePrefix);
        const char* found = std::strstr(path.c_str(), kMachineHivePrefix);
        if (!found)
            continue;
        String key(found + prefix);
        while (!key.empty() && key[0] == '\\')
            key.erase(0, 1);
        key.append(kVideoKeySuffix);
        uint32_t type = 0;
        String data;
        if (!ReadRegistryRawValue(kRegistryLocalMachine, key.c_str(), kVideoMemoryValue, type, data) ||
            data.size() < 4)
            continue;
        uint32_t bytes = 0;
        std::memcpy(&bytes, data.data(), sizeof(bytes));
        if (bytes == 0)
            continue;
        const String description = ReadRegistryValue(kRegistryLocalMachine, key.c_str(), kVideoDescriptionValue, "");
        if (description == kGenericDescription)
            continue;
        sourceText = kVideoMemoryFromRegistry;
        return int32_t(bytes >> 20);
    }
    return 0;
}

} // namespace

void SetSystemInformationSources(const SystemInformationSources* sources)
{
    std::lock_guard<std::mutex> lock(s_Lock);
    s_Sources = sources ? sources : &kSystemSources;
    s_MachineIdentifier.clear();
    s_MachineModel.clear();
    s_ComputerName.clear();
}

String QueryWmiClassValues(const WmiServices* services, const char* className, const char* propertyName)
{
    struct Collect
    {
        const char* propertyName;
        std::vector<String> values;
    } collect{propertyName, {}};
    if (!services)
        return String();
    const bool listed = services->EnumerateInstances(
        Wide(className).data(),
        [](void* context, const WmiObject& instance) {
            Collect& c = *static_cast<Collect*>(context);
            String value = PropertyText(instance, c.propertyName);
            if (!value.empty())
                c.values.push_back(value);
        },
        &collect);
    String text;
    if (!listed)
        return text;
    std::sort(collect.values.begin(), collect.values.end());
    for (const String& value : collect.values)
        text.append(value);
    return text;
}

String GetOrCreateStoredGuid()
{
    String text = ReadRegistryValue(kRegistryCurrentUser, kMachineGuidKey, kMachineGuidValue, "");
    if (text.empty())
    {
        uint8_t bytes[16];
        if (NativeNewGuid(bytes))
        {
            const String made = FormatGuid(bytes);
            if (WriteRegistryValue(kRegistryCurrentUser, kMachineGuidKey, kMachineGuidValue, made.c_str()))
                text = made;
        }
    }
    return text.empty() ? String(kFallbackMachineGuid) : text;
}

String GetMachineIdentifier()
{
    std::lock_guard<std::mutex> lock(s_Lock);
    if (!s_MachineIdentifier.empty())
        return s_MachineIdentifier;
    String text;
    WmiServices* services = nullptr;
    if (s_Sources->connectManagement && s_Sources->connectManagement(services) && services)
    {
        for (const ClassProperty& source : kIdentifierSources)
            text.append(QueryWmiClassValues(services, source.className, source.propertyName));
        if (!text.empty())
            text.append(QueryWmiClassValues(services, kIdentifierLastSource.className,
                                            kIdentifierLastSource.propertyName));
    }
    if (text.empty())
        text = GetOrCreateStoredGuid();
    s_MachineIdentifier = Sha1HexDigest(text.data(), text.size());
    return s_MachineIdentifier;
}

String GetMachineModel()
{
    std::lock_guard<std::mutex> lock(s_Lock);
    if (!s_MachineModel.empty())
        return s_MachineModel;
    String model;
    WmiServices* services = nullptr;
    if (s_Sources->connectManagement && s_Sources->connectManagement(services) && services)
    {
        String maker = QueryWmiClassValues(services, "Machine", "Manufacturer");
        String name = QueryWmiClassValues(services, "Machine", "Model");
        if (!maker.empty() && name.empty())
            name = kUnknownModelText;
        if (!name.empty())
            model = maker.empty() ? name : maker + " (" + name + ")";
    }
    if (model.empty())
    {
        const String processor = s_Sources->processorDescription ? s_Sources->processorDescription() : String();
        const uint32_t memory = s_Sources->physicalMemoryMB ? s_Sources->physicalMemoryMB() : 0;
        char text[64];
        std::snprintf(text, sizeof(text), " %u MB", memory);
        model = processor + text;
    }
    s_MachineModel = model;
    return s_MachineModel;
}

String GetComputerNameUtf8()
{
    std::lock_guard<std::mutex> lock(s_Lock);
    if (!s_ComputerName.empty())
        return s_ComputerName;
    String name;
    if (!s_Sources->computerName || !s_Sources->computerName(name) || name.empty())
        return String(kUnknownComputerName);
    s_ComputerName = name;
    return s_ComputerName;
}

bool QueryVideoControllerProperty(int index, const char* propertyName, String& value)
{
    if (index < 0 || !propertyName)
        return false;
    const SystemInformationSources* sources;
    {
        std::lock_guard<std::mutex> lock(s_Lock);
        sources = s_Sources;
    }
    WmiServices* services = nullptr;
    if (!sources->connectManagement || !sources->connectManagement(services) || !services)
        return false;
    struct Search
    {
        int skip;
        const char* propertyName;
        String* value;
        bool found;
    } search{index, propertyName, &value, false};
    services->EnumerateInstances(
        Wide(kVideoControllerClass).data(),
        [](void* context, const WmiObject& instance) {
            Search& s = *static_cast<Search*>(context);
            if (s.found || s.skip-- > 0)
                return;
            uint16_t type = 0;
            String text;
            s.found = instance.GetProperty(Wide(s.propertyName).data(), type, text) && type != kVariantNull;
            if (s.found)
                *s.value = text;
        },
        &search);
    return search.found;
}

bool GetVideoControllerString(int index, String& text)
{
    String value;
    text.clear();
    if (!QueryVideoControllerProperty(index, kVideoControllerNameProperty, value))
        return false;
    // Cut at a character boundary.
    size_t length = value.size() < kVideoControllerTextLimit ? value.size() : kVideoControllerTextLimit;
    while (length > 0 && length < value.size() && (static_cast<unsigned char>(value[length]) & 0xC0) == 0x80)
        --length;
    text.assign(value.data(), length);
    return !text.empty();
}

int32_t GetVideoMemorySizeMB(uintptr_t monitor, String& sourceText)
{
    AdapterMemorySizes sizes;
    const SystemInformationSources* sources;
    {
        std::lock_guard<std::mutex> lock(s_Lock);
        sources = s_Sources;
    }
    if (sources->queryAdapterMemory && sources->queryAdapterMemory(monitor, sizes) == 0)
    {
        sourceText = kVideoMemoryFromAdapter;
        uint64_t megabytes = sizes.dedicatedVideo >> 20;
        // Small dedicated memory is helped out by half of the shared memory.
        if (megabytes != 0 && sizes.dedicatedVideo < 0x20000000u)
            megabytes += sizes.sharedSystem >> 21;
        if (megabytes != 0)
            return int32_t(std::min<uint64_t>(megabytes, INT32_MAX));
        if (sizes.dedicatedSystem >= (1u << 20))
            return int32_t(std::min<uint64_t>(sizes.dedicatedSystem >> 20, INT32_MAX));
        if (sizes.sharedSystem >= (1u << 20))
            return int32_t(std::min<uint64_t>(sizes.sharedSystem >> 20, INT32_MAX));
    }
    const int32_t fromRegistry = ReadRegistryVideoMemory(sourceText);
    if (fromRegistry > 0)
        return fromRegistry;
    sourceText = kVideoMemoryFallback;
    return kFallbackVideoMemoryMB;
}

bool GetDisplayDriverVersion(int32_t adapter, String& text)
{
    return QuerySystemDisplayDriverVersion(adapter, text);
}

uint32_t GetWindowsVersionCode()
{
    OSVersionRecord record;
    if (!QuerySystemVersion(record) || record.platformId != kPlatformNT)
        return 0;
    return record.major * 10 + record.minor % 10;
}
