/*
 * Checks how a stored program record becomes a program variant and then a compiled device program.
 * The fixture registers a recording device and sets small, known capability limits; a test fills a
 * StoredProgramVariant, sends it through Make and inspects the variant, the device's records and
 * the captured log. The device's type and answers and the capability limits steer creation, so
 * tests set them before calling Make. Compiling is a separate, later step, driven by the last two
 * tests, where the device receives the code and the variant gives it up.
 */
#include "gfx/runtimeshaders/ProgramVariant.h"
#include "gfx/shaders/DeviceProgramParameters.h"
#include "gfx/shaders/ProgramBlobWriter.h"
#include "gfx/shaders/RunAtOnce.h"
#include "gfx/shaders/ShaderFileFixture.h"
#include "gfx/shaders/ShaderPropertyIdSet.h"
#include "gfx/shaders/ShaderPropertyName.h"
#include "gfx/shaders/StoredProgramVariant.h"
#include "gfx/shaders/VariantTestDevice.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace
{

// Frees a variant through DeleteProgramVariant when its pointer goes out of scope. A null result
// of Make needs no care, because unique_ptr does not call its deleter on null.
struct VariantDeleter
{
    void operator()(ProgramVariant* variant) const { DeleteProgramVariant(variant); }
};
using VariantPointer = std::unique_ptr<ProgramVariant, VariantDeleter>;

bool Mentions(const LogCapture::Record& record, const char* text)
{
    return record.message.find(text) != std::string::npos;
}

class ProgramVariantTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetUpShaderClasses();
        // The capabilities are shared state reached by reference, so the three values changed here
        // are saved first. Without the restore in TearDown these small limits would carry over
        // into tests that run later.
        GraphicsCaps& caps = GetGraphicsCaps();
        m_SavedTier = caps.graphicsTier;
        m_SavedTextures = caps.maxTextureUnits;
        m_SavedTargets = caps.maxRandomWriteTargets;
        caps.graphicsTier = 0;
        caps.maxTextureUnits = 8;
        caps.maxRandomWriteTargets = 2;
        SetMainGraphicsDevice(&m_Device);
        m_Shader = MakeShader();
        // The checks on log messages look for this name to prove that a message tells which shader
        // it concerns.
        m_Shader->SetName("VariantShader");
    }
    void TearDown() override
    {
        // The shader goes while the device is still registered, and the device is unregistered
        // before the fixture that owns it is destroyed.
        DestroySceneObject(m_Shader);
        SetMainGraphicsDevice(nullptr);
        GraphicsCaps& caps = GetGraphicsCaps();
        caps.graphicsTier = m_SavedTier;
        caps.maxTextureUnits = m_SavedTextures;
        caps.maxRandomWriteTargets = m_SavedTargets;
    }

    // Returns null when creation refuses the record. All variants of one test share m_Ids, so a
    // test that counts ids must account for every record it has made.
    VariantPointer Make(const StoredProgramVariant& record)
    {
        return VariantPointer(CreateProgramVariant(record, &m_Ids, m_Shader));
    }

    // Gives the shader a program blob of the entries (read as on the null device).
    void LoadBlob(const std::vector<std::vector<uint8_t>>& entries)
    {
        // The file holds a blob for kShaderPlatformNone alone, which is why the device type
        // changes during the read. The old type is put back so that variants made afterwards see
        // the type the test had chosen.
        const int32_t type = m_Device.GetDeviceType();
        m_Device.SetType(kDeviceTypeNull);
        ShaderFile file;
        file.name = m_Shader->GetName();
        file.AddPlatform(kShaderPlatformNone, MakeProgramBlob(entries));
        ReadShader(*m_Shader, file.Write());
        m_Device.SetType(type);
    }

    // The defaults double as a fingerprint: program type 3 and two code bytes show that a variant
    // came from the record itself and not from a blob entry. The 3 is also the key under which
    // tests set the device's answer.
    static StoredProgramVariant Record(int32_t programType = 3)
    {
        StoredProgramVariant record;
        record.programType = programType;
        record.code.PushBack(0xC0);
        record.code.PushBack(0xDE);
        return record;
    }

    RecordingDevice m_Device;
    ShaderPropertyIdSet m_Ids;
    Shader* m_Shader = nullptr;
    int32_t m_SavedTier = 0;
    int32_t m_SavedTextures = 0;
    int32_t m_SavedTargets = 0;
};

TEST_F(ProgramVariantTest, TierAndProgramTypeDecideWhetherAVariantIsMade)
{
    struct Case
    {
        int32_t apiKind;
        int32_t tier;
        int32_t answer;
        bool made;
        bool logged;
    };
    // Answer 0 lets a program type through. A refusal because of the tier is silent, as with kind
    // 1 on tier 0, and so are answers 1 and 7; answer 2 refuses too but leaves one message.
    const Case cases[] = {
        {1, 0, 0, false, false}, {0, 0, 0, true, false}, {2, 2, 0, true, false}, {5, 0, 0, true, false},
        {5, 1, 0, true, false},  {3, 0, 2, false, true}, {3, 0, 1, false, false}, {3, 0, 7, false, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "tier " << c.apiKind << " on " << c.tier << ", answer " << c.answer);
        GetGraphicsCaps().graphicsTier = c.tier;
        m_Device.answers[3] = c.answer;
        StoredProgramVariant record = Record();
        record.apiKind = c.apiKind;
        LogCapture log;
        VariantPointer variant = Make(record);
        EXPECT_EQ(variant != nullptr, c.made);
        // This has to be an ASSERT: the lines below index the first record, which must exist by
        // then.
        ASSERT_EQ(log.Records().size(), c.logged ? 1u : 0u);
        if (c.logged)
        {
            EXPECT_TRUE(Mentions(log.Records()[0], "VariantShader"));
            EXPECT_EQ(log.Records()[0].context, m_Shader);
        }
    }
}

TEST_F(ProgramVariantTest, BlobEntriesReplaceTheRecordOrFallBackToIt)
{
    // The nested entry has type 7 and 11 bytes of code, against type 3 and 2 bytes in the record,
    // so the two sources cannot be confused. The broken entry stops right after its word 100, so
    // it cannot be read to the end.
    BlobWriter nested;
    nested.Header(7, {"NESTED_KEY"}).Text("nested code").Word(0).Word(0).Word(0).Word(0);
    BlobWriter broken;
    broken.Header(8, {}).Word(100);
    LoadBlob({nested.bytes, broken.bytes});

    StoredProgramVariant record = Record();
    record.blobIndex = 0;
    {
        LogCapture log;
        VariantPointer variant = Make(record);
        ASSERT_NE(variant, nullptr);
        EXPECT_EQ(variant->GetProgramType(), 7);
        EXPECT_TRUE(variant->GetKeywords().IsEnabled(GetKeywordIndex("NESTED_KEY")));
        EXPECT_EQ(variant->GetCodeSize(), 11u);
        EXPECT_TRUE(log.Records().empty());
    }
    // The nested type is checked before the entry is parsed; so is the outer one.
    m_Device.answers[7] = 1;
    EXPECT_EQ(Make(record), nullptr);
    // Clearing the answers between the two checks makes each refusal come from one type alone,
    // first the nested 7, then the outer 3.
    m_Device.answers.clear();
    m_Device.answers[3] = 1;
    EXPECT_EQ(Make(record), nullptr);
    m_Device.answers.clear();

    struct Case
    {
        uint32_t index;
        int32_t deviceType;
        bool logged;
    };
    // Entry 1 is the broken one and entry 5 lies past the two that were loaded. Both fall back to
    // the record, hence type 3 and two code bytes below. The missing entry is logged on the
    // Direct3D 11 device but not on the null device.
    for (const Case& c : {Case{1, kDeviceTypeDirect3D11, true}, Case{5, kDeviceTypeDirect3D11, true},
                          Case{5, kDeviceTypeNull, false}})
    {
        SCOPED_TRACE(testing::Message() << "entry " << c.index << " on device " << c.deviceType);
        m_Device.SetType(c.deviceType);
        record.blobIndex = c.index;
        LogCapture log;
        VariantPointer variant = Make(record);
        ASSERT_NE(variant, nullptr);
        EXPECT_EQ(variant->GetProgramType(), 3);
        EXPECT_EQ(variant->GetCodeSize(), 2u);
        ASSERT_EQ(log.Records().size(), c.logged ? 1u : 0u);
        if (c.logged)
        {
            EXPECT_TRUE(Mentions(log.Records()[0], "VariantShader"));
        }
    }
}

TEST_F(ProgramVariantTest, ChannelTableAndMask)
{
    StoredProgramVariant record = Record();
    // The arguments are source first, then target. The five calls cover a plain binding, a target
    // that is bound again later, and two targets, -1 and 2, that have no place in the table.
    record.AddChannelBinding(0, 15, true, nullptr);
    record.AddChannelBinding(3, 12, true, nullptr);
    record.AddChannelBinding(5, -1, true, nullptr);
    record.AddChannelBinding(1, 2, true, nullptr);
    // Rebinding target 12 gives it the new source.
    record.AddChannelBinding(4, 12, true, nullptr);
    VariantPointer variant = Make(record);
    ASSERT_NE(variant, nullptr);
    // The table is indexed by source and holds the target minus 12: source 0 on target 15 gives 3,
    // and source 4 on target 12 gives 0. Source 3 lost target 12 to source 4, and sources 5 and 1
    // have targets below 12, so those entries stay -1.
    const int32_t expected[8] = {3, -1, -1, -1, 0, -1, -1, -1};
    for (int s = 0; s < 8; ++s)
        EXPECT_EQ(variant->GetChannelTargets()[s], expected[s]) << s;
    // The mask covers all five sources that were added, including 1, 3 and 5, which ended without
    // a table entry. The bits add up to 0x3B.
    EXPECT_EQ(variant->GetChannelMask(), (1u << 0) | (1u << 3) | (1u << 5) | (1u << 1) | (1u << 4));

    // Records from files may carry any source: those outside the eight
    // channels are left out, with one message.
    StoredProgramVariant bad = Record();
    // Pushing into the list directly goes round AddChannelBinding, so no channel flags are set on
    // this record. The mask check at the end of the test depends on that.
    bad.channelBindings.bindings.PushBack({9, 14});
    bad.channelBindings.bindings.PushBack({-3, 13});
    bad.channelBindings.bindings.PushBack({2, 16});
    LogCapture log;
    VariantPointer partial = Make(bad);
    ASSERT_NE(partial, nullptr);
    // The valid binding survives next to the two bad ones: target 16 minus 12 is 4.
    EXPECT_EQ(partial->GetChannelTargets()[2], 4);
    ASSERT_EQ(log.Records().size(), 1u);
    EXPECT_TRUE(Mentions(log.Records()[0], "VariantShader"));
    // No flags at all report channel 0.
    EXPECT_EQ(partial->GetChannelMask(), 1u);
}

TEST_F(ProgramVariantTest, DeviceType15GetsNoParameters)
{
    m_Device.SetType(15);
    // The record carries a binding, a texture and a vector on purpose, so that the empty results
    // below come from the device type and not from an empty record. In the channel test the same
    // binding of 0 to 15 gives a table entry of 3.
    StoredProgramVariant record = Record();
    record.AddChannelBinding(0, 15, true, nullptr);
    record.AddTexture("_MainTex", 0, 0, 2);
    record.AddVectorParameter("_Tint", 0, 0, 0, 4);
    VariantPointer variant = Make(record);
    ASSERT_NE(variant, nullptr);
    EXPECT_EQ(variant->GetChannelTargets()[0], -1);
    EXPECT_TRUE(variant->GetParameters().GetTextureParameters().empty());
    EXPECT_TRUE(variant->GetParameters().GetValueParameters().empty());
}

TEST_F(ProgramVariantTest, ConstantBuffersAreRoundedBoundAnnouncedAndFilled)
{
    StoredProgramVariant record = Record();
    record.AddVectorParameter("_Loose", 0, 0, 0, 4);
    // The order of the calls matters: parameters added after a constant buffer belong to it, while
    // _Loose, added before the first buffer, stays a value parameter of the variant.
    record.AddConstantBuffer("CustomBuffer", 20);
    record.AddVectorParameter("_Inside", 16, 0, 0, 4);
    record.AddMatrixParameter("_InsideMatrix", 32, 0, 0, 3);
    record.AddConstantBuffer("Exact", 16);
    // This longer name comes first on purpose: matching by prefix would give CustomBuffer bind
    // point 9 instead of 3.
    record.AddConstantBufferBinding("CustomBufferX", 9);
    record.AddConstantBufferBinding("CustomBuffer", 3);
    VariantPointer variant = Make(record);
    ASSERT_NE(variant, nullptr);
    const DeviceProgramParameters& parameters = variant->GetParameters();
    ASSERT_EQ(parameters.GetConstantBuffers().size(), 2u);
    const ConstantBufferInfo& custom = parameters.GetConstantBuffers()[0];
    const ConstantBufferInfo& exact = parameters.GetConstantBuffers()[1];
    EXPECT_EQ(custom.nameId, GetShaderPropertyId("CustomBuffer"));
    // Sizes are rounded up to a multiple of 16: the stored 20 becomes 32, while the 16 of Exact is
    // already a multiple and stays.
    EXPECT_EQ(custom.byteSize, 32);
    EXPECT_EQ(custom.bindPoint, 3);
    EXPECT_EQ(custom.values.size(), 2u);
    EXPECT_EQ(exact.byteSize, 16);
    // No binding names this buffer, so its bind point stays -1.
    EXPECT_EQ(exact.bindPoint, -1);
    ASSERT_EQ(parameters.GetValueParameters().size(), 1u);
    EXPECT_EQ(parameters.GetValueParameters()[0].nameId, GetShaderPropertyId("_Loose"));
    // Creating the variant already tells the device about both buffers, in record order and with
    // the rounded sizes.
    ASSERT_EQ(m_Device.buffers.size(), 2u);
    EXPECT_EQ(m_Device.buffers[0].id, custom.nameId);
    EXPECT_EQ(m_Device.buffers[0].size, 32);
    EXPECT_EQ(m_Device.buffers[0].flags, 0);
    EXPECT_EQ(m_Device.buffers[1].size, 16);
    // Ids of values inside a buffer are collected in the shared set too, not just those of loose
    // values.
    EXPECT_TRUE(m_Ids.Contains(GetShaderPropertyId("_Inside")));
}

TEST_F(ProgramVariantTest, SharingClassOfConstantBuffers)
{
    struct Case
    {
        const char* name;
        int32_t size;
        int32_t deviceType;
        int32_t kind;
        bool logged;
    };
    // The sharing class depends on name, size and device type together. The per-draw name is
    // device-filled at 1088 bytes on Direct3D 11 and on type 13, but ordinary on OpenGL Core. A
    // size of 1000 makes it ordinary and is logged. InstancedProps_Tree counts as per-instance,
    // while the bare InstancedProps does not.
    const Case cases[] = {
        {kPerDrawBufferName, 1088, kDeviceTypeDirect3D11, kConstantBufferDeviceFilled, false},
        {kPerDrawBufferName, 1088, 13, kConstantBufferDeviceFilled, false},
        {kPerDrawBufferName, 1088, kDeviceTypeOpenGLCore, kConstantBufferOrdinary, false},
        {kStereoEyeBufferName, 16, kDeviceTypeDirect3D11, kConstantBufferDeviceFilled, false},
        {kFrameTimeBufferName, 16, kDeviceTypeDirect3D11, kConstantBufferDeviceFilled, false},
        {kPerDrawBufferName, 1000, kDeviceTypeDirect3D11, kConstantBufferOrdinary, true},
        {kPerInstanceBufferName, 64, kDeviceTypeDirect3D11, kConstantBufferPerInstance, false},
        {"InstancedProps_Tree", 64, kDeviceTypeDirect3D11, kConstantBufferPerInstance, false},
        {"InstancedProps", 64, kDeviceTypeDirect3D11, kConstantBufferOrdinary, false},
        {"Material", 64, kDeviceTypeDirect3D11, kConstantBufferOrdinary, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.name << " " << c.size << " on " << c.deviceType);
        m_Device.SetType(c.deviceType);
        StoredProgramVariant record = Record();
        record.AddConstantBuffer(c.name, c.size);
        LogCapture log;
        VariantPointer variant = Make(record);
        ASSERT_NE(variant, nullptr);
        EXPECT_EQ(variant->GetParameters().GetConstantBuffers()[0].kind, c.kind);
        ASSERT_EQ(log.Records().size(), c.logged ? 1u : 0u);
        if (c.logged)
        {
            EXPECT_TRUE(Mentions(log.Records()[0], "1088"));
            // The message gives the size as stored; rounding up to a multiple of 16 would have
            // turned 1000 into 1008.
            EXPECT_TRUE(Mentions(log.Records()[0], "1000"));
            EXPECT_TRUE(Mentions(log.Records()[0], "VariantShader"));
        }
    }
}

TEST_F(ProgramVariantTest, TextureAndRandomWriteLimits)
{
    struct Case
    {
        int32_t textures;
        int32_t targets;
        bool made;
    };
    GetGraphicsCaps().maxTextureUnits = 2;
    GetGraphicsCaps().maxRandomWriteTargets = 1;
    // The limits are inclusive: 2 textures and 1 target pass with limits of 2 and 1. The other two
    // cases exceed one limit each, 3 textures over 2 and 2 targets over 1, so either alone is
    // enough to refuse the variant.
    for (const Case& c : {Case{2, 1, true}, Case{3, 0, false}, Case{0, 2, false}})
    {
        SCOPED_TRACE(testing::Message() << c.textures << " textures, " << c.targets << " targets");
        StoredProgramVariant record = Record();
        for (int32_t i = 0; i < c.textures; ++i)
            record.AddTexture(("_Tex" + std::to_string(i)).c_str(), i, i, 2);
        for (int32_t i = 0; i < c.targets; ++i)
            record.AddRandomWriteTarget(("_Target" + std::to_string(i)).c_str(), i, 5);
        record.AddIndexedParameter("_Indexed", 4);
        LogCapture log;
        VariantPointer variant = Make(record);
        EXPECT_EQ(variant != nullptr, c.made);
        if (c.made)
        {
            const DeviceProgramParameters& parameters = variant->GetParameters();
            ASSERT_EQ(parameters.GetBufferParameters().size(), 1u);
            // The indexed parameter ends up among the buffer parameters with its bind index of 4,
            // and both extra fields hold -1.
            EXPECT_EQ(parameters.GetBufferParameters()[0].bindIndex, 4);
            EXPECT_EQ(parameters.GetBufferParameters()[0].extra[0], -1);
            EXPECT_EQ(parameters.GetBufferParameters()[0].extra[1], -1);
            EXPECT_EQ(parameters.GetBoundResourceParameters()[0].extra, 5);
            // Finalize sized the prepared stream.
            EXPECT_GT(parameters.GetValuesByteSize(), 0);
            EXPECT_TRUE(log.Records().empty());
            continue;
        }
        ASSERT_EQ(log.Records().size(), 1u);
        EXPECT_EQ(log.Records()[0].mode, 0x200u);
        EXPECT_EQ(log.Records()[0].instanceId, m_Shader->GetInstanceId());
        EXPECT_TRUE(Mentions(log.Records()[0], "VariantShader"));
    }
}

TEST_F(ProgramVariantTest, CompilingStoresOneProgramAndDropsTheCode)
{
    StoredProgramVariant record = Record();
    record.AddChannelBinding(2, 14, true, nullptr);
    VariantPointer variant = Make(record);
    ASSERT_NE(variant, nullptr);

    // A failed compile keeps everything for the next try.
    m_Device.failing.insert(3);
    // The device fails programs of type 3, the type of this record. The attempt still counts in
    // creates, which matters for the total checked further down.
    variant->EnsureCompiled();
    EXPECT_EQ(variant->GetDeviceProgram(), nullptr);
    EXPECT_EQ(variant->GetCodeSize(), 2u);
    m_Device.failing.clear();

    m_Device.reportMask = 0x7;
    // Of these three reported ids just the first reaches the shared set: -1 and the id with the
    // built-in vector bits are skipped. The record has no parameters of its own, so the count of 1
    // below is exact.
    m_Device.reportIds = {GetShaderPropertyId("_Reported"), -1, int32_t(ShaderPropertyName::kBuiltinVectorBits | 3)};
    variant->EnsureCompiled();
    DeviceProgram* program = variant->GetDeviceProgram();
    ASSERT_NE(program, nullptr);
    // The device receives the channel table: source 2 bound to target 14 arrives as 14 minus 12,
    // which is 2.
    EXPECT_EQ(program->slots[2], 2);
    EXPECT_EQ(variant->GetCodeSize(), 0u);
    EXPECT_TRUE(variant->GetName().empty());
    // The record alone flagged channel 2, which is 0x4; after compiling, the mask shows what the
    // device reported.
    EXPECT_EQ(variant->GetChannelMask(), 0x7u);
    EXPECT_EQ(m_Ids.GetCount(), 1u);
    EXPECT_TRUE(m_Ids.Contains(GetShaderPropertyId("_Reported")));
    ASSERT_EQ(m_Device.names.size(), 1u);
    EXPECT_EQ(m_Device.names[0], "VariantShader");
    variant->EnsureCompiled();
    // Two creates are the failed attempt and the successful one. The third EnsureCompiled finds
    // the stored program and does not ask the device again.
    EXPECT_EQ(m_Device.creates.load(), 2);

    // The device frees a variant with its program.
    m_Device.DestroyProgramVariant(variant.release());
    EXPECT_EQ(m_Device.destroyed.load(), 1);
}

TEST_F(ProgramVariantTest, ThreadsCompilingOneVariantKeepOneProgram)
{
    VariantPointer variant = Make(Record());
    ASSERT_NE(variant, nullptr);
    // Compile is called directly from eight threads, so several may create a program before one of
    // them is stored.
    RunAtOnce(8,
              [&]
              {
                  variant->Compile();
                  return 0;
              });
    EXPECT_NE(variant->GetDeviceProgram(), nullptr);
    EXPECT_GE(m_Device.creates.load(), 1);
    // One program is kept and the surplus is destroyed, however the threads interleave: 8 creates
    // must give 7 destroys, and a single create gives none.
    EXPECT_EQ(m_Device.destroyed.load(), m_Device.creates.load() - 1);
}

} // namespace
