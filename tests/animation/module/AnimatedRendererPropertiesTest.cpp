// Material values an Animator writes into its renderers through the renderer
// bindings the animation module registers, and what is left of them once the
// Animator lets its renderers go.
#include "../animator/AnimatorDriverFixture.h"

#include "animation/module/AnimationModule.h"
#include "gfx/renderers/base/RendererAnimationBindings.h"
#include "gfx/shaders/ParameterSheet.h"
#include "gfx/shaders/ShaderPropertyName.h"
#include "resources/objects/ObjectDestruction.h"

namespace
{

class AnimatedRendererPropertiesTest : public AnimatorDriverTest
{
protected:
    void SetUp() override
    {
        AnimatorDriverTest::SetUp();
        if (!ShaderPropertyNamesExist())
        {
            InitShaderPropertyNames();
            m_OwnsNames = true;
        }
        CreateAnimationModuleInterface();
        // The renderer class registered its bindings before the module existed.
        RegisterRendererAnimationBindings();
    }
    void TearDown() override
    {
        for (ClipBindingSet* set : m_Sets)
            FreeClipBindingSet(set, setAllocator);
        AnimatorDriverTest::TearDown();
        ReleaseRendererAnimationBindings();
        DestroyAnimationModuleInterface();
        if (m_OwnsNames)
            CleanupShaderPropertyNames();
    }
    // A controller of the fixture's one-state machine over a clip that holds
    // the "_Gloss" of the renderers at each path at one value.
    DriverController* GlossController(std::initializer_list<const char*> paths, float gloss)
    {
        ClipAsset* made = MakeLoose<ClipAsset>();
        for (const char* path : paths)
        {
            BindingKey key;
            GetPropertyBindingRegistry()->MakeKey(path, kCullRendererId, 0, "material._Gloss", false, key);
            made->bindingConstants.genericBindings.PushBack(key);
        }
        PagedBlobAllocator& arena = made->GetArena();
        ClipData* data = new (arena.Allocate(sizeof(ClipData), 16)) ClipData();
        CurveData* curves = NewEmptyCurveData(arena, 16);
        RelativeArrayRef<float>(curves->constants, &arena).Resize(uint32_t(paths.size()));
        for (uint32_t i = 0; i < paths.size(); ++i)
            curves->constants[i] = gloss;
        data->curves.Set(curves);
        data->stopTime = 1.0f;
        made->SetClipDataRecord(data, 1024);

        auto* controllerOfClip = MakeLoose<DriverController>();
        controllerOfClip->def = def;
        controllerOfClip->clipIds.PushBack(made->GetInstanceId());
        InstanceId id = made->GetInstanceId();
        controllerOfClip->clipSet = BuildClipBindingSet(&id, 1, def, setAllocator);
        m_Sets.push_back(const_cast<ClipBindingSet*>(controllerOfClip->clipSet));
        return controllerOfClip;
    }
    // The renderer's own value of "_Gloss"; NaN when it holds none.
    static float Gloss(const Renderer& renderer)
    {
        const ParameterSheet* sheet = renderer.GetPropertySheet();
        const int32_t position = sheet ? sheet->FindPosition(kPropertyFloat, ShaderPropertyName("_Gloss").index) : -1;
        return position >= 0 ? sheet->GetFloat(position) : std::nanf("");
    }

    std::vector<ClipBindingSet*> m_Sets;
    bool m_OwnsNames = false;
};

TEST_F(AnimatedRendererPropertiesTest, AnAnimatorThatLetsItsRenderersGoTakesTheirAnimatedMaterialValuesWithIt)
{
    auto* onChild = Make<CullRenderer>();
    child->AddComponent(onChild);
    auto* onOther = Make<CullRenderer>();
    other->AddComponent(onOther);
    Animator* a = AnimatorOn(mover, false);
    a->controller = GlossController({"child", "other"}, 0.75f)->GetInstanceId();
    mover->Activate();
    ASSERT_TRUE(a->IsBound());
    a->StepManually(0.1f);
    EXPECT_EQ(Gloss(*onChild), 0.75f);
    EXPECT_EQ(Gloss(*onOther), 0.75f);

    // A renderer destroyed while still bound is passed over.
    DestroyObjectWithChecks(onOther, true);
    ASSERT_EQ(other->GetComponent(CullRenderer::GetClassTypeInfo()), nullptr);
    mover->Deactivate(0);
    EXPECT_EQ(onChild->GetPropertySheet(), nullptr);
    EXPECT_TRUE(a->boundComponents.empty());

    // Active again, the Animator binds and writes the value anew.
    mover->Activate();
    a->StepManually(0.1f);
    EXPECT_EQ(Gloss(*onChild), 0.75f);
}

} // namespace
