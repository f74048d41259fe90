#pragma once

// The application, input, time and scene families over the test script
// runtime: the managers they read are made here, the bindings are called as
// managed code would call them, and a raise comes back as its exception.

#include "app/FeatureSettingsManager.h"
#include "app/TimeManager.h"
#include "input/InputManager.h"
#include "object/ManagerTable.h"
#include "registration/RegisterAllTypes.h"
#include "resources/SceneManager.h"
#include "object/managed/ScriptNativeMethods.h"
#include "object/managed/ScriptStrings.h"
#include "support/ScriptTestRuntime.h"
#include "object/types/TypeRegistry.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

class ServiceBindingsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ShutdownObjectSystem();
        InitObjectSystem();
        RegisterAllTypes();
        GetTypeRegistry()->BuildIdTables();
        InitManagerSlotTypes();
        ASSERT_TRUE(runtime.Start());
        input = Install<InputManager>(kInputManagerSlot, kInputManagerClassId);
        time = Install<TimeManager>(kTimeManagerSlot, kTimeManagerClassId);
        settings = Install<FeatureSettingsManager>(kFeatureSettingsSlot, kFeatureSettingsManagerClassId);
    }
    void TearDown() override
    {
        DestroySceneManager();
        for (int slot : {int(kInputManagerSlot), int(kTimeManagerSlot), int(kFeatureSettingsSlot)})
        {
            if (SceneObject* manager = GetManager(slot))
            {
                SetManager(slot, nullptr);
                DestroySceneObject(manager);
            }
        }
        ShutdownObjectSystem();
    }

    template <class T> T* Install(int slot, int32_t classId)
    {
        T* manager = static_cast<T*>(CreateObjectOfType(FindTypeById(classId), 0, MemoryCategory::Default, 0));
        manager->Reset();
        SetManager(slot, manager);
        return manager;
    }
    ScriptObject* Text(const char* text) const { return runtime.Api().NewStringFromUtf8(text); }
    static std::string TextOf(ScriptObject* string) { return string ? ScriptStringToStdString(string).c_str() : "<null>"; }
    // The class name of the exception a call raised, and its message; empty for none.
    template <class Call> std::pair<std::string, std::string> Raised(Call call) const
    {
        ScriptObject* exception = runtime.CallAsManaged(call);
        if (!exception)
            return {};
        return {runtime.ClassNameOf(exception), runtime.Message(exception)};
    }
    template <class Call> std::string RaisedClass(Call call) const { return Raised(call).first; }

    ScriptTestRuntime runtime{GANNET_SCRIPT_RUNTIME_LIBRARY};
    InputManager* input = nullptr;
    TimeManager* time = nullptr;
    FeatureSettingsManager* settings = nullptr;
};

// A binding as the runtime calls it: through its thunk, which turns a raise
// into the managed exception.
#define NATIVE(function) ScriptNativeThunk<&function>::Call

constexpr const char* kArgumentException = "System.ArgumentException";
constexpr const char* kArgumentNullException = "System.ArgumentNullException";
constexpr const char* kOutOfRangeException = "System.ArgumentOutOfRangeException";
constexpr const char* kInvalidOperationException = "System.InvalidOperationException";
