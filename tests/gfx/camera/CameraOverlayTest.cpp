// A camera's screen overlay once the overlay steps are filled: the screen
// elements are drawn through the screen-element layer on the camera's entity,
// over the camera's pixel viewport and culling mask, and only while that layer
// is active; a render that skips its notifications draws none.
#include "CameraRenderingFixture.h"

#include "gfx/renderers/screen/ScreenElement.h"

#include <vector>

namespace
{

constexpr int32_t kNotedElementClassId = 333;

struct NotedDraw
{
    InstanceId element;
    Rect viewport;
};

std::vector<NotedDraw>& Draws()
{
    static std::vector<NotedDraw> draws;
    return draws;
}

class NotedElement : public ScreenElement
{
    GANNET_CLASS(NotedElement, ScreenElement)
public:
    using ScreenElement::ScreenElement;
    void Draw(const Rect& viewport, ShaderGlobalState*) override { Draws().push_back({GetInstanceId(), viewport}); }
};

void RegisterScreenOverlayClasses()
{
    RegisterClass<ScreenElement>({kScreenElementClassId, "ScreenElement", "", true});
    RegisterClass<ScreenElementLayer>({kScreenElementLayerClassId, "ScreenElementLayer", "", false, false,
                                       &ScreenElementLayer::InitType, nullptr, &ScreenElementLayer::CleanupType});
    RegisterClass<NotedElement>({kNotedElementClassId, "NotedElement"});
}

class CameraOverlayTest : public CameraRenderingFixture
{
protected:
    void SetUp() override
    {
        s_MoreClasses = &RegisterScreenOverlayClasses;
        CameraRenderingFixture::SetUp();
        InstallCameraOverlayHooks();
        Draws().clear();
    }
    void TearDown() override
    {
        CameraRenderingFixture::TearDown();
        s_MoreClasses = nullptr;
    }
    template <class T> T* AddTo(Entity* entity)
    {
        auto* component = static_cast<T*>(CreateObjectOfType(T::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
        component->Reset();
        entity->AddComponent(component);
        return component;
    }
    // An element on an active entity of its own, on the layer.
    NotedElement* Element(int32_t layer)
    {
        auto* entity = static_cast<Entity*>(CreateObjectOfType(Entity::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
        entity->AddComponent(
            static_cast<Transform*>(CreateObjectOfType(Transform::GetClassTypeInfo(), 0, MemoryCategory::Default, 0)));
        entity->SetLayer(layer);
        NotedElement* element = AddTo<NotedElement>(entity);
        entity->Activate();
        entities.push_back(entity);
        return element;
    }
};

} // namespace

TEST_F(CameraOverlayTest, TheScreenElementLayerOnTheCamerasEntityDrawsOverItsViewportAndMask)
{
    NotedElement* seen = Element(0);
    Element(5);
    camera->visibleLayerMask = ~(1u << 5);

    // No layer on the camera's entity: nothing.
    CullAndRender(0);
    EXPECT_TRUE(Draws().empty());

    ScreenElementLayer* layer = AddTo<ScreenElementLayer>(camera->GetEntity());
    CullAndRender(0);
    ASSERT_EQ(Draws().size(), 1u);
    EXPECT_EQ(Draws()[0].element, seen->GetInstanceId());
    const Rect pixels = camera->GetViewportPixels();
    EXPECT_EQ(Draws()[0].viewport.width, pixels.width);
    EXPECT_EQ(Draws()[0].viewport.height, pixels.height);

    // A render without notifications, and a disabled layer, draw none.
    Draws().clear();
    CullAndRender(kRenderNoNotifications);
    layer->SetEnabled(false);
    CullAndRender(0);
    EXPECT_TRUE(Draws().empty());
}
