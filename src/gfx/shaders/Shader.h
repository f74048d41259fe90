#pragma once

#include "core/containers/DynamicArray.h"
#include "gfx/shaders/StoredShader.h"
#include "object/Asset.h"

#include <cstdint>
#include <vector>

constexpr int32_t kShaderClassId = 48;

// The program data of every platform as a shader file holds it: per platform
// its number, the offset of its compressed data in the blob and both sizes.
struct ShaderProgramData
{
    DynamicArray<uint32_t> platforms{MemoryCategory::Temporary};
    DynamicArray<uint32_t> offsets{MemoryCategory::Temporary};
    DynamicArray<uint32_t> compressedSizes{MemoryCategory::Temporary};
    DynamicArray<uint32_t> decompressedSizes{MemoryCategory::Temporary};
    DynamicArray<uint8_t> blob{MemoryCategory::Temporary};
};

using ShaderDependencyList = std::vector<InstanceId, StandardAllocator<InstanceId, kShaderDataCategory>>;

// The stored fields of a shader after its asset name, in the one order every
// pass uses. The shader passes its own members; writers of shader files with
// program data pass theirs.
template <class Pass>
void TransferShaderFields(Pass& pass, StoredShader& parsed, ShaderProgramData& programs,
                          ShaderDependencyList& dependencies, bool& dependenciesAuthoritative)
{
    TransferStoredShader(pass, parsed, "m_ParsedForm");
    TransferInt32Array(pass, programs.platforms, "m_Platforms");
    TransferInt32Array(pass, programs.offsets, "m_Offsets");
    TransferInt32Array(pass, programs.compressedSizes, "m_CompressedLengths");
    TransferInt32Array(pass, programs.decompressedSizes, "m_DecompressedLengths");
    TransferByteArray(pass, programs.blob, "m_CompressedBlob");
    pass.Align();
    TransferObjectRefArray(pass, dependencies, "m_Dependencies", kShaderReferenceType);
    pass.TransferScalar(dependenciesAuthoritative, "m_DependenciesAuthoritative", kBoolTypeName, 0);
    pass.Align();
}

// The program platform to use among the stored ones: the current device's, or
// index 0 (logged) when absent. The null device takes index 0 at once.
uint32_t SelectShaderPlatformIndex(const DynamicArray<uint32_t>& platforms);

// A shader asset. Its file holds the parsed form and the programs of every
// platform; reading keeps the parsed form and the current platform's programs.
class Shader : public Asset
{
    GANNET_CLASS(Shader, Asset)
    GANNET_TRANSFER_ENTRIES()
public:
    Shader(MemoryCategory category, int32_t creationMode);
    ~Shader() override;

    template <class Pass> void Transfer(Pass& pass);

    // The entry's bytes inside the program blob; false (null, 0) when there is
    // no blob, the index is not below the entry count, or the table or the
    // entry does not lie inside the blob.
    bool GetProgramBlobEntry(uint32_t index, const uint8_t** data, uint32_t* size) const;

    StoredShader* GetParsedForm() { return m_Serialized; }
    // Frees the parsed form, as building the run-time shader does.
    void ReleaseParsedForm();
    const DynamicArray<uint8_t>& GetProgramBlob() const { return m_ProgramBlob; }
    ShaderDependencyList& GetDependencies() { return m_Dependencies; }
    bool AreDependenciesAuthoritative() const { return m_DependenciesAuthoritative; }
    void SetDependenciesAuthoritative(bool value) { m_DependenciesAuthoritative = value; }

private:
    // Decompresses the current platform's data into the program blob, or
    // leaves the blob empty.
    void LoadProgramBlob(const ShaderProgramData& programs);
    // The form a pass works on: the parsed one, or while none exists the
    // spare (empty) one; a write without the parsed form is logged once.
    StoredShader& ParsedFormFor(StoredShader& spare, bool writing);

    DynamicArray<uint8_t> m_ProgramBlob{kShaderArrayCategory};
    ShaderDependencyList m_Dependencies;
    bool m_DependenciesAuthoritative = false;
    StoredShader* m_Serialized = nullptr;
};

template <class Pass> void Shader::Transfer(Pass& pass)
{
    Super::Transfer(pass);
    if constexpr (PassTraits<Pass>::kRemapsReferences)
    {
        TransferObjectRefArray(pass, m_Dependencies, "m_Dependencies", kShaderReferenceType);
    }
    else
    {
        constexpr bool kWrites = !PassTraits<Pass>::kReads && !PassTraits<Pass>::kDescribesLayout;
        StoredShader spare;
        StoredShader& parsed = ParsedFormFor(spare, kWrites);
        // The program arrays live only for the pass; a written shader carries
        // none and says its dependency list is complete.
        ShaderProgramData programs;
        bool authoritative = kWrites ? true : m_DependenciesAuthoritative;
        TransferShaderFields(pass, parsed, programs, m_Dependencies, authoritative);
        if constexpr (PassTraits<Pass>::kReads)
        {
            m_DependenciesAuthoritative = authoritative;
            LoadProgramBlob(programs);
        }
    }
}

class ShaderPass;

// The default shader, drawn in place of any shader that cannot be: null until
// one is installed. Building it from the built-in resources comes with the
// run-time shaders; until then only SetDefaultShaderForTesting installs one.
Shader* LoadDefaultShader();
// The first pass of the default shader's first sub-shader, or null.
ShaderPass* GetDefaultShaderFirstPass();
// Installs the shader and its first pass as the default (null clears them).
void SetDefaultShaderForTesting(Shader* shader, ShaderPass* firstPass);

// Asks for the shader to be refreshed (its variants failed) or reset; callable
// from any thread. The instance id is queued, 0 for a null shader.
void QueueShaderForRefresh(Shader* shader);
void QueueShaderForReset(Shader* shader);
// Copies the queued instance ids without draining them.
void CopyShaderQueuesForTesting(DynamicArray<InstanceId>& reset, DynamicArray<InstanceId>& refresh);
