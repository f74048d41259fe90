#include "script/component/ScriptMessages.h"

// Script components do not run methods by name yet: nothing is called.
bool SendScriptMessageUpwards(Entity*, const char*, ScriptObject*)
{
    return false;
}
