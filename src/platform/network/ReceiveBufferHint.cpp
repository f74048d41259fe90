#include "platform/network/ReceiveBufferHint.h"

#include <sys/mman.h>

#include <cstdint>

void HintLargeReceiveBuffer(void* block, size_t size)
{
    constexpr uintptr_t kHugePage = uintptr_t(2) << 20;
    if (!block || size < 2 * kHugePage)
        return;
    // Only whole huge pages inside the block: the advice must not reach memory the block does not own.
    const uintptr_t start = (reinterpret_cast<uintptr_t>(block) + kHugePage - 1) & ~(kHugePage - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(block) + size) & ~(kHugePage - 1);
    if (end > start)
        madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
}
