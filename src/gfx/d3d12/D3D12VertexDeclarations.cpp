/*
 * Turns a vertex channel layout into arrays of D3D12 input elements and hands out one shared
 * declaration per distinct layout. The constructor fills eight base elements from the channel
 * rows, then asks GetLayout for each pipeline variant, which copies the base and appends the skin
 * elements. The pipeline layout and the variant map point at the same arrays, which the
 * declaration owns until it is destroyed. The cache builds a declaration on the first request for
 * a layout's bytes and keeps it until Clear, so pointers it gave out must not be used after that.
 */
#include "gfx/d3d12/D3D12VertexDeclarations.h"

#include "core/log/LogMessage.h"
#include "core/memory/Allocation.h"

#include <cstring>

namespace
{

// These are DXGI_FORMAT numbers held as plain integers, so that 0 can mean no format; they are
// cast where an element needs the enum.
constexpr uint32_t kR32Float = 41;
constexpr uint32_t kR32G32Float = 16;
constexpr uint32_t kR32G32B32Float = 6;
constexpr uint32_t kR32G32B32A32Float = 2;
constexpr uint32_t kR16G16Float = 34;
constexpr uint32_t kR16G16B16A16Float = 10;
constexpr uint32_t kR8G8B8A8UNorm = 28;
constexpr uint32_t kR8G8B8A8SNorm = 31;
constexpr uint32_t kR32UInt = 42;
constexpr uint32_t kR32G32UInt = 17;
constexpr uint32_t kR32G32B32A32UInt = 3;
// GetLayout allocates the variant arrays under this category and the destructor frees them under
// it, so the two must stay in step.
constexpr MemoryCategory kVariantCategory = MemoryCategory(14);

constexpr D3D12_INPUT_CLASSIFICATION kPerVertex = D3D12_INPUT_CLASSIFICATION_PER_VERTEX_DATA;

// One row per channel; present channels take their stream, offset and
// format. An absent channel reads slot n for channel n, where a draw binds
// the default stream of a channel its program reads and the geometry lacks.
constexpr D3D12_INPUT_ELEMENT_DESC kChannelRows[kD3D12DeclarationElements] = {
    {"POSITION", 0, DXGI_FORMAT(kR32G32B32Float), 0, 0, kPerVertex, 0},
    {"NORMAL", 0, DXGI_FORMAT(kR32G32B32Float), 1, 0, kPerVertex, 0},
    {"COLOR", 0, DXGI_FORMAT(kR8G8B8A8UNorm), 2, 0, kPerVertex, 0},
    {"TEXCOORD", 0, DXGI_FORMAT(kR32G32Float), 3, 0, kPerVertex, 0},
    {"TEXCOORD", 1, DXGI_FORMAT(kR32G32Float), 4, 0, kPerVertex, 0},
    {"TEXCOORD", 2, DXGI_FORMAT(kR32G32Float), 5, 0, kPerVertex, 0},
    {"TEXCOORD", 3, DXGI_FORMAT(kR32G32Float), 6, 0, kPerVertex, 0},
    {"TANGENT", 0, DXGI_FORMAT(kR32G32B32A32Float), 7, 0, kPerVertex, 0},
};

// The skin stream (slot 8, after the channels' slots): the bone index alone for one bone, weights then
// indices for two and for four.
constexpr D3D12_INPUT_ELEMENT_DESC kSkinOne[1] = {{"BLENDINDICES", 0, DXGI_FORMAT(kR32UInt), kD3D12SkinSlot, 0, kPerVertex, 0}};
// Two float weights take 8 bytes, so the indices start at offset 8; after the four weights below
// they start at 16.
constexpr D3D12_INPUT_ELEMENT_DESC kSkinTwo[2] = {
    {"BLENDWEIGHT", 0, DXGI_FORMAT(kR32G32Float), kD3D12SkinSlot, 0, kPerVertex, 0},
    {"BLENDINDICES", 0, DXGI_FORMAT(kR32G32UInt), kD3D12SkinSlot, 8, kPerVertex, 0},
};
constexpr D3D12_INPUT_ELEMENT_DESC kSkinFour[2] = {
    {"BLENDWEIGHT", 0, DXGI_FORMAT(kR32G32B32A32Float), kD3D12SkinSlot, 0, kPerVertex, 0},
    {"BLENDINDICES", 0, DXGI_FORMAT(kR32G32B32A32UInt), kD3D12SkinSlot, 16, kPerVertex, 0},
};

} // namespace

uint32_t GetD3D12ElementFormat(uint32_t valueType, uint32_t dimension)
{
    // The dimension matters only for types 0 and 1: type 0 with 3 gives kR32G32B32Float, type 1
    // with 3 gives 0. Types 2 and 3 are four bytes whatever the dimension says.
    switch (valueType)
    {
    case 0: {
        constexpr uint32_t formats[4] = {kR32Float, kR32G32Float, kR32G32B32Float, kR32G32B32A32Float};
        return dimension >= 1 && dimension <= 4 ? formats[dimension - 1] : 0;
    }
    case 1:
        return dimension == 2 ? kR16G16Float : dimension == 4 ? kR16G16B16A16Float : 0;
    case 2:
        return kR8G8B8A8UNorm;
    case 3:
        return kR8G8B8A8SNorm;
    default:
        return 0;
    }
}

D3D12VertexDeclaration::D3D12VertexDeclaration(const VertexChannelLayout& channels) : m_Channels(channels)
{
    m_Elements.reserve(kD3D12DeclarationElements);
    for (int i = 0; i < kD3D12DeclarationElements; ++i)
    {
        D3D12_INPUT_ELEMENT_DESC element = kChannelRows[i];
        const VertexChannelLayout::Channel& channel = channels.channels[i];
        if (channel.dimension != 0)
        {
            // Channels interleaved in one stream get the same slot and differ only in their
            // offset.
            element.InputSlot = channel.stream;
            element.AlignedByteOffset = channel.offset;
            const uint32_t format = GetD3D12ElementFormat(channel.format, channel.dimension);
            if (format == 0)
                LogFormat("Direct3D 12: vertex channel %d has value type %u with %u components, which cannot be read\n",
                          i, channel.format, channel.dimension);
            element.Format = DXGI_FORMAT(format);
        }
        else
        {
            // Slot n stays as the row has it, while the format becomes the four-byte one whatever
            // the row says.
            element.AlignedByteOffset = 0;
            element.Format = DXGI_FORMAT(kR8G8B8A8UNorm);
        }
        m_Elements.push_back(element);
    }
    m_Elements.shrink_to_fit();
    // Making the pipeline variants now means that a later GetLayout with one of these codes only
    // reads the map. A code outside the range inserts on first use.
    for (uint32_t variant = 0; variant < uint32_t(kD3D12InputLayoutVariants); ++variant)
    {
        const Layout layout = GetLayout(variant);
        m_PipelineLayout.variants[variant] = {layout.elements, layout.count};
    }
}

D3D12VertexDeclaration::~D3D12VertexDeclaration()
{
    for (auto& entry : m_Variants)
        FreeTagged(const_cast<D3D12_INPUT_ELEMENT_DESC*>(entry.second.elements), kVariantCategory);
}

D3D12VertexDeclaration::Layout D3D12VertexDeclaration::GetLayout(uint32_t code)
{
    const auto found = m_Variants.find(code);
    if (found != m_Variants.end())
        return found->second;
    const D3D12_INPUT_ELEMENT_DESC* extra = nullptr;
    uint32_t extraCount = 0;
    switch (code)
    {
    case 1:
        extra = kSkinOne;
        extraCount = 1;
        break;
    case 2:
        extra = kSkinTwo;
        extraCount = 2;
        break;
    case 4:
        extra = kSkinFour;
        extraCount = 2;
        break;
    default:
        break;
    }
    // Code 2 gives 8 + 2 = 10 elements; code 0, or one the switch does not know such as 3, gives a
    // copy of the eight alone.
    const uint32_t count = uint32_t(m_Elements.size()) + extraCount;
    auto* elements = static_cast<D3D12_INPUT_ELEMENT_DESC*>(AllocateTagged(
        uint32_t(count * sizeof(D3D12_INPUT_ELEMENT_DESC)), kVariantCategory, 16, __FILE__, __LINE__));
    std::memcpy(elements, m_Elements.data(), m_Elements.size() * sizeof(D3D12_INPUT_ELEMENT_DESC));
    if (extraCount)
        std::memcpy(elements + m_Elements.size(), extra, extraCount * sizeof(D3D12_INPUT_ELEMENT_DESC));
    const Layout layout = {elements, count};
    // The map holds only the pointer and the count, so the array stays put as entries are added
    // and Layout copies given out earlier remain usable.
    m_Variants.emplace(code, layout);
    return layout;
}

D3D12VertexDeclaration* D3D12VertexDeclarationCache::Get(const VertexChannelLayout& channels)
{
    // The lookup compares raw bytes, so two layouts share a declaration only when every byte
    // matches.
    StateObjectKey<sizeof(VertexChannelLayout)> key;
    std::memcpy(key.bytes, &channels, sizeof channels);
    return m_Cells.Get(key, [this, &channels](const auto&) {
        D3D12VertexDeclaration* made = NewTagged<D3D12VertexDeclaration>(kGraphicsDeviceCategory, channels);
        if (made)
            m_Count.fetch_add(1, std::memory_order_relaxed);
        return made;
    });
}

void D3D12VertexDeclarationCache::Clear()
{
    m_Cells.Destroy([](const auto&, D3D12VertexDeclaration* declaration) {
        DeleteTagged(declaration, kGraphicsDeviceCategory);
    });
    m_Count.store(0, std::memory_order_relaxed);
}
