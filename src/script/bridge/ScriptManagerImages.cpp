/*
 * Answers image queries through one installed function; until one is set, images read as null and
 * the manager counts as absent.
 */
#include "script/bridge/ScriptManagerImages.h"

#include <atomic>

namespace
{
std::atomic<ScriptManagerImageLookup> s_Lookup{nullptr};
}

void SetScriptManagerImageLookup(ScriptManagerImageLookup lookup)
{
    s_Lookup.store(lookup, std::memory_order_release);
}

ScriptImage* GetScriptManagerImage(int32_t index)
{
    // Loaded once into a local, so a lookup removed by another thread between the test and the
    // call cannot make this call through null.
    const ScriptManagerImageLookup lookup = s_Lookup.load(std::memory_order_acquire);
    return lookup ? lookup(index) : nullptr;
}

bool ScriptManagerExists()
{
    return s_Lookup.load(std::memory_order_acquire) != nullptr;
}
