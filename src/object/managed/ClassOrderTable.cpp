/*
 * Answers by runtime class index which wake bucket and execution order a class has, and keeps the
 * hooks through which script code takes over some of those answers. A single table is reached
 * through a global pointer, while the class ranges, hooks and script manager sit in globals of
 * their own that work without a table. Execution order asks the script key hook first and falls
 * back to the table; casts, bindings and class names go through the asset hooks.
 */
#include "object/managed/ClassOrderTable.h"

#include "core/script/ScriptRuntimeApi.h"

#include <algorithm>
#include <new>

namespace
{

ClassOrderTable* g_ClassOrderTable = nullptr;
// Both counts start at zero, so no class index falls in either range until the setters run.
int32_t g_ScriptBehaviourFirst = 0;
int32_t g_ScriptBehaviourCount = 0;
int32_t g_ScriptAssetFirst = 0;
int32_t g_ScriptAssetCount = 0;
const ScriptAssetHooks* g_ScriptAssetHooks = nullptr;
ScriptBehaviourOrderKey g_ScriptBehaviourOrderKey = nullptr;

bool InRange(int32_t index, int32_t first, int32_t count)
{
    // One unsigned comparison tests both ends. With first 10 and count 4, index 12 gives 2 and
    // passes, while index 5 wraps to 4294967291 and fails.
    return uint32_t(index) - uint32_t(first) < uint32_t(count);
}

} // namespace

ClassOrderTable::ClassOrderTable(int32_t classCount)
{
    if (classCount > 0 && m_Entries.ResizeUninitialized(uint32_t(classCount)))
    {
        // The resize leaves the entries raw, so each one gets its defaults here. With a count of
        // zero or less the array stays empty and lookups answer those same defaults.
        for (Entry& entry : m_Entries)
            entry = Entry{kNoWakeBucket, 0};
    }
}

int32_t ClassOrderTable::WakeBucket(int32_t classIndex) const
{
    // The cast turns a negative index into a huge one, so a single comparison rejects it too.
    return uint32_t(classIndex) < m_Entries.size() ? m_Entries[uint32_t(classIndex)].wakeBucket
                                                   : kNoWakeBucket;
}

int32_t ClassOrderTable::ExecutionOrder(int32_t instanceId, int32_t classIndex) const
{
    // The hook's answer wins over an order stored in the table for the same class.
    if (g_ScriptBehaviourOrderKey && IsScriptBehaviourClass(classIndex))
        return g_ScriptBehaviourOrderKey(instanceId);
    return uint32_t(classIndex) < m_Entries.size() ? m_Entries[uint32_t(classIndex)].executionOrder : 0;
}

void ClassOrderTable::SetWakeBucket(int32_t classIndex, int32_t bucket)
{
    // Accepts 0 to 14; passing kNoWakeBucket itself takes the class's bucket away again. Other
    // values leave the entry as it was.
    if (uint32_t(classIndex) < m_Entries.size() && bucket >= 0 && bucket <= kNoWakeBucket)
        m_Entries[uint32_t(classIndex)].wakeBucket = bucket;
}

void ClassOrderTable::SetExecutionOrder(int32_t classIndex, int32_t order)
{
    if (uint32_t(classIndex) < m_Entries.size())
        m_Entries[uint32_t(classIndex)].executionOrder = order;
}

ClassOrderTable* GetClassOrderTable()
{
    return g_ClassOrderTable;
}

void CreateClassOrderTable(int32_t classCount)
{
    // Dropping the old table first also clears the pointer, so a failed allocation below leaves
    // null and not a stale table.
    DestroyClassOrderTable();
    void* block = AllocateTaggedWithFlags(uint32_t(sizeof(ClassOrderTable)), 16, kClassOrderCategory, 0,
                                          __FILE__, __LINE__);
    if (block)
        g_ClassOrderTable = new (block) ClassOrderTable(classCount);
}

void DestroyClassOrderTable()
{
    if (!g_ClassOrderTable)
        return;
    // The table was built by placement new in a tagged block, so its destructor runs by hand
    // before the block goes back under the same category.
    g_ClassOrderTable->~ClassOrderTable();
    FreeTagged(g_ClassOrderTable, kClassOrderCategory);
    g_ClassOrderTable = nullptr;
}

void SetScriptBehaviourOrderKey(ScriptBehaviourOrderKey key)
{
    g_ScriptBehaviourOrderKey = key;
}

void SetScriptBehaviourClassRange(int32_t firstClassIndex, int32_t count)
{
    g_ScriptBehaviourFirst = firstClassIndex;
    g_ScriptBehaviourCount = count;
}

bool IsScriptBehaviourClass(int32_t classIndex)
{
    return InRange(classIndex, g_ScriptBehaviourFirst, g_ScriptBehaviourCount);
}

void SetScriptAssetClassRange(int32_t firstClassIndex, int32_t count)
{
    g_ScriptAssetFirst = firstClassIndex;
    g_ScriptAssetCount = count;
}

void SetScriptAssetHooks(const ScriptAssetHooks* hooks)
{
    g_ScriptAssetHooks = hooks;
}

SceneObject* ScriptObjectCast(SceneObject* object, int32_t classIndex)
{
    if (!object)
        return nullptr;
    // An installed cast hook decides alone; the class index counts only without one.
    if (g_ScriptAssetHooks && g_ScriptAssetHooks->cast)
        return g_ScriptAssetHooks->cast(object);
    return InRange(classIndex, g_ScriptAssetFirst, g_ScriptAssetCount) ? object : nullptr;
}

void BindScriptToComponent(SceneObject* component, SceneObject* script)
{
    if (g_ScriptAssetHooks && g_ScriptAssetHooks->bindToComponent && component)
        g_ScriptAssetHooks->bindToComponent(component, script);
}

void ScriptClassName(SceneObject* object, char* out, uint32_t capacity)
{
    if (!out || !capacity)
        return;
    // Terminated before the hook is looked at, so a caller reads an empty string when there is no
    // hook or object.
    out[0] = 0;
    if (g_ScriptAssetHooks && g_ScriptAssetHooks->className && object)
        g_ScriptAssetHooks->className(object, out, capacity);
}

int32_t ManagedInstanceDataSize(ScriptObject* instance)
{
    const ScriptRuntimeApi& api = GetScriptRuntimeApi();
    if (!instance || !api.GetObjectClass)
        return 0;
    // Where the last instance field of the class or its bases ends. Statics
    // live outside the instance; a reference field takes one reference, a
    // value field its inline bytes.
    uint32_t end = kScriptObjectHeaderSize;
    for (ScriptClass* klass = api.GetObjectClass(instance); klass; klass = api.GetParentClass(klass))
    {
        void* iterator = nullptr;
        while (ScriptField* field = api.EnumerateFields(klass, &iterator))
        {
            if (api.GetFieldFlags(field) & kScriptFieldStatic)
                continue;
            ScriptClass* fieldClass = api.ClassOfType(api.GetFieldType(field));
            const int32_t size =
                fieldClass ? api.GetElementSizeOfClass(fieldClass) : int32_t(kScriptReferenceSize);
            // The furthest end is kept because base classes are visited after derived ones. A
            // 4-byte field at offset 24 ends at 28, and a later one ending at 20 changes nothing.
            // A negative size counts as 0, since the unsigned cast would make it huge.
            end = std::max(end, api.GetFieldOffset(field) + uint32_t(std::max(size, 0)));
        }
    }
    // Without instance fields this is the bare header size.
    return int32_t(end);
}

namespace
{
SceneObject* g_ScriptManager = nullptr;
}

SceneObject* GetScriptManager()
{
    return g_ScriptManager;
}

void SetScriptManagerObject(SceneObject* manager)
{
    g_ScriptManager = manager;
}
