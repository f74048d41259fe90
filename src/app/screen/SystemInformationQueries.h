#pragma once

#include "core/containers/String.h"
#include "platform/windows/SystemInformation.h"

#include <cstdint>

// Cached answers about the machine for the engine and its scripts. Each text is
// kept once a call produced a non-empty one; an empty answer is asked again
// next time. Every query degrades instead of failing. The folders come from
// GetLocalAppDataFolder and GetTempFolder of the user environment.

// Where the answers come from; tests hand in their own.
struct SystemInformationSources
{
    bool (*connectManagement)(WmiServices*& services);
    String (*processorDescription)();
    uint32_t (*physicalMemoryMB)();
    bool (*computerName)(String& name);
    int32_t (*queryAdapterMemory)(uintptr_t monitor, AdapterMemorySizes& sizes);
};
// Null restores the system's sources; the caches are emptied either way.
void SetSystemInformationSources(const SystemInformationSources* sources);

// 40 hexadecimal digits: the SHA-1 of the machine's hardware texts, or of the
// stored GUID when there are none. The texts themselves are never logged.
String GetMachineIdentifier();
// A registry-form GUID kept in the user's store, made on first need; the fixed
// kFallbackMachineGuid when the store can be neither read nor written.
String GetOrCreateStoredGuid();
// Manufacturer and model, or the processor and memory size.
String GetMachineModel();
// The computer's name, or kUnknownComputerName.
String GetComputerNameUtf8();

// The non-empty values of a property over every instance of a class, sorted
// and run together; empty when the class cannot be enumerated.
String QueryWmiClassValues(const WmiServices* services, const char* className, const char* propertyName);

// One property of the index-th video controller; false for a negative index,
// a missing instance or property. GetVideoControllerString reads the
// controller's name (at most 127 bytes) and is true when it is not empty.
bool QueryVideoControllerProperty(int index, const char* propertyName, String& value);
bool GetVideoControllerString(int index, String& text);
constexpr const char* kVideoControllerClass = "VideoController";
constexpr const char* kVideoControllerNameProperty = "Name";
constexpr size_t kVideoControllerTextLimit = 127;

// Megabytes of video memory and where the figure came from.
int32_t GetVideoMemorySizeMB(uintptr_t monitor, String& sourceText);
// The display driver's version text (UTF-8) of the adapter; false and an
// empty text when it cannot be read.
bool GetDisplayDriverVersion(int32_t adapter, String& text);

constexpr const char* kMachineGuidKey = "Software\\Gannet\\Machine";
constexpr const char* kMachineGuidValue = "StoredGuid";
constexpr const char* kFallbackMachineGuid = "{6F1C2A3E-94B7-4D05-8E21-3B7A9C0D5E64}";
constexpr const char* kUnknownComputerName = "?";
constexpr const char* kUnknownModelText = "Unknown";
constexpr int32_t kFallbackVideoMemoryMB = 64;
constexpr const char* kVideoMemoryFromAdapter = "graphics adapter";
constexpr const char* kVideoMemoryFromRegistry = "video device map";
constexpr const char* kVideoMemoryFallback = "fallback";

// major x 10 + minor % 10 of an NT system; 0 for any other, which Linux is.
uint32_t GetWindowsVersionCode();
