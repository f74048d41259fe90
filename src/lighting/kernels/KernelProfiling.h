#pragma once

// Profiling hooks the host may install; null by default. The run entries open
// a scope with ProfileScopeBegin and close it through the end hook.
using KernelProfileBeginHook = void* (*)(const char* description);
using KernelProfileEndHook = void (*)(void* marker);

extern KernelProfileBeginHook g_KernelProfileBegin;
extern KernelProfileEndHook g_KernelProfileEnd;

// The begin hook's marker for the fixed scope description, or null without a hook.
void* ProfileScopeBegin();

// Closes the scope on every return of a run entry.
struct KernelProfileScope
{
    KernelProfileScope() : marker(ProfileScopeBegin()) {}
    ~KernelProfileScope()
    {
        if (g_KernelProfileEnd)
            g_KernelProfileEnd(marker);
    }
    KernelProfileScope(const KernelProfileScope&) = delete;
    KernelProfileScope& operator=(const KernelProfileScope&) = delete;
    void* marker;
};
