#pragma once

// The built-in resources file, written and read back under its built-in
// path, beside a scene drawn through the OpenGL device on llvmpipe: the
// terrain scene's device, display, camera manager and shader globals, with the
// fonts the file's default font needs.

#include "BuiltinFileMount.h"
#include "../../terrain/TerrainSceneOnOpenGL.h"

#include "files/FileReadService.h"
#include "files/FileSystem.h"
#include "object/serialize/BuiltinFileNames.h"
#include "object/serialize/ObjectStore.h"
#include "resources/BuiltinResources.h"
#include "support/TempDir.h"
#include "text/fonts/Font.h"
#include "text/fonts/FontSystem.h"
#include "text/layout/TextModule.h"
#include "tools/builtin/BuiltinResourcesFile.h"
#include "ui/imgui/GuiShaders.h"
#include "ui/imgui/GuiStyleDrawing.h"

#include <filesystem>
#include <string>

class BuiltinFileOnOpenGLTest : public TerrainSceneOnOpenGLTest
{
protected:
    void SetUp() override
    {
        TerrainSceneOnOpenGLTest::SetUp();
        if (!device)
            return;
        if (!HasFileSystem())
        {
            CreateFileSystem();
            ownsFileSystem = true;
        }
        std::string error;
        ASSERT_TRUE(MountWrittenBuiltinResourcesFile(folder / kBuiltinResourcesDataFileName, ownsReadService, error))
            << error;
        // The fonts, with no system font to find.
        if (!FindTypeById(kFontClassId))
        {
            RegisterTextClasses();
            GetTypeRegistry()->BuildIdTables();
        }
        s_FontFolder = (folder / "fonts");
        std::filesystem::create_directories(s_FontFolder);
        SetFontFolderSource([](FontVector<String>& folders) { folders.emplace_back(s_FontFolder.c_str()); });
        ShutdownFontSystem();
        InitFontSystem();
        BuildBuiltinResources();
    }
    void TearDown() override
    {
        // The built-in shaders' programs go while the device lives.
        for (int64_t i = 0; i < 3 * kTerrainShaderSetCount && device; ++i)
            if (ObjectStore* store = GetObjectStore())
                shaders.push_back(store->GetInstanceId(kBuiltinResourcesFileName, kTerrainBuiltinShaderFirstLocalId + i));
        if (ObjectStore* store = GetObjectStore(); store && device)
            shaders.push_back(store->GetInstanceId(kBuiltinResourcesFileName, kBuiltinTextShaderLocalId));
        for (int64_t i = 0; i < kGuiBuiltinShaderCount && device; ++i)
            if (ObjectStore* store = GetObjectStore())
                shaders.push_back(store->GetInstanceId(kBuiltinResourcesFileName, kGuiBuiltinShaderFirstLocalId + i));
        ForgetGuiMaterials();
        DestroyBuiltinResourceTable();
        TerrainSceneOnOpenGLTest::TearDown();
        ShutdownFontSystem();
        SetFontFolderSource(nullptr);
        DestroyObjectStore();
        if (ownsReadService)
            DestroyFileReadService();
        if (ownsFileSystem)
            DestroyFileSystem();
    }
    TempDir folder;
    static inline std::string s_FontFolder;
    bool ownsFileSystem = false;
    bool ownsReadService = false;
};
