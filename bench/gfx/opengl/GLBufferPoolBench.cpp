// The buffer pool in steady state against making and deleting a GL buffer
// for every use on Mesa's llvmpipe (surfaceless EGL), and the framebuffer
// cache's ordered map against a hash map over the key's words.

#include "gfx/opengl/GLApi.h"
#include "gfx/opengl/GLBuffer.h"
#include "gfx/opengl/GLCapabilities.h"
#include "gfx/opengl/GLContext.h"
#include "gfx/opengl/GLContextRegistry.h"
#include "gfx/opengl/GLFramebufferManager.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cstring>
#include <map>
#include <random>
#include <unordered_map>
#include <vector>

namespace
{

constexpr GLsizeiptr kBufferSize = 4096;
// Buffer uses per benchmark iteration; the item rate is therefore uses per second.
constexpr int kUses = 1000;

struct PoolContext
{
    GLCaps caps;
    GLApi api;
    GLContextRegistry registry;
    bool ready = false;
    const char* failure = nullptr;

    PoolContext()
    {
        if (!IsEglAvailable(&failure))
            return;
        int32_t level = 12;
        // A master context that already exists is kept, and level then stays at 12. The second
        // check below catches a creation that failed.
        if (!HasMasterGLContext())
            level = CreateMasterGLContext(12);
        if (!HasMasterGLContext())
        {
            failure = "no GL context";
            return;
        }
        api.SetCaps(&caps);
        if (!api.Initialize(registry, level))
        {
            failure = "the GL API cannot initialise";
            return;
        }
        // Comes after Initialize, since it hands the registry an API object that has to be
        // working, together with the context that is current now.
        registry.SelectContext(api, GetCurrentWGLContextHandle());
        ready = true;
    }
};

PoolContext& Context()
{
    static PoolContext context;
    return context;
}

bool Ready(benchmark::State& state)
{
    if (!Context().ready)
    {
        state.SkipWithError(Context().failure ? Context().failure : "no GL context");
        return false;
    }
    // Installed on every call, not just the first, because the buffer pool is reached through a
    // function without an API argument and another API object may have been installed in between.
    SetGLApi(&Context().api);
    return true;
}

// A device buffer's life in steady state: acquire, fill, release; the pool
// hands the same GL buffer back.
void BM_BufferUse_Pool(benchmark::State& state)
{
    if (!Ready(state))
        return;
    GLBufferPool& pool = GetGLBufferPool();
    // Changes the caps that the API object was given and does not put the old value back, so it
    // stays off for later users of this context.
    Context().caps.syncObjects = false;
    for (auto _ : state)
        for (int i = 0; i < kUses; ++i)
        {
            // The buffer is released before the next pass acquires one, so a single buffer is out
            // at a time and the loop needs no second one.
            GLBuffer* buffer = pool.Acquire(kBufferSize, 1, false);
            buffer->EnsureSize(kBufferSize);
            pool.Release(buffer);
        }
    state.SetItemsProcessed(state.iterations() * kUses);
}
BENCHMARK(BM_BufferUse_Pool);

// The peer: a new GL buffer with its storage for every use.
void BM_BufferUse_GenBufferDataDelete(benchmark::State& state)
{
    if (!Ready(state))
        return;
    GLFunctions& gl = Context().api.gl;
    for (auto _ : state)
        for (int i = 0; i < kUses; ++i)
        {
            GLuint name = 0;
            gl.glGenBuffers(1, &name);
            gl.glBindBuffer(gl::kCopyWriteBuffer, name);
            // A null pointer allocates storage with undefined contents, so this side pays for the
            // allocation but copies no data.
            gl.glBufferData(gl::kCopyWriteBuffer, kBufferSize, nullptr, 0x88E8);
            // Unbinds before deleting, so the name is no longer attached to the target when it
            // goes.
            gl.glBindBuffer(gl::kCopyWriteBuffer, 0);
            gl.glDeleteBuffers(1, &name);
        }
    state.SetItemsProcessed(state.iterations() * kUses);
}
BENCHMARK(BM_BufferUse_GenBufferDataDelete);

// Framebuffer keys of a frame's worth of targets: 64 distinct descriptions.
std::vector<FramebufferKey> Keys()
{
    std::vector<FramebufferKey> keys;
    for (uint32_t i = 0; i < 64; ++i)
    {
        FramebufferKey key;
        // Cycles through 1, 2 and 3 colours. Ids step by 4 per key, more than the 3 a key can use,
        // so no two keys share a colour id. Key 5 gets colours 120, 121 and 122, depth 505 and
        // slice -1; key 4 gets 116 and 117, no depth and slice 0.
        key.colorCount = 1 + i % 3;
        for (uint32_t c = 0; c < key.colorCount; ++c)
            key.colors[c] = {100 + i * 4 + c, 0};
        key.hasDepth = i % 2;
        key.depthRenderbuffer = key.hasDepth ? 500 + i : 0;
        key.face = -1;
        key.slice = i % 5 == 0 ? -1 : 0;
        keys.push_back(key);
    }
    return keys;
}

using KeyWords = std::array<uint32_t, 26>;
// Flattens a key field by field, so padding inside FramebufferKey never reaches the hash or the
// comparison. A field left out here would make keys that differ only in it compare equal.
KeyWords Words(const FramebufferKey& key)
{
    // Zeroing matters because the fields fill words 0 to 23 and the hash runs over all 26; the
    // last two must be the same for equal keys.
    KeyWords words = {};
    words[0] = key.colorCount;
    for (int i = 0; i < kMaxRenderTargets; ++i)
    {
        // Target i takes words 1 + 2i and 2 + 2i, so target 7 ends at word 16. More than eight
        // targets would run into the words that follow.
        words[1 + i * 2] = key.colors[i].textureId;
        words[2 + i * 2] = key.colors[i].renderbuffer;
    }
    words[17] = key.hasDepth;
    words[18] = key.depthRenderbuffer;
    words[19] = key.depthTextureId;
    words[20] = key.stencilRenderbuffer;
    // The signed fields are converted modulo 2^32: -1 becomes 4294967295 and stays distinct from
    // 0.
    words[21] = uint32_t(key.mipLevel);
    words[22] = uint32_t(key.slice);
    words[23] = uint32_t(key.face);
    return words;
}

struct WordsHash
{
    size_t operator()(const KeyWords& words) const
    {
        // FNV-1a over the bytes of the key.
        uint64_t hash = 1469598103934665603ull;
        // An array of uint32_t has no padding, so equal arrays have equal bytes and equal hashes,
        // as the map requires. One lookup hashes 104 bytes.
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(words.data());
        for (size_t i = 0; i < sizeof(KeyWords); ++i)
            hash = (hash ^ bytes[i]) * 1099511628211ull;
        return size_t(hash);
    }
};

// The same seed on every call gives both lookup benchmarks the same 4096 requests. 64 divides the
// generator's 2^32 range evenly, so the remainder favours no key.
std::vector<uint32_t> LookupOrder()
{
    std::mt19937 random(7);
    std::vector<uint32_t> order(4096);
    for (uint32_t& index : order)
        index = random() % 64;
    return order;
}

void BM_FramebufferLookup_OrderedMap(benchmark::State& state)
{
    const std::vector<FramebufferKey> keys = Keys();
    std::map<FramebufferKey, GLContextName> cache;
    for (uint32_t i = 0; i < keys.size(); ++i)
        cache.emplace(keys[i], GLContextName{i + 1, 1});
    const std::vector<uint32_t> order = LookupOrder();
    for (auto _ : state)
        for (uint32_t index : order)
        {
            // The key is made from the description on every request.
            FramebufferKey key = keys[index];
            // The iterator is used without a check against end() because all 64 keys were inserted
            // and every index is below 64. A request for an absent key would be undefined
            // behaviour here.
            benchmark::DoNotOptimize(cache.find(key)->second);
        }
    state.SetItemsProcessed(state.iterations() * int64_t(order.size()));
}
BENCHMARK(BM_FramebufferLookup_OrderedMap);

// Flattening the key and hashing it are both inside the timed loop, so the result is the cost of a
// whole request and not of the table probe alone.
void BM_FramebufferLookup_UnorderedMapOfKeyBytes(benchmark::State& state)
{
    const std::vector<FramebufferKey> keys = Keys();
    std::unordered_map<KeyWords, GLContextName, WordsHash> cache;
    for (uint32_t i = 0; i < keys.size(); ++i)
        cache.emplace(Words(keys[i]), GLContextName{i + 1, 1});
    const std::vector<uint32_t> order = LookupOrder();
    for (auto _ : state)
        for (uint32_t index : order)
            benchmark::DoNotOptimize(cache.find(Words(keys[index]))->second);
    state.SetItemsProcessed(state.iterations() * int64_t(order.size()));
}
BENCHMARK(BM_FramebufferLookup_UnorderedMapOfKeyBytes);

} // namespace
