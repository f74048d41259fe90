#include "gfx/renderers/base/RendererAnimationBindings.h"
#include "RendererSupport.h"
#include "app/ModuleInterfaces.h"
#include "core/hash/Crc32.h"

#include <map>

namespace
{

class AnimationModuleDouble : public AnimationModuleInterface
{
public:
    void RegisterBinding(int32_t classId, int32_t kind, AnimationBindingHandler* handler) override
    {
        registered[{classId, kind}] = handler;
    }
    void UnregisterBinding(int32_t classId, int32_t kind) override { registered.erase({classId, kind}); }
    std::map<std::pair<int32_t, int32_t>, AnimationBindingHandler*> registered;
};

class RendererAnimationBindingsTest : public RendererFixture
{
protected:
    void SetUp() override
    {
        BuildCrc32Table();
        SetAnimationModule(&module);
        RendererFixture::SetUp();
    }
    void TearDown() override
    {
        RendererFixture::TearDown();
        SetAnimationModule(nullptr);
    }
    AnimationModuleDouble module;
};

TEST_F(RendererAnimationBindingsTest, ThreeKindsAreRegisteredForTheRendererAndUndoneByTheCleanup)
{
    ASSERT_EQ(module.registered.size(), 3u);
    for (int32_t kind : {21, 22, 26})
        EXPECT_EQ(module.registered.count({kRendererClassId, kind}), 1u) << kind;

    TestRenderer* renderer = MakeRenderer(false);
    AnimationBindingHandler* materials = module.registered[{kRendererClassId, 21}];
    uint32_t slot = 1;
    EXPECT_EQ(materials->BindProperty(slot), 21);
    renderer->SetMaterialCount(2);
    materials->SetReferenceValue(renderer, 1, -40);
    materials->SetReferenceValue(renderer, 2, -41);
    EXPECT_EQ(materials->GetReferenceValue(renderer, 1), -40);
    EXPECT_EQ(materials->GetReferenceValue(renderer, 2), 0) << "beyond the count reads 0";
    EXPECT_EQ(renderer->GetMaterialCount(), 2) << "and writing there does nothing";

    AnimationBindingHandler* properties = module.registered[{kRendererClassId, 22}];
    uint32_t word = 0xA0000000u | 0x0123456u;
    EXPECT_EQ(properties->BindProperty(word), 100002);
    EXPECT_EQ(word & 0xF0000000u, 0xA0000000u) << "the top four bits stay";

    GetTypeRegistry()->CallCleanupHooks();
    EXPECT_TRUE(module.registered.empty());
    GetTypeRegistry()->CallInitHooks();
}

TEST_F(RendererAnimationBindingsTest, ReceiveShadowsFloatSetsTheBitOutsideASmallBandAroundZero)
{
    TestRenderer* renderer = MakeRenderer(false);
    AnimationBindingHandler* floats = module.registered[{kRendererClassId, 26}];
    uint32_t path = CRC32OfString(kReceiveShadowsBindingPath);
    EXPECT_EQ(floats->BindProperty(path), 100001);
    uint32_t unknown = path + 1;
    EXPECT_EQ(floats->BindProperty(unknown), 0);
    struct Case
    {
        float value;
        bool set;
    };
    for (const Case& c : {Case{1.0f, true}, Case{0.0f, false}, Case{-0.5f, true}, Case{0.0001f, false},
                          Case{-0.0001f, false}, Case{0.01f, true}})
    {
        floats->SetFloatValue(renderer, path, c.value);
        EXPECT_EQ(renderer->GetReceiveShadows(), c.set) << c.value;
        EXPECT_EQ(floats->GetFloatValue(renderer, path), c.set ? 1.0f : 0.0f);
    }
}

} // namespace
