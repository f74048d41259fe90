#include "gfx/vertex/VertexFormatCache.h"

#include "app/FatalError.h"
#include "core/log/LogMessage.h"
#include "core/memory/NewTagged.h"
#include "gfx/device/GraphicsCaps.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/vertex/VertexLayouts.h"

#include <cstdlib>
#include <mutex>
#include <shared_mutex>

namespace
{

constexpr MemoryCategory kVertexFormatCacheCategory = MemoryCategory::Default;

VertexFormatCache* s_Cache = nullptr;

// Zero-initialised before any constructor runs, so handles in other source files can register
// during static start-up in whatever order.
StaticVertexFormatHandle* s_StaticHandles[kMaxStaticVertexFormatHandles];
uint32_t s_StaticHandleCount = 0;

int DefaultStreamSlot(int channel)
{
    return channel == kVertexChannelNormal || channel == kVertexChannelTangent ? 1 : 0;
}

} // namespace

VertexFormatCache* VertexFormatCache::Get()
{
    return s_Cache;
}

void VertexFormatCache::Create()
{
    if (!s_Cache)
        s_Cache = NewTagged<VertexFormatCache>(kVertexFormatCacheCategory);
}

void VertexFormatCache::Destroy()
{
    DeleteTagged(s_Cache, kVertexFormatCacheCategory);
    // Lets Create make a new cache later. Formats live inside the map, so pointers handed out
    // earlier end with the old one.
    s_Cache = nullptr;
}

VertexFormat* VertexFormatCache::GetVertexFormat(const VertexChannelLayout& layout)
{
    // Draw jobs ask for the formats of the batches they build: the look-up is
    // shared, a miss makes its format alone. The map keeps its elements where
    // they are, so a format handed out stays valid while others are added.
    {
        // Released at the end of the block: asking for the exclusive lock while still holding the
        // shared one would make the thread wait for itself.
        std::shared_lock<ReadWriteLock> reading(m_Lock);
        auto found = m_Formats.find(layout);
        if (found != m_Formats.end())
            return &found->second;
    }
    std::unique_lock<ReadWriteLock> writing(m_Lock);
    // Another thread may have added the layout between the two locks. Then nothing is inserted,
    // its format is returned and the id stays unused, so ids have no gaps.
    auto made = m_Formats.try_emplace(layout, layout, m_NextId + 1);
    if (made.second)
        ++m_NextId;
    return &made.first->second;
}

uint32_t VertexFormatCache::GetFormatCount() const
{
    std::shared_lock<ReadWriteLock> reading(m_Lock);
    return uint32_t(m_Formats.size());
}

VertexFormatCache& GetVertexFormatCache()
{
    VertexFormatCache::Create();
    return *VertexFormatCache::Get();
}

StaticVertexFormatHandle::StaticVertexFormatHandle(uint32_t channelMask) : m_ChannelMask(channelMask)
{
    RegisterStaticVertexFormatHandle(this);
}

void RegisterStaticVertexFormatHandle(StaticVertexFormatHandle* handle)
{
    if (s_StaticHandleCount == kMaxStaticVertexFormatHandles)
    {
        AppendFatalErrorText("More than %u static vertex formats are registered; the list has %u places.",
                             kMaxStaticVertexFormatHandles, kMaxStaticVertexFormatHandles);
        ShowFatalErrorAndExit(GetFatalErrorText());
    }
    // Only the address is kept, so the handle must still be alive when the formats are resolved.
    s_StaticHandles[s_StaticHandleCount++] = handle;
}

uint32_t GetStaticVertexFormatHandleCount()
{
    return s_StaticHandleCount;
}

void ClearStaticVertexFormatHandlesForTesting()
{
    s_StaticHandleCount = 0;
}

void ResolveStaticVertexFormats()
{
    VertexFormatCache& cache = GetVertexFormatCache();
    for (uint32_t i = 0; i < s_StaticHandleCount; ++i)
    {
        StaticVertexFormatHandle* handle = s_StaticHandles[i];
        VertexChannelLayout layout = {};
        BuildSingleStreamLayout(handle->GetChannelMask(), DefaultChannelFormats, layout);
        handle->SetFormat(cache.GetVertexFormat(layout));
    }
}

void BindDefaultStreams(GraphicsDevice& device, DrawBufferSet& set, int32_t vertexCount, uint32_t requestedMask,
                        uint32_t presentMask)
{
    // With required 0x7, present 0x1 and requested 0x3 this gives 0x2; the loop then stops at
    // channel 2, because 4 > 2.
    const uint32_t needed = GetGraphicsCaps().requiredVertexChannels & ~presentMask & requestedMask;
    bool bound[2] = {false, false};
    for (int i = 0; i < kVertexChannelCount && (1u << i) <= needed; ++i)
    {
        if (!(needed & (1u << i)))
            continue;
        const int slot = DefaultStreamSlot(i);
        // Channels that share a slot share one stream, so a missing normal and tangent add a
        // single entry.
        if (bound[slot] || set.streamCount >= kMaxDrawBufferStreams)
            continue;
        bound[slot] = true;
        set.streams[set.streamCount++] = device.GetDefaultStream(slot, vertexCount);
    }
}

void BindDefaultStreamsForRange(GraphicsDevice& device, DrawBufferSet& set, const DeviceDrawRange& range,
                                uint32_t requestedMask, uint32_t presentMask)
{
    BindDefaultStreams(device, set, range.baseVertex + range.firstVertex + range.vertexCount, requestedMask,
                       presentMask);
}
