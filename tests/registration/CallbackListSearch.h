#pragma once

#include "core/containers/CallbackList.h"

// Whether a module's registration put the plain function into the list.
inline bool HasCallback(const CallbackList& list, void (*function)())
{
    for (uint32_t i = 0; i < list.GetCount(); ++i)
        if (list.GetEntry(i).function == reinterpret_cast<CallbackList::Function>(function))
            return true;
    return false;
}
