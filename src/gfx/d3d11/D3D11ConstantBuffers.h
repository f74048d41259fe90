#pragma once

#include "core/memory/DynamicArray.h"
#include "platform/d3d/D3D11Api.h"

#include <cstdint>
#include <cstring>

// Stages by index as the constant buffers use them: 1 vertex, 2 pixel,
// 3 geometry, 4 hull, 5 domain (0 is not bound here).
constexpr int kD3D11ConstantBufferStages = 6;
constexpr int kD3D11ConstantBufferSlots = 16;
// Eye 2 is "no eye": the buffers bind as they are.
constexpr int32_t kD3D11NoEye = 2;

// One constant buffer: its processor-side image, uploaded when it changed,
// the slot each stage binds it at, and the buffers bound instead of it while
// one eye renders.
struct D3D11ConstantBuffer
{
    int32_t stageSlots[kD3D11ConstantBufferStages];
    uint32_t stageMask;
    uint8_t dirty;
    uint8_t* image;
    ID3D11Buffer* buffer;
    int32_t size;
    D3D11ConstantBuffer* alternates[2];

    // Copies size bytes into the image and marks it for upload.
    void SetData(const void* source);
    // Writes count 16-byte vectors at offset; unless forced, equal bytes
    // leave the buffer clean. A range outside the buffer writes nothing and
    // logs one error (the ranges come from program data).
    void WriteVectors(int32_t offset, const void* source, int32_t count, bool force)
    {
        // The common case, unchanged values inside the buffer, stays inline.
        const uint32_t length = uint32_t(count) * 16u;
        if (!force && offset >= 0 && count >= 0 && count <= (1 << 20) &&
            uint32_t(offset) + length <= uint32_t(size) && std::memcmp(image + offset, source, length) == 0)
            return;
        StoreVectors(offset, source, count, force);
    }
    void StoreVectors(int32_t offset, const void* source, int32_t count, bool force);
};

// The device's constant buffers, keyed by size << 16 | property-name id in
// creation order, and the buffer last bound at each stage slot.
class D3D11ConstantBufferCache
{
public:
    D3D11ConstantBufferCache();
    virtual ~D3D11ConstantBufferCache();
    D3D11ConstantBufferCache(const D3D11ConstantBufferCache&) = delete;
    D3D11ConstantBufferCache& operator=(const D3D11ConstantBufferCache&) = delete;

    static uint32_t MakeKey(int32_t nameId, int32_t size) { return uint32_t(size) << 16 | uint32_t(nameId); }

    // The buffer of the id and size, made on first use (its image from
    // initial, zero without); a given initial also overwrites a found one.
    // Null only when the image cannot be allocated.
    D3D11ConstantBuffer* GetOrCreate(int32_t nameId, int32_t size, const void* initial);
    D3D11ConstantBuffer* Find(uint32_t key) const;
    // Among the buffers of the size, eye0 and eye1 become base's alternates.
    void LinkEyeAlternates(int32_t eye0, int32_t eye1, int32_t base, int32_t size);
    // The buffer of the key, recording the stage's slot when it is not
    // negative; a slot past the binding table is refused (null, one error).
    D3D11ConstantBuffer* SetStageSlot(int32_t nameId, int32_t stage, int32_t slot, int32_t size);
    void ClearStage(int32_t stage);
    // Compares, then copies and marks dirty only on a difference; an unknown
    // key or a range outside the buffer writes nothing.
    void WriteBytes(uint32_t key, int32_t offset, const void* source, int32_t length);
    // Uploads the changed images and binds what each stage slot does not hold
    // yet; eye 0 or 1 substitutes the alternates, and with skipUnchanged a
    // buffer without its own per-eye alternates is left as it is.
    void UploadAndBind(D3D11ConstantBuffer* const* buffers, int32_t count, int32_t eye, bool skipUnchanged);
    void ForgetBindings();
    void Clear();

    int32_t GetCount() const { return int32_t(m_Buffers.size()); }
    D3D11ConstantBuffer* GetAt(int32_t index) const { return m_Buffers[uint32_t(index)]; }
    ID3D11Buffer* GetBound(int32_t stage, int32_t slot) const { return m_Bound[stage][slot]; }

private:
    // Out of the binding loop, which runs before every draw and mostly
    // finds nothing to send.
    [[gnu::noinline, gnu::cold]] void Upload(D3D11ConstantBuffer& source);
    [[gnu::noinline, gnu::cold]] void Bind(int32_t stage, int32_t slot, ID3D11Buffer* buffer);

    DynamicArray<uint32_t> m_Keys;
    DynamicArray<D3D11ConstantBuffer*> m_Buffers;
    // The Direct3D buffer bound at each stage slot (an alternate's in eye
    // passes); null when none is known to be.
    ID3D11Buffer* m_Bound[kD3D11ConstantBufferStages][kD3D11ConstantBufferSlots] = {};
};
