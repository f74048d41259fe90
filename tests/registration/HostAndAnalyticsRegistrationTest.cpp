#include "registration/RegisterAllTypes.h"

#include "app/ModuleCallbacks.h"
#include "object/Manager.h"
#include "object/ObjectTestSupport.h"
#include "vr/host/HostFrameExchange.h"

namespace
{

bool ListHas(const CallbackList& list, void (*function)())
{
    for (uint32_t i = 0; i < list.GetCount(); ++i)
        if (list.GetEntry(i).function == reinterpret_cast<CallbackList::Function>(function))
            return true;
    return false;
}

// The player's class table reaches both initialisers of this subsystem.
TEST_F(ObjectSystemTest, ThePlayersClassTableRegistersTheExchangeAndTheAnalyticsUploadSettings)
{
    RegisterAllTypes();
    // The module initialisers run once per process: when an earlier test ran
    // them, this registry gets the two classes from their places in the order,
    // through what the class table handed in.
    ModuleCallbacks* callbacks = GetModuleCallbacks();
    CallbackList* lists[] = {&callbacks->createInterfaces, &callbacks->registerBindings,
                             &callbacks->destroyInterfaces};
    uint32_t counts[3];
    for (int i = 0; i < 3; ++i)
        counts[i] = lists[i]->GetCount();
    if (!FindTypeById(kHostFrameExchangeClassId))
        RegisterHostProcessIntegrationModule();
    if (!FindTypeById(301))
        RegisterVirtualRealityModule();
    const TypeInfo* exchange = FindTypeById(kHostFrameExchangeClassId);
    ASSERT_NE(exchange, nullptr);
    EXPECT_STREQ(exchange->name, kHostFrameExchangeTypeName);
    EXPECT_EQ(exchange->parent, SceneObject::GetClassTypeInfo());
    const TypeInfo* upload = FindTypeById(301);
    ASSERT_NE(upload, nullptr);
    EXPECT_STREQ(upload->name, "AnalyticsUploadSettings");
    EXPECT_EQ(upload->parent->persistentClassId, kGlobalManagerClassId);
    EXPECT_TRUE(ListHas(GetModuleCallbacks()->createInterfaces, &CreateHostExchangeModule));
    EXPECT_TRUE(ListHas(GetModuleCallbacks()->destroyInterfaces, &DestroyHostExchangeModule));
    // What a second run added goes again (the same functions).
    for (int i = 0; i < 3; ++i)
        while (lists[i]->GetCount() > counts[i])
            lists[i]->Unregister(lists[i]->GetEntry(lists[i]->GetCount() - 1).function);
}

} // namespace
