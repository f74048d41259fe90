#pragma once

#include "core/memory/DynamicArray.h"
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
class ParameterSheet;
class RuntimeShader;
class ShaderPass;

class Shader : public Asset
{
    GANNET_CLASS(Shader, Asset)
    GANNET_TRANSFER_ENTRIES()
public:
    Shader(MemoryCategory category, int32_t creationMode);
    ~Shader() override;

    static void Register();

    // Builds the run-time shader when the shader is waiting for it.
    void EnsureBuilt();
    void WakeAfterLoad(int32_t mode) override;
    // Builds from the parsed form, which it frees; without a usable result
    // the default shader's run-time shader stands in.
    void BuildRuntimeShader();
    // Releases what the shader owns and repoints the materials that use it.
    void AboutToDestroy() override;
    void ReleaseForDestroy() { AboutToDestroy(); }
    // Makes a shader that still stands on the default run-time shader build
    // at its next wake-up; nothing once its parsed form is gone.
    void DetachDefaultState();

    // Whether the shader draws with a run-time shader of its own.
    bool IsSupported() const;
    RuntimeShader* GetRuntimeShader() const { return m_RuntimeShader; }
    // A shader read but not built yet: it has its parsed form and no run-time
    // shader of its own.
    bool IsWaitingToBeBuilt() const;
    bool IsBeingBuilt() const { return m_BeingBuilt; }

    int32_t GetMaximumLOD() const;
    void SetMaximumLOD(int32_t lod);
    int32_t GetActiveSubShaderIndex() const;
    ShaderPass* GetTaggedPassForSubShader(int32_t subShaderIndex, int32_t* passIndex) const;
    // The pass found by tag over all sub-shaders, the answer where a
    // sub-shader names no tagged pass of its own.
    ShaderPass* GetSharedTaggedPass() const { return m_TaggedPass; }
    int32_t GetSharedTaggedPassIndex() const { return m_TaggedPassIndex; }
    int32_t FindSubShaderWithTag(int32_t tagId, int32_t valueId) const;
    Shader* FindDependency(const String& name);
    // A copy of the default property values; null without a run-time shader.
    ParameterSheet* CreatePropertySheetCopy(MemoryCategory category) const;

    const String& GetShaderName() const { return m_ShaderName; }
    const char* GetName() const override { return m_ShaderName.c_str(); }
    void SetName(const char* name) override;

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

    void ReleaseOwnRuntimeShader();
    void UpdateTaggedPass();
    // The queue steps: drop what the device no longer runs (queueing a reset
    // when nothing is left), or fall back to the default run-time shader.
    void RefreshFromQueue(DynamicArray<InstanceId>& resetQueue);
    void ResetFromQueue();
    void ForgetRuntimeShaderForShutdown();
    friend void ProcessShaderQueues();
    friend void ReleaseDefaultRuntimeShader();

    RuntimeShader* m_RuntimeShader = nullptr;
    ShaderPass* m_TaggedPass = nullptr;
    int32_t m_TaggedPassIndex = 0;
    String m_ShaderName;
    DynamicArray<uint8_t> m_ProgramBlob{kShaderArrayCategory};
    ShaderDependencyList m_Dependencies;
    bool m_DependenciesAuthoritative = false;
    bool m_NeedsRebuild = false;
    bool m_BeingBuilt = false;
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
            m_ShaderName = Asset::GetName();
        }
    }
}

// The default shader, drawn in place of any shader that cannot be: null until
// LoadDefaultShader found it among the built-in resources.
Shader* GetDefaultShader();
Shader* LoadDefaultShader();
// The second built-in shader, loaded on first use.
Shader* LoadSecondBuiltinShader();
// The default shader's run-time shader, which unsupported shaders share.
RuntimeShader* GetDefaultRuntimeShader();
// At shutdown: destroys the default run-time shader.
void ReleaseDefaultRuntimeShader();
// The first pass of the default shader's first sub-shader, or null.
ShaderPass* GetDefaultShaderFirstPass();
// Installs the shader and its first pass as the default (null clears them);
// the shader's run-time shader becomes the default one.
void SetDefaultShaderForTesting(Shader* shader, ShaderPass* firstPass);

// The shader of an id: the live object, else the one the object store loads;
// null for 0 and for an object of another class.
Shader* FindOrLoadShader(InstanceId id);

// The first pass, over the sub-shaders in order, whose mode tag names that
// pass-mode entry (case ignored); null and index 0 when none.
ShaderPass* FindPassWithModeTag(const RuntimeShader* runtime, int32_t modeEntry, int32_t* passIndex);

int32_t GetGlobalMaximumShaderLOD();
// A new value makes every shader reselect its sub-shader.
void SetGlobalMaximumShaderLOD(int32_t lod);

// The name of the shader whose build runs now, for messages; empty.
const char* GetShaderBeingBuiltName();

// Materials sit above the shaders: they install what forgets a shader (null:
// every material's pass cache) when their class starts.
using ForgetShaderInMaterialsHook = void (*)(Shader* shader);
void SetForgetShaderInMaterialsHook(ForgetShaderInMaterialsHook hook);
void ForgetShaderInMaterials(Shader* shader);

// Asks for the shader to be refreshed (its variants failed) or reset; callable
// from any thread. The instance id is queued, 0 for a null shader.
void QueueShaderForRefresh(Shader* shader);
void QueueShaderForReset(Shader* shader);
// Copies the queued instance ids without draining them.
void CopyShaderQueuesForTesting(DynamicArray<InstanceId>& reset, DynamicArray<InstanceId>& refresh);
// Refreshes, then resets, the queued shaders (frame hook 92 and the end of
// every camera's rendering); main thread.
void ProcessShaderQueues();
// Fills frame hook 92 and the start-up and shutdown steps of the shaders.
void InstallShaderModuleHooks();
