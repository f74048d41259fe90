#pragma once

#include "gfx/d3d12/D3D12Descriptors.h"
#include "platform/d3d12/D3D12Api.h"

#include <cstdint>
#include <map>

// Compute-buffer flags: raw (byte-addressed) views, and a 4-byte counter.
constexpr uint32_t kD3D12ComputeBufferRaw = 1;
constexpr uint32_t kD3D12ComputeBufferCounter = 2;

// A buffer of the default heap that shaders read and write, in GENERIC_READ
// between uses; its resource goes after the frame that last used it.
class D3D12ComputeBuffer
{
public:
    D3D12ComputeBuffer() = default;
    virtual ~D3D12ComputeBuffer();
    D3D12ComputeBuffer(const D3D12ComputeBuffer&) = delete;
    D3D12ComputeBuffer& operator=(const D3D12ComputeBuffer&) = delete;

    // False (logged, nothing kept) when the resource cannot be made.
    bool Create(uint32_t size);
    // Makes the buffer again when its size differs; with data, copies size
    // bytes in through upload memory.
    void SetData(uint32_t size, const void* data);
    uint32_t GetSize() const { return m_Size; }
    ID3D12Resource* GetResource() const { return m_Resource; }

private:
    void Release();

    uint32_t m_Size = 0;
    ID3D12Resource* m_Resource = nullptr;
};

// A compute buffer under its id: the buffer with its views and counter.
struct D3D12ComputeBufferRecord
{
    D3D12ComputeBuffer* buffer = nullptr;
    DescriptorHandle unorderedView;
    DescriptorHandle shaderView;
    D3D12ComputeBuffer* counter = nullptr;
};
using D3D12ComputeBufferMap = std::map<int32_t, D3D12ComputeBufferRecord>;

struct Matrix4x4;

// The bone matrices of a skinned mesh for the skinning programs: a
// structured buffer of 48-byte elements (the first three rows of each
// matrix, the translation in their fourth column), read by the vertex stages.
class D3D12BoneMatrixBuffer
{
public:
    static constexpr uint32_t kElementBytes = 48;

    D3D12BoneMatrixBuffer() = default;
    virtual ~D3D12BoneMatrixBuffer();
    D3D12BoneMatrixBuffer(const D3D12BoneMatrixBuffer&) = delete;
    D3D12BoneMatrixBuffer& operator=(const D3D12BoneMatrixBuffer&) = delete;

    // The same count rewrites the buffer; another makes a new one (the old
    // goes after its frame). False when it cannot be made.
    bool Upload(const Matrix4x4* matrices, uint32_t count);
    uint32_t GetCount() const { return m_Count; }
    ID3D12Resource* GetResource() const { return m_Resource; }
    const DescriptorHandle& GetView() const { return m_View; }

private:
    uint32_t m_Count = 0;
    ID3D12Resource* m_Resource = nullptr;
    DescriptorHandle m_View;
};
