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
}

} // namespace
