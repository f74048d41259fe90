/*
 * Checks how a ShaderPass turns a stored render state into device states, and what it hashes,
 * supports and hands to the device at a draw. A test builds a stored state from constants and
 * property references, gives it to SetRenderState and reads back the descriptions the device
 * recorded for the pass's state entries. CollectStateDependencies has to follow SetRenderState,
 * because it decides from the properties read whether PrepareForDraw can use the cached entries or
 * must build states for the draw. The global sheet, the capabilities and the device's call list
 * are shared within a test, so the list is cleared before calls are compared or counted.
 */
#include "core/hash/MurmurHash.h"
#include "core/log/LogRecord.h"
#include "core/memory/NewTagged.h"
#include "gfx/device/GraphicsCaps.h"
#include "gfx/runtimeshaders/ProgramVariant.h"
#include "gfx/runtimeshaders/ProgramVariantSet.h"
#include "gfx/runtimeshaders/ShaderPass.h"
#include "gfx/shaders/DeviceProgramParameters.h"
#include "gfx/shaders/PassTestDevice.h"
#include "gfx/shaders/ShaderFileFixture.h"
#include "gfx/shaders/StoredRenderState.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <limits>
#include <vector>

namespace
{

// The id kNone marks the value as a constant, so no sheet is asked for it.
StoredStateValue Fixed(float value)
{
    return {value, ShaderPropertyName::kNone};
}

// The id decides here. The 0 is not used as the value, which is looked up in the material and
// global sheets when a state is built.
StoredStateValue Property(int32_t id)
{
    return {0.0f, id};
}

// A stored state as files hold it when the shader says nothing of stencil.
StoredRenderState Stored()
{
    StoredRenderState stored;
    // With these defaults the resulting stencil description is disabled. Tests that want stencil
    // overwrite the compare function or an operation of one of the sets.
    for (StoredStencilOp* set : {&stored.stencilGeneric, &stored.stencilFront, &stored.stencilBack})
        set->compare = Fixed(kDefaultStencilCompare);
    stored.stencilReadMask = Fixed(kDefaultStencilMask);
    stored.stencilWriteMask = Fixed(kDefaultStencilMask);
    return stored;
}

class PassRenderStateTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetUpShaderClasses();
        // The capabilities are global and some tests switch them, so they are filled again for
        // each test.
        FillNullDeviceCaps(GetGraphicsCaps());
        // The device is a member of the fixture and only lent out, so TearDown clears the pointer
        // and deletes nothing.
        SetMainGraphicsDevice(&m_Device);
        ShaderGlobalState::Destroy();
        ShaderGlobalState::Create();
        m_Shader = MakeShader();
        m_Shader->SetName("PassShader");
        m_Factor = ShaderPropertyName("_PassFactor").index;
        m_Ref = ShaderPropertyName("_PassRef").index;
        m_Mask = ShaderPropertyName("_PassMask").index;
    }
    void TearDown() override
    {
        // The shader is destroyed while the global state and the device still exist.
        DestroySceneObject(m_Shader);
        ShaderGlobalState::Destroy();
        SetMainGraphicsDevice(nullptr);
    }

    ParameterSheet& Global() { return GetShaderGlobalState()->sheet; }
    // A state entry holds only the device's object. The test device leads from that object back to
    // the description it was made from, which is what the tests compare. Entry 0 is the one
    // SetRenderState makes itself.
    const BlendStateDescription& BlendOf(const ShaderPass& pass, uint32_t entry = 0)
    {
        return m_Device.blend.Of(pass.GetStateEntries()[entry].blend);
    }
    const StencilStateDescription& StencilOf(const ShaderPass& pass, uint32_t entry = 0)
    {
        return m_Device.stencil.Of(pass.GetStateEntries()[entry].stencil);
    }
    const DepthStateDescription& DepthOf(const ShaderPass& pass)
    {
        return m_Device.depth.Of(pass.GetStateEntries()[0].depth);
    }
    const RasterStateDescription& RasterOf(const ShaderPass& pass)
    {
        return m_Device.raster.Of(pass.GetStateEntries()[0].raster);
    }

    // A variant set of one variant that reads the vector property named.
    ProgramVariantSet* MakeSet(int32_t kind, const char* reads = nullptr)
    {
        // One byte is enough as program code, because the tests look at the variant and its
        // parameters and not at what the code contains.
        DynamicArray<uint8_t> code(kProgramParameterCategory);
        code.PushBack(1);
        auto* variant =
            NewTagged<ProgramVariant>(kProgramParameterCategory, "PassShader", 3, code, &m_Ids, KeywordSet());
        if (reads)
            variant->GetParameters().AddVectorParam(reads, 0, 0, 0, 4, -1, nullptr);
        // The parameters are finalized after the last one is added and before the variant goes
        // into a set.
        variant->GetParameters().Finalize();
        auto* set = NewTagged<ProgramVariantSet>(kVariantSetCategory, 1u, kind);
        set->SetBaseValue(0);
        set->AddVariant(variant);
        return set;
    }
    void AttachPrograms(ShaderPass& pass, const char* reads = nullptr)
    {
        // A pass needs both kinds: with only a vertex program IsSupported refuses it.
        for (int32_t kind : {kProgramKindVertex, kProgramKindFragment})
        {
            ProgramVariantSet* set = MakeSet(kind, reads);
            pass.AttachVariantSet(kind, set, m_Shader);
            // Gives up the reference that MakeSet returned. The pass goes on using the set
            // afterwards, so attaching has to take a reference of its own.
            set->Release();
        }
    }

    PassTestDevice m_Device;
    Shader* m_Shader = nullptr;
    // Each variant made by MakeSet gets a pointer to this set, so it has to outlive the passes of
    // a test.
    ShaderPropertyIdSet m_Ids{MemoryCategory(20)};
    int32_t m_Factor = -1, m_Ref = -1, m_Mask = -1;
};

TEST_F(PassRenderStateTest, TheStoredStateBecomesConstantsAndPropertyReferences)
{
    StoredRenderState stored = Stored();
    stored.blendTargets[0].srcColorFactor = Property(m_Factor);
    stored.blendTargets[0].dstColorFactor = Fixed(5);
    stored.blendTargets[1].dstColorFactor = Fixed(6);
    stored.stencilRef = Property(m_Ref);
    stored.stencilFront.compare = Fixed(3);
    stored.stencilFront.stencilOpA = Fixed(2);
    stored.variantBaseValue = 7;
    ShaderPass pass;
    // The second argument collects the ids of the properties the state reads. Here it is the
    // pass's own set; the loop at the end gives a separate one.
    pass.SetRenderState(stored, pass.GetPropertyIds());

    const PassRenderState& state = pass.GetRenderState();
    EXPECT_EQ(state.blendTargets[0][kBlendSourceFactor].value, 0.0f);
    EXPECT_EQ(state.blendTargets[0][kBlendSourceFactor].property, m_Factor);
    EXPECT_EQ(state.blendTargets[0][kBlendDestinationFactor].value, 5.0f);
    EXPECT_TRUE(state.blendTargets[0][kBlendDestinationFactor].IsFixed());
    // Without separate targets only the first is copied.
    EXPECT_EQ(state.blendTargets[1][kBlendDestinationFactor].value, 0.0f);
    // Index 0 of the values is the compare function and index 1 is stencilOpA.
    EXPECT_EQ(state.stencilFront.values[0].value, 3.0f);
    EXPECT_EQ(state.stencilFront.values[1].value, 2.0f);
    EXPECT_EQ(state.variantBaseValue, 7);
    EXPECT_TRUE(pass.GetPropertyIds().Contains(m_Ref));

    // SetRenderState has already made the entry for key 0, so adding that key again returns false
    // and changes nothing. Key 4 is new and becomes the second entry.
    ASSERT_EQ(pass.GetStateEntries().size(), 1u);
    EXPECT_EQ(pass.GetStateEntries()[0].key, 0);
    EXPECT_FALSE(pass.AddStateEntry(0, &Global(), Global()));
    EXPECT_TRUE(pass.AddStateEntry(4, &Global(), Global()));
    EXPECT_EQ(pass.GetStateEntries().size(), 2u);

    // Neither kNone nor an id carrying kBuiltinVectorBits may enter the set, although both arrive
    // in the same field as an ordinary property id.
    for (int32_t id : {int32_t(ShaderPropertyName::kNone), int32_t(ShaderPropertyName::kBuiltinVectorBits | 3)})
    {
        StoredRenderState other = Stored();
        other.stencilRef = {0.0f, id};
        ShaderPropertyIdSet ids(MemoryCategory(20));
        ShaderPass second;
        second.SetRenderState(other, ids);
        EXPECT_FALSE(ids.Contains(id)) << id;
    }
}

TEST_F(PassRenderStateTest, TheDepthOffsetRuleNeedsBothSentinelsAndTheMode)
{
    const int32_t modeValue = 1;
    struct Case
    {
        const char* what;
        StoredStateValue depthBias, slopeBias;
        int32_t modeTagValue; // -1: no tags at all
        // True when both offsets must end up as a fixed 0.
        bool reset;
    };
    // Only the first row meets the whole rule. Each later row spoils one part of it, either the
    // mode or the depth bias, and the sentinel must then not be replaced.
    const Case cases[] = {
        {"both at the sentinel with the mode", Fixed(kDepthOffsetSentinel), Fixed(kDepthOffsetSentinel), modeValue, true},
        {"another mode", Fixed(kDepthOffsetSentinel), Fixed(kDepthOffsetSentinel), 2, false},
        {"no tags", Fixed(kDepthOffsetSentinel), Fixed(kDepthOffsetSentinel), -1, false},
        {"one given by a property", Property(m_Factor), Fixed(kDepthOffsetSentinel), modeValue, false},
        {"one at another value", Fixed(2), Fixed(kDepthOffsetSentinel), modeValue, false},
    };
    for (const Case& c : cases)
    {
        StoredRenderState stored = Stored();
        stored.depthBias = c.depthBias;
        stored.slopeBias = c.slopeBias;
        // For -1 the tag is left out altogether, which is a different case from a tag with another
        // value.
        if (c.modeTagValue >= 0)
            stored.tags[0] = c.modeTagValue;
        ShaderPass pass;
        pass.SetRenderState(stored, pass.GetPropertyIds());
        const PassRenderState& state = pass.GetRenderState();
        // A property reference also carries 0 as its value, so IsFixed keeps it from passing for a
        // reset bias.
        EXPECT_EQ(state.depthBias.IsFixed() && state.depthBias.value == 0.0f && state.slopeBias.value == 0.0f,
                  c.reset)
            << c.what;
    }
}

TEST_F(PassRenderStateTest, ResolvedValuesAreTruncatedSaturatedAndClamped)
{
    StoredRenderState stored = Stored();
    // Blend factors are limited to 0 to 10: 12 gives 10, -1 gives 0, 1e30 gives 10, and NaN gives
    // 0. Operations end at 35, so 40 becomes 35, while 3.9 is in range and is only truncated to 3.
    stored.blendTargets[0].srcColorFactor = Fixed(12.0f);
    stored.blendTargets[0].dstColorFactor = Fixed(-1.0f);
    stored.blendTargets[0].srcAlphaFactor = Fixed(std::numeric_limits<float>::quiet_NaN());
    stored.blendTargets[0].dstAlphaFactor = Fixed(1e30f);
    stored.blendTargets[0].colorOp = Fixed(40.0f);
    stored.blendTargets[0].alphaOp = Fixed(3.9f);
    stored.blendTargets[0].writeMask = Property(m_Mask);
    // Half must count as on. The value is compared as a float, since truncating it first would
    // give 0 and switch alpha to coverage off.
    stored.alphaToCoverage = Fixed(0.5f);
    stored.depthWrite = Fixed(kStateOff);
    // The huge negative value saturates to the lowest integer and is then clamped to 0, and cull
    // mode 7 is clamped to 2. The depth bias is only truncated toward zero, from -3.7 to -3, and
    // the slope bias stays a float.
    stored.depthCompare = Fixed(-1e30f);
    stored.cullMode = Fixed(7.0f);
    stored.depthBias = Fixed(-3.7f);
    stored.slopeBias = Fixed(0.25f);
    stored.stencilReadMask = Fixed(300.0f);
    stored.stencilWriteMask = Fixed(std::numeric_limits<float>::infinity());
    // This must come before SetRenderState, which builds the first entry at once and has only the
    // global sheet to read from. The 99 is then clamped to 15, the highest write mask.
    Global().SetFloat(ShaderPropertyName(m_Mask), 99.0f);
    ShaderPass pass;
    pass.SetRenderState(stored, pass.GetPropertyIds());

    const BlendStateDescription::Target& target = BlendOf(pass).targets[0];
    EXPECT_EQ(target.sourceColor, 10);
    EXPECT_EQ(target.destinationColor, 0);
    EXPECT_EQ(target.sourceAlpha, 0);
    EXPECT_EQ(target.destinationAlpha, 10);
    EXPECT_EQ(target.colorOperation, 35);
    EXPECT_EQ(target.alphaOperation, 3);
    EXPECT_EQ(target.writeMask, 15);
    EXPECT_EQ(BlendOf(pass).alphaToMask, 1);
    EXPECT_EQ(BlendOf(pass).separateTargets, 0);
    EXPECT_EQ(DepthOf(pass).depthWrite, 0);
    EXPECT_EQ(DepthOf(pass).depthFunction, 0);
    EXPECT_EQ(RasterOf(pass).cullMode, 2);
    EXPECT_EQ(RasterOf(pass).depthBias, -3);
    EXPECT_EQ(RasterOf(pass).slopeScaledDepthBias, 0.25f);
    // Masks keep their low byte: 300 is 0x12C; infinity saturates to 0x7FFFFFFF.
    EXPECT_EQ(StencilOf(pass).readMask, 44);
    EXPECT_EQ(StencilOf(pass).writeMask, 0xFF);
    // Unusual masks alone do not enable stencil while the compare functions and operations are at
    // their defaults.
    EXPECT_EQ(StencilOf(pass).enabled, 0);

    // A float holds -2147483648 exactly, and it is INT32_MIN itself. 3e9 lies above 2147483647 and
    // saturates, and -7.9 loses its fraction toward zero.
    EXPECT_EQ(SaturatingFloatToInt(-2147483648.0f), INT32_MIN);
    EXPECT_EQ(SaturatingFloatToInt(3e9f), INT32_MAX);
    EXPECT_EQ(SaturatingFloatToInt(-7.9f), -7);
}

TEST_F(PassRenderStateTest, OnlyTheFirstTargetIsEvaluatedWithoutSeparateTargets)
{
    for (bool separate : {false, true})
    {
        StoredRenderState stored = Stored();
        stored.separateBlendTargets = separate;
        // The targets all ask for operation 1 in both rounds, so a difference in the result comes
        // from the separate flag alone.
        for (StoredBlendTarget& target : stored.blendTargets)
            target.colorOp = Fixed(1.0f);
        ShaderPass pass;
        pass.SetRenderState(stored, pass.GetPropertyIds());
        const BlendStateDescription& blend = BlendOf(pass);
        EXPECT_EQ(blend.separateTargets, separate ? 1 : 0);
        EXPECT_EQ(blend.targets[0].colorOperation, 1);
        // Targets 1 to 7 must match the default description byte for byte, which also catches a
        // change in a field this test does not name.
        const BlendStateDescription defaults = MakeDefaultBlendDescription();
        for (int t = 1; t < 8; ++t)
        {
            if (separate)
                EXPECT_EQ(blend.targets[t].colorOperation, 1) << t;
            else
                EXPECT_EQ(std::memcmp(&blend.targets[t], &defaults.targets[t], sizeof(defaults.targets[t])), 0) << t;
        }
    }
}

TEST_F(PassRenderStateTest, TheGenericStencilSetStandsForTheDrawnFaces)
{
    struct Case
    {
        float cull;
        // Whether the face is expected to take over the generic set.
        bool front, back;
    };
    // Cull mode 0 draws both faces, so both take the generic set. Mode 1 leaves only the back face
    // and mode 2 only the front face, and the culled face must not change.
    const Case cases[] = {{0, true, true}, {1, false, true}, {2, true, false}};
    for (const Case& c : cases)
    {
        StoredRenderState stored = Stored();
        stored.cullMode = Fixed(c.cull);
        stored.stencilGeneric.compare = Fixed(3);
        stored.stencilGeneric.stencilOpA = Fixed(9); // clamped to 7
        stored.stencilGeneric.stencilOpC = Fixed(2);
        ShaderPass pass;
        pass.SetRenderState(stored, pass.GetPropertyIds());
        const StencilStateDescription& stencil = StencilOf(pass);
        EXPECT_EQ(stencil.enabled, 1) << c.cull;
        // The compare function 3 comes first, then stencilOpA after clamping, then the operation
        // this test leaves at 0, then stencilOpC with 2. A face that does not take the generic set
        // has compare 8 and zeros.
        const StencilStateDescription::Face expected{3, 7, 0, 2};
        const StencilStateDescription::Face untouched{8, 0, 0, 0};
        EXPECT_EQ(std::memcmp(&stencil.front, c.front ? &expected : &untouched, 4), 0) << c.cull;
        EXPECT_EQ(std::memcmp(&stencil.back, c.back ? &expected : &untouched, 4), 0) << c.cull;
    }
}

TEST_F(PassRenderStateTest, DependenciesSkipBuiltinsAndMarkIdsMaterialsDoNotHold)
{
    const int32_t builtin = int32_t(ShaderPropertyName::kBuiltinVectorBits | 1);
    StoredRenderState stored = Stored();
    stored.separateBlendTargets = true;
    // The same property is read here and by the cull mode below, yet it must appear only once
    // among the dependencies. Target 7 counts because separate targets are on.
    stored.blendTargets[7].writeMask = Property(m_Factor);
    stored.blendTargets[2].srcColorFactor = Property(builtin);
    stored.cullMode = Property(m_Factor);
    stored.stencilBack.stencilOpC = Property(m_Mask);
    ShaderPass pass;
    pass.SetRenderState(stored, pass.GetPropertyIds());

    ParameterSheet defaults(MemoryCategory(20));
    // A default makes m_Factor a property that materials can supply. m_Mask gets none, and that
    // alone makes the states of this pass draw-time ones.
    defaults.SetFloat(ShaderPropertyName(m_Factor), 1.0f);
    DynamicArray<int32_t> shaderIds(MemoryCategory(68));
    // The shader's list already holds m_Mask. Collecting appends only what is missing, so {m_Mask}
    // becomes {m_Mask, m_Factor} with no second m_Mask.
    shaderIds.PushBack(m_Mask);
    pass.CollectStateDependencies(defaults, shaderIds);
    EXPECT_EQ(std::vector<int32_t>(pass.GetStateDependencies().begin(), pass.GetStateDependencies().end()),
              (std::vector<int32_t>{m_Factor, m_Mask}));
    EXPECT_EQ(std::vector<int32_t>(shaderIds.begin(), shaderIds.end()), (std::vector<int32_t>{m_Mask, m_Factor}));
    // The last stencil operation is a global property: states are built per draw.
    EXPECT_TRUE(pass.HasDrawTimeStates());

    // The same defaults with a state that reads only m_Factor: nothing depends on the global sheet
    // any more, so cached entries are enough.
    ShaderPass materialOnly;
    StoredRenderState onlyDefaults = Stored();
    onlyDefaults.cullMode = Property(m_Factor);
    materialOnly.SetRenderState(onlyDefaults, materialOnly.GetPropertyIds());
    materialOnly.CollectStateDependencies(defaults, shaderIds);
    EXPECT_FALSE(materialOnly.HasDrawTimeStates());
}

TEST_F(PassRenderStateTest, PreparingADrawSetsProgramsThenTheCachedStates)
{
    StoredRenderState stored = Stored();
    stored.cullMode = Property(m_Factor);
    stored.stencilRef = Property(m_Ref);
    ShaderPass pass;
    AttachPrograms(pass);
    pass.SetRenderState(stored, pass.GetPropertyIds());
    ParameterSheet defaults(MemoryCategory(20));
    defaults.SetFloat(ShaderPropertyName(m_Factor), 0.0f);
    DynamicArray<int32_t> shaderIds(MemoryCategory(68));
    pass.CollectStateDependencies(defaults, shaderIds);
    // m_Ref has no default either, but this does not force draw-time states. The stencil reference
    // is not part of a cached state object; it is resolved at the draw and passed along with the
    // stencil call.
    ASSERT_FALSE(pass.HasDrawTimeStates());

    ParameterSheet material(MemoryCategory(21));
    material.SetFloat(ShaderPropertyName(m_Factor), 1.0f);
    // The reference is truncated, so each case expects 6.
    material.SetFloat(ShaderPropertyName(m_Ref), 6.9f);
    ASSERT_TRUE(pass.AddStateEntry(3, &material, Global()));
    // Taken after the last entry is added, so that a state object made during the draws below
    // would show as a higher count.
    const size_t states = m_Device.blend.objects.size() + m_Device.raster.objects.size();
    ShaderGlobalState& global = *GetShaderGlobalState();

    struct Case
    {
        const char* what;
        int32_t key;
        bool flattened;
        uint8_t fullStencil;
        int32_t cull;
        // This call is expected first and stencilCall last, with the blend, depth and raster calls
        // between them in that order.
        const char* programCall;
        const char* stencilCall;
    };
    const Case cases[] = {
        {"the key's entry", 3, false, 1, 1, "SetPrograms", "SetStencilState"},
        {"a key without an entry uses the first", 9, false, 1, 2, "SetPrograms", "SetStencilState"},
        {"the flattened hand-over", 3, true, 1, 1, "SetGpuPrograms", "SetStencilState"},
        {"without the full stencil only the reference", 3, false, 0, 1, "SetPrograms", "SetStencilReference"},
    };
    for (const Case& c : cases)
    {
        m_Device.calls.clear();
        m_Device.SetFlattened(c.flattened);
        global.fullStencil = c.fullStencil;
        ProgramVariant* out[kProgramKindCount] = {};
        // The result is the address of the vertex variant's channel mask, not a copy of it. The
        // variant chosen for each program kind is written to out.
        const uint32_t* mask = pass.PrepareForDraw(c.key, &material, global, m_Shader, out);
        EXPECT_EQ(m_Device.calls, (std::vector<std::string>{c.programCall, "SetBlendState", "SetDepthState",
                                                            "SetRasterState", c.stencilCall}))
            << c.what;
        EXPECT_EQ(m_Device.stencilReference, 6) << c.what;
        EXPECT_EQ(m_Device.raster.descriptions.size() >= 2 ? 1 : 0, 1) << c.what;
        ProgramVariant* vertex = pass.GetVariantSet(kProgramKindVertex)->GetVariant(0);
        EXPECT_EQ(out[kProgramKindVertex], vertex) << c.what;
        EXPECT_EQ(mask, vertex->GetChannelMaskAddress()) << c.what;
        // The flattened way hands over device programs with their sizes, the other way the
        // variants themselves together with the material.
        if (c.flattened)
        {
            EXPECT_EQ(m_Device.flatPrograms[kProgramKindVertex], vertex->GetDeviceProgram()) << c.what;
            // A size of -1 tells that a kind has no program, as for kind 0 here. An attached
            // program has a size of 0 or more.
            EXPECT_GE(m_Device.flatSizes[kProgramKindVertex], 0) << c.what;
            EXPECT_EQ(m_Device.flatSizes[0], -1) << c.what;
        }
        else
        {
            EXPECT_EQ(m_Device.programs[kProgramKindFragment], out[kProgramKindFragment]) << c.what;
            EXPECT_EQ(m_Device.programMaterial, &material) << c.what;
        }
    }
    // Cached states: nothing was made while drawing.
    EXPECT_EQ(m_Device.blend.objects.size() + m_Device.raster.objects.size(), states);
    // The call list holds only the last case, because each case clears it. The object count above
    // covers all of them.
    EXPECT_EQ(m_Device.Count("CreateBlendState"), 0u);
}

TEST_F(PassRenderStateTest, StatesReadingGlobalPropertiesAreBuiltForEveryDraw)
{
    StoredRenderState stored = Stored();
    stored.cullMode = Property(m_Factor);
    ShaderPass pass;
    AttachPrograms(pass);
    pass.SetRenderState(stored, pass.GetPropertyIds());
    ParameterSheet defaults(MemoryCategory(20));
    // The defaults stay empty, so m_Factor can only come from the global sheet and the first entry
    // cannot be relied on at a draw.
    DynamicArray<int32_t> shaderIds(MemoryCategory(68));
    pass.CollectStateDependencies(defaults, shaderIds);
    ASSERT_TRUE(pass.HasDrawTimeStates());

    ShaderGlobalState& global = *GetShaderGlobalState();
    for (float cull : {0.0f, 1.0f})
    {
        // The value changes between the rounds, so a state kept from the first draw would leave
        // cull mode 0 where the last check expects 1.
        Global().SetFloat(ShaderPropertyName(m_Factor), cull);
        m_Device.calls.clear();
        pass.PrepareForDraw(0, nullptr, global, m_Shader, nullptr);
        EXPECT_EQ(m_Device.Count("CreateRasterState"), 1u);
    }
    // States built for a draw are not added to the entries; only the one from SetRenderState is
    // there.
    EXPECT_EQ(pass.GetStateEntries().size(), 1u);
    EXPECT_EQ(m_Device.raster.descriptions.back().cullMode, 1);
}

TEST_F(PassRenderStateTest, ApplyingNotifiesTheDeviceAndClearsTheOutputOfOtherKinds)
{
    ShaderPass normal;
    AttachPrograms(normal);
    normal.SetRenderState(Stored(), normal.GetPropertyIds());
    ShaderGlobalState& global = *GetShaderGlobalState();
    ProgramVariant* out[kProgramKindCount];
    m_Device.calls.clear();
    EXPECT_NE(normal.Apply(0, nullptr, global, m_Shader, 0, nullptr, out), nullptr);
    ASSERT_FALSE(m_Device.calls.empty());
    EXPECT_EQ(m_Device.calls.front(), "BeforeShaderPass");

    ShaderPass use(kShaderPassUsePass);
    // Fills the slots with a marker that is never dereferenced. Apply must overwrite each of them
    // with null even though this kind of pass chooses no programs, or a caller would go on with
    // variants from an earlier pass.
    for (ProgramVariant*& variant : out)
        variant = reinterpret_cast<ProgramVariant*>(uintptr_t(0x10));
    m_Device.calls.clear();
    EXPECT_EQ(use.Apply(0, nullptr, global, m_Shader, 0, nullptr, out), nullptr);
    // The device is still told about the pass, but no program or state call follows.
    EXPECT_EQ(m_Device.calls, std::vector<std::string>{"BeforeShaderPass"});
    for (ProgramVariant* variant : out)
        EXPECT_EQ(variant, nullptr);
    EXPECT_EQ(use.Apply(0, nullptr, global, m_Shader, 0, nullptr, nullptr), nullptr);
}

TEST_F(PassRenderStateTest, TheModeComesFromTheModeTagIgnoringCase)
{
    struct Case
    {
        const char* text;
        int32_t index;
        // An unknown name ends at index 0, just like a pass without the tag, and only the logged
        // error tells the two apart.
        bool error;
    };
    const Case cases[] = {
        {nullptr, 0, false}, {"ForwardBase", 1, false}, {"shadowcaster", 6, false},
        {"MOTIONVECTORS", 11, false}, {"NoSuchMode", 0, true},
    };
    for (const Case& c : cases)
    {
        ShaderPass pass;
        // Tag 0 holds the mode, as the interned id of the text.
        if (c.text)
            pass.GetTags()[0] = ShaderTagRegistry::Intern(c.text);
        // Capturing starts after the tag is interned, so the records come from RefreshMode alone.
        LogCapture log;
        pass.RefreshMode();
        EXPECT_EQ(pass.GetModeIndex(), c.index) << (c.text ? c.text : "none");
        ASSERT_EQ(LogCapture::Records().size(), c.error ? 1u : 0u) << (c.text ? c.text : "none");
        if (c.error)
        {
            // The name follows 19 characters of fixed text and ends the message, spelled as in the
            // tag.
            EXPECT_EQ(LogCapture::Records()[0].message.substr(19), c.text);
            EXPECT_EQ(LogCapture::Records()[0].message.size(), 19 + std::strlen(c.text));
            EXPECT_EQ(LogCapture::Records()[0].mode & 1u, 1u);
        }
    }

    ShaderPass flags;
    // Tag 8 gives flag 1 and tag 12 gives flag 2, together 3. The second is recognized although
    // other words stand around it.
    flags.GetTags()[8] = ShaderTagRegistry::Intern("onlyDirectional");
    flags.GetTags()[12] = ShaderTagRegistry::Intern("x SkipShadows y");
    flags.RefreshMode();
    EXPECT_EQ(flags.GetModeFlags(), 3u);
    // A refresh works the flags out anew instead of adding to the old ones, so erasing the tag
    // takes its flag away and 3 becomes 2.
    flags.GetTags().erase(8);
    flags.RefreshMode();
    EXPECT_EQ(flags.GetModeFlags(), 2u);
}

TEST_F(PassRenderStateTest, SupportDependsOnTheKindTheProgramsAndBlending)
{
    GraphicsCaps& caps = GetGraphicsCaps();
    ShaderPass grab(kShaderPassGrab);
    // A grab pass has no programs to check, so its answer follows this capability. The use pass
    // below is refused even with the capability on.
    caps.nonPowerOfTwoRenderTextures = 0;
    EXPECT_FALSE(grab.IsSupported("S"));
    caps.nonPowerOfTwoRenderTextures = 1;
    EXPECT_TRUE(grab.IsSupported("S"));
    EXPECT_FALSE(ShaderPass(kShaderPassUsePass).IsSupported("S"));

    ShaderPass missing;
    missing.SetName(String("Lonely"));
    // Only the vertex kind is attached, which leaves the fragment kind as the one to be reported.
    ProgramVariantSet* vertex = MakeSet(kProgramKindVertex);
    missing.AttachVariantSet(kProgramKindVertex, vertex, m_Shader);
    vertex->Release();
    {
        PrintCapture printed;
        EXPECT_FALSE(missing.IsSupported("PassShader"));
        ASSERT_EQ(PrintCapture::Lines().size(), 2u);
        // The second printed line must name the shader, the pass and the missing program kind.
        // Searching for the three parts leaves the rest of the wording free.
        const std::string line = PrintCapture::Lines()[1];
        EXPECT_NE(line.find("'PassShader'"), std::string::npos) << line;
        EXPECT_NE(line.find("'Lonely'"), std::string::npos) << line;
        EXPECT_NE(line.find("fragment"), std::string::npos) << line;
    }

    ShaderPass full;
    AttachPrograms(full);
    full.SetRenderState(Stored(), full.GetPropertyIds());
    EXPECT_TRUE(full.IsSupported("PassShader"));
}

TEST_F(PassRenderStateTest, BlendSupportFollowsTheCapabilities)
{
    struct Case
    {
        const char* what;
        float op, alphaOp, srcAlpha;
        bool separateTargets;
        // The capability the row depends on, as a pointer to member, or null when plain blending
        // needs none.
        bool GraphicsCaps::*cap;
        // The expected answer while that capability is off.
        bool supported;
    };
    // Each row departs from plain add in one respect. A source alpha factor of 1 is the plain one;
    // with 0 it differs from the color factor and needs separate alpha blending.
    const Case cases[] = {
        {"plain add", 0, 0, 1, false, nullptr, true},
        {"subtract", 1, 1, 1, false, &GraphicsCaps::supportsBlendSubtract, false},
        {"min", 3, 3, 1, false, &GraphicsCaps::supportsBlendMinMax, false},
        {"a logic operation", 5, 0, 1, false, &GraphicsCaps::supportsLogicBlendOps, false},
        {"advanced", 21, 21, 1, false, &GraphicsCaps::supportsAdvancedBlendOps, false},
        {"separate alpha factors", 0, 0, 0, false, &GraphicsCaps::supportsSeparateAlphaBlend, false},
        {"separate targets", 0, 0, 1, true, &GraphicsCaps::supportsIndependentBlend, false},
    };
    for (const Case& c : cases)
    {
        StoredRenderState stored = Stored();
        stored.separateBlendTargets = c.separateTargets;
        stored.blendTargets[0].colorOp = Fixed(c.op);
        stored.blendTargets[0].alphaOp = Fixed(c.alphaOp);
        stored.blendTargets[0].srcAlphaFactor = Fixed(c.srcAlpha);
        ShaderPass pass;
        pass.SetRenderState(stored, pass.GetPropertyIds());
        GraphicsCaps& caps = GetGraphicsCaps();
        if (c.cap)
        {
            // Switched on, the capability must be enough by itself, which shows that the row needs
            // no other one that is off. Switched off, it must take the support away from the same
            // pass, so the answer is worked out at each call and not kept.
            caps.*c.cap = true;
            EXPECT_TRUE(pass.CheckBlendSupport()) << c.what;
            caps.*c.cap = false;
        }
        EXPECT_EQ(pass.CheckBlendSupport(), c.supported) << c.what;
    }
    GetGraphicsCaps().supportsAdvancedBlendOps = true;
    StoredRenderState mixed = Stored();
    // Advanced operations must be the same for color and alpha. Here 22 meets 21 and is refused
    // although both capabilities are on, while the table's row with 21 for both is accepted.
    mixed.blendTargets[0].colorOp = Fixed(22);
    mixed.blendTargets[0].alphaOp = Fixed(21);
    GetGraphicsCaps().supportsSeparateAlphaBlend = true;
    ShaderPass pass;
    pass.SetRenderState(mixed, pass.GetPropertyIds());
    EXPECT_FALSE(pass.CheckBlendSupport());
    GetGraphicsCaps().supportsAdvancedBlendOps = false;
    GetGraphicsCaps().supportsSeparateAlphaBlend = false;
}

TEST_F(PassRenderStateTest, ValueHashesUseTheResolvedFirstFloats)
{
    // Without ids the hash is 0, and neither the list nor the material is needed.
    EXPECT_EQ(ComputeRenderStateValueHash(nullptr, 0, nullptr, Global()), 0u);
    ParameterSheet material(MemoryCategory(21));
    // The three ids cover the lookup order: m_Factor is found in the material, m_Mask only in the
    // global sheet, and m_Ref in neither, so it takes kDefaultPropertyFloat.
    material.SetFloat(ShaderPropertyName(m_Factor), 2.5f);
    Global().SetFloat(ShaderPropertyName(m_Mask), 4.0f);
    // 16 ids hash from the stack, 600 (2,400 bytes) from the heap.
    for (uint32_t count : {16u, 600u})
    {
        std::vector<int32_t> ids;
        std::vector<float> expected;
        for (uint32_t i = 0; i < count; ++i)
        {
            // The ids take turns, so i = 0, 1, 2, 3 gives m_Factor, m_Mask, m_Ref and m_Factor
            // again. Repeated ids are hashed each time they occur.
            const int32_t id = i % 3 == 0 ? m_Factor : (i % 3 == 1 ? m_Mask : m_Ref);
            ids.push_back(id);
            expected.push_back(id == m_Factor ? 2.5f : (id == m_Mask ? 4.0f : kDefaultPropertyFloat));
        }
        // The hash runs over the bytes of the resolved floats in the order of the ids, four bytes
        // each, so 16 ids make 64 bytes.
        EXPECT_EQ(ComputeRenderStateValueHash(ids.data(), count, &material, Global()),
                  MurmurHash2(expected.data(), uint32_t(expected.size() * 4), 0x9747B28Cu))
            << count;
    }
}

TEST_F(PassRenderStateTest, TaggedPassHashesCoverThePassTheKeywordsAndTheValuesRead)
{
    ShaderPass pass;
    AttachPrograms(pass, "_PassColor");
    ShaderPass other;
    // Set up exactly like the first pass, so a different hash can only come from which pass it is.
    AttachPrograms(other, "_PassColor");
    ShaderGlobalState& global = *GetShaderGlobalState();
    ParameterSheet material(MemoryCategory(21));
    material.SetVector(ShaderPropertyName("_PassColor"), {1, 0, 0, 1});
    KeywordSet keywords;
    const uint32_t base = pass.ComputeTaggedPassHash(keywords, &material, global, m_Shader);
    EXPECT_EQ(pass.ComputeTaggedPassHash(keywords, &material, global, m_Shader), base);
    EXPECT_NE(other.ComputeTaggedPassHash(keywords, &material, global, m_Shader), base);
    KeywordSet more;
    more.Enable(3);
    EXPECT_NE(pass.ComputeTaggedPassHash(more, &material, global, m_Shader), base);
    // The attached variants read this vector, so a new value must change the hash while the pass
    // and the keywords stay the same.
    material.SetVector(ShaderPropertyName("_PassColor"), {0, 1, 0, 1});
    EXPECT_NE(pass.ComputeTaggedPassHash(keywords, &material, global, m_Shader), base);
    material.SetVector(ShaderPropertyName("_PassUnread"), {0, 1, 0, 1});
    // The old base no longer serves for comparison, because _PassColor has changed since. This
    // hash is taken before _PassUnread changes, and the one after it must be equal, since no
    // attached variant reads that property.
    const uint32_t afterUnread = pass.ComputeTaggedPassHash(keywords, &material, global, m_Shader);
    material.SetVector(ShaderPropertyName("_PassUnread"), {5, 1, 0, 1});
    EXPECT_EQ(pass.ComputeTaggedPassHash(keywords, &material, global, m_Shader), afterUnread);
}

} // namespace
