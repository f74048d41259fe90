/*
 * Manages a shader's parsed form and its decompressed program blob, along with the default shader
 * and the queues of shaders awaiting reset or refresh. LoadProgramBlob picks the platform matching
 * the active device, checks that platform's range and unpacks it; GetProgramBlobEntry then hands
 * out single entries from the result. Sizes and offsets from the stored data are compared in 64
 * bits before use. The parsed form can be released before the shader itself dies, after which
 * ParsedFormFor substitutes the caller's spare.
 */
#include "gfx/shaders/Shader.h"

#include "app/FatalError.h"
#include "core/files/compression/CompressionCodecs.h"
#include "core/log/LogMessage.h"
#include "core/memory/Allocation.h"
#include "core/threads/CriticalSection.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/shaders/GraphicsCaps.h"
#include "gfx/shaders/ShaderPlatforms.h"

#include <cstdio>
#include <cstring>
#include <new>

GANNET_DEFINE_TRANSFER_ENTRIES(Shader)

Shader::Shader(MemoryCategory category, int32_t creationMode) : Asset(category, creationMode)
{
    void* memory = AllocateTagged(sizeof(StoredShader), kShaderDataCategory, 16, __FILE__, __LINE__);
    if (memory)
        m_Serialized = new (memory) StoredShader();
}

Shader::~Shader()
{
    // Does nothing when the parsed form was already released.
    ReleaseParsedForm();
}

void Shader::ReleaseParsedForm()
{
    if (!m_Serialized)
        return;
    m_Serialized->~StoredShader();
    FreeTagged(m_Serialized, kShaderDataCategory);
    // Clearing the pointer makes a second release harmless and is what ParsedFormFor tests.
    m_Serialized = nullptr;
}

// The returned reference may be the caller's spare, so it must not be kept beyond the spare's
// lifetime.
StoredShader& Shader::ParsedFormFor(StoredShader& spare, bool writing)
{
    if (m_Serialized)
        return *m_Serialized;
    // Only the file tools write shaders, and they do so before any build; a
    // later write still makes a readable object, with an empty parsed form.
    if (writing)
        LogMessageOnce(String("A shader was written after its parsed form was released; its parsed form is empty"),
                       1, this);
    return spare;
}

// An answer of 0 can mean a match, no usable device or no match, and only the last is logged. An
// empty list also gives 0, so the caller has to rule that out first.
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
    // The old blob goes first, so every failure below leaves the shader with an empty blob, not a
    // stale one.
    m_ProgramBlob.Free();
    if (programs.platforms.empty())
        return;
    Decompressor* codec = CreateDecompressor(kCompressionLz4HC, MemoryCategory::Temporary);
    const uint32_t index = SelectShaderPlatformIndex(programs.platforms);
    const uint32_t blobSize = programs.blob.size();
    // The lists run parallel by platform but are stored separately, so the index is checked
    // against each one.
    if (codec && index < programs.offsets.size() && index < programs.compressedSizes.size() &&
        index < programs.decompressedSizes.size() && index < programs.platforms.size())
    {
        const uint32_t offset = programs.offsets[index];
        const uint32_t compressedSize = programs.compressedSizes[index];
        const uint32_t decompressedSize = programs.decompressedSizes[index];
        // The sum is formed in 64 bits: offset 16 with size 0xFFFFFFF8 would wrap to 8 in 32 bits
        // and pass. For the expansion limit below, 100 compressed bytes allow at most 25516
        // decompressed ones.
        if (offset < blobSize && uint64_t(offset) + compressedSize <= blobSize && compressedSize != 0 &&
            decompressedSize != 0)
        {
            // An LZ4 block expands at most 255 times plus a few bytes: a larger
            // stated size is corrupt and must not decide how much is allocated.
            if (uint64_t(decompressedSize) > 255ull * compressedSize + 16)
            {
                LogMessage("The shader's program data states a decompressed size its compressed data cannot have", 0,
                           __FILE__, __LINE__, 1, this, GetInstanceId());
            }
            else if (m_ProgramBlob.ResizeUninitialized(decompressedSize))
            {
                // Both sizes are passed by address. A produced size other than the stated one
                // counts as failure, even if the codec reports success.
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

// The blob starts with a count, followed by one offset and size pair per entry, with offsets
// measured from the blob's start. The pointer handed out refers to the shader's own blob and is
// invalid once that is loaded again. On failure the outputs are null and 0.
bool Shader::GetProgramBlobEntry(uint32_t index, const uint8_t** data, uint32_t* size) const
{
    *data = nullptr;
    *size = 0;
    const uint64_t blobSize = m_ProgramBlob.size();
    if (blobSize < 4)
        return false;
    uint32_t count;
    std::memcpy(&count, m_ProgramBlob.data(), 4);
    // The whole table must fit, not just the wanted pair: a count of 3 needs 28 bytes. The pair
    // for index 2 is then read at byte 20.
    if (index >= count || 4 + 8 * uint64_t(count) > blobSize)
        return false;
    uint32_t entry[2];
    std::memcpy(entry, m_ProgramBlob.data() + 4 + 8 * uint64_t(index), 8);
    // The end is computed in 64 bits so that a large offset and size cannot wrap to a small sum.
    if (uint64_t(entry[0]) + entry[1] > blobSize)
        return false;
    *data = m_ProgramBlob.data() + entry[0];
    *size = entry[1];
    return true;
}

namespace
{

// Plain pointers without ownership: nothing here deletes the shader or its pass.
Shader* s_DefaultShader = nullptr;
ShaderPass* s_DefaultShaderFirstPass = nullptr;

// The shader queues are filled wherever variants are chosen and drained on the
// main thread; one lock guards both.
CriticalSection s_ShaderQueueLock;
// The queues hold instance ids, not pointers, so an entry does not dangle if its shader is
// destroyed before the queue is drained.
DynamicArray<InstanceId> s_ResetQueue{kShaderArrayCategory};
DynamicArray<InstanceId> s_RefreshQueue{kShaderArrayCategory};

// A null shader is queued as id 0, and a shader queued twice appears twice; whoever drains the
// queue has to expect both.
void QueueShader(DynamicArray<InstanceId>& queue, Shader* shader)
{
    ScopedLock lock(s_ShaderQueueLock);
    // Doubles the capacity when full, from 0 to 1, 2, 4 and so on, so repeated pushes rarely
    // reallocate.
    if (queue.size() == queue.capacity())
        queue.Reserve(queue.capacity() ? queue.capacity() * 2 : 1);
    queue.PushBack(shader ? shader->GetInstanceId() : 0);
}

} // namespace

// Loads nothing despite its name: it returns the pointer set earlier, or null.
Shader* LoadDefaultShader()
{
    return s_DefaultShader;
}

ShaderPass* GetDefaultShaderFirstPass()
{
    // The pass is given out only together with a default shader, so a pass set without one stays
    // hidden.
    return s_DefaultShader ? s_DefaultShaderFirstPass : nullptr;
}

void SetDefaultShaderForTesting(Shader* shader, ShaderPass* firstPass)
{
    s_DefaultShader = shader;
    s_DefaultShaderFirstPass = firstPass;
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
    // One lock spans both copies, so they show the two queues at the same moment.
    ScopedLock lock(s_ShaderQueueLock);
    reset = s_ResetQueue;
    refresh = s_RefreshQueue;
}
