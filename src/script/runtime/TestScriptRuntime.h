#pragma once

// The test script runtime's own declarations: one function per roster entry
// and per control entry, which the exports forward to.

#include "core/script/ScriptRuntimeApi.h"
#include "script/runtime/TestScriptRuntimeControl.h"

#include <cstdint>

namespace TestRuntime
{

#define SCRIPT_RUNTIME_ENTRY(result, name, parameters, arguments) result name parameters;
#include "core/script/ScriptRuntimeRoster.h"
#undef SCRIPT_RUNTIME_ENTRY

// Counts one call of a roster entry.
void CountCall(int32_t entry);

} // namespace TestRuntime

namespace TestRuntimeControl
{

#define TEST_RUNTIME_CONTROL(result, name, parameters, arguments) result name parameters;
#include "script/runtime/TestScriptRuntimeControlList.h"
#undef TEST_RUNTIME_CONTROL

} // namespace TestRuntimeControl
