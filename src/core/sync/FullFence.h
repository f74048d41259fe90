#pragma once

#include <atomic>

// A full memory fence. The thread sanitizer does not model fences (the
// compiler warns on each one it instruments), so in its build every fence is a
// sequentially consistent read-modify-write of one shared word instead: it
// orders the same on the processor, and the sanitizer sees the ordering.
inline void FullFence()
{
#if defined(__SANITIZE_THREAD__)
    static std::atomic<int> s_FenceWord{0};
    s_FenceWord.fetch_add(0, std::memory_order_seq_cst);
#else
    std::atomic_thread_fence(std::memory_order_seq_cst);
#endif
}
