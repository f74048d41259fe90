#pragma once

#include "FakeD3D9Runtime.h"

#include "gfx/plugins/NativePlugins.h"

#include <string>

// A native plug-in (with no library) whose device events go into the fake
// runtime's record as "plugin(device,type,kind)". Plug-in registrations last
// for the process, so the note is taken only while a scope allows it.
inline bool& PluginEventNotesOn()
{
    static bool on = false;
    return on;
}

inline void NotePluginDeviceEvent(void* device, int32_t deviceType, int32_t eventKind)
{
    if (PluginEventNotesOn())
        FakeD3D9Note("plugin(" + std::string(device ? "device" : "null") + "," + std::to_string(deviceType) + "," +
                     std::to_string(eventKind) + ")");
}

inline void RegisterPluginEventNotes()
{
    NativePluginExports exports = {};
    exports.deviceEvent = &NotePluginDeviceEvent;
    RegisterNativePlugin(nullptr, exports);
}
