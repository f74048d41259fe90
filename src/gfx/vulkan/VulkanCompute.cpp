/*
 * Runs compute work on Vulkan: it makes programs and buffers, collects the bindings of a dispatch
 * and records it. UpdateComputeConstantBuffers comes first, then SetComputeResources, then a
 * dispatch; both setters clear the shared compute binding state, and the second puts the constant
 * buffers back from a list the first one filled. The pipeline is made at the first dispatch,
 * because its layouts are derived from what is bound by then. A binding number out of range raises
 * a flag that makes later dispatches do nothing. Copies and dispatches go into the primary command
 * buffer inside a SuspensionScope.
 */
#include "gfx/vulkan/VulkanCompute.h"

#include "core/log/LogMessage.h"
#include "core/memory/NewTagged.h"
#include "gfx/device/ComputeDeviceTypes.h"
#include "gfx/device/DeviceTypes.h"
#include "gfx/vulkan/VulkanBuffers.h"
#include "gfx/vulkan/VulkanCommandBuffers.h"
#include "gfx/vulkan/VulkanConstantBuffers.h"
#include "gfx/vulkan/VulkanContext.h"
#include "gfx/vulkan/VulkanGraphicsDevice.h"
#include "gfx/vulkan/VulkanPipelineState.h"
#include "gfx/vulkan/VulkanPrograms.h"
#include "gfx/vulkan/VulkanResourceFactory.h"
#include "gfx/vulkan/VulkanSamplers.h"
#include "gfx/vulkan/VulkanTextures.h"
#include "platform/vulkan/VulkanLoader.h"

#include <algorithm>
#include <cstring>

VulkanComputeProgram::~VulkanComputeProgram()
{
    // The GPU may still be running a dispatch with this pipeline, and Vulkan forbids destroying
    // objects in use, so the whole device is drained first. This makes deleting a program
    // expensive.
    if (device && vk().vkDeviceWaitIdle)
        vk().vkDeviceWaitIdle(device);
    // Each handle is tested because a program can die half built: without a module when its
    // creation failed, or without pipeline and layouts when it was never dispatched.
    if (pipeline)
        vk().vkDestroyPipeline(device, pipeline, nullptr);
    if (layout.pipelineLayout)
        vk().vkDestroyPipelineLayout(device, layout.pipelineLayout, nullptr);
    for (VkDescriptorSetLayout setLayout : layout.setLayouts)
        if (setLayout)
            vk().vkDestroyDescriptorSetLayout(device, setLayout, nullptr);
    if (module)
        vk().vkDestroyShaderModule(device, module, nullptr);
}

// Makes only the shader module; layouts and pipeline wait for EnsureComputePipeline. The bytes are
// copied into the program, so the caller may free its own after the call. Returns null for empty
// code or when the program or its module cannot be made. The caller owns the result and gives it
// back through DestroyComputeProgram.
VulkanComputeProgram* CreateComputeProgram(VkDevice device, const uint8_t* code, size_t size)
{
    if (!code || size == 0)
        return nullptr;
    auto* program = NewTagged<VulkanComputeProgram>(kGraphicsDeviceCategory, device);
    if (!program)
        return nullptr;
    program->code.assign(code, code + size);
    program->module = CreateShaderModule(device, program->code.data(), program->code.size());
    if (!program->module)
    {
        DeleteTagged(program, kGraphicsDeviceCategory);
        return nullptr;
    }
    return program;
}

void DestroyComputeProgram(VulkanComputeProgram*& program)
{
    DeleteTagged(program, kGraphicsDeviceCategory);
    program = nullptr;
}

namespace
{

// The layout type of what is bound: constant buffers take dynamic offsets,
// as the graphics programs' do.
int32_t LayoutTypeOf(int32_t kind)
{
    // In Vulkan's numbering, type 6 becomes 8, while a storage buffer, type 7, passes unchanged.
    return kind == VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER ? VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC : kind;
}

bool LogFailure(const char* what, VkResult result)
{
    LogFormat("Vulkan: a compute %s cannot be made: %s (%d)\n", what, VulkanResultName(result), int(result));
    return false;
}

} // namespace

// Returns the program's pipeline, making it on the first call from the kinds of resource bound in
// the state. The result is kept, so the bindings present at that first call fix the layouts for
// the program's life, and later dispatches must bind the same kinds at the same places. Returns
// null after logging when a Vulkan object cannot be made; the pipeline then stays null and the
// next dispatch tries again.
VkPipeline EnsureComputePipeline(VulkanComputeProgram& program, const DescriptorBindingState& state)
{
    if (program.pipeline)
        return program.pipeline;
    const VkDevice device = program.device;
    DescriptorProgramLayout& layout = program.layout;
    // Stays -1 when nothing is bound, which skips the loop below and gives a set count of 0.
    int32_t highest = -1;
    for (uint32_t s = 0; s < kDescriptorSetCount; ++s)
        for (uint32_t b = 0; b < kDescriptorBindingCount; ++b)
            if (state.sets[s].entries[b].kind != 0)
                highest = int32_t(s);
    // Sets are numbered by position in the pipeline layout, so gaps need a layout too. With
    // resources in sets 0 and 2 only, highest is 2 and three layouts are made, the one for set 1
    // having no bindings.
    for (int32_t s = 0; s <= highest; ++s)
    {
        // A set layout left from an earlier attempt that failed further on is used again.
        if (layout.setLayouts[s])
            continue;
        VkDescriptorSetLayoutBinding bindings[kDescriptorBindingCount];
        uint32_t count = 0;
        for (uint32_t b = 0; b < kDescriptorBindingCount; ++b)
        {
            const int32_t kind = state.sets[s].entries[b].kind;
            if (kind == 0)
                continue;
            const int32_t type = LayoutTypeOf(kind);
            bindings[count++] = {b, type, 1, VK_SHADER_STAGE_COMPUTE_BIT, nullptr};
            // Counted and stored under the converted type, so a constant buffer is entered as a
            // dynamic one, in agreement with the layout made from the same bindings.
            layout.typeCounts[s][type] += 1;
            layout.bindingTypes[s][b] = uint32_t(type);
            // Bindings are visited in rising order, so the last write leaves the highest one in
            // use.
            layout.highestBinding[s] = b;
        }
        const VkDescriptorSetLayoutCreateInfo info = {VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO, nullptr, 0,
                                                      count, count ? bindings : nullptr};
        const VkResult result = vk().vkCreateDescriptorSetLayout(device, &info, nullptr, &layout.setLayouts[s]);
        if (result != VK_SUCCESS)
        {
            layout.setLayouts[s] = nullptr;
            LogFailure("descriptor-set layout", result);
            return nullptr;
        }
    }
    layout.setCount = uint32_t(highest + 1);
    if (!layout.pipelineLayout)
    {
        const VkPipelineLayoutCreateInfo info = {VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO, nullptr, 0,
                                                 layout.setCount, layout.setLayouts, 0, nullptr};
        const VkResult result = vk().vkCreatePipelineLayout(device, &info, nullptr, &layout.pipelineLayout);
        if (result != VK_SUCCESS)
        {
            layout.pipelineLayout = nullptr;
            LogFailure("pipeline layout", result);
            return nullptr;
        }
    }
    VkComputePipelineCreateInfo info = {};
    info.sType = VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO;
    info.stage = {VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO, nullptr, 0, VK_SHADER_STAGE_COMPUTE_BIT,
                  program.module, kVulkanShaderEntryPoint, nullptr};
    info.layout = layout.pipelineLayout;
    // No base pipeline: -1 is the index that names none.
    info.basePipelineIndex = -1;
    const VkResult result = vk().vkCreateComputePipelines(device, nullptr, 1, &info, nullptr, &program.pipeline);
    if (result != VK_SUCCESS)
    {
        program.pipeline = nullptr;
        LogFailure("pipeline", result);
    }
    return program.pipeline;
}

// Makes the binding state follow the program's layouts before its descriptor sets are written. It
// needs the layouts EnsureComputePipeline fills in, so it runs after that call. The dirty mask
// gets one bit for each set: a set count of 3 gives 8 - 1 = 7, marking sets 0, 1 and 2.
void ApplyComputeLayout(DescriptorBindingState& state, const VulkanComputeProgram& program)
{
    LoadProgramLayout(state, program.layout);
    // Every set is written for the dispatch.
    state.dirtyMask = (1u << state.setCount) - 1u;
}

// ---- compute buffers ----------------------------------------------------------------------------

VulkanComputeBuffer::~VulkanComputeBuffer()
{
    // Either can be null: a buffer without counter flags has no counter, and a failed creation may
    // have neither part.
    ReleaseResource(storage);
    ReleaseResource(counter);
}

// Makes the storage and, when the flags ask for a counter, a separate 4-byte buffer for it. The
// counter is bound as a storage buffer of its own, which is why it has the storage usage too. The
// result is all or nothing: if a needed part is missing, the object is deleted, its destructor
// releases the other part, and null comes back.
VulkanComputeBuffer* CreateComputeBuffer(const VulkanBufferFactory& factory, uint64_t size, uint32_t flags)
{
    auto* buffer = NewTagged<VulkanComputeBuffer>(kGraphicsDeviceCategory);
    if (!buffer)
        return nullptr;
    buffer->flags = flags;
    buffer->size = size;
    VkFlags usage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT |
                    VK_BUFFER_USAGE_STORAGE_BUFFER_BIT;
    // Vulkan reads dispatch arguments only from buffers made with this usage, so it has to be
    // decided at creation. GetIndirectArguments tests the same flag later.
    if (flags & kComputeBufferIndirectFlag)
        usage |= VK_BUFFER_USAGE_INDIRECT_BUFFER_BIT;
    buffer->storage = factory.CreateBuffer(size, usage, false, false);
    if (buffer->storage && (flags & kComputeBufferCounterFlags))
        buffer->counter = factory.CreateBuffer(4,
                                               VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT |
                                                   VK_BUFFER_USAGE_STORAGE_BUFFER_BIT,
                                               false, false);
    if (!buffer->storage || ((flags & kComputeBufferCounterFlags) && !buffer->counter))
    {
        DeleteTagged(buffer, kGraphicsDeviceCategory);
        return nullptr;
    }
    return buffer;
}

// Accepts both a compute buffer, whose storage it returns, and a plain buffer, which it returns
// itself. Null or a resource of another type gives null, so the result of a failed lookup can be
// passed straight in.
VulkanBuffer* GetComputeStorage(VulkanResource* resource)
{
    if (auto* compute = dynamic_cast<VulkanComputeBuffer*>(resource))
        return compute->storage;
    return dynamic_cast<VulkanBuffer*>(resource);
}

// Stricter than GetComputeStorage: plain buffers and compute buffers made without the indirect
// flag give null, and the indirect dispatch is then not recorded.
VulkanBuffer* GetIndirectArguments(VulkanResource* resource)
{
    auto* compute = dynamic_cast<VulkanComputeBuffer*>(resource);
    return compute && (compute->flags & kComputeBufferIndirectFlag) ? compute->storage : nullptr;
}

// ---- device operations --------------------------------------------------------------------------

namespace
{

VulkanComputeBuffer* FindCompute(VulkanResourceFactory& factory, int32_t handle)
{
    return dynamic_cast<VulkanComputeBuffer*>(FindComputeBuffer(factory, handle));
}

// Transfer writes are covered as well as shader writes, because the counter copy ends with this
// barrier too. It is recorded after the command whose results it makes visible; commands recorded
// before it are the ones it waits for.
void BarrierAfterCompute(VkCommandBuffer commandBuffer)
{
    // Later draws, copies and indirect commands read what the dispatch wrote.
    const VkMemoryBarrier barrier = {VK_STRUCTURE_TYPE_MEMORY_BARRIER, nullptr,
                                     VK_ACCESS_SHADER_WRITE_BIT | VK_ACCESS_TRANSFER_WRITE_BIT,
                                     VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_SHADER_READ_BIT};
    vk().vkCmdPipelineBarrier(commandBuffer, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT | VK_PIPELINE_STAGE_TRANSFER_BIT,
                              VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0, 1, &barrier, 0, nullptr, 0, nullptr);
}

// Set and binding numbers come from the caller: only sets 0..7 with
// bindings 0..31 exist.
bool IsValidBindingWord(uint32_t word)
{
    return SetOfWord(word) < kDescriptorSetCount && BindingOfWord(word) < kDescriptorBindingCount;
}

} // namespace

void* VulkanGraphicsDevice::CreateComputeProgram(void** result, const uint8_t* bytes, int32_t size)
{
    // The size is tested before the cast, as a negative one would turn into a huge size_t. The
    // global qualifier picks the free function, which the method of the same name hides.
    VulkanComputeProgram* program =
        size > 0 ? ::CreateComputeProgram(m_Context->device, bytes, size_t(size)) : nullptr;
    if (result)
        *result = program;
    return program;
}

void VulkanGraphicsDevice::DeleteComputeProgram(void* handleBlock)
{
    auto* program = static_cast<VulkanComputeProgram*>(handleBlock);
    // Only the local copy of the pointer is nulled; the caller's handle is dangling from here on.
    DestroyComputeProgram(program);
}

// SetUpComputeBuffer reports nothing, so success is read from the table: the handle is returned if
// a buffer is now found under it, otherwise 0. A failed attempt still uses up its number.
int32_t VulkanGraphicsDevice::CreateComputeBufferHandle(const ComputeBufferDescription& description)
{
    const int32_t handle = m_NextComputeHandle++;
    SetUpComputeBuffer(handle, description.count, description.stride, description.type);
    return FindCompute(*m_Resources, handle) ? handle : 0;
}

void VulkanGraphicsDevice::SetUpComputeBuffer(int32_t handle, int32_t count, int32_t stride, int32_t type)
{
    // Whatever the handle named before goes first, so a call with a count or stride of 0 or less
    // leaves the handle without a buffer.
    ReleaseComputeBuffer(handle);
    if (count <= 0 || stride <= 0)
        return;
    // The factors are widened before multiplying: 70000 elements of 70000 bytes are 4900000000
    // bytes, more than 32 bits hold. The type's bits are taken over as the buffer's flags.
    if (VulkanComputeBuffer* buffer =
            ::CreateComputeBuffer(*m_BufferFactory, uint64_t(count) * uint64_t(stride), uint32_t(type)))
        InsertComputeBuffer(*m_Resources, handle, buffer);
}

// Removes the buffer from the random-write targets and from both the graphics and the compute
// binding state, and then releases it. The order matters, since those places are searched by the
// pointers of the buffer and its parts, which must still be valid.
void VulkanGraphicsDevice::UnbindComputeBuffer(int32_t handle)
{
    if (VulkanComputeBuffer* buffer = FindCompute(*m_Resources, handle))
    {
        m_RenderState->ClearRandomWriteObject(buffer);
        for (DescriptorBindingState* state : {m_RenderState->descriptors, m_ComputeDescriptors})
            if (state)
            {
                UnbindStorageBuffer(*state, buffer->storage);
                UnbindStorageBuffer(*state, buffer->counter);
            }
    }
    ReleaseComputeBuffer(handle);
}

void VulkanGraphicsDevice::ReleaseComputeBuffer(int32_t handle)
{
    VulkanResource* buffer = FindComputeBuffer(*m_Resources, handle);
    if (!buffer)
        return;
    // Taken out of the table before the reference is dropped, so that no lookup can return a
    // released buffer.
    EraseComputeBuffer(*m_Resources, handle);
    ReleaseResource(buffer);
}

intptr_t VulkanGraphicsDevice::GetComputeBufferNativeHandle(int32_t handle)
{
    VulkanBuffer* storage = GetComputeStorage(FindComputeBuffer(*m_Resources, handle));
    return storage ? intptr_t(uint32_t(reinterpret_cast<uintptr_t>(storage->buffer))) : 0;
}

bool VulkanGraphicsDevice::UploadToDeviceBuffer(VulkanBuffer& buffer, const void* data, uint64_t size, uint64_t offset)
{
    // Vulkan allows buffer copies only outside a render pass, so the scope is opened before the
    // primary command buffer is fetched and lasts until the upload has been recorded.
    SuspensionScope scope(*this, true);
    return buffer.Upload(data, size, offset, Primary(), m_BufferFactory);
}

// Writes from the start of the buffer and returns the bytes taken, cut to the buffer's size: 100
// bytes for a buffer of 64 write 64 and return 64. Returns 0 for an unknown handle, missing data,
// a size of 0 or less, or a failed upload.
int32_t VulkanGraphicsDevice::SetComputeBufferBytes(int32_t handle, const void* data, int32_t size)
{
    VulkanComputeBuffer* buffer = FindCompute(*m_Resources, handle);
    if (!buffer || !data || size <= 0)
        return 0;
    const uint64_t count = std::min(uint64_t(size), buffer->size);
    return UploadToDeviceBuffer(*buffer->storage, data, count, 0) ? int32_t(count) : 0;
}

void VulkanGraphicsDevice::SetComputeBufferCounter(int32_t handle, uint32_t value)
{
    VulkanComputeBuffer* buffer = FindCompute(*m_Resources, handle);
    if (buffer && buffer->counter)
        UploadToDeviceBuffer(*buffer->counter, &value, 4, 0);
}

void VulkanGraphicsDevice::CopyComputeBufferCounter(int32_t source, int32_t destination, uint32_t byteOffset)
{
    VulkanComputeBuffer* from = FindCompute(*m_Resources, source);
    VulkanComputeBuffer* to = FindCompute(*m_Resources, destination);
    // The sum is made in 64 bits, so an offset near the 32-bit limit cannot wrap round to a small
    // number. With a destination of 16 bytes, offset 12 passes and 13 does not.
    if (!from || !to || !from->counter || uint64_t(byteOffset) + 4 > to->size)
        return;
    SuspensionScope scope(*this, true);
    const VkCommandBuffer commandBuffer = Primary();
    const VkBufferCopy region = {0, byteOffset, 4};
    vk().vkCmdCopyBuffer(commandBuffer, from->counter->GetHandle(), to->storage->GetHandle(), 1, &region);
    BarrierAfterCompute(commandBuffer);
}

// Reads the buffer back synchronously by copying it to host memory on the GPU, and returns the
// bytes copied or 0 on failure. It waits twice, so it stalls the caller: the first wait completes
// earlier work and frees the shared read-back buffer for reuse, the second completes the copy
// itself before the memory is read.
int32_t VulkanGraphicsDevice::GetComputeBufferBytes(int32_t handle, void* destination, int32_t size)
{
    VulkanComputeBuffer* buffer = FindCompute(*m_Resources, handle);
    if (!buffer || !destination || size <= 0)
        return 0;
    // No more than the buffer holds is copied.
    const uint64_t count = std::min(uint64_t(size), buffer->size);
    FinishAndWaitOutsideRenderPass();
    VulkanBuffer* readback = m_CommandBuffer->ReserveReadback(*m_Resources, count);
    if (!readback)
        return 0;
    {
        // The inner block closes the scope before the second wait submits the copy.
        SuspensionScope scope(*this, true);
        const VkBufferCopy region = {0, 0, count};
        vk().vkCmdCopyBuffer(Primary(), buffer->storage->GetHandle(), readback->buffer, 1, &region);
    }
    FinishAndWaitOutsideRenderPass();
    int32_t copied = 0;
    if (void* mapped = MapAllocationForRead(m_Context->device, readback->allocation, kMemoryAccessRead))
    {
        std::memcpy(destination, mapped, size_t(count));
        copied = int32_t(count);
    }
    return copied;
}

// Binds one buffer on top of what the state already holds. An unknown handle leaves the slot as it
// was, but a binding number out of range raises the flag even then, and it stays up until the next
// SetComputeResources.
void VulkanGraphicsDevice::BindComputeBuffer(uint32_t word, int32_t handle)
{
    VulkanBuffer* storage = GetComputeStorage(FindComputeBuffer(*m_Resources, handle));
    if (!IsValidBindingWord(word))
    {
        LogFormat("Vulkan: compute binding %u of set %u does not exist; the dispatch is skipped\n", BindingOfWord(word),
                  SetOfWord(word));
        m_ComputeBindingRefused = true;
        return;
    }
    if (storage)
        BindStorageBufferSlot(*m_ComputeDescriptors, storage, word);
}

void VulkanGraphicsDevice::CreateComputeConstantBuffers(int32_t count, const int32_t* byteSizes, void** handles)
{
    // A size of 0 or less gives a null handle, which the update and destroy methods skip, so the
    // arrays keep their positions.
    for (int32_t i = 0; i < count; ++i)
        handles[i] = byteSizes[i] > 0 ? CreateStandaloneConstantBuffer(*m_ConstantBuffers, uint32_t(byteSizes[i]))
                                      : nullptr;
}

void VulkanGraphicsDevice::DestroyComputeConstantBuffers(int32_t count, void* const* handles)
{
    for (int32_t i = 0; i < count; ++i)
    {
        auto* record = static_cast<ConstantBufferRecord*>(handles[i]);
        if (!record)
            continue;
        // Nothing binds it any more: neither the next dispatch nor the state.
        for (uint32_t k = 0; k < m_ComputeConstantBuffers.size();)
        {
            // After an erase the next element sits at the same index, so k moves on only when
            // nothing was removed.
            if (m_ComputeConstantBuffers.data()[k].buffer == record)
                m_ComputeConstantBuffers.Erase(m_ComputeConstantBuffers.data() + k, m_ComputeConstantBuffers.data() + k + 1);
            else
                ++k;
        }
        for (DescriptorSetState& set : m_ComputeDescriptors->sets)
            for (uint32_t b = 0; b < kDescriptorBindingCount; ++b)
                if (set.entries[b].resource == record)
                {
                    // The cached descriptor set is dropped along with the binding, because it
                    // still refers to the buffer about to be destroyed.
                    set.usedMask &= ~(1u << b);
                    set.cachedSet = nullptr;
                }
        DestroyStandaloneConstantBuffer(*m_ConstantBuffers, record);
    }
}

// Starts the bindings of a new dispatch: it clears the state and the list, uploads the buffers
// marked dirty and binds each usable one. A null handle or a slot of -1 is passed over. Without a
// slot table, the index itself is the slot. A slot out of range ends the call and blocks
// dispatches until a later call clears the flag.
void VulkanGraphicsDevice::UpdateComputeConstantBuffers(int32_t count, void* const* handles, uint32_t dirtyMask,
                                                        int32_t totalSize, const uint8_t* data,
                                                        const int32_t* byteSizes, const int32_t* offsets,
                                                        const int32_t* slots)
{
    ResetDescriptorBindingState(*m_ComputeDescriptors);
    m_ComputeConstantBuffers.ResizeUninitialized(0);
    m_ComputeConstantsRefused = false;
    // The dirty mask has 32 bits, one for each buffer, and a shift by 32 or more would be
    // undefined.
    for (int32_t i = 0; i < count && i < 32; ++i)
    {
        auto* record = static_cast<ConstantBufferRecord*>(handles[i]);
        const int32_t slot = slots ? slots[i] : i;
        if (!record || slot == -1)
            continue;
        if (!IsValidBindingWord(uint32_t(slot)))
        {
            LogFormat("Vulkan: compute binding %u of set %u does not exist; the dispatch is skipped\n",
                      BindingOfWord(uint32_t(slot)), SetOfWord(uint32_t(slot)));
            m_ComputeConstantsRefused = true;
            return;
        }
        // A buffer that is not dirty keeps its earlier bytes but is still bound below. For a dirty
        // one, offset 48 and size 32 end at 80, so with a total of 64 the upload is refused and
        // the old bytes stay.
        if ((dirtyMask & (1u << i)) && data)
        {
            const int32_t size = byteSizes ? byteSizes[i] : int32_t(record->data->size);
            const int32_t offset = offsets ? offsets[i] : 0;
            // The caller's block holds every buffer's bytes: a range outside
            // it is not read.
            if (size >= 0 && offset >= 0 && int64_t(offset) + size <= int64_t(totalSize) &&
                uint32_t(size) <= record->data->size)
                SetConstantBufferData(*record, data + offset, uint32_t(size), 0, false);
            else
                LogFormat("Vulkan: %d bytes at %d do not fit compute constant buffer %d; it keeps its bytes\n", size,
                          offset, i);
        }
        // Remembered as well as bound, since SetComputeResources clears the state and binds again
        // from this list.
        m_ComputeConstantBuffers.PushBack({record, uint32_t(slot)});
        BindConstantBufferSlot(*m_ComputeDescriptors, record, uint32_t(slot));
    }
}

VulkanSampler* VulkanGraphicsDevice::ChooseComputeSampler(const ComputeResourceTables& tables, uint32_t word) const
{
    // A kernel's sampler entry names the texture by its binding (low 16
    // bits) and carries the choice above them: 0..3 one of the device's
    // default samplers, 4 (or no entry) the texture's own.
    for (int32_t i = 0; tables.samplers && i < tables.samplerCount; ++i)
    {
        // An entry of 0x20005 has binding 5 in its low half and choice 2 above it, so the texture
        // at binding 5 gets default sampler 2. The first matching entry decides.
        if ((tables.samplers[i] & 0xFFFF) != BindingOfWord(word))
            continue;
        const uint32_t choice = tables.samplers[i] >> 16;
        return choice < 4 ? m_DefaultSamplers[choice] : nullptr;
    }
    return nullptr;
}

// Binds the textures, buffers and random-write targets of the next dispatch. Ids and handles that
// are not found are passed over and leave their slot empty. The first binding number out of range
// ends the call, which may leave the rest unbound because the dispatch will not run.
void VulkanGraphicsDevice::SetComputeResources(const ComputeResourceTables& tables)
{
    // The dispatch's constant buffers were set first; they stay bound.
    ResetDescriptorBindingState(*m_ComputeDescriptors);
    for (const ProgramConstantBufferBinding& binding : m_ComputeConstantBuffers)
        BindConstantBufferSlot(*m_ComputeDescriptors, binding.buffer, binding.word);
    // Only this method's own flag is cleared. The one for constant buffers stays, as those buffers
    // still belong to the coming dispatch.
    m_ComputeBindingRefused = false;
    auto refuse = [this](uint32_t word)
    {
        LogFormat("Vulkan: compute binding %u of set %u does not exist; the dispatch is skipped\n", BindingOfWord(word),
                  SetOfWord(word));
        m_ComputeBindingRefused = true;
    };
    for (int32_t i = 0; i < tables.textureCount; ++i)
    {
        const uint32_t word = uint32_t(tables.textureBindPoints[i]);
        if (!IsValidBindingWord(word))
        {
            refuse(word);
            return;
        }
        if (VulkanTexture* texture = FindVulkanTexture(tables.textureIds[i]))
        {
            // Stays null when no default sampler is chosen, which stands for the texture's own.
            VkSampler sampler = nullptr;
            if (VulkanSampler* chosen = ChooseComputeSampler(tables, word))
            {
                // Kept until the GPU has done with this frame's dispatches.
                MarkResourceUsed(chosen->GetUseRecord());
                sampler = chosen->sampler;
            }
            BindTextureSlot(*m_ComputeDescriptors, texture, word, sampler);
        }
    }
    for (int32_t i = 0; i < tables.bufferCount; ++i)
    {
        const uint32_t word = uint32_t(tables.bufferBindPoints[i]);
        if (!IsValidBindingWord(word))
        {
            refuse(word);
            return;
        }
        if (VulkanBuffer* storage = GetComputeStorage(FindComputeBuffer(*m_Resources, tables.bufferHandles[i])))
            BindStorageBufferSlot(*m_ComputeDescriptors, storage, word);
    }
    for (int32_t i = 0; i < tables.randomWriteCount; ++i)
    {
        const uint32_t point = tables.randomWriteBindPoints[i];
        // One bit of the bind point tells textures from buffers and must be removed before the
        // rest is read as set and binding. The id and handle arrays are parallel, so entry i is
        // looked up in just one of them.
        const uint32_t word = point & ~kComputeRandomWriteTextureBit;
        if (point & kComputeRandomWriteTextureBit)
        {
            if (!IsValidBindingWord(word))
            {
                refuse(word);
                return;
            }
            if (VulkanTexture* texture = FindVulkanTexture(tables.randomWriteTextureIds[i]))
                BindStorageImageSlot(*m_ComputeDescriptors, texture, word);
            continue;
        }
        // The whole compute buffer is needed here, not just its storage, to learn whether it has a
        // counter. Such a buffer at binding 31 is refused, since its counter would need binding
        // 32.
        auto* buffer = FindCompute(*m_Resources, tables.randomWriteBufferHandles[i]);
        // The counter sits at the next binding of the same set.
        if (!IsValidBindingWord(word) || (buffer && buffer->counter && !IsValidBindingWord(word + 1)))
        {
            refuse(word);
            return;
        }
        if (!buffer)
            continue;
        BindStorageBufferSlot(*m_ComputeDescriptors, buffer->storage, word);
        if (buffer->counter)
            BindStorageBufferSlot(*m_ComputeDescriptors, buffer->counter, word + 1);
    }
}

// Prepares the command buffer for a dispatch and returns false when none may be recorded, after a
// refused binding or a failure. The pipeline must come first, because making it fills in the
// layouts that ApplyComputeLayout loads and the descriptor sets are then written against.
bool VulkanGraphicsDevice::BeginDispatch(VulkanComputeProgram& program, VkCommandBuffer commandBuffer)
{
    if (m_ComputeBindingRefused || m_ComputeConstantsRefused)
        return false;
    const VkPipeline pipeline = EnsureComputePipeline(program, *m_ComputeDescriptors);
    if (!pipeline)
        return false;
    vk().vkCmdBindPipeline(commandBuffer, VK_PIPELINE_BIND_POINT_COMPUTE, pipeline);
    ApplyComputeLayout(*m_ComputeDescriptors, program);
    ForgetBoundDescriptorSets(*m_ComputeDescriptors);
    return UpdateAndBindDescriptorSets(*m_ComputeDescriptors, m_Context->device, m_CommandBuffer->GetDescriptorPools(),
                                       commandBuffer, *m_ConstantBuffers, GetConstantUploadCommands());
}

void VulkanGraphicsDevice::DispatchCompute(DeviceComputeProgram* handle, int32_t x, int32_t y, int32_t z)
{
    auto* program = reinterpret_cast<VulkanComputeProgram*>(handle);
    // A group count of 0 or less is dropped here, before the casts below could turn a negative one
    // into a huge unsigned number.
    if (!program || x <= 0 || y <= 0 || z <= 0)
        return;
    SuspensionScope scope(*this, true);
    const VkCommandBuffer commandBuffer = Primary();
    // Without a dispatch there are no new shader writes, so the barrier is left out too.
    if (!BeginDispatch(*program, commandBuffer))
        return;
    vk().vkCmdDispatch(commandBuffer, uint32_t(x), uint32_t(y), uint32_t(z));
    BarrierAfterCompute(commandBuffer);
}

// The GPU reads the three group counts, 12 bytes in all, from the argument buffer at the offset
// when the command runs. They are unknown while recording, so the test of the counts in
// DispatchCompute has no counterpart here.
void VulkanGraphicsDevice::DispatchComputeIndirect(DeviceComputeProgram* handle, int32_t argumentBuffer,
                                                   int32_t byteOffset)
{
    auto* program = reinterpret_cast<VulkanComputeProgram*>(handle);
    VulkanBuffer* arguments = GetIndirectArguments(FindComputeBuffer(*m_Resources, argumentBuffer));
    if (!program || !arguments || byteOffset < 0)
        return;
    SuspensionScope scope(*this, true);
    const VkCommandBuffer commandBuffer = Primary();
    if (!BeginDispatch(*program, commandBuffer))
        return;
    vk().vkCmdDispatchIndirect(commandBuffer, arguments->GetHandle(), VkDeviceSize(byteOffset));
    BarrierAfterCompute(commandBuffer);
}

// Passes the object to the worker, which drops the reference there instead of on the calling
// thread. Does nothing without an object or a worker.
void VulkanGraphicsDevice::QueueWorkerTask(RefCounted* object)
{
    if (object && m_Worker)
        DropReferenceOnWorker(*m_Worker, object);
}
