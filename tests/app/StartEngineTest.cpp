#include "app/FatalError.h"
#include "app/FeatureSettingsManager.h"
#include "app/ProgramEntry.h"
#include "app/TimeManager.h"
#include "app/settings/ApplicationSettings.h"
#include "app/settings/ScriptLoadMethodTable.h"
#include "core/containers/EventCallbackLists.h"
#include "files/FileReadService.h"
#include "files/FileSystem.h"
#include "gfx/quality/QualityLevels.h"
#include "input/InputManager.h"
#include "object/LayerTagManager.h"
#include "object/ManagerTable.h"
#include "object/RegisterAllTypes.h"
#include "resources/PreloadList.h"
#include "scene/effects/ShaderSettings.h"
#include "support/LogCapture.h"
#include "support/StoredObjectsFile.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

int g_SettingsLoaded = 0;
int g_ManagersReady = 0;
void CountSettingsLoaded()
{
    ++g_SettingsLoaded;
}
void CountManagersReady()
{
    ++g_ManagersReady;
}

class StartEngineTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ClearSlots();
        ShutdownObjectSystem();
        InitObjectSystem();
        RegisterAllTypes();
        GetTypeRegistry()->BuildIdTables();
        InitManagerSlotTypes();
        CreateFileSystem();
        CreateFileReadService();
        FreeFatalErrorText();
        g_SettingsLoaded = g_ManagersReady = 0;
        GetEventCallbackLists().lists[10].Register(&CountSettingsLoaded, nullptr);
        GetEventCallbackLists().lists[13].Register(&CountManagersReady, nullptr);
    }
    void TearDown() override
    {
        GetEventCallbackLists().lists[10].Unregister(&CountSettingsLoaded);
        GetEventCallbackLists().lists[13].Unregister(&CountManagersReady);
        FreeFatalErrorText();
        ClearSlots();
        DestroyObjectStore();
        DestroyFileReadService();
        DestroyFileSystem();
        ShutdownObjectSystem();
    }
    static void ClearSlots()
    {
        for (int32_t slot = 0; slot < kManagerSlotCount; ++slot)
            SetManager(slot, nullptr);
    }
    void WriteSettings(int32_t classOfLocalId11)
    {
        StoredObjectsFile file;
        file.Add(1, kApplicationSettingsClassId);
        file.Add(2, kInputManagerClassId);
        file.Add(3, kLayerTagManagerClassId);
        file.Add(7, kShaderSettingsClassId);
        file.Add(8, kTimeManagerClassId);
        file.Add(11, classOfLocalId11);
        file.Add(12, kQualityLevelsClassId);
        file.Add(20, kScriptLoadMethodTableClassId);
        ASSERT_TRUE(file.Save(dir / kGlobalSettingsFileName));
    }
    String Folder() const { return String(dir.Path().string().c_str()); }

    TempDir dir;
};

TEST_F(StartEngineTest, MissingGlobalSettingsFileStopsStartUp)
{
    LogCapture log;
    EXPECT_FALSE(StartEngine(Folder()));
    ASSERT_FALSE(LogCapture::Records().empty());
    EXPECT_EQ(LogCapture::Records().back().mode, 1u);
    EXPECT_EQ(g_SettingsLoaded, 0);
    EXPECT_EQ(GetApplicationSettings(), nullptr);
}

TEST_F(StartEngineTest, SettingsFileWithoutItsFeatureSettingsIsFatal)
{
    WriteSettings(kTimeManagerClassId);
    EXPECT_FALSE(StartEngine(Folder()));
    const std::string fatal = GetFatalErrorText();
    EXPECT_NE(fatal.find("FeatureSettingsManager"), std::string::npos) << fatal;
    EXPECT_EQ(g_SettingsLoaded, 0);
    EXPECT_NE(GetApplicationSettings(), nullptr);
    EXPECT_EQ(GetFeatureSettingsManager(), nullptr);
}

TEST_F(StartEngineTest, SettingsThenGlobalManagersAndThePreloadList)
{
    WriteSettings(kFeatureSettingsManagerClassId);
    ASSERT_TRUE(StartEngine(Folder()));
    EXPECT_EQ(g_SettingsLoaded, 1);
    EXPECT_STREQ(GetFatalErrorText(), "");
    EXPECT_NE(GetQualityLevels(), nullptr);
    EXPECT_EQ(GetTimeManager(), nullptr);

    // No preload-list file yet.
    EXPECT_FALSE(InitEngineAfterWindow(Folder()));
    EXPECT_EQ(g_ManagersReady, 0);

    StoredObjectsFile list;
    list.Add(1, kPreloadListClassId);
    ASSERT_TRUE(list.Save(dir / kPreloadListFileName));
    EXPECT_TRUE(InitEngineAfterWindow(Folder()));
    EXPECT_EQ(g_ManagersReady, 1);
    EXPECT_NE(GetTimeManager(), nullptr);
    EXPECT_NE(GetLayerTagManager(), nullptr);
}

} // namespace
