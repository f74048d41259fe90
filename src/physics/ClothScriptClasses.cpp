/*
 * Keeps one tagged block holding two managed classes, built on the first request and shared
 * through a single static pointer. The build and free functions double as the script reload
 * callbacks, so a pointer from the getter holds only until the next free or rebuild.
 */
#include "physics/ClothScriptClasses.h"

#include "core/memory/Allocation.h"
#include "object/managed/ScriptClassLookup.h"
#include "object/managed/ScriptClasses.h"
#include "object/managed/ScriptManagerImages.h"

namespace
{

// Tables of managed classes.
constexpr MemoryCategory kScriptClassTableCategory = MemoryCategory(76);
ClothScriptClasses* s_Table = nullptr;

} // namespace

void BuildClothScriptClasses()
{
    // Frees first, so that a rebuild over a live table does not leak the old block; if the
    // allocation then fails, the table stays null.
    FreeClothScriptClasses();
    void* block = AllocateTagged(uint32_t(sizeof(ClothScriptClasses)), kScriptClassTableCategory, 16,
                                 __FILE__, __LINE__);
    if (!block)
        return;
    auto* table = static_cast<ClothScriptClasses*>(block);
    table->vertexConstraint = FindScriptClassByPath(kEngineAssemblyFileName, kEngineScriptNamespace,
                                                    kClothVertexConstraintScriptClass);
    table->spherePair =
        FindScriptClassByPath(kEngineAssemblyFileName, kEngineScriptNamespace, kClothSpherePairScriptClass);
    s_Table = table;
}

void FreeClothScriptClasses()
{
    if (s_Table)
        FreeTagged(s_Table, kScriptClassTableCategory);
    s_Table = nullptr;
}

const ClothScriptClasses* GetClothScriptClasses()
{
    // A failed build leaves the pointer null, so the next call tries again.
    if (!s_Table)
    {
        // The reload lists get the pair once, however often the table is
        // freed and asked for again.
        static bool registered = false;
        if (!registered)
            RegisterScriptReloadCallbacks(&BuildClothScriptClasses, &FreeClothScriptClasses);
        registered = true;
        BuildClothScriptClasses();
    }
    return s_Table;
}

const ClothScriptClasses* PeekClothScriptClasses()
{
    return s_Table;
}
