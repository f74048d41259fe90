#include "gfx/renderers/base/RendererAnimationBindings.h"
#include "RendererSupport.h"
#include "app/ModuleInterfaces.h"
#include "app/AnimationBindingKey.h"
#include "core/hash/Crc32.h"
#include "gfx/shaders/ShaderPropertyName.h"

#include <map>

namespace
{

// Keeps handlers by (class id, kind). Registering the same pair twice replaces the handler, and
// unregistering an absent pair does nothing.
class AnimationModuleDouble : public AnimationModuleInterface
{
public:
    void RegisterBinding(int32_t classId, int32_t kind, AnimatedPropertyHook* handler) override
    {
        registered[{classId, kind}] = handler;
    }
    void UnregisterBinding(int32_t classId, int32_t kind) override { registered.erase({classId, kind}); }
    std::map<std::pair<int32_t, int32_t>, AnimatedPropertyHook*> registered;
};

class RendererAnimationBindingsTest : public RendererFixture
{
protected:
    void SetUp() override
    {
        BuildCrc32Table();
        // Only names created here are cleaned up in TearDown, so a table that already existed is
        // left in place.
        ownNames = !ShaderPropertyNamesExist();
        if (ownNames)
            InitShaderPropertyNames();
        // Installed before the base SetUp so that registrations made during that step land in the
        // double.
        SetAnimationModule(&module);
        RendererFixture::SetUp();
    }
    void TearDown() override
    {
        // The base goes down while the double is still installed; the pointer is then cleared
        // because the double dies with the fixture.
        RendererFixture::TearDown();
        if (ownNames)
            CleanupShaderPropertyNames();
        SetAnimationModule(nullptr);
    }
    AnimationModuleDouble module;
    bool ownNames = false;
};

TEST_F(RendererAnimationBindingsTest, ThreeKindsAreRegisteredForTheRendererAndUndoneByTheCleanup)
{
    // Other classes' init hooks (the anchored transform's) register too.
    size_t forRenderers = 0;
    for (const auto& entry : module.registered)
        forRenderers += entry.first.first == kRendererClassId ? 1 : 0;
    ASSERT_EQ(forRenderers, 3u);
    for (int32_t kind : {21, 22, 26})
        EXPECT_EQ(module.registered.count({kRendererClassId, kind}), 1u) << kind;

    TestRenderer* renderer = MakeRenderer(false);
    // operator[] would insert a null handler for a missing pair, so this lookup relies on the
    // registrations checked above.
    AnimatedPropertyHook* materials = module.registered[{kRendererClassId, 21}];
    BindingKey key;
    EXPECT_FALSE(materials->MatchesPropertyName("m_Materials.Array.data[1]", false, &key));
    ASSERT_TRUE(materials->MatchesPropertyName("m_Materials.Array.data[1]", true, &key));
    EXPECT_EQ(key.attribute, 1u);
    AnimatedPropertyBinding slot1;
    EXPECT_EQ(materials->Bind(renderer, &key, &slot1), 21);
    EXPECT_EQ(slot1.key, 1u);
    // The target is set before the copy, so both bindings share the renderer and differ only in
    // slot.
    slot1.target = renderer;
    AnimatedPropertyBinding slot2 = slot1;
    slot2.key = 2;
    // With two slots the valid indices are 0 and 1, so key 2 is the first one out of range.
    renderer->SetMaterialCount(2);
    materials->WriteReference(slot1, -40);
    materials->WriteReference(slot2, -41);
    EXPECT_EQ(materials->ReadReference(slot1), -40);
    EXPECT_EQ(materials->ReadReference(slot2), 0) << "beyond the count reads 0";
    EXPECT_EQ(renderer->GetMaterialCount(), 2) << "and writing there does nothing";

    AnimatedPropertyHook* properties = module.registered[{kRendererClassId, 22}];
    BindingKey property;
    ASSERT_TRUE(properties->MatchesPropertyName("material._Tint.b", false, &property));
    // The attribute packs the kind in bits 30-31, the component in bits 28-29 and the name hash
    // below: ".b" is component 2, giving 0x60000000 plus the hash.
    EXPECT_EQ(property.attribute, (1u << 30) | (2u << 28) | HashShaderPropertyName("_Tint"));
    AnimatedPropertyBinding bound;
    EXPECT_EQ(properties->Bind(renderer, &property, &bound), 100002);
    EXPECT_EQ(uint32_t(bound.key) & 0xF0000000u, (1u << 30) | (2u << 28)) << "the top four bits stay";
    // Binding swaps the hash in the low 28 bits for the index of the interned name.
    EXPECT_EQ(int32_t(uint32_t(bound.key) & 0x0FFFFFFFu), ShaderPropertyName("_Tint").index);
    property.attribute = (2u << 30) | (HashShaderPropertyName("_NeverNamed") & 0x0FFFFFFFu);
    EXPECT_EQ(properties->Bind(renderer, &property, &bound), -1) << "a hash of no interned name";

    GetTypeRegistry()->CallCleanupHooks();
    EXPECT_TRUE(module.registered.empty());
    // Registers the bindings again, so teardown starts from the same state as in the other test.
    GetTypeRegistry()->CallInitHooks();
}

TEST_F(RendererAnimationBindingsTest, ReceiveShadowsFloatSetsTheBitOutsideASmallBandAroundZero)
{
    TestRenderer* renderer = MakeRenderer(false);
    AnimatedPropertyHook* floats = module.registered[{kRendererClassId, 26}];
    // A null key is accepted when only the yes or no answer is wanted.
    EXPECT_TRUE(floats->MatchesPropertyName(kReceiveShadowsBindingPath, false, nullptr));
    EXPECT_FALSE(floats->MatchesPropertyName(kReceiveShadowsBindingPath, true, nullptr));
    EXPECT_FALSE(floats->MatchesPropertyName("m_Nothing", false, nullptr));
    BindingKey key;
    key.attribute = CRC32OfString(kReceiveShadowsBindingPath);
    AnimatedPropertyBinding bound;
    EXPECT_EQ(floats->Bind(renderer, &key, &bound), 100001);
    bound.target = renderer;
    BindingKey unknown;
    unknown.attribute = key.attribute + 1;
    AnimatedPropertyBinding none;
    EXPECT_EQ(floats->Bind(renderer, &unknown, &none), -1);
    struct Case
    {
        float value;
        bool set;
    };
    // The sign is ignored and the threshold lies between 0.0001 and 0.01. Reading gives the flag,
    // not the written number: after -0.5 it returns 1.
    for (const Case& c : {Case{1.0f, true}, Case{0.0f, false}, Case{-0.5f, true}, Case{0.0001f, false},
                          Case{-0.0001f, false}, Case{0.01f, true}})
    {
        floats->WriteValue(bound, c.value);
        EXPECT_EQ(renderer->GetReceiveShadows(), c.set) << c.value;
        EXPECT_EQ(floats->ReadValue(bound), c.set ? 1.0f : 0.0f);
    }
}

} // namespace
