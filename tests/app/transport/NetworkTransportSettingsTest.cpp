/*
 * Checks what registering the network transport module adds, how its settings object is stored,
 * and where it comes in the order of all modules. The fixture creates objects through the type
 * tables, so a test has to register the module and build the id tables before it calls Make. The
 * order test works without the fixture: it replaces four module registrations with recorders and
 * runs the full registration once.
 */
#include "app/transport/NetworkTransportSettings.h"

#include "app/ModuleCallbacks.h"
#include "object/ObjectTestSupport.h"
#include "object/serialize/ByteArrayBlockSource.h"
#include "object/serialize/LayoutTree.h"
#include "object/serialize/TransferEntries.h"
#include "support/ObjectBytes.h"

#include <vector>

namespace
{
class NetworkTransportSettingsTest : public ObjectSystemTest
{
protected:
    // Looks the class up by id and creates it from its type record, as opposed to constructing it
    // directly. The caller owns the result and gives it back with DestroySceneObject.
    NetworkTransportSettings* Make()
    {
        const TypeInfo* type = FindTypeById(kNetworkTransportSettingsClassId);
        return static_cast<NetworkTransportSettings*>(CreateObjectOfType(type, 0, MemoryCategory::Default, 0));
    }
};

TEST_F(NetworkTransportSettingsTest, TheInitialiserRegistersTheClassAndThreeEmptyCallbacks)
{
    ModuleCallbacks* callbacks = GetModuleCallbacks();
    // Counts are compared with their earlier values, since other modules may already have put
    // callbacks in these lists.
    const uint32_t create = callbacks->createInterfaces.GetCount();
    const uint32_t bindings = callbacks->registerBindings.GetCount();
    const uint32_t destroy = callbacks->destroyInterfaces.GetCount();
    RegisterModule_NetworkTransport();
    EXPECT_EQ(callbacks->createInterfaces.GetCount(), create + 1);
    EXPECT_EQ(callbacks->registerBindings.GetCount(), bindings + 1);
    EXPECT_EQ(callbacks->destroyInterfaces.GetCount(), destroy + 1);

    // The lookup by id below depends on tables built after the class was registered.
    GetTypeRegistry()->BuildIdTables();
    const TypeInfo* type = FindTypeById(kNetworkTransportSettingsClassId);
    ASSERT_NE(type, nullptr);
    EXPECT_STREQ(type->name, kNetworkTransportSettingsTypeName);
    EXPECT_EQ(type->parent, GlobalManager::GetClassTypeInfo());
    EXPECT_EQ(type->isAbstract, 0);
    SceneObject* made = Make();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(made) % 16, 0u);
    DestroySceneObject(made);
}

TEST_F(NetworkTransportSettingsTest, TheLayoutHoldsOneFieldAndReadsBackWithOrWithoutIt)
{
    RegisterModule_NetworkTransport();
    GetTypeRegistry()->BuildIdTables();
    NetworkTransportSettings* stored = Make();
    LayoutTree tree(MemoryCategory::Default);
    BuildLayoutTree(*stored, tree, 0);
    // Node 0 is the object and node 1 its field; "at least" leaves room for child nodes under the
    // field's type.
    ASSERT_GE(tree.GetNodeCount(), 2);
    EXPECT_STREQ(LayoutTreeIterator(&tree, 0).TypeName(), kNetworkTransportSettingsTypeName);
    EXPECT_STREQ(LayoutTreeIterator(&tree, 1).Name(), kNetworkTransportSettingsFieldName);
    EXPECT_STREQ(LayoutTreeIterator(&tree, 1).TypeName(), kNetworkTransportSettingsFieldType);

    // The bytes are the object base's alone, and read back by name.
    const std::vector<uint8_t> bytes = ObjectBytes::Write(*stored);
    NetworkTransportSettings* read = Make();
    EXPECT_TRUE(ObjectBytes::Read(*read, bytes));
    NetworkTransportSettings* byName = Make();
    EXPECT_TRUE(ObjectBytes::ReadWithLayoutOf(*stored, *byName));

    // A stored layout without the field reads nothing and leaves no error.
    LayoutTree bare(MemoryCategory::Default);
    {
        // Builds a tree whose root has the right type name but no children, so the reader finds no
        // match for the field.
        TypeLayoutBuilder builder(bare, 0, nullptr, 0);
        builder.BeginField(kTransferRootFieldName, kNetworkTransportSettingsTypeName, nullptr, 0);
        builder.EndField();
    }
    // The source holds no bytes, so it could not satisfy a read of the field.
    DynamicArray<uint8_t> none = ObjectBytes::Bytes({});
    ByteArrayBlockSource source(none);
    LayoutTreeReader reader;
    reader.Init(LayoutTreeIterator(&bare, 0), 0, 0, 0, MemoryCategory::Default);
    reader.OpenStream(&source);
    read->TransferLayoutTreeRead(reader);
    reader.End();
    EXPECT_FALSE(reader.HasError());
    for (SceneObject* object : {static_cast<SceneObject*>(stored), static_cast<SceneObject*>(read),
                                static_cast<SceneObject*>(byName)})
        DestroySceneObject(object);
}

// A function-local static lets the lambdas below append without capturing anything.
std::vector<int>& NetworkTransportOrder()
{
    static std::vector<int> order;
    return order;
}

// Each recorder appends its expected position. UDP is set second but must come out first, which
// shows that RegisterAllModules decides the order and not the setter calls.
TEST(NetworkTransportModuleOrder, TheTransportInitialisersRunFourthAndSixteenth)
{
    SetHostExchangeModuleRegistration([] { NetworkTransportOrder().push_back(5); });
    SetUdpTransportModuleRegistration([] { NetworkTransportOrder().push_back(4); });
    SetNetworkTransportModuleRegistration([] { NetworkTransportOrder().push_back(16); });
    SetVirtualRealityModuleRegistration([] { NetworkTransportOrder().push_back(17); });
    RegisterAllModules();
    EXPECT_EQ(NetworkTransportOrder(), (std::vector<int>{4, 5, 16, 17}));
    // The registrations are global, so they are cleared to keep later tests from running these
    // recorders.
    for (auto setter : {&SetHostExchangeModuleRegistration, &SetUdpTransportModuleRegistration,
                        &SetNetworkTransportModuleRegistration, &SetVirtualRealityModuleRegistration})
        setter(nullptr);
}
} // namespace
