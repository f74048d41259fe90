/*
 * Opens the Vulkan library at run time and fills one shared table of function pointers that the
 * rest of the program calls through. Exported commands are resolved first with dlsym; once the
 * caller has an instance, a second pass fetches the remaining ones through vkGetInstanceProcAddr.
 * Unloading clears the whole table, so both passes must be repeated afterwards. The table, module
 * handle and library name are file-wide and have no lock, so loading and unloading must not
 * overlap other use of them.
 */
#include "platform/vulkan/VulkanLoader.h"

#include "core/log/LogMessage.h"
#include "core/text/TextUtilities.h"

#include <dlfcn.h>
#include <malloc.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace
{

constexpr const char* kSystemLoaderName = "libvulkan.so.1";
constexpr int kLogMissingExportLine = 1;

VulkanEntryPoints s_Table;
void* s_Module = nullptr;
// Stays set across unloads, so repeated load and unload cycles register the exit handler once.
bool s_ExitRegistered = false;
std::string s_LibraryName = kSystemLoaderName;

void UnloadAtExit()
{
    UnloadVulkanLibrary();
}

} // namespace

// Returns the live table, not a copy: a kept reference sees later loads and unloads, while a
// pointer copied out of it goes stale when the library is closed.
VulkanEntryPoints& GetVulkanEntryPoints()
{
    return s_Table;
}

void SetVulkanLibraryName(const char* fileName)
{
    // Null or empty restores the default. A library already open is unaffected; the name is next
    // read when LoadVulkanLibrary opens one.
    s_LibraryName = fileName && *fileName ? fileName : kSystemLoaderName;
}

const char* GetVulkanLibraryName()
{
    return s_LibraryName.c_str();
}

bool IsVulkanLibraryLoaded()
{
    return s_Module != nullptr;
}

bool LoadVulkanLibrary()
{
    // Loads are not counted: after several successful calls, a single unload still closes the
    // library.
    if (s_Module)
        return true;
    s_Table = {};
    s_Module = dlopen(s_LibraryName.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!s_Module)
        return false;

    const char* missing = nullptr;
// Once one export is missing the remaining lookups are skipped, so the log names the first absent
// command in list order.
#define GANNET_VK_LOAD_EXPORT(name, ret, params)                                                                    \
    if (!missing)                                                                                                   \
    {                                                                                                               \
        s_Table.name = reinterpret_cast<PFN_##name>(dlsym(s_Module, #name));                                        \
        if (!s_Table.name)                                                                                          \
            missing = #name;                                                                                        \
    }
    GANNET_VK_EXPORTED_COMMANDS(GANNET_VK_LOAD_EXPORT)
#undef GANNET_VK_LOAD_EXPORT

    if (missing)
    {
        LogMessage(FormatString("The Vulkan library %s does not export %s.", s_LibraryName.c_str(), missing).c_str(),
                   0, __FILE__, kLogMissingExportLine, 1);
        // Without this, the module handle would stay set and the next call would report success
        // with an incomplete table.
        UnloadVulkanLibrary();
        return false;
    }
    if (!s_ExitRegistered)
    {
        s_ExitRegistered = true;
        std::atexit(&UnloadAtExit);
    }
    return true;
}

void UnloadVulkanLibrary()
{
    // Cleared before the library is closed, so the table never holds addresses into unmapped code.
    s_Table = {};
    if (s_Module)
        dlclose(s_Module);
    s_Module = nullptr;
}

// Needs LoadVulkanLibrary to have succeeded, since each lookup goes through its
// vkGetInstanceProcAddr. A missing required command does not stop the pass: the other entries are
// still filled and only the first absent name is reported. Missing optional commands just stay
// null, so callers must test those before use.
bool LoadVulkanInstanceEntryPoints(VkInstance instance, const char** missing)
{
    const char* firstMissing = nullptr;
    if (!s_Table.vkGetInstanceProcAddr)
        firstMissing = "vkGetInstanceProcAddr";
#define GANNET_VK_LOAD_REQUIRED(name, ret, params)                                                                  \
    s_Table.name = s_Table.vkGetInstanceProcAddr                                                                    \
                       ? reinterpret_cast<PFN_##name>(s_Table.vkGetInstanceProcAddr(instance, #name))               \
                       : nullptr;                                                                                   \
    if (!s_Table.name && !firstMissing)                                                                             \
        firstMissing = #name;
#define GANNET_VK_LOAD_OPTIONAL(name, ret, params)                                                                  \
    s_Table.name = s_Table.vkGetInstanceProcAddr                                                                    \
                       ? reinterpret_cast<PFN_##name>(s_Table.vkGetInstanceProcAddr(instance, #name))               \
                       : nullptr;
    GANNET_VK_CORE_COMMANDS(GANNET_VK_LOAD_REQUIRED)
    GANNET_VK_SURFACE_COMMANDS(GANNET_VK_LOAD_REQUIRED)
    GANNET_VK_OPTIONAL_COMMANDS(GANNET_VK_LOAD_OPTIONAL)
    GANNET_VK_WINDOW_SYSTEM_COMMANDS(GANNET_VK_LOAD_REQUIRED)
    GANNET_VK_UNUSED_COMMANDS(GANNET_VK_LOAD_OPTIONAL)
#undef GANNET_VK_LOAD_REQUIRED
#undef GANNET_VK_LOAD_OPTIONAL
    if (missing)
        *missing = firstMissing;
    return firstMissing == nullptr;
}

int CountLoadedVulkanInstanceEntryPoints()
{
    int count = 0;
// Each comparison adds 0 or 1, so the total includes optional entries that were found.
#define GANNET_VK_COUNT(name, ret, params) count += s_Table.name != nullptr;
    GANNET_VK_CORE_COMMANDS(GANNET_VK_COUNT)
    GANNET_VK_SURFACE_COMMANDS(GANNET_VK_COUNT)
    GANNET_VK_OPTIONAL_COMMANDS(GANNET_VK_COUNT)
    GANNET_VK_WINDOW_SYSTEM_COMMANDS(GANNET_VK_COUNT)
    GANNET_VK_UNUSED_COMMANDS(GANNET_VK_COUNT)
#undef GANNET_VK_COUNT
    return count;
}

// Tries the steps in order and keeps the first reason for failure; on success the reason is set to
// null. The trial instance is destroyed, but the library stays loaded for later use.
bool ProbeVulkanAvailability(const char** reason)
{
    const char* why = nullptr;
    if (!LoadVulkanLibrary())
        why = "no Vulkan loader library";
    else
    {
        VkApplicationInfo application = {VK_STRUCTURE_TYPE_APPLICATION_INFO, nullptr, "probe", 1, "probe", 1,
                                         VkMakeApiVersion(1, 0, 0)};
        // No layers or extensions are requested, so success says nothing about support for window
        // surfaces.
        VkInstanceCreateInfo info = {VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO, nullptr, 0, &application, 0, nullptr,
                                     0, nullptr};
        VkInstance instance = nullptr;
        if (s_Table.vkCreateInstance(&info, nullptr, &instance) != VK_SUCCESS || !instance)
            why = "no Vulkan driver could make an instance";
        else
        {
            uint32_t count = 0;
            // A null array asks just for the number of devices; a driver that makes an instance
            // but lists no device counts as unavailable.
            if (s_Table.vkEnumeratePhysicalDevices(instance, &count, nullptr) != VK_SUCCESS || count == 0)
                why = "no Vulkan physical device";
            s_Table.vkDestroyInstance(instance, nullptr);
        }
    }
    if (reason)
        *reason = why;
    return why == nullptr;
}

// Changes malloc settings for the whole process, on the first call only.
void KeepFreedHeapForProcessorDriver()
{
    static bool applied = false;
    if (applied)
        return;
    applied = true;
    // A frame's worth of driver blocks stays mapped; the fixed threshold for
    // mapping blocks of their own keeps the pages of large ones in the heap
    // too (setting the trim threshold stops glibc from raising it itself).
    constexpr int kKeptFreeTopBytes = 64 << 20;
    // An 8 MiB request is served from the heap, and its pages can stay there after being freed; a
    // 40 MiB one that no free block fits gets its own mapping, which goes back to the system when
    // freed.
    constexpr int kOwnMappingBytes = 32 << 20;
    mallopt(M_TRIM_THRESHOLD, kKeptFreeTopBytes);
    mallopt(M_MMAP_THRESHOLD, kOwnMappingBytes);
}
