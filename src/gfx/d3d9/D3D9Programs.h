#pragma once

#include "core/memory/DynamicArray.h"
#include "gfx/device/DeviceProgram.h"
#include "platform/d3d/D3D9Api.h"

#include <cstdint>
#include <cstring>

class DeviceProgramParameters;
struct ValueParameter;

// The 256 float4 registers of the vertex or pixel programs as last written:
// a register whose state has bit 0 holds what the device has, one with bit 1
// lies in a range still to send. Ranges go out in the order they were made.
class D3D9ConstantCache
{
public:
    static constexpr int32_t kRegisterCount = 256;

    struct Range
    {
        int32_t first;
        int32_t end;
    };

    D3D9ConstantCache();

    // Copies `count` registers from `data`; a single unchanged register that
    // the device already has is dropped. Registers outside the 256 are
    // refused with one log line.
    void Set(int32_t first, const float* data, int32_t count)
    {
        // The common per-draw write: registers that hold these values
        // already, or that are dirty already, need no range work.
        if (first >= 0 && count > 0 && first + count <= kRegisterCount)
        {
            uint8_t all = 0xff;
            for (int32_t r = 0; r < count; ++r)
                all &= m_State[first + r];
            float* shadow = m_Shadow + size_t(first) * 4;
            if (all == 1 && count == 1 && SameRegister(shadow, data))
                return;
            if (all & 2)
            {
                std::memcpy(shadow, data, size_t(count) * 16);
                return;
            }
        }
        SetRegisters(first, data, count);
    }
    // Sends the dirty ranges with SetVertexShaderConstantF or
    // SetPixelShaderConstantF and marks them sent.
    void FlushVertex(IDirect3DDevice9* device);
    void FlushPixel(IDirect3DDevice9* device);
    // Nothing counts as sent any more (the range list stays).
    void Invalidate();

    const uint8_t* GetState() const { return m_State; }
    const float* GetShadow() const { return m_Shadow; }
    const Range* GetRanges() const { return m_Ranges; }
    uint32_t GetRangeCount() const { return m_RangeCount; }

private:
    static bool SameRegister(const float* a, const float* b)
    {
        uint64_t x[2], y[2];
        std::memcpy(x, a, 16);
        std::memcpy(y, b, 16);
        return ((x[0] ^ y[0]) | (x[1] ^ y[1])) == 0;
    }
    void SetRegisters(int32_t first, const float* data, int32_t count);
    template <bool Vertex> void Flush(IDirect3DDevice9* device);

    uint8_t m_State[kRegisterCount];
    alignas(16) float m_Shadow[kRegisterCount * 4];
    // A register joins a range only while it is in none, so there are never
    // more ranges than registers.
    Range m_Ranges[kRegisterCount];
    uint32_t m_RangeCount = 0;
};

// Program kinds of the device layer that build Direct3D 9 programs; 10 and
// 12 need shader model 3.
constexpr int32_t kD3D9VertexProgramKind = 9;
constexpr int32_t kD3D9VertexProgramKind3 = 10;
constexpr int32_t kD3D9PixelProgramKind = 11;
constexpr int32_t kD3D9PixelProgramKind3 = 12;

// A vertex (kind 1) or pixel (kind 2) program made from Direct3D 9 bytecode.
// A refused or failed one keeps the failed flag and binds as no shader.
class D3D9GpuProgram : public DeviceProgram
{
public:
    D3D9GpuProgram(int32_t programKind, const uint8_t* bytecode, int32_t size);
    ~D3D9GpuProgram() override;

    // Turns a parameter buffer into constants of the stage's cache (floats)
    // or straight integer and boolean constants, then binds the texture block
    // that follows the values.
    virtual void ApplyParameters(const DeviceProgramParameters& parameters, const uint8_t* buffer);

    bool IsVertex() const { return stage == kProgramStageVertex; }
    bool Failed() const { return m_Failed; }
    // 2 for the shader-model-3 kinds, else 0.
    int32_t GetShaderModel3Mark() const { return m_ShaderModel3; }
    // The IDirect3DVertexShader9 or IDirect3DPixelShader9; null when failed.
    void* GetShader() const { return m_Shader; }

private:
    void SetVector(const ValueParameter& value, const float* data, int32_t count);
    void SetScalar(const ValueParameter& value, const float* data, int32_t count);
    void SetMatrix(const ValueParameter& value, const float* data, int32_t count);
    void SendIntegers(const ValueParameter& value, const float* data, int32_t count, int32_t stride);

    bool m_Failed = true;
    int32_t m_ShaderModel3 = 0;
    void* m_Shader = nullptr;
};

// Offers the vertex and pixel constructors to the device layer's program
// factory (false takes them back).
void InstallD3D9ProgramConstructors(bool install);
