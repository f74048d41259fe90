/*
 * Exercises the path from a program blob to something drawable: blobs become shader modules,
 * binding words become descriptor set and pipeline layouts, and parameter values are copied into
 * constant buffer records. The fixture tests create programs on a real device and hand them to
 * Keep, whose list is emptied in TearDown while the device still exists. The VulkanProgramValues
 * tests pass a null device and look just at the bytes held by a record. One test swaps the module
 * entry points for counting hooks, which share file-level counters that it has to reset before
 * each part.
 */
#include "core/memory/NewTagged.h"
#include "gfx/device/GraphicsCaps.h"
#include "gfx/shaders/DeviceProgramParameters.h"
#include "gfx/vulkan/VulkanConstantBuffers.h"
#include "gfx/vulkan/VulkanPrograms.h"

#include "VulkanProgramBlob.h"
#include "VulkanTestFixture.h"

#include <cstring>
#include <vector>

using namespace program_test;

namespace
{
// Counts the attempts, so a creation that the hook makes fail is included.
int s_ModulesMade = 0;
int s_ModulesDestroyed = 0;
// Zero-based index of the creation call to fail. The counter starts at 0, so -1 matches no call
// and lets them all through.
int s_FailModuleAt = -1;
PFN_vkCreateShaderModule s_RealCreateModule = nullptr;
PFN_vkDestroyShaderModule s_RealDestroyModule = nullptr;
VkResult CountingCreateModule(VkDevice device, const VkShaderModuleCreateInfo* info, VkAlloc alloc,
                              VkShaderModule* module)
{
    // The comparison uses the count before the increment. With s_FailModuleAt at 1 the first call
    // compares 0 and goes to the driver, the second compares 1 and fails, and the counter ends at
    // 2.
    if (s_ModulesMade++ == s_FailModuleAt)
        return VK_ERROR_INVALID_SHADER_NV;
    return s_RealCreateModule(device, info, alloc, module);
}
void CountingDestroyModule(VkDevice device, VkShaderModule module, VkAlloc alloc)
{
    ++s_ModulesDestroyed;
    s_RealDestroyModule(device, module, alloc);
}

// Stage bits sit above the set number in a binding word: the binding takes bits 0 to 15 and the
// set starts at bit 16. Word(2, 5) is therefore 0x10020005, the leading 1 being the fragment
// stage.
constexpr uint32_t kVertexStage = 1u << 27;
constexpr uint32_t kFragmentStage = 1u << 28;

uint32_t Word(uint32_t set, uint32_t binding, uint32_t stages = kFragmentStage)
{
    return stages | (set << 16) | binding;
}

class ProgramsTest : public LavapipeTest
{
protected:
    void TearDown() override
    {
        // The programs go first because they hold objects made from the device that the base class
        // is about to tear down.
        for (VulkanProgram* program : m_Programs)
            DeleteTagged(program, kGraphicsDeviceCategory);
        LavapipeTest::TearDown();
    }
    // Takes over deletion of the program and returns it unchanged. A null passes through without
    // being listed, so a test can wrap the creation call and still assert on the result.
    VulkanProgram* Keep(VulkanProgram* program)
    {
        if (program)
            m_Programs.push_back(program);
        return program;
    }
    std::vector<VulkanProgram*> m_Programs;
};
} // namespace

TEST_F(ProgramsTest, SmallBlobsMakeEmptyProgramsAndStagesBecomeModules)
{
    // One byte short of the header: 4 bytes of program word plus five pairs of 8 make 44. Such a
    // blob gives a valid program marked empty, not a null one.
    const std::vector<uint8_t> small(43, 0);
    VulkanProgram* empty = Keep(CreateVulkanProgram(Device(), small.data(), small.size()));
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(empty->isEmpty);
    EXPECT_FALSE(empty->HasModule(0));

    const std::vector<uint8_t> blob = VertexFragment("passthrough.vert", "color.frag", 0x2);
    VulkanProgram* program = Keep(CreateVulkanProgram(Device(), blob.data(), blob.size()));
    ASSERT_NE(program, nullptr);
    EXPECT_FALSE(program->isEmpty);
    EXPECT_EQ(program->programWord, 0x2u);
    EXPECT_TRUE(program->HasModule(0) && program->HasModule(1));
    EXPECT_FALSE(program->HasModule(2));
    EXPECT_EQ(program->stages[0].stage, uint32_t(VK_SHADER_STAGE_VERTEX_BIT));
    EXPECT_EQ(program->stages[1].stage, uint32_t(VK_SHADER_STAGE_FRAGMENT_BIT));
    EXPECT_STREQ(program->stages[1].pName, "main");
    EXPECT_EQ(program->stages[1].sType, VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO);
}

TEST_F(ProgramsTest, AFailedStageDestroysTheModulesMadeSoFar)
{
    // The real functions have to be saved before the hooks go in. Read afterwards, the table would
    // yield the hooks themselves, and each would call itself without end.
    s_RealCreateModule = vk().vkCreateShaderModule;
    s_RealDestroyModule = vk().vkDestroyShaderModule;
    ScopedEntryPoint create(vk().vkCreateShaderModule, &CountingCreateModule);
    ScopedEntryPoint destroy(vk().vkDestroyShaderModule, &CountingDestroyModule);
    s_ModulesMade = s_ModulesDestroyed = 0;
    s_FailModuleAt = 1;
    // Vertex is stage 0 and fragment stage 1, so failing call 1 leaves exactly one finished
    // module, the vertex one, to be destroyed.
    const std::vector<uint8_t> blob = VertexFragment("passthrough.vert", "color.frag");
    EXPECT_EQ(CreateVulkanProgram(Device(), blob.data(), blob.size()), nullptr);
    EXPECT_EQ(s_ModulesMade, 2);
    EXPECT_EQ(s_ModulesDestroyed, 1);

    // A stage outside the blob, and a container that does not decode, never
    // reach the driver.
    s_FailModuleAt = -1;
    s_ModulesMade = s_ModulesDestroyed = 0;
    std::vector<uint8_t> damaged = blob;
    const uint32_t past = uint32_t(damaged.size());
    // Stage 1 keeps its offset at 4 + 8 x 1 = 12. Pointing it at the end of the blob while its
    // size stays nonzero puts the whole stage outside.
    std::memcpy(&damaged[12], &past, 4);
    EXPECT_EQ(CreateVulkanProgram(Device(), damaged.data(), damaged.size()), nullptr);
    std::vector<uint8_t> cut = blob;
    uint32_t size = 0;
    // The size of stage 1 is at 8 + 8 x 1 = 16. Taking 5 bytes off keeps the range inside the
    // blob, so it is the decoding of the shortened container that has to fail, not the bounds
    // check.
    std::memcpy(&size, &cut[16], 4);
    size -= 5;
    std::memcpy(&cut[16], &size, 4);
    EXPECT_EQ(CreateVulkanProgram(Device(), cut.data(), cut.size()), nullptr);
    EXPECT_EQ(s_ModulesMade, 2) << "only the vertex stages were made";
    EXPECT_EQ(s_ModulesDestroyed, 2);
}

TEST_F(ProgramsTest, LayoutsFillTheGapsAndTakeTheDescriptorTypesOfTheirKinds)
{
    const std::vector<uint8_t> blob = VertexFragment("passthrough.vert", "uniform.frag");
    VulkanProgram* program = Keep(CreateVulkanProgram(Device(), blob.data(), blob.size()));
    ASSERT_NE(program, nullptr);
    program->slots[0] = 0;
    program->slots[1] = 1;
    // Set 1 is left out on purpose, to be the gap between sets 0 and 2. The last field matters for
    // the random-write entries: 3 yields a storage image recorded at index 3, while 0x80000001
    // yields a storage buffer recorded at index 1, so the top bit selects the buffer kind and is
    // not part of the index.
    const VulkanProgramBinding bindings[] = {
        {kVulkanBindingConstantBuffer, Word(0, 0), 0},      {kVulkanBindingConstantBuffer, Word(2, 1), 0},
        {kVulkanBindingComputeBuffer, Word(2, 2), 0},       {kVulkanBindingTexture, Word(2, 3), 0},
        {kVulkanBindingRandomWrite, Word(2, 4), 3},         {kVulkanBindingRandomWrite, Word(2, 5), 0x80000001u}};
    ASSERT_TRUE(program->LayOut(bindings, 6, false));
    EXPECT_EQ(program->layout.setCount, 3u);
    // The unused set 1 needs a layout too, since Vulkan numbers the sets of a pipeline layout by
    // their position in the array.
    for (uint32_t set = 0; set < 3; ++set)
        EXPECT_NE(program->layout.setLayouts[set], nullptr) << set;
    EXPECT_NE(program->layout.pipelineLayout, nullptr);
    EXPECT_EQ(program->bindingCount[1], 0u);
    const uint32_t* types = program->GetBindingTypes(2);
    // The numbers are VkDescriptorType values: 1 combined image sampler, 3 storage image, 6
    // uniform buffer, 7 storage buffer, 8 dynamic uniform buffer.
    EXPECT_EQ(program->GetBindingTypes(0)[0], 8u);
    EXPECT_EQ(types[1], 8u);
    EXPECT_EQ(types[2], 7u);
    EXPECT_EQ(types[3], 1u);
    EXPECT_EQ(types[4], 3u);
    EXPECT_EQ(types[5], 7u);
    // Two storage buffers in set 2: the compute buffer at binding 2 and the random-write buffer at
    // binding 5.
    EXPECT_EQ(program->GetTypeCounts(2)[7], 2u);
    EXPECT_EQ(program->layout.highestBinding[2], 5u);
    EXPECT_EQ(program->randomWriteBindings[3], Word(2, 4));
    EXPECT_EQ(program->randomWriteBindings[1], Word(2, 5));
    EXPECT_EQ(program->inputMask, 0x3u);
    EXPECT_TRUE(program->IsUsable());

    // Plain uniform buffers where the vendor needs them.
    VulkanProgram* plain = Keep(CreateVulkanProgram(Device(), blob.data(), blob.size()));
    // Just the first two entries are passed, both constant buffers. With the last argument true
    // they become type 6 where the first program had type 8.
    ASSERT_TRUE(plain->LayOut(bindings, 2, true));
    EXPECT_EQ(plain->GetBindingTypes(2)[1], 6u);
}

TEST_F(ProgramsTest, BindingsPastTheTablesMakeTheProgramUnusable)
{
    const std::vector<uint8_t> blob = VertexFragment("passthrough.vert", "color.frag");
    // One word with the set too high, one with the binding too high, and one with both fields at
    // their largest. 0x7FF is the widest set number that stays clear of the stage bits, as it
    // fills bits 16 to 26.
    for (const uint32_t word : {Word(8, 0), Word(0, 32), Word(0x7FF, 0xFFFF)})
    {
        VulkanProgram* program = Keep(CreateVulkanProgram(Device(), blob.data(), blob.size()));
        const VulkanProgramBinding binding = {kVulkanBindingTexture, word, 0};
        EXPECT_FALSE(program->LayOut(&binding, 1, false)) << std::hex << word;
        EXPECT_FALSE(program->IsUsable());
        EXPECT_EQ(program->layout.pipelineLayout, nullptr);
    }
}

TEST_F(ProgramsTest, LaysOutTheDeviceLayersParameters)
{
    DeviceProgramParameters parameters;
    // The device layer carries the same binding word as a signed integer. This one is 0x10000001,
    // which stays positive.
    parameters.AddTextureParam("_Image", int32_t(Word(0, 1)), 0, 2, nullptr);
    parameters.Finalize();
    const std::vector<uint8_t> blob = VertexFragment("passthrough.vert", "color.frag");
    VulkanProgram* program = Keep(CreateVulkanProgram(Device(), blob.data(), blob.size()));
    ASSERT_TRUE(program->LayOut(parameters, GetGraphicsCaps().vulkan.vendorIs1002));
    EXPECT_EQ(program->GetBindingTypes(0)[1], uint32_t(VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER));
    // The texture is at binding 1 of set 0, so a single set is enough although binding 0 is
    // unused.
    EXPECT_EQ(program->layout.setCount, 1u);
}

TEST(VulkanProgramValues, ValuesAreWrittenInTheShadersLayout)
{
    VulkanConstantBufferSet* set = CreateConstantBufferSet(nullptr, 256, false);
    ConstantBufferRecord& record = *CreateConstantBuffer(*set, MakeConstantBufferKey(1, 256), nullptr, 256, false);
    // Reads 32 bits at a byte offset through memcpy, which avoids alignment and aliasing trouble
    // on the byte array.
    auto bytes = [&](uint32_t offset) {
        int32_t value;
        std::memcpy(&value, record.data->bytes + offset, 4);
        return value;
    };
    auto floatAt = [&](uint32_t offset) {
        float value;
        std::memcpy(&value, record.data->bytes + offset, 4);
        return value;
    };

    // An integer vector array of three: 2 x 16 + 16 bytes, element by element.
    const float vectors[12] = {1, 2, 3, 4, 5, 6, 7, 8, -9.5f, 10, 11, 12};
    ValueParameter vector = {0, 16, 3, kValueTypeInt, 1, 4, 0};
    // The fill makes untouched bytes recognisable: four of them read back as 0x7F7F7F7F.
    std::memset(record.data->bytes, 0x7F, 256);
    EXPECT_EQ(WriteProgramValue(record, vector, 3, reinterpret_cast<const uint8_t*>(vectors)), 48u);
    EXPECT_EQ(bytes(16), 1);
    EXPECT_EQ(bytes(44), 8);
    // Conversion to integer drops the fraction towards zero, so -9.5 becomes -9 and not -10.
    EXPECT_EQ(bytes(48), -9);
    EXPECT_EQ(bytes(60), 12);
    EXPECT_EQ(bytes(64), 0x7F7F7F7F);

    // A float array of three scalars: a 16-byte stride, (3 x 16) - 12 bytes.
    const float scalars[3] = {0.5f, 1.5f, 2.5f};
    ValueParameter scalar = {0, 80, 3, kValueTypeFloat, 1, 1, 0};
    std::memset(record.data->bytes, 0x7F, 256);
    // The return value matches the tightly packed source, 3 x 4 = 12 bytes, although the values
    // are spread over 36 bytes of the buffer, from 80 up to 116.
    EXPECT_EQ(WriteProgramValue(record, scalar, 3, reinterpret_cast<const uint8_t*>(scalars)), 12u);
    EXPECT_EQ(floatAt(80), 0.5f);
    EXPECT_EQ(bytes(84), 0) << "the padding of an element is zeroed";
    EXPECT_EQ(floatAt(96), 1.5f);
    EXPECT_EQ(floatAt(112), 2.5f);
    EXPECT_EQ(bytes(116), 0x7F7F7F7F) << "the last element's padding is not written";

    // A single float: 4 bytes; a matrix pair: 128 bytes.
    const float one = 3.0f;
    ValueParameter single = {0, 4, 0, kValueTypeFloat, 1, 1, 0};
    EXPECT_EQ(WriteProgramValue(record, single, 1, reinterpret_cast<const uint8_t*>(&one)), 4u);
    EXPECT_EQ(floatAt(4), 3.0f);
    // The fill from the scalar case is still in place here, so this shows that nothing after the
    // four bytes was touched.
    EXPECT_EQ(bytes(8), 0x7F7F7F7F);
    std::vector<float> matrices(32);
    for (size_t i = 0; i < matrices.size(); ++i)
        matrices[i] = float(i);
    // Two matrices of 64 bytes at offset 128 end at 256, exactly the size of the buffer, which is
    // still accepted.
    ValueParameter matrix = {0, 128, 2, kValueTypeFloat, 4, 4, kValueParameterMatrix};
    EXPECT_EQ(WriteProgramValue(record, matrix, 2, reinterpret_cast<const uint8_t*>(matrices.data())), 128u);
    EXPECT_EQ(std::memcmp(record.data->bytes + 128, matrices.data(), 128), 0);

    // A value that would end past the buffer is not written.
    ValueParameter outside = {0, 240, 2, kValueTypeFloat, 4, 4, kValueParameterMatrix};
    // From 240 the pair would run to 368. The last 16 bytes currently hold 28 to 31 from the
    // previous write, so even a write clipped to the buffer would show up in the comparison.
    std::vector<uint8_t> before(record.data->bytes, record.data->bytes + 256);
    WriteProgramValue(record, outside, 2, reinterpret_cast<const uint8_t*>(matrices.data()));
    EXPECT_EQ(std::memcmp(record.data->bytes, before.data(), 256), 0);
    DestroyConstantBufferSet(set);
}

TEST(VulkanProgramValues, AValueStreamFillsItsConstantBuffers)
{
    DeviceProgramParameters parameters;
    const int32_t buffer = parameters.AddConstantBuffer("ProgramTint", 32, int32_t(Word(0, 0)), 0);
    parameters.AddVectorParam("_Tint", 16, 0, kValueTypeFloat, 4, buffer, nullptr);
    parameters.Finalize();
    const ConstantBufferInfo& info = parameters.GetConstantBuffers()[0];
    VulkanConstantBufferSet* set = CreateConstantBufferSet(nullptr, 256, false);
    // The record is filed under the name id and size that the parameters report, so that the
    // stream's buffer can be matched to it.
    ConstantBufferRecord& record = *CreateConstantBuffer(
        *set, MakeConstantBufferKey(uint32_t(info.nameId), uint32_t(info.byteSize)), nullptr, 32, false);

    std::vector<uint8_t> stream;
    auto word = [&](uint32_t value) {
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&value);
        stream.insert(stream.end(), bytes, bytes + 4);
    };
    const float tint[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    // The stream comes to 36 bytes: an end word with nothing before it, one word, the 16 bytes of
    // the tint, and three closing words. The tint therefore starts at byte 8, on which the cut
    // further down depends.
    word(kValueBlockEnd);
    word((1u << 16) | 0);
    stream.insert(stream.end(), reinterpret_cast<const uint8_t*>(tint), reinterpret_cast<const uint8_t*>(tint) + 16);
    word(kValueBlockEnd);
    word(0);
    word(kBufferBlockEnd);
    EXPECT_TRUE(ApplyProgramParameters(parameters, stream.data(), stream.size(), *set, nullptr, 2, nullptr, nullptr));
    EXPECT_EQ(std::memcmp(record.data->bytes + 16, tint, 16), 0);
    EXPECT_TRUE(record.dirty);

    // A stream cut inside a value is refused without reading past it.
    std::vector<uint8_t> cut(stream.begin(), stream.begin() + 12);
    EXPECT_FALSE(ApplyProgramParameters(parameters, cut.data(), cut.size(), *set, nullptr, 2, nullptr, nullptr));
    DestroyConstantBufferSet(set);
}

TEST_F(ProgramsTest, BuiltinConstantBuffersAreResolvedByKey)
{
    const std::vector<uint8_t> blob = VertexFragment("passthrough.vert", "color.frag");
    VulkanProgram* program = Keep(CreateVulkanProgram(Device(), blob.data(), blob.size()));
    VulkanConstantBufferSet* set = CreateConstantBufferSet(nullptr, 256, false);
    ConstantBufferRecord* matrices = CreateConstantBuffer(*set, MakeConstantBufferKey(7, 128), nullptr, 128, false);
    BuiltinProgramParameterBlock builtins;
    // An entry packs the size into the upper 16 bits and the id into the lower ones, so (128 <<
    // 16) | 7 finds the buffer made with key (7, 128). Entry 1 keeps its default, and entry 2
    // names id 9 with 64 bytes, which was not created.
    builtins.entries[0] = {int32_t((128u << 16) | 7), 4, 4, 0, 0};
    builtins.entries[2] = {int32_t((64u << 16) | 9), 4, 4, 64, 0};
    program->ResolveBuiltinConstantBuffers(builtins, *set);
    EXPECT_EQ(program->builtinBuffers[0], matrices);
    EXPECT_EQ(program->builtinBuffers[1], nullptr) << "not read by the program";
    EXPECT_EQ(program->builtinBuffers[2], nullptr) << "a key the set lacks stays unresolved";
    DestroyConstantBufferSet(set);
}
