/*
 * Turns the stored form of a shader into a run-time shader and keeps one shared default run-time
 * shader to stand in where that fails. Reading fills the parsed form and the program blob; waking
 * then runs EnsureBuilt, and BuildRuntimeShader uses both up, so a shader is built from its file
 * data once. Holding the same pointer as the shared default is what marks a shader as having no
 * run-time shader of its own, and releasing code compares against it before destroying anything.
 * Later failures arrive as instance ids in two locked queues, which ProcessShaderQueues drains,
 * refreshes before resets.
 */
#include "gfx/runtimeshaders/Shader.h"

#include "app/FatalError.h"
#include "core/compression/CompressionCodecs.h"
#include "core/log/LogMessage.h"
#include "core/memory/Allocation.h"
#include "core/memory/NewTagged.h"
#include "core/sync/CriticalSection.h"
#include "core/text/TextUtilities.h"
#include "gfx/device/GraphicsCaps.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/runtimeshaders/CachedObjectReference.h"
#include "gfx/runtimeshaders/GraphicsOptions.h"
#include "gfx/runtimeshaders/RuntimeShader.h"
#include "gfx/runtimeshaders/RuntimeShaderNames.h"
#include "gfx/runtimeshaders/ShaderBuilder.h"
#include "gfx/runtimeshaders/ShaderPass.h"
#include "gfx/shaders/ParameterSheet.h"
#include "gfx/shaders/ShaderPlatforms.h"
#include "gfx/shaders/ShaderTagRegistry.h"
#include "resources/BuiltinResources.h"
#include "object/types/TypeRegistry.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <new>

GANNET_DEFINE_TRANSFER_ENTRIES(Shader)

namespace
{

Shader* s_DefaultShader = nullptr;
// Borrowed by each shader that has none of its own. ReleaseOwnRuntimeShader skips it;
// ReleaseDefaultRuntimeShader is where it is destroyed.
RuntimeShader* s_DefaultRuntimeShader = nullptr;
ShaderPass* s_DefaultShaderFirstPassOverride = nullptr;
Shader* s_SecondBuiltinShader = nullptr;
int32_t s_GlobalMaximumLod = INT_MAX;
// Cleared again by ReleaseDefaultRuntimeShader, so the first shader made after a shutdown resets
// the limit once more.
bool s_GlobalMaximumLodSet = false;
// The innermost build in progress. Builds can nest, so BuildRuntimeShader saves the former value
// and puts it back.
const Shader* s_ShaderBeingBuilt = nullptr;
ForgetShaderInMaterialsHook s_ForgetShaderInMaterials = nullptr;

// The shader queues are filled wherever variants are chosen and drained on the
// main thread; one lock guards both.
CriticalSection s_ShaderQueueLock;
DynamicArray<InstanceId> s_ResetQueue{kShaderArrayCategory};
DynamicArray<InstanceId> s_RefreshQueue{kShaderArrayCategory};

// The queues double their capacity (at least 1) when full.
void AppendToQueue(DynamicArray<InstanceId>& queue, InstanceId id)
{
    if (queue.size() == queue.capacity())
        queue.Reserve(queue.capacity() ? queue.capacity() * 2 : 1);
    queue.PushBack(id);
}

// Ids are queued instead of pointers because a shader may be gone before the queue is drained. A
// null shader becomes id 0, which the drain skips, yet it makes the queue non-empty, so the
// materials are still told to forget their cached passes.
void QueueShader(DynamicArray<InstanceId>& queue, Shader* shader)
{
    ScopedLock lock(s_ShaderQueueLock);
    AppendToQueue(queue, shader ? shader->GetInstanceId() : 0);
}

void DestroyRuntimeShader(RuntimeShader* runtime)
{
    DeleteTagged(runtime, kRuntimeShaderCategory);
}

} // namespace

Shader* FindOrLoadShader(InstanceId id)
{
    if (id == 0)
        return nullptr;
    SceneObject* object = ResolveObjectId(id);
    if (!object || !object->IsDerivedFrom(Shader::GetClassTypeInfo()))
        return nullptr;
    return static_cast<Shader*>(object);
}

Shader::Shader(MemoryCategory category, int32_t creationMode) : Asset(category, creationMode)
{
    // Resets the limit for the first shader made while no default run-time shader exists; the flag
    // keeps later constructors from undoing a limit set since then.
    if (!s_DefaultRuntimeShader && !s_GlobalMaximumLodSet)
    {
        s_GlobalMaximumLod = INT_MAX;
        s_GlobalMaximumLodSet = true;
    }
    // Null until LoadDefaultShader has run; IsWaitingToBeBuilt accepts either state.
    m_RuntimeShader = s_DefaultRuntimeShader;
    void* memory = AllocateTagged(sizeof(StoredShader), kShaderDataCategory, 16, __FILE__, __LINE__);
    if (memory)
        m_Serialized = new (memory) StoredShader();
    // In this mode no sub-shader or tagged pass is chosen yet; EnsureBuilt does both after a
    // build.
    if (creationMode == 1)
        return;
    if (m_RuntimeShader)
    {
        m_RuntimeShader->SelectSubShader(this);
        UpdateTaggedPass();
    }
}

// Clears the file-level pointers to this object and frees the parsed form. A run-time shader of
// its own is released earlier, in AboutToDestroy, not here.
Shader::~Shader()
{
    if (s_DefaultShader == this)
        s_DefaultShader = nullptr;
    if (s_SecondBuiltinShader == this)
        s_SecondBuiltinShader = nullptr;
    ReleaseParsedForm();
}

void Shader::Register()
{
    RegisterClass<Shader>({kShaderClassId, "Shader"});
}

// The name is held twice, here and in the base class. GetName answers from this copy, and Transfer
// refreshes it from the base after a read.
void Shader::SetName(const char* name)
{
    m_ShaderName = name ? name : "";
    Asset::SetName(name);
}

bool Shader::IsSupported() const
{
    return m_RuntimeShader != s_DefaultRuntimeShader;
}

bool Shader::IsWaitingToBeBuilt() const
{
    // Once the parsed form is freed this stays false, because the constructor is the one place
    // that creates it.
    return m_Serialized && (m_NeedsRebuild || !m_RuntimeShader || m_RuntimeShader == s_DefaultRuntimeShader);
}

// The tagged pass is a raw pointer into the run-time shader, so this has to run again, or the
// pointer be cleared, whenever that object is replaced or loses sub-shaders.
void Shader::UpdateTaggedPass()
{
    m_TaggedPass = m_RuntimeShader ? FindPassWithModeTag(m_RuntimeShader, kTaggedPassModeEntry, &m_TaggedPassIndex)
                                   : nullptr;
    if (!m_TaggedPass)
        m_TaggedPassIndex = 0;
}

void Shader::ReleaseOwnRuntimeShader()
{
    if (!m_RuntimeShader || m_RuntimeShader == s_DefaultRuntimeShader)
        return;
    ForgetCachedShaderReference(GetInstanceId());
    DestroyRuntimeShader(m_RuntimeShader);
    m_RuntimeShader = nullptr;
}

void Shader::BuildRuntimeShader()
{
    // Cleared before the work, so a failed build is not tried again at the next wake-up.
    m_NeedsRebuild = false;
    if (!m_Serialized)
    {
        // The parsed form went with the first build: the shader keeps what it has.
        if (!m_RuntimeShader)
            m_RuntimeShader = s_DefaultRuntimeShader;
        return;
    }
    ReleaseOwnRuntimeShader();
    // Taken before the build starts, so messages that ask GetShaderBeingBuiltName show the stored
    // name. An empty stored name leaves the present one.
    if (!m_Serialized->name.empty())
        m_ShaderName = m_Serialized->name;
    // Shaders this build names look this one up as under construction.
    const Shader* outer = s_ShaderBeingBuilt;
    s_ShaderBeingBuilt = this;
    // While this is set, a nested EnsureBuilt on this shader returns without starting a second
    // build from the parsed form now in use.
    m_BeingBuilt = true;
    m_RuntimeShader = CreateRuntimeShader(*m_Serialized, m_Dependencies, m_DependenciesAuthoritative, this);
    m_BeingBuilt = false;
    s_ShaderBeingBuilt = outer;
    // Both inputs go whether or not the build worked. From here GetProgramBlobEntry finds no blob,
    // and a failed shader stays on the default.
    ReleaseParsedForm();
    m_ProgramBlob.Free();
    // These pointed into the run-time shader released above. EnsureBuilt looks them up again; a
    // direct caller of this method gets them empty.
    m_TaggedPass = nullptr;
    m_TaggedPassIndex = 0;
    if (!m_RuntimeShader)
    {
        LogFormat("The shader could not be built; the default shader is used.\n");
        LogFormat("Shader: %s\n", m_ShaderName.c_str());
        m_RuntimeShader = s_DefaultRuntimeShader;
        return;
    }
    if (m_RuntimeShader->GetSubShaderCount() == 0)
    {
        LogFormat("The shader has no sub-shader; the default shader is used.\n");
        LogFormat("Shader: %s\n", m_ShaderName.c_str());
        char message[255];
        std::snprintf(message, sizeof(message), "Shader %s has no sub-shader this device can run",
                      GetShaderName().c_str());
        LogMessage(message, 0, __FILE__, __LINE__, 1, this, GetInstanceId());
        // A run-time shader without sub-shaders is a real object that this shader owns, so it is
        // destroyed before the default takes its place; the null case above has nothing to
        // destroy.
        DestroyRuntimeShader(m_RuntimeShader);
        m_RuntimeShader = s_DefaultRuntimeShader;
    }
}

void Shader::EnsureBuilt()
{
    if (m_BeingBuilt || !IsWaitingToBeBuilt())
    {
        // Reached when the parsed form was released after DetachDefaultState. The call builds
        // nothing: it clears the flag and puts the default back where the pointer is null.
        if (m_NeedsRebuild && !m_Serialized)
            BuildRuntimeShader();
        return;
    }
    BuildRuntimeShader();
    if (m_RuntimeShader)
    {
        m_RuntimeShader->SelectSubShader(this);
        UpdateTaggedPass();
    }
    else
    {
        m_TaggedPass = nullptr;
        m_TaggedPassIndex = 0;
    }
}

void Shader::WakeAfterLoad(int32_t)
{
    EnsureBuilt();
}

void Shader::DetachDefaultState()
{
    // Without the parsed form there is nothing to build again from.
    if (!m_Serialized || m_RuntimeShader != s_DefaultRuntimeShader)
        return;
    m_RuntimeShader = nullptr;
    m_TaggedPass = nullptr;
    m_TaggedPassIndex = 0;
    m_NeedsRebuild = true;
}

void Shader::AboutToDestroy()
{
    // Called here as well because ReleaseOwnRuntimeShader returns early, without forgetting the
    // reference, for a shader that stands on the default.
    ForgetCachedShaderReference(GetInstanceId());
    ReleaseOwnRuntimeShader();
    ReleaseParsedForm();
    ForgetShaderInMaterials(this);
    Asset::AboutToDestroy();
}

int32_t Shader::GetMaximumLOD() const
{
    return m_RuntimeShader ? m_RuntimeShader->GetMaximumLod() : -1;
}

void Shader::SetMaximumLOD(int32_t lod)
{
    if (m_RuntimeShader)
        m_RuntimeShader->SetMaximumLod(lod, this);
}

int32_t Shader::GetActiveSubShaderIndex() const
{
    return m_RuntimeShader ? m_RuntimeShader->GetActiveSubShaderIndex() : 0;
}

ShaderPass* Shader::GetTaggedPassForSubShader(int32_t subShaderIndex, int32_t* passIndex) const
{
    return FindTaggedPassOf(*this, subShaderIndex, passIndex);
}

// Gives the lowest index whose tag has exactly this value, or -1. Both are registry ids, so no
// text is compared.
int32_t Shader::FindSubShaderWithTag(int32_t tagId, int32_t valueId) const
{
    if (!m_RuntimeShader)
        return -1;
    const RuntimeShader::SubShaderList& subShaders = m_RuntimeShader->GetSubShaders();
    for (size_t i = 0; i < subShaders.size(); ++i)
    {
        const auto found = subShaders[i]->tags.find(tagId);
        if (found != subShaders[i]->tags.end() && found->second == valueId)
            return int32_t(i);
    }
    return -1;
}

// Works in two steps: the run-time shader maps the dependency's name to a shader name, then that
// name is looked up with this shader's dependency list.
Shader* Shader::FindDependency(const String& name)
{
    if (!m_RuntimeShader)
        return nullptr;
    const String* shaderName = m_RuntimeShader->FindDependencyShaderName(name);
    if (!shaderName || shaderName->empty())
        return nullptr;
    return FindShaderForDependency(shaderName->c_str(), m_Dependencies, m_DependenciesAuthoritative);
}

ParameterSheet* Shader::CreatePropertySheetCopy(MemoryCategory category) const
{
    if (!m_RuntimeShader || !m_RuntimeShader->GetDefaultProperties())
        return nullptr;
    return NewTagged<ParameterSheet>(kRuntimeShaderCategory, category, *m_RuntimeShader->GetDefaultProperties());
}

void Shader::ReleaseParsedForm()
{
    if (!m_Serialized)
        return;
    // The object was made by placement new in tagged memory, so it is destroyed by hand and freed
    // under the same category.
    m_Serialized->~StoredShader();
    FreeTagged(m_Serialized, kShaderDataCategory);
    m_Serialized = nullptr;
}

StoredShader& Shader::ParsedFormFor(StoredShader& spare, bool writing)
{
    // The spare belongs to the caller and lasts for one pass, so whatever is read into it is
    // dropped afterwards.
    if (m_Serialized)
        return *m_Serialized;
    // Only the file tools write shaders, and they do so before any build; a
    // later write still makes a readable object, with an empty parsed form.
    if (writing)
        LogMessageOnce(String("A shader was written after its parsed form was released; its parsed form is empty"),
                       1, this);
    return spare;
}

// With stored platforms {4, 9}, wanting 9 gives 1, while wanting 7 logs a message and gives 0. An
// empty list also gives 0, so the caller has to check the index against its arrays.
uint32_t SelectShaderPlatformIndex(const DynamicArray<uint32_t>& platforms)
{
    // The loader thread has no device of its own: it reads for the active one.
    const GraphicsDevice* device = GetActiveGraphicsDevice();
    const int32_t deviceType = device ? device->GetDeviceType() : kDeviceTypeNull;
    if (deviceType == kDeviceTypeNull)
        return 0;
    const int32_t wanted = WantedShaderPlatform(deviceType, GetGraphicsCaps().direct3D11.featureLevelIndex);
    for (uint32_t i = 0; i < platforms.size(); ++i)
    {
        if (int32_t(platforms[i]) == wanted)
            return i;
    }
    char message[128];
    std::snprintf(message, sizeof(message), "The shader has no programs for platform %d; the first platform's are used",
                  wanted);
    LogMessage(message, 0, __FILE__, __LINE__, 1);
    return 0;
}

void Shader::LoadProgramBlob(const ShaderProgramData& programs)
{
    // Dropping the old blob first means that each early exit or failed check below leaves it
    // empty.
    m_ProgramBlob.Free();
    if (programs.platforms.empty())
        return;
    Decompressor* codec = CreateDecompressor(kCompressionLz4HC, MemoryCategory::Temporary);
    const uint32_t index = SelectShaderPlatformIndex(programs.platforms);
    const uint32_t blobSize = programs.blob.size();
    // The arrays are read separately from the file and may differ in length, so the index is
    // checked against each one.
    if (codec && index < programs.offsets.size() && index < programs.compressedSizes.size() &&
        index < programs.decompressedSizes.size() && index < programs.platforms.size())
    {
        const uint32_t offset = programs.offsets[index];
        const uint32_t compressedSize = programs.compressedSizes[index];
        const uint32_t decompressedSize = programs.decompressedSizes[index];
        // The sum is made in 64 bits. Offset 16 with size 4294967288 gives 4294967304 and is
        // refused; in 32 bits it would wrap to 8 and pass.
        if (offset < blobSize && uint64_t(offset) + compressedSize <= blobSize && compressedSize != 0 &&
            decompressedSize != 0)
        {
            // An LZ4 block expands at most 255 times plus a few bytes: a larger
            // stated size is corrupt and must not decide how much is allocated.
            if (uint64_t(decompressedSize) > 255ull * compressedSize + 16)
            {
                // For example, 100 compressed bytes may state at most 25516 decompressed bytes.
                LogMessage("The shader's program data states a decompressed size its compressed data cannot have", 0,
                           __FILE__, __LINE__, 1, this, GetInstanceId());
            }
            else if (m_ProgramBlob.ResizeUninitialized(decompressedSize))
            {
                size_t sourceSize = compressedSize;
                size_t produced = decompressedSize;
                if (!codec->Decompress(programs.blob.data() + offset, &sourceSize, m_ProgramBlob.data(), &produced) ||
                    produced != decompressedSize)
                {
                    // Part of a blob would parse as entries: keep none of it.
                    m_ProgramBlob.Free();
                    LogMessage("The shader's program data could not be decompressed", 0, __FILE__, __LINE__, 1, this,
                               GetInstanceId());
                }
            }
        }
    }
    DestroyCodec(codec);
}

// The blob starts with a 4-byte count, then one 8-byte pair per entry: offset from the blob's
// start, and size. In a 100-byte blob with count 2, entry 1 is read at byte 12; the pair (60, 40)
// ends at 100 and is accepted, (60, 41) is not. The returned pointer is valid until the blob is
// freed or reloaded, and building the shader frees it.
bool Shader::GetProgramBlobEntry(uint32_t index, const uint8_t** data, uint32_t* size) const
{
    *data = nullptr;
    *size = 0;
    const uint64_t blobSize = m_ProgramBlob.size();
    if (blobSize < 4)
        return false;
    uint32_t count;
    std::memcpy(&count, m_ProgramBlob.data(), 4);
    // In 32 bits a count of 0x20000000 times 8 would wrap to 0 and pass the size check.
    if (index >= count || 4 + 8 * uint64_t(count) > blobSize)
        return false;
    uint32_t entry[2];
    std::memcpy(entry, m_ProgramBlob.data() + 4 + 8 * uint64_t(index), 8);
    if (uint64_t(entry[0]) + entry[1] > blobSize)
        return false;
    *data = m_ProgramBlob.data() + entry[0];
    *size = entry[1];
    return true;
}

Shader* GetDefaultShader()
{
    return s_DefaultShader;
}

Shader* LoadDefaultShader()
{
    // A failed lookup is not remembered, so the next call tries again.
    if (!s_DefaultShader)
    {
        if (BuiltinResourceTable* table = GetBuiltinResourceTable())
        {
            SceneObject* found = table->GetResource(Shader::GetClassTypeInfo(), kDefaultShaderName);
            s_DefaultShader = found ? static_cast<Shader*>(found) : nullptr;
        }
        // From now on this object counts as shared, even for the default shader itself:
        // ReleaseOwnRuntimeShader leaves it alone and IsSupported is false for that shader.
        if (s_DefaultShader)
            s_DefaultRuntimeShader = s_DefaultShader->GetRuntimeShader();
    }
    return s_DefaultShader;
}

Shader* LoadSecondBuiltinShader()
{
    if (!s_SecondBuiltinShader)
    {
        if (BuiltinResourceTable* table = GetBuiltinResourceTable())
        {
            SceneObject* found = table->GetResource(Shader::GetClassTypeInfo(), kSecondBuiltinShaderName);
            s_SecondBuiltinShader = found ? static_cast<Shader*>(found) : nullptr;
        }
    }
    return s_SecondBuiltinShader;
}

RuntimeShader* GetDefaultRuntimeShader()
{
    return s_DefaultRuntimeShader;
}

void Shader::ForgetRuntimeShaderForShutdown()
{
    m_RuntimeShader = nullptr;
    m_TaggedPass = nullptr;
    m_TaggedPassIndex = 0;
}

void ReleaseDefaultRuntimeShader()
{
    RuntimeShader* runtime = s_DefaultRuntimeShader;
    s_DefaultRuntimeShader = nullptr;
    // The default shader lets go of the pointer before the object is destroyed, so it keeps no
    // pointer to freed memory.
    if (s_DefaultShader)
        s_DefaultShader->ForgetRuntimeShaderForShutdown();
    DestroyRuntimeShader(runtime);
    s_GlobalMaximumLodSet = false;
}

ShaderPass* GetDefaultShaderFirstPass()
{
    if (s_DefaultShaderFirstPassOverride)
        return s_DefaultShaderFirstPassOverride;
    const RuntimeShader* runtime = s_DefaultRuntimeShader;
    if (!s_DefaultShader || !runtime || runtime->GetSubShaders().empty())
        return nullptr;
    const SubShader& first = *runtime->GetSubShaders()[0];
    return first.passes.empty() ? nullptr : first.passes[0];
}

void SetDefaultShaderForTesting(Shader* shader, ShaderPass* firstPass)
{
    s_DefaultShader = shader;
    s_DefaultShaderFirstPassOverride = shader ? firstPass : nullptr;
    s_DefaultRuntimeShader = shader ? shader->GetRuntimeShader() : nullptr;
}

// The index counts passes within the sub-shader that holds the match, not over all of them. For
// entry 8, a third pass tagged "meta" in the second sub-shader gives index 2.
ShaderPass* FindPassWithModeTag(const RuntimeShader* runtime, int32_t modeEntry, int32_t* passIndex)
{
    *passIndex = 0;
    if (!runtime || modeEntry < 0 || modeEntry >= kPassModeCount)
        return nullptr;
    for (const SubShader* subShader : runtime->GetSubShaders())
    {
        for (uint32_t i = 0; i < subShader->passes.size(); ++i)
        {
            ShaderPass* pass = subShader->passes[i];
            const auto mode = pass->GetTags().find(ShaderTagRegistry::kPassModeTag);
            if (mode != pass->GetTags().end() &&
                CompareCStringsIgnoreCase(ShaderTagRegistry::GetName(mode->second).c_str(),
                                          kPassModeNames[modeEntry]) == 0)
            {
                *passIndex = int32_t(i);
                return pass;
            }
        }
    }
    return nullptr;
}

int32_t GetGlobalMaximumShaderLOD()
{
    return s_GlobalMaximumLod;
}

void SetGlobalMaximumShaderLOD(int32_t lod)
{
    if (lod == s_GlobalMaximumLod)
        return;
    // Stored before the loop, so code that asks for the limit during reselection gets the new
    // value. Tagged passes need no update: they are searched over all sub-shaders, whichever is
    // active.
    s_GlobalMaximumLod = lod;
    DynamicArray<SceneObject*> shaders{MemoryCategory::Temporary};
    CollectObjectsOfClass(Shader::GetClassTypeInfo(), shaders, false);
    for (SceneObject* object : shaders)
        if (RuntimeShader* runtime = static_cast<Shader*>(object)->GetRuntimeShader())
            runtime->SelectSubShader(nullptr);
}

// The text belongs to the shader being built, so use it at once and do not keep the pointer.
const char* GetShaderBeingBuiltName()
{
    return s_ShaderBeingBuilt ? s_ShaderBeingBuilt->GetShaderName().c_str() : "";
}

void SetForgetShaderInMaterialsHook(ForgetShaderInMaterialsHook hook)
{
    s_ForgetShaderInMaterials = hook;
}

void ForgetShaderInMaterials(Shader* shader)
{
    // Until a hook is installed there is nothing to tell, and the call does nothing.
    if (s_ForgetShaderInMaterials)
        s_ForgetShaderInMaterials(shader);
}

void QueueShaderForRefresh(Shader* shader)
{
    QueueShader(s_RefreshQueue, shader);
}

void QueueShaderForReset(Shader* shader)
{
    QueueShader(s_ResetQueue, shader);
}

void CopyShaderQueuesForTesting(DynamicArray<InstanceId>& reset, DynamicArray<InstanceId>& refresh)
{
    ScopedLock lock(s_ShaderQueueLock);
    reset = s_ResetQueue;
    refresh = s_RefreshQueue;
}

void Shader::RefreshFromQueue(DynamicArray<InstanceId>& resetQueue)
{
    if (!m_RuntimeShader || m_RuntimeShader == s_DefaultRuntimeShader)
        return;
    m_RuntimeShader->PruneSubShaders();
    // Pruning may have removed the pass this points to. It cannot add one, so a shader without a
    // tagged pass needs no new search.
    if (m_TaggedPass)
        UpdateTaggedPass();
    // Goes straight into the queue handed in, since ProcessShaderQueues already holds the lock.
    // Its reset loop runs next, so the shader is reset in the same drain.
    if (m_RuntimeShader->GetSubShaderCount() == 0)
        AppendToQueue(resetQueue, GetInstanceId());
}

// An id queued twice does no harm: the second call finds the default in place and returns.
void Shader::ResetFromQueue()
{
    if (!m_RuntimeShader || m_RuntimeShader == s_DefaultRuntimeShader)
        return;
    ReleaseOwnRuntimeShader();
    m_RuntimeShader = s_DefaultRuntimeShader;
    m_TaggedPass = nullptr;
    m_TaggedPassIndex = 0;
}

void ProcessShaderQueues()
{
    ScopedLock lock(s_ShaderQueueLock);
    if (s_ResetQueue.empty() && s_RefreshQueue.empty())
        return;
    // A refresh may append to the reset queue but must not append to this one, as growing it would
    // invalidate the running loop.
    for (InstanceId id : s_RefreshQueue)
        if (Shader* shader = FindOrLoadShader(id))
            shader->RefreshFromQueue(s_ResetQueue);
    s_RefreshQueue.Free();
    for (InstanceId id : s_ResetQueue)
        if (Shader* shader = FindOrLoadShader(id))
            shader->ResetFromQueue();
    s_ResetQueue.Free();
    // Runs last, after passes may have been destroyed, so that materials drop cached passes; null
    // stands for all materials.
    ForgetShaderInMaterials(nullptr);
}
