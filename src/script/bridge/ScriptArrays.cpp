/*
 * Forwards managed array queries to an installed function table, answering 0 or null while the
 * table or the needed entry is absent.
 */
#include "script/bridge/ScriptArrays.h"

namespace
{
const ScriptArrayServices* s_ArrayServices = nullptr;
}

void SetScriptArrayServices(const ScriptArrayServices* services)
{
    s_ArrayServices = services;
}

uint32_t GetScriptArrayLength(ScriptObject* array)
{
    if (!array || !s_ArrayServices || !s_ArrayServices->length)
        return 0;
    return s_ArrayServices->length(array);
}

ScriptObject* GetScriptArrayElementRef(ScriptObject* array, uint32_t index)
{
    // Without a length entry the length is 0, so even index 0 is rejected (0 >= 0).
    if (!array || !s_ArrayServices || !s_ArrayServices->elementRef || index >= GetScriptArrayLength(array))
        return nullptr;
    return s_ArrayServices->elementRef(array, index);
}
