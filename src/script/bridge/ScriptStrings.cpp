#include "script/bridge/ScriptStrings.h"

// No script runtime is loaded yet, so no managed string can be made.
ScriptObject* NewScriptStringUtf16(const uint16_t*)
{
    return nullptr;
}
