#pragma once

#include "core/containers/StringArray.h"
#include "gfx/device/DeviceTypes.h"
#include "platform/d3d/D3D11Api.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <set>
#include <vector>

// Input layouts match a vertex format's elements to a vertex program's input
// signature. Signatures are kept once per distinct content, so programs with
// equal inputs share an id and the layouts made for it.

constexpr MemoryCategory kD3D11InputElementCategory = MemoryCategory(68);
constexpr MemoryCategory kD3D11InputLayoutMapCategory = MemoryCategory(14);
constexpr int kD3D11DeclarationElements = 8;
constexpr int kD3D11MaxSkinElements = 2;

// A stored signature: a container holding only the program's input-signature
// chunk. Its address is the signature's id.
using D3D11InputSignature = std::vector<uint8_t, StandardAllocator<uint8_t, kGraphicsDeviceCategory>>;

// The element format of a channel's value type and dimension; 0 for a
// combination Direct3D cannot read.
DXGI_FORMAT GetD3D11ElementFormat(uint32_t valueType, uint32_t dimension);

class D3D11VertexDeclaration
{
public:
    explicit D3D11VertexDeclaration(const VertexChannelLayout& channels);
    ~D3D11VertexDeclaration();
    D3D11VertexDeclaration(const D3D11VertexDeclaration&) = delete;
    D3D11VertexDeclaration& operator=(const D3D11VertexDeclaration&) = delete;

    // The layout for the signature, with the skin-weight elements of the bone
    // count when asked; made once per key (a failed creation stays null).
    ID3D11InputLayout* GetInputLayout(const D3D11InputSignature* signature, bool withSkinWeights, uint32_t bones);

    const VertexChannelLayout& GetChannels() const { return m_Channels; }
    const D3D11_INPUT_ELEMENT_DESC* GetElements() const { return m_Elements; }
    size_t GetLayoutCount() const { return m_Layouts.size(); }

private:
    struct Key
    {
        const D3D11InputSignature* signature;
        uint32_t variant;
        bool operator<(const Key& other) const
        {
            return signature != other.signature ? std::less<>()(signature, other.signature)
                                                 : variant < other.variant;
        }
    };
    ID3D11InputLayout* CreateLayout(const D3D11InputSignature* signature, bool withSkinWeights, uint32_t bones);

    // First, so the device layer can read the declaration as its channel layout.
    VertexChannelLayout m_Channels;
    D3D11_INPUT_ELEMENT_DESC* m_Elements;
    std::map<Key, ID3D11InputLayout*, std::less<Key>,
             StandardAllocator<std::pair<const Key, ID3D11InputLayout*>, kD3D11InputLayoutMapCategory>>
        m_Layouts;
    // The last key asked for: consecutive draws mostly ask for the same.
    Key m_LastKey = {nullptr, 0};
    ID3D11InputLayout* m_LastLayout = nullptr;
    bool m_HasLast = false;
};

// The device's registry of signatures and its declaration per channel layout.
class D3D11InputLayoutCache
{
public:
    D3D11InputLayoutCache() = default;
    ~D3D11InputLayoutCache();
    D3D11InputLayoutCache(const D3D11InputLayoutCache&) = delete;
    D3D11InputLayoutCache& operator=(const D3D11InputLayoutCache&) = delete;

    // The id of the bytecode's input signature ("ISGN", else "ISG1"); null
    // when the program has none (or its container is damaged).
    const D3D11InputSignature* RegisterSignature(const void* bytecode, size_t length);
    // The declaration of the channel layout, made on first use.
    D3D11VertexDeclaration* GetDeclaration(const VertexChannelLayout& channels);
    size_t GetSignatureCount() const { return m_Signatures.size(); }
    void Clear();

private:
    // Signatures order by length, then by their chunk's bytes (the header
    // before it follows from the chunk), so a look-up needs no container.
    struct ChunkView
    {
        const uint8_t* bytes;
        size_t length;
    };
    struct Less
    {
        using is_transparent = void;
        static ChunkView View(const D3D11InputSignature& s);
        static bool Compare(ChunkView a, ChunkView b)
        {
            if (a.length != b.length)
                return a.length < b.length;
            return std::memcmp(a.bytes, b.bytes, a.length) < 0;
        }
        bool operator()(const D3D11InputSignature& a, const D3D11InputSignature& b) const
        {
            return Compare(View(a), View(b));
        }
        bool operator()(const D3D11InputSignature& a, ChunkView b) const { return Compare(View(a), b); }
        bool operator()(ChunkView a, const D3D11InputSignature& b) const { return Compare(a, View(b)); }
    };
    struct LayoutLess
    {
        bool operator()(const VertexChannelLayout& a, const VertexChannelLayout& b) const
        {
            return std::memcmp(&a, &b, sizeof a) < 0;
        }
    };

    static int Compare3(ChunkView a, ChunkView b)
    {
        if (a.length != b.length)
            return a.length < b.length ? -1 : 1;
        return std::memcmp(a.bytes, b.bytes, a.length);
    }

    std::set<D3D11InputSignature, Less, StandardAllocator<D3D11InputSignature, kGraphicsDeviceCategory>> m_Signatures;
    // The same signatures in the set's order, searched with one three-way
    // compare per step (a known signature is looked up for every program).
    std::vector<const D3D11InputSignature*, StandardAllocator<const D3D11InputSignature*, kGraphicsDeviceCategory>>
        m_Sorted;
    std::map<VertexChannelLayout, D3D11VertexDeclaration*, LayoutLess,
             StandardAllocator<std::pair<const VertexChannelLayout, D3D11VertexDeclaration*>, kGraphicsDeviceCategory>>
        m_Declarations;
};

// The id of the bytecode's input signature in the cache (null without one).
inline const D3D11InputSignature* RegisterD3D11InputSignature(D3D11InputLayoutCache& cache, const void* bytecode,
                                                              size_t length)
{
    return cache.RegisterSignature(bytecode, length);
}

// The layout the stream-output skinning draws with: the single-stream format
// of the channel mask, the program's signature, the skin-weight elements.
ID3D11InputLayout* GetD3D11SkinningInputLayout(D3D11InputLayoutCache& cache, uint32_t channelMask,
                                              const void* bytecode, size_t length, bool withSkinWeights,
                                              uint32_t bones);
