// The order in which a camera tells its entity and the scripts about its
// cull and render: each step's message reaches the entity's components
// before the script step runs, the camera carries visibility bit 0x40 while
// its pre-render notifications run (and keeps it afterwards only when it had
// it), and a render without notifications tells neither.
#include "CameraRenderingFixture.h"

#include "object/Behaviour.h"

#include <string>
#include <vector>

namespace
{

constexpr int32_t kCameraListenerClassId = 334;
constexpr uint32_t kRenderingVisibilityBit = 0x40;

std::vector<std::string>& Heard()
{
    static std::vector<std::string> heard;
    return heard;
}

// Notes, with the camera's 0x40 bit, every camera step it hears.
void Note(const char* what, const SceneObject& camera)
{
    Heard().push_back(std::string(what) + ((camera.GetVisibilityFlags() & kRenderingVisibilityBit) ? " +" : ""));
}

// A component that hears the camera messages sent to its entity.
class CameraListener : public Behaviour
{
    GANNET_CLASS(CameraListener, Behaviour)
public:
    using Behaviour::Behaviour;
    static void InitClass()
    {
        for (const MessageDescriptor* message :
             {&kCameraPreCullMessage, &kCameraPreRenderMessage, &kCameraPostRenderMessage})
            GetMessageRegistry().RegisterHandler(GetClassTypeInfo(), *message, &OnCameraStep, nullptr);
    }

private:
    static void OnCameraStep(SceneObject* component, int32_t id, MessageData*)
    {
        Entity* entity = static_cast<Component*>(component)->GetEntity();
        Note(GetMessageRegistry().GetMessageName(id), *entity->GetComponent<Camera>());
    }
};

void RegisterListenerClass()
{
    RegisterClass<CameraListener>({kCameraListenerClassId, "CameraListener", "", false, false,
                                   &CameraListener::InitClass});
}

class CameraNotificationOrderTest : public CameraRenderingFixture
{
protected:
    void SetUp() override
    {
        s_MoreClasses = &RegisterListenerClass;
        CameraRenderingFixture::SetUp();
        Heard().clear();
        auto* listener = static_cast<CameraListener*>(
            CreateObjectOfType(CameraListener::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
        listener->Reset();
        camera->GetEntity()->AddComponent(listener);
        GetCameraCullHooks().preCullScript = [](Camera& c) { Note("script pre-cull", c); };
        GetCameraRenderHooks().preRenderScript = [](Camera& c) { Note("script pre-render", c); };
        GetCameraRenderHooks().postRenderScript = [](Camera& c) { Note("script post-render", c); };
    }
    void TearDown() override
    {
        GetCameraCullHooks().preCullScript = nullptr;
        CameraRenderingFixture::TearDown();
        s_MoreClasses = nullptr;
    }
};

} // namespace

TEST_F(CameraNotificationOrderTest, TheEntityHearsEachStepBeforeTheScriptsAndBit40MarksThePreRender)
{
    const uint32_t before = camera->GetVisibilityFlags();
    ASSERT_EQ(before & kRenderingVisibilityBit, 0u);
    CullAndRender(0);
    EXPECT_EQ(Heard(), (std::vector<std::string>{"OnPreCull", "script pre-cull", "OnPreRender +",
                                                 "script pre-render +", "OnPostRender", "script post-render"}));
    EXPECT_EQ(camera->GetVisibilityFlags(), before);

    // A camera that had the bit keeps it.
    camera->SetVisibilityFlags(before | kRenderingVisibilityBit);
    Heard().clear();
    CullAndRender(0);
    EXPECT_EQ(Heard()[2], "OnPreRender +");
    EXPECT_NE(camera->GetVisibilityFlags() & kRenderingVisibilityBit, 0u);
    camera->SetVisibilityFlags(before);

    // Without notifications only the cull is told.
    Heard().clear();
    CullAndRender(kRenderNoNotifications);
    EXPECT_EQ(Heard(), (std::vector<std::string>{"OnPreCull", "script pre-cull"}));
}
