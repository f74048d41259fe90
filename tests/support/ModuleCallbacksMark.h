#pragma once

#include "app/ModuleCallbacks.h"

#include <cstdint>

// The lengths of the process's module life-cycle lists when it is made; Restore()
// takes out what was registered since, last first. A test that runs module
// initialisers leaves the lists as it found them, so that the tests after it in
// the same process neither meet a full list nor run callbacks of modules whose
// state that test already tore down.
class ModuleCallbacksMark
{
public:
    ModuleCallbacksMark()
    {
        for (int32_t i = 0; i < kListCount; ++i)
            m_Counts[i] = List(i).GetCount();
    }
    void Restore()
    {
        for (int32_t i = 0; i < kListCount; ++i)
        {
            CallbackList& list = List(i);
            // An entry equal to an older one may take that one's place; the
            // list holds the same callbacks all the same.
            while (list.GetCount() > m_Counts[i])
            {
                const CallbackList::Entry entry = list.GetEntry(list.GetCount() - 1);
                list.UnregisterFunction(entry.function, entry.userData);
            }
        }
    }

private:
    static constexpr int32_t kListCount = 4;
    static CallbackList& List(int32_t index)
    {
        ModuleCallbacks* callbacks = GetModuleCallbacks();
        CallbackList* lists[kListCount] = {&callbacks->createInterfaces, &callbacks->registerBindings,
                                           &callbacks->destroyInterfaces, &callbacks->modulesRegistered};
        return *lists[index];
    }

    uint32_t m_Counts[kListCount] = {};
};
