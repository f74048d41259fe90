#pragma once

// The analytics modules' initialisers and their script-binding registrars.
// Each initialiser registers its class, adds its registrar to the binding list
// and one empty callback to the create and the destroy list.
void RegisterModule_WebService();
void RegisterModule_AnalyticsSettings();
void RegisterModule_Analytics();

// The native method tables of the registrars: parallel tables of managed
// names and functions ending in a null name, handed over by the bindings at
// start-up and empty until then.
enum AnalyticsScriptTable
{
    kWebServiceScriptTableA,
    kWebServiceScriptTableB,
    kAnalyticsSettingsScriptTable,
    kAnalyticsManagerScriptTable,
    kAnalyticsScriptTableCount
};
void SetAnalyticsScriptTable(AnalyticsScriptTable table, const char* const* names, const void* const* functions);

// Each walks its tables in order, one RegisterNativeMethod per entry; the
// web service's first registers the analytics client's own functions.
void RegisterWebServiceScriptMethods();
void RegisterAnalyticsSettingsScriptMethods();
// The manager's two binding tables first (RegisterAnalyticsBindingsA and B),
// then its own table.
void RegisterAnalyticsScriptMethods();
