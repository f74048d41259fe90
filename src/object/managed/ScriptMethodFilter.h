#pragma once

#include <cstdint>

// Flag bits of the managed method look-up.
constexpr uint32_t kScriptMethodInstanceOnly = 0x1;
constexpr uint32_t kScriptMethodStaticOnly = 0x2;
constexpr uint32_t kScriptMethodNoParameters = 0x4;
// Tested by the look-up itself.
constexpr uint32_t kScriptMethodNoBaseClasses = 0x8;

// Whether the flags restrict which methods qualify.
inline bool ScriptMethodFilterActive(uint32_t flags)
{
    return (flags & (kScriptMethodInstanceOnly | kScriptMethodStaticOnly | kScriptMethodNoParameters)) != 0;
}

inline bool ScriptMethodPassesFilter(uint32_t flags, bool isInstance, uint32_t parameterCount)
{
    if ((flags & kScriptMethodStaticOnly) && isInstance)
        return false;
    if ((flags & kScriptMethodInstanceOnly) && !isInstance)
        return false;
    return !((flags & kScriptMethodNoParameters) && parameterCount > 0);
}
