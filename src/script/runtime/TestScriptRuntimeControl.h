#pragma once

// What a test may ask of the test script runtime beyond the roster: declare
// images, classes, fields and methods, read what start-up handed over, count
// the calls of each roster entry, script a refusal, and call a registered
// native method as managed code would. Each control entry of
// TestScriptRuntimeControlList.h is exported as gannet_test_runtime_<name>.

#include "core/script/ScriptRuntimeTypes.h"

#include <cstdint>

// The body of a declared managed method; a managed exception is stored
// through exception.
using TestMethodBody = ScriptObject* (*)(ScriptObject* self, void** arguments, void* userData,
                                         ScriptObject** exception);
// Test code run inside a managed frame: a raise inside it ends it.
using TestManagedCall = void (*)(void* context);

// Kind bits of a declared class.
constexpr uint32_t kTestClassValueType = 0x1;
constexpr uint32_t kTestClassEnum = 0x2;
constexpr uint32_t kTestClassInterface = 0x4;
constexpr uint32_t kTestClassAbstract = 0x8;
constexpr uint32_t kTestClassGenericDefinition = 0x10;
constexpr uint32_t kTestClassGenericInstance = 0x20;

struct TestClassDeclaration
{
    ScriptImage* image;
    const char* nameSpace;
    const char* name;
    // Null: the core library's object class (value types: its value-type class).
    ScriptClass* parent;
    // The enclosing class of a nested class, else null.
    ScriptClass* declaringClass;
    // Type attribute bits, as GetClassFlags answers them.
    uint32_t flags;
    uint32_t kind;
};

// Kind bits of a declared method.
constexpr uint32_t kTestMethodStatic = 0x1;
// GetMethodSignature answers null and leaves a load error pending.
constexpr uint32_t kTestMethodUnreadableSignature = 0x2;
constexpr uint32_t kTestMethodGeneric = 0x4;
constexpr uint32_t kTestMethodGenericInstance = 0x8;

struct TestMethodDeclaration
{
    ScriptClass* klass;
    const char* name;
    ScriptType* const* parameterTypes;
    uint32_t parameterCount;
    // Null: void.
    ScriptType* returnType;
    uint32_t kind;
    // Null: the method does nothing and returns null.
    TestMethodBody body;
    void* userData;
};

#define TEST_RUNTIME_CONTROL_EXPORT_NAME(name) gannet_test_runtime_##name
// What StartupSetting reports of the start.
enum TestStartupSetting : int32_t
{
    kTestStartupA,
    kTestStartupB,
    kTestStartupCFirst,
    kTestStartupCValue,
    kTestStartupCLast,
    kTestStartupE,
    kTestStartupArgumentCount,
    kTestStartupArgumentFlags,
    // 1 when the argument array's first text is empty.
    kTestStartupFirstArgumentEmpty,
    kTestStartupSettingCount
};
// What GetStartupDefault answers.
constexpr int32_t kTestStartupDefault = 7;

constexpr const char* kTestRuntimeControlPrefix = "gannet_test_runtime_";

// The control entries, one pointer each, as a test binds them.
struct TestScriptRuntimeControl
{
#define TEST_RUNTIME_CONTROL(result, name, parameters, arguments) result(*name) parameters;
#include "script/runtime/TestScriptRuntimeControlList.h"
#undef TEST_RUNTIME_CONTROL
};
