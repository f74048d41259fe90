// The exports of the test script runtime: every roster entry, counted, and
// every control entry, each forwarding to its own function.

#include "script/runtime/TestScriptRuntime.h"

// C linkage keeps the exported name unmangled, and default visibility keeps it in the dynamic
// symbol table even when a build hides symbols.
#define TEST_RUNTIME_EXPORT extern "C" __attribute__((visibility("default")))

// Expanded once for each roster entry by the include below. The call is counted before it is
// forwarded, so an entry that never returns normally still shows in the counts. Both lists arrive
// with their parentheses and are pasted as they stand.
#define SCRIPT_RUNTIME_ENTRY(result, name, parameters, arguments)                                                   \
    TEST_RUNTIME_EXPORT result SCRIPT_RUNTIME_EXPORT_NAME(name) parameters                                          \
    {                                                                                                               \
        TestRuntime::CountCall(kScriptRuntimeEntry_##name);                                                         \
        return TestRuntime::name arguments;                                                                         \
    }
#include "core/script/ScriptRuntimeRoster.h"
#undef SCRIPT_RUNTIME_ENTRY

// Control calls skip CountCall, so driving the test runtime through them adds nothing to the
// roster counts.
#define TEST_RUNTIME_CONTROL(result, name, parameters, arguments)                                                   \
    TEST_RUNTIME_EXPORT result TEST_RUNTIME_CONTROL_EXPORT_NAME(name) parameters                                    \
    {                                                                                                               \
        return TestRuntimeControl::name arguments;                                                                  \
    }
#include "script/runtime/TestScriptRuntimeControlList.h"
#undef TEST_RUNTIME_CONTROL
