#include "audio/components/ScriptFilter.h"

ScriptFilter* CreateScriptFilterFor(SceneObject* component)
{
    (void)component;
    return nullptr;
}

void DestroyScriptFilterObject(ScriptFilter* filter)
{
    (void)filter;
}

AudioDsp* GetScriptFilterDspOf(ScriptFilter* filter)
{
    (void)filter;
    return nullptr;
}

AudioDsp* GetScriptFilterStoredDsp(ScriptFilter* filter)
{
    (void)filter;
    return nullptr;
}
