#pragma once

#include "FakeD3D11Runtime.h"

#include "platform/d3d/D3DRuntimeLibraries.h"

#include <filesystem>
#include <string>
#include <unistd.h>

// The fake runtime under the runtime's library names in a folder of its own,
// with a fresh script that records no binding or draw calls; the search
// points at it while the object lives.
struct FakeRuntimeFolder
{
    explicit FakeRuntimeFolder(const char* tag)
    {
        folder = std::filesystem::temp_directory_path() / ("gannet-bench-" + std::string(tag) + "-" +
                                                           std::to_string(getpid()));
        std::filesystem::create_directories(folder);
        for (const char* name : {GetD3D11LibraryName(), GetDXGILibraryName()})
        {
            std::filesystem::remove(folder / name);
            std::filesystem::create_symlink(GANNET_FAKE_D3D11_PATH, folder / name);
        }
        FakeD3D11Reset();
        FakeD3D11GetScript().recordBindings = false;
        SetD3DRuntimeFolder(folder.string().c_str());
    }
    ~FakeRuntimeFolder() { std::filesystem::remove_all(folder); }
    FakeRuntimeFolder(const FakeRuntimeFolder&) = delete;
    FakeRuntimeFolder& operator=(const FakeRuntimeFolder&) = delete;

    std::filesystem::path folder;
};
