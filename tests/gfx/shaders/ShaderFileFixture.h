#pragma once

// Shader files with program data, written the way the file tools write them:
// the shader's own field body over filled program arrays. Tests, benchmarks
// and the fuzz seeds share it.
#include "../../object/serialize/BinaryTestSupport.h"

#include "gfx/device/GraphicsDevice.h"
#include "gfx/runtimeshaders/Shader.h"
#include "gfx/shaders/ShaderPlatforms.h"
#include "object/ContentObject.h"
#include "object/serialize/LayoutTree.h"
#include "object/types/TypeRegistry.h"

#include <lz4hc.h>

#include <cstring>
#include <string>
#include <vector>

// A device that only has a type, for choosing the program platform.
class TypedDevice : public GraphicsDevice
{
public:
    explicit TypedDevice(int32_t type) { SetDeviceType(type); }
};

// The decompressed program data of one platform: the entry table, then the entries.
inline std::vector<uint8_t> MakeProgramBlob(const std::vector<std::vector<uint8_t>>& entries)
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

struct ShaderFile
{
    std::string name = "TestShader";
    StoredShader parsed;
    ShaderProgramData programs;
    ShaderDependencyList dependencies;
    bool authoritative = false;

    // Compresses the data (high-compression LZ4) and appends it under the platform.
    void AddPlatform(uint32_t platform, const std::vector<uint8_t>& data)
    {
        std::vector<char> compressed(size_t(LZ4_compressBound(int(data.size()))));
        const int size = LZ4_compress_HC(reinterpret_cast<const char*>(data.data()), compressed.data(),
                                         int(data.size()), int(compressed.size()), LZ4HC_CLEVEL_DEFAULT);
        programs.platforms.PushBack(platform);
        programs.offsets.PushBack(programs.blob.size());
        programs.compressedSizes.PushBack(uint32_t(size));
        programs.decompressedSizes.PushBack(uint32_t(data.size()));
        for (int i = 0; i < size; ++i)
            programs.blob.PushBack(uint8_t(compressed[size_t(i)]));
    }

    // The object's stored bytes, in the other byte order with the mirrored writer.
    template <class Writer = BinaryWriter> std::vector<uint8_t> Write(uint32_t flags = 0)
    {
        return WriteWith<Writer>(
            [this](auto& writer)
            {
                TempString text(name.c_str());
                TransferString(writer, text, "m_Name", 1);
                TransferShaderFields(writer, parsed, programs, dependencies, authoritative);
            },
            flags);
    }
};

// A fresh object system with the shader class (and what registerMore adds)
// and the shader layer's registries.
inline void SetUpShaderClasses(void (*registerMore)() = nullptr)
{
    ShutdownObjectSystem();
    InitObjectSystem();
    RegisterContentObjectClass();
    RegisterAssetClass();
    RegisterClass<Shader>({kShaderClassId, "Shader"});
    if (registerMore)
        registerMore();
    GetTypeRegistry()->BuildIdTables();
    if (!ShaderPropertyNamesExist())
        InitShaderPropertyNames();
    if (!ShaderTagRegistry::Exists())
        InitShaderModule();
}

inline Shader* MakeShader()
{
    return static_cast<Shader*>(CreateObjectOfType(Shader::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
}

// Reads stored bytes into the shader with a binary reader of either byte order.
template <class Reader = BinaryReader> void ReadShader(Shader& shader, const std::vector<uint8_t>& bytes,
                                                       uint32_t flags = 0)
{
    ReadWith<Reader>(bytes, [&shader](auto& reader) { shader.Transfer(reader); }, flags);
}

// Reads an object's stored bytes by field name against the stored layout.
inline bool ReadObjectByName(SceneObject& object, const LayoutTree& tree, const DynamicArray<uint8_t>& bytes)
{
    ByteArrayBlockSource source(bytes);
    LayoutTreeReader reader;
    reader.Init(LayoutTreeIterator(&tree, 0), 0, bytes.size(), 0, MemoryCategory::Default);
    reader.OpenStream(&source);
    object.TransferLayoutTreeRead(reader);
    reader.End();
    return !reader.HasError();
}

// Reads stored bytes by field name against the shader class's current layout.
inline bool ReadShaderByName(Shader& shader, const std::vector<uint8_t>& data)
{
    Shader* model = MakeShader();
    LayoutTree tree(MemoryCategory::Default);
    BuildLayoutTree(*model, tree, 0);
    DestroySceneObject(model);
    return ReadObjectByName(shader, tree, ToArray(data));
}
