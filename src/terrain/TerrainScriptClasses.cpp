/*
 * Looks up the managed classes the terrain bindings use and keeps them in one tagged block behind
 * a single file-wide pointer. The first request registers the build and release callbacks and
 * builds the table; later requests return the pointer until a release clears it.
 */
#include "terrain/TerrainScriptClasses.h"

#include "core/memory/Allocation.h"
#include "object/managed/ScriptClassLookup.h"
#include "object/managed/ScriptManagerImages.h"

#include <new>

namespace
{

// Tables of managed classes.
constexpr MemoryCategory kScriptClassTableCategory = MemoryCategory(76);
TerrainScriptClasses* s_Table = nullptr;

ScriptClass* Find(const char* name)
{
    return FindScriptClassByPath(kEngineAssemblyFileName, kEngineScriptNamespace, name);
}

} // namespace

void BuildTerrainScriptClasses()
{
    // A rebuild drops the old table first, so a failed allocation leaves none rather than one with
    // stale classes.
    FreeTerrainScriptClasses();
    void* block = AllocateTagged(uint32_t(sizeof(TerrainScriptClasses)), kScriptClassTableCategory, 16,
                                 __FILE__, __LINE__);
    if (!block)
        return;
    auto* table = new (block) TerrainScriptClasses();
    table->detailPrototype = Find(kDetailPrototypeScriptClass);
    table->splatLayer = Find(kSplatLayerScriptClass);
    table->terrain = Find(kTerrainScriptClass);
    table->treeInstance = Find(kTreeInstanceScriptClass);
    table->treePrototype = Find(kTreePrototypeScriptClass);
    s_Table = table;
}

void FreeTerrainScriptClasses()
{
    // The block goes back under the category it was allocated with; the table holds only plain
    // pointers, so no destructor is run.
    if (s_Table)
        FreeTagged(s_Table, kScriptClassTableCategory);
    s_Table = nullptr;
}

const TerrainScriptClasses* GetTerrainScriptClasses()
{
    if (!s_Table)
    {
        // The reload lists get the pair once, however often the table is
        // freed and asked for again.
        static bool registered = false;
        if (!registered)
            RegisterScriptReloadCallbacks(&BuildTerrainScriptClasses, &FreeTerrainScriptClasses);
        registered = true;
        BuildTerrainScriptClasses();
    }
    return s_Table;
}

const TerrainScriptClasses* PeekTerrainScriptClasses()
{
    return s_Table;
}
