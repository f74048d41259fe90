#include "bindings/JsonBindings.h"
#include "web/json/scripts/JsonTransferPrograms.h"

#include "ScriptBindingsOver.h"

namespace
{

// The JSON module's registrar walks what the bindings installed: the two
// methods of the managed JsonText class.
TEST(JsonBindingTables, TheTableIsRegisteredInOrderByTheModule)
{
    EXPECT_EQ(TableNames(kJsonScriptBindings), (std::set<std::string>{"GannetCore.JsonText::ToJsonInternal",
                                                                      "GannetCore.JsonText::FromJsonInternal"}));
    ExpectRegisteredInOrder(kJsonScriptBindings, &InstallJsonScriptBindings, &RegisterJsonScriptBindings,
                            [] { SetJsonScriptBindingTables(nullptr, nullptr); });
}

} // namespace
