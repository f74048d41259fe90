/*
 * Turns engine vertex channel layouts and shader input signatures into Direct3D 11 input layouts,
 * creating each on first use and keeping it. The cache maps a channel layout to one declaration
 * and a shader's signature chunk to one stored container. A declaration then maps a signature
 * pointer plus a skinning variant to an input layout. Because signatures are compared by address
 * there, they have to come from the cache's registration, which returns the same pointer for equal
 * chunks. Pointers handed out are borrowed: declarations and signatures last until the cache is
 * cleared, layouts until their declaration is destroyed.
 */
#include "gfx/d3d11/D3D11InputLayouts.h"

#include "core/memory/Allocation.h"
#include "core/memory/DynamicArray.h"
#include "core/memory/NewTagged.h"
#include "core/text/TextUtilities.h"
#include "gfx/d3d/DxbcContainer.h"
#include "gfx/d3d11/D3D11DebugNames.h"
#include "gfx/d3d11/D3D11DeviceCreation.h"
#include "gfx/d3d11/D3D11GraphicsDevice.h"
#include "gfx/vertex/VertexLayouts.h"
#include "platform/d3d/DxgiFormats.h"

namespace
{

// These are the numeric DXGI_FORMAT values that Direct3D itself defines, so they cannot be
// renumbered.
constexpr DXGI_FORMAT kFormatR32Float = 41;
constexpr DXGI_FORMAT kFormatR32G32Float = 16;
constexpr DXGI_FORMAT kFormatR32G32B32Float = 6;
constexpr DXGI_FORMAT kFormatR32G32B32A32Float = 2;
constexpr DXGI_FORMAT kFormatR16G16Float = 34;
constexpr DXGI_FORMAT kFormatR16G16B16A16Float = 10;
constexpr DXGI_FORMAT kFormatR8G8B8A8UNorm = 28;
constexpr DXGI_FORMAT kFormatR8G8B8A8SNorm = 31;
constexpr DXGI_FORMAT kFormatR32UInt = 42;
constexpr DXGI_FORMAT kFormatR32G32UInt = 17;
constexpr DXGI_FORMAT kFormatR32G32B32A32UInt = 3;

// One element per channel in the channel order; an absent channel keeps its
// element (programs may still declare it) with a format Direct3D accepts.
constexpr D3D11_INPUT_ELEMENT_DESC kChannelElements[kD3D11DeclarationElements] = {
    {"POSITION", 0, kFormatR32G32B32Float, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
    {"NORMAL", 0, kFormatR32G32B32Float, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
    {"COLOR", 0, kFormatR8G8B8A8UNorm, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
    {"TEXCOORD", 0, kFormatR32G32Float, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
    {"TEXCOORD", 1, kFormatR32G32Float, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
    {"TEXCOORD", 2, kFormatR32G32Float, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
    {"TEXCOORD", 3, kFormatR32G32Float, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
    {"TANGENT", 0, kFormatR32G32B32A32Float, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
};

// The skin weights and bone indices come in their own stream (slot 1):
// weights then indices for two and four bones, the index alone otherwise.
constexpr D3D11_INPUT_ELEMENT_DESC kSkinElements2[2] = {
    {"BLENDWEIGHT", 0, kFormatR32G32Float, 1, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
    {"BLENDINDICES", 0, kFormatR32G32UInt, 1, 8, D3D11_INPUT_PER_VERTEX_DATA, 0},
};
// The index offset is the size of the weights before it: four 4-byte floats give 16, as two give 8
// in the two-bone table.
constexpr D3D11_INPUT_ELEMENT_DESC kSkinElements4[2] = {
    {"BLENDWEIGHT", 0, kFormatR32G32B32A32Float, 1, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
    {"BLENDINDICES", 0, kFormatR32G32B32A32UInt, 1, 16, D3D11_INPUT_PER_VERTEX_DATA, 0},
};
constexpr D3D11_INPUT_ELEMENT_DESC kSkinElement1 = {"BLENDINDICES", 0, kFormatR32UInt, 1, 0,
                                                    D3D11_INPUT_PER_VERTEX_DATA, 0};

constexpr size_t kScratchElements = kD3D11DeclarationElements + kD3D11MaxSkinElements;
// The list is built on the stack; it must stay small enough for that.
static_assert(sizeof(D3D11_INPUT_ELEMENT_DESC) * kScratchElements < 2000, "the element scratch list stays small");

// A container holding one chunk has its header, then a single 4-byte entry in the chunk offset
// table, then the chunk. This offset is right only for such one-chunk containers.
constexpr size_t kSignatureChunkOffset = kDxbcHeaderSize + 4;

} // namespace

// Returns 0, the unknown format, for a pair with no match. For example, type 0 with dimension 3
// picks formats[2], which is 6, while type 1 with dimension 3 gives 0 because only two and four
// half floats are handled.
DXGI_FORMAT GetD3D11ElementFormat(uint32_t valueType, uint32_t dimension)
{
    switch (valueType)
    {
    case 0: {
        constexpr DXGI_FORMAT formats[4] = {kFormatR32Float, kFormatR32G32Float, kFormatR32G32B32Float,
                                            kFormatR32G32B32A32Float};
        return dimension >= 1 && dimension <= 4 ? formats[dimension - 1] : 0;
    }
    case 1:
        return dimension == 2 ? kFormatR16G16Float : dimension == 4 ? kFormatR16G16B16A16Float : 0;
    // The two byte formats have four components whatever the dimension says.
    case 2:
        return kFormatR8G8B8A8UNorm;
    case 3:
        return kFormatR8G8B8A8SNorm;
    default:
        return 0;
    }
}

D3D11VertexDeclaration::D3D11VertexDeclaration(const VertexChannelLayout& channels) : m_Channels(channels)
{
    m_Elements = static_cast<D3D11_INPUT_ELEMENT_DESC*>(
        AllocateTagged(uint32_t(sizeof(D3D11_INPUT_ELEMENT_DESC) * kD3D11DeclarationElements),
                       kD3D11InputElementCategory, 16, __FILE__, __LINE__));
    for (int i = 0; i < kD3D11DeclarationElements; ++i)
    {
        D3D11_INPUT_ELEMENT_DESC element = kChannelElements[i];
        const VertexChannelLayout::Channel& channel = channels.channels[i];
        // Dimension 0 marks an absent channel. Its element stays in slot 0 at offset 0, so a
        // program that declares it reads the first four bytes of that stream's vertex.
        if (channel.dimension != 0)
        {
            element.inputSlot = channel.stream;
            element.alignedByteOffset = channel.offset;
            element.format = GetD3D11ElementFormat(channel.format, channel.dimension);
        }
        else
        {
            element.alignedByteOffset = 0;
            element.format = kFormatR8G8B8A8UNorm;
        }
        m_Elements[i] = element;
    }
}

// The map owns one reference to each layout. Null entries record failed creations and have nothing
// to release.
D3D11VertexDeclaration::~D3D11VertexDeclaration()
{
    for (auto& entry : m_Layouts)
        if (entry.second)
            entry.second->Release();
    m_Layouts.clear();
    FreeTagged(m_Elements, kD3D11InputElementCategory);
}

ID3D11InputLayout* D3D11VertexDeclaration::GetInputLayout(const D3D11InputSignature* signature,
                                                          bool withSkinWeights, uint32_t bones)
{
    // Without skin weights the bone count is irrelevant, so it is folded to 0: calls with 2 and
    // with 4 bones then share one layout.
    const Key key{signature, withSkinWeights ? bones : 0u};
    // Repeated requests with the same key skip the map lookup. The remembered pointer stays valid
    // because entries leave the map only in the destructor. A remembered null is returned as well.
    if (m_HasLast && m_LastKey.signature == key.signature && m_LastKey.variant == key.variant)
        return m_LastLayout;
    auto found = m_Layouts.find(key);
    ID3D11InputLayout* layout;
    if (found != m_Layouts.end())
        layout = found->second;
    else
    {
        layout = CreateLayout(signature, withSkinWeights, bones);
        // Stored even when null: a failed layout is not asked for again.
        m_Layouts.emplace(key, layout);
    }
    m_LastKey = key;
    m_LastLayout = layout;
    m_HasLast = true;
    return layout;
}

ID3D11InputLayout* D3D11VertexDeclaration::CreateLayout(const D3D11InputSignature* signature, bool withSkinWeights,
                                                        uint32_t bones)
{
    D3D11_INPUT_ELEMENT_DESC scratch[kScratchElements];
    UINT count = 0;
    for (int i = 0; i < kD3D11DeclarationElements; ++i)
        scratch[count++] = m_Elements[i];
    if (withSkinWeights)
    {
        // Any count other than 2 or 4 takes the single-index element, which carries no weight.
        if (bones == 2 || bones == 4)
        {
            const D3D11_INPUT_ELEMENT_DESC* skin = bones == 2 ? kSkinElements2 : kSkinElements4;
            scratch[count++] = skin[0];
            scratch[count++] = skin[1];
        }
        else
            scratch[count++] = kSkinElement1;
    }
    ID3D11Device* device = GetD3D11Device();
    ID3D11InputLayout* layout = nullptr;
    const void* bytes = signature ? signature->data() : nullptr;
    const size_t length = signature ? signature->size() : 0;
    // A negative HRESULT means failure. A missing signature reaches Direct3D as a null pointer
    // with length 0.
    if (!device || device->CreateInputLayout(scratch, count, bytes, length, &layout) < 0)
        return nullptr;
    SetD3D11DebugName(layout, FormatString("InputLayout-%u", count).c_str());
    return layout;
}

// Skips the container's header and offset table so that a stored signature can be compared with a
// bare chunk from a shader. The container must be at least kSignatureChunkOffset bytes long, or
// the unsigned subtraction wraps.
D3D11InputLayoutCache::ChunkView D3D11InputLayoutCache::Less::View(const D3D11InputSignature& s)
{
    return {s.data() + kSignatureChunkOffset, s.size() - kSignatureChunkOffset};
}

D3D11InputLayoutCache::~D3D11InputLayoutCache()
{
    Clear();
}

void D3D11InputLayoutCache::Clear()
{
    for (auto& entry : m_Declarations)
        DeleteTagged(entry.second, kGraphicsDeviceCategory);
    // m_Sorted points into m_Signatures, so it is emptied before the signatures go.
    m_Declarations.clear();
    m_Sorted.clear();
    m_Signatures.clear();
}

const D3D11InputSignature* D3D11InputLayoutCache::RegisterSignature(const void* bytecode, size_t length)
{
    // Shaders carry their input signature under either of two tags; ISG1 is tried only when ISGN
    // is absent.
    const uint8_t* chunk = FindDxbcChunk(bytecode, length, MakeDxbcTag('I', 'S', 'G', 'N'));
    if (!chunk)
        chunk = FindDxbcChunk(bytecode, length, MakeDxbcTag('I', 'S', 'G', '1'));
    if (!chunk)
        return nullptr;
    uint32_t dataSize = 0;
    // The data size follows the 4-byte tag and excludes the chunk header, which is added back for
    // the view.
    std::memcpy(&dataSize, chunk + 4, 4);
    const ChunkView view{chunk, kDxbcChunkHeaderSize + size_t(dataSize)};
    // Binary search over the sorted pointers, leaving low as the insertion point on a miss. With
    // three entries and a chunk that belongs between the second and third, middle 1 sets low to 2,
    // middle 2 sets high to 2, and the new pointer goes in at index 2.
    size_t low = 0;
    size_t high = m_Sorted.size();
    while (low < high)
    {
        const size_t middle = low + (high - low) / 2;
        const int order = Compare3(Less::View(*m_Sorted[middle]), view);
        if (order == 0)
            return m_Sorted[middle];
        if (order < 0)
            low = middle + 1;
        else
            high = middle;
    }
    // Only a miss pays for building a container. CreateInputLayout expects a whole container, not
    // a bare chunk. The set keeps its own copy of the bytes, and m_Sorted relies on that element
    // keeping its address as the set grows.
    DynamicArray<uint8_t> container(kGraphicsDeviceCategory);
    BuildDxbcContainer(&chunk, 1, container);
    const D3D11InputSignature* stored = &*m_Signatures.emplace(container.begin(), container.end()).first;
    m_Sorted.insert(m_Sorted.begin() + ptrdiff_t(low), stored);
    return stored;
}

// The cache keeps ownership, and equal channel layouts get the same declaration and so share its
// input layouts.
D3D11VertexDeclaration* D3D11InputLayoutCache::GetDeclaration(const VertexChannelLayout& channels)
{
    auto found = m_Declarations.find(channels);
    if (found != m_Declarations.end())
        return found->second;
    D3D11VertexDeclaration* declaration = NewTagged<D3D11VertexDeclaration>(kGraphicsDeviceCategory, channels);
    m_Declarations.emplace(channels, declaration);
    return declaration;
}

// The result is borrowed from the declaration, so the caller must not release it without adding a
// reference. It is null when creation failed.
ID3D11InputLayout* GetD3D11SkinningInputLayout(D3D11InputLayoutCache& cache, uint32_t channelMask,
                                              const void* bytecode, size_t length, bool withSkinWeights,
                                              uint32_t bones)
{
    VertexChannelLayout channels = {};
    BuildSingleStreamLayout(channelMask, DefaultChannelFormats, channels);
    D3D11VertexDeclaration* declaration = cache.GetDeclaration(channels);
    const D3D11InputSignature* signature = RegisterD3D11InputSignature(cache, bytecode, length);
    return declaration->GetInputLayout(signature, withSkinWeights, bones);
}

// The cast holds only while nothing, not even a virtual table pointer, comes before the channel
// layout in the declaration.
DeviceVertexDeclaration* D3D11GraphicsDevice::GetVertexDeclaration(const VertexChannelLayout& layout)
{
    // The declaration begins with its channel layout, which the draws read.
    return reinterpret_cast<DeviceVertexDeclaration*>(m_InputLayouts.GetDeclaration(layout));
}
