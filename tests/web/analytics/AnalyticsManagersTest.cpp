/*
 * Exercises the analytics managers of the engine from registration to destruction. Objects are
 * created through the type registry, put into manager slots and driven by session events, and the
 * tests then look at the client, the error report forwarder and the dispatcher that result. Two of
 * the managers reach their session handling through callback lists shared by the process, and the
 * handlers find their object by its slot, so a test fills slots before it sends an event and
 * empties them afterwards. The stored form of the main manager is checked against a hand-written
 * byte image, which is also read back natively, byte-swapped and through a layout tree. Two tests
 * outside the fixture cover the order of module registration and the life of the VR device
 * manager.
 */
#include "AnalyticsBlockCount.h"
#include "web/analytics/AnalyticsClient.h"
#include "web/analytics/AnalyticsDispatcher.h"
#include "web/analytics/AnalyticsManager.h"
#include "web/analytics/AnalyticsMemory.h"
#include "web/analytics/AnalyticsModule.h"
#include "web/analytics/AnalyticsSettings.h"
#include "web/analytics/AnalyticsUploadSettings.h"
#include "web/analytics/ErrorReportForwarder.h"
#include "web/analytics/SessionEvent.h"
#include "web/analytics/WebServiceSettings.h"

#include "app/FrameHooks.h"
#include "app/ModuleCallbacks.h"
#include "app/settings/ApplicationSettings.h"
#include "core/containers/EventCallbackLists.h"
#include "object/ManagerTable.h"
#include "object/ObjectTestSupport.h"
#include "support/LogCapture.h"
#include "support/ModuleCallbacksMark.h"
#include "support/ObjectBytes.h"
#include "vr/VrDeviceManager.h"
#include "vr/VrDeviceRegistry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{

// Fixture that starts an object system with the four analytics classes registered and undoes the
// process-wide state afterwards: slots, dispatcher and callback lists. Objects from Make are not
// tracked here, so each test destroys its own.
class AnalyticsManagersTest : public ObjectSystemTest
{
protected:
    // The base set-up comes first because the registrations need a running object system. The id
    // tables are built last, once the four classes are known, so that FindTypeById can find them.
    void SetUp() override
    {
        ObjectSystemTest::SetUp();
        RegisterModule_WebService();
        RegisterModule_AnalyticsSettings();
        RegisterModule_Analytics();
        RegisterModule_AnalyticsUploadSettings();
        GetTypeRegistry()->BuildIdTables();
    }
    void TearDown() override
    {
        // A failed ASSERT leaves its test at once, with slots still filled. Some of them may then
        // hold the address of an ApplicationSettings that lived on the test's stack, so they are
        // emptied before anything else is torn down.
        for (int slot : {kApplicationSettingsSlot, kWebServiceSettingsSlot, kAnalyticsManagerSlot,
                         kAnalyticsSettingsSlot})
            SetManager(slot, nullptr);
        // The dispatcher belongs to the process and not to a manager, so destroying the managers
        // leaves it behind. Removing it here lets the next test begin without one.
        DestroyAnalyticsDispatcher();
        modules.Restore();
        ObjectSystemTest::TearDown();
    }
    // Creates a T from its TypeInfo, the way the engine does, so T has to be a registered class.
    // The result is null if creation fails, and the caller destroys it with DestroySceneObject.
    // With the default slot of -1 the object exists but the slot lookups do not find it, a state
    // that some tests rely on.
    template <class T> T* Make(int slot = -1)
    {
        T* made = static_cast<T*>(CreateObjectOfType(T::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
        if (made && slot >= 0)
            SetManager(slot, made);
        return made;
    }

    // Each test's initialisers add to the process's lists; taken out again.
    ModuleCallbacksMark modules;
};

// The list is shared by the process and may hold entries from elsewhere, so tests compare this
// count before and after a step and do not expect a fixed number.
uint32_t SessionListCount()
{
    return GetEventCallbackLists().lists[kSessionEventList].GetCount();
}

// Looks each class up by its id and compares the TypeInfo address, which shows that the id table
// and the class's own accessor lead to one record. The size in that record must equal sizeof,
// since objects are created from it.
TEST_F(AnalyticsManagersTest, EachClassIsRegisteredUnderItsIdWithGlobalManagerAsParent)
{
    struct Row
    {
        int32_t id;
        const char* name;
        const TypeInfo* type;
        int32_t size;
    };
    const Row rows[] = {
        {kAnalyticsUploadSettingsClassId, "AnalyticsUploadSettings", AnalyticsUploadSettings::GetClassTypeInfo(),
         int32_t(sizeof(AnalyticsUploadSettings))},
        {kWebServiceSettingsClassId, "WebServiceSettings", WebServiceSettings::GetClassTypeInfo(),
         int32_t(sizeof(WebServiceSettings))},
        {kAnalyticsSettingsClassId, "AnalyticsSettings", AnalyticsSettings::GetClassTypeInfo(),
         int32_t(sizeof(AnalyticsSettings))},
        {kAnalyticsManagerClassId, "AnalyticsManager", AnalyticsManager::GetClassTypeInfo(),
         int32_t(sizeof(AnalyticsManager))},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        const TypeInfo* type = FindTypeById(row.id);
        ASSERT_EQ(type, row.type);
        EXPECT_STREQ(type->name, row.name);
        EXPECT_STREQ(type->nameSpace, "");
        EXPECT_EQ(type->parent, GlobalManager::GetClassTypeInfo());
        EXPECT_EQ(type->instanceSize, row.size);
        EXPECT_EQ(type->isAbstract, 0);
        SceneObject* made = CreateObjectOfType(type, 0, MemoryCategory::Default, 0);
        ASSERT_NE(made, nullptr);
        // Created objects have to start on a 16-byte boundary.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(made) % 16, 0u);
        DestroySceneObject(made);
    }
}

// Runs five initialisers one by one and checks that each appends exactly one function to three of
// the callback lists, and that the function is the expected one.
TEST_F(AnalyticsManagersTest, EachInitialiserAddsOneEntryToTheCreateBindingAndDestroyLists)
{
    // SetUp has already run the first three of these initialisers, so the object system is
    // restarted and they register into a fresh one.
    ShutdownObjectSystem();
    InitObjectSystem();
    ModuleCallbacks* callbacks = GetModuleCallbacks();
    struct Row
    {
        void (*initialiser)();
        void (*registrar)();
        void (*create)();
        void (*destroy)();
    };
    for (const Row& row :
         {Row{&RegisterModule_WebService, &RegisterWebServiceScriptMethods, &DoNothing, &DoNothing},
          Row{&RegisterModule_AnalyticsSettings, &RegisterAnalyticsSettingsScriptMethods, &DoNothing, &DoNothing},
          Row{&RegisterModule_Analytics, &RegisterAnalyticsScriptMethods, &DoNothing, &DoNothing},
          Row{&RegisterModule_ServiceEvents, &DoNothing, &EmptyDestructor, &EmptyDestructor},
          Row{&RegisterModule_VrDevices, &RegisterVrDeviceBindings, &CreateVrDeviceManager, &DestroyVrDeviceManager}})
    {
        // Each count is taken just before the call and serves twice: as the base for the growth
        // check and as the index of the new entry. With 3 entries before the call, the new one is
        // at index 3. Entries left by earlier calls therefore do not matter.
        const uint32_t create = callbacks->createInterfaces.GetCount();
        const uint32_t bindings = callbacks->registerBindings.GetCount();
        const uint32_t destroy = callbacks->destroyInterfaces.GetCount();
        const uint32_t registered = callbacks->modulesRegistered.GetCount();
        row.initialiser();
        // These are ASSERTs because GetEntry below reads at the old count, an index that exists
        // only if the list has grown.
        ASSERT_EQ(callbacks->createInterfaces.GetCount(), create + 1);
        ASSERT_EQ(callbacks->registerBindings.GetCount(), bindings + 1);
        ASSERT_EQ(callbacks->destroyInterfaces.GetCount(), destroy + 1);
        // This fourth list must stay as it was: an initialiser adds its three callbacks and
        // nothing here.
        EXPECT_EQ(callbacks->modulesRegistered.GetCount(), registered);
        // The lists keep a single function pointer type, so the expected pointer is cast to that
        // type before the two are compared.
        EXPECT_EQ(callbacks->registerBindings.GetEntry(bindings).function,
                  reinterpret_cast<CallbackList::Function>(row.registrar));
        EXPECT_EQ(callbacks->createInterfaces.GetEntry(create).function,
                  reinterpret_cast<CallbackList::Function>(row.create));
        EXPECT_EQ(callbacks->destroyInterfaces.GetEntry(destroy).function,
                  reinterpret_cast<CallbackList::Function>(row.destroy));
    }
}

// The fifteenth, eighteenth, nineteenth, twenty-third and twenty-sixth of
// the 28 initialisers.
TEST(AnalyticsModuleOrder, TheInitialisersTakeTheirPlaces)
{
    // Static, because the setters take plain function pointers: a lambda converts to one only
    // without captures, and so can reach this vector only if it is not an automatic local.
    static std::vector<int> order;
    // The recorders are installed in a different order from the expected one, with 22 first and 14
    // only seventh. The sequence found below can then come only from RegisterAllModules and not
    // from the order of these calls.
    SetVisibilityCullingClassRegistration([] { order.push_back(22); });
    SetServiceEventsModuleRegistration([] { order.push_back(23); });
    SetImmediateGuiModuleRegistration([] { order.push_back(24); });
    SetObjectJsonTransferModuleRegistration([] { order.push_back(25); });
    SetVrDevicesModuleRegistration([] { order.push_back(26); });
    SetVehiclesModuleRegistration([] { order.push_back(27); });
    SetPhysics2DModuleRegistration([] { order.push_back(14); });
    SetWebServiceModuleRegistration([] { order.push_back(15); });
    SetAnalyticsUploadSettingsModuleRegistration([] { order.push_back(17); });
    SetAnalyticsSettingsModuleRegistration([] { order.push_back(18); });
    SetAnalyticsModuleRegistration([] { order.push_back(19); });
    SetAudioAndVideoModuleRegistration([] { order.push_back(20); });
    RegisterAllModules();
    // Neighbours such as 14, 20 and 27 are recorded as well, so a module that moves past one of
    // them changes the vector. Places without a recorder here, such as 16 and 21, leave gaps in
    // the numbers.
    EXPECT_EQ(order, (std::vector<int>{14, 15, 17, 18, 19, 20, 22, 23, 24, 25, 26, 27}));
    // The setters change process-wide pointers. Setting them back to null keeps a later
    // RegisterAllModules in the same process from calling these recorders.
    for (auto setter : {&SetPhysics2DModuleRegistration, &SetWebServiceModuleRegistration,
                        &SetAnalyticsUploadSettingsModuleRegistration, &SetAnalyticsSettingsModuleRegistration,
                        &SetAnalyticsModuleRegistration, &SetAudioAndVideoModuleRegistration,
                        &SetVisibilityCullingClassRegistration, &SetServiceEventsModuleRegistration,
                        &SetImmediateGuiModuleRegistration, &SetObjectJsonTransferModuleRegistration,
                        &SetVrDevicesModuleRegistration, &SetVehiclesModuleRegistration})
        setter(nullptr);
}

// The manager is made once in the VR category, stops the headset at program
// stop while it lives, and its end empties the device registry.
TEST(VrDeviceModule, TheCreateAndDestroyCallbacksOwnTheManager)
{
    // Static so that the observer, a lambda without captures, can reach it, and cleared because a
    // static keeps its contents if the test is run again.
    static std::vector<int32_t> categories;
    categories.clear();
    CallbackList& programStop = GetEventCallbackLists().lists[31];
    const uint32_t listed = programStop.GetCount();
    // The observer is installed only around the first create call, so the list holds just the
    // allocations of that call. The expected result is a single block, in category 87.
    SetAllocationObserver([](uint32_t, MemoryCategory category) { categories.push_back(CategoryIndex(category)); });
    CreateVrDeviceManager();
    SetAllocationObserver(nullptr);
    VrDeviceManager* manager = GetVrDeviceManager();
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(categories, std::vector<int32_t>{87});
    EXPECT_EQ(reinterpret_cast<uintptr_t>(manager) % 16, 0u);
    EXPECT_EQ(programStop.GetCount(), listed + 1);
    // A second create has to keep the existing manager and must not add another program stop
    // entry, or the stop handling would run twice.
    CreateVrDeviceManager();
    EXPECT_EQ(GetVrDeviceManager(), manager) << "never a second";
    EXPECT_EQ(programStop.GetCount(), listed + 1);
    // Runs the program stop list while the manager is alive, so its entry is really called.
    // Nothing is checked afterwards beyond the call returning.
    programStop.Invoke();

    // A device is put into the registry first. Without it, the count of 0 after the destroy call
    // would also hold if the registry were never emptied.
    VrDeviceDescriptor descriptor = {};
    SetVrNameText(descriptor.name, "ModuleTestDevice");
    VrDeviceRegistry::Get().Add(descriptor);
    DestroyVrDeviceManager();
    EXPECT_EQ(GetVrDeviceManager(), nullptr);
    EXPECT_EQ(programStop.GetCount(), listed);
    EXPECT_EQ(VrDeviceRegistry::Get().GetCount(), 0);
    // Called once more with no manager left: destroying must accept that state.
    DestroyVrDeviceManager();
}

TEST_F(AnalyticsManagersTest, TheUploadSettingsInstallTheFrameWalkOfTheUploadQueues)
{
    // The hook is emptied first, so the pointer found after Make can only have been installed by
    // creating the settings.
    SetFrameHook(kUploadQueuesFrameHook, nullptr);
    AnalyticsUploadSettings* upload = Make<AnalyticsUploadSettings>();
    EXPECT_EQ(GetFrameHook(kUploadQueuesFrameHook), &AnalyticsUploadSettings::RunUploadQueuesFrame);
    // Calls the walk through the hook, as a frame would, while the settings object is in no
    // manager slot.
    GetFrameHook(kUploadQueuesFrameHook)();
    DestroySceneObject(upload);
    // The hook is process-wide, so it is emptied by hand and later tests do not inherit it.
    SetFrameHook(kUploadQueuesFrameHook, nullptr);
}

// ---- stored form ---------------------------------------------------------------------------------------

std::vector<uint8_t> Text(const char* text)
{
    // Builds the stored form of a text: a 32-bit length with the low byte first, the characters
    // without a terminator, then zeros up to a multiple of four. The length counts the characters
    // alone. For example, "config" gives 4 + 6 = 10 bytes, padded to 12, while an empty text is
    // just its four length bytes.
    const uint32_t length = uint32_t(std::strlen(text));
    std::vector<uint8_t> bytes = {uint8_t(length), uint8_t(length >> 8), uint8_t(length >> 16),
                                  uint8_t(length >> 24)};
    bytes.insert(bytes.end(), text, text + length);
    // The whole vector is measured, length included. As the length takes four bytes, this gives
    // the same padding as measuring the characters alone.
    while (bytes.size() % 4)
        bytes.push_back(0);
    return bytes;
}

// Joins the parts end to end and adds no padding, so each part has to bring its own alignment
// bytes.
std::vector<uint8_t> Join(std::initializer_list<std::vector<uint8_t>> parts)
{
    std::vector<uint8_t> all;
    for (const auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// The expected stored form of a manager filled by FillStoredManager, written by hand so that
// reading and writing are not merely checked against each other. It is 92 bytes long: 48 up to and
// including the endpoints' flags, 12 for the endpoints' two texts, and 32 for the options. A
// change in field order or alignment has to be made here and in SwapManagerWords, which walks the
// same sequence.
const std::vector<uint8_t> kStoredManager = Join({
    {1, 1, 0, 0},                       // enabled, overrideEnabled, align
    Text("ev"), Text("config"),         // eventUrl, configUrl
    Text("report"), {1, 0, 0, 0},       // errorReporting: reportUrl, enabled, align
    {1, 1, 0, 0},                       // flags: enabled, overrideEnabled, align
    {1, 0, 1, 0}, Text("e2"), Text(""), // endpoints: three flags, align, eventUrl, configUrl
    {1, 0, 1, 0},                       // options: three flags, align
    {0x78, 0x56, 0x34, 0x12},           // optionMask
    Text("first"), Text("second"),
});

// Gives the stored fields values that differ from those of a new manager, so a field that is
// skipped in a transfer shows up. The endpoints' configUrl is the exception: it stays untouched,
// which is why the image holds an empty text there.
void FillStoredManager(AnalyticsManager& m)
{
    m.enabled = m.overrideEnabled = true;
    m.eventUrl = "ev";
    m.configUrl = "config";
    m.errorReporting.reportUrl = "report";
    m.errorReporting.enabled = true;
    m.flags.enabled = m.flags.overrideEnabled = true;
    m.endpoints.enabled = true;
    // Set to false because a new manager has true here. The same goes for the option flag of the
    // options below.
    m.endpoints.optionFlag = false;
    m.endpoints.overrideEnabled = true;
    m.endpoints.eventUrl = "e2";
    m.options.enabled = true;
    m.options.optionFlag = false;
    m.options.overrideEnabled = true;
    // Four different bytes, so a wrong byte order changes the value. The default mask, with every
    // bit set, would look the same either way.
    m.options.optionMask = 0x12345678u;
    m.options.firstText = "first";
    m.options.secondText = "second";
}

// The counterpart of FillStoredManager: it checks each field set there. A field added to one has
// to be added to the other, or its transfer goes untested.
void ExpectStoredManager(const AnalyticsManager& m)
{
    EXPECT_TRUE(m.enabled && m.overrideEnabled);
    EXPECT_EQ(std::string(m.eventUrl.c_str()), "ev");
    EXPECT_EQ(std::string(m.configUrl.c_str()), "config");
    EXPECT_EQ(std::string(m.errorReporting.reportUrl.c_str()), "report");
    EXPECT_TRUE(m.errorReporting.enabled);
    EXPECT_TRUE(m.flags.enabled && m.flags.overrideEnabled);
    EXPECT_TRUE(m.endpoints.enabled && m.endpoints.overrideEnabled);
    EXPECT_FALSE(m.endpoints.optionFlag);
    EXPECT_EQ(std::string(m.endpoints.eventUrl.c_str()), "e2");
    EXPECT_TRUE(m.options.enabled && m.options.overrideEnabled);
    EXPECT_FALSE(m.options.optionFlag);
    EXPECT_EQ(m.options.optionMask, 0x12345678u);
    EXPECT_EQ(std::string(m.options.firstText.c_str()), "first");
    EXPECT_EQ(std::string(m.options.secondText.c_str()), "second");
}

// Only the 32-bit values (the text lengths and the mask) change order.
std::vector<uint8_t> SwapManagerWords(std::vector<uint8_t> bytes)
{
    // Reverses the four bytes that start at the given offset, in place. Flag bytes are never
    // passed to it, since single bytes have no order.
    auto swapAt = [&](size_t at) {
        std::swap(bytes[at], bytes[at + 3]);
        std::swap(bytes[at + 1], bytes[at + 2]);
    };
    // Starts behind the first four bytes, which are the manager's two flags and their padding.
    size_t at = 4;
    auto text = [&] {
        // The length has to be read before swapAt reverses it. Only its two low bytes are used,
        // which is enough for texts under 65536 characters. The step then rounds up as the stored
        // form does: a length of 6 moves the offset by 4 + 8 = 12.
        const uint32_t length = uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8;
        swapAt(at);
        at += 4 + ((length + 3) & ~3u);
    };
    // Passes eventUrl, configUrl and reportUrl, moving the offset from 4 to 12, 24 and 36.
    text(), text(), text();
    // Skips two groups of single bytes, the error reporting flag and the flags record, each padded
    // to four. The offset goes from 36 to 44, and the next step takes it past the endpoints' flags
    // to 48.
    at += 4 + 4;
    at += 4;
    text(), text();
    at += 4;
    // The option mask, at offset 64 behind the options' flags, is the one swapped word that is not
    // a text length.
    swapAt(at);
    at += 4;
    text(), text();
    // The walk must end exactly at byte 92. Any other offset means that these steps no longer
    // match the layout of the image.
    EXPECT_EQ(at, bytes.size());
    return bytes;
}

// Takes one filled manager through writing, native reading, byte-swapped reading and reading by
// layout. Each read goes into a new manager, so a value cannot be left over from an earlier pass.
TEST_F(AnalyticsManagersTest, TheManagerIsStoredFieldByFieldInEveryPass)
{
    AnalyticsManager* stored = Make<AnalyticsManager>();
    FillStoredManager(*stored);
    EXPECT_EQ(ObjectBytes::Write(*stored), kStoredManager);

    AnalyticsManager* native = Make<AnalyticsManager>();
    ASSERT_TRUE(ObjectBytes::Read(*native, kStoredManager));
    ExpectStoredManager(*native);

    AnalyticsManager* swapped = Make<AnalyticsManager>();
    ObjectBytes::ReadSwapped(*swapped, SwapManagerWords(kStoredManager));
    ExpectStoredManager(*swapped);

    AnalyticsManager* byName = Make<AnalyticsManager>();
    // Here the data is read with the help of the layout of the stored object, so fields are
    // matched to that description and not simply taken in sequence.
    ASSERT_TRUE(ObjectBytes::ReadWithLayoutOf(*stored, *byName));
    ExpectStoredManager(*byName);

    // The layout must hold more than its root, which carries the class name. The two settings
    // managers further down have the root alone.
    LayoutTree tree(MemoryCategory::Default);
    BuildLayoutTree(*stored, tree, 0);
    ASSERT_GT(tree.GetNodeCount(), 1);
    EXPECT_STREQ(LayoutTreeIterator(&tree, 0).TypeName(), "AnalyticsManager");

    for (AnalyticsManager* m : {stored, native, swapped, byName})
        DestroySceneObject(m);
}

// An older form that ends before the options node: the options keep their defaults.
class AnalyticsManagerWithoutOptions : public AnalyticsManager
{
public:
    using AnalyticsManager::AnalyticsManager;
};

TEST_F(AnalyticsManagersTest, DataWithoutTheOptionsNodeKeepsTheOptionDefaults)
{
    // The test describes a shorter layout by hand, cuts the byte image to match and reads it into
    // a new manager.
    AnalyticsManager* stored = Make<AnalyticsManager>();
    FillStoredManager(*stored);
    // The same bytes through a layout that lacks the options node.
    LayoutTree tree(MemoryCategory::Default);
    {
        // The builder has a block of its own, so it is gone before the reader starts on the tree.
        // The fields have to follow in the order of the bytes, because the reader uses this tree
        // to find its way through them.
        TypeLayoutBuilder builder(tree, 0, nullptr, 0);
        builder.BeginField(kTransferRootFieldName, kAnalyticsManagerTypeName, nullptr, 0);
        TransferField(builder, stored->enabled, kAnalyticsEnabledField);
        TransferField(builder, stored->overrideEnabled, kAnalyticsOverrideEnabledField);
        // Accounts for the two padding bytes behind the two flags. Without it the description
        // would not match the image, where eventUrl starts at offset 4.
        builder.Align();
        TransferString(builder, stored->eventUrl, kAnalyticsEventUrlField);
        TransferString(builder, stored->configUrl, kAnalyticsConfigUrlField);
        builder.Align();
        analytics_detail::TransferRecordNode(builder, stored->errorReporting, kErrorReportingNodeName);
        analytics_detail::TransferRecordNode(builder, stored->flags, kFlagServiceNodeName);
        analytics_detail::TransferRecordNode(builder, stored->endpoints, kEndpointServiceNodeName);
        builder.EndField();
    }
    // The options part at the end of the image: 4 bytes of flags, 4 of mask and 12 for each text,
    // 32 in all. Cutting it off leaves 60 of the 92 bytes.
    const size_t optionsBytes = 4 + 4 + Text("first").size() + Text("second").size();
    DynamicArray<uint8_t> bytes = ObjectBytes::Bytes(
        std::vector<uint8_t>(kStoredManager.begin(), kStoredManager.end() - long(optionsBytes)));
    AnalyticsManager* read = Make<AnalyticsManager>();
    ByteArrayBlockSource source(bytes);
    LayoutTreeReader reader;
    reader.Init(LayoutTreeIterator(&tree, 0), 0, bytes.size(), 0, MemoryCategory::Default);
    reader.OpenStream(&source);
    read->TransferLayoutTreeRead(reader);
    // The reader is closed before its error state is read, so the check covers the complete read.
    reader.End();
    EXPECT_FALSE(reader.HasError());
    // The endpoints are the last node in the data, and both values differ from a new manager's.
    // They show that the read got as far as the cut, so the defaults below are not the result of a
    // read that stopped early.
    EXPECT_TRUE(read->endpoints.enabled);
    EXPECT_FALSE(read->endpoints.optionFlag);
    EXPECT_FALSE(read->options.enabled);
    EXPECT_TRUE(read->options.optionFlag);
    EXPECT_EQ(read->options.optionMask, 0xFFFFFFFFu);
    EXPECT_TRUE(read->options.firstText.empty());
    DestroySceneObject(stored);
    DestroySceneObject(read);
}

// Both managers write no bytes, and their layout is a single root node named after the class. A
// field added to either one's stored form would break this test.
TEST_F(AnalyticsManagersTest, TheTwoSettingsManagersStoreNothingOfTheirOwn)
{
    WebServiceSettings* web = Make<WebServiceSettings>();
    AnalyticsSettings* settings = Make<AnalyticsSettings>();
    EXPECT_TRUE(ObjectBytes::Write(*web).empty());
    EXPECT_TRUE(ObjectBytes::Write(*settings).empty());
    for (SceneObject* object : {static_cast<SceneObject*>(web), static_cast<SceneObject*>(settings)})
    {
        LayoutTree tree(MemoryCategory::Default);
        BuildLayoutTree(*object, tree, 0);
        ASSERT_EQ(tree.GetNodeCount(), 1);
        EXPECT_STREQ(LayoutTreeIterator(&tree, 0).TypeName(), object->GetTypeInfo()->name);
    }
    DestroySceneObject(web);
    DestroySceneObject(settings);
}

// ---- construction, records and reset --------------------------------------------------------------------

TEST_F(AnalyticsManagersTest, TheManagerAttachesItsFourRecordsInOrderAndMakesTheDispatcher)
{
    // Any existing dispatcher is removed first, so the one found further down must have been made
    // by creating the manager.
    DestroyAnalyticsDispatcher();
    AnalyticsManager* manager = Make<AnalyticsManager>();
    ASSERT_EQ(manager->records.size(), 4u);
    // The entries are the addresses of members inside the manager itself, so they are valid only
    // as long as that object. The order matters to code that walks the list by index.
    EXPECT_EQ(manager->records[0], &manager->errorReporting);
    EXPECT_EQ(manager->records[1], &manager->flags);
    EXPECT_EQ(manager->records[2], &manager->endpoints);
    EXPECT_EQ(manager->records[3], &manager->options);
    for (ServiceRecord* record : manager->records)
    {
        EXPECT_EQ(record->owner, manager);
        EXPECT_FALSE(record->enabled);
    }
    EXPECT_FALSE(manager->enabled || manager->overrideEnabled);
    EXPECT_TRUE(manager->endpoints.optionFlag);
    EXPECT_TRUE(manager->options.optionFlag);
    EXPECT_EQ(manager->options.optionMask, 0xFFFFFFFFu);
    EXPECT_TRUE(manager->installId.empty());
    AnalyticsDispatcher* dispatcher = FindAnalyticsDispatcher();
    EXPECT_NE(dispatcher, nullptr);
    // Creating another manager must reuse the dispatcher and not replace it, as the first manager
    // is still alive.
    AnalyticsManager* second = Make<AnalyticsManager>();
    EXPECT_EQ(FindAnalyticsDispatcher(), dispatcher) << "one dispatcher for the process";

    manager->SetEnabled(true);
    manager->SetOverride(true);
    manager->SetEventUrl("e");
    manager->SetConfigUrl("c");
    EXPECT_TRUE(manager->enabled && manager->overrideEnabled);
    EXPECT_EQ(std::string(manager->eventUrl.c_str()) + manager->configUrl.c_str(), "ec");
    DestroySceneObject(manager);
    DestroySceneObject(second);
}

// Starts from a filled manager, because on a new one the flags would be off already and Reset
// could not be seen to do anything.
TEST_F(AnalyticsManagersTest, ResetDisablesEverythingAndKeepsTheTextsThePartsKeep)
{
    AnalyticsManager* manager = Make<AnalyticsManager>();
    FillStoredManager(*manager);
    manager->Reset();
    EXPECT_FALSE(manager->enabled || manager->overrideEnabled);
    EXPECT_EQ(std::string(manager->eventUrl.c_str()), "ev");
    EXPECT_EQ(std::string(manager->configUrl.c_str()), "config");
    EXPECT_FALSE(manager->errorReporting.enabled);
    EXPECT_EQ(std::string(manager->errorReporting.reportUrl.c_str()), "report");
    EXPECT_FALSE(manager->flags.enabled || manager->flags.overrideEnabled);
    EXPECT_FALSE(manager->endpoints.enabled || manager->endpoints.overrideEnabled);
    // The option flags return to true, their starting value, while the enabled flags go to false.
    // Reset therefore restores defaults here and does not simply clear each flag.
    EXPECT_TRUE(manager->endpoints.optionFlag);
    EXPECT_EQ(std::string(manager->endpoints.eventUrl.c_str()), "e2");
    EXPECT_FALSE(manager->options.enabled || manager->options.overrideEnabled);
    EXPECT_TRUE(manager->options.optionFlag);
    EXPECT_EQ(manager->options.optionMask, 0xFFFFFFFFu);
    // The options lose their texts, whereas the manager, the error reporting and the endpoints
    // keep their addresses.
    EXPECT_TRUE(manager->options.firstText.empty() && manager->options.secondText.empty());
    DestroySceneObject(manager);
}

TEST_F(AnalyticsManagersTest, OptionTextsAreReachedByTheirKeysOnly)
{
    AnalyticsManager* manager = Make<AnalyticsManager>();
    manager->options.SetText(kOptionsFirstTextKey, "one");
    manager->options.SetText(kOptionsSecondTextKey, "two");
    EXPECT_EQ(std::string(manager->options.GetText(kOptionsFirstTextKey).c_str()), "one");
    EXPECT_EQ(std::string(manager->options.GetText(kOptionsSecondTextKey).c_str()), "two");
    // Log capture starts after the valid calls, so the two records expected below come from the
    // two unknown keys, 9 in the read and 0 in the write.
    LogCapture log;
    EXPECT_TRUE(manager->options.GetText(9).empty());
    manager->options.SetText(0, "x");
    ASSERT_EQ(log.Records().size(), 2u);
    EXPECT_EQ(log.Records()[0].line, kOptionsTextKeyLine);
    EXPECT_EQ(log.Records()[0].mode, 1u);
    // Shows that the write with an unknown key changed neither text.
    EXPECT_EQ(std::string(manager->options.firstText.c_str()) + manager->options.secondText.c_str(), "onetwo");
    DestroySceneObject(manager);
}

// ---- session events --------------------------------------------------------------------------------------

TEST_F(AnalyticsManagersTest, TheFirstStartedSessionMakesTheClientOnceAndItLivesWithTheManager)
{
    // The client's dispatcher follows the session too, and outlives the client.
    GetAnalyticsDispatcher();
    // Taken after the dispatcher exists, so its own entry is part of the base and the increase of
    // one below belongs to the settings.
    const uint32_t before = SessionListCount();
    WebServiceSettings* web = Make<WebServiceSettings>(kWebServiceSettingsSlot);
    EXPECT_EQ(SessionListCount(), before + 1);
    EXPECT_TRUE(web->IsSessionCallbackInstalled());
    EXPECT_EQ(web->GetClient(), nullptr);
    // None of these states may create the client; only a started session does.
    for (int32_t state : {kSessionEnded, kSessionPaused, kSessionResumed})
        InvokeSessionEvent(state);
    EXPECT_EQ(web->GetClient(), nullptr);
    InvokeSessionEvent(kSessionStarted, 7, 9);
    AnalyticsClient* client = web->GetClient();
    ASSERT_NE(client, nullptr);
    EXPECT_TRUE(client->IsStarted());
    // A further start and an end both leave the same client in place. It is not tied to a single
    // session but stays with the manager.
    InvokeSessionEvent(kSessionStarted);
    InvokeSessionEvent(kSessionEnded);
    EXPECT_EQ(web->GetClient(), client);
    EXPECT_EQ(GetOrCreateAnalyticsClient(*web), client);

    // The test takes a reference of its own, so the client is still there to be asked for its
    // count once the manager is gone. The 1 found below is this reference, and Release gives it
    // back.
    client->Retain();
    SetManager(kWebServiceSettingsSlot, nullptr);
    DestroySceneObject(web);
    EXPECT_EQ(SessionListCount(), before);
    EXPECT_EQ(client->GetReferenceCount(), 1) << "the manager let its reference go";
    client->Release();
}

TEST_F(AnalyticsManagersTest, GetOrCreateMakesAStartedClientInTheAnalyticsCategory)
{
    static std::vector<int32_t> categories;
    categories.clear();
    WebServiceSettings* web = Make<WebServiceSettings>();
    // Only blocks of exactly the client's size are noted, which filters out most other
    // allocations, though not a different object of the same size.
    SetAllocationObserver([](uint32_t size, MemoryCategory category) {
        if (size == sizeof(AnalyticsClient))
            categories.push_back(CategoryIndex(category));
    });
    // Called directly, with the settings in no slot and no session event sent, so creating the
    // client depends on neither.
    AnalyticsClient* client = GetOrCreateAnalyticsClient(*web);
    SetAllocationObserver(nullptr);
    ASSERT_NE(client, nullptr);
    EXPECT_TRUE(client->IsStarted());
    // The first block of that size is the client; starting it may make others.
    ASSERT_FALSE(categories.empty());
    EXPECT_EQ(categories.front(), 85);
    DestroySceneObject(web);
}

// One combination of conditions and, in made, whether a started session is expected to create a
// forwarder.
struct ForwarderCase
{
    const char* projectId;
    bool reportingEnabled;
    bool managerPresent;
    bool made;
};

// Takes a new settings object through a session for each case, then repeats the start without
// application settings.
TEST_F(AnalyticsManagersTest, TheForwarderFollowsTheSessionStates)
{
    // Lives on the stack and is only lent to the slot, so the slot has to be emptied before the
    // test returns.
    ApplicationSettings application(MemoryCategory::Default, 0);
    AnalyticsManager* manager = Make<AnalyticsManager>();
    manager->errorReporting.reportUrl = "https://reports";
    // The first case meets every condition, and each of the others takes away just one: the
    // project id, the reporting flag or the manager. A missing forwarder can thus be put down to
    // that one condition.
    const ForwarderCase cases[] = {
        {"project", true, true, true},
        {"", true, true, false},
        {"project", false, true, false},
        {"project", true, false, false},
    };
    for (const ForwarderCase& c : cases)
    {
        SCOPED_TRACE(std::string(c.projectId) + (c.reportingEnabled ? " on" : " off") +
                     (c.managerPresent ? "" : " no manager"));
        application.serviceIdentifier = c.projectId;
        SetManager(kApplicationSettingsSlot, &application);
        manager->errorReporting.enabled = c.reportingEnabled;
        // The manager object exists in every round. For the last case it is only kept out of its
        // slot, which is where the session handling looks for it.
        SetManager(kAnalyticsManagerSlot, c.managerPresent ? manager : nullptr);
        AnalyticsSettings* settings = Make<AnalyticsSettings>(kAnalyticsSettingsSlot);
        InvokeSessionEvent(kSessionStarted);
        ErrorReportForwarder* forwarder = settings->GetForwarder();
        ASSERT_EQ(forwarder != nullptr, c.made);
        // Capture is read and set through the settings, false without a forwarder.
        EXPECT_EQ(settings->GetCaptureEnabled(), c.made);
        // These calls run for the cases without a forwarder too, where they must be accepted and
        // have no effect.
        settings->SetCaptureEnabled(false);
        EXPECT_FALSE(settings->GetCaptureEnabled());
        settings->SetCaptureEnabled(true);
        if (forwarder)
        {
            EXPECT_EQ(std::string(forwarder->GetReportUrl().c_str()), "https://reports");
            EXPECT_EQ(std::string(forwarder->GetProjectId().c_str()), "project");
            InvokeSessionEvent(kSessionStarted);
            EXPECT_EQ(settings->GetForwarder(), forwarder) << "never a second one";
            InvokeSessionEvent(kSessionPaused);
            InvokeSessionEvent(kSessionResumed);
            // A pause and a resume together give one flush, and the repeated start adds none.
            EXPECT_EQ(forwarder->GetFlushCount(), 1);
            EXPECT_EQ(settings->GetForwarder(), forwarder);
        }
        InvokeSessionEvent(kSessionEnded);
        EXPECT_EQ(settings->GetForwarder(), nullptr);
        // Sent after the forwarder has gone: a pause must cope with there being nothing to flush.
        InvokeSessionEvent(kSessionPaused);
        SetManager(kAnalyticsSettingsSlot, nullptr);
        DestroySceneObject(settings);
    }
    SetManager(kApplicationSettingsSlot, nullptr);
    // Without application settings there is no project id and no forwarder.
    SetManager(kAnalyticsManagerSlot, manager);
    // The manager is back in its slot with reporting on, so the missing application settings are
    // the only condition left to stop the forwarder.
    manager->errorReporting.enabled = true;
    AnalyticsSettings* settings = Make<AnalyticsSettings>(kAnalyticsSettingsSlot);
    InvokeSessionEvent(kSessionStarted);
    EXPECT_EQ(settings->GetForwarder(), nullptr);
    SetManager(kAnalyticsSettingsSlot, nullptr);
    DestroySceneObject(settings);
    SetManager(kAnalyticsManagerSlot, nullptr);
    DestroySceneObject(manager);
}

// The settings are created but put in no slot. Their session callback is registered all the same,
// and it has to accept that the lookup finds no object.
TEST_F(AnalyticsManagersTest, AnEmptySlotMakesTheSessionEventDoNothing)
{
    AnalyticsSettings* settings = Make<AnalyticsSettings>();
    const uint32_t registered = SessionListCount();
    InvokeSessionEvent(kSessionStarted);
    InvokeSessionEvent(kSessionPaused);
    InvokeSessionEvent(kSessionEnded);
    EXPECT_EQ(settings->GetForwarder(), nullptr);
    DestroySceneObject(settings);
    // The base count was taken with the settings alive, so it includes their entry, and destroying
    // them brings it down by one.
    EXPECT_EQ(SessionListCount(), registered - 1);
    EXPECT_EQ(GetWebServiceSettings(), nullptr);
    EXPECT_EQ(GetAnalyticsSettings(), nullptr);
    EXPECT_EQ(GetAnalyticsManager(), nullptr);
}

// Destroys the settings in the middle of a session, with the forwarder still running and the slot
// still filled.
TEST_F(AnalyticsManagersTest, DestroyingTheSettingsShutsTheForwarderDown)
{
    ApplicationSettings application(MemoryCategory::Default, 0);
    application.serviceIdentifier = "p";
    SetManager(kApplicationSettingsSlot, &application);
    AnalyticsManager* manager = Make<AnalyticsManager>(kAnalyticsManagerSlot);
    manager->errorReporting.enabled = true;
    AnalyticsSettings* settings = Make<AnalyticsSettings>(kAnalyticsSettingsSlot);
    static std::vector<int32_t> categories;
    categories.clear();
    SetAllocationObserver([](uint32_t size, MemoryCategory category) {
        if (size == sizeof(ErrorReportForwarder))
            categories.push_back(CategoryIndex(category));
    });
    InvokeSessionEvent(kSessionStarted);
    SetAllocationObserver(nullptr);
    // Exactly one block of the forwarder's size, in category 5. The client's test above expects
    // category 85, so the two kinds of object are counted apart.
    EXPECT_EQ(categories, std::vector<int32_t>{5});
    ASSERT_NE(settings->GetForwarder(), nullptr);
    // Unlike in the other tests, the slot is not emptied first, because the point is that
    // destruction does it.
    DestroySceneObject(settings);
    EXPECT_EQ(GetAnalyticsSettings(), nullptr) << "the manager leaves its slot";
    // A session event after the destruction must no longer reach the freed settings.
    InvokeSessionEvent(kSessionEnded);
    SetManager(kAnalyticsManagerSlot, nullptr);
    DestroySceneObject(manager);
    SetManager(kApplicationSettingsSlot, nullptr);
}

// The three managers with a client, a forwarder and the dispatcher they make:
// once all are destroyed, every block of both analytics categories is back.
TEST_F(AnalyticsManagersTest, DestroyingTheManagersGivesEveryAnalyticsBlockBack)
{
    ApplicationSettings application(MemoryCategory::Default, 0);
    application.serviceIdentifier = "p";
    SetManager(kApplicationSettingsSlot, &application);
    // Made before the managers, so that their blocks and those of the dispatcher fall within the
    // count.
    AnalyticsBlockCount blocks;
    AnalyticsManager* manager = Make<AnalyticsManager>(kAnalyticsManagerSlot);
    manager->errorReporting.enabled = true;
    AnalyticsSettings* settings = Make<AnalyticsSettings>(kAnalyticsSettingsSlot);
    WebServiceSettings* web = Make<WebServiceSettings>(kWebServiceSettingsSlot);
    InvokeSessionEvent(kSessionStarted);
    ASSERT_NE(web->GetClient(), nullptr);
    ASSERT_NE(settings->GetForwarder(), nullptr);
    // Blocks must have been taken in both categories by now. Otherwise the zeros at the end would
    // hold even if nothing had been counted. Index 0 stands for category 85 and index 1 for
    // category 5.
    EXPECT_GT(AnalyticsBlockCount::TakenIn(0), 0);
    EXPECT_GT(AnalyticsBlockCount::TakenIn(1), 0);

    SetManager(kWebServiceSettingsSlot, nullptr);
    DestroySceneObject(web);
    SetManager(kAnalyticsSettingsSlot, nullptr);
    DestroySceneObject(settings);
    SetManager(kAnalyticsManagerSlot, nullptr);
    DestroySceneObject(manager);
    // The dispatcher outlives the managers, so it has to be destroyed before the count, or its
    // blocks would still be outstanding.
    DestroyAnalyticsDispatcher();
    EXPECT_EQ(AnalyticsBlockCount::Outstanding(0), 0) << "category 85";
    EXPECT_EQ(AnalyticsBlockCount::Outstanding(1), 0) << "category 5";
    SetManager(kApplicationSettingsSlot, nullptr);
}

} // namespace
