#pragma once

#include "FakeD3D11Runtime.h"

#include "app/CommandLineOptions.h"
#include "app/ModuleInterfaces.h"
#include "gfx/d3d/DxbcContainer.h"
#include "gfx/d3d11/D3D11DeviceCreation.h"
#include "gfx/device/DeviceSelection.h"
#include "platform/common/CommandLine.h"
#include "platform/d3d/D3DRuntimeLibraries.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

// Points the runtime search at a folder whose d3d11 and dxgi libraries are
// links to the fake runtime, starts a fresh script, and leaves the command
// line, the options and the API state as it found them.
class D3D11FakeRuntimeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        FakeD3D11Reset();
        FakeD3D11GetScript().dxbcChecksum = &ComputeDxbcChecksum;
        m_Links = {{GetD3D11LibraryName(), GANNET_FAKE_D3D11_PATH}, {GetDXGILibraryName(), GANNET_FAKE_D3D11_PATH}};
        MakeFolder();
        SetArguments({});
    }

    void TearDown() override
    {
        ShutdownD3D11();
        ForgetD3DRuntimeLibraries();
        SetD3DRuntimeFolder(String());
        SetArguments({});
        GetGraphicsDeviceOptions().adapterIndex = 0;
        GetCommandLineStartupOptions().monitor = kOptionNotGiven;
        SetBatchMode(false);
        SetVrModule(nullptr);
    }

    // Points the search at a new folder in which the runtime library name is
    // a link to target, or is missing when target is empty. (A new folder each
    // time: a loaded library is found again by its path while it stays loaded.)
    void LinkLibrary(const char* name, const std::string& target)
    {
        m_Links[name] = target;
        MakeFolder();
    }

    // The command line of the next calls: the options given, with their dash.
    void SetArguments(const std::vector<std::string>& options)
    {
        static std::vector<std::string> storage;
        static std::vector<const char*> vector;
        storage = options;
        storage.insert(storage.begin(), "player");
        vector.clear();
        for (const std::string& text : storage)
            vector.push_back(text.c_str());
        StoreCommandLine(int(vector.size()), vector.data());
    }

    static int CountCalls(const std::string& text)
    {
        const auto& calls = FakeD3D11Calls();
        return int(std::count(calls.begin(), calls.end(), text));
    }
    static int IndexOfCall(const std::string& text, int from = 0)
    {
        const auto& calls = FakeD3D11Calls();
        for (size_t i = size_t(from); i < calls.size(); ++i)
            if (calls[i] == text)
                return int(i);
        return -1;
    }
    // Objects still holding references.
    static std::vector<std::string> LiveObjects()
    {
        std::vector<std::string> live;
        for (const FakeObjectState& object : FakeD3D11Objects())
            if (object.refs != 0)
                live.push_back(object.name + "=" + std::to_string(object.refs));
        return live;
    }

private:
    void MakeFolder()
    {
        m_Folders.push_back(std::make_unique<TempDir>());
        for (const auto& [name, target] : m_Links)
            if (!target.empty())
                std::filesystem::create_symlink(target, m_Folders.back()->Path() / name);
        SetD3DRuntimeFolder(m_Folders.back()->Path().string().c_str());
    }

    std::map<std::string, std::string> m_Links;
    std::vector<std::unique_ptr<TempDir>> m_Folders;
};
