/*
 * Checks that a renderer asked for a unique material puts a copy in place of the shared one, hands
 * that copy back on later requests, and grows its count for a slot past the end. The fixture adds
 * the component, entity, transform and renderer classes to the material fixture's set.
 */
#include "../../gfx/materials/MaterialFixture.h"
#include "object/Component.h"
#include "object/Entity.h"
#include "scene/renderer/Renderer.h"
#include "scene/transform/Transform.h"

namespace
{

class MaterialRenderer : public Renderer
{
    GANNET_CLASS(MaterialRenderer, Renderer)
public:
    MaterialRenderer(MemoryCategory category, int32_t creationMode) : Renderer(1, category, creationMode) {}
};

class RendererMaterialTest : public MaterialTest
{
protected:
    static void RegisterRendererClasses()
    {
        RegisterMaterialClasses();
        RegisterComponentClass();
        RegisterEntityClass();
        RegisterTransformClass();
        RegisterRendererClass();
        // Comes last, after the Renderer class that MaterialRenderer derives from.
        RegisterClass<MaterialRenderer>({345, "MaterialRenderer"});
    }
    void SetUp() override { SetUpMaterialsWith(&RegisterRendererClasses); }
};

TEST_F(RendererMaterialTest, UniqueMaterialIsCopiedOnceAndRaisesTheCount)
{
    auto* renderer = static_cast<MaterialRenderer*>(
        CreateObjectOfType(MaterialRenderer::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
    Material* shared = MakeMaterial(PropertyShader());
    shared->SetName("Shared");
    // Slot 0 has to exist before the next line fills it.
    renderer->SetMaterialCount(1);
    renderer->SetMaterialNoNotify(shared->GetInstanceId(), 0);

    Material* copy = renderer->GetUniqueMaterial(0, true);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, shared);
    EXPECT_EQ(renderer->GetMaterialRef(0), copy->GetInstanceId());
    EXPECT_EQ(renderer->GetUniqueMaterial(0, true), copy) << "the second call returns the same copy";

    // A slot beyond the count: the default material's copy, and the count becomes index + 1.
    Material* beyond = renderer->GetUniqueMaterial(2, true);
    ASSERT_NE(beyond, nullptr);
    EXPECT_EQ(renderer->GetMaterialCount(), 3);
    EXPECT_EQ(renderer->GetMaterialRef(2), beyond->GetInstanceId());
    // Growing from 1 to 3 merely passed over slot 1, so it holds no reference, while slot 2 has
    // its copy.
    EXPECT_EQ(renderer->GetMaterialRef(1), 0);
    DestroySceneObject(renderer);
}

} // namespace
