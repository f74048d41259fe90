#pragma once

// The script manager's class finder answering from one image of the test
// runtime as if it were the engine assembly, for as long as the object lives.

#include "core/script/ScriptRuntimeApi.h"
#include "object/managed/ScriptManagerImages.h"

#include <cstring>

class ScopedEngineClassFinder
{
public:
    explicit ScopedEngineClassFinder(ScriptImage* engine)
    {
        s_Engine = engine;
        SetScriptManagerClassFinder(&Find);
    }
    ~ScopedEngineClassFinder()
    {
        SetScriptManagerClassFinder(nullptr);
        s_Engine = nullptr;
    }
    ScopedEngineClassFinder(const ScopedEngineClassFinder&) = delete;
    ScopedEngineClassFinder& operator=(const ScopedEngineClassFinder&) = delete;

private:
    static ScriptClass* Find(const char* assembly, const char* nameSpace, const char* name)
    {
        return s_Engine && std::strcmp(assembly, kEngineAssemblyFileName) == 0
                   ? GetScriptRuntimeApi().FindClass(s_Engine, nameSpace, name)
                   : nullptr;
    }
    static inline ScriptImage* s_Engine = nullptr;
};
