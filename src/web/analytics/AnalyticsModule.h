#pragma once

// The analytics modules' initialisers and their script-binding registrars.
// Each initialiser registers its class, adds its registrar to the binding list
// and one empty callback to the create and the destroy list.
void RegisterModule_WebService();
void RegisterModule_AnalyticsSettings();
void RegisterModule_Analytics();
// The service-events module has no classes, bindings or interfaces: DoNothing
// on the binding list, EmptyDestructor on the create and the destroy list.
void RegisterModule_ServiceEvents();
// The VR device module: RegisterVrDeviceBindings on the binding list, the
// VrDeviceManager's creation on the create list and its end on the destroy list.
void RegisterModule_VrDevices();
// The empty callback a module without interfaces registers on its create and
// destroy lists.
void EmptyDestructor();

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

// Each walks its tables in order, one RegisterNativeMethod per entry: the
// web service's two tables are the analytics client's functions and its
// custom events'.
void RegisterWebServiceScriptMethods();
void RegisterAnalyticsSettingsScriptMethods();
// The manager's two binding tables first (RegisterAnalyticsBindingsA and B),
// then its own table.
void RegisterAnalyticsScriptMethods();
