/*
 * Hands one fixed description to the installed begin hook and returns null when none is set.
 */
#include "lighting/kernels/KernelProfiling.h"

KernelProfileBeginHook g_KernelProfileBegin = nullptr;
KernelProfileEndHook g_KernelProfileEnd = nullptr;

namespace
{
const char* const kKernelProfileScope = "Lighting gather solve";
}

void* ProfileScopeBegin()
{
    return g_KernelProfileBegin ? g_KernelProfileBegin(kKernelProfileScope) : nullptr;
}
