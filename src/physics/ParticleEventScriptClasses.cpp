/*
 * Keeps one lazily built table of managed class pointers and ties its life to the script domain.
 * The first request registers the build and free functions as reload callbacks and then builds the
 * table, so later reloads refresh it without the callers' help.
 */
#include "physics/ParticleEventScriptClasses.h"

#include "core/memory/Allocation.h"
#include "object/managed/ScriptClassLookup.h"
#include "object/managed/ScriptClasses.h"
#include "object/managed/ScriptManagerImages.h"

namespace
{

// Tables of managed classes.
constexpr MemoryCategory kScriptClassTableCategory = MemoryCategory(76);
ParticleEventScriptClasses* s_Table = nullptr;

} // namespace

void BuildParticleEventScriptClasses()
{
    // Freeing first lets a repeated build replace the table without leaking the old block.
    FreeParticleEventScriptClasses();
    void* block = AllocateTagged(uint32_t(sizeof(ParticleEventScriptClasses)), kScriptClassTableCategory, 16,
                                 __FILE__, __LINE__);
    if (!block)
        return;
    // The block is raw memory with no constructor run, so each member is assigned before the table
    // is published through s_Table.
    auto* table = static_cast<ParticleEventScriptClasses*>(block);
    table->particlePhysics = FindScriptClassByPath(kEngineAssemblyFileName, kEngineScriptNamespace,
                                                   kParticlePhysicsScriptClass);
    table->collisionEvent = FindScriptClassByPath(kEngineAssemblyFileName, kEngineScriptNamespace,
                                                  kParticleCollisionEventScriptClass);
    table->particle = FindScriptClassByPath(kEngineAssemblyFileName, kEngineScriptNamespace, kParticleScriptClass);
    s_Table = table;
}

void FreeParticleEventScriptClasses()
{
    if (s_Table)
        FreeTagged(s_Table, kScriptClassTableCategory);
    // Null makes the next request build again and makes a second free harmless.
    s_Table = nullptr;
}

const ParticleEventScriptClasses* GetParticleEventScriptClasses()
{
    if (!s_Table)
    {
        // The reload lists get the pair once, however often the table is
        // freed and asked for again.
        static bool registered = false;
        if (!registered)
            RegisterScriptReloadCallbacks(&BuildParticleEventScriptClasses, &FreeParticleEventScriptClasses);
        registered = true;
        BuildParticleEventScriptClasses();
    }
    return s_Table;
}

const ParticleEventScriptClasses* PeekParticleEventScriptClasses()
{
    return s_Table;
}
