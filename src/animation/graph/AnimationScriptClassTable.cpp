/*
 * Answers script classes by slot from a table kept by pointer, so its entries must stay alive
 * until it is replaced or cleared.
 */
#include "animation/graph/AnimationScriptClassTable.h"

namespace
{
ScriptClass* const* g_Classes = nullptr;
uint32_t g_ClassCount = 0;
} // namespace

ScriptClass* GetAnimationScriptClass(uint32_t slot)
{
    return g_Classes && slot < g_ClassCount ? g_Classes[slot] : nullptr;
}

void SetAnimationScriptClassTable(ScriptClass* const* classes, uint32_t count)
{
    g_Classes = classes;
    g_ClassCount = classes ? count : 0;
}
