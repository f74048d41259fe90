/*
 * Keeps a processor-side image of each constant buffer and sends it to Direct3D when a bind needs
 * it. Writes land in the image and mark it dirty; UploadAndBind later copies dirty images into
 * their Direct3D buffers and binds them at the slots SetStageSlot recorded, so a buffer without a
 * recorded slot is passed over. Keys and buffers sit in two parallel arrays that must grow and
 * shrink together. A table of the buffers last bound saves repeated binds and has to be forgotten
 * once it no longer matches the context.
 */
#include "gfx/d3d11/D3D11ConstantBuffers.h"

#include "core/log/LogMessage.h"
#include "core/memory/NewTagged.h"
#include "core/text/TextUtilities.h"
#include "gfx/d3d11/D3D11DeviceCreation.h"
#include "gfx/device/DeviceTypes.h"

#include <cstring>

namespace
{

// The sum is taken in 64 bits, so a large offset plus a large length cannot wrap to a small value
// and pass. In a 64-byte buffer, 16 bytes at 48 fit exactly, while 16 bytes at 56 end at 72 and
// are refused.
bool InsideBuffer(const D3D11ConstantBuffer& buffer, int64_t offset, int64_t length)
{
    if (offset >= 0 && length >= 0 && offset + length <= buffer.size)
        return true;
    LogMessage(
        FormatString("A constant buffer write of %lld bytes at %lld lies outside the buffer of %d bytes.",
                     static_cast<long long>(length), static_cast<long long>(offset), buffer.size)
            .c_str(),
        0, __FILE__, __LINE__, 1);
    return false;
}

void BindAt(ID3D11DeviceContext* context, int32_t stage, UINT slot, ID3D11Buffer* buffer)
{
    switch (stage)
    {
    case 1:
        context->VSSetConstantBuffers(slot, 1, &buffer);
        break;
    case 2:
        context->PSSetConstantBuffers(slot, 1, &buffer);
        break;
    case 3:
        context->GSSetConstantBuffers(slot, 1, &buffer);
        break;
    case 4:
        context->HSSetConstantBuffers(slot, 1, &buffer);
        break;
    case 5:
        context->DSSetConstantBuffers(slot, 1, &buffer);
        break;
    default:
        break;
    }
}

} // namespace

// Makes no comparison, unlike StoreVectors, so equal contents cost an upload too. The source must
// hold at least size bytes.
void D3D11ConstantBuffer::SetData(const void* source)
{
    std::memcpy(image, source, size_t(size));
    dirty = 1;
}

// The slow path of WriteVectors. It checks the range and compares again because WriteVectors also
// comes here when its own quick range test fails, not just when values differ.
void D3D11ConstantBuffer::StoreVectors(int32_t offset, const void* source, int32_t count, bool force)
{
    const int64_t length = int64_t(count) * 16;
    if (!InsideBuffer(*this, offset, length))
        return;
    uint8_t* target = image + offset;
    if (!force && std::memcmp(target, source, size_t(length)) == 0)
        return;
    std::memcpy(target, source, size_t(length));
    dirty = 1;
}

D3D11ConstantBufferCache::D3D11ConstantBufferCache()
    : m_Keys(kDeviceJobCategory), m_Buffers(kDeviceJobCategory)
{
}

D3D11ConstantBufferCache::~D3D11ConstantBufferCache()
{
    Clear();
}

// A linear scan in creation order. Keys stay unique because GetOrCreate adds one only after this
// search has failed.
D3D11ConstantBuffer* D3D11ConstantBufferCache::Find(uint32_t key) const
{
    for (uint32_t i = 0; i < m_Keys.size(); ++i)
        if (m_Keys[i] == key)
            return m_Buffers[i];
    return nullptr;
}

D3D11ConstantBuffer* D3D11ConstantBufferCache::GetOrCreate(int32_t nameId, int32_t size, const void* initial)
{
    const uint32_t key = MakeKey(nameId, size);
    if (D3D11ConstantBuffer* found = Find(key))
    {
        if (initial)
            found->SetData(initial);
        return found;
    }
    // A size that is not positive also gives null, before anything is allocated.
    if (size <= 0)
        return nullptr;
    // The image is allocated first, so a failure returns while there is no record to undo.
    auto* image = static_cast<uint8_t*>(
        AllocateTaggedWithFlags(uint32_t(size), 32, kGraphicsDeviceCategory, 1, __FILE__, __LINE__));
    if (!image)
        return nullptr;
    auto* buffer = NewTagged<D3D11ConstantBuffer>(kGraphicsDeviceCategory);
    for (int32_t& slot : buffer->stageSlots)
        slot = -1;
    buffer->stageMask = 0;
    // The Direct3D buffer is created without initial data, so the image must count as changed
    // until the first upload.
    buffer->dirty = 1;
    buffer->image = image;
    buffer->buffer = nullptr;
    buffer->size = size;
    buffer->alternates[0] = buffer->alternates[1] = nullptr;
    if (initial)
        std::memcpy(image, initial, size_t(size));
    else
        std::memset(image, 0, size_t(size));

    // A failed creation keeps the buffer with a null reference; binding it
    // then leaves the slot empty, which the draw tolerates.
    if (ID3D11Device* device = GetD3D11Device())
    {
        // Dynamic usage with processor write access is what the discarding map in Upload requires.
        const D3D11_BUFFER_DESC desc = {
            UINT(size), D3D11_USAGE_DYNAMIC, D3D11_BIND_CONSTANT_BUFFER, D3D11_CPU_ACCESS_WRITE, 0, 0};
        if (Succeeded(device->CreateBuffer(&desc, nullptr, &buffer->buffer)) && buffer->buffer)
        {
            const String name = FormatString("ConstantBuffer-%d-%d", nameId, size);
            buffer->buffer->SetPrivateData(WKPDID_D3DDebugObjectName, UINT(name.size()), name.c_str());
        }
        else
            buffer->buffer = nullptr;
    }
    // Both arrays grow together; Find uses an index from one to read the other.
    m_Keys.PushBack(key);
    m_Buffers.PushBack(buffer);
    return buffer;
}

// An eye whose buffer does not exist gets a null alternate, and UploadAndBind then falls back on
// the base buffer.
void D3D11ConstantBufferCache::LinkEyeAlternates(int32_t eye0, int32_t eye1, int32_t base, int32_t size)
{
    D3D11ConstantBuffer* baseBuffer = Find(MakeKey(base, size));
    if (!baseBuffer)
        return;
    baseBuffer->alternates[0] = Find(MakeKey(eye0, size));
    baseBuffer->alternates[1] = Find(MakeKey(eye1, size));
}

D3D11ConstantBuffer* D3D11ConstantBufferCache::SetStageSlot(int32_t nameId, int32_t stage, int32_t slot,
                                                            int32_t size)
{
    D3D11ConstantBuffer* buffer = Find(MakeKey(nameId, size));
    // With a negative slot this is a plain lookup and records nothing.
    if (!buffer || slot < 0)
        return buffer;
    // UploadAndBind indexes the binding table with these values unchecked, so the range has to be
    // enforced here.
    if (stage < 0 || stage >= kD3D11ConstantBufferStages || slot >= kD3D11ConstantBufferSlots)
    {
        LogMessage(FormatString("Constant buffer slot %d of stage %d is outside the %d slots a stage has.",
                                slot, stage, kD3D11ConstantBufferSlots)
                       .c_str(),
                   0, __FILE__, __LINE__, 1);
        return nullptr;
    }
    buffer->stageSlots[stage] = slot;
    buffer->stageMask |= 1u << stage;
    return buffer;
}

// Drops the recorded slots alone; what the context has bound, and the table of it, stay as they
// are.
void D3D11ConstantBufferCache::ClearStage(int32_t stage)
{
    if (stage < 0 || stage >= kD3D11ConstantBufferStages)
        return;
    for (D3D11ConstantBuffer* buffer : m_Buffers)
    {
        buffer->stageSlots[stage] = -1;
        buffer->stageMask &= ~(1u << stage);
    }
}

void D3D11ConstantBufferCache::WriteBytes(uint32_t key, int32_t offset, const void* source, int32_t length)
{
    D3D11ConstantBuffer* buffer = Find(key);
    // The range check has to precede the comparison, which already reads length bytes of the
    // image.
    if (!buffer || !InsideBuffer(*buffer, offset, length))
        return;
    uint8_t* target = buffer->image + offset;
    if (std::memcmp(target, source, size_t(length)) == 0)
        return;
    std::memcpy(target, source, size_t(length));
    buffer->dirty = 1;
}

void D3D11ConstantBufferCache::UploadAndBind(D3D11ConstantBuffer* const* buffers, int32_t count, int32_t eye,
                                             bool skipUnchanged)
{
    for (int32_t i = 0; i < count; ++i)
    {
        D3D11ConstantBuffer* base = buffers[i];
        D3D11ConstantBuffer* source = base;
        if (eye != kD3D11NoEye)
        {
            // Equal alternates, usually both null, mean that the eye makes no difference. The
            // buffer is then skipped whole, without an upload even if it is dirty.
            if (skipUnchanged && base->alternates[0] == base->alternates[1])
                continue;
            if (D3D11ConstantBuffer* alternate = base->alternates[eye & 1])
                source = alternate;
        }
        // Mask and slots come from the base, contents from the source, so an alternate needs no
        // slots of its own.
        if (base->stageMask == 0)
            continue;
        if (source->dirty)
            Upload(*source);
        // Stage 0 is not bound here; the mask's other bits name the stages.
        ID3D11Buffer* bound = source->buffer;
        // Each step clears the lowest set bit. A mask of 0x17 loses bit 0 and becomes 0x16, which
        // visits stages 1, 2 and 4.
        for (uint32_t stages = base->stageMask & ~1u; stages; stages &= stages - 1)
        {
            const int32_t stage = __builtin_ctz(stages);
            const int32_t slot = base->stageSlots[stage];
            if (m_Bound[stage][slot] != bound)
                Bind(stage, slot, bound);
        }
    }
}

void D3D11ConstantBufferCache::Upload(D3D11ConstantBuffer& source)
{
    ID3D11DeviceContext* context = GetD3D11Context();
    if (!context || !source.buffer)
        return;
    D3D11_MAPPED_SUBRESOURCE mapped = {};
    // A failed map keeps the image marked, so the next bind tries again
    // instead of drawing with the old contents for good.
    if (!Succeeded(context->Map(source.buffer, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped)) || !mapped.data)
        return;
    // A discarding map hands out memory with undefined contents, so the whole image is copied even
    // if one vector changed.
    std::memcpy(mapped.data, source.image, size_t(source.size));
    context->Unmap(source.buffer, 0);
    source.dirty = 0;
}

void D3D11ConstantBufferCache::Bind(int32_t stage, int32_t slot, ID3D11Buffer* buffer)
{
    if (ID3D11DeviceContext* context = GetD3D11Context())
        BindAt(context, stage, UINT(slot), buffer);
    m_Bound[stage][slot] = buffer;
}

// Changes nothing on the context; it makes the next UploadAndBind bind its buffers again.
void D3D11ConstantBufferCache::ForgetBindings()
{
    std::memset(m_Bound, 0, sizeof m_Bound);
}

// Pointers handed out by GetOrCreate, Find or SetStageSlot dangle after this.
void D3D11ConstantBufferCache::Clear()
{
    for (D3D11ConstantBuffer* buffer : m_Buffers)
    {
        FreeTagged(buffer->image, kGraphicsDeviceCategory);
        if (buffer->buffer)
            buffer->buffer->Release();
        DeleteTagged(buffer, kGraphicsDeviceCategory);
    }
    m_Buffers.ResizeUninitialized(0);
    m_Keys.ResizeUninitialized(0);
    // The table holds bare pointers without references. A later buffer created at a released
    // address would otherwise pass for one already bound.
    ForgetBindings();
}
