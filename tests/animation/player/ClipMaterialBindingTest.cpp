/*
 * Resolves the attribute texts of material curves into a material index and a packed kind word,
 * then samples such curves onto a renderer. The fixture hangs an entity "body", whose renderer has
 * two shared materials, below a root. One test calls ResolveCurveAttribute directly on a table of
 * texts. The other takes the whole path: curves in a clip, a state playing it, Rebuild to bind the
 * targets and Sample to write them.
 */
#include "../../gfx/materials/MaterialFixture.h"
#include "animation/clips/ClipAsset.h"
#include "animation/player/ClipCurveBinding.h"
#include "animation/player/ClipPlayerBindings.h"
#include "animation/player/LegacyAnimationState.h"
#include "gfx/renderers/base/Renderer.h"
#include "object/Entity.h"
#include "scene/transform/Transform.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

class TwoMaterialRenderer : public Renderer
{
    GANNET_CLASS(TwoMaterialRenderer, Renderer)
public:
    TwoMaterialRenderer(MemoryCategory category, int32_t creationMode) : Renderer(1, category, creationMode) {}
};

class ClipMaterialBindingTest : public MaterialTest
{
protected:
    // Static because SetUpMaterialsWith takes it as a plain function pointer. Bases come before
    // the classes derived from them, such as Renderer before TwoMaterialRenderer.
    static void RegisterBindingClasses()
    {
        RegisterMaterialClasses();
        RegisterComponentClass();
        RegisterEntityClass();
        RegisterTransformClass();
        RegisterRendererClass();
        RegisterClass<TwoMaterialRenderer>({346, "TwoMaterialRenderer"});
        RegisterClipAssetBaseClass();
        RegisterClipAssetClass();
    }
    void SetUp() override
    {
        SetUpMaterialsWith(&RegisterBindingClasses);
        shader = PropertyShader();
        for (Material*& m : shared)
            m = MakeMaterial(shader);
        root = Create<Entity>();
        root->AddComponent(Create<Transform>());
        body = Create<Entity>();
        body->SetName("body");
        body->AddComponent(Create<Transform>());
        // Puts body below root, so that the curve path "body" can be found from the root's
        // transform.
        static_cast<Transform*>(root->GetTransform())->AppendChild(static_cast<Transform*>(body->GetTransform()));
        renderer = Create<TwoMaterialRenderer>();
        body->AddComponent(renderer);
        // The renderer gets its two slots before they are filled by index. The shared materials
        // are kept in the fixture so that a test can tell them from the renderer's own.
        renderer->SetMaterialCount(2);
        renderer->SetMaterialNoNotify(shared[0]->GetInstanceId(), 0);
        renderer->SetMaterialNoNotify(shared[1]->GetInstanceId(), 1);
        clip = Create<ClipAsset>();
        clip->SetLegacy(true);
    }
    void TearDown() override
    {
        // The state goes before the clip it plays, and the child entity before its parent. The
        // layout cache is reached through a global accessor, so it is emptied here rather than
        // left to the next test.
        state.reset();
        DestroySceneObject(clip);
        DestroySceneObject(body);
        DestroySceneObject(root);
        GetAttributeLayoutCache().Clear();
        MaterialTest::TearDown();
    }
    template <class T> T* Create()
    {
        return static_cast<T*>(CreateObjectOfType(T::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
    }

    Shader* shader = nullptr;
    Material* shared[2] = {};
    Entity* root = nullptr;
    Entity* body = nullptr;
    TwoMaterialRenderer* renderer = nullptr;
    ClipAsset* clip = nullptr;
    std::unique_ptr<LegacyAnimationState> state;
};

} // namespace

// The syntax is an optional index in brackets, a property name and an optional component. A
// missing index means material 0. One letter names a component, with r, g, b, a equal to x, y, z,
// w, so "_Color.rx" is refused. Texture scale takes components 0 and 1, and offset takes 2 and 3.
TEST_F(ClipMaterialBindingTest, MaterialAttributeSyntax)
{
    const int32_t color = Id("_Color"), gloss = Id("_Gloss"), tex = Id("_MainTex");
    struct Case
    {
        const char* attribute;
        bool bound;
        // For material kinds the address holds the material index, not a memory address. It is not
        // checked against the renderer here: "[2]" binds although only 0 and 1 exist, and an index
        // too large for 32 bits ends up as 0xFFFFFFFF.
        uintptr_t material;
        int32_t kind;
        int32_t id;
        int32_t component;
    } cases[] = {
        {"[1]._Color.g", true, 1, kBoundMaterialVector, color, 1},
        {"_Color.a", true, 0, kBoundMaterialVector, color, 3},
        {"_Color.w", true, 0, kBoundMaterialVector, color, 3},
        {"_Color.b", true, 0, kBoundMaterialVector, color, 2},
        {"_Color.x", true, 0, kBoundMaterialVector, color, 0},
        {"_Color.r", true, 0, kBoundMaterialVector, color, 0},
        {"_Color.rx", false, 0, 0, 0, 0},
        {"_Color.q", false, 0, 0, 0, 0},
        {"_MainTex.offset.y", true, 0, kBoundMaterialScaleOffset, tex, 3},
        {"_MainTex.offset.x", true, 0, kBoundMaterialScaleOffset, tex, 2},
        {"_MainTex.scale.x", true, 0, kBoundMaterialScaleOffset, tex, 0},
        {"_MainTex.scale.y", true, 0, kBoundMaterialScaleOffset, tex, 1},
        {"_Gloss", true, 0, kBoundMaterialFloat, gloss, 0},
        {"[2]._Gloss", true, 2, kBoundMaterialFloat, gloss, 0},
        {"[99999999999999999999]._Gloss", true, 0xFFFFFFFFu, kBoundMaterialFloat, gloss, 0},
        {"[x]._Gloss", false, 0, 0, 0, 0},
        {"[1]", false, 0, 0, 0, 0},
        // A built-in value's id does not fit the packed word.
        {"_CameraWorldPos.x", false, 0, 0, 0, 0},
    };
    for (const Case& c : cases)
    {
        uintptr_t address = 0;
        int32_t kind = 0;
        ASSERT_EQ(ResolveCurveAttribute(GetAttributeLayoutCache(), kCurveMaterialClassId, *renderer, c.attribute,
                                        address, kind),
                  c.bound)
            << c.attribute;
        if (!c.bound)
            continue;
        EXPECT_EQ(address, c.material) << c.attribute;
        EXPECT_EQ(KindOfPacked(kind), c.kind) << c.attribute;
        EXPECT_EQ(PropertyIdOfPacked(kind), c.id) << c.attribute;
        EXPECT_EQ(ComponentOfPacked(kind), c.component) << c.attribute;
        // The kind sits in bits 0 to 3, the property id starts at bit 4 and the component at bit
        // 28, which leaves 24 bits for the id. For "[1]._Color.g" the component 1 adds 0x10000000.
        EXPECT_EQ(uint32_t(kind), uint32_t(c.kind) | uint32_t(c.id) << 4 | uint32_t(c.component) << 28);
    }
}

TEST_F(ClipMaterialBindingTest, SampledMaterialCurvesWriteTheRenderersOwnMaterial)
{
    const KeyframeCurve green = [] {
        KeyframeCurve c;
        const Keyframe key(0.0f, 0.75f);
        c.SetKeys(&key, 1);
        return c;
    }();
    clip->SetCurve("body", kCurveMaterialClassId, 0, "[1]._Color.g", &green, false);
    clip->SetCurve("body", kCurveMaterialClassId, 0, "_Gloss", &green, false);
    clip->SetCurve("body", kCurveMaterialClassId, 0, "_MainTex.offset.x", &green, false);
    // Index 2 lies past the two materials, yet the curve still gets a target, which makes four.
    // The write is what has to be refused.
    clip->SetCurve("body", kCurveMaterialClassId, 0, "[2]._Gloss", &green, false);
    state = std::make_unique<LegacyAnimationState>();
    state->Init(String("s"), clip, 0.0, 0, false);
    state->SetEnabled(true);
    state->SetWeight(1.0f, false);
    LegacyAnimationState* states[] = {state.get()};
    ClipPlayerBindings bindings(kCurveBindingCategory);
    // Rebuild binds the paths below root and fills the state's curve table, so it has to run
    // before Sample.
    bindings.Rebuild(*static_cast<Transform*>(root->GetTransform()), states, 1);
    ASSERT_EQ(bindings.GetTargetCount(), 4u);
    EXPECT_TRUE(bindings.Validate());
    bindings.Sample(states, 1, false);

    EXPECT_EQ(renderer->GetMaterialCount(), 2) << "an index beyond the materials writes nothing";
    // Looked up only after sampling, since the references must by then name other materials than
    // the shared ones.
    auto* first = static_cast<Material*>(FindLiveObject(renderer->GetMaterialRef(0)));
    auto* second = static_cast<Material*>(FindLiveObject(renderer->GetMaterialRef(1)));
    ASSERT_NE(first, shared[0]);
    ASSERT_NE(second, shared[1]);
    EXPECT_FLOAT_EQ(second->GetVector(Id("_Color")).y, 0.75f);
    EXPECT_FLOAT_EQ(first->GetFloat(Id("_Gloss")), 0.75f);
    // The component of offset.x is 2, so the value lands in z of the combined scale and offset
    // vector.
    EXPECT_FLOAT_EQ(first->GetTextureScaleOffset(Id("_MainTex")).z, 0.75f);
    EXPECT_NE(shared[1]->GetVector(Id("_Color")).y, 0.75f) << "the shared material is untouched";
    EXPECT_NE(shared[0]->GetFloat(Id("_Gloss")), 0.75f);

    // Builds by hand the target that "[2]._Gloss" gives, to see the refusal as a return value.
    BoundCurveTarget beyond;
    beyond.kind = PackMaterialKind(kBoundMaterialFloat, Id("_Gloss"), 0);
    beyond.target = renderer;
    beyond.address = 2;
    EXPECT_FALSE(SetBoundFloat(beyond, 1.0f));
}
