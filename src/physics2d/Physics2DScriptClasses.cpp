/*
 * Looks up the managed classes and methods 2D physics needs and keeps them in one heap-allocated
 * table shared through a static pointer. The first request builds the table and registers the
 * build and release functions as script reload callbacks. A rebuild frees the old table, so
 * callers must not hold its pointer across a reload.
 */
#include "physics2d/Physics2DScriptClasses.h"

#include "core/memory/Allocation.h"
#include "object/managed/ScriptClassLookup.h"
#include "object/managed/ScriptManagerImages.h"

#include <new>

namespace
{

// Tables of managed classes.
constexpr MemoryCategory kScriptClassTableCategory = MemoryCategory(76);
Physics2DScriptClasses* s_Table = nullptr;

ScriptClass* Find(const char* name)
{
    return FindScriptClassByPath(kEngineAssemblyFileName, kEngineScriptNamespace, name);
}
ScriptMethodRef FindMethod(const char* name)
{
    return FindScriptMethodByPath(kEngineAssemblyFileName, kEngineScriptNamespace, kPhysics2DScriptClass,
                                  name);
}

} // namespace

void BuildPhysics2DScriptClasses()
{
    // Frees any earlier table first, so repeated builds don't leak and a failed allocation leaves
    // null.
    ReleasePhysics2DScriptClasses();
    void* block = AllocateTagged(uint32_t(sizeof(Physics2DScriptClasses)), kScriptClassTableCategory, 16,
                                 __FILE__, __LINE__);
    if (!block)
        return;
    auto* table = new (block) Physics2DScriptClasses();
    table->collision =
        FindScriptClassByPathOrLog(kEngineAssemblyFileName, kEngineScriptNamespace, kCollision2DScriptClass);
    table->contactPoint = Find(kContactPoint2DScriptClass);
    table->simulationStarted = FindMethod(kSimulationStarted2DScriptMethod);
    table->simulationFinished = FindMethod(kSimulationFinished2DScriptMethod);
    table->queryHit = Find(kQueryHit2DScriptClass);
    // Published only once every lookup has run.
    s_Table = table;
}

void ReleasePhysics2DScriptClasses()
{
    // No destructor runs here, so members must not own resources.
    if (s_Table)
        FreeTagged(s_Table, kScriptClassTableCategory);
    s_Table = nullptr;
}

// Null if allocation failed; the next call tries again.
const Physics2DScriptClasses* GetPhysics2DScriptClasses()
{
    if (!s_Table)
    {
        // The reload lists get the pair once, however often the table is
        // freed and asked for again.
        static bool registered = false;
        if (!registered)
            RegisterScriptReloadCallbacks(&BuildPhysics2DScriptClasses, &ReleasePhysics2DScriptClasses);
        registered = true;
        BuildPhysics2DScriptClasses();
    }
    return s_Table;
}

// Never builds, so it returns null before the first build or after a release.
const Physics2DScriptClasses* PeekPhysics2DScriptClasses()
{
    return s_Table;
}
