#include "../TlsfChurn.h"
#include "core/memory/Allocation.h"
#include "core/sync/ThreadIdentity.h"

// Global operator new/delete on the mixed-size churn. Built twice: once with
// the manager's replacement linked in, once with the run time's default, so the
// two figures come from binaries that differ only in that.

#if GANNET_NEW_THROUGH_MANAGER
static const char kName[] = "BM_GlobalNew_ThroughManager";
#else
static const char kName[] = "BM_GlobalNew_Default";
#endif

static void RunGlobalNew(benchmark::State& state)
{
    static const bool active = [] {
        SetMainThreadId(CurrentThreadId());
        InitMemoryManager();
        return true;
    }();
    (void)active;
    churn::Run(
        state, [](uint32_t size) { return ::operator new(size); },
        [](void* pointer, uint32_t) { ::operator delete(pointer); });
}
BENCHMARK(RunGlobalNew)->Name(kName);
