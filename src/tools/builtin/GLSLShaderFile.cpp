#include "tools/builtin/GLSLShaderFile.h"

#include "core/compression/CompressionCodecs.h"
#include "gfx/runtimeshaders/Shader.h"
#include "gfx/shaders/ProgramBlob.h"
#include "gfx/shaders/ShaderPlatforms.h"
#include "gfx/shaders/ShaderPropertyName.h"
#include "gfx/shaders/ShaderTagRegistry.h"
#include "object/serialize/BinaryWriter.h"
#include "object/serialize/ByteArrayBlockSource.h"
#include "object/serialize/writer/ObjectFileBuilder.h"

#include <cstdint>
#include <cstring>

namespace
{

constexpr int32_t kVertexStage = 1;
constexpr int32_t kFragmentStage = 2;
// Compare "less or equal", and depth writes on.
constexpr float kDepthLessEqual = 4.0f;
constexpr float kDepthAlways = 8.0f;
constexpr float kOn = 1.0f;
// A clear pass's flags, and its stencil state.
constexpr uint32_t kClearPassColour = 1;
constexpr uint32_t kClearPassDepth = 2;
constexpr uint32_t kClearPassStencil = 4;
constexpr float kStencilAlways = 8.0f;
constexpr float kStencilReplace = 2.0f;
constexpr float kStencilAllBits = 255.0f;
// The blend factors "source alpha" and "one minus source alpha".
constexpr float kSourceAlphaFactor = 5.0f;
constexpr float kOneMinusSourceAlphaFactor = 10.0f;
// The blend factors "destination colour" and "zero".
constexpr float kDestinationColorFactor = 2.0f;
constexpr float kZeroFactor = 0.0f;
inline constexpr const char* kSourceBlendProperty = "_SrcBlend";
inline constexpr const char* kDestinationBlendProperty = "_DstBlend";

void AppendWord(std::vector<uint8_t>& out, uint32_t value)
{
    const size_t at = out.size();
    out.resize(at + 4);
    std::memcpy(out.data() + at, &value, 4);
}

void AppendText(std::vector<uint8_t>& out, const char* text)
{
    const size_t length = text ? std::strlen(text) : 0;
    AppendWord(out, uint32_t(length));
    out.insert(out.end(), text, text + length);
    while (out.size() % 4)
        out.push_back(0);
}

// One program blob entry in the reader's word layout: header, no keywords,
// the code, the channels, then the channel bindings, value blocks and
// resources given in tail (for GLSL none of each: the GLSL program finds
// its own parameters).
std::vector<uint8_t> ProgramEntry(int32_t kind, const uint8_t* code, size_t length, uint32_t channels,
                                  const std::vector<uint8_t>& tail)
{
    std::vector<uint8_t> entry;
    AppendWord(entry, kProgramBlobMagic);
    AppendWord(entry, uint32_t(kind));
    for (int i = 0; i < 4; ++i)
        AppendWord(entry, 0);
    AppendWord(entry, 0);
    AppendWord(entry, uint32_t(length));
    if (length)
        entry.insert(entry.end(), code, code + length);
    while (entry.size() % 4)
        entry.push_back(0);
    AppendWord(entry, channels);
    entry.insert(entry.end(), tail.begin(), tail.end());
    return entry;
}

std::vector<uint8_t> GLSLProgramEntry(const char* code, uint32_t channels)
{
    const std::vector<uint8_t> none(12, 0);
    return ProgramEntry(kGLSLProgramKind, reinterpret_cast<const uint8_t*>(code), code ? std::strlen(code) : 0,
                        channels, none);
}

// Binding words of the Vulkan device: the binding in the low 16 bits, the set
// above it, and the stages that read it from bit 27 (vertex, fragment).
constexpr uint32_t kVulkanVertexStageBit = 1u << 27;
constexpr uint32_t kVulkanFragmentStageBit = 1u << 28;
// Set 1, binding 0: where a pass's per-draw buffer lies.
constexpr uint32_t kVulkanDrawSetWord = 1u << 16;
// Five stage slots of {offset, size} after the program word.
constexpr uint32_t kVulkanStageTableSize = 4 + 8 * 5;
constexpr uint32_t kGenericChannelTarget = 12;

// The vertex channels bound to their locations.
void AppendChannelBindings(std::vector<uint8_t>& tail, uint32_t channels)
{
    uint32_t bindingCount = 0;
    for (uint32_t channel = 0; channel < 8; ++channel)
        bindingCount += (channels >> channel) & 1u;
    AppendWord(tail, bindingCount);
    for (uint32_t channel = 0; channel < 8; ++channel)
        if (channels & (1u << channel))
        {
            AppendWord(tail, channel);
            AppendWord(tail, kGenericChannelTarget + channel);
        }
}

// One buffer's value block: its name and size, then the values of the
// pass whose offset lies in [first, end).
void AppendValueBlock(std::vector<uint8_t>& tail, const VulkanPassPrograms& programs, const char* name, int32_t size,
                      int32_t first, int32_t end)
{
    AppendText(tail, name);
    AppendWord(tail, uint32_t(size));
    uint32_t count = 0;
    for (const VulkanProgramValue& value : programs.values)
        count += value.offset >= first && value.offset < end ? 1 : 0;
    AppendWord(tail, count);
    for (const VulkanProgramValue& value : programs.values)
    {
        if (value.offset < first || value.offset >= end)
            continue;
        // type, row count, column count, matrix flag, array size, byte offset
        AppendText(tail, value.name);
        for (uint32_t word : {0u, value.matrix ? 4u : 1u, value.matrix ? 4u : value.columns, value.matrix ? 1u : 0u,
                              0u, uint32_t(value.offset)})
            AppendWord(tail, word);
    }
}

// The value blocks: the values outside any buffer (none), then the pass's
// one buffer with its values (left out when withBuffer is false), or with
// withDrawBuffer the first buffer and the draw buffer, each with its own.
void AppendValueBlocks(std::vector<uint8_t>& tail, const VulkanPassPrograms& programs, bool withBuffer,
                       bool withDrawBuffer = false)
{
    AppendWord(tail, withBuffer ? (withDrawBuffer ? 3 : 2) : 1);
    AppendText(tail, "");
    AppendWord(tail, 0);
    AppendWord(tail, 0);
    if (!withBuffer)
        return;
    const int32_t split = withDrawBuffer ? programs.drawBufferSize : 0;
    AppendValueBlock(tail, programs, programs.bufferName, programs.bufferSize, split, INT32_MAX);
    if (withDrawBuffer)
        AppendValueBlock(tail, programs, programs.drawBufferName, programs.drawBufferSize, 0, split);
}

// The Vulkan program of a pass: the program word, the stage table and the
// modules (vertex in slot 0, fragment in slot 1), then the vertex channels
// bound to their locations, the uniform buffer (and the draw buffer) with
// its values and the textures.
std::vector<uint8_t> VulkanProgramEntry(const VulkanPassPrograms& programs, uint32_t channels)
{
    std::vector<uint8_t> code(kVulkanStageTableSize, 0);
    const struct
    {
        const uint8_t* bytes;
        size_t size;
    } stages[2] = {{programs.vertex, programs.vertexSize}, {programs.fragment, programs.fragmentSize}};
    for (uint32_t k = 0; k < 2; ++k)
    {
        if (!stages[k].bytes || !stages[k].size)
            continue;
        const uint32_t slot[2] = {uint32_t(code.size()), uint32_t(stages[k].size)};
        std::memcpy(code.data() + 4 + 8 * k, slot, 8);
        code.insert(code.end(), stages[k].bytes, stages[k].bytes + stages[k].size);
    }

    std::vector<uint8_t> tail;
    AppendChannelBindings(tail, channels);
    const bool drawBuffer = programs.drawBufferName && programs.drawBufferSize > 0;
    AppendValueBlocks(tail, programs, true, drawBuffer);
    AppendWord(tail, uint32_t((drawBuffer ? 2 : 1) + programs.textures.size()));
    AppendText(tail, programs.bufferName);
    AppendWord(tail, 1);
    AppendWord(tail, kVulkanVertexStageBit | (programs.fragment ? kVulkanFragmentStageBit : 0));
    AppendWord(tail, 0);
    if (drawBuffer)
    {
        AppendText(tail, programs.drawBufferName);
        AppendWord(tail, 1);
        AppendWord(tail, kVulkanVertexStageBit | kVulkanDrawSetWord);
        AppendWord(tail, 0);
    }
    // No sampler of their own (the texture's is used), two dimensions.
    constexpr uint32_t kNoSampler = 0xFFFFFFu << 8;
    constexpr uint32_t kTexture2D = 2;
    for (const VulkanProgramTexture& texture : programs.textures)
    {
        AppendText(tail, texture.name);
        AppendWord(tail, 0);
        AppendWord(tail, kVulkanFragmentStageBit | texture.binding);
        AppendWord(tail, kNoSampler | kTexture2D);
    }
    return ProgramEntry(kVulkanProgramKind, code.data(), code.size(), channels, tail);
}

// The values of a program's one buffer (none when values is false) and its
// resources: the buffer's binding, then the textures when the program reads
// them (each at the register of its order, with the sampler of its number).
std::vector<uint8_t> D3D12ProgramTail(const VulkanPassPrograms& layout, uint32_t channels, bool values, bool textures)
{
    std::vector<uint8_t> tail;
    AppendChannelBindings(tail, channels);
    AppendValueBlocks(tail, layout, values);
    const uint32_t textureCount = textures ? uint32_t(layout.textures.size()) : 0;
    AppendWord(tail, (values ? 1 : 0) + textureCount);
    if (values)
    {
        AppendText(tail, layout.bufferName);
        AppendWord(tail, 1);
        AppendWord(tail, 0);
        AppendWord(tail, 0);
    }
    constexpr uint32_t kTexture2D = 2;
    for (uint32_t i = 0; i < textureCount; ++i)
    {
        AppendText(tail, layout.textures[i].name);
        AppendWord(tail, 0);
        AppendWord(tail, i);
        AppendWord(tail, i << 8 | kTexture2D);
    }
    return tail;
}

// A Direct3D 12 program's entry: its data (version 1, the counts of shader
// resources, constant buffers, samplers, unordered-access views and one
// unused, then the DXBC container) and its parameters.
std::vector<uint8_t> D3D12ProgramEntry(int32_t kind, const uint8_t* dxbc, size_t size, const VulkanPassPrograms& layout,
                                       uint32_t channels, bool values, bool textures)
{
    const uint8_t textureCount = textures ? uint8_t(layout.textures.size()) : 0;
    std::vector<uint8_t> code = {1, textureCount, uint8_t(values ? 1 : 0), textureCount, 0, 0};
    code.insert(code.end(), dxbc, dxbc + size);
    return ProgramEntry(kind, code.data(), code.size(), channels, D3D12ProgramTail(layout, channels, values, textures));
}

// The decompressed program data: the entry table, then the entries.
std::vector<uint8_t> ProgramBlob(const std::vector<std::vector<uint8_t>>& entries)
{
    std::vector<uint8_t> blob(4 + 8 * entries.size());
    const uint32_t count = uint32_t(entries.size());
    std::memcpy(blob.data(), &count, 4);
    for (size_t i = 0; i < entries.size(); ++i)
    {
        const uint32_t entry[2] = {uint32_t(blob.size()), uint32_t(entries[i].size())};
        std::memcpy(blob.data() + 4 + 8 * i, entry, 8);
        blob.insert(blob.end(), entries[i].begin(), entries[i].end());
    }
    return blob;
}

bool AddCompressedPlatform(ShaderProgramData& programs, uint32_t platform, const std::vector<uint8_t>& data)
{
    // Plain and high-compression LZ4 share the block format the reader decodes.
    Compressor* codec = CreateCompressor(kCompressionLz4, MemoryCategory::Temporary);
    if (!codec)
        return false;
    std::vector<uint8_t> compressed(codec->CompressBound(data.size()));
    size_t size = compressed.size();
    const bool compressedOk = codec->Compress(data.data(), data.size(), compressed.data(), &size, 9);
    DestroyCodec(codec);
    if (!compressedOk)
        return false;
    programs.platforms.PushBack(platform);
    programs.offsets.PushBack(programs.blob.size());
    programs.compressedSizes.PushBack(uint32_t(size));
    programs.decompressedSizes.PushBack(uint32_t(data.size()));
    for (size_t i = 0; i < size; ++i)
        programs.blob.PushBack(compressed[i]);
    return true;
}

StoredPass ProgramPass(const GLSLPassSpec& spec, uint32_t firstEntry, bool withVulkan, bool withD3D12)
{
    StoredPass pass;
    pass.tags[ShaderTagRegistry::kPassModeTag] = spec.modeTag;
    const bool clear = spec.blend == GLSLBlend::Clear;
    pass.state.depthCompare.value = spec.blend == GLSLBlend::Copy || clear ? kDepthAlways : kDepthLessEqual;
    pass.state.depthWrite.value =
        spec.blend == GLSLBlend::Opaque || (clear && (spec.clearFlags & kClearPassDepth)) ? kOn : 0.0f;
    if (clear)
    {
        if (!(spec.clearFlags & kClearPassColour))
            for (StoredBlendTarget& target : pass.state.blendTargets)
                target.writeMask.value = 0.0f;
        if (spec.clearFlags & kClearPassStencil)
        {
            // Every bit replaced by the reference 0, whatever the tests say.
            StoredStencilOp& op = pass.state.stencilGeneric;
            op.compare.value = kStencilAlways;
            op.stencilOpA.value = op.stencilOpB.value = op.stencilOpC.value = kStencilReplace;
            pass.state.stencilReadMask.value = pass.state.stencilWriteMask.value = kStencilAllBits;
            pass.state.stencilRef.value = 0.0f;
        }
    }
    StoredBlendTarget& blend = pass.state.blendTargets[0];
    if (spec.blend == GLSLBlend::Additive)
    {
        blend.dstColorFactor.value = kStateFactorOne;
        blend.dstAlphaFactor.value = kStateFactorOne;
    }
    else if (spec.blend == GLSLBlend::AlphaBlended)
    {
        blend.srcColorFactor.value = blend.srcAlphaFactor.value = kSourceAlphaFactor;
        blend.dstColorFactor.value = blend.dstAlphaFactor.value = kOneMinusSourceAlphaFactor;
    }
    else if (spec.blend == GLSLBlend::Multiplied)
    {
        blend.srcColorFactor.value = blend.srcAlphaFactor.value = kDestinationColorFactor;
        blend.dstColorFactor.value = blend.dstAlphaFactor.value = kZeroFactor;
    }
    else if (spec.blend == GLSLBlend::ByMaterial)
    {
        const int32_t source = ShaderPropertyName(kSourceBlendProperty).index;
        const int32_t destination = ShaderPropertyName(kDestinationBlendProperty).index;
        blend.srcColorFactor.property = blend.srcAlphaFactor.property = source;
        blend.dstColorFactor.property = blend.dstAlphaFactor.property = destination;
    }
    // Both faces: the meshes' winding never decides what is seen.
    pass.state.cullMode.value = 0.0f;
    pass.programMask = (1u << kVertexStage) | (1u << kFragmentStage);
    // The Vulkan variants name the same entries: each platform's blob holds
    // its own kind of program there, and a device takes the kind it runs.
    for (int32_t stage : {kVertexStage, kFragmentStage})
        for (int32_t kind : {kGLSLProgramKind, kVulkanProgramKind, kD3D12VertexProgramKind})
        {
            if ((kind == kVulkanProgramKind && !withVulkan) || (kind == kD3D12VertexProgramKind && !withD3D12))
                continue;
            // Direct3D 12 keeps each stage's program of its own kind.
            const bool pixel = kind == kD3D12VertexProgramKind && stage == kFragmentStage;
            StoredProgramVariant variant;
            variant.programType = pixel ? kD3D12PixelProgramKind : kind;
            variant.blobIndex = firstEntry + uint32_t(stage - kVertexStage);
            variant.channelBindings.channelFlags = spec.channels;
            pass.programs[stage].push_back(variant);
        }
    return pass;
}

} // namespace

StoredProperty MakeShaderProperty(const char* name, int32_t kind, float r, float g, float b, float a)
{
    StoredProperty property;
    property.name = name;
    property.description = name;
    property.kind = kind;
    property.defaultValue[0] = r;
    property.defaultValue[1] = g;
    property.defaultValue[2] = b;
    property.defaultValue[3] = a;
    property.textureDefault.name = "white";
    property.textureDefault.dimension = 2;
    return property;
}

bool WriteGLSLShaderBytes(DynamicArray<uint8_t>& bytes, const char* shaderName,
                          const std::vector<GLSLPassSpec>& passes, const std::vector<StoredProperty>& properties,
                          bool withPrograms, std::string& error, const std::vector<GLSLShaderDependency>& dependencies,
                          ObjectFileBuilder* file, const ShaderTagMap& subShaderTags)
{
    StoredShader parsed;
    parsed.name = shaderName;
    parsed.properties.assign(properties.begin(), properties.end());
    StoredSubShader sub;
    sub.tags = subShaderTags;
    bool withVulkan = false;
    bool withD3D12 = false;
    for (const GLSLPassSpec& pass : passes)
    {
        withVulkan = withVulkan || pass.vulkan;
        withD3D12 = withD3D12 || pass.d3d12;
    }
    std::vector<std::vector<uint8_t>> entries, vulkanEntries, d3d12Entries;
    for (const GLSLPassSpec& pass : passes)
    {
        sub.passes.push_back(ProgramPass(pass, uint32_t(entries.size()), withVulkan, withD3D12));
        entries.push_back(GLSLProgramEntry(pass.program, pass.channels));
        entries.push_back(GLSLProgramEntry(nullptr, pass.channels));
        // The whole Vulkan program sits in the vertex entry, as the GLSL one does.
        const std::vector<uint8_t> none(12, 0);
        vulkanEntries.push_back(pass.vulkan ? VulkanProgramEntry(*pass.vulkan, pass.channels)
                                            : ProgramEntry(kVulkanProgramKind, nullptr, 0, pass.channels, none));
        vulkanEntries.push_back(ProgramEntry(kVulkanProgramKind, nullptr, 0, pass.channels, none));
        if (const D3D12PassPrograms* d3d12 = pass.d3d12)
        {
            d3d12Entries.push_back(D3D12ProgramEntry(kD3D12VertexProgramKind, d3d12->vertex, d3d12->vertexSize,
                                                     *d3d12->layout, pass.channels, true, false));
            d3d12Entries.push_back(D3D12ProgramEntry(kD3D12PixelProgramKind, d3d12->pixel, d3d12->pixelSize,
                                                     *d3d12->layout, pass.channels, d3d12->pixelValues, true));
        }
        else
        {
            d3d12Entries.push_back(ProgramEntry(kD3D12VertexProgramKind, nullptr, 0, pass.channels, none));
            d3d12Entries.push_back(ProgramEntry(kD3D12PixelProgramKind, nullptr, 0, pass.channels, none));
        }
    }
    parsed.subShaders.push_back(sub);
    ShaderDependencyList ids;
    for (const GLSLShaderDependency& dependency : dependencies)
    {
        parsed.dependencies.push_back({String(dependency.name), String(dependency.shaderName)});
        ids.push_back(dependency.shader);
    }

    ShaderProgramData programs;
    if (withPrograms &&
        (!AddCompressedPlatform(programs, uint32_t(kShaderPlatformOpenGL), ProgramBlob(entries)) ||
         (withVulkan && !AddCompressedPlatform(programs, uint32_t(kShaderPlatformVulkan), ProgramBlob(vulkanEntries))) ||
         (withD3D12 && !AddCompressedPlatform(programs, uint32_t(kShaderPlatformDirect3D12), ProgramBlob(d3d12Entries)))))
    {
        error = std::string("the programs of the shader ") + shaderName + " could not be compressed";
        return false;
    }
    // The list of named shaders is complete: a reader looks only among them.
    bool authoritative = true;
    ByteArrayBlockCache cache(bytes);
    BinaryWriter writer(file ? 0x1 : 0);
    if (file)
        file->ConvertReferences(writer);
    writer.Init(&cache);
    TempString name(shaderName);
    TransferString(writer, name, "m_Name", 1);
    TransferShaderFields(writer, parsed, programs, ids, authoritative);
    if (!writer.Finish())
    {
        error = std::string("the shader ") + shaderName + " could not be written";
        return false;
    }
    return true;
}
