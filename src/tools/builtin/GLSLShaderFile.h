#pragma once

#include "core/memory/DynamicArray.h"
#include "gfx/shaders/StoredShader.h"

#include <cstdint>
#include <string>
#include <vector>

class ObjectFileBuilder;

// Desktop GLSL programs (the OpenGL core back end's program kind).
constexpr int32_t kGLSLProgramKind = 6;

// The vertices in the program's matrix and a colour of zeros: for passes
// that keep only depth (shadow casters) or only stencil (the light volumes'
// marks), position channel only.
inline constexpr const char* kPositionOnlyGLSLProgram = R"(#version 330
#ifdef VERTEX
uniform mat4 _ProgramMVP;
in vec4 in_POSITION0;
void main()
{
    gl_Position = _ProgramMVP * vec4(in_POSITION0.xyz, 1.0);
}
#endif
#ifdef FRAGMENT
out vec4 fragColor;
void main()
{
    fragColor = vec4(0.0);
}
#endif
)";

// One pass of a written shader: its light mode, the GLSL text (both stages in
// one text, split by VERTEX and FRAGMENT), the vertex channels it reads and
// how it blends: opaque with depth writes, or over what is drawn (added, by
// the fragment's alpha, multiplied, or by the factors the material's
// "_SrcBlend" and "_DstBlend" floats name) without them.
enum class GLSLBlend
{
    Opaque,
    Additive,
    AlphaBlended,
    Multiplied,
    ByMaterial,
    // A full-screen copy: written over whatever is there, depth neither
    // tested nor written.
    Copy,
    // One pass of the clear material: nothing tested; colour, depth and
    // stencil (to 0) written as the pass's clear flags say (bit 0 colour,
    // bit 1 depth, bit 2 stencil).
    Clear,
};
struct VulkanPassPrograms;
struct D3D12PassPrograms;
struct GLSLPassSpec
{
    int32_t modeTag;
    const char* program;
    uint32_t channels;
    GLSLBlend blend = GLSLBlend::Opaque;
    // The same pass for the Vulkan device, or null (a shader with Vulkan
    // programs in any pass draws nothing through Vulkan in the others).
    const VulkanPassPrograms* vulkan = nullptr;
    // The same pass for the Direct3D 12 device, or null (likewise).
    const D3D12PassPrograms* d3d12 = nullptr;
    // The clear flags of a Clear pass.
    uint32_t clearFlags = 0;
};

// Vulkan programs of the player's kind.
constexpr int32_t kVulkanProgramKind = 25;

// A value the Vulkan program reads from its one uniform buffer: a 4 x 4
// matrix, or a vector of that many floats (one: a plain float property) at
// its std140 byte offset.
struct VulkanProgramValue
{
    const char* name;
    int32_t offset;
    bool matrix;
    uint32_t columns = 4;
};
// A combined image sampler in set 0, read by the fragment stage.
struct VulkanProgramTexture
{
    const char* name;
    uint32_t binding;
};
// One pass's SPIR-V (compiled from GLSL at build time): the vertex module,
// and the fragment module (null for a depth-only pass). Every value of both
// stages lies in the uniform buffer at set 0, binding 0; every vertex channel
// the pass reads is at the location of its channel number.
// With a draw buffer, the values below drawBufferSize (the matrices that
// change with every draw, which the vertex stage alone reads) lie instead in
// a buffer of their own at set 1, binding 0, at the same offsets; the other
// values keep theirs in the first buffer. A draw then binds only set 1 anew
// and the set both stages read stays bound for the pass.
struct VulkanPassPrograms
{
    const uint8_t* vertex;
    size_t vertexSize;
    const uint8_t* fragment;
    size_t fragmentSize;
    const char* bufferName;
    int32_t bufferSize;
    std::vector<VulkanProgramValue> values;
    std::vector<VulkanProgramTexture> textures;
    const char* drawBufferName = nullptr;
    int32_t drawBufferSize = 0;
};

// Direct3D 12 programs of the player's kinds (shader model 5).
constexpr int32_t kD3D12VertexProgramKind = 16;
constexpr int32_t kD3D12PixelProgramKind = 18;

// One pass's DXBC programs (assembled at build time): the vertex and the
// pixel program. Their values lie as the layout's Vulkan programs lay them
// out, in constant buffer cb0 of the vertex program and, when pixelValues
// is set, of the pixel program; the layout's textures are t0, t1... of the
// pixel program, each sampled with the sampler of its number. Every vertex
// channel the pass reads has its channel's semantic (POSITION, NORMAL,
// COLOR, TEXCOORD0...).
struct D3D12PassPrograms
{
    const uint8_t* vertex;
    size_t vertexSize;
    const uint8_t* pixel;
    size_t pixelSize;
    bool pixelValues;
    const VulkanPassPrograms* layout;
};

// A shader this one names (an add pass, a base map): the name it is asked for
// by, the named shader's own name and the instance id it is written with.
struct GLSLShaderDependency
{
    const char* name;
    const char* shaderName;
    InstanceId shader;
};

// A property of the written shader: kind 0 colour, 2 float, 4 texture
// (white by default).
StoredProperty MakeShaderProperty(const char* name, int32_t kind, float r = 0.0f, float g = 0.0f, float b = 0.0f,
                                  float a = 0.0f);

// A shader's stored bytes: its name, the parsed form (one sub-shader of the
// passes) and the GLSL programs under the OpenGL platform (and the passes'
// Vulkan and Direct3D 12 programs under their platforms when any pass has
// them), without programs
// when withPrograms is false. The GLSL program links every stage into one, so
// each pass's fragment record carries no code of its own. The references to
// the dependencies are stored by their local ids in the given file (each
// named there first). The sub-shader carries the given tags (a replacement
// shader's sub-shaders are chosen by them). False with the reason in error.
bool WriteGLSLShaderBytes(DynamicArray<uint8_t>& bytes, const char* shaderName,
                          const std::vector<GLSLPassSpec>& passes, const std::vector<StoredProperty>& properties,
                          bool withPrograms, std::string& error,
                          const std::vector<GLSLShaderDependency>& dependencies = {},
                          ObjectFileBuilder* file = nullptr, const ShaderTagMap& subShaderTags = {});
