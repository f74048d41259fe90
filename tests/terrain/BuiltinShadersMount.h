#pragma once

// The player's built-in resources file written into a temporary folder and
// mounted under its built-in name, so that a shader the project's table lacks
// is found there by name, as the player finds it.

#include "../tools/builtin/BuiltinFileMount.h"
#include "files/FileReadService.h"
#include "files/FileSystem.h"
#include "object/serialize/BuiltinFileNames.h"
#include "object/serialize/ObjectStore.h"
#include "support/TempDir.h"
#include "terrain/TerrainMaterialState.h"
#include "tools/builtin/BuiltinResourcesFile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

class BuiltinShadersMount
{
public:
    // The object system must be up with every class registered.
    void Mount()
    {
        if (!HasFileSystem())
        {
            CreateFileSystem();
            m_OwnsFileSystem = true;
        }
        std::string error;
        ASSERT_TRUE(MountWrittenBuiltinResourcesFile(m_Folder / kBuiltinResourcesDataFileName, m_OwnsReadService, error))
            << error;
        m_Mounted = true;
    }
    // The vegetation shaders of the file, whose programs go while the device lives.
    void CollectShaders(std::vector<InstanceId>& shaders) const
    {
        if (!m_Mounted)
            return;
        for (int32_t i = 0; i < kVegetationBuiltinShaderCount; ++i)
            shaders.push_back(
                GetObjectStore()->GetInstanceId(kBuiltinResourcesFileName, kVegetationBuiltinShaderFirstLocalId + i));
    }
    // After the object system has shut down.
    void Unmount()
    {
        if (!m_Mounted)
            return;
        DestroyObjectStore();
        if (m_OwnsReadService)
            DestroyFileReadService();
        if (m_OwnsFileSystem)
            DestroyFileSystem();
        m_Mounted = false;
    }

private:
    TempDir m_Folder;
    bool m_OwnsFileSystem = false;
    bool m_OwnsReadService = false;
    bool m_Mounted = false;
};
