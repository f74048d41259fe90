#pragma once

#include "core/memory/DynamicArray.h"
#include "gfx/d3d11/D3D11InputLayouts.h"
#include "gfx/device/DeviceProgram.h"
#include "platform/d3d/D3D11Api.h"

#include <cstddef>
#include <cstdint>

struct D3D11ConstantBuffer;
class DeviceProgramParameters;

// Program levels: shader model 2 (level-9 devices), 4 and 5; 8 marks data that
// was refused.
constexpr int32_t kD3D11ProgramLevel9 = 1;
constexpr int32_t kD3D11ProgramLevel4 = 4;
constexpr int32_t kD3D11ProgramLevel5 = 7;
constexpr int32_t kD3D11ProgramRejected = 8;

// The list ApplyParameters fills with the constant buffers a program uses.
using D3D11ConstantBufferList = DynamicArray<D3D11ConstantBuffer*>;

// A vertex, pixel, geometry, hull or domain program: the API shader made from
// the program data. A program that could not be made stays, marked unsupported.
class D3D11GpuProgram : public DeviceProgram
{
public:
    D3D11GpuProgram(int32_t stage, int32_t kind, const uint8_t* data, size_t size);
    ~D3D11GpuProgram() override;

    // Writes the stream's values into the device's constant buffers (marking
    // only real changes), records the buffers' slots for this stage, and binds
    // the stream's textures and buffers; used (may be null) receives the
    // buffers in the order of the set. Answers -1.
    virtual int32_t ApplyParameters(const DeviceProgramParameters& parameters, const uint8_t* stream,
                                    D3D11ConstantBufferList* used);

    ID3D11DeviceChild* GetShader() const { return m_Shader; }
    template <class T> T* GetShaderAs() const { return static_cast<T*>(m_Shader); }
    bool Failed() const { return unsupported; }

    // Builds the stage's shader (the vertex stage first registers its
    // signature); false, logged, on refused data or a failed creation.
    bool CreateShader(int32_t kind, const uint8_t* data, size_t size);
    void ResetShader() { m_Shader = nullptr; }

protected:
    ID3D11DeviceChild* m_Shader = nullptr;
};

class D3D11VertexProgram final : public D3D11GpuProgram
{
public:
    D3D11VertexProgram(int32_t kind, const uint8_t* data, size_t size);
    int32_t ApplyParameters(const DeviceProgramParameters& parameters, const uint8_t* stream,
                            D3D11ConstantBufferList* used) override;
    const D3D11InputSignature* GetInputSignature() const { return m_Signature; }

private:
    friend class D3D11GpuProgram;
    const D3D11InputSignature* m_Signature = nullptr;
};

// The program level of the kind, with the bytecode copied out of the program
// data (and patched for level-9 adapters that need it); 8 on refused data.
int32_t PrepareD3D11ShaderBytecode(int32_t kind, const uint8_t* data, size_t size, DynamicArray<uint8_t>& bytecode);
// Clears the partial-precision modifier of every destination in the level-9
// chunk and re-signs the container. False without that chunk, when the chunk is
// too small, or (nothing written then) when the chunk or a token does not fit.
bool StripLevel9PartialPrecision(DynamicArray<uint8_t>& bytecode);

// The stage creation functions: the level stored, the shader made; false on
// refused data or a failed creation (logged).
bool CreateD3D11VertexShader(D3D11VertexProgram& program, int32_t kind, const uint8_t* data, size_t size);
bool CreateD3D11PixelShader(D3D11GpuProgram& program, int32_t kind, const uint8_t* data, size_t size);
bool CreateD3D11GeometryShader(D3D11GpuProgram& program, int32_t kind, const uint8_t* data, size_t size);
bool CreateD3D11HullShader(D3D11GpuProgram& program, int32_t kind, const uint8_t* data, size_t size);
bool CreateD3D11DomainShader(D3D11GpuProgram& program, int32_t kind, const uint8_t* data, size_t size);

// Sets the stage's shader (1 vertex .. 5 domain) on the context.
void BindD3D11StageShader(ID3D11DeviceContext* context, int stage, ID3D11DeviceChild* shader);

// Offers the five stages' constructors to the device layer's program factory
// (null takes them back).
void InstallD3D11ProgramConstructors(bool install);
