#include "bindings/NavigationBindings.h"

#include "bindings/ScriptBindingSupport.h"
#include "math/Vector3.h"
#include "navigation/NavigationAgent.h"
#include "navigation/NavigationScriptBindingRegistrars.h"

namespace
{

uint8_t AgentSetDestination(ScriptObject* self, const Vector3* target)
{
    NavigationAgent* agent = GetNativeReceiver<NavigationAgent>(self);
    return agent->SetDestination(*target) ? 1 : 0;
}

const char* const kAgentNames[] = {
    "GannetCore.NavigationAgent::INTERNAL_CALL_SetDestination",
    nullptr,
};
const void* const kAgentFunctions[] = {
    ScriptNativeMethod<&AgentSetDestination>(),
    nullptr,
};

} // namespace

const ScriptBindingTable kNavigationAgentScriptBindings = {kAgentNames, kAgentFunctions};

void InstallNavigationScriptBindings()
{
    for (int family = 0; family < kNavigationBindingFamilyCount; ++family)
        SetNavigationScriptBindingTables(family, nullptr, nullptr);
    SetNavigationScriptBindingTables(kNavigationAgentBindingFamily, kAgentNames, kAgentFunctions);
}
