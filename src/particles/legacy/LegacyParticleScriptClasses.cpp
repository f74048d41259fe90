/*
 * Keeps one heap block with the two managed classes of the older particles, looked up by path in
 * the engine assembly. The getter builds it on first use and hooks the build and free functions
 * into script reloads, so the pointers are replaced along with the scripts.
 */
#include "particles/legacy/LegacyParticleScriptClasses.h"

#include "core/memory/Allocation.h"
#include "object/managed/ScriptClassLookup.h"
#include "object/managed/ScriptClasses.h"
#include "object/managed/ScriptManagerImages.h"

namespace
{

// Tables of managed classes.
constexpr MemoryCategory kScriptClassTableCategory = MemoryCategory(76);
LegacyParticleScriptClasses* s_Table = nullptr;

} // namespace

void BuildLegacyParticleScriptClasses()
{
    // A rebuild drops the earlier block first, otherwise its only pointer would be overwritten
    // below.
    FreeLegacyParticleScriptClasses();
    void* block = AllocateTagged(uint32_t(sizeof(LegacyParticleScriptClasses)), kScriptClassTableCategory, 16,
                                 __FILE__, __LINE__);
    // The table stays null here, so the next get tries again.
    if (!block)
        return;
    auto* table = static_cast<LegacyParticleScriptClasses*>(block);
    table->particle =
        FindScriptClassByPath(kEngineAssemblyFileName, kEngineScriptNamespace, kLegacyParticleScriptClass);
    table->emitter = FindScriptClassByPath(kEngineAssemblyFileName, kEngineScriptNamespace,
                                           kLegacyParticleEmitterScriptClass);
    s_Table = table;
}

void FreeLegacyParticleScriptClasses()
{
    if (s_Table)
        FreeTagged(s_Table, kScriptClassTableCategory);
    // Cleared so that a second free does nothing and the next get builds afresh.
    s_Table = nullptr;
}

const LegacyParticleScriptClasses* GetLegacyParticleScriptClasses()
{
    if (!s_Table)
    {
        // The reload lists get the pair once, however often the table is
        // freed and asked for again.
        static bool registered = false;
        if (!registered)
            RegisterScriptReloadCallbacks(&BuildLegacyParticleScriptClasses,
                                          &FreeLegacyParticleScriptClasses);
        registered = true;
        BuildLegacyParticleScriptClasses();
    }
    return s_Table;
}

const LegacyParticleScriptClasses* PeekLegacyParticleScriptClasses()
{
    // Never builds: null before the first build and between a free and the next build.
    return s_Table;
}
