#include "gfx/device/GraphicsDevice.h"
#include "gfx/device/NullGraphicsDevice.h"
#include "gfx/device/VertexFormat.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <shared_mutex>

// Declaration hits of one format from 1 and 8 threads, against a std::map of
// the same keys behind a std::shared_mutex. Both hold the same 64 keys.

namespace
{

constexpr uint32_t kKeys = 64;

VertexChannelLayout PositionLayout()
{
    VertexChannelLayout layout = {};
    layout.channels[0] = {0, 0, kVertexFormatFloat32, 3};
    layout.channels[1] = {0, 12, kVertexFormatFloat32, 3};
    return layout;
}

// The format with every key cached (made on the first call, on one thread).
const VertexFormat& WarmFormat()
{
    static const VertexFormat* format = [] {
        static NullGraphicsDevice device;
        SetThreadGraphicsDevice(&device);
        auto* made = new VertexFormat(PositionLayout(), 1);
        for (uint32_t key = 0; key < kKeys; ++key)
            made->GetDeviceDeclaration(key, nullptr);
        SetThreadGraphicsDevice(nullptr);
        return made;
    }();
    return *format;
}

struct PeerCache
{
    std::shared_mutex lock;
    std::map<uint64_t, DeviceVertexDeclaration*> entries;
    PeerCache()
    {
        for (uint32_t key = 0; key < kKeys; ++key)
            entries[key] = reinterpret_cast<DeviceVertexDeclaration*>(uintptr_t(key + 1));
    }
    DeviceVertexDeclaration* Find(uint64_t key)
    {
        std::shared_lock<std::shared_mutex> guard(lock);
        auto found = entries.find(key);
        return found != entries.end() ? found->second : nullptr;
    }
};

void BM_Gannet_DeclarationHit(benchmark::State& state)
{
    const VertexFormat& format = WarmFormat();
    // Masks whose effective value is one of the cached keys.
    uint32_t key = uint32_t(state.thread_index()) * 7;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(format.GetDeviceDeclaration(key & (kKeys - 1), nullptr));
        key += 13;
    }
}
BENCHMARK(BM_Gannet_DeclarationHit)->Threads(1)->Threads(8)->UseRealTime();

void BM_SharedMutexMap_DeclarationHit(benchmark::State& state)
{
    static PeerCache peer;
    uint32_t key = uint32_t(state.thread_index()) * 7;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(peer.Find(key & (kKeys - 1)));
        key += 13;
    }
}
BENCHMARK(BM_SharedMutexMap_DeclarationHit)->Threads(1)->Threads(8)->UseRealTime();

} // namespace
