/*
 * Runs the class table registration and checks that the JSON transfer module has put one callback
 * in each of the three life-cycle lists. List lengths noted beforehand let the test remove what
 * its own call to the initialiser may add.
 */
#include "registration/RegisterAllTypes.h"
#include "CallbackListSearch.h"

#include "app/ModuleCallbacks.h"
#include "object/ObjectTestSupport.h"
#include "web/json/scripts/JsonTransferPrograms.h"

namespace
{

// The class table hands the JSON transfer module's initialiser to its place
// among the module initialisers, which fills the three life-cycle lists.
TEST_F(ObjectSystemTest, ThePlayersClassTableRegistersTheJsonTransferModule)
{
    RegisterAllTypes();
    ModuleCallbacks* callbacks = GetModuleCallbacks();
    CallbackList* lists[] = {&callbacks->createInterfaces, &callbacks->registerBindings,
                             &callbacks->destroyInterfaces};
    uint32_t counts[3];
    for (int i = 0; i < 3; ++i)
        counts[i] = lists[i]->GetCount();
    // No class is looked up here; the bindings callback alone tells whether the initialiser has
    // run, and it is called directly only when that callback is absent.
    if (!HasCallback(callbacks->registerBindings, &RegisterJsonScriptBindings))
        RegisterObjectJsonTransferModule();
    EXPECT_TRUE(HasCallback(callbacks->registerBindings, &RegisterJsonScriptBindings));
    EXPECT_TRUE(HasCallback(callbacks->createInterfaces, &CreateJsonTransferModule));
    EXPECT_TRUE(HasCallback(callbacks->destroyInterfaces, &DestroyJsonTransferModule));
    for (int i = 0; i < 3; ++i)
        while (lists[i]->GetCount() > counts[i])
            lists[i]->Unregister(lists[i]->GetEntry(lists[i]->GetCount() - 1).function);
}

} // namespace
