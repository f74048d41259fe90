/*
 * Exercises descriptor set allocation, writing and binding with program layouts built by hand
 * rather than taken from shaders. A test calls Program first, which makes the set layouts, the
 * pools and the binding state. It then puts constant buffers or textures into slots by binding
 * word, and Flush writes and binds the sets into the device's current primary command buffer.
 * Where writes are counted, a wrapper takes the place of vkUpdateDescriptorSets and passes each
 * call on. TearDown waits for the device before it destroys the objects those commands refer to.
 */
#include "gfx/vulkan/VulkanConstantBuffers.h"
#include "gfx/vulkan/VulkanDescriptors.h"
#include "gfx/vulkan/VulkanTextures.h"

#include "gfx/vulkan/VulkanTransfers.h"

#include "VulkanDeviceFixture.h"

#include <vector>

namespace
{
// Outlives a single test, so a test that installs the wrapper sets it back to zero first.
uint32_t s_UpdateCalls = 0;
// Has to be read from the table before CountingUpdate is put there; the wrapper calls through it,
// and would call itself if it held the wrapper.
PFN_vkUpdateDescriptorSets s_RealUpdate = nullptr;
void CountingUpdate(VkDevice device, uint32_t count, const VkWriteDescriptorSet* writes, uint32_t copies,
                    const VkCopyDescriptorSet* copyList)
{
    // Counts calls, not writes: one call that carries two writes adds one.
    ++s_UpdateCalls;
    s_RealUpdate(device, count, writes, copies, copyList);
}

// The fragment stage bit of a binding word. The set number, shifted left by 16, and the binding
// number are or-ed into the same word.
constexpr uint32_t kFragment = 1u << 28;

class DescriptorsTest : public VulkanDeviceTest
{
protected:
    void TearDown() override
    {
        // Null when SetUp skipped the test; nothing below was made then.
        if (m_Device)
        {
            // Submitted command buffers may still use the sets and layouts, so the wait comes
            // before their destruction.
            m_Device->FinishAndWait();
            DestroyDescriptorPools(m_Pools);
            DestroyDescriptorBindingState(m_State);
            for (VkDescriptorSetLayout layout : m_SetLayouts)
                vk().vkDestroyDescriptorSetLayout(Device(), layout, nullptr);
            // StageMasksOfBindingWords never calls Program, so there may be no pipeline layout.
            if (m_Layout.pipelineLayout)
                vk().vkDestroyPipelineLayout(Device(), m_Layout.pipelineLayout, nullptr);
            for (int32_t id : m_Textures)
                DeleteVulkanTexture(id);
        }
        // Destroys the device, so it runs after the objects that were made from that device are
        // gone.
        VulkanDeviceTest::TearDown();
    }
    VkDescriptorSetLayout SetLayout(const std::vector<int32_t>& types)
    {
        std::vector<VkDescriptorSetLayoutBinding> bindings;
        // A type's position in the list is its binding number. Each binding holds one descriptor
        // and is visible to the fragment stage alone.
        for (uint32_t i = 0; i < types.size(); ++i)
            bindings.push_back({i, types[i], 1, VK_SHADER_STAGE_FRAGMENT_BIT, nullptr});
        const VkDescriptorSetLayoutCreateInfo info = {VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO, nullptr, 0,
                                                      uint32_t(bindings.size()), bindings.data()};
        VkDescriptorSetLayout layout = nullptr;
        EXPECT_EQ(vk().vkCreateDescriptorSetLayout(Device(), &info, nullptr, &layout), VK_SUCCESS);
        // Recorded for TearDown, since the pipeline layout does not own the set layouts.
        m_SetLayouts.push_back(layout);
        return layout;
    }
    // A program layout of the given sets, each a list of binding types.
    void Program(const std::vector<std::vector<int32_t>>& sets)
    {
        std::vector<VkDescriptorSetLayout> layouts;
        for (uint32_t s = 0; s < sets.size(); ++s)
        {
            layouts.push_back(SetLayout(sets[s]));
            m_Layout.setLayouts[s] = layouts.back();
            for (uint32_t b = 0; b < sets[s].size(); ++b)
            {
                // The hand-written layout must agree with the Vulkan set layout made above,
                // binding for binding, or the writes would name the wrong descriptor type.
                m_Layout.bindingTypes[s][b] = uint32_t(sets[s][b]);
                // Indexed by descriptor type: a set of one combined image sampler and one uniform
                // buffer counts one under each.
                m_Layout.typeCounts[s][sets[s][b]] += 1;
                // The bindings rise, so the last one stays; an empty list leaves the field as it
                // was.
                m_Layout.highestBinding[s] = b;
            }
        }
        m_Layout.setCount = uint32_t(sets.size());
        const VkPipelineLayoutCreateInfo info = {VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO, nullptr, 0,
                                                 uint32_t(layouts.size()), layouts.data(), 0, nullptr};
        ASSERT_EQ(vk().vkCreatePipelineLayout(Device(), &info, nullptr, &m_Layout.pipelineLayout), VK_SUCCESS);
        m_Pools = CreateDescriptorPoolList(Device());
        m_State = CreateDescriptorBindingState(VK_PIPELINE_BIND_POINT_GRAPHICS);
        // Comes last because it ties the finished layout to the new binding state.
        ApplyProgramBindings(*m_State, m_Layout, nullptr, 0);
    }
    // Uses the primary command buffer that is current at the time of the call, so the sets land
    // where the next draw would be recorded.
    bool Flush()
    {
        return UpdateAndBindDescriptorSets(*m_State, Device(), *m_Pools, Primary(), Constants(),
                                           m_Device->GetConstantUploadCommands());
    }
    VulkanConstantBufferSet& Constants() { return *m_Device->GetConstantBuffers(); }

    DescriptorProgramLayout m_Layout;
    DescriptorPoolList* m_Pools = nullptr;
    DescriptorBindingState* m_State = nullptr;
    std::vector<VkDescriptorSetLayout> m_SetLayouts;
    std::vector<int32_t> m_Textures;
};
} // namespace

TEST_F(DescriptorsTest, PoolsGrowFromWhatTheLastOneServedAndAreReused)
{
    Program({{VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER}});
    const uint32_t* counts = m_Layout.typeCounts[0];
    // The first pool serves 255 sets by itself; the next request is the one that adds a second
    // pool.
    for (int i = 0; i < 255; ++i)
        ASSERT_NE(AllocateDescriptorSet(*m_Pools, m_Layout.setLayouts[0], counts), nullptr) << i;
    EXPECT_EQ(m_Pools->pools.size(), 1u);
    EXPECT_EQ(m_Pools->pools.data()[0]->setsUsed, 255u);
    ASSERT_NE(AllocateDescriptorSet(*m_Pools, m_Layout.setLayouts[0], counts), nullptr);
    ASSERT_EQ(m_Pools->pools.size(), 2u);
    const DescriptorPoolRecord& grown = *m_Pools->pools.data()[1];
    // The type these sets use has grown to 384 together with maxSets. Types no set asked for keep
    // other sizes, such as 128 combined image samplers.
    EXPECT_EQ(grown.maxSets, 384u);
    EXPECT_EQ(grown.capacity[VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER], 384u);
    EXPECT_EQ(grown.capacity[VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC], 256u);
    EXPECT_EQ(grown.capacity[VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER], 128u);
    EXPECT_EQ(grown.capacity[VK_DESCRIPTOR_TYPE_STORAGE_IMAGE], 8u);

    ResetDescriptorPools(*m_Pools);
    EXPECT_EQ(m_Pools->current, 0u);
    // Both counts are unsigned, so a sum of zero checks the two at once.
    for (const DescriptorPoolRecord* pool : m_Pools->pools)
        EXPECT_EQ(pool->setsUsed + pool->used[VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER], 0u);
    // 300 sets are more than the 255 the first pool served, so this runs on into the second one.
    // The count of pools staying at 2 shows that both are used again.
    for (int i = 0; i < 300; ++i)
        ASSERT_NE(AllocateDescriptorSet(*m_Pools, m_Layout.setLayouts[0], counts), nullptr);
    EXPECT_EQ(m_Pools->pools.size(), 2u);
}

TEST_F(DescriptorsTest, StageMasksOfBindingWords)
{
    // A word without stage bits, 0x00020003, gives 0x800, the compute stage. Several stage bits
    // give the union of their masks: 0x8 and 0x80 make 0x88.
    const struct
    {
        uint32_t word;
        VkFlags mask;
    } cases[] = {{0x00020003, 0x800},       {1u << 27, 0x8},  {1u << 28, 0x80}, {1u << 29, 0x10},
                 {1u << 30, 0x20},          {1u << 31, 0x40}, {(1u << 27) | (1u << 28), 0x88}};
    for (const auto& c : cases)
        EXPECT_EQ(GetBindingStageMask(c.word), c.mask) << std::hex << c.word;
    // The upper half of 0x00020003 holds set 2 and the lower half binding 3.
    EXPECT_EQ(SetOfWord(0x00020003), 2u);
    EXPECT_EQ(BindingOfWord(0x00020003), 3u);
}

TEST_F(DescriptorsTest, MovedDynamicConstantBufferIsReboundNotRewritten)
{
    // Two sets with one dynamic buffer each, so that one can move while the other stays bound.
    Program({{VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC}, {VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC}});
    s_RealUpdate = vk().vkUpdateDescriptorSets;
    ScopedEntryPoint update(vk().vkUpdateDescriptorSets, &CountingUpdate);
    s_UpdateCalls = 0;
    const float tint[4] = {1, 0, 0, 1};
    ConstantBufferRecord* first = CreateConstantBuffer(Constants(), MakeConstantBufferKey(1, 16), tint, 16, false);
    ConstantBufferRecord* second = CreateConstantBuffer(Constants(), MakeConstantBufferKey(2, 16), tint, 16, false);
    BindConstantBufferSlot(*m_State, first, kFragment | (0u << 16));
    BindConstantBufferSlot(*m_State, second, kFragment | (1u << 16));
    ASSERT_TRUE(Flush());
    // The writes of both sets go out in one update call, while each set takes a bind call of its
    // own.
    EXPECT_EQ(s_UpdateCalls, 1u);
    EXPECT_EQ(m_State->bindCalls, 2u);
    // Kept to tell a set that is only bound again from one that is newly allocated.
    const VkDescriptorSet written = m_State->sets[0].cachedSet;
    ASSERT_NE(written, nullptr);

    // Not dirty: neither written nor bound.
    ASSERT_TRUE(Flush());
    EXPECT_EQ(m_State->bindCalls, 2u);

    // Re-uploaded at another offset of the same buffer: a new dynamic offset.
    const float green[4] = {0, 1, 0, 1};
    // Gives the record a new offset in the upload buffer. A dynamic offset is passed when the set
    // is bound, so the written descriptor stays valid.
    SetConstantBufferData(*first, green, 16, 0, false);
    BindConstantBufferSlot(*m_State, first, kFragment);
    MarkConstantBufferSetsDirty(*m_State);
    ASSERT_TRUE(Flush());
    EXPECT_EQ(s_UpdateCalls, 1u);
    EXPECT_EQ(m_State->bindCalls, 3u) << "only the moved set is bound again";
    EXPECT_EQ(m_State->sets[0].cachedSet, written);
    EXPECT_EQ(m_State->sets[0].entries[0].cachedOffset, first->binding.offset);

    // The upload buffer replaced: the set is written anew.
    ReplaceUploadBuffers(*Constants().upload, 0, m_Device->GetConstantUploadCommands());
    // The record now lies in another VkBuffer. That handle is part of the written descriptor, so a
    // new dynamic offset cannot express the change.
    SetConstantBufferData(*first, tint, 16, 0, false);
    MarkConstantBufferSetsDirty(*m_State);
    ASSERT_TRUE(Flush());
    EXPECT_EQ(s_UpdateCalls, 2u);
    // For a constant buffer the entry keeps the VkBuffer handle here, as an integer.
    EXPECT_EQ(m_State->sets[0].entries[0].extra, reinterpret_cast<uint64_t>(first->binding.buffer));

    // Another buffer at the binding: written anew as well.
    BindConstantBufferSlot(*m_State, second, kFragment);
    // The cached set is dropped as soon as the slot changes, before any Flush.
    EXPECT_EQ(m_State->sets[0].cachedSet, nullptr);
}

TEST_F(DescriptorsTest, TexturesAreInTheirSamplingLayoutBeforeTheirDescriptorIsWritten)
{
    Program({{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER}});
    const int32_t id = m_Device->CreateTextureId(nullptr);
    // Handed to TearDown, which deletes the texture after the wait.
    m_Textures.push_back(id);
    VulkanTexture& texture = *GetOrCreateVulkanTexture(Factory(), id);
    const std::vector<uint8_t> texels(4 * 4 * 4, 0x80);
    const TextureDataDescriptor data = {texels.data(), 1};
    SetTextureData(texture, Primary(), kTexDim2D, &data, {4, 4, 1}, kTexFormatR8G8B8A8, false, 1);
    // Left in another layout by a copy.
    TransitionImage(Primary(), *texture.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_PIPELINE_STAGE_TRANSFER_BIT);

    s_RealUpdate = vk().vkUpdateDescriptorSets;
    ScopedEntryPoint update(vk().vkUpdateDescriptorSets, &CountingUpdate);
    s_UpdateCalls = 0;
    ConstantBufferRecord* constants = CreateConstantBuffer(Constants(), MakeConstantBufferKey(7, 16), nullptr, 16, false);
    BindTextureSlot(*m_State, &texture, kFragment, nullptr);
    // Binding 1 of set 0, the uniform buffer that follows the texture in the layout.
    BindConstantBufferSlot(*m_State, constants, kFragment | 1);
    ASSERT_TRUE(Flush());
    // An image descriptor names the layout the image is sampled in, so Flush has to bring the
    // image from the transfer layout into that one.
    EXPECT_EQ(texture.image->layout, texture.samplingLayout);
    EXPECT_EQ(s_UpdateCalls, 1u) << "one update for all writes";
}
