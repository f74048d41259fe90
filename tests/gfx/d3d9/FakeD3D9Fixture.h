#pragma once

#include "FakeD3D9Runtime.h"

#include "gfx/d3d9/D3D9Api.h"
#include "gfx/plugins/NativePlugins.h"
#include "platform/d3d/D3DRuntimeLibraries.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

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

// The fake runtime started from a folder of its own, Direct3D 9 initialised
// on it, and the plug-in notes on while a test runs; the record since a mark.
class FakeD3D9RuntimeTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { RegisterPluginEventNotes(); }
    void SetUp() override
    {
        FakeD3D9Reset();
        std::filesystem::create_symlink(GANNET_FAKE_D3D9_PATH, m_Folder.Path() / GetD3D9LibraryName());
        SetD3DRuntimeFolder(m_Folder.Path().string().c_str());
        ASSERT_TRUE(InitializeD3D9(D3DDEVTYPE_HAL));
        PluginEventNotesOn() = true;
    }
    void TearDown() override
    {
        PluginEventNotesOn() = false;
        ShutdownD3D9();
        ForgetD3DRuntimeLibraries();
        SetD3DRuntimeFolder(String());
    }

    void Mark() { m_Mark = FakeD3D9Calls().size(); }
    std::vector<std::string> Since() const
    {
        const auto& calls = FakeD3D9Calls();
        return std::vector<std::string>(calls.begin() + std::ptrdiff_t(m_Mark), calls.end());
    }

    TempDir m_Folder;
    size_t m_Mark = 0;
};
