#include "platform/windows/CryptoLocking.h"

#include "core/memory/Allocation.h"
#include "core/sync/CriticalSection.h"

#include <openssl/crypto.h>

#include <atomic>
#include <new>

namespace
{
// One block: the count word, padded to the locks' alignment, then the locks.
constexpr uint32_t kLocksOffset =
    (sizeof(int32_t) + alignof(CriticalSection) - 1) / alignof(CriticalSection) * alignof(CriticalSection);

// The first lock; the count sits in front of it.
std::atomic<CriticalSection*> g_Locks{nullptr};

int32_t CountOf(CriticalSection* locks)
{
    return *reinterpret_cast<const int32_t*>(reinterpret_cast<const uint8_t*>(locks) - kLocksOffset);
}

// The library's callback type; its own macro discards the pointer on
// versions that lock themselves.
[[maybe_unused]] void LockingCallbackOfLibrary(int mode, int n, const char* file, int line)
{
    CryptoLockingCallback(mode, n, file, line);
}
} // namespace

void InstallCryptoLocking()
{
    // A second install keeps the first table rather than lose it.
    if (!g_Locks.load(std::memory_order_acquire))
    {
        const int32_t count = CRYPTO_num_locks();
        const uint32_t size = kLocksOffset + uint32_t(count > 0 ? count : 0) * uint32_t(sizeof(CriticalSection));
        uint8_t* block = static_cast<uint8_t*>(
            AllocateTagged(size, MemoryCategory::Default, alignof(CriticalSection), __FILE__, __LINE__));
        *reinterpret_cast<int32_t*>(block) = count > 0 ? count : 0;
        CriticalSection* locks = reinterpret_cast<CriticalSection*>(block + kLocksOffset);
        for (int32_t i = 0; i < count; ++i)
            new (locks + i) CriticalSection();
        g_Locks.store(locks, std::memory_order_release);
    }
    CRYPTO_set_locking_callback(&LockingCallbackOfLibrary);
}

void RemoveCryptoLocking()
{
    CRYPTO_set_locking_callback(nullptr);
    CriticalSection* locks = g_Locks.exchange(nullptr, std::memory_order_acq_rel);
    if (!locks)
        return;
    for (int32_t i = CountOf(locks); i-- > 0;)
        locks[i].~CriticalSection();
    FreeTagged(reinterpret_cast<uint8_t*>(locks) - kLocksOffset, MemoryCategory::Default);
}

void CryptoLockingCallback(int mode, int n, const char* file, int line)
{
    (void)file;
    (void)line;
    CriticalSection* lock = GetCryptoLock(n);
    if (!lock)
        return;
    if (mode & CRYPTO_LOCK)
        lock->Enter();
    else
        lock->Leave();
}

int32_t GetCryptoLockCount()
{
    CriticalSection* locks = g_Locks.load(std::memory_order_acquire);
    return locks ? CountOf(locks) : 0;
}

CriticalSection* GetCryptoLock(int32_t n)
{
    CriticalSection* locks = g_Locks.load(std::memory_order_acquire);
    if (!locks || n < 0 || n >= CountOf(locks))
        return nullptr;
    return locks + n;
}
