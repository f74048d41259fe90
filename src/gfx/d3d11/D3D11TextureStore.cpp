/*
 * Ties engine texture ids to Direct3D 11 objects and binds them, with matching samplers, to the
 * shader stages. Registration fills a record from a block pool and enters it in the native texture
 * table, where later calls find it by id. Sampler settings are only written into the record;
 * binding turns them into a sampler object, made once per distinct setting and kept until the
 * store is cleared. The store remembers the sampler it last sent to each stage slot and skips
 * repeats, so that memory must be reset whenever the context's samplers change by another route.
 * Deleting an id gives back owned objects, then the record, then the table entry.
 */
#include "gfx/d3d11/D3D11TextureStore.h"

#include "core/log/LogMessage.h"
#include "core/memory/Allocation.h"
#include "core/text/TextUtilities.h"
#include "gfx/d3d11/D3D11Caps.h"
#include "gfx/d3d11/D3D11DeviceCreation.h"
#include "gfx/device/DeviceTypes.h"
#include "gfx/device/GraphicsCaps.h"
#include "gfx/device/GraphicsDevice.h"

#include <cfloat>

namespace
{

constexpr GUID kDebugObjectName = {0x429b8c22, 0x9188, 0x4b0c, {0x87, 0x42, 0xac, 0xb0, 0xbf, 0x85, 0xc2, 0x00}};

// By wrap mode: repeat, clamp.
constexpr D3D11_TEXTURE_ADDRESS_MODE kAddressModes[2] = {D3D11_TEXTURE_ADDRESS_WRAP, D3D11_TEXTURE_ADDRESS_CLAMP};
// By filter mode: point, bilinear, trilinear.
constexpr D3D11_FILTER kFilters[3] = {D3D11_FILTER_MIN_MAG_MIP_POINT, D3D11_FILTER_MIN_MAG_LINEAR_MIP_POINT,
                                      D3D11_FILTER_MIN_MAG_MIP_LINEAR};
// Has the same order as kFilters, so one filter index serves both tables.
constexpr D3D11_FILTER kComparisonFilters[3] = {D3D11_FILTER_COMPARISON_MIN_MAG_MIP_POINT,
                                                D3D11_FILTER_COMPARISON_MIN_MAG_LINEAR_MIP_POINT,
                                                D3D11_FILTER_COMPARISON_MIN_MAG_MIP_LINEAR};
constexpr const char* kFilterNames[3] = {"Point", "Bilinear", "Trilinear"};
constexpr const char* kWrapNames[2] = {"Repeat", "Clamp"};

// Feature levels by caps index: 9.3 allows anisotropy, 10.0 the reversed
// depth that compares with GREATER.
constexpr int32_t kLevelIndex9_3 = 2;

// Takes the pointer by reference so that the holder's own field becomes null; a second call on it
// then does nothing.
template <class T> void ReleaseAndClear(T*& object)
{
    if (object)
        object->Release();
    object = nullptr;
}

// A null view empties the slot. Views are sent on each call, with no memory of the last one,
// unlike samplers. Stage 0 and numbers above 5 fall through without effect.
void BindViews(ID3D11DeviceContext* context, int stage, UINT slot, ID3D11ShaderResourceView* view)
{
    switch (stage)
    {
    case 1: context->VSSetShaderResources(slot, 1, &view); break;
    case 2: context->PSSetShaderResources(slot, 1, &view); break;
    case 3: context->GSSetShaderResources(slot, 1, &view); break;
    case 4: context->HSSetShaderResources(slot, 1, &view); break;
    case 5: context->DSSetShaderResources(slot, 1, &view); break;
    default: break;
    }
}

void BindSampler(ID3D11DeviceContext* context, int stage, UINT slot, ID3D11SamplerState* sampler)
{
    switch (stage)
    {
    case 1: context->VSSetSamplers(slot, 1, &sampler); break;
    case 2: context->PSSetSamplers(slot, 1, &sampler); break;
    case 3: context->GSSetSamplers(slot, 1, &sampler); break;
    case 4: context->HSSetSamplers(slot, 1, &sampler); break;
    case 5: context->DSSetSamplers(slot, 1, &sampler); break;
    default: break;
    }
}

// The texture behind an outside view and its format; the view keeps the
// texture alive, so the references taken to read them are given back.
ID3D11Texture2D* TextureOfView(ID3D11ShaderResourceView* view, uint32_t& format)
{
    // Set before the early returns, so a caller reads 0 rather than garbage when there is no 2D
    // texture.
    format = 0;
    if (!view)
        return nullptr;
    ID3D11Resource* resource = nullptr;
    view->GetResource(&resource);
    if (!resource)
        return nullptr;
    ID3D11Texture2D* texture = nullptr;
    resource->QueryInterface(IID_ID3D11Texture2D, reinterpret_cast<void**>(&texture));
    // GetResource and QueryInterface each added a reference; this gives back the first, and the
    // second goes once the interface is known to be there.
    resource->Release();
    if (!texture)
        return nullptr;
    // From here the pointer is borrowed: callers must not release it, and may use it only while
    // the view lives.
    texture->Release();
    D3D11_TEXTURE2D_DESC desc = {};
    texture->GetDesc(&desc);
    format = desc.format;
    return texture;
}

} // namespace

// ---- Record pool ----

D3D11TextureRecordPool::~D3D11TextureRecordPool()
{
    for (Block* block = m_First; block;)
    {
        // Read before the block is freed, since the link lies inside it.
        Block* next = block->next;
        FreeTagged(block, kGraphicsDeviceCategory);
        block = next;
    }
}

// The block is raw memory and no record constructor runs. Each free record's first byte names the
// next free index: record 0 holds 1, record 1 holds 2, and record 254 holds 255. That last value
// is no index, but it is not followed, because freeCount is 0 by then. One byte is enough only
// while a block has at most 255 records.
D3D11TextureRecordPool::Block* D3D11TextureRecordPool::NewBlock()
{
    void* memory = AllocateTaggedWithFlags(uint32_t(sizeof(Block)), 16, kGraphicsDeviceCategory,
                                           kAllocateNullOnFailure, __FILE__, __LINE__);
    if (!memory)
        return nullptr;
    Block* block = static_cast<Block*>(memory);
    for (int i = 0; i < kRecordsPerBlock; ++i)
        *reinterpret_cast<uint8_t*>(&block->records[i]) = uint8_t(i + 1);
    block->next = nullptr;
    block->head = 0;
    block->freeCount = kRecordsPerBlock;
    return block;
}

// The upper bound is exclusive, and a null block contains nothing, so Free can ask about m_FreedTo
// before it is set.
bool D3D11TextureRecordPool::Contains(const Block* block, const D3D11TextureRecord* record)
{
    return block && record >= block->records && record < block->records + kRecordsPerBlock;
}

// Tries the block used last, then the first block in the chain with room, then a new block at the
// end. The record comes back with stale contents and a link in its first byte, so the caller must
// assign all of it.
D3D11TextureRecord* D3D11TextureRecordPool::Allocate()
{
    if (!m_AllocateFrom || m_AllocateFrom->freeCount == 0)
    {
        Block* found = nullptr;
        Block* last = nullptr;
        for (Block* block = m_First; block; block = block->next)
        {
            last = block;
            if (block->freeCount != 0)
            {
                found = block;
                break;
            }
        }
        if (!found)
        {
            // When this fails the chain and both remembered blocks stay as they were, so a later
            // call can try again.
            found = NewBlock();
            if (!found)
                return nullptr;
            (last ? last->next : m_First) = found;
            m_FreedTo = found;
        }
        m_AllocateFrom = found;
    }
    Block* block = m_AllocateFrom;
    // In a new block head is 0: record 0 is handed out, its byte makes head 1, and freeCount drops
    // from 255 to 254.
    D3D11TextureRecord* record = &block->records[block->head];
    block->head = *reinterpret_cast<const uint8_t*>(record);
    --block->freeCount;
    return record;
}

// Puts the record at the front of its block's free list. With head 12, freeing record 7 writes 12
// into its first byte and sets head to 7, so the block hands out 7 next. That byte overlaps the
// resource pointer, so anything needed from the record must be read before this call, and a record
// may be freed only once. Emptied blocks stay in the chain.
void D3D11TextureRecordPool::Free(D3D11TextureRecord* record)
{
    if (!record)
        return;
    if (!Contains(m_FreedTo, record))
    {
        m_FreedTo = nullptr;
        for (Block* block = m_First; block; block = block->next)
            if (Contains(block, record))
            {
                m_FreedTo = block;
                break;
            }
        // A pointer from outside the pool is ignored.
        if (!m_FreedTo)
            return;
    }
    Block* block = m_FreedTo;
    *reinterpret_cast<uint8_t*>(record) = block->head;
    ++block->freeCount;
    block->head = uint8_t(record - block->records);
}

int D3D11TextureRecordPool::CountBlocks() const
{
    int count = 0;
    for (const Block* block = m_First; block; block = block->next)
        ++count;
    return count;
}

// The fourth record of the second block gives block 1, index 3.
void D3D11TextureRecordPool::Locate(const D3D11TextureRecord* record, int& blockNumber, int& index) const
{
    blockNumber = -1;
    index = -1;
    int number = 0;
    for (const Block* block = m_First; block; block = block->next, ++number)
        if (Contains(block, record))
        {
            blockNumber = number;
            index = int(record - block->records);
            return;
        }
}

D3D11TextureRecordPool& GetD3D11TextureRecordPool()
{
    // Never destroyed: the memory manager may be gone when statics are.
    static D3D11TextureRecordPool* pool = new D3D11TextureRecordPool();
    return *pool;
}

// ---- Registration ----

namespace
{

// The assignment replaces the whole record, including the free-list byte and what an earlier
// texture left there. engineFormat is not listed and so starts at -1.
D3D11TextureRecord* NewRecord(ID3D11Resource* resource, ID3D11ShaderResourceView* view,
                              ID3D11UnorderedAccessView* randomWriteView, uint32_t format, bool owns)
{
    D3D11TextureRecord* record = GetD3D11TextureRecordPool().Allocate();
    if (!record)
        return nullptr;
    *record = D3D11TextureRecord{resource, view, randomWriteView, D3D11SamplerKey{}, format, owns};
    return record;
}

} // namespace

// The references pass to the record only on success. On false nothing has been released, and the
// objects are still the caller's to give back.
bool RegisterD3D11Texture(int32_t textureId, ID3D11Resource* resource, ID3D11ShaderResourceView* shaderView,
                          ID3D11UnorderedAccessView* randomWriteView, uint32_t format, bool comparison)
{
    D3D11TextureRecord* record = NewRecord(resource, shaderView, randomWriteView, format, true);
    if (!record)
    {
        LogFormat("Direct3D 11: no record for texture %d", textureId);
        return false;
    }
    // SetSamplerParams keeps this bit when it rebuilds the flags, so the request lasts as long as
    // the record.
    if (comparison)
        record->sampler.flags = kD3D11SamplerComparison;
    if (!RegisterNativeTexture(NativeTextureEntry{textureId, record}))
    {
        GetD3D11TextureRecordPool().Free(record);
        LogFormat("Direct3D 11: texture %d cannot be registered", textureId);
        return false;
    }
    return true;
}

// A null view still gets a record, with null objects and format 0. As no id leads to it, the
// caller must keep the pointer and return it to the pool.
D3D11TextureRecord* WrapD3D11ShaderView(ID3D11ShaderResourceView* view)
{
    uint32_t format = 0;
    ID3D11Texture2D* texture = TextureOfView(view, format);
    return NewRecord(texture, view, nullptr, format, false);
}

bool GetD3D11Texture2DDesc(ID3D11Resource* resource, D3D11_TEXTURE2D_DESC& desc)
{
    ID3D11Texture2D* texture = nullptr;
    // The query succeeds only for a two-dimensional texture, and its reference is given back once
    // the description is read.
    if (!resource || resource->QueryInterface(IID_ID3D11Texture2D, reinterpret_cast<void**>(&texture)) < 0 ||
        !texture)
        return false;
    texture->GetDesc(&desc);
    texture->Release();
    return true;
}

// The table holds untyped pointers, so the cast relies on entries having been registered as
// D3D11TextureRecord.
D3D11TextureRecord* FindD3D11Texture(int32_t textureId)
{
    return static_cast<D3D11TextureRecord*>(FindNativeTexture(textureId));
}

// ---- Store ----

D3D11TextureStore::D3D11TextureStore()
{
    // Neither array has an initialiser, so this gives them their first values; the generation
    // therefore starts at 1.
    ResetBindingCaches();
}

D3D11TextureStore::~D3D11TextureStore()
{
    Clear();
    m_ComputeResources.clear();
}

void D3D11TextureStore::ResetBindingCaches()
{
    std::memset(m_BindingWords, 0, sizeof m_BindingWords);
    std::memset(m_BoundSamplers, 0, sizeof m_BoundSamplers);
    // Lets a reader of GetBindingGeneration notice that a reset took place.
    ++m_BindingGeneration;
}

void D3D11TextureStore::Clear()
{
    for (auto& [key, sampler] : m_Samplers)
        ReleaseAndClear(sampler);
    m_Samplers.clear();
    // The remembered answer holds no reference of its own; left in place, it would hand out a
    // released sampler.
    m_HasLastSampler = false;
    m_LastSampler = nullptr;
    ReleaseD3D11SparseTextures(m_SparseTextures);
}

// The map owns the sampler, so callers must not release it. Keys match by raw bytes, so a mip bias
// of 0.0 and one of -0.0 make two entries.
ID3D11SamplerState* D3D11TextureStore::GetSampler(const D3D11SamplerKey& key)
{
    // Most textures share their settings: the last answer is kept beside the map.
    if (m_HasLastSampler && std::memcmp(&key, &m_LastKey, sizeof key) == 0)
        return m_LastSampler;
    const auto found = m_Samplers.find(key);
    if (found != m_Samplers.end())
    {
        m_LastKey = key;
        m_LastSampler = found->second;
        m_HasLastSampler = true;
        return found->second;
    }

    const int32_t level = GetD3D11FeatureLevelIndex();
    // Out-of-range modes become point and repeat for the description only; the key keeps its own
    // values in the map.
    const int filter = key.filter < 3 ? key.filter : 0;
    const int wrap = key.wrap < 2 ? key.wrap : 0;
    D3D11_SAMPLER_DESC desc = {};
    // Comparison goes before anisotropy. Filter 1 with anisotropy 8 gives comparison bilinear when
    // flags is 2; with flags 6 comparison is off again, and from level 9.3 the sampler is
    // anisotropic, whatever the filter mode.
    if ((key.flags & kD3D11SamplerComparison) && !(key.flags & kD3D11SamplerComparisonOff))
        desc.filter = kComparisonFilters[filter];
    else if (key.anisotropy > 1 && level >= kLevelIndex9_3)
        desc.filter = D3D11_FILTER_ANISOTROPIC;
    else
        desc.filter = kFilters[filter];
    desc.addressU = desc.addressV = desc.addressW = kAddressModes[wrap];
    desc.mipLODBias = key.mipBias;
    desc.maxAnisotropy = key.anisotropy;
    desc.comparisonFunc =
        level >= kD3DLevelIndex10_0 ? D3D11_COMPARISON_GREATER : D3D11_COMPARISON_LESS_EQUAL;
    // The widest range, so the sampler itself holds back no mip.
    desc.minLOD = -FLT_MAX;
    desc.maxLOD = FLT_MAX;

    ID3D11SamplerState* sampler = nullptr;
    ID3D11Device* device = GetD3D11Device();
    const HRESULT result = device ? device->CreateSamplerState(&desc, &sampler) : E_FAIL;
    if (result < 0)
    {
        LogFormat("Direct3D 11: CreateSamplerState failed (0x%08x)", uint32_t(result));
        sampler = nullptr;
    }
    else if (sampler)
    {
        // Only a label for debugging tools. Anisotropy and bias are not in it, so different
        // samplers can share a name.
        const String name = FormatString("Sampler %s %s", kFilterNames[filter], kWrapNames[wrap]);
        sampler->SetPrivateData(kDebugObjectName, UINT(name.size()), name.c_str());
    }
    // A null from a failed creation is stored too, so the same key is not tried again until Clear.
    m_Samplers.emplace(key, sampler);
    return sampler;
}

ID3D11SamplerState* D3D11TextureStore::GetBuiltinSampler(int which)
{
    // Each row is filter, then wrap: 3 picks {1, 0}, bilinear with repeat.
    static constexpr uint8_t kFilterWrap[4][2] = {{0, 1}, {1, 1}, {0, 0}, {1, 0}};
    D3D11SamplerKey key;
    if (which >= 0 && which < 4)
    {
        key.filter = kFilterWrap[which][0];
        key.wrap = kFilterWrap[which][1];
    }
    return GetSampler(key);
}

bool D3D11TextureStore::SetTexture(int stage, int resourceSlot, int samplerSlot, int32_t textureId)
{
    ID3D11DeviceContext* context = GetD3D11Context();
    if (!context || stage < 1 || stage >= kStages || resourceSlot < 0)
        return false;
    const D3D11TextureRecord* record = FindD3D11Texture(textureId);
    if (!record)
    {
        // Empties the slot, so that a draw does not read the texture bound there before.
        BindViews(context, stage, UINT(resourceSlot), nullptr);
        return false;
    }
    // Direct3D does not let a resource be render target and shader input at once, so the slot is
    // emptied instead. Records with a random-write view skip this test. The sampler slot stays as
    // it was.
    if (record->resource && record->resource == m_ActiveColorResource && !record->randomWriteView)
    {
        BindViews(context, stage, UINT(resourceSlot), nullptr);
        return false;
    }
    ID3D11SamplerState* sampler = GetSampler(record->sampler);
    BindViews(context, stage, UINT(resourceSlot), record->shaderView);
    if (samplerSlot >= 0 && samplerSlot < kSamplerSlots)
    {
        // One row of 32 slots per stage: stage 2, slot 3 is entry 67.
        ID3D11SamplerState*& bound = m_BoundSamplers[stage * kSamplerSlots + samplerSlot];
        if (bound != sampler)
        {
            BindSampler(context, stage, UINT(samplerSlot), sampler);
            bound = sampler;
        }
    }
    return true;
}

// Changes the record only. A sampler already bound stays in use until SetTexture is called for
// this id again.
D3D11TextureRecord* D3D11TextureStore::SetSamplerParams(int32_t textureId, int, int filter, int wrap,
                                                        int anisotropy, float mipBias, bool hasMips, int, int mode)
{
    D3D11TextureRecord* record = FindD3D11Texture(textureId);
    if (!record)
        return nullptr;
    D3D11SamplerKey& key = record->sampler;
    key.mipBias = mipBias;
    // The casts keep the low byte: a filter of -1 is stored as 255, which GetSampler then treats
    // as point.
    key.filter = uint8_t(filter);
    key.wrap = uint8_t(wrap);
    key.anisotropy = uint8_t(anisotropy);
    // Only the comparison request survives; the other bits are built anew, so a later call with
    // another mode switches comparison back on. A request with mips and mode 1 gives 2 + 1 + 4 =
    // 7.
    uint8_t flags = uint8_t(key.flags & kD3D11SamplerComparison);
    if (hasMips)
        flags |= kD3D11SamplerHasMips;
    if (mode == 1)
        flags |= kD3D11SamplerComparisonOff;
    key.flags = flags;
    return record;
}

void D3D11TextureStore::DeleteTexture(int32_t textureId)
{
    D3D11TextureRecord* record = FindD3D11Texture(textureId);
    if (!record)
        return;
    // Must come before the releases, which set the resource pointer passed here to null.
    RemoveD3D11SparseTexture(m_SparseTextures, textureId, record->resource);
    if (record->ownsReferences)
    {
        ReleaseAndClear(record->randomWriteView);
        ReleaseAndClear(record->shaderView);
        ReleaseAndClear(record->resource);
    }
    // Comes after the releases because Free writes into the record's first byte, part of the
    // resource pointer.
    GetD3D11TextureRecordPool().Free(record);
    RemoveNativeTexture(textureId);
}

// A known id keeps its record, and with it its sampler settings; an unknown one gets a new record
// with default settings.
void D3D11TextureStore::SetExternalTexture(int32_t textureId, ID3D11ShaderResourceView* view)
{
    uint32_t format = 0;
    ID3D11Texture2D* texture = TextureOfView(view, format);
    if (D3D11TextureRecord* record = FindD3D11Texture(textureId))
    {
        // The objects an owning record made are its own to give back; after
        // this the record points at the caller's.
        if (record->ownsReferences)
        {
            ReleaseAndClear(record->randomWriteView);
            ReleaseAndClear(record->shaderView);
            ReleaseAndClear(record->resource);
            record->ownsReferences = false;
        }
        record->resource = texture;
        record->shaderView = view;
        return;
    }
    D3D11TextureRecord* record = NewRecord(texture, view, nullptr, format, false);
    if (!record)
    {
        LogFormat("Direct3D 11: no record for texture %d", textureId);
        return;
    }
    if (!RegisterNativeTexture(NativeTextureEntry{textureId, record}))
    {
        // Only the record goes back; the view and its texture were borrowed.
        GetD3D11TextureRecordPool().Free(record);
        LogFormat("Direct3D 11: texture %d cannot be registered", textureId);
    }
}

// Releases nothing even when the record owns its objects, so the caller must already hold the
// pointers it still needs.
void D3D11TextureStore::ForgetTexture(int32_t textureId)
{
    if (D3D11TextureRecord* record = FindD3D11Texture(textureId))
        GetD3D11TextureRecordPool().Free(record);
    RemoveNativeTexture(textureId);
}
