#include "tools/builtin/GLSLShaderFile.h"

#include "core/compression/CompressionCodecs.h"
#include "gfx/runtimeshaders/Shader.h"
#include "gfx/shaders/ProgramBlob.h"
#include "gfx/shaders/ShaderPlatforms.h"
#include "gfx/shaders/ShaderTagRegistry.h"
#include "object/serialize/BinaryWriter.h"
#include "object/serialize/ByteArrayBlockSource.h"
#include "object/serialize/writer/ObjectFileBuilder.h"

#include <cstring>

namespace
{

constexpr int32_t kVertexStage = 1;
constexpr int32_t kFragmentStage = 2;
// Compare "less or equal", and depth writes on.
constexpr float kDepthLessEqual = 4.0f;
constexpr float kOn = 1.0f;
// The blend factors "source alpha" and "one minus source alpha".
constexpr float kSourceAlphaFactor = 5.0f;
constexpr float kOneMinusSourceAlphaFactor = 10.0f;

void AppendWord(std::vector<uint8_t>& out, uint32_t value)
{
    const size_t at = out.size();
    out.resize(at + 4);
    std::memcpy(out.data() + at, &value, 4);
}

// One program blob entry in the reader's word layout: header, no keywords,
// the code, the channels, no value blocks and no resources (the GLSL program
// finds its own parameters).
std::vector<uint8_t> ProgramEntry(const char* code, uint32_t channels)
{
    std::vector<uint8_t> entry;
    AppendWord(entry, kProgramBlobMagic);
    AppendWord(entry, uint32_t(kGLSLProgramKind));
    for (int i = 0; i < 4; ++i)
        AppendWord(entry, 0);
    AppendWord(entry, 0);
    const size_t length = code ? std::strlen(code) : 0;
    AppendWord(entry, uint32_t(length));
    entry.insert(entry.end(), code, code + length);
    while (entry.size() % 4)
        entry.push_back(0);
    AppendWord(entry, channels);
    AppendWord(entry, 0);
    AppendWord(entry, 0);
    AppendWord(entry, 0);
    return entry;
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

StoredPass ProgramPass(const GLSLPassSpec& spec, uint32_t firstEntry)
{
    StoredPass pass;
    pass.tags[ShaderTagRegistry::kPassModeTag] = spec.modeTag;
    pass.state.depthCompare.value = kDepthLessEqual;
    pass.state.depthWrite.value = spec.blend == GLSLBlend::Opaque ? kOn : 0.0f;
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
    // Both faces: the meshes' winding never decides what is seen.
    pass.state.cullMode.value = 0.0f;
    pass.programMask = (1u << kVertexStage) | (1u << kFragmentStage);
    for (int32_t stage : {kVertexStage, kFragmentStage})
    {
        StoredProgramVariant variant;
        variant.programType = kGLSLProgramKind;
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
                          ObjectFileBuilder* file)
{
    StoredShader parsed;
    parsed.name = shaderName;
    parsed.properties.assign(properties.begin(), properties.end());
    StoredSubShader sub;
    std::vector<std::vector<uint8_t>> entries;
    for (const GLSLPassSpec& pass : passes)
    {
        sub.passes.push_back(ProgramPass(pass, uint32_t(entries.size())));
        entries.push_back(ProgramEntry(pass.program, pass.channels));
        entries.push_back(ProgramEntry(nullptr, pass.channels));
    }
    parsed.subShaders.push_back(sub);
    ShaderDependencyList ids;
    for (const GLSLShaderDependency& dependency : dependencies)
    {
        parsed.dependencies.push_back({String(dependency.name), String(dependency.shaderName)});
        ids.push_back(dependency.shader);
    }

    ShaderProgramData programs;
    if (withPrograms && !AddCompressedPlatform(programs, uint32_t(kShaderPlatformOpenGL), ProgramBlob(entries)))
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
