#include "platform/windows/SystemInformation.h"

#include "platform/windows/RegistryStore.h"
#include "platform/windows/RegistryValues.h"
#include "platform/windows/SystemServices.h"
#include "platform/windows/TextConversion.h"
#include "platform/windows/UserEnvironment.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include <sys/utsname.h>
#include <unistd.h>

namespace {

void SetWideText(uint16_t* out, size_t capacity, const char* text)
{
    std::memset(out, 0, capacity * sizeof(uint16_t));
    if (text && text[0])
        SystemMultiByteToWide(kCodePageUtf8, text, -1, out, int(capacity - 1));
}

bool LinuxVersionQuery(OSVersionRecord& record)
{
    std::memset(&record, 0, sizeof(record));
    record.size = sizeof(record);
    struct utsname name;
    if (uname(&name) != 0)
        return false;
    unsigned major = 0;
    unsigned minor = 0;
    unsigned patch = 0;
    if (std::sscanf(name.release, "%u.%u.%u", &major, &minor, &patch) < 2)
        return false;
    record.major = major;
    record.minor = minor;
    record.build = patch;
    record.platformId = kPlatformLinux;
    record.productType = 1;
    return true;
}

bool LinuxVersionIsAtLeast(uint32_t major, uint32_t minor, uint16_t servicePackMajor)
{
    OSVersionRecord record;
    if (!LinuxVersionQuery(record))
        return false;
    if (record.major != major)
        return record.major > major;
    if (record.minor != minor)
        return record.minor > minor;
    return record.servicePackMajor >= servicePackMajor;
}

const OSVersionSources kSystemSources = {LinuxVersionQuery, LinuxVersionIsAtLeast};

std::once_flag s_VersionOnce;
OSVersionCache s_VersionCache;

// (platform, major, minor) to a name; the last entry is the default.
struct SystemName
{
    uint32_t platform;
    uint32_t minMajor;
    uint32_t maxMajor;
    int32_t minor; // -1: any
    const char* name;
};

const SystemName kSystemNames[] = {
    {1, 4, 4, -1, "Windows 9x"},        {2, 0, 4, -1, "Windows NT"},         {2, 5, 5, 0, "Windows 2000"},
    {2, 5, 5, 1, "Windows XP"},         {2, 5, 5, 2, "Windows Server 2003"}, {2, 6, 6, 0, "Windows Vista"},
    {2, 6, 6, 1, "Windows 7"},          {2, 6, 6, 2, "Windows 8"},           {2, 6, 6, 3, "Windows 8.1"},
    {2, 10, 10, 0, "Windows 10"},       {3, 0, 0xFFFFFFFFu, -1, "Windows CE"},
};
constexpr const char* kDefaultSystemName = "Linux";
// Name, service pack, major.minor.build and bit width.
constexpr const char* kDescriptionPattern = "%1 %2 (%3.%4.%5) %6";

String s_MemoryTablePath("/proc/meminfo");
std::mutex s_MemoryTableLock;

bool IsSpace(char c)
{
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

// The language table of the script interface, by primary language id.
struct LanguageEntry
{
    int32_t primaryLanguage;
    int32_t systemLanguage;
};
const LanguageEntry kSystemLanguages[] = {
    {1, 1},   {2, 4},   {3, 5},   {4, 6},   {5, 7},   {6, 8},   {7, 15},  {8, 16},  {9, 10},  {10, 34},
    {11, 13}, {12, 14}, {13, 17}, {14, 18}, {15, 19}, {16, 21}, {17, 22}, {18, 23}, {19, 9},  {20, 26},
    {21, 27}, {22, 28}, {24, 29}, {25, 30}, {26, 31}, {27, 32}, {29, 35}, {30, 36}, {31, 37}, {33, 20},
    {34, 38}, {35, 3},  {36, 33}, {37, 11}, {38, 24}, {39, 25}, {42, 39}, {45, 2},  {54, 0},  {56, 12},
};

} // namespace

bool ComputeOSVersionInfo(const OSVersionSources& sources, OSVersionCache& cache, OSVersionRecord& record)
{
    const bool answered = sources.query && sources.query(record);
    // Only the NT line reports an older version than it is; every other
    // answer, and an NT answer below 6.2, stands as given.
    if (answered && (record.platformId != kPlatformNT || record.major < 6 || (record.major == 6 && record.minor < 2)))
        return true;
    if (cache.state == OSVersionCache::NotComputed)
    {
        std::memset(&cache.record, 0, sizeof(cache.record));
        cache.record.platformId = kPlatformNT;
        cache.record.build = 0;
        cache.state = OSVersionCache::Unavailable;
        static const uint32_t kCandidates[][2] = {{10, 0}, {6, 3}, {6, 2}};
        for (const auto& candidate : kCandidates)
        {
            if (sources.isAtLeast && sources.isAtLeast(candidate[0], candidate[1], 0))
            {
                cache.record.major = candidate[0];
                cache.record.minor = candidate[1];
                cache.state = OSVersionCache::Valid;
                break;
            }
        }
    }
    if (cache.state != OSVersionCache::Valid)
        return false;
    record = cache.record;
    return true;
}

bool GetOSVersionInfo(OSVersionRecord& record)
{
    // The cache is filled under the once-flag; afterwards it is only read.
    std::call_once(s_VersionOnce, [] {
        OSVersionRecord first;
        ComputeOSVersionInfo(kSystemSources, s_VersionCache, first);
    });
    OSVersionCache cache = s_VersionCache;
    if (cache.state == OSVersionCache::NotComputed)
        cache.state = OSVersionCache::Unavailable;
    return ComputeOSVersionInfo(kSystemSources, cache, record);
}

bool IsWindowsVersionOrGreater(uint32_t major, uint32_t minor, uint16_t servicePackMajor)
{
    return kSystemSources.isAtLeast(major, minor, servicePackMajor);
}

bool QuerySystemVersion(OSVersionRecord& record)
{
    return kSystemSources.query(record);
}

String DescribeOperatingSystem(bool haveVersion, const OSVersionRecord& record, bool emulated64)
{
    if (!haveVersion)
        return String(kUnknownSystemVersionText);
    const char* name = kDefaultSystemName;
    for (const SystemName& entry : kSystemNames)
    {
        if (entry.platform == record.platformId && record.major >= entry.minMajor && record.major <= entry.maxMajor &&
            (entry.minor < 0 || uint32_t(entry.minor) == record.minor))
        {
            name = entry.name;
            break;
        }
    }
    uint16_t pattern[32];
    uint16_t wideName[64];
    uint16_t numbers[3][16];
    uint16_t width[8];
    SetWideText(pattern, 32, kDescriptionPattern);
    SetWideText(wideName, 64, name);
    const uint32_t values[3] = {record.major, record.minor, record.build & 0xFFFF};
    for (int i = 0; i < 3; ++i)
    {
        char digits[16];
        std::snprintf(digits, sizeof(digits), "%u", values[i]);
        SetWideText(numbers[i], 16, digits);
    }
    SetWideText(width, 8, emulated64 ? "64bit" : "32bit");
    uint16_t servicePack[129];
    std::memcpy(servicePack, record.servicePack, sizeof(record.servicePack));
    servicePack[128] = 0;
    Utf16Array message(MemoryCategory::Temporary);
    FormatWideMessage(message, pattern, {wideName, servicePack, numbers[0], numbers[1], numbers[2], width});
    String result;
    Utf16ArrayToString(message, result);
    return result;
}

String GetOperatingSystemDescription()
{
    OSVersionRecord record;
    const bool haveVersion = GetOSVersionInfo(record);
    // There is no 32-bit emulation layer to ask; a 64-bit build runs on a
    // 64-bit system, which is what the width tells.
    constexpr bool kSixtyFourBitSystem = sizeof(void*) == 8;
    return DescribeOperatingSystem(haveVersion, record, kSixtyFourBitSystem);
}

uint32_t PhysicalMemoryMBOfBytes(uint64_t bytes)
{
    return uint32_t((bytes + 0xFFFFF) >> 20);
}

void SetMemoryTablePath(const char* path)
{
    std::lock_guard<std::mutex> lock(s_MemoryTableLock);
    s_MemoryTablePath = path && path[0] ? path : "/proc/meminfo";
}

uint32_t GetPhysicalMemoryMB()
{
    String path;
    {
        std::lock_guard<std::mutex> lock(s_MemoryTableLock);
        path = s_MemoryTablePath;
    }
    FILE* file = std::fopen(path.c_str(), "r");
    if (!file)
        return 0;
    char line[256];
    uint64_t bytes = 0;
    bool found = false;
    while (std::fgets(line, sizeof(line), file))
    {
        unsigned long long kilobytes = 0;
        if (std::sscanf(line, "MemTotal: %llu kB", &kilobytes) == 1)
        {
            bytes = uint64_t(kilobytes) * 1024;
            found = true;
            break;
        }
    }
    std::fclose(file);
    return found ? PhysicalMemoryMBOfBytes(bytes) : 0;
}

int32_t GetProcessorFrequencyMHz()
{
    return GetRegistryInt(kProcessorDescriptionKey, kProcessorClockValue, 0, false);
}

String GetProcessorName()
{
    const String raw = GetRegistryString(kProcessorDescriptionKey, kProcessorNameValue, kUnknownProcessorName, false);
    // Leading white space goes, a run keeps its last character, so a trailing
    // run leaves one.
    String name;
    for (size_t i = 0; i < raw.size(); ++i)
    {
        if (!IsSpace(raw[i]))
            name.push_back(raw[i]);
        else if (!name.empty() && (i + 1 == raw.size() || !IsSpace(raw[i + 1])))
            name.push_back(raw[i]);
    }
    return name;
}

int32_t SystemLanguageOfPrimaryLanguage(int32_t primaryLanguage)
{
    const int32_t id = primaryLanguage & 0x3FF;
    for (const LanguageEntry& entry : kSystemLanguages)
    {
        if (entry.primaryLanguage == id)
            return entry.systemLanguage;
    }
    return kSystemLanguageUnknown;
}

int32_t GetSystemLanguage()
{
    return SystemLanguageOfPrimaryLanguage(GetUserPrimaryLanguage());
}

const uint16_t kWmiMachineClass[] = {'M', 'a', 'c', 'h', 'i', 'n', 'e', 0};
const uint16_t kWmiProcessorClass[] = {'P', 'r', 'o', 'c', 'e', 's', 's', 'o', 'r', 0};

namespace {

std::mutex s_HardwareRootLock;
String s_HardwareRoot("/");

String HardwarePath(const char* relative)
{
    std::lock_guard<std::mutex> lock(s_HardwareRootLock);
    String path = s_HardwareRoot;
    if (path.empty() || path[path.size() - 1] != '/')
        path.push_back('/');
    path.append(relative);
    return path;
}

// The first line of a small text file; empty when it cannot be read.
String ReadFirstLine(const String& path)
{
    String text;
    FILE* file = std::fopen(path.c_str(), "r");
    if (!file)
        return text;
    char line[512];
    if (std::fgets(line, sizeof(line), file))
    {
        size_t length = std::strlen(line);
        while (length > 0 && (line[length - 1] == '\n' || line[length - 1] == '\r'))
            --length;
        text.assign(line, length);
    }
    std::fclose(file);
    return text;
}

bool SameName(const uint16_t* a, const char* b)
{
    for (; *a && *b; ++a, ++b)
    {
        if (*a != uint16_t(static_cast<unsigned char>(*b)))
            return false;
    }
    return *a == 0 && *b == 0;
}

bool SameName(const uint16_t* a, const uint16_t* b)
{
    for (; *a && *a == *b; ++a, ++b)
    {
    }
    return *a == *b;
}

struct FileProperty
{
    const char* name;
    const char* path;
};

// One instance whose properties are the first lines of files.
class FileBackedObject : public WmiObject
{
public:
    FileBackedObject(const FileProperty* properties, size_t count) : m_Properties(properties), m_Count(count) {}
    bool GetProperty(const uint16_t* name, uint16_t& variantType, String& text) const override
    {
        for (size_t i = 0; i < m_Count; ++i)
        {
            if (!SameName(name, m_Properties[i].name))
                continue;
            text = ReadFirstLine(HardwarePath(m_Properties[i].path));
            variantType = text.empty() ? kVariantNull : kVariantString;
            return true;
        }
        return false;
    }

private:
    const FileProperty* m_Properties;
    size_t m_Count;
};

class ProcessorObject : public WmiObject
{
public:
    bool GetProperty(const uint16_t* name, uint16_t& variantType, String& text) const override
    {
        if (!SameName(name, "Name"))
            return false;
        text = GetProcessorName();
        variantType = kVariantString;
        return true;
    }
};

const FileProperty kMachineProperties[] = {
    {"Identifier", "etc/machine-id"},
    {"Manufacturer", "sys/class/dmi/id/sys_vendor"},
    {"Model", "sys/class/dmi/id/product_name"},
    {"BoardManufacturer", "sys/class/dmi/id/board_vendor"},
    {"BoardProduct", "sys/class/dmi/id/board_name"},
};

class HardwareDescriptionServices : public WmiServices
{
public:
    bool EnumerateInstances(const uint16_t* className, void (*visit)(void* context, const WmiObject& instance),
                            void* context) const override
    {
        if (SameName(className, kWmiMachineClass))
        {
            const FileBackedObject machine(kMachineProperties, sizeof(kMachineProperties) / sizeof(kMachineProperties[0]));
            visit(context, machine);
            return true;
        }
        if (SameName(className, kWmiProcessorClass))
        {
            const ProcessorObject processor;
            visit(context, processor);
            return true;
        }
        return false;
    }
};

} // namespace

bool ConnectWmi(WmiServices*& services)
{
    static HardwareDescriptionServices s_Services;
    services = &s_Services;
    return true;
}

void SetHardwareDescriptionRoot(const char* folder)
{
    std::lock_guard<std::mutex> lock(s_HardwareRootLock);
    s_HardwareRoot = folder && folder[0] ? folder : "/";
}

bool GetSystemComputerName(String& name)
{
    char buffer[256] = {};
    if (gethostname(buffer, sizeof(buffer) - 1) != 0 || !buffer[0])
        return false;
    name = buffer;
    return true;
}

int32_t QuerySystemAdapterMemory(uintptr_t, AdapterMemorySizes& sizes)
{
    sizes = AdapterMemorySizes();
    for (int card = 0; card < 8; ++card)
    {
        char relative[96];
        std::snprintf(relative, sizeof(relative), "sys/class/drm/card%d/device/mem_info_vram_total", card);
        const String vram = ReadFirstLine(HardwarePath(relative));
        if (vram.empty())
            continue;
        sizes.dedicatedVideo = std::strtoull(vram.c_str(), nullptr, 10);
        std::snprintf(relative, sizeof(relative), "sys/class/drm/card%d/device/mem_info_gtt_total", card);
        const String gtt = ReadFirstLine(HardwarePath(relative));
        sizes.sharedSystem = gtt.empty() ? 0 : std::strtoull(gtt.c_str(), nullptr, 10);
        return 0;
    }
    return kAdapterMemoryNotFound;
}

bool QuerySystemDisplayDriverVersion(int32_t adapter, String& text)
{
    text.clear();
    if (adapter < 0)
        return false;
    char relative[96];
    std::snprintf(relative, sizeof(relative), "sys/class/drm/card%d/device/driver/module/version", int(adapter));
    text = ReadFirstLine(HardwarePath(relative));
    return !text.empty();
}

String GetWmiPropertyText(const WmiObject* object, const uint16_t* propertyName)
{
    String text;
    uint16_t type = 0;
    if (!object || !propertyName || !object->GetProperty(propertyName, type, text) || type == 1)
        return String();
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && (text[begin] == ' ' || text[begin] == '\t'))
        ++begin;
    while (end > begin && (text[end - 1] == ' ' || text[end - 1] == '\t'))
        --end;
    return String(text.data() + begin, end - begin);
}
