#pragma once

// Programs of the Direct3D 12 tests, written with our DXBC assembler.

#include "platform/d3d12/D3D12Api.h"
#include "tools/dxbc/DxbcAssembler.h"

#include <gtest/gtest.h>

#include <string>

class TestProgram
{
public:
    explicit TestProgram(const char* text)
    {
        std::string error;
        EXPECT_TRUE(AssembleDxbc(text, m_Code, error)) << error;
        m_Bytecode = {m_Code.data(), m_Code.size()};
    }
    TestProgram(const TestProgram&) = delete;
    TestProgram& operator=(const TestProgram&) = delete;
    const D3D12_SHADER_BYTECODE& Bytecode() const { return m_Bytecode; }

private:
    DynamicArray<uint8_t> m_Code{MemoryCategory::Temporary};
    D3D12_SHADER_BYTECODE m_Bytecode = {};
};

// Passes the position on.
inline const char kPassThroughVertexProgram[] = R"(vs_5_0
input v0.xyzw POSITION
output o0.xyzw SV_Position
mov o0, v0
ret
)";

// Writes the colour of the pixel stage's first constant buffer.
inline const char kConstantColorPixelProgram[] = R"(ps_5_0
input v0.xyzw SV_Position
output o0.xyzw SV_Target0
cbuffer cb0[1]
mov o0, cb0[0]
ret
)";

// Samples the pixel stage's first texture at the vertex coordinates.
inline const char kTexturedVertexProgram[] = R"(vs_5_0
input v0.xyzw POSITION
input v1.xy TEXCOORD0
output o0.xyzw SV_Position
output o1.xy TEXCOORD0
cbuffer cb0[4]
mul r0, v0.xxxx, cb0[0]
mad r0, v0.yyyy, cb0[1], r0
mad r0, v0.zzzz, cb0[2], r0
mad o0, v0.wwww, cb0[3], r0
mov o1.xy, v1.xy
ret
)";
inline const char kTexturedPixelProgram[] = R"(ps_5_0
input v0.xyzw SV_Position
input v1.xy TEXCOORD0
output o0.xyzw SV_Target0
texture2d t0
sampler s0
sample r0, v1.xyxx, t0, s0
mov o0, r0
ret
)";

// Writes red to every texel of its thread's address.
inline const char kFillComputeProgram[] = R"(cs_5_0
threads 8 8 1
rwtexture2d u0
store_uav_typed u0, vThreadID.xyyy, l(1.0, 0.0, 0.0, 1.0)
ret
)";
