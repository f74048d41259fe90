#pragma once

// The most pairs the text bindings' table holds.
constexpr int kTextBindingLimit = 79;

// The text script bindings as two parallel tables (managed method names,
// native functions), the names null-terminated; installed by the bindings
// from their registration, empty until then.
void SetTextScriptBindingTable(const char* const* names, const void* const* functions);
// Registers every pair of the installed table with the script runtime.
void RegisterTextScriptBindings();
