/*
 * Turns a program blob into shader modules, derives the descriptor-set and pipeline layouts from
 * the program's binding words, and unpacks prepared value streams into constant buffers, textures
 * and storage-buffer slots. CreateVulkanProgram makes the modules and hands them to a
 * VulkanProgram, which owns them from then on. LayOut runs its work once and keeps the outcome in
 * laidOut and usable. ApplyProgramParameters walks a stream strictly in order, with one read
 * position shared by the value, texture and buffer blocks, so each step must leave that position
 * exactly at the start of the next block. VulkanProgramRelease ends the program's life after its
 * cached pipelines.
 */
#include "gfx/vulkan/VulkanPrograms.h"

#include "core/log/LogMessage.h"
#include "core/memory/NewTagged.h"
#include "gfx/device/DeviceTypes.h"
#include "gfx/shaders/DeviceProgramParameters.h"
#include "gfx/vulkan/VulkanCompute.h"
#include "gfx/vulkan/VulkanConstantBuffers.h"
#include "gfx/vulkan/VulkanContext.h"
#include "gfx/vulkan/VulkanPipelineState.h"
#include "gfx/vulkan/VulkanPipelines.h"
#include "gfx/vulkan/VulkanResourceFactory.h"
#include "gfx/vulkan/spirv/CompressedSpirv.h"
#include "platform/vulkan/VulkanLoader.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

namespace
{
// Several bits may be set at once: 0x18000000 has bits 27 and 28 and gives the vertex and fragment
// flags together, 0x11.
VkFlags StageFlagsOfWord(uint32_t word)
{
    // Bits 27..31: vertex, fragment, tessellation control, tessellation
    // evaluation, geometry.
    static constexpr VkFlags kFlags[5] = {VK_SHADER_STAGE_VERTEX_BIT, VK_SHADER_STAGE_FRAGMENT_BIT,
                                          VK_SHADER_STAGE_TESSELLATION_CONTROL_BIT,
                                          VK_SHADER_STAGE_TESSELLATION_EVALUATION_BIT, VK_SHADER_STAGE_GEOMETRY_BIT};
    VkFlags flags = 0;
    for (int i = 0; i < 5; ++i)
        if (word & (1u << (27 + i)))
            flags |= kFlags[i];
    return flags;
}

// Chooses the descriptor type that both the set layout and the per-set tables record. A constant
// buffer is dynamic unless plainUniformBuffers is set, so the same program yields different
// layouts for the two settings.
int32_t DescriptorTypeOf(const VulkanProgramBinding& binding, bool plainUniformBuffers)
{
    switch (binding.kind)
    {
    case kVulkanBindingConstantBuffer:
        return plainUniformBuffers ? VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER : VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC;
    case kVulkanBindingComputeBuffer:
        return VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
    case kVulkanBindingTexture:
        return VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
    case kVulkanBindingRandomWrite:
        // Bit 31 of the slot word separates buffer targets from image targets; the low bits are
        // the slot number and play no part here.
        return (binding.slotWord & 0x80000000u) ? VK_DESCRIPTOR_TYPE_STORAGE_BUFFER : VK_DESCRIPTOR_TYPE_STORAGE_IMAGE;
    }
    return VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
}

// Drops the fraction towards zero: 2.9 gives 2 and -2.9 gives -2.
int32_t ToInteger(float value)
{
    return int32_t(value);
}
} // namespace

// Takes over the module handles, which the destructor later destroys. The array keeps its stage
// index, with null for a stage the program lacks, so modules[k] and stages[k] describe the same
// stage.
VulkanProgram::VulkanProgram(VkDevice device, const VkShaderModule* shaderModules, uint32_t word)
    : device(device), programWord(word)
{
    for (int32_t k = 0; k < kVulkanProgramStageCount; ++k)
    {
        modules[k] = shaderModules[k];
        if (!modules[k])
            continue;
        // An absent stage leaves its entry zeroed, so a reader has to check modules[k] before
        // using stages[k].
        stages[k] = {VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO, nullptr, 0, kVulkanStageBits[k], modules[k],
                     kVulkanShaderEntryPoint, nullptr};
    }
}

VulkanProgram::VulkanProgram(VkDevice device) : device(device), isEmpty(true) {}

VulkanProgram::~VulkanProgram()
{
    if (isEmpty)
        return;
    for (VkShaderModule module : modules)
        if (module)
            vk().vkDestroyShaderModule(device, module, nullptr);
    // Set layouts may go before the pipeline layout, since Vulkan does not need them once the
    // pipeline layout has been created.
    for (VkDescriptorSetLayout setLayout : layout.setLayouts)
        if (setLayout)
            vk().vkDestroyDescriptorSetLayout(device, setLayout, nullptr);
    if (layout.pipelineLayout)
        vk().vkDestroyPipelineLayout(device, layout.pipelineLayout, nullptr);
}

// Groups the bindings by set, makes one layout per set, fills the gaps and joins them into the
// pipeline layout. Failures past the range check do not stop the walk; they clear usable, which is
// the answer.
bool VulkanProgram::LayOut(const VulkanProgramBinding* bindings, uint32_t count, bool plainUniformBuffers)
{
    // A later call ignores its arguments and repeats the first answer, so a change of bindings or
    // of plainUniformBuffers has no effect after that.
    if (laidOut)
        return usable;
    laidOut = true;
    // Only sets that have a binding get an entry here; the unused numbers between them are dealt
    // with further down.
    std::map<uint32_t, std::vector<VkDescriptorSetLayoutBinding>> sets;
    for (uint32_t i = 0; i < count; ++i)
    {
        const uint32_t set = SetOfWord(bindings[i].word);
        const uint32_t binding = BindingOfWord(bindings[i].word);
        // Set and binding numbers come from program data: anything past the
        // binding tables is refused rather than written past them.
        if (set >= kDescriptorSetCount || binding >= kDescriptorBindingCount)
        {
            LogMessage("Vulkan: a program binds past set 7 or binding 31; its draws are skipped", 0, __FILE__,
                       kVulkanLogLayoutRefusedLine, 1);
            usable = false;
            return false;
        }
        const int32_t type = DescriptorTypeOf(bindings[i], plainUniformBuffers);
        sets[set].push_back({binding, type, 1, StageFlagsOfWord(bindings[i].word), nullptr});
        layout.highestBinding[set] = std::max(layout.highestBinding[set], binding);
        // The slot is the low 31 bits of the slot word, wrapped to the eight entries: 0x80000002
        // is a buffer target in slot 2, so entry 2 receives its binding word.
        if (bindings[i].kind == kVulkanBindingRandomWrite)
            randomWriteBindings[(bindings[i].slotWord & 0x7FFFFFFFu) & 7] = bindings[i].word;
    }
    int32_t highest = -1;
    for (auto& [set, list] : sets)
    {
        const VkDescriptorSetLayoutCreateInfo info = {VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO, nullptr, 0,
                                                      uint32_t(list.size()), list.data()};
        const VkResult result = vk().vkCreateDescriptorSetLayout(device, &info, nullptr, &layout.setLayouts[set]);
        if (result != VK_SUCCESS)
        {
            LogFormat("Vulkan: a descriptor-set layout cannot be made: %s (%d)\n", VulkanResultName(result),
                      int(result));
            // The handle is reset so that the destructor and the pass over the gaps see a plain
            // null.
            layout.setLayouts[set] = nullptr;
            usable = false;
        }
        for (const VkDescriptorSetLayoutBinding& binding : list)
        {
            layout.typeCounts[set][binding.descriptorType] += binding.descriptorCount;
            layout.bindingTypes[set][binding.binding] = uint32_t(binding.descriptorType);
            ++bindingCount[set];
        }
        highest = std::max(highest, int32_t(set));
    }
    // A pipeline layout takes its set layouts as an array indexed by set number, so an unused set
    // below the highest one still needs a layout. A program using sets 0 and 3 gets empty layouts
    // for 1 and 2.
    for (int32_t set = 0; set < highest; ++set)
    {
        if (layout.setLayouts[set])
            continue;
        const VkDescriptorSetLayoutCreateInfo empty = {VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO, nullptr, 0,
                                                       0, nullptr};
        if (vk().vkCreateDescriptorSetLayout(device, &empty, nullptr, &layout.setLayouts[set]) != VK_SUCCESS)
        {
            layout.setLayouts[set] = nullptr;
            usable = false;
        }
    }
    // With no bindings at all highest is still -1, which gives a count of 0 and a pipeline layout
    // without sets.
    layout.setCount = uint32_t(highest + 1);
    if (usable)
    {
        const VkPipelineLayoutCreateInfo info = {VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO, nullptr, 0,
                                                 layout.setCount, layout.setLayouts, 0, nullptr};
        const VkResult result = vk().vkCreatePipelineLayout(device, &info, nullptr, &layout.pipelineLayout);
        if (result != VK_SUCCESS)
        {
            LogFormat("Vulkan: a pipeline layout cannot be made: %s (%d)\n", VulkanResultName(result), int(result));
            layout.pipelineLayout = nullptr;
        }
    }
    // Pipelines built over a missing layout would be invalid: such a program
    // is not drawn with.
    if (!layout.pipelineLayout)
    {
        usable = false;
        LogMessage("Vulkan: a program has no pipeline layout; its draws are skipped", 0, __FILE__,
                   kVulkanLogPipelineLayoutLine, 1);
    }
    // One bit per entry of slots that is not -1: entries 0 and 2 in use give 0x5. The mask is
    // computed in the first call only, so slots must hold its final values before then.
    inputMask = 0;
    for (int32_t j = 0; j < 8; ++j)
        if (slots[j] != -1)
            inputMask |= 1u << j;
    return usable;
}

// Rewrites all six entries on every call and keeps the record pointers it finds, not copies of the
// records. Buffer and offset go in pairs: a null buffer has offset -1, whether the parameter is
// unread or its buffer is not in the set.
void VulkanProgram::ResolveBuiltinConstantBuffers(const BuiltinProgramParameterBlock& builtins,
                                                  const VulkanConstantBufferSet& set)
{
    for (int32_t i = 0; i < 6; ++i)
    {
        const BuiltinProgramParameter& entry = builtins.entries[i];
        builtinBuffers[i] = entry.index == -1 ? nullptr : FindConstantBuffer(set, uint32_t(entry.bufferDescription));
        builtinOffsets[i] = builtinBuffers[i] ? entry.index : -1;
    }
}

// Despite their names, bindPoint, bindIndex, textureUnit and index are each passed on as a whole
// binding word, with set and stage bits, not as a bare slot number. Only random-write targets
// carry a slot word, taken from extra; the others pass 0.
bool VulkanProgram::LayOut(const DeviceProgramParameters& parameters, bool plainUniformBuffers)
{
    std::vector<VulkanProgramBinding> bindings;
    for (const ConstantBufferInfo& buffer : parameters.GetConstantBuffers())
        bindings.push_back({kVulkanBindingConstantBuffer, uint32_t(buffer.bindPoint), 0});
    for (const BufferParameter& buffer : parameters.GetBufferParameters())
        bindings.push_back({kVulkanBindingComputeBuffer, uint32_t(buffer.bindIndex), 0});
    for (const TextureParameter& texture : parameters.GetTextureParameters())
        bindings.push_back({kVulkanBindingTexture, uint32_t(texture.textureUnit), 0});
    for (const BoundResourceParameter& target : parameters.GetBoundResourceParameters())
        bindings.push_back({kVulkanBindingRandomWrite, uint32_t(target.index), uint32_t(target.extra)});
    return LayOut(bindings.data(), uint32_t(bindings.size()), plainUniformBuffers);
}

VkShaderModule CreateShaderModule(VkDevice device, const void* code, size_t size)
{
    // SPIR-V is a sequence of 32-bit words, so a size that is not a multiple of 4 is turned away
    // before the driver sees it. This path returns null without a log line of its own.
    if (!code || size == 0 || size % 4 != 0)
        return nullptr;
    // Plain SPIR-V inside a blob may sit at any address; the driver reads words.
    std::vector<uint32_t> aligned;
    const uint32_t* words = static_cast<const uint32_t*>(code);
    // Only misaligned code is copied. The copy has to outlive the create call but not the module,
    // as Vulkan reads the words during creation.
    if (reinterpret_cast<uintptr_t>(code) % 4 != 0)
    {
        aligned.resize(size / 4);
        std::memcpy(aligned.data(), code, size);
        words = aligned.data();
    }
    const VkShaderModuleCreateInfo info = {VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO, nullptr, 0, size, words};
    VkShaderModule module = nullptr;
    const VkResult result = vk().vkCreateShaderModule(device, &info, nullptr, &module);
    if (result != VK_SUCCESS)
    {
        LogFormat("Vulkan: a shader module cannot be made: %s (%d)\n", VulkanResultName(result), int(result));
        return nullptr;
    }
    return module;
}

// A null or tiny blob gives a valid empty program, not null; null means that a stage which is
// present failed.
VulkanProgram* CreateVulkanProgram(VkDevice device, const uint8_t* blob, size_t size)
{
    if (!blob || size <= kVulkanEmptyProgramBlobSize)
        return NewTagged<VulkanProgram>(kGraphicsDeviceCategory, device);
    VkShaderModule modules[kVulkanProgramStageCount] = {};
    for (int32_t k = 0; k < kVulkanProgramStageCount; ++k)
    {
        SpirvScratch scratch(MemoryCategory::Temporary);
        const ProgramStageCode code = GetProgramStageSpirv(blob, size, k, scratch);
        // An absent stage is normal and leaves a null handle, whereas an invalid one skips
        // creation and falls into the same failure path as a module the driver refused.
        if (code.status == ProgramStageStatus::Absent)
            continue;
        if (code.status != ProgramStageStatus::Invalid)
            modules[k] = CreateShaderModule(device, code.data, code.size);
        if (!modules[k])
        {
            LogMessage("Vulkan: a program stage cannot be made into a shader module; the program is unsupported", 0,
                       __FILE__, kVulkanLogModuleFailedLine, 1);
            // No program owns the earlier stages' modules yet, so they must be destroyed here.
            for (VkShaderModule module : modules)
                if (module)
                    vk().vkDestroyShaderModule(device, module, nullptr);
            return nullptr;
        }
    }
    // The program word is the blob's first four bytes, copied because the blob may not be aligned;
    // the size check above guarantees they exist.
    uint32_t word = 0;
    std::memcpy(&word, blob, 4);
    return NewTagged<VulkanProgram>(kGraphicsDeviceCategory, device, modules, word);
}

// The answer counts bytes read from source, which differs from the bytes written. No source size
// is passed, so the caller must have checked that count elements are there. Integer parameters
// arrive as floats and are converted; matrices are copied as they are.
uint32_t WriteProgramValue(ConstantBufferRecord& record, const ValueParameter& parameter, uint32_t count,
                           const uint8_t* source)
{
    const bool integer = parameter.dataType == kValueTypeInt || parameter.dataType == kValueTypeUnsignedInt ||
                         parameter.dataType == kValueTypeBool;
    const uint32_t offset = uint32_t(parameter.index);
    if (count == 0)
        return 0;
    if (parameter.IsMatrix())
    {
        SetConstantBufferData(record, source, count * 64, offset, false);
        return count * 64;
    }
    if (parameter.columnCount <= 1)
    {
        // A lone float needs no padding or conversion and goes straight through. A lone integer
        // takes the staging path below, which also writes 4 bytes for it.
        if (count == 1 && !integer)
        {
            SetConstantBufferData(record, source, 4, offset, false);
            return 4;
        }
        // Each element on its own 16-byte slot; the last slot's padding is
        // not written.
        constexpr uint32_t kOnStack = 125;
        uint8_t local[kOnStack * 16];
        std::vector<uint8_t> heap;
        uint8_t* staging = local;
        if (count > kOnStack)
        {
            heap.resize(size_t(count) * 16);
            staging = heap.data();
        }
        // Zeroing first means the 12 bytes between elements are written as 0 and not as stack
        // leftovers.
        std::memset(staging, 0, size_t(count) * 16);
        for (uint32_t i = 0; i < count; ++i)
        {
            float value;
            std::memcpy(&value, source + 4 * i, 4);
            if (integer)
            {
                const int32_t converted = ToInteger(value);
                std::memcpy(staging + 16 * i, &converted, 4);
            }
            else
                std::memcpy(staging + 16 * i, &value, 4);
        }
        // Three scalars use 12 source bytes and write 3 * 16 - 12 = 36: two full slots and the 4
        // bytes of the last value.
        SetConstantBufferData(record, staging, count * 16 - 12, offset, false);
        return count * 4;
    }
    const uint32_t components = std::min<uint32_t>(parameter.columnCount, 4);
    // The source holds four floats per vector whatever the column count, but the last vector is
    // written only up to its own components. Two three-component vectors read 32 bytes and write
    // 16 + 12 = 28.
    const uint32_t bytes = (count - 1) * 16 + components * 4;
    if (!integer)
    {
        SetConstantBufferData(record, source, bytes, offset, false);
        return count * 16;
    }
    std::vector<uint8_t> converted(size_t(count) * 16);
    // Converts all four components of each vector, the unused ones included, which keeps source
    // and target offsets equal; the write then stops at bytes.
    for (uint32_t i = 0; i < count * 4; ++i)
    {
        float value;
        std::memcpy(&value, source + 4 * i, 4);
        const int32_t integerValue = ToInteger(value);
        std::memcpy(converted.data() + 4 * i, &integerValue, 4);
    }
    SetConstantBufferData(record, converted.data(), bytes, offset, false);
    return count * 16;
}

namespace
{
// Source bytes per element by kind: scalar, vector, matrix.
constexpr uint32_t kStreamElementBytes[3] = {4, 16, 64};

// Walks one value block; values go to the record when there is one.
bool WriteValueBlock(const ValueParameterArray& values, uint32_t floats, uint32_t vectors,
                     ConstantBufferRecord* record, const uint8_t*& at, const uint8_t* end)
{
    while (true)
    {
        if (end - at < 4)
            return false;
        uint32_t header;
        std::memcpy(&header, at, 4);
        at += 4;
        // The low half is the value's index and the high half its element count: 0x00030002 means
        // value 2 with 3 elements. Index 0xFFFF ends the block, and the position is by then
        // already past that header.
        const uint32_t index = header & 0xFFFF;
        if (index == 0xFFFF)
            return true;
        const uint32_t count = header >> 16;
        if (index >= values.size())
            return false;
        // The kind comes from the index alone, so values must be ordered scalars, vectors,
        // matrices. WriteProgramValue picks its path from the parameter itself, and the length
        // check below covers its reads only while the two agree.
        const uint32_t kind = index < floats ? 0 : index < floats + vectors ? 1 : 2;
        const uint64_t bytes = uint64_t(count) * kStreamElementBytes[kind];
        if (uint64_t(end - at) < bytes)
            return false;
        // Without a record the values are stepped over, so the position still reaches the next
        // block.
        if (record)
            WriteProgramValue(*record, values[index], count, at);
        at += bytes;
    }
}
} // namespace

// True only when the end mark of the last block is reached. Nothing is rolled back on false:
// values, textures and buffers applied before the stream broke off stay applied.
bool ApplyProgramParameters(const DeviceProgramParameters& parameters, const uint8_t* stream, size_t size,
                            VulkanConstantBufferSet& constantBuffers, GraphicsDevice* device, int32_t programKind,
                            PipelineStateRecord* record, VulkanResourceFactory* factory)
{
    if (!stream)
        return false;
    const uint8_t* at = stream;
    const uint8_t* const end = stream + size;
    // Values outside any constant buffer lead the stream; Vulkan programs
    // keep nothing there.
    if (!WriteValueBlock(parameters.GetValueParameters(), parameters.GetFloatCount(), parameters.GetVectorCount(),
                         nullptr, at, end))
        return false;
    for (const ConstantBufferInfo& buffer : parameters.GetConstantBuffers())
    {
        // The record may be null when the set has no buffer under this key; its block is then
        // walked and dropped.
        ConstantBufferRecord* target = FindConstantBuffer(
            constantBuffers, MakeConstantBufferKey(uint32_t(buffer.nameId), uint32_t(buffer.byteSize)));
        if (!WriteValueBlock(buffer.values, buffer.floatCount, buffer.vectorCount, target, at, end))
            return false;
    }
    if (end - at < 4)
        return false;
    int32_t textures = 0;
    std::memcpy(&textures, at, 4);
    // ApplyTextures is given no end pointer, so the whole texture block is measured here first.
    // The negative test comes before the cast, which would turn -1 into a huge count.
    if (textures < 0 || uint64_t(end - at - 4) < uint64_t(textures) * sizeof(DeviceTextureBinding))
        return false;
    // Without a device the block is still skipped: its 4-byte count and then the bindings.
    if (device)
        at = DeviceProgram::ApplyTextures(at, *device, programKind);
    else
        at += 4 + size_t(textures) * sizeof(DeviceTextureBinding);
    const DynamicArray<BufferParameter>& buffers = parameters.GetBufferParameters();
    while (end - at >= 4)
    {
        uint32_t index;
        std::memcpy(&index, at, 4);
        // The end mark is a lone 4-byte word while an entry takes 8, so it is tested before the
        // entry's length.
        if (index == kBufferBlockEnd)
            return true;
        if (end - at < 8)
            return false;
        int32_t key;
        std::memcpy(&key, at + 4, 4);
        at += 8;
        // The position has already moved past the entry, so an unknown index, or a call without
        // record or factory, skips this entry and not the rest.
        if (index >= buffers.size() || !record || !factory)
            continue;
        // The stream's index picks the parameter, whose bindIndex gives the binding; the key picks
        // the buffer. When no storage is found, the slot is left as it was.
        if (VulkanBuffer* buffer = GetComputeStorage(FindComputeBuffer(*factory, key)))
            BindStorageBufferSlot(*record->descriptors, buffer, uint32_t(buffers[index].bindIndex));
    }
    return false;
}

VulkanProgramRelease::~VulkanProgramRelease()
{
    // Pipeline keys hold the program's address and are compared as raw bytes, so the pipelines
    // must leave the cache while the program still exists. Otherwise a later program at the same
    // address could match the old entries. The purge also reads the device from the program.
    if (m_Cache && m_Program)
        m_Cache->PurgeProgram(m_Program, m_Program->device);
    DeleteTagged(m_Program, kGraphicsDeviceCategory);
}
