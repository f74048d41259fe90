/*
 * Keeps one process-wide factory pointer; the release store pairs with the acquire load, so a
 * thread that sees the factory also sees everything written before it was installed.
 */
#include "files/PackageStream.h"

#include <atomic>

namespace packagestream_detail
{
std::atomic<PackageStreamFactory> g_Factory{nullptr};
} // namespace packagestream_detail

void SetPackageStreamFactory(PackageStreamFactory factory)
{
    packagestream_detail::g_Factory.store(factory, std::memory_order_release);
}

PackageStream* CreatePackageStream(const char* url, const Hash128& hash, uint32_t crc, int32_t flag,
                                   uintptr_t extraWord)
{
    // Loaded once, so the null test and the call use the same pointer.
    const PackageStreamFactory factory = packagestream_detail::g_Factory.load(std::memory_order_acquire);
    return factory ? factory(url, hash, crc, flag, extraWord) : nullptr;
}
