/*
 * Tests how animated material properties and material slots are named, read and written on a
 * renderer. A curve name is first packed into a word of kind, component and name hash; the fixture
 * then turns the hash into a name index to form a binding. Writes through a binding go to the
 * renderer's own property sheet, and reads look there before the materials. One colour also
 * reports to the lighting module, which a recording double stands in for.
 */
#include "../../materials/MaterialFixture.h"
#include "app/AnimationBindingKey.h"
#include "app/ModuleInterfaces.h"
#include "core/hash/Crc32.h"
#include "gfx/renderers/base/Renderer.h"
#include "gfx/renderers/base/RendererAnimationBindings.h"
#include "gfx/shaders/ParameterSheet.h"
#include "object/Component.h"
#include "object/Entity.h"
#include "scene/transform/Transform.h"

#include <vector>

namespace
{

class AnimatedMaterialRenderer : public Renderer
{
    GANNET_CLASS(AnimatedMaterialRenderer, Renderer)
public:
    AnimatedMaterialRenderer(MemoryCategory category, int32_t creationMode) : Renderer(1, category, creationMode) {}
};

// Stores each call with the full colour, so tests can check both how often lighting was told and
// what it was told.
class LightingModuleDouble : public LightingModuleInterface
{
public:
    bool SetRendererEmission(SceneObject* renderer, const Vector4& colour) override
    {
        calls.push_back({renderer, colour});
        return true;
    }
    struct Call
    {
        SceneObject* renderer;
        Vector4 colour;
    };
    std::vector<Call> calls;
};

class RendererMaterialAnimationTest : public MaterialTest
{
protected:
    // Static because its address is handed to SetUpMaterialsWith as a plain function. It repeats
    // the material registration and adds the entity, transform and renderer classes, bases first.
    static void RegisterRendererClasses()
    {
        RegisterMaterialClasses();
        RegisterComponentClass();
        RegisterEntityClass();
        RegisterTransformClass();
        RegisterRendererClass();
        RegisterClass<AnimatedMaterialRenderer>({346, "AnimatedMaterialRenderer"});
    }
    void SetUp() override
    {
        BuildCrc32Table();
        SetUpMaterialsWith(&RegisterRendererClasses);
        renderer = static_cast<AnimatedMaterialRenderer*>(
            CreateObjectOfType(AnimatedMaterialRenderer::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
    }
    void TearDown() override
    {
        // A lighting double is local to its test, and a failed ASSERT can leave that test before
        // it clears the pointer, so it is cleared here before anything is destroyed.
        SetLightingModule(nullptr);
        DestroySceneObject(renderer);
        MaterialTest::TearDown();
    }
    // The word the property binder gives the name, bound to the renderer as its handler would.
    AnimatedPropertyBinding Bound(const char* attribute)
    {
        // The binder interns the name as it packs the word, which is why SetFromHash can find it
        // just below.
        uint32_t word = 0;
        EXPECT_TRUE(BindRendererMaterialProperty(attribute, false, word)) << attribute;
        ShaderPropertyName name;
        name.SetFromHash(word & kMaterialPropertyIdMask);
        AnimatedPropertyBinding binding;
        // Kind and component stay in the high bits while the hash is replaced by the name's index.
        // For "material._Color.g" the binding still says colour channel, component 1.
        binding.key = (word & ~kMaterialPropertyIdMask) | (uint32_t(name.index) & kMaterialPropertyIdMask);
        binding.kind = kMaterialPropertyBindingKind;
        binding.target = renderer;
        return binding;
    }

    AnimatedMaterialRenderer* renderer = nullptr;
};

} // namespace

TEST_F(RendererMaterialAnimationTest, PropertyNamesGiveKindComponentAndHash)
{
    struct Case
    {
        const char* name;
        bool binds;
        uint32_t kind;
        int32_t component;
        const char* property;
    };
    // The suffix alone picks the kind: none is a float, r/g/b/a a colour channel, x/y/z/w a vector
    // component, with the component counted from 0. So ".g" and ".y" both give 1 but differ in
    // kind. An unknown letter, two letters, an empty suffix or a wrong prefix is refused.
    const Case cases[] = {
        {"material._Gloss", true, kMaterialFloatKind, 0, "_Gloss"},
        {"material._Color.r", true, kMaterialColourChannelKind, 0, "_Color"},
        {"material._Color.g", true, kMaterialColourChannelKind, 1, "_Color"},
        {"material._Color.a", true, kMaterialColourChannelKind, 3, "_Color"},
        {"material._Offset.y", true, kMaterialVectorComponentKind, 1, "_Offset"},
        {"material._Offset.w", true, kMaterialVectorComponentKind, 3, "_Offset"},
        {"material._Color.q", false, 0, 0, nullptr},
        {"material._Color.rg", false, 0, 0, nullptr},
        {"material._Color.", false, 0, 0, nullptr},
        {"_Gloss", false, 0, 0, nullptr},
        {"materials._Gloss", false, 0, 0, nullptr},
    };
    for (const Case& c : cases)
    {
        uint32_t word = 0;
        EXPECT_EQ(BindRendererMaterialProperty(c.name, false, word), c.binds) << c.name;
        // A refused name has no kind, component or hash to check.
        if (!c.binds)
            continue;
        EXPECT_EQ(MaterialPropertyWordKind(word), c.kind) << c.name;
        EXPECT_EQ(MaterialPropertyWordComponent(word), c.component) << c.name;
        EXPECT_EQ(word & kMaterialPropertyIdMask, HashShaderPropertyName(c.property)) << c.name;
        // The name is interned, so the hash finds it.
        ShaderPropertyName name;
        name.SetFromHash(word & kMaterialPropertyIdMask);
        EXPECT_EQ(name.index, ShaderPropertyName(c.property).index) << c.name;
    }
    uint32_t word = 0;
    EXPECT_FALSE(BindRendererMaterialProperty("material._Gloss", true, word)) << "reference curves are refused";
}

TEST_F(RendererMaterialAnimationTest, SlotNamesNeedABracketIndexAndAReferenceCurve)
{
    // Starts at a value the name does not contain, so the 2 below must come from the call.
    uint32_t slot = 99;
    EXPECT_TRUE(BindRendererMaterialSlot("m_Materials.Array.data[2]", true, slot));
    EXPECT_EQ(slot, 2u);
    EXPECT_FALSE(BindRendererMaterialSlot("m_Materials.Array.data[2]", false, slot)) << "value curve";
    EXPECT_FALSE(BindRendererMaterialSlot("m_Materials.Array.data2]", true, slot)) << "no opening bracket";
    // The number may have several digits, but the prefix must match and the closing bracket must
    // be present; otherwise, as for a null name, the result is -1.
    EXPECT_EQ(ParseBracketIndex("m_Materials.Array.data[17]", kMaterialSlotPrefix), 17);
    EXPECT_EQ(ParseBracketIndex("m_Materials.Array.data[3", kMaterialSlotPrefix), -1);
    EXPECT_EQ(ParseBracketIndex("other[3]", kMaterialSlotPrefix), -1);
    EXPECT_EQ(ParseBracketIndex(nullptr, kMaterialSlotPrefix), -1);
}

TEST_F(RendererMaterialAnimationTest, ReadsComeFromTheOwnSheetThenTheMaterialsElseZero)
{
    Material* first = MakeMaterial(PropertyShader("First", {}, 0.75f));
    renderer->SetMaterialCount(2);
    // Slot 0 is left empty on purpose: the reads below succeed only if the search passes over it
    // to the material in slot 1.
    renderer->SetMaterialNoNotify(0, 0);
    renderer->SetMaterialNoNotify(first->GetInstanceId(), 1);

    EXPECT_FLOAT_EQ(GetRendererMaterialProperty(Bound("material._Gloss")), 0.75f);
    EXPECT_FLOAT_EQ(GetRendererMaterialProperty(Bound("material._Color.g")), first->GetVector(Id("_Color")).y);
    // A property found in neither the sheet nor a material reads as 0, for floats and vector
    // components alike.
    EXPECT_EQ(GetRendererMaterialProperty(Bound("material._Nothing")), 0.0f);
    EXPECT_EQ(GetRendererMaterialProperty(Bound("material._Nothing.x")), 0.0f);

    // Writes go to the renderer's own sheet, which then answers first; the
    // material keeps its value, and a new vector entry starts from it.
    const Vector4 materialColour = first->GetVector(Id("_Color"));
    SetRendererMaterialProperty(Bound("material._Gloss"), 0.125f);
    // Only red is written, yet the sheet stores whole vectors. The other channels are filled from
    // the material, so the entry becomes (0.5, y, z, w) with the material's y, z and w.
    SetRendererMaterialProperty(Bound("material._Color.r"), 0.5f);
    EXPECT_FLOAT_EQ(GetRendererMaterialProperty(Bound("material._Gloss")), 0.125f);
    EXPECT_FLOAT_EQ(first->GetFloat(Id("_Gloss")), 0.75f);
    ParameterSheet* sheet = renderer->GetPropertySheet();
    ASSERT_NE(sheet, nullptr);
    // FindPosition gives a negative result for an absent entry, so it is checked before being used
    // to read the vector.
    const int32_t position = sheet->FindPosition(kPropertyVector, Id("_Color"));
    ASSERT_GE(position, 0);
    const Vector4 own = sheet->GetVector(position);
    EXPECT_FLOAT_EQ(own.x, 0.5f);
    EXPECT_FLOAT_EQ(own.y, materialColour.y);
    EXPECT_FLOAT_EQ(own.w, materialColour.w);
    EXPECT_FLOAT_EQ(GetRendererMaterialProperty(Bound("material._Color.r")), 0.5f);
    DestroySceneObject(first);
}

TEST_F(RendererMaterialAnimationTest, OnlyTheBlueChannelOfTheLightingColourNotifiesLighting)
{
    LightingModuleDouble lighting;
    SetLightingModule(&lighting);
    // An index of 0 or more stands for a lightmapped renderer here; the later -1 means none.
    renderer->SetLightmapIndex(3, 0);
    // Red, green and alpha of the lighting colour stay silent, as does the blue of another colour.
    // Their values are still stored.
    for (const char* channel : {"material._EmissionColor.r", "material._EmissionColor.g", "material._Color.b",
                                "material._EmissionColor.a"})
        SetRendererMaterialProperty(Bound(channel), 0.5f);
    EXPECT_TRUE(lighting.calls.empty());
    SetRendererMaterialProperty(Bound("material._EmissionColor.b"), 0.25f);
    ASSERT_EQ(lighting.calls.size(), 1u);
    EXPECT_EQ(lighting.calls[0].renderer, renderer);
    // The notification carries the whole colour after the write: red is the 0.5 stored earlier and
    // blue the new 0.25. Animating all four channels thus costs one call, and a curve on red alone
    // sends none.
    EXPECT_FLOAT_EQ(lighting.calls[0].colour.x, 0.5f);
    EXPECT_FLOAT_EQ(lighting.calls[0].colour.z, 0.25f);

    // Without a lightmap, or without the module, nobody hears of it.
    renderer->SetLightmapIndex(-1, 0);
    SetRendererMaterialProperty(Bound("material._EmissionColor.b"), 0.75f);
    renderer->SetLightmapIndex(3, 0);
    // The lightmap is back at this point, so the absent module is the only reason for silence. The
    // write itself must still work with no module set.
    SetLightingModule(nullptr);
    SetRendererMaterialProperty(Bound("material._EmissionColor.b"), 0.75f);
    // Still the single call from before, so neither of the last two blue writes was reported.
    EXPECT_EQ(lighting.calls.size(), 1u);
}
