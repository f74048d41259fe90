#pragma once

#include "bindings/ScriptBindingSupport.h"

#include <cstdint>

// The analytics modules' tables, as their registrars walk them: the web
// service's two (the analytics client, then its custom events), the analytics
// settings' own (the error-report capture switch) and the analytics manager's
// own (the installation identifier). The manager's switches and the remote
// settings are the module's built-in tables and come before its own.
extern const ScriptBindingTable kAnalyticsClientScriptBindings;
extern const ScriptBindingTable kCustomEventScriptBindings;
extern const ScriptBindingTable kAnalyticsSettingsScriptBindings;
extern const ScriptBindingTable kAnalyticsManagerScriptBindings;
// Hands the four tables to the analytics modules, whose registrars walk them.
void InstallAnalyticsScriptBindings();

// Whether the error-report forwarder collects exceptions; false, and nothing
// set, while there is no analytics settings manager or no forwarder.
uint8_t AnalyticsGetCaptureEnabled();
void AnalyticsSetCaptureEnabled(uint8_t value);
// The installation identifier (made once per user); empty without a manager.
ScriptObject* AnalyticsGetInstallId();
