/*
 * Tests how a built-in shader entry fills a material slot from a shader id, and how the shader
 * settings draw their listed variant sets ahead of use. The first fixture builds shaders with a
 * chosen number of passes; its tests call PrepareMaterial on a slot, then compare the pointer, its
 * shader and the captured log. The second installs a test device and fresh global shader state,
 * and its test counts the draws and programs that PrebuildVariantSets brings about.
 */
#include "../materials/MaterialFixture.h"
#include "gfx/shaders/ShaderWarmupSetFixture.h"
#include "scene/effects/ShaderSettings.h"
#include "support/LogCapture.h"

#include <climits>

namespace
{

class BuiltinShaderMaterialTest : public MaterialTest
{
protected:
    // A shader whose one sub-shader has the number of passes.
    Shader* ShaderWithPasses(const char* name, int passes)
    {
        StoredSubShader sub;
        for (int i = 0; i < passes; ++i)
            sub.passes.push_back(GrabPass("Grab"));
        StoredShader stored;
        stored.name = name;
        stored.subShaders.push_back(sub);
        return Build(stored);
    }
};

// The second argument of PrepareMaterial is the number of passes asked for. It matches the shader
// at each step, 2 for First and 1 for Second, so the pass check plays no part here.
TEST_F(BuiltinShaderMaterialTest, TheMaterialIsMadeOnceAndRepointedWhenTheEntrysShaderChanges)
{
    Shader* first = ShaderWithPasses("First", 2);
    Shader* second = ShaderWithPasses("Second", 1);
    BuiltinShaderEntry entry;
    entry.shader = first->GetInstanceId();
    Material* slot = nullptr;
    // One capture spans all three calls, so the empty check at the end covers them together.
    LogCapture log;

    entry.PrepareMaterial(slot, 2);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot->GetShader(), first);
    EXPECT_EQ(slot->GetVisibilityFlags(), 61u);
    Material* made = slot;
    entry.PrepareMaterial(slot, 2);
    EXPECT_EQ(slot, made) << "an unchanged shader leaves the material alone";

    entry.shader = second->GetInstanceId();
    entry.PrepareMaterial(slot, 1);
    EXPECT_EQ(slot, made);
    EXPECT_EQ(slot->GetShader(), second);
    EXPECT_TRUE(LogCapture::Records().empty());
}

TEST_F(BuiltinShaderMaterialTest, TooFewPassesLogOneErrorWithTheShaderAndLeaveTheSlot)
{
    Shader* shader = ShaderWithPasses("Short", 2);
    BuiltinShaderEntry entry;
    entry.shader = shader->GetInstanceId();
    Material* slot = nullptr;
    {
        LogCapture log;
        entry.PrepareMaterial(slot, 3);
        EXPECT_EQ(slot, nullptr);
        ASSERT_EQ(LogCapture::Records().size(), 1u);
        const LogCapture::Record& record = LogCapture::Records()[0];
        EXPECT_EQ(record.mode, 1u);
        EXPECT_EQ(record.line, kBuiltinShaderPassCountLine);
        EXPECT_EQ(record.context, shader);
        EXPECT_EQ(record.instanceId, shader->GetInstanceId());
        // Only the digit of the asked count is looked for, so the wording of the message may
        // change freely.
        EXPECT_NE(record.message.find('3'), std::string::npos) << record.message;
    }

    // A slot holding a material keeps it.
    Shader* own = PropertyShader();
    Material* held = MakeMaterial(own);
    // The slot's material uses a shader other than the entry's, which shows that a refusal neither
    // replaces nor repoints it.
    slot = held;
    {
        LogCapture log;
        entry.PrepareMaterial(slot, 3);
        EXPECT_EQ(slot, held);
        EXPECT_EQ(held->GetShader(), own);
        EXPECT_EQ(LogCapture::Records().size(), 1u);
    }

    // A shader without a sub-shader of its own is refused the same way.
    Shader* none = Build(StoredForm("NoSubShaders", {}));
    entry.shader = none->GetInstanceId();
    slot = nullptr;
    {
        LogCapture log;
        // With no sub-shader there are no passes to count, so even a demand for one is too many.
        entry.PrepareMaterial(slot, 1);
        EXPECT_EQ(slot, nullptr);
        EXPECT_EQ(LogCapture::Records().size(), 1u);
    }
}

TEST_F(BuiltinShaderMaterialTest, WithoutAShaderTheSlotIsLeftAndNothingIsLogged)
{
    Material* held = MakeMaterial(PropertyShader());
    Material* notAShader = MakeMaterial(nullptr);
    // Three ways to have no shader: id 0, an id meant to match no object, and the id of a live
    // object of another type.
    for (InstanceId shader : {InstanceId(0), InstanceId(987654), notAShader->GetInstanceId()})
    {
        BuiltinShaderEntry entry;
        entry.shader = shader;
        Material* empty = nullptr;
        Material* slot = held;
        LogCapture log;
        entry.PrepareMaterial(empty, 1);
        entry.PrepareMaterial(slot, 1);
        EXPECT_EQ(empty, nullptr) << shader;
        EXPECT_EQ(slot, held) << shader;
        EXPECT_TRUE(LogCapture::Records().empty()) << shader;
    }
}

class PrebuildVariantSetsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetUpShaderClasses(
            []
            {
                RegisterClass<Manager>({kManagerClassId, "Manager", "", true});
                RegisterClass<GlobalManager>({kGlobalManagerClassId, "GlobalManager", "", true});
                GraphicsOptions::Register();
                ShaderWarmupSet::Register();
                RegisterClass<ShaderSettings>({kShaderSettingsClassId, "ShaderSettings"});
            });
        FillNullDeviceCaps(GetGraphicsCaps());
        GetGraphicsCaps().nonPowerOfTwoRenderTextures = 1;
        SetMainGraphicsDevice(&m_Device);
        // Destroying first drops state an earlier test may have left, so Create starts afresh.
        ShaderGlobalState::Destroy();
        ShaderGlobalState::Create();
    }
    void TearDown() override
    {
        SetGlobalMaximumShaderLOD(INT_MAX);
        for (InstanceId id : m_PassShaders)
            RemoveShaderPasses(id);
        // The order reverses SetUp: the global state goes before the device it was created under.
        ShaderGlobalState::Destroy();
        SetMainGraphicsDevice(nullptr);
    }
    // A set listing one variant of a shader of its own, whose program the
    // device reports when it is drawn.
    ShaderWarmupSet* SetDrawing(int32_t keyword, ProgramVariant** program)
    {
        Shader* shader = MakeWarmupShader("Prebuilt");
        m_PassShaders.push_back(shader->GetInstanceId());
        ShaderPass* pass = MakeWarmupPass(kShaderPassNormal, 1);
        // Both stages get one variant for the keyword. The vertex one is handed back, to be
        // compared with the program the device sees.
        for (int32_t kind : {kProgramKindVertex, kProgramKindFragment})
            AttachWarmupSet(*pass, kind, MakeWarmupVariantSet(kind, {Keywords({keyword})}, m_Ids), shader);
        *program = pass->GetVariantSet(kProgramKindVertex)->GetVariant(0);
        shader->GetRuntimeShader()->GetSubShaders().push_back(HandSubShader({pass}));
        ShaderWarmupSet* set = MakeWarmupSet();
        // The keyword must equal the one the variants were made with, or the set would list a
        // variant the shader lacks.
        set->Add(shader, 1, Keywords({keyword}));
        return set;
    }

    WarmupTestDevice m_Device;
    ShaderPropertyIdSet m_Ids{MemoryCategory(20)};
    std::vector<InstanceId> m_PassShaders;
};

TEST_F(PrebuildVariantSetsTest, EachListedSetIsDrawnOnceInOrderAndNoneAndUnresolvableIdsAreSkipped)
{
    ProgramVariant* firstProgram = nullptr;
    ProgramVariant* secondProgram = nullptr;
    ShaderWarmupSet* first = SetDrawing(3, &firstProgram);
    ShaderWarmupSet* second = SetDrawing(4, &secondProgram);
    auto* settings = static_cast<ShaderSettings*>(
        CreateObjectOfType(ShaderSettings::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
    settings->Reset();
    // The second set is listed before the first, so the draw order shows that the list counts and
    // not creation. Between them stand 0, an unmatched id and the settings' own id, a live object
    // that is no warm-up set.
    settings->prebuiltVariantSets = {second->GetInstanceId(), 0, 987654, settings->GetInstanceId(),
                                     first->GetInstanceId()};

    settings->PrebuildVariantSets();
    EXPECT_TRUE(first->IsWarmedUp());
    EXPECT_TRUE(second->IsWarmedUp());
    EXPECT_EQ(m_Device.draws, 2);
    EXPECT_EQ(m_Device.vertexPrograms, (std::vector<ProgramVariant*>{secondProgram, firstProgram}));

    // Each set draws its variants the first time only.
    settings->PrebuildVariantSets();
    EXPECT_EQ(m_Device.draws, 2);
    DestroySceneObject(settings);
}

} // namespace
