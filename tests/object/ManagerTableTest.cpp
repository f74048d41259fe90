/*
 * Checks how the table of manager slots is filled by a settings file, by the global managers load
 * and by scene activation, and what happens when a stored object has the wrong class. The tests
 * write small object files to a temporary directory, load them and compare the slots with the live
 * objects of those files. For the global slots, slot s is served by local id s + 1, and the object
 * must fit the class expected there. The table is shared by the whole process, so the fixture
 * empties it before and after each test. Types come first in the setup, then the slot types, then
 * the file services and the object store.
 */
#include "app/DeferredCallQueue.h"
#include "app/FeatureSettingsManager.h"
#include "app/ModuleCallbacks.h"
#include "app/TimeManager.h"
#include "app/transport/NetworkTransportSettings.h"
#include "app/settings/ApplicationSettings.h"
#include "audio/engine/AudioEngineModule.h"
#include "audio/engine/AudioManager.h"
#include "files/FileReadService.h"
#include "files/FileSystem.h"
#include "app/quality/QualityLevels.h"
#include "app/remoteinput/RemoteInputSettings.h"
#include "input/InputManager.h"
#include "navigation/NavigationModule.h"
#include "navigation/NavigationSettings.h"
#include "object/Behaviour.h"
#include "object/Component.h"
#include "object/LayerTagManager.h"
#include "object/ManagerTable.h"
#include "physics/PhysicsManager.h"
#include "physics/PhysicsModule.h"
#include "physics2d/Physics2DModule.h"
#include "physics2d/Physics2DOptions.h"
#include "registration/RegisterAllTypes.h"
#include "resources/ManagerLoading.h"
#include "resources/PreloadList.h"
#include "resources/SceneActivation.h"
#include "scene/effects/ShaderSettings.h"
#include "object/serialize/ObjectStore.h"
#include "support/LogCapture.h"
#include "support/StoredObjectsFile.h"
#include "support/TempDir.h"
#include "web/analytics/AnalyticsManager.h"
#include "web/analytics/AnalyticsSettings.h"
#include "web/analytics/AnalyticsUploadSettings.h"
#include "web/analytics/WebServiceSettings.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace
{

// A per-scene manager standing in for the class of slot 24 where the culling
// module did not register the real one.
class TestSceneRenderData : public PerSceneManager
{
    GANNET_CLASS(TestSceneRenderData, PerSceneManager)
    GANNET_TRANSFER_ENTRIES()
public:
    using PerSceneManager::PerSceneManager;
};
GANNET_DEFINE_TRANSFER_ENTRIES(TestSceneRenderData)
constexpr int32_t kTestSceneRenderDataId = 29;

class ManagerTableTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The slots hold plain pointers, so they are emptied before the objects behind them go
        // away with the object system.
        ClearSlots();
        ShutdownObjectSystem();
        InitObjectSystem();
        RegisterAllTypes();
        // The module initialisers run once per process, into its first
        // registry; a later one gets the classes of the modules' slots
        // directly.
        if (!FindTypeById(kPhysicsManagerClassId))
            RegisterPhysicsClasses();
        // Each lookup guards one registration, so a class that RegisterAllTypes already brought in
        // is not registered a second time.
        if (!FindTypeById(kPhysics2DOptionsClassId))
            RegisterPhysics2DClasses();
        if (!FindTypeById(kAudioManagerClassId))
            RegisterAudioEngineClasses();
        if (!FindTypeById(kNavigationSettingsClassId))
            RegisterNavigationClasses();
        if (!FindTypeById(kAnalyticsUploadSettingsClassId))
            RegisterAnalyticsUploadSettingsClass();
        if (!FindTypeById(kNetworkTransportSettingsClassId))
            RegisterNetworkTransportSettingsClass();
        if (!FindTypeById(kRemoteInputSettingsClassId))
            RegisterRemoteInputSettingsClass();
        if (!FindTypeById(kWebServiceSettingsClassId))
            RegisterWebServiceSettingsClass();
        if (!FindTypeById(kAnalyticsManagerClassId))
            RegisterAnalyticsManagerClass();
        if (!FindTypeById(kAnalyticsSettingsClassId))
            RegisterAnalyticsSettingsClass();
        // The culling module registers the real class into the first registry.
        if (!FindTypeById(kTestSceneRenderDataId))
            RegisterClass<TestSceneRenderData>({kTestSceneRenderDataId, "SceneRenderData"});
        // This must come after the last registration above, since the lookups by id in the tests
        // rely on complete tables.
        GetTypeRegistry()->BuildIdTables();
        // The slots find their classes by name in the finished registry. That is why the test
        // class for slot 24 is registered under the name "SceneRenderData".
        InitManagerSlotTypes();
        // The file system comes up first and the object store last; TearDown takes them down in
        // the opposite order.
        CreateFileSystem();
        CreateFileReadService();
        CreateObjectStore();
    }
    void TearDown() override
    {
        // The slots go first, while the managers they point to still exist.
        ClearSlots();
        DestroyObjectStore();
        DestroyFileReadService();
        DestroyFileSystem();
        ShutdownObjectSystem();
    }
    static void ClearSlots()
    {
        // This only forgets the pointers; the managers themselves are not destroyed.
        for (int32_t slot = 0; slot < kManagerSlotCount; ++slot)
            SetManager(slot, nullptr);
    }

    // Local id slot + 1 for each of the six slots the settings file must fill.
    std::string WriteSettings(const std::string& name,
                              int32_t classOfLocalId11 = kFeatureSettingsManagerClassId)
    {
        StoredObjectsFile file;
        // Local ids 1, 2, 7, 11, 12 and 20 serve slots 0, 1, 6, 10, 11 and 19. Ids 3, 8 and 9 are
        // there for the later global managers load, and id 4 is absent on purpose, which leaves
        // the audio manager's slot without an object.
        file.Add(1, kApplicationSettingsClassId);
        file.Add(2, kInputManagerClassId);
        file.Add(3, kLayerTagManagerClassId);
        file.Add(7, kShaderSettingsClassId);
        file.Add(8, kTimeManagerClassId);
        file.Add(9, kDeferredCallQueueClassId);
        // Passing another class here makes the object for slot 10 a mismatch while the rest of the
        // file stays valid.
        file.Add(11, classOfLocalId11);
        file.Add(12, kQualityLevelsClassId);
        file.Add(20, 300);
        const std::string path = dir / name;
        EXPECT_TRUE(file.Save(path));
        return path;
    }
    // Local id 1 is a preload list naming local ids 2 and 3 of the same file.
    std::string WriteList(const std::string& name, int32_t classOfLocalId1 = kPreloadListClassId)
    {
        // The payload is 36 bytes: name length 4, count 4, two entries of 4 + 8 each, and package
        // count 4.
        std::vector<uint8_t> data;
        // Values are appended one by one as raw bytes, so no struct padding slips in between the
        // 4-byte file id and the 8-byte path id.
        auto put = [&data](const void* p, size_t n)
        { data.insert(data.end(), static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + n); };
        const uint32_t nameLength = 0, count = 2;
        put(&nameLength, 4);
        put(&count, 4);
        // The loop variable must be 64 bits wide because put copies 8 bytes from its address.
        for (int64_t pathId : {2, 3})
        {
            const int32_t fileId = 0;
            put(&fileId, 4);
            put(&pathId, 8);
        }
        const uint32_t packageCount = 0;
        put(&packageCount, 4);
        StoredObjectsFile file;
        // The payload is attached only if local id 1 really is a preload list, since its bytes fit
        // no other class. The vector is declared before the file object and so outlives the
        // pointer given out here.
        file.Add(1, classOfLocalId1, nullptr, classOfLocalId1 == kPreloadListClassId ? &data : nullptr);
        file.Add(2, kTimeManagerClassId);
        file.Add(3, kShaderSettingsClassId);
        // The list does not name this object; it shows whether the load takes in the whole file or
        // just the listed ids.
        file.Add(4, kQualityLevelsClassId);
        const std::string path = dir / name;
        EXPECT_TRUE(file.Save(path));
        return path;
    }
    SceneObject* Local(const std::string& path, int64_t localId)
    {
        // This finds objects that are already live and does not load them. A null result therefore
        // proves that an object was never loaded, which the failure tests depend on.
        return FindLiveObject(GetObjectStore()->GetInstanceId(path.c_str(), localId));
    }

    // A member of the fixture is destroyed after TearDown, so the object store is gone before the
    // directory is.
    TempDir dir;
};

TEST_F(ManagerTableTest, EveryCoreClassIsRegisteredWithItsRowAndTheBuiltinTypesFirst)
{
    TypeRegistry* registry = GetTypeRegistry();
    const int32_t* order = GetBuiltinTypeOrder();
    // A set drops repeats, so a size equal to the class count proves that the order names each
    // builtin type once.
    std::set<int32_t> builtins(order, order + kBuiltinClassCount);
    EXPECT_EQ(builtins.size(), size_t(kBuiltinClassCount));
    // The builtin ids form one unbroken range, and their types are bare entries without parent,
    // factory or size.
    for (int32_t id = kFirstBuiltinClassId; id < kFirstBuiltinClassId + kBuiltinClassCount; ++id)
    {
        const TypeInfo* type = registry->FindById(id);
        ASSERT_NE(type, nullptr) << id;
        EXPECT_EQ(type->parent, nullptr);
        EXPECT_EQ(type->factory, nullptr);
        EXPECT_EQ(type->instanceSize, 0);
        EXPECT_EQ(type->isAbstract, 0);
    }
    ASSERT_NE(registry->FindById(0), nullptr);

    std::set<int32_t> ids;
    const CoreClassRow* rows = GetCoreClassRows();
    for (int32_t i = 0; i < kCoreClassCount; ++i)
    {
        const CoreClassRow& row = rows[i];
        // The trace adds the row's name to any failure message in this pass of the loop.
        SCOPED_TRACE(row.name);
        ids.insert(row.persistentClassId);
        const TypeInfo* type = registry->FindById(row.persistentClassId);
        ASSERT_NE(type, nullptr);
        EXPECT_STREQ(type->name, row.name);
        ASSERT_NE(type->parent, nullptr);
        // The parent is compared by its persistent id, which the row stores, not by pointer.
        EXPECT_EQ(type->parent->persistentClassId, row.parentClassId);
        EXPECT_EQ(type->isAbstract, row.kind == kAbstractClass ? 1 : 0);
        EXPECT_EQ(type->extraFlag, row.kind == kConcreteExtraClass ? 1 : 0);
        // Classes 2 and 224 are the only rows that carry a namespace.
        const bool named = row.persistentClassId == 2 || row.persistentClassId == 224;
        EXPECT_EQ(type->nameSpace[0] != 0, named);
        EXPECT_GE(type->classIndex, 0);
        EXPECT_TRUE(type->IsDerivedFrom(SceneObject::GetClassTypeInfo()));
        // An abstract class may have a factory or none; if it has one, calling it must give null
        // and create nothing.
        if (row.kind == kAbstractClass && type->factory)
        {
            EXPECT_EQ(type->factory(MemoryCategory::Default, 0), nullptr);
        }
    }
    // A smaller set would mean that two rows share one class id.
    EXPECT_EQ(ids.size(), size_t(kCoreClassCount));

    // Registered last, numbered before its descendants all the same.
    const TypeInfo* component = registry->FindById(2);
    for (int32_t id : {8, 25, 4, 224, 20, 114})
    {
        EXPECT_LT(component->classIndex, registry->FindById(id)->classIndex) << id;
        EXPECT_TRUE(registry->FindById(id)->IsDerivedFrom(component)) << id;
    }
    // The second call finds the modules registered and does nothing.
    EXPECT_TRUE(GetModuleCallbacks()->done);
    EXPECT_EQ(GetModuleCallbacks()->InitOnce(), 0);
}

TEST_F(ManagerTableTest, SlotsExpectTheirClassesByNameAndTakeCheckedSlotNumbers)
{
    const ManagerTable& table = GetManagerTable();
    // The listed slots must have a class. The remaining ones are not required to, and the next
    // loop checks the base class of whichever slots do have one.
    for (int32_t slot : {0, 1, 2, 3, 6, 7, 9, 10, 11, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 27})
    {
        ASSERT_NE(table.slotClass[slot], nullptr) << slot;
        EXPECT_STREQ(table.slotClass[slot]->name, GetManagerSlotClassName(slot));
    }
    for (int32_t slot = 0; slot < kManagerSlotCount; ++slot)
    {
        if (const TypeInfo* type = table.slotClass[slot])
        {
            // Slots below kGlobalManagerSlotCount belong to global managers, the later ones to
            // per-scene managers.
            const TypeInfo* base = slot < kGlobalManagerSlotCount ? GlobalManager::GetClassTypeInfo()
                                                                  : PerSceneManager::GetClassTypeInfo();
            EXPECT_TRUE(type->IsDerivedFrom(base)) << slot;
        }
    }

    // This manager lives on the stack, so it must be out of the table before the test ends;
    // UnregisterManager sees to that.
    TimeManager time(MemoryCategory::Default, 0);
    SetManager(kTimeManagerSlot, &time);
    // SetManager does not compare classes, so the same manager can sit in a slot meant for another
    // one. Holding it twice shows that UnregisterManager clears each slot with that pointer, not
    // just the first.
    SetManager(kDeferredCallQueueSlot, &time);
    EXPECT_EQ(GetTimeManager(), &time);
    EXPECT_TRUE(HasManager(kDeferredCallQueueSlot));
    UnregisterManager(&time);
    EXPECT_FALSE(HasManager(kTimeManagerSlot));
    EXPECT_FALSE(HasManager(kDeferredCallQueueSlot));
    EXPECT_EQ(GetTimeManager(), nullptr);

    // -1 lies below the range and 28 directly above the highest slot listed earlier. Setting such
    // a slot stores nothing that GetManager would return.
    for (int32_t slot : {-1, 28, 1000})
    {
        SetManager(slot, &time);
        EXPECT_EQ(GetManager(slot), nullptr);
    }
}

TEST_F(ManagerTableTest, SettingsFileFillsSixSlotsFromLocalIdSlotPlusOne)
{
    const std::string path = WriteSettings("settings.data");
    EXPECT_EQ(LoadGlobalSettingsFile(path.c_str()), "");
    // The slots are listed in the order in which they are filled, with 10 ahead of 6; the next
    // test depends on that order.
    for (int32_t slot : {0, 1, 10, 6, 11, 19})
        EXPECT_EQ(GetManager(slot), Local(path, slot + 1)) << slot;
    EXPECT_NE(GetApplicationSettings(), nullptr);
    EXPECT_NE(GetFeatureSettingsManager(), nullptr);
    EXPECT_NE(GetManager(kScriptLoadMethodTableSlot), nullptr);
    // The other global slots wait for the global managers load.
    EXPECT_EQ(GetLayerTagManager(), nullptr);
    EXPECT_EQ(GetTimeManager(), nullptr);
}

TEST_F(ManagerTableTest, SettingsFileWithAnotherClassStopsAtThatSlotAndLeavesItEmpty)
{
    const std::string path = WriteSettings("settings.data", kTimeManagerClassId);
    const String error = LoadGlobalSettingsFile(path.c_str());
    // The error text names the class that was expected and the slot number.
    EXPECT_NE(error.find("FeatureSettingsManager"), String::npos) << error.c_str();
    EXPECT_NE(error.find("10"), String::npos) << error.c_str();
    // Slots 0 and 1 are filled before the mismatch at slot 10. Slot 6 comes later in the order
    // despite its lower number, so it stays empty too.
    EXPECT_NE(GetManager(0), nullptr);
    EXPECT_NE(GetManager(1), nullptr);
    // The time manager of local id 11 never sits in the feature settings' slot.
    for (int32_t slot : {10, 6, 11, 19})
        EXPECT_EQ(GetManager(slot), nullptr) << slot;

    EXPECT_NE(LoadGlobalSettingsFile((dir / "missing.data").c_str()), "");
    // The first load had filled slot 0. A failing load does not leave that earlier manager in
    // place.
    EXPECT_EQ(GetApplicationSettings(), nullptr);
}

TEST_F(ManagerTableTest, GlobalManagersFillMaskedSlotsOfTheirClassAndLoadThePreloadList)
{
    const std::string settings = WriteSettings("settings.data");
    const std::string list = WriteList("list.data");
    ASSERT_EQ(LoadGlobalSettingsFile(settings.c_str()), "");
    // The pointer is kept to show that the next load, even with a full mask, leaves the
    // application settings as the same object.
    SceneObject* application = GetManager(0);
    EXPECT_EQ(LoadGlobalManagers(settings.c_str(), list.c_str(), 0xFFFFFFFFu), "");
    EXPECT_EQ(GetManager(0), application);
    EXPECT_EQ(GetLayerTagManager(), Local(settings, 3));
    EXPECT_EQ(GetTimeManager(), Local(settings, 8));
    EXPECT_EQ(GetDeferredCallQueue(), Local(settings, 9));
    // Local id 4 is not in the file: the slot stays empty without an error.
    EXPECT_EQ(GetAudioManager(), nullptr);
    EXPECT_EQ(GetManager(kAudioManagerSlot), nullptr);
    // Objects 1 to 4 all become live although the list names only 2 and 3, so the complete file is
    // loaded.
    for (int64_t localId : {1, 2, 3, 4})
        EXPECT_NE(Local(list, localId), nullptr) << localId;
    EXPECT_TRUE(Local(list, 1)->IsDerivedFrom(PreloadList::GetClassTypeInfo()));
    EXPECT_EQ(static_cast<PreloadList*>(Local(list, 1))->GetIds().size(), 2u);

    // Only bit 2 of the low 24 bits: only slot 2 is loaded again.
    SetManager(kLayerTagManagerSlot, nullptr);
    SetManager(kTimeManagerSlot, nullptr);
    // 0x04 is bit 2, for slot 2. The top byte lies outside the 24 bits in use, and the time
    // manager's bit 7 is clear, so that slot stays empty.
    EXPECT_EQ(LoadGlobalManagers(settings.c_str(), list.c_str(), 0xFF000004u), "");
    EXPECT_EQ(GetLayerTagManager(), Local(settings, 3));
    EXPECT_EQ(GetTimeManager(), nullptr);
}

TEST_F(ManagerTableTest, GlobalManagerOfAnotherClassStaysOutOfItsSlot)
{
    StoredObjectsFile file;
    // Local id 8 belongs to the time manager's slot 7, but the object stored there is of the
    // shader settings class.
    file.Add(8, kShaderSettingsClassId);
    const std::string settings = dir / "settings.data";
    ASSERT_TRUE(file.Save(settings));
    const std::string list = WriteList("list.data");
    LogCapture log;
    // A mask with a single bit tries one slot only. The mismatch does not make the call fail; it
    // shows up as one log entry and an empty slot, unlike in the settings file load.
    EXPECT_EQ(LoadGlobalManagers(settings.c_str(), list.c_str(), 1u << kTimeManagerSlot), "");
    EXPECT_EQ(GetTimeManager(), nullptr);
    ASSERT_EQ(LogCapture::Records().size(), 1u);
    EXPECT_EQ(LogCapture::Records()[0].line, kManagerOfOtherClassLine);
}

TEST_F(ManagerTableTest, PreloadListOfAnotherClassFailsBeforeLoadingTheRestOfItsFile)
{
    const std::string settings = WriteSettings("settings.data");
    const std::string list = WriteList("list.data", kTimeManagerClassId);
    // The class of local id 1 is checked before the other objects of the list file are loaded, so
    // ids 2, 3 and 4 have no live object afterwards.
    const String error = LoadGlobalManagers(settings.c_str(), list.c_str(), 0xFFFFFFFFu);
    EXPECT_NE(error, "");
    for (int64_t localId : {2, 3, 4})
        EXPECT_EQ(Local(list, localId), nullptr) << localId;
    // A list file that does not exist holds no preload list either.
    EXPECT_NE(LoadGlobalManagers(settings.c_str(), (dir / "none.data").c_str(), 0), "");
}

TEST_F(ManagerTableTest, SceneActivationFillsPerSceneSlotsThatResolve)
{
    StoredObjectsFile file;
    file.Add(1, kTestSceneRenderDataId);
    file.Add(2, kTimeManagerClassId);
    const std::string path = dir / "scene.data";
    ASSERT_TRUE(file.Save(path));
    ObjectStore* store = GetObjectStore();
    // The first of the four ids goes to the scene render data slot; the zeros leave their slots
    // alone.
    ActivateSceneManagers({{store->GetInstanceId(path.c_str(), 1), 0, 0, 0}});
    Manager* renderData = GetManager(kSceneRenderDataSlot);
    ASSERT_NE(renderData, nullptr);
    EXPECT_EQ(renderData, Local(path, 1));
    // Ids of 0, ids that do not resolve and a manager of another class leave the slot as it was.
    ActivateSceneManagers({{0, 0, 0, 0}});
    // Local id 9 was never added to the file, so its instance id leads to no object.
    ActivateSceneManagers({{store->GetInstanceId(path.c_str(), 9), 0, 0, 0}});
    // This id does resolve, but to a time manager, which is a global manager and no fit for a
    // per-scene slot.
    ActivateSceneManagers({{store->GetInstanceId(path.c_str(), 2), 0, 0, 0}});
    EXPECT_EQ(GetManager(kSceneRenderDataSlot), renderData);
}

} // namespace
