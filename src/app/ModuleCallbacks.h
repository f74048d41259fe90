#pragma once

#include "core/containers/CallbackList.h"

#include <cstdint>

// The life-cycle lists the optional modules fill from their initialisers.
struct ModuleCallbacks
{
    CallbackList createInterfaces;
    CallbackList registerBindings;
    CallbackList destroyInterfaces;
    // Called with the ModuleCallbacks pointer once every module is registered.
    CallbackList modulesRegistered;
    bool done = false;

    // Registers every module once, whoever asks first; 0 when already done.
    int32_t InitOnce();
};

ModuleCallbacks* GetModuleCallbacks();
// The module initialisers in their fixed order; no module is part of the
// program yet.
void RegisterAllModules();
