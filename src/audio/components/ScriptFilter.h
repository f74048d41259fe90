#pragma once

class AudioDsp;
class SceneObject;
class ScriptFilter;

// The effect through which a script component's audio-filter method runs.
// There is no script filter effect yet: none is made, and every query answers
// no DSP.
ScriptFilter* CreateScriptFilterFor(SceneObject* component);
void DestroyScriptFilterObject(ScriptFilter* filter);
// The filter's DSP, made on demand.
AudioDsp* GetScriptFilterDspOf(ScriptFilter* filter);
// The DSP as stored, never made.
AudioDsp* GetScriptFilterStoredDsp(ScriptFilter* filter);
