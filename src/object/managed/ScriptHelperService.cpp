/*
 * Asks managed helper methods about a class and converts their answers to native values. The
 * service object has no data: its methods forward to the free functions, which share InvokeHelper
 * and differ in how they read the result. Create must run before GetScriptHelperService returns
 * anything but null.
 */
#include "object/managed/ScriptHelperService.h"

#include "core/memory/Allocation.h"
#include "object/managed/ScriptClasses.h"
#include "core/script/ScriptRuntimeApi.h"

#include <cstring>
#include <new>

namespace
{

constexpr MemoryCategory kHelperServiceCategory = MemoryCategory(91);
ScriptHelperService* s_Service = nullptr;

// Helper method n (1 to 4) with the type object of klass; null when the table
// has no such method or the call raised.
ScriptObject* InvokeHelper(int32_t n, ScriptClass* klass)
{
    const CoreScriptClassTable& table = CoreScriptClasses();
    const ScriptMethodRef helpers[] = {table.HelperMethod1, table.HelperMethod2, table.HelperMethod3,
                                       table.HelperMethod4};
    // Helper numbers start at 1 and the array at 0, so n = 2 picks HelperMethod2 at index 1; n is
    // not range-checked.
    const ScriptMethodRef helper = helpers[n - 1];
    if (!helper.method)
        return nullptr;
    void* arguments[1] = {GetScriptTypeObject(klass)};
    ScriptObject* exception = nullptr;
    // The null instance means the helper is called as a static method.
    ScriptObject* result = GetScriptRuntimeApi().InvokeMethod(helper.method, nullptr, arguments, &exception);
    return exception ? nullptr : result;
}

} // namespace

int32_t InvokeCoreHelperReturningInt(ScriptClass* klass)
{
    ScriptObject* boxed = InvokeHelper(2, klass);
    int32_t value = 0;
    // The boxed integer lies directly behind the object header. A missing helper or a raise leaves
    // 0, which callers cannot tell from a real 0.
    if (boxed)
        std::memcpy(&value, reinterpret_cast<const char*>(boxed) + kScriptObjectHeaderSize, sizeof value);
    return value;
}

ScriptClass* InvokeCoreHelperReturningClass(ScriptClass* klass)
{
    return ClassFromTypeObject(InvokeHelper(3, klass));
}

ScriptObject* InvokeCoreHelperReturningObject(ScriptClass* klass)
{
    return InvokeHelper(4, klass);
}

ScriptClass* ScriptHelperService::ClassOf(ScriptClass* klass) const
{
    return InvokeCoreHelperReturningClass(klass);
}

ScriptObject* ScriptHelperService::ObjectOf(ScriptClass* klass) const
{
    return InvokeCoreHelperReturningObject(klass);
}

int32_t ScriptHelperService::IntegerOf(ScriptClass* klass) const
{
    return InvokeCoreHelperReturningInt(klass);
}

void CreateScriptHelperService()
{
    // A second call keeps the existing service.
    if (s_Service)
        return;
    void* block = AllocateTagged(uint32_t(sizeof(ScriptHelperService)), kHelperServiceCategory, 16, __FILE__, __LINE__);
    s_Service = new (block) ScriptHelperService;
}

ScriptHelperService* GetScriptHelperService()
{
    return s_Service;
}

void DestroyScriptHelperService()
{
    if (!s_Service)
        return;
    // The object was built by placement new in tagged memory, so it is destroyed by hand and freed
    // under the same category. Clearing the pointer afterwards lets Create run again.
    s_Service->~ScriptHelperService();
    FreeTagged(s_Service, kHelperServiceCategory);
    s_Service = nullptr;
}
