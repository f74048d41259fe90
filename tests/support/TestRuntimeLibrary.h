#pragma once

// The test script runtime, loaded through the player's own loader, with its
// control entries bound. Programs that use it are given the library's path as
// GANNET_SCRIPT_RUNTIME_LIBRARY (src/script/runtime/CMakeLists.txt). Tests and
// benchmarks share it: it needs no test framework.

#include "core/containers/StringArray.h"
#include "platform/windows/NativeLibrary.h"
#include "object/managed/ScriptClasses.h"
#include "core/script/ScriptRuntimeApi.h"
#include "object/managed/ScriptRuntimeLoader.h"
#include "script/runtime/TestScriptRuntimeControl.h"

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

// The control entries of a loaded test runtime; false when one is missing.
inline bool BindTestRuntimeControl(void* library, TestScriptRuntimeControl& control)
{
    bool complete = true;
#define TEST_RUNTIME_CONTROL(result, name, parameters, arguments)                                                   \
    {                                                                                                               \
        void* symbol = GetNativeLibraryExport(library, (std::string(kTestRuntimeControlPrefix) + #name).c_str());    \
        std::memcpy(&control.name, &symbol, sizeof symbol);                                                         \
        complete = complete && symbol;                                                                              \
    }
#include "script/runtime/TestScriptRuntimeControlList.h"
#undef TEST_RUNTIME_CONTROL
    return complete;
}

class TestRuntimeLibrary
{
public:
    // Opens the library (a handle of the test's own keeps its state between
    // loads) without loading it as the runtime yet.
    explicit TestRuntimeLibrary(const char* path) : m_Path(path)
    {
        String error;
        m_Library = LoadNativeLibrary(path, error);
        if (!m_Library)
        {
            m_LoadFailure = "cannot open " + m_Path + ": " + error.c_str();
            return;
        }
        if (!BindTestRuntimeControl(m_Library, m_Control))
            m_LoadFailure = m_Path + " lacks a control entry";
        if (m_Control.Reset)
            m_Control.Reset();
    }
    ~TestRuntimeLibrary()
    {
        UnloadScriptRuntime();
        if (m_Library)
        {
            if (m_Control.Reset)
                m_Control.Reset();
            FreeNativeLibrary(m_Library);
        }
    }
    TestRuntimeLibrary(const TestRuntimeLibrary&) = delete;
    TestRuntimeLibrary& operator=(const TestRuntimeLibrary&) = delete;

    // Why the library could not be opened or bound; empty when it was.
    const std::string& LoadFailure() const { return m_LoadFailure; }

    // Loads and starts it as the script runtime, with two search folders.
    bool Start()
    {
        StringArray folders;
        folders.push_back(String("/data/Scripts"));
        folders.push_back(String("/data/Runtime"));
        return LoadScriptRuntime(folders, String("/data/Runtime/etc"), String(m_Path.c_str()));
    }

    const TestScriptRuntimeControl& Control() const { return m_Control; }
    const std::string& Path() const { return m_Path; }

    const ScriptRuntimeApi& Api() const { return GetScriptRuntimeApi(); }
    ScriptImage* CoreImage() const { return Api().GetCoreLibraryImage(); }
    ScriptClass* CoreClass(const char* name) const { return Api().FindClass(CoreImage(), kCoreScriptNamespace, name); }
    ScriptType* TypeOf(ScriptClass* klass) const { return Api().GetClassType(klass); }
    ScriptType* CoreType(const char* name) const { return TypeOf(CoreClass(name)); }

    ScriptImage* Image(const char* name) const { return m_Control.DeclareImage(name); }
    ScriptClass* Class(ScriptImage* image, const char* nameSpace, const char* name, ScriptClass* parent = nullptr,
                       uint32_t kind = 0, uint32_t flags = 0, ScriptClass* declaring = nullptr) const
    {
        const TestClassDeclaration declaration{image, nameSpace, name, parent, declaring, flags, kind};
        return m_Control.DeclareClass(&declaration);
    }
    ScriptMethod* Method(ScriptClass* klass, const char* name, std::initializer_list<ScriptType*> parameters = {},
                         TestMethodBody body = nullptr, void* userData = nullptr, uint32_t kind = 0,
                         ScriptType* returnType = nullptr) const
    {
        const std::vector<ScriptType*> types(parameters);
        const TestMethodDeclaration declaration{klass,      name, types.data(), uint32_t(types.size()),
                                                returnType, kind, body,         userData};
        return m_Control.AddMethod(&declaration);
    }
    // The engine's managed base of wrappers, declared on first use: the native
    // object's pointer is its first instance field.
    ScriptClass* EngineObjectClass()
    {
        if (!m_EngineObject)
        {
            m_EngineObject = Class(Image("GannetEngine"), kEngineScriptNamespace, "Object");
            m_Control.AddField(m_EngineObject, "m_CachedPtr", CoreType("IntPtr"), 0);
        }
        return m_EngineObject;
    }
    // Every class and method of the core class table in the image, where the
    // image lacks it: classes plain, methods static and parameterless.
    void DeclareCoreTableEntries(ScriptImage* image) const
    {
        auto klass = [&](const char* nameSpace, const char* name) {
            ScriptClass* found = Api().FindClass(image, nameSpace, name);
            return found ? found : Class(image, nameSpace, name);
        };
        auto method = [&](const char* nameSpace, const char* className, const char* name) {
            ScriptClass* owner = klass(nameSpace, className);
            void* iterator = nullptr;
            while (ScriptMethod* present = Api().EnumerateMethods(owner, &iterator))
            {
                if (std::strcmp(Api().GetMethodName(present), name) == 0)
                    return;
            }
            Method(owner, name, {}, nullptr, nullptr, kTestMethodStatic);
        };
#define CORE_CLASS(field, logged, nameSpace, path) klass(kCoreNamespace##nameSpace, path);
#define CORE_METHOD(field, logged, nameSpace, path, name) method(kCoreNamespace##nameSpace, path, name);
#include "object/managed/CoreScriptClassList.h"
#undef CORE_CLASS
#undef CORE_METHOD
    }
    // A new exception of a core class, with a message.
    ScriptObject* Exception(const char* className, const char* message) const
    {
        return Api().NewExceptionByName(CoreImage(), kCoreScriptNamespace, className, message);
    }
    std::string ClassNameOf(ScriptObject* object) const
    {
        ScriptClass* klass = Api().GetObjectClass(object);
        return std::string(Api().GetClassNamespace(klass)) + "." + Api().GetClassName(klass);
    }
    std::string Message(ScriptObject* exception) const { return m_Control.ExceptionMessage(exception); }
    uint64_t Calls(ScriptRuntimeEntry entry) const { return m_Control.CallCount(entry); }

    // A registered native function, as the signature it was registered with.
    template <class Function>
    static Function AsFunction(const void* address)
    {
        Function function;
        static_assert(sizeof function == sizeof address);
        std::memcpy(&function, &address, sizeof function);
        return function;
    }
    // Runs call() as managed code runs a native method; the managed exception
    // it raised, or null.
    template <class Call>
    ScriptObject* CallAsManaged(Call call) const
    {
        ScriptObject* exception = nullptr;
        m_Control.CallAsManaged([](void* context) { (*static_cast<Call*>(context))(); }, &call, &exception);
        return exception;
    }

private:
    std::string m_Path;
    std::string m_LoadFailure;
    void* m_Library = nullptr;
    TestScriptRuntimeControl m_Control = {};
    ScriptClass* m_EngineObject = nullptr;
};
