#pragma once

#include "core/containers/CallbackList.h"
#include "core/containers/String.h"
#include "core/script/ScriptRuntimeTypes.h"

#include <cstdint>

class SceneObject;
struct TypeInfo;

// A managed method and whether it takes an instance; {null, false} for none.
struct ScriptMethodRef
{
    ScriptMethod* method = nullptr;
    bool hasThis = false;

    bool IsNull() const { return method == nullptr; }
};

// Managed classes are opaque values of the script runtime.
class ScriptClass
{
public:
    ScriptClass() = delete;

    // Searches klass and its ancestors up to outermost (null: to the root).
    // Null while no script runtime is loaded.
    static ScriptMethodRef FindMethod(const char* name, ScriptClass* klass, ScriptClass* outermost);
};

// What the script bridge cannot answer by itself yet: the core class table,
// the class maps and the wrappers of native objects, installed when those are
// built; without them (or without an entry) every answer is "none".
struct ScriptClassServices
{
    // The core managed class that stands for a native class (runtime class index).
    ScriptClass* (*coreClassOfClassIndex)(int32_t classIndex);
    // The class whose subclasses an entity may carry only once, from the core
    // class table's managed method for a script class's type object; null: none.
    ScriptClass* (*governingClassOf)(ScriptClass* klass);
    // The managed class registered for a native class.
    ScriptClass* (*classOfType)(const TypeInfo* type);
    // The managed wrapper of a native object, made when it has none.
    ScriptObject* (*getOrCreateObject)(SceneObject* object);
};
// The table stays the caller's; null removes it.
void SetScriptClassServices(const ScriptClassServices* services);
const ScriptClassServices* GetScriptClassServices();

// The managed class registered for a native class; null when none.
ScriptClass* ScriptClassOfType(const TypeInfo* type);
// Null for a class without a managed counterpart.
ScriptClass* GetCoreScriptClassOfClassIndex(int32_t classIndex);
ScriptClass* GetGoverningScriptClass(ScriptClass* klass);

// The engine assembly's classes and methods that native code names, found by
// name once per load. A class entry is one pointer-size word and a method
// entry two (a ScriptMethodRef); a missing entry is null.
struct CoreScriptClassTable
{
#define CORE_CLASS(field, logged, nameSpace, path) ScriptClass* field;
#define CORE_METHOD(field, logged, nameSpace, path, method) ScriptMethodRef field;
#include "object/managed/CoreScriptClassList.h"
#undef CORE_CLASS
#undef CORE_METHOD
};
constexpr int kCoreScriptClassEntryCount = 130;
constexpr int kCoreScriptClassWordCount = 181;
static_assert(sizeof(CoreScriptClassTable) == kCoreScriptClassWordCount * sizeof(void*));

// The namespaces of the table's entries.
constexpr const char* kCoreNamespaceMain = kEngineScriptNamespace;
constexpr const char* kCoreNamespaceB = "GannetCore.Serialization";
constexpr const char* kCoreNamespaceC = "GannetCore.Rendering";
constexpr const char* kCoreNamespaceD = "GannetCore.Events";
constexpr const char* kCoreNamespaceE = "GannetCore.Networking";
constexpr const char* kCoreNamespaceF = "GannetCore.Scripting";
constexpr const char* kCoreNamespaceG = "GannetCore.Internal";
constexpr const char* kCoreNamespaceH = "GannetCore.SceneManagement";
constexpr const char* kCoreNamespaceI = "GannetCore.Speech";

// The table, built when there is none (which registers its rebuild and free
// with the reload lists). Complete only once the engine assembly is loaded.
const CoreScriptClassTable& CoreScriptClasses();
// The same, for code that fills entries by hand (tests).
CoreScriptClassTable& EditCoreScriptClasses();
// A new table, current at once; the previous one is not freed here.
void BuildCoreScriptClasses();
void FreeCoreScriptClasses();
// The current table without building one; null when there is none.
const CoreScriptClassTable* PeekCoreScriptClasses();
// Adds rebuild to the script manager's after-load list and release to its
// before-unload list.
void RegisterScriptReloadCallbacks(void (*rebuild)(), void (*release)());
// The two lists of reload callbacks: the after-load list runs first when the
// common block is filled, the before-unload list first when it is cleared.
CallbackList& GetScriptAfterLoadCallbacks();
CallbackList& GetScriptBeforeUnloadCallbacks();

// Thin layers over the runtime's class, type, field and method queries. They
// need a running runtime and pass null on, except where said otherwise.

// The class of an object; null for null.
ScriptClass* GetScriptObjectClass(ScriptObject* object);

ScriptImage* GetCoreScriptImage();
ScriptClass* FindScriptClass(ScriptImage* image, const char* nameSpace, const char* name);
// Texts owned by the runtime; null for a null class.
const char* GetScriptClassName(ScriptClass* klass);
const char* GetScriptClassNamespace(ScriptClass* klass);
ScriptImage* GetScriptClassImage(ScriptClass* klass);
const char* GetScriptClassImageName(ScriptClass* klass);
ScriptClass* GetScriptParentClass(ScriptClass* klass);
// The enclosing class of a nested class, or null.
ScriptClass* GetScriptDeclaringClass(ScriptClass* klass);
// klass is other or derives from it, interfaces counted; false when either is null.
bool ScriptClassIsSubclassOf(ScriptClass* klass, ScriptClass* other);
// The same without interfaces.
bool ScriptClassExtends(ScriptClass* klass, ScriptClass* other);
bool ScriptClassIsValueType(ScriptClass* klass);
bool ScriptClassIsEnum(ScriptClass* klass);
bool ScriptClassIsAbstract(ScriptClass* klass);
bool ScriptClassIsInterface(ScriptClass* klass);
bool ScriptClassIsGenericDefinition(ScriptClass* klass);
bool ScriptClassIsGenericInstance(ScriptClass* klass);
ScriptType* GetScriptEnumUnderlyingType(ScriptClass* klass);
uint32_t GetScriptClassFlags(ScriptClass* klass);
uintptr_t GetScriptClassRuntimeInfo(ScriptClass* klass);
void SetScriptClassUserData(ScriptClass* klass, void* data);
// Where a class keeps its user-data word, as the runtime reports it (read by
// the script manager when made); -1 before.
void SetScriptClassUserDataOffset(int32_t offset);
int32_t GetScriptClassUserDataOffset();
ScriptType* GetScriptClassType(ScriptClass* klass);
ScriptClass* GetScriptTypeClass(ScriptType* type);
// For a type of the value-type or class kind: the class it names.
ScriptClass* GetScriptValueTypeClass(ScriptType* type);
int32_t GetScriptTypeKind(ScriptType* type);
// Allocated by the runtime: free it with FreeRuntimeMemory.
char* GetScriptTypeName(ScriptType* type);
// The managed type object of a class; null for a null class or a class without a type.
ScriptObject* GetScriptTypeObject(ScriptClass* klass);
// The class a type object stands for; null for null.
ScriptClass* ClassFromTypeObject(ScriptObject* typeObject);

ScriptField* FindScriptField(ScriptClass* klass, const char* name);
const char* GetScriptFieldName(ScriptField* field);
ScriptType* GetScriptFieldType(ScriptField* field);
ScriptClass* GetScriptFieldParent(ScriptField* field);
// Counted from the object's start, header included: a value held inline
// (not boxed) lies kScriptObjectHeaderSize bytes earlier.
uint32_t GetScriptFieldOffset(ScriptField* field);
// The named field's offset; a class without it answers 0 and clears `found`
// (which stays clear), so a run of look-ups is checked once at its end.
uint32_t FindScriptFieldOffset(ScriptClass* klass, const char* name, bool& found);
uint32_t GetScriptFieldFlags(ScriptField* field);
ScriptClass* GetScriptFieldClass(ScriptField* field);
// One line naming the field's type, the field and its declaring class.
String& DescribeScriptField(String& out, ScriptField* field);
bool ScriptFieldHasAttribute(ScriptClass* klass, ScriptField* field, ScriptClass* attributeClass);

const char* GetScriptMethodName(ScriptMethod* method);
ScriptClass* GetScriptMethodClass(ScriptMethod* method);
uint32_t GetScriptMethodParamCount(ScriptMethod* method);
ScriptType* GetScriptMethodReturnType(ScriptMethod* method);
// The type of parameter index; null for a negative index.
ScriptType* GetScriptMethodParamType(ScriptMethod* method, int32_t index);
inline bool ScriptMethodRefHasThis(ScriptMethodRef method)
{
    return method.hasThis;
}
bool ScriptMethodHasAttribute(ScriptMethodRef method, ScriptClass* attributeClass);
bool ScriptClassHasAttribute(ScriptClass* klass, ScriptClass* attributeClass);
// Invokes the method (its has-this flag is not consulted) with the argument
// pointers; a managed exception is stored through exception.
ScriptObject* InvokeScriptMethod(ScriptMethodRef method, ScriptObject* target, void** arguments,
                                 ScriptObject** exception);
