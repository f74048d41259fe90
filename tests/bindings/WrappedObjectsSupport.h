#pragma once

// Engine objects reached as scripts reach them, over the test script runtime:
// every native object is wrapped in an instance of the engine's managed base
// class, and the core table's classes that results need are declared.

#include "bindings/ScriptBindingSupport.h"
#include "object/managed/ScriptClasses.h"
#include "object/managed/ScriptExceptions.h"
#include "object/managed/ScriptObjects.h"
#include "scene/script/ScriptWrappers.h"
#include "script/runtime/TestScriptRuntimeControl.h"
#include "support/ScriptTestRuntime.h"

#include <string>

class WrappedObjects
{
public:
    WrappedObjects()
    {
        EXPECT_TRUE(runtime.Start());
        s_ObjectClass = runtime.EngineObjectClass();
        ScriptImage* engine = runtime.Api().GetClassImage(s_ObjectClass);
        CoreScriptClassTable& core = EditCoreScriptClasses();
        core.Vector3Class = ValueClass(engine, "Vector3", 3);
        core.Matrix4x4Class = ValueClass(engine, "Matrix4x4", 16);
        core.RenderCommandListClass = runtime.Class(engine, kEngineScriptNamespace, "RenderCommandList", s_ObjectClass);
        core.MaterialClass = s_ObjectClass;
        core.CameraClass = s_ObjectClass;
        core.LightClass = s_ObjectClass;
        SetScriptClassServices(&kServices);
    }
    ~WrappedObjects()
    {
        SetScriptClassServices(nullptr);
        FreeCoreScriptClasses();
    }

    static ScriptObject* Wrap(SceneObject* object)
    {
        if (!object)
            return nullptr;
        if (ScriptObject* cached = object->GetScriptObject())
            return cached;
        return BindScriptObject(NewScriptObject(s_ObjectClass), object);
    }
    // A wrapper of a native pointer that is no engine object (a command list, a sheet).
    static ScriptObject* WrapPointer(void* native)
    {
        ScriptObject* wrapper = NewScriptObject(s_ObjectClass);
        SetScriptWrapperTarget(wrapper, native);
        return wrapper;
    }
    static ScriptObject* EmptyWrapper() { return NewScriptObject(s_ObjectClass); }
    template <class T> static T* Native(ScriptObject* wrapper)
    {
        return wrapper ? static_cast<T*>(GetScriptWrapperTarget(wrapper)) : nullptr;
    }
    ScriptObject* Array(uint32_t length) const { return NewScriptArray(s_ObjectClass, kScriptReferenceSize, length); }
    // "Class: message" of what the call raised; empty when it returned.
    template <class Call> static std::string Raised(Call call)
    {
        try
        {
            call();
        }
        catch (const ScriptRaise& raise)
        {
            return std::string(raise.className) + ": " + raise.message;
        }
        return std::string();
    }

    ScriptTestRuntime runtime{GANNET_SCRIPT_RUNTIME_LIBRARY};

private:
    ScriptClass* ValueClass(ScriptImage* engine, const char* name, int floats)
    {
        ScriptClass* klass = runtime.Class(engine, kEngineScriptNamespace, name, nullptr, kTestClassValueType);
        for (int i = 0; i < floats; ++i)
            runtime.Control().AddField(klass, ("f" + std::to_string(i)).c_str(), runtime.CoreType("Single"), 0);
        return klass;
    }
    static ScriptClass* ClassOfType(const TypeInfo*) { return s_ObjectClass; }

    static inline ScriptClass* s_ObjectClass = nullptr;
    static constexpr ScriptClassServices kServices{nullptr, nullptr, &ClassOfType, &Wrap};
};

constexpr const char* kNullReferenceRaise = "NullReferenceException";
constexpr const char* kArgumentRaise = "ArgumentException";
