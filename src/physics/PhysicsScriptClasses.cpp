/*
 * Keeps one table of managed class and method lookups behind a single static pointer. The first
 * request registers the build and free functions as script reload callbacks and then builds; later
 * requests answer the stored pointer. Each build replaces the table, so a pointer handed out lasts
 * only until the next build or free and should be fetched again, not kept.
 */
#include "physics/PhysicsScriptClasses.h"

#include "core/memory/Allocation.h"
#include "physics/SceneQueryScriptEntryPoints.h"
#include "object/managed/ScriptClassLookup.h"
#include "object/managed/ScriptManagerImages.h"

#include <new>

namespace
{

// Tables of managed classes.
constexpr MemoryCategory kScriptClassTableCategory = MemoryCategory(76);
PhysicsScriptClasses* s_Table = nullptr;

ScriptClass* Find(const char* name)
{
    return FindScriptClassByPath(kEngineAssemblyFileName, kEngineScriptNamespace, name);
}
ScriptClass* FindRequired(const char* name)
{
    return FindScriptClassByPathOrLog(kEngineAssemblyFileName, kEngineScriptNamespace, name);
}
ScriptMethodRef FindMethod(const char* name)
{
    return FindScriptMethodByPath(kEngineAssemblyFileName, kEngineScriptNamespace, kPhysicsScriptClass, name);
}

} // namespace

void BuildPhysicsScriptClasses()
{
    // Dropping the old table first keeps a rebuild from leaking it, and leaves the pointer null if
    // the allocation below fails.
    FreePhysicsScriptClasses();
    void* block = AllocateTagged(uint32_t(sizeof(PhysicsScriptClasses)), kScriptClassTableCategory, 16,
                                 __FILE__, __LINE__);
    if (!block)
        return;
    auto* table = new (block) PhysicsScriptClasses();
    table->collision = FindRequired(kCollisionScriptClass);
    table->contactPoint = Find(kContactPointScriptClass);
    table->moverHit = FindRequired(kMoverHitScriptClass);
    table->simulationStarted = FindMethod(kSimulationStartedScriptMethod);
    table->simulationFinished = FindMethod(kSimulationFinishedScriptMethod);
    table->queryHit = Find(kQueryHitScriptClass);
    // Stored only once each field is filled, so a peek during the lookups gets null, not a
    // half-filled table.
    s_Table = table;
}

void FreePhysicsScriptClasses()
{
    if (s_Table)
        FreeTagged(s_Table, kScriptClassTableCategory);
    s_Table = nullptr;
}

const PhysicsScriptClasses* GetPhysicsScriptClasses()
{
    // A build that got no block leaves this null, so the next request tries again.
    if (!s_Table)
    {
        // The reload lists get the pair once, however often the table is
        // freed and asked for again.
        static bool registered = false;
        if (!registered)
            RegisterScriptReloadCallbacks(&BuildPhysicsScriptClasses, &FreePhysicsScriptClasses);
        registered = true;
        BuildPhysicsScriptClasses();
    }
    return s_Table;
}

const PhysicsScriptClasses* PeekPhysicsScriptClasses()
{
    return s_Table;
}
