#pragma once

#include "gfx/d3d12/D3D12StateApplication.h"
#include "gfx/device/DeviceTypes.h"
#include "math/Rect.h"

#include <cstdint>

struct D3D12NullDescriptors;

// What the device knows of a texture for binding: its shader-resource view,
// resource, sampler descriptor and unordered-access view.
struct D3D12TextureViews
{
    D3D12_CPU_DESCRIPTOR_HANDLE srv;
    ID3D12Resource* resource;
    D3D12_CPU_DESCRIPTOR_HANDLE sampler;
    D3D12_CPU_DESCRIPTOR_HANDLE uav;
    // A depth texture, which comparisons can sample.
    bool depth;
};
// Looks a texture (or a compute buffer) up by id; false for an unknown id.
// The texture and buffer records fill them in; until then every id is
// unknown and binds the null views.
using D3D12ViewLookup = bool (*)(int32_t id, D3D12TextureViews& out);
void SetD3D12TextureLookup(D3D12ViewLookup lookup);
void SetD3D12BufferLookup(D3D12ViewLookup lookup);

// What the binding state needs of a GPU program: its bytecode descriptor
// (the pipeline key points at it) and its resource counts.
struct D3D12ProgramDescription
{
    const D3D12_SHADER_BYTECODE* bytecode;
    uint8_t srvCount;
    uint8_t constantBufferCount;
    uint8_t samplerCount;
    uint8_t uavCount;
    // Bit i: sampler slot i compares depths.
    uint32_t comparisonSamplers;
};
using D3D12ProgramDescribe = bool (*)(const void* program, D3D12ProgramDescription& out);
void SetD3D12ProgramDescribe(D3D12ProgramDescribe describe);

constexpr int kD3D12BindingSlots = 32;
constexpr int kD3D12ConstantBufferSlots = 16;
constexpr int kD3D12UavSlots = 8;

// What the next draw needs, collected between draws: programs, textures,
// samplers and buffers per stage, UAVs, targets, viewport and scissor and the
// fixed-function handles, with the descriptor tables they are copied from.
// One per device (and per recording clone), used by one thread.
class D3D12BindingState
{
public:
    // The null views and the default sampler unset slots hold.
    void Init(const D3D12NullDescriptors& nulls, D3D12_CPU_DESCRIPTOR_HANDLE defaultSampler);

    GraphicsStateBlock& Requested() { return m_Requested; }
    const BindingTables& Tables() const { return m_Tables; }

    // Program kinds 1 to 5 (vertex, pixel, geometry, hull, domain).
    void SetTexture(int kind, int slot, int samplerSlot, int32_t textureId);
    void UnbindTexture(int32_t textureId);
    void SetBuffer(int kind, int slot, int32_t bufferId);
    // The stage's 16 constant-buffer slots (null: none bound).
    void SetConstantBuffers(int kind, D3D12ConstantBufferRecord* const records[kD3D12ConstantBufferSlots]);
    void SetTextureUav(int index, int32_t textureId);
    void SetBufferUav(int index, int32_t bufferId);
    void ClearUavs();
    bool AreUavsBound() const { return m_UavsBound; }
    // Stores the programs and clears the layout; with both a vertex and a
    // pixel program, fills the key's bytecode and the layout's counts, and
    // resets the bindings of the stages without a program.
    void SetPrograms(const void* const programs[5], const void* parametersA, const void* parametersB);
    bool HasProgram(int kind) const { return kind >= 1 && kind <= 5 && m_Programs[kind - 1]; }
    void SetRenderTargets(const RenderTargetSet& targets);
    void SetViewport(const RectInt& rect);
    void SetScissor(const RectInt& rect);
    void DisableScissor();
    bool IsScissorEnabled() const { return (m_Requested.flags & kStateScissorEnabled) != 0; }
    const RectInt& GetViewport() const { return m_Viewport; }
    // Whether the bound depth surface has the depth-stencil format of a depth
    // buffer of this kind (DepthBufferFormat); true when none is bound.
    bool DepthMatches(int kind) const;
    const RectInt& GetScissor() const { return m_Scissor; }
    // Clears programs, bindings, viewport, scissor, UAVs and the requested
    // block (its targets only without keepTargets).
    void Reset(bool keepTargets);

    int32_t GetTextureId(int kind, int slot) const { return m_TextureIds[kind - 1][slot]; }
    int32_t GetSamplerTextureId(int kind, int slot) const { return m_SamplerTextureIds[kind - 1][slot]; }
    int32_t GetBufferId(int kind, int slot) const { return m_BufferIds[kind - 1][slot]; }
    int32_t GetUavTextureId(int index) const { return m_UavTextureIds[index]; }
    int32_t GetUavBufferId(int index) const { return m_UavBufferIds[index]; }

private:
    void ResetStage(int stage);
    void WriteRect(const RectInt& rect, int32_t* out);

    const void* m_Programs[5] = {};
    const void* m_Parameters[2] = {};
    RectInt m_Viewport = {};
    RectInt m_Scissor = {};
    int32_t m_TextureIds[5][kD3D12BindingSlots];
    int32_t m_SamplerTextureIds[5][kD3D12BindingSlots];
    int32_t m_BufferIds[5][kD3D12BindingSlots];
    int32_t m_UavTextureIds[kD3D12UavSlots] = {};
    int32_t m_UavBufferIds[kD3D12UavSlots] = {};
    bool m_UavsBound = false;
    GraphicsStateBlock m_Requested;
    BindingTables m_Tables;
    D3D12_CPU_DESCRIPTOR_HANDLE m_NullTexture = {};
    D3D12_CPU_DESCRIPTOR_HANDLE m_NullBuffer = {};
    D3D12_CPU_DESCRIPTOR_HANDLE m_NullUav = {};
    D3D12_CPU_DESCRIPTOR_HANDLE m_DefaultSampler = {};
};
