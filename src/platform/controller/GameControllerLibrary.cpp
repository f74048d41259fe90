/*
 * Loads the controller library through a replaceable table of open, symbol and close functions and
 * forwards state queries to the pointer found there. LoadControllerLibrary tries two names and
 * ends with both the library and its query, or with neither. The default table wraps the dynamic
 * linker and supplies the evdev reader as the query. Loader and library are shared state, and a
 * library has to be closed by the loader that opened it.
 */
#include "platform/controller/GameControllerLibrary.h"

#include "core/log/LogMessage.h"
#include "platform/controller/EvdevGamepads.h"

#include <cstddef>
#include <cstring>
#include <dlfcn.h>

namespace
{

constexpr int kFirstNameFailedLine = 37;
constexpr int kSecondNameFailedLine = 44;
constexpr int kStateFunctionMissingLine = 52;
constexpr const char* kEvdevNodePrefix = "/dev/input/event";

void* OpenSystemLibrary(const char* name)
{
    return dlopen(name, RTLD_NOW | RTLD_LOCAL);
}

// The library exports libevdev's functions; the state query is our reader
// over them.
void* FindSystemExport(void* library, const char* name)
{
    if (std::strcmp(name, kControllerStateFunctionName) == 0)
        return reinterpret_cast<void*>(BindEvdevGamepadReader(library));
    return dlsym(library, name);
}

void CloseSystemLibrary(void* library)
{
    // Must come first: freeing the open devices runs code inside the library that dlclose may
    // unmap.
    ReleaseEvdevGamepads();
    dlclose(library);
}

const ControllerLibraryLoader kSystemLoader = {OpenSystemLibrary, FindSystemExport, CloseSystemLibrary};
const ControllerLibraryLoader* s_Loader = &kSystemLoader;
ControllerLibrary s_Library;

bool ContainsMarker(const uint16_t* path, const char* marker)
{
    for (; *path; ++path)
    {
        size_t i = 0;
        // The path's terminator equals no marker character, so the comparison stops there and does
        // not read past the end.
        while (marker[i] && path[i] == uint16_t(uint8_t(marker[i])))
            ++i;
        if (!marker[i])
            return true;
    }
    return false;
}

// An evdev node's path in UTF-16 is ASCII; anything else is no such node.
bool NarrowEvdevPath(const uint16_t* path, char (&out)[64])
{
    size_t i = 0;
    for (; path[i]; ++i)
    {
        // The i + 1 keeps room for the terminator, so the longest accepted path has 63 characters.
        if (path[i] >= 0x80 || i + 1 >= sizeof(out))
            return false;
        out[i] = char(path[i]);
    }
    out[i] = '\0';
    return std::strncmp(out, kEvdevNodePrefix, std::strlen(kEvdevNodePrefix)) == 0;
}

} // namespace

void SetControllerLibraryLoader(const ControllerLibraryLoader* loader)
{
    // Runs while s_Loader is still the old loader, whose close function matches the library.
    UnloadControllerLibrary();
    s_Loader = loader ? loader : &kSystemLoader;
}

const ControllerLibrary& GetControllerLibrary()
{
    return s_Library;
}

bool LoadControllerLibrary()
{
    UnloadControllerLibrary();
    void* library = s_Loader->open(kControllerLibraryFirstName);
    if (!library)
    {
        LogMessage("The game-controller library could not be loaded under its first name.", 0, "",
                   kFirstNameFailedLine, 512);
        library = s_Loader->open(kControllerLibrarySecondName);
    }
    if (!library)
    {
        LogMessage("The game-controller library could not be loaded; controllers read as not connected.", 0, "",
                   kSecondNameFailedLine, 512);
        return false;
    }
    s_Library.library = library;
    s_Library.getControllerState =
        reinterpret_cast<ControllerStateCall>(s_Loader->symbol(library, kControllerStateFunctionName));
    if (!s_Library.getControllerState)
    {
        LogMessage("The game-controller library has no state query; it is unloaded again.", 0, "",
                   kStateFunctionMissingLine, 512);
        UnloadControllerLibrary();
        return false;
    }
    return true;
}

void UnloadControllerLibrary()
{
    // Queries answer "not connected" from here on. Clearing both fields makes a second unload do
    // nothing.
    s_Library.getControllerState = nullptr;
    if (s_Library.library)
        s_Loader->close(s_Library.library);
    s_Library.library = nullptr;
}

int QueryControllerState(uint32_t index, ControllerState& state)
{
    if (!s_Library.getControllerState)
        return kControllerErrorDeviceNotConnected;
    return s_Library.getControllerState(index, state);
}

bool FindFreeController(uint32_t busyMask, uint32_t& index)
{
    if (!s_Library.getControllerState)
        return false;
    for (uint32_t i = 0; i < kControllerCount; ++i)
    {
        ControllerState state;
        // With a mask of 0b0011 the search begins at controller 2. Busy indices are skipped
        // without a query, and index stays untouched when nothing is found.
        if (!(busyMask & (1u << i)) && QueryControllerState(i, state) == 0)
        {
            index = i;
            return true;
        }
    }
    return false;
}

bool IsControllerDevicePath(const uint16_t* path)
{
    if (!path)
        return false;
    if (ContainsMarker(path, "IG_") || ContainsMarker(path, "ig_"))
        return true;
    char narrow[64];
    // The node test needs libevdev's entry points, which the system loader binds; under another
    // loader just the markers count.
    return s_Library.library && s_Loader == &kSystemLoader && NarrowEvdevPath(path, narrow) &&
           IsEvdevGamepadNode(narrow);
}
