#include "web/analytics/AnalyticsModule.h"

#include "app/ModuleCallbacks.h"
#include "core/containers/CallbackList.h"
#include "core/threads/StartupCallbackTable.h"
#include "object/managed/ScriptNativeMethods.h"
#include "vr/VrDeviceManager.h"
#include "web/analytics/AnalyticsBindings.h"
#include "web/analytics/AnalyticsDispatcher.h"
#include "web/analytics/AnalyticsManager.h"
#include "web/analytics/AnalyticsSession.h"
#include "web/analytics/AnalyticsSettings.h"
#include "web/analytics/DeviceReport.h"
#include "web/analytics/WebServiceSettings.h"

namespace
{

NativeMethodFamily s_AnalyticsScriptTables[kAnalyticsScriptTableCount];

// The analytics session lives from the start-up table's run to its clean-up.
// It needs only the event lists, so it comes after the services of key 0.
constexpr int32_t kAnalyticsSessionStartupOrder = 1;
const StartupCallbackRegistrar s_AnalyticsSessionStartup(&CreateAnalyticsSession, &DestroyAnalyticsSession,
                                                         kAnalyticsSessionStartupOrder, nullptr);
// The device report's holder waits for the global managers from the same run on.
const StartupCallbackRegistrar s_DeviceReportStartup(&CreateDeviceReportHolderOnce, &DestroyDeviceReportHolder,
                                                     kAnalyticsSessionStartupOrder, nullptr);
// The dispatcher is made on first use; the program's clean-up stops and frees it,
// so that its session callback and its upload queue do not outlive the program.
const StartupCallbackRegistrar s_AnalyticsDispatcherCleanup(nullptr, &DestroyAnalyticsDispatcherAtCleanup,
                                                            kAnalyticsSessionStartupOrder, nullptr);

void RegisterAnalyticsTables(std::initializer_list<AnalyticsScriptTable> tables)
{
    for (AnalyticsScriptTable table : tables)
        s_AnalyticsScriptTables[table].Register();
}

void AddAnalyticsModuleCallbacks(void (*registrar)())
{
    ModuleCallbacks* callbacks = GetModuleCallbacks();
    callbacks->registerBindings.Register(registrar, nullptr);
    callbacks->createInterfaces.Register(&DoNothing, nullptr);
    callbacks->destroyInterfaces.Register(&DoNothing, nullptr);
}

} // namespace

void SetAnalyticsScriptTable(AnalyticsScriptTable table, const char* const* names, const void* const* functions)
{
    if (table >= 0 && table < kAnalyticsScriptTableCount)
        s_AnalyticsScriptTables[table].Set(names, functions);
}

void RegisterWebServiceScriptMethods()
{
    RegisterAnalyticsTables({kWebServiceScriptTableA, kWebServiceScriptTableB});
}

void RegisterAnalyticsSettingsScriptMethods()
{
    RegisterAnalyticsTables({kAnalyticsSettingsScriptTable});
}

void RegisterAnalyticsScriptMethods()
{
    RegisterAnalyticsBindingsA();
    RegisterAnalyticsBindingsB();
    RegisterAnalyticsTables({kAnalyticsManagerScriptTable});
}

void RegisterModule_WebService()
{
    RegisterWebServiceSettingsClass();
    AddAnalyticsModuleCallbacks(&RegisterWebServiceScriptMethods);
}

void RegisterModule_AnalyticsSettings()
{
    RegisterAnalyticsSettingsClass();
    AddAnalyticsModuleCallbacks(&RegisterAnalyticsSettingsScriptMethods);
}

void RegisterModule_Analytics()
{
    RegisterAnalyticsManagerClass();
    AddAnalyticsModuleCallbacks(&RegisterAnalyticsScriptMethods);
}

void EmptyDestructor()
{
}

void RegisterModule_ServiceEvents()
{
    ModuleCallbacks* callbacks = GetModuleCallbacks();
    callbacks->registerBindings.Register(&DoNothing, nullptr);
    callbacks->createInterfaces.Register(&EmptyDestructor, nullptr);
    callbacks->destroyInterfaces.Register(&EmptyDestructor, nullptr);
}

void RegisterModule_VrDevices()
{
    ModuleCallbacks* callbacks = GetModuleCallbacks();
    callbacks->registerBindings.Register(&RegisterVrDeviceBindings, nullptr);
    callbacks->createInterfaces.Register(&CreateVrDeviceManager, nullptr);
    callbacks->destroyInterfaces.Register(&DestroyVrDeviceManager, nullptr);
}
