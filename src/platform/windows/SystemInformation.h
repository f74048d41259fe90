#pragma once

#include "core/containers/String.h"

#include <cstdint>

// What the engine reports about the machine: the operating-system version and
// name, memory, the processor's name and clock rate, the user's language, and
// the hardware-management service (which Linux does not have).

// The system's version record (extended form).
struct OSVersionRecord
{
    uint32_t size;
    uint32_t major;
    uint32_t minor;
    uint32_t build;
    uint32_t platformId;
    uint16_t servicePack[128];
    uint16_t servicePackMajor;
    uint16_t servicePackMinor;
    uint16_t suiteMask;
    uint8_t productType;
};

// Platform ids: 1 the old consumer line, 2 the NT line, 3 the handheld line;
// Linux reports its kernel version under an id of its own, which no name
// branch claims.
constexpr uint32_t kPlatformNT = 2;
constexpr uint32_t kPlatformLinux = 0x100;

// Where the version comes from: the system's plain query and its
// "at least this version" test.
struct OSVersionSources
{
    bool (*query)(OSVersionRecord& record);
    bool (*isAtLeast)(uint32_t major, uint32_t minor, uint16_t servicePackMajor);
};

// The once-computed answer for NT systems that report an older version to
// programs than they are.
struct OSVersionCache
{
    enum State : uint8_t
    {
        NotComputed,
        Valid,
        Unavailable
    };
    State state = NotComputed;
    OSVersionRecord record{};
};

// The version through the given sources and cache; the cache is filled on
// first need. The caller keeps the cache to one thread at a time.
bool ComputeOSVersionInfo(const OSVersionSources& sources, OSVersionCache& cache, OSVersionRecord& record);
// The running system's version; the cache behind it is filled exactly once,
// whichever thread asks first.
bool GetOSVersionInfo(OSVersionRecord& record);
bool IsWindowsVersionOrGreater(uint32_t major, uint32_t minor, uint16_t servicePackMajor);
// The running system's version record; false when the system does not tell.
bool QuerySystemVersion(OSVersionRecord& record);

// Name, service pack, version and bit width in one line.
String DescribeOperatingSystem(bool haveVersion, const OSVersionRecord& record, bool emulated64);
String GetOperatingSystemDescription();
// The text for a system whose version is unknown.
constexpr const char* kUnknownSystemVersionText = "Unknown system version.";

// Total physical memory in MiB, rounded up; 0 when the system does not tell.
uint32_t PhysicalMemoryMBOfBytes(uint64_t bytes);
uint32_t GetPhysicalMemoryMB();
// Where the memory figure is read from (tests hand in a file of their own; null
// or empty restores the kernel's).
void SetMemoryTablePath(const char* path);

int32_t GetProcessorFrequencyMHz();
// The processor's name with its white space tidied; a fixed text when unknown.
String GetProcessorName();
constexpr const char* kUnknownProcessorName = "Unknown";

// The script interface's language numbers; 42 = not recognised.
constexpr int32_t kSystemLanguageUnknown = 42;
int32_t SystemLanguageOfPrimaryLanguage(int32_t primaryLanguage);
int32_t GetSystemLanguage();

// The hardware-management service: objects whose named properties can be
// read, grouped in classes. Linux has no such service; the one here answers a
// few classes from the kernel's hardware description (the machine id, the DMI
// texts that any user may read, the processor's name):
//   kWmiMachineClass: Identifier, Manufacturer, Model, BoardManufacturer, BoardProduct
//   kWmiProcessorClass: Name
// Tests hand in objects and services of their own.
class WmiObject
{
public:
    virtual ~WmiObject() = default;
    // The property as a variant type (1 null, 8 string, others) and, for a
    // string or anything that converts to one, its text; false when absent.
    virtual bool GetProperty(const uint16_t* name, uint16_t& variantType, String& text) const = 0;
};
class WmiServices
{
public:
    virtual ~WmiServices() = default;
    // Calls visit with every instance of the class in turn; false when the
    // class cannot be enumerated.
    virtual bool EnumerateInstances(const uint16_t* className,
                                    void (*visit)(void* context, const WmiObject& instance),
                                    void* context) const = 0;
};
constexpr uint16_t kVariantNull = 1;
constexpr uint16_t kVariantString = 8;
extern const uint16_t kWmiMachineClass[];
extern const uint16_t kWmiProcessorClass[];
// The process's service (never to be freed); false, with null, when the
// hardware description cannot be read at all.
bool ConnectWmi(WmiServices*& services);
// Where the hardware description is read from ("/" unless tests point it at a
// folder of their own; null or empty restores it).
void SetHardwareDescriptionRoot(const char* folder);
// The property's text trimmed of spaces and tabs at both ends; empty when it is
// absent, null or not a string.
String GetWmiPropertyText(const WmiObject* object, const uint16_t* propertyName);

// The computer's name; false when the system does not tell.
bool GetSystemComputerName(String& name);

// Memory sizes of the graphics adapter that drives a monitor, in bytes.
struct AdapterMemorySizes
{
    uint64_t dedicatedVideo = 0;
    uint64_t dedicatedSystem = 0;
    uint64_t sharedSystem = 0;
};
// 0 when an adapter with its memory sizes was found, else a failure status.
// Linux answers from the kernel's graphics drivers (the first card that tells
// its video memory); the monitor does not narrow the choice.
constexpr int32_t kAdapterMemoryNotFound = -1;
int32_t QuerySystemAdapterMemory(uintptr_t monitor, AdapterMemorySizes& sizes);
// The display driver's version text of the adapter-th graphics card; Linux
// reads the kernel driver module's version. False and an empty text when it
// is not known.
bool QuerySystemDisplayDriverVersion(int32_t adapter, String& text);
