#pragma once

#include "core/memory/Allocation.h"
#include "platform/d3d/D3D11Api.h"

#include <cstdint>
#include <map>

class D3D11GraphicsDevice;
class D3D11InputLayoutCache;
class Matrix4x4;

// Skinning on the GPU by stream output: a built-in vertex program blends each
// vertex by its bones and the stream output captures the result into a
// vertex buffer that later draws use like any mesh.
constexpr MemoryCategory kD3D11SkinningCategory = MemoryCategory(61);

// A skin's bone matrices on the GPU: three float4 rows (48 bytes) a bone, read
// through a buffer view. One per skinned mesh.
class D3D11BoneMatrixBuffer
{
public:
    D3D11BoneMatrixBuffer() = default;
    ~D3D11BoneMatrixBuffer();
    D3D11BoneMatrixBuffer(const D3D11BoneMatrixBuffer&) = delete;
    D3D11BoneMatrixBuffer& operator=(const D3D11BoneMatrixBuffer&) = delete;

    // Writes the matrices (column-major) transposed, their first three rows
    // each; the buffer is made again only when the count changes. A buffer
    // that cannot be made is logged and leaves the count 0.
    void Update(const Matrix4x4* matrices, int32_t count);

    int32_t count = 0;
    ID3D11Buffer* buffer = nullptr;
    ID3D11ShaderResourceView* view = nullptr;
};

// The stride of the skin-weight stream: 4 bytes for one bone (its index), 16
// for two and 32 for four (weights, then indices), 1 for any other count.
uint32_t GetD3D11SkinWeightStride(int32_t bones);

// The cached programs of one channel mask and bone count.
struct D3D11SkinningShaders
{
    ID3D11GeometryShader* geometry;
    ID3D11VertexShader* vertex;
    ID3D11InputLayout* layout;
    uint32_t outputStride;
};

// The built-in program of a channel mask (1, 3, 131, 129) and bone count (1,
// 2, 4; 3 takes the four-bone program), or null.
bool GetD3D11SkinningProgram(uint32_t channelMask, int32_t bones, const uint8_t*& bytecode, size_t& size);

class D3D11StreamOutSkinning
{
public:
    D3D11StreamOutSkinning() = default;
    ~D3D11StreamOutSkinning();
    D3D11StreamOutSkinning(const D3D11StreamOutSkinning&) = delete;
    D3D11StreamOutSkinning& operator=(const D3D11StreamOutSkinning&) = delete;

    // The programs of the mask and bone count, made on first use; null for a
    // mask or bone count without a built-in program (or a failed creation).
    const D3D11SkinningShaders* GetD3D11SkinningShaders(D3D11InputLayoutCache& layouts, uint32_t channelMask,
                                                        int32_t bones);
    // Skins vertexCount vertices of the source (its stride) with the weights
    // into the destination (a stream-output vertex buffer). The first pass of
    // a batch saves the state it changes; the last one puts it back.
    void RunD3D11StreamOutSkinning(D3D11GraphicsDevice& device, ID3D11Buffer* source, uint32_t sourceStride,
                                   ID3D11Buffer* weights, const D3D11BoneMatrixBuffer& bones,
                                   ID3D11Buffer* destination, int32_t vertexCount, int32_t boneCount,
                                   uint32_t channelMask, bool lastPass);
    // Releases the cached programs, the saved state and the depth-stencil state.
    void ReleasePrograms();

    size_t CountCachedShaders() const { return m_Shaders.size(); }
    bool HasSavedState() const { return m_Saved; }

private:
    void Save(ID3D11DeviceContext* context);
    void Restore(ID3D11DeviceContext* context);
    // Lets go of the saved state and forgets the programs last bound.
    void ReleaseSaved();

    std::map<uint32_t, D3D11SkinningShaders> m_Shaders;
    const D3D11SkinningShaders* m_LastBound = nullptr;
    bool m_Saved = false;
    ID3D11VertexShader* m_SavedVertex = nullptr;
    ID3D11GeometryShader* m_SavedGeometry = nullptr;
    ID3D11PixelShader* m_SavedPixel = nullptr;
    ID3D11HullShader* m_SavedHull = nullptr;
    ID3D11DomainShader* m_SavedDomain = nullptr;
    D3D11_PRIMITIVE_TOPOLOGY m_SavedTopology = 0;
    ID3D11ShaderResourceView* m_SavedView = nullptr;
    ID3D11DepthStencilState* m_DepthOff = nullptr;
    bool m_MissingLogged = false;
};
