#pragma once

#include "platform/vulkan/VulkanApi.h"

// The process-wide table of Vulkan entry points: every pointer is null until
// its group is loaded. There is no per-device table: device commands go
// through the instance-level pointers.
struct VulkanEntryPoints
{
#define GANNET_VK_TABLE_ENTRY(name, ret, params) PFN_##name name;
    GANNET_VK_EXPORTED_COMMANDS(GANNET_VK_TABLE_ENTRY)
    GANNET_VK_CORE_COMMANDS(GANNET_VK_TABLE_ENTRY)
    GANNET_VK_SURFACE_COMMANDS(GANNET_VK_TABLE_ENTRY)
    GANNET_VK_OPTIONAL_COMMANDS(GANNET_VK_TABLE_ENTRY)
    GANNET_VK_WINDOW_SYSTEM_COMMANDS(GANNET_VK_TABLE_ENTRY)
    GANNET_VK_UNUSED_COMMANDS(GANNET_VK_TABLE_ENTRY)
#undef GANNET_VK_TABLE_ENTRY
};

VulkanEntryPoints& GetVulkanEntryPoints();
// Short form for call sites: vk().vkCreateFence(...).
inline VulkanEntryPoints& vk()
{
    return GetVulkanEntryPoints();
}

constexpr int kVulkanExportedCommandCount = 6;
constexpr int kVulkanInstanceCommandCount = 151;

// The loader's file name; tests point it at a stand-in library. An empty or
// null name puts back the system's loader.
void SetVulkanLibraryName(const char* fileName);
const char* GetVulkanLibraryName();

// True once the library is loaded and all six exported commands were found
// (at once when it already is). A library that cannot be opened answers false
// without a log line; one that lacks an export logs one error line and is
// freed again. The first success registers UnloadVulkanLibrary at exit.
bool LoadVulkanLibrary();
bool IsVulkanLibraryLoaded();
// Clears the whole table and frees the library.
void UnloadVulkanLibrary();

// Fills the instance-level group through vkGetInstanceProcAddr. False when a
// command the back end needs is missing (its name in missing); the optional
// display commands may stay null.
bool LoadVulkanInstanceEntryPoints(VkInstance instance, const char** missing = nullptr);
// How many of the instance-level look-ups found their command.
int CountLoadedVulkanInstanceEntryPoints();

// Why no Vulkan device can start here (no loader, no physical device); true
// when one can. Creates and destroys a throw-away instance of its own, so it
// may run before the back end starts.
bool ProbeVulkanAvailability(const char** reason);

// For a driver that runs on the processor: such a driver builds each frame's
// work in blocks of the process heap on its own threads and frees them at the
// frame's end, and the C library would hand the freed top of each thread's
// heap back to the system every frame, to fault every page in again at the
// next. Keeps that much freed memory mapped for reuse instead. Process-wide;
// the first call alone changes anything.
void KeepFreedHeapForProcessorDriver();
