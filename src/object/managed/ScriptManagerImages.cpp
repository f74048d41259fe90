/*
 * Holds two callbacks through which code here reaches the script manager, stored with release and
 * loaded with acquire so that a thread seeing a callback also sees what was written before its
 * installation.
 */
#include "object/managed/ScriptManagerImages.h"

#include <atomic>

namespace
{
std::atomic<ScriptManagerImageLookup> s_Lookup{nullptr};
std::atomic<ScriptManagerClassFinder> s_ClassFinder{nullptr};
}

void SetScriptManagerClassFinder(ScriptManagerClassFinder finder)
{
    s_ClassFinder.store(finder, std::memory_order_release);
}

ScriptClass* FindClassThroughScriptManager(const char* assembly, const char* nameSpace, const char* name)
{
    const ScriptManagerClassFinder finder = s_ClassFinder.load(std::memory_order_acquire);
    return finder ? finder(assembly, nameSpace, name) : nullptr;
}

void SetScriptManagerImageLookup(ScriptManagerImageLookup lookup)
{
    s_Lookup.store(lookup, std::memory_order_release);
}

ScriptImage* GetScriptManagerImage(int32_t index)
{
    // One load serves both test and call, so a concurrent reset cannot slip a null in between.
    const ScriptManagerImageLookup lookup = s_Lookup.load(std::memory_order_acquire);
    return lookup ? lookup(index) : nullptr;
}

bool ScriptManagerExists()
{
    return s_Lookup.load(std::memory_order_acquire) != nullptr;
}
