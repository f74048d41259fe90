#pragma once

#include "core/threads/SpinReadWriteLock.h"
#include "gfx/device/DeviceTypes.h"

#include <atomic>
#include <cstdint>

// Vertex channels (index n, mask bit 1 << n).
constexpr int kVertexChannelPosition = 0;
constexpr int kVertexChannelNormal = 1;
constexpr int kVertexChannelColor = 2;
constexpr int kVertexChannelTexCoord0 = 3;
constexpr int kVertexChannelTexCoord1 = 4;
constexpr int kVertexChannelTexCoord2 = 5;
constexpr int kVertexChannelTexCoord3 = 6;
constexpr int kVertexChannelTangent = 7;
// The four texture-coordinate channels, which stand in for each other.
constexpr uint32_t kVertexTexCoordChannels = 0x78;

// Component formats of a channel.
constexpr uint8_t kVertexFormatFloat32 = 0;
constexpr uint8_t kVertexFormatFloat16 = 1;
constexpr uint8_t kVertexFormatUNorm8 = 2;
constexpr uint8_t kVertexFormatSNorm8 = 3;
constexpr uint8_t kVertexChannelFormatFloat = kVertexFormatFloat32;

// Where the format's declaration cache and the cache of formats keep their memory.
constexpr MemoryCategory kVertexFormatCategory = MemoryCategory(16);

// Bit n for every channel n of the layout whose dimension is above 0.
uint32_t ComputeLayoutChannelMask(const VertexChannelLayout& layout);

// The default streams of a draw whose buffers lack channels it asks for. The
// channels of channelMask that the device requires and the layout leaves out
// are laid on the default stream of their slot (slot 1 normal and tangent,
// slot 0 the others), numbered after the draw's own streams as declarations
// number them; channels a declaration already laid past the draw's streams
// take the same streams. Each default stream is appended to buffers and
// streams (room for maxStreams) sized for vertexEnd vertices. Answers the new
// stream count.
int32_t AddDefaultChannelStreams(GraphicsDevice& device, VertexChannelLayout& layout, DeviceBuffer** buffers,
                                 DeviceVertexStream* streams, int32_t streamCount, int32_t maxStreams,
                                 int32_t vertexEnd, uint32_t channelMask);

// The channel layout of one kind of vertex, and the device declarations made
// from it for the channels a draw uses. A format lives at one address until it
// is destroyed; its declarations are asked for from any thread.
class VertexFormat
{
public:
    explicit VertexFormat(const VertexChannelLayout& layout, uint32_t id = 0);
    // The declarations are copied; the copy's lock starts free.
    VertexFormat(const VertexFormat& other);
    VertexFormat& operator=(const VertexFormat&) = delete;
    // The declarations belong to the device: only the array goes.
    ~VertexFormat();

    uint32_t GetId() const { return m_Id; }
    uint32_t GetChannelMask() const { return m_ChannelMask; }
    const VertexChannelLayout& GetLayout() const { return m_Layout; }
    // Bit n for every channel n the layout holds (dimension above 0).
    uint32_t GetAvailableChannels() const { return m_ChannelMask; }
    // The layout with every channel outside the mask left out.
    VertexChannelLayout GetMaskedLayout(uint32_t channelMask) const;
    // The given device's declaration of the masked layout, as it stands (no
    // cache, no default streams): the warm-up and immediate-mode draws.
    DeviceVertexDeclaration* GetDeviceDeclaration(GraphicsDevice& device, uint32_t channelMask) const;

    // Declarations of the formats the device's own code draws with come from the
    // active device rather than the calling thread's.
    void SetUsesActiveDevice(bool uses) { m_UsesActiveDevice = uses; }
    bool UsesActiveDevice() const { return m_UsesActiveDevice; }

    // The requested channels of this format, with the streams of the extra format
    // (or null) after its own: cached per (extra format id, effective mask).
    // Safe on any thread.
    DeviceVertexDeclaration* GetDeviceDeclaration(uint32_t channelMask, const VertexFormat* extra) const;
    // The requested channels the device can be asked for: texture coordinates
    // always, other channels when the format has them or the device needs them.
    uint32_t GetEffectiveMask(uint32_t channelMask) const;
    // What a cache miss does, outside any lock: the declaration layout of the
    // effective mask, then the device's declaration of it.
    DeviceVertexDeclaration* CreateDeviceDeclaration(uint32_t effectiveMask, const VertexFormat* extra) const;
    VertexChannelLayout BuildDeclarationLayout(uint32_t effectiveMask, const VertexFormat* extra) const;

    // The cache as it stands, for tests and diagnostics (call only while no
    // other thread adds to it).
    uint32_t GetDeclarationCount() const;
    uint64_t GetDeclarationKey(uint32_t index) const;
    DeviceVertexDeclaration* GetCachedDeclaration(uint32_t index) const;

private:
    struct DeclarationEntry
    {
        uint64_t key;
        DeviceVertexDeclaration* declaration;
    };
    // One sorted, never changed array of entries. An insert publishes a new
    // table; readers take the current one without a lock, so the tables an
    // insert replaced stay (chained) until the format goes.
    struct DeclarationTable
    {
        DeclarationTable* replaced;
        uint32_t count;
        DeclarationEntry entries[1];
    };
    static DeclarationTable* MakeTable(uint32_t count);
    // The index of the first entry whose key is not below the key.
    static uint32_t LowerBound(const DeclarationTable* table, uint64_t key);
    // Called with the writers' lock held.
    void InsertDeclaration(uint64_t key, DeviceVertexDeclaration* declaration) const;

    uint32_t m_Id;
    uint32_t m_ChannelMask;
    VertexChannelLayout m_Layout;
    mutable std::atomic<DeclarationTable*> m_Table{nullptr};
    bool m_UsesActiveDevice = false;
    // Taken by inserts only.
    mutable SpinReadWriteLock m_Lock;
};

// The bytes of one vertex of the warm-up format.
constexpr int32_t kWarmupVertexSize = 60;
// The process-wide format of the triangle that shader warm-up draws: position,
// normal, colour and two texture coordinates, all floats, 60 bytes in stream 0.
const VertexFormat& GetWarmupVertexFormat();
