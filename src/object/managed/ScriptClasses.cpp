#include "object/managed/ScriptClasses.h"

#include "core/memory/Allocation.h"
#include "core/text/TextUtilities.h"
#include "object/managed/ScriptClassLookup.h"
#include "object/managed/ScriptManagerImages.h"
#include "object/managed/ScriptRuntimeLoader.h"
#include "core/script/ScriptRuntimeApi.h"

#include <atomic>
#include <cstring>

namespace
{

std::atomic<const ScriptClassServices*> s_ClassServices{nullptr};
std::atomic<int32_t> s_ClassUserDataOffset{-1};

const ScriptRuntimeApi& Api()
{
    return GetScriptRuntimeApi();
}

bool Attributed(ScriptAttributes* attributes, ScriptClass* attributeClass)
{
    if (!attributes)
        return false;
    const bool found = Api().HasAttribute(attributes, attributeClass) != 0;
    Api().FreeAttributes(attributes);
    return found;
}

} // namespace

// Each class's own methods, from klass up to and including outermost.
ScriptMethodRef ScriptClass::FindMethod(const char* name, ScriptClass* klass, ScriptClass* outermost)
{
    if (!name || !klass || !IsScriptRuntimeLoaded())
        return ScriptMethodRef{};
    return FindScriptMethodBelow(name, klass, outermost ? GetScriptParentClass(outermost) : nullptr);
}

void SetScriptClassServices(const ScriptClassServices* services)
{
    s_ClassServices.store(services, std::memory_order_release);
}

const ScriptClassServices* GetScriptClassServices()
{
    return s_ClassServices.load(std::memory_order_acquire);
}

ScriptClass* ScriptClassOfType(const TypeInfo* type)
{
    const ScriptClassServices* services = GetScriptClassServices();
    return type && services && services->classOfType ? services->classOfType(type) : nullptr;
}

ScriptClass* GetCoreScriptClassOfClassIndex(int32_t classIndex)
{
    const ScriptClassServices* services = GetScriptClassServices();
    return services && services->coreClassOfClassIndex ? services->coreClassOfClassIndex(classIndex) : nullptr;
}

ScriptClass* GetGoverningScriptClass(ScriptClass* klass)
{
    const ScriptClassServices* services = GetScriptClassServices();
    return klass && services && services->governingClassOf ? services->governingClassOf(klass) : nullptr;
}

namespace
{

constexpr MemoryCategory kCoreScriptClassCategory = MemoryCategory(76);
CoreScriptClassTable* s_CoreClasses = nullptr;

ScriptClass* FindCoreClass(bool logged, const char* nameSpace, const char* path)
{
    return logged ? FindScriptClassByPathOrLog(kEngineAssemblyFileName, nameSpace, path)
                  : FindScriptClassByPath(kEngineAssemblyFileName, nameSpace, path);
}

ScriptMethodRef FindCoreMethod(bool logged, const char* nameSpace, const char* path, const char* method)
{
    return logged ? FindScriptMethodByPath(kEngineAssemblyFileName, nameSpace, path, method)
                  : FindScriptMethodByPathQuiet(kEngineAssemblyFileName, nameSpace, path, method);
}

} // namespace

void BuildCoreScriptClasses()
{
    void* block = AllocateTagged(uint32_t(sizeof(CoreScriptClassTable)), kCoreScriptClassCategory, 16, __FILE__,
                                 __LINE__);
    if (!block)
        return;
    std::memset(block, 0, sizeof(CoreScriptClassTable));
    // Current before it is filled: look-ups made meanwhile see this table.
    CoreScriptClassTable* table = static_cast<CoreScriptClassTable*>(block);
    s_CoreClasses = table;
#define CORE_CLASS(field, logged, nameSpace, path) table->field = FindCoreClass(logged, kCoreNamespace##nameSpace, path);
#define CORE_METHOD(field, logged, nameSpace, path, method)                                                         \
    table->field = FindCoreMethod(logged, kCoreNamespace##nameSpace, path, method);
#include "object/managed/CoreScriptClassList.h"
#undef CORE_CLASS
#undef CORE_METHOD
}

void FreeCoreScriptClasses()
{
    if (s_CoreClasses)
        FreeTagged(s_CoreClasses, kCoreScriptClassCategory);
    s_CoreClasses = nullptr;
}

const CoreScriptClassTable* PeekCoreScriptClasses()
{
    return s_CoreClasses;
}

CoreScriptClassTable& EditCoreScriptClasses()
{
    if (!s_CoreClasses)
    {
        BuildCoreScriptClasses();
        // Once: a table asked for between an unload and the next load must
        // not add a second pair.
        static bool registered = false;
        if (!registered)
            RegisterScriptReloadCallbacks(&BuildCoreScriptClasses, &FreeCoreScriptClasses);
        registered = true;
    }
    if (!s_CoreClasses)
    {
        // Out of memory: readers still get a table, of nulls.
        static CoreScriptClassTable empty;
        empty = CoreScriptClassTable{};
        return empty;
    }
    return *s_CoreClasses;
}

const CoreScriptClassTable& CoreScriptClasses()
{
    return EditCoreScriptClasses();
}

void RegisterScriptReloadCallbacks(void (*rebuild)(), void (*release)())
{
    GetScriptAfterLoadCallbacks().Register(rebuild, nullptr);
    GetScriptBeforeUnloadCallbacks().Register(release, nullptr);
}

CallbackList& GetScriptAfterLoadCallbacks()
{
    static CallbackList list;
    return list;
}

CallbackList& GetScriptBeforeUnloadCallbacks()
{
    static CallbackList list;
    return list;
}

ScriptClass* GetScriptObjectClass(ScriptObject* object)
{
    return object ? Api().GetObjectClass(object) : nullptr;
}

ScriptImage* GetCoreScriptImage()
{
    return Api().GetCoreLibraryImage();
}

ScriptClass* FindScriptClass(ScriptImage* image, const char* nameSpace, const char* name)
{
    return Api().FindClass(image, nameSpace, name);
}

const char* GetScriptClassName(ScriptClass* klass)
{
    return klass ? Api().GetClassName(klass) : nullptr;
}

const char* GetScriptClassNamespace(ScriptClass* klass)
{
    return klass ? Api().GetClassNamespace(klass) : nullptr;
}

ScriptImage* GetScriptClassImage(ScriptClass* klass)
{
    return Api().GetClassImage(klass);
}

const char* GetScriptClassImageName(ScriptClass* klass)
{
    return Api().GetImageName(Api().GetClassImage(klass));
}

ScriptClass* GetScriptParentClass(ScriptClass* klass)
{
    return Api().GetParentClass(klass);
}

ScriptClass* GetScriptDeclaringClass(ScriptClass* klass)
{
    return Api().GetDeclaringClass(klass);
}

bool ScriptClassIsSubclassOf(ScriptClass* klass, ScriptClass* other)
{
    return klass && other && Api().ClassIsSubclassOf(klass, other, 1) != 0;
}

bool ScriptClassExtends(ScriptClass* klass, ScriptClass* other)
{
    return klass && other && Api().ClassIsSubclassOf(klass, other, 0) != 0;
}

bool ScriptClassIsValueType(ScriptClass* klass)
{
    return Api().ClassIsValueType(klass) != 0;
}

bool ScriptClassIsEnum(ScriptClass* klass)
{
    return Api().ClassIsEnum(klass) != 0;
}

bool ScriptClassIsAbstract(ScriptClass* klass)
{
    return Api().ClassIsAbstract(klass) != 0;
}

bool ScriptClassIsInterface(ScriptClass* klass)
{
    return Api().ClassIsInterface(klass) != 0;
}

bool ScriptClassIsGenericDefinition(ScriptClass* klass)
{
    return Api().ClassIsGenericDefinition(klass) != 0;
}

bool ScriptClassIsGenericInstance(ScriptClass* klass)
{
    return Api().ClassIsGenericInstance(klass) != 0;
}

ScriptType* GetScriptEnumUnderlyingType(ScriptClass* klass)
{
    return Api().GetEnumBaseType(klass);
}

uint32_t GetScriptClassFlags(ScriptClass* klass)
{
    return Api().GetClassFlags(klass);
}

uintptr_t GetScriptClassRuntimeInfo(ScriptClass* klass)
{
    return Api().GetClassRuntimeInfo(klass);
}

void SetScriptClassUserData(ScriptClass* klass, void* data)
{
    Api().SetClassUserData(klass, data);
}

void SetScriptClassUserDataOffset(int32_t offset)
{
    s_ClassUserDataOffset.store(offset, std::memory_order_release);
}

int32_t GetScriptClassUserDataOffset()
{
    return s_ClassUserDataOffset.load(std::memory_order_acquire);
}

ScriptType* GetScriptClassType(ScriptClass* klass)
{
    return Api().GetClassType(klass);
}

ScriptClass* GetScriptTypeClass(ScriptType* type)
{
    return Api().ClassOfType(type);
}

ScriptClass* GetScriptValueTypeClass(ScriptType* type)
{
    return Api().ClassOfNamedType(type);
}

int32_t GetScriptTypeKind(ScriptType* type)
{
    return Api().GetTypeKind(type);
}

char* GetScriptTypeName(ScriptType* type)
{
    return Api().GetTypeName(type);
}

ScriptObject* GetScriptTypeObject(ScriptClass* klass)
{
    if (!klass)
        return nullptr;
    ScriptType* type = Api().GetClassType(klass);
    return type ? Api().GetTypeObject(Api().GetCurrentDomain(), type) : nullptr;
}

ScriptClass* ClassFromTypeObject(ScriptObject* typeObject)
{
    if (!typeObject)
        return nullptr;
    ScriptType* type;
    std::memcpy(&type, reinterpret_cast<const char*>(typeObject) + kScriptTypeObjectTypeOffset, sizeof type);
    return Api().ClassOfType(type);
}

ScriptField* FindScriptField(ScriptClass* klass, const char* name)
{
    return Api().FindField(klass, name);
}

const char* GetScriptFieldName(ScriptField* field)
{
    return Api().GetFieldName(field);
}

ScriptType* GetScriptFieldType(ScriptField* field)
{
    return Api().GetFieldType(field);
}

ScriptClass* GetScriptFieldParent(ScriptField* field)
{
    return Api().GetFieldParent(field);
}

uint32_t GetScriptFieldOffset(ScriptField* field)
{
    return Api().GetFieldOffset(field);
}

uint32_t FindScriptFieldOffset(ScriptClass* klass, const char* name, bool& found)
{
    ScriptField* field = FindScriptField(klass, name);
    found = found && field;
    return field ? GetScriptFieldOffset(field) : 0;
}

uint32_t GetScriptFieldFlags(ScriptField* field)
{
    return Api().GetFieldFlags(field);
}

ScriptClass* GetScriptFieldClass(ScriptField* field)
{
    return Api().ClassOfType(Api().GetFieldType(field));
}

String& DescribeScriptField(String& out, ScriptField* field)
{
    char* typeName = GetScriptTypeName(GetScriptClassType(GetScriptFieldClass(field)));
    out = FormatString("%s %s (declared in %s)", typeName ? typeName : "", GetScriptFieldName(field),
                       GetScriptClassName(GetScriptFieldParent(field)));
    Api().FreeRuntimeMemory(typeName);
    return out;
}

bool ScriptFieldHasAttribute(ScriptClass* klass, ScriptField* field, ScriptClass* attributeClass)
{
    return Attributed(Api().GetFieldAttributes(klass, field), attributeClass);
}

const char* GetScriptMethodName(ScriptMethod* method)
{
    return Api().GetMethodName(method);
}

ScriptClass* GetScriptMethodClass(ScriptMethod* method)
{
    return Api().GetMethodClass(method);
}

uint32_t GetScriptMethodParamCount(ScriptMethod* method)
{
    return Api().GetParameterCount(Api().GetMethodSignature(method));
}

ScriptType* GetScriptMethodReturnType(ScriptMethod* method)
{
    return Api().GetReturnType(Api().GetMethodSignature(method));
}

ScriptType* GetScriptMethodParamType(ScriptMethod* method, int32_t index)
{
    if (index < 0)
        return nullptr;
    ScriptSignature* signature = Api().GetMethodSignature(method);
    void* iterator = nullptr;
    ScriptType* type = nullptr;
    for (int32_t step = 0; step <= index; ++step)
        type = Api().NextParameterType(signature, &iterator);
    return type;
}

bool ScriptMethodHasAttribute(ScriptMethodRef method, ScriptClass* attributeClass)
{
    return Attributed(Api().GetMethodAttributes(method.method), attributeClass);
}

bool ScriptClassHasAttribute(ScriptClass* klass, ScriptClass* attributeClass)
{
    return Attributed(Api().GetClassAttributes(klass), attributeClass);
}

ScriptObject* InvokeScriptMethod(ScriptMethodRef method, ScriptObject* target, void** arguments,
                                 ScriptObject** exception)
{
    return Api().InvokeMethod(method.method, target, arguments, exception);
}
