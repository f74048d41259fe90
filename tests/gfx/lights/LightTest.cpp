/*
 * Exercises Light through its reference-counted settings record, its place in the global light
 * list, the glow and flare it registers, its stored form and its animated properties. A write to a
 * shared record first gives the writing light a copy, so tests compare record addresses as well as
 * values. Enabling, disabling and moving an attached light drive the list, the registries and the
 * world pose. Some tests write through GetSettings() to get past the setters and see what a later
 * call recomputes.
 */
#include "LightTestSupport.h"

#include "core/hash/Crc32.h"
#include "math/Quaternion.h"

#include <cmath>

namespace
{

class LightTest : public LightFixture
{
};

class CountedObject : public RefCounted
{
};

TEST_F(LightTest, ANewLightAndAResetOne)
{
    // Taken from Make and entered in the fixture's lists by hand, so that the state before Reset
    // can be seen: the indirect factor is 0 on the new light and 1 after Reset.
    auto* light = Make<Light>();
    m_Loose.push_back(light);
    m_LooseIds[light] = light->GetInstanceId();
    EXPECT_TRUE(light->GetEnabled());
    EXPECT_EQ(light->GetIndirectFactor(), 0.0f);
    EXPECT_EQ(light->GetGlowId(), 0);
    EXPECT_EQ(light->GetFlareIndex(), -1);
    EXPECT_EQ(light->GetSettings().GetRefCount(), 1);
    EXPECT_FALSE(light->IsInLightList());
    light->Reset();
    EXPECT_EQ(light->GetIndirectFactor(), 1.0f);
    EXPECT_EQ(light->GetSettings().type, kLightPoint);
    EXPECT_EQ(light->GetSettings().color, Color(1, 1, 1, 1));
    EXPECT_EQ(light->GetSettings().affectedLayers, 0xFFFFFFFFu);
}

// The attached object counts 1 from its creation, 2 once the record of a holds it, still 2 while b
// shares that record, 3 when b's write copies the record, and 1 again after both lights are gone.
// The last Release returns true.
TEST_F(LightTest, SharedSettingsAreCopiedBeforeAWriteAndTheLastReleaseFreesThem)
{
    auto* a = MakeLoose<Light>();
    auto* b = MakeLoose<Light>();
    CountedObject* attached = new (AllocateTagged(sizeof(CountedObject), MemoryCategory::Default,
                                                  alignof(CountedObject), __FILE__, __LINE__)) CountedObject;
    a->GetSettings().AttachObject(0, attached, MemoryCategory::Default);
    b->ShareSettingsOf(*a);
    EXPECT_EQ(&a->GetSettings(), &b->GetSettings());
    EXPECT_EQ(a->GetSettings().GetRefCount(), 2);
    EXPECT_EQ(attached->GetRefCount(), 2);

    // The setter moves b to a copy, so a reference taken from b's GetSettings() before this call
    // would still name a's record.
    b->SetColor(Color(1, 0, 0, 1));
    EXPECT_NE(&a->GetSettings(), &b->GetSettings());
    EXPECT_EQ(a->GetSettings().color, Color(1, 1, 1, 1));
    EXPECT_EQ(b->GetSettings().color, Color(1, 0, 0, 1));
    EXPECT_EQ(a->GetSettings().GetRefCount(), 1);
    // The copy holds its own reference to each attached object.
    EXPECT_EQ(attached->GetRefCount(), 3);

    DestroySceneObject(a);
    DestroySceneObject(b);
    EXPECT_EQ(attached->GetRefCount(), 1);
    EXPECT_TRUE(attached->Release(MemoryCategory::Default));
}

// Intensity is clamped to 0..kMaxLightIntensity on the way in. The cotangent is that of half the
// cone angle: 90 degrees gives cot 45 = 1.
TEST_F(LightTest, SettersClampRecomputeOrLeaveAlone)
{
    Light* light = MakeLight(kLightSpot);
    light->SetIntensity(-1);
    EXPECT_EQ(light->GetSettings().intensity, 0.0f);
    light->SetIntensity(100);
    EXPECT_EQ(light->GetSettings().intensity, kMaxLightIntensity);
    light->SetConeAngle(90);
    EXPECT_NEAR(light->GetSettings().spotCotangent, 1.0f, 1e-5f);
    // The setter stores the angle as it is; validation clamps it.
    light->SetConeAngle(500);
    EXPECT_EQ(light->GetSettings().coneAngle, 500.0f);

    // The shadow kind recomputes nothing.
    light->GetSettings().coneAngle = 60;
    const float before = light->GetSettings().spotCotangent;
    light->SetShadowKind(2);
    EXPECT_EQ(light->GetSettings().shadows.shadowKind, 2);
    EXPECT_EQ(light->GetSettings().spotCotangent, before);

    // Unchanged ids do not copy a shared record.
    auto* other = MakeLoose<Light>();
    other->ShareSettingsOf(*light);
    // The record already has the id -1, so the setter must notice that before it makes a copy.
    // With 3 the light gets its own record and other keeps -1.
    light->SetBakedLightId(-1);
    EXPECT_EQ(&light->GetSettings(), &other->GetSettings());
    light->SetBakedLightId(3);
    EXPECT_NE(&light->GetSettings(), &other->GetSettings());
    EXPECT_EQ(light->GetSettings().bakedLightId, 3);
    EXPECT_EQ(other->GetSettings().bakedLightId, -1);
}

TEST_F(LightTest, ConsistencyCheckValidatesTheRecord)
{
    Light* light = MakeLight();
    // These writes go past the setters, so the values stay out of range until CheckConsistency
    // runs.
    light->GetSettings().type = 7;
    light->GetSettings().bakeMode = 3;
    light->GetSettings().range = -2;
    light->CheckConsistency();
    EXPECT_EQ(light->GetSettings().type, kLightArea);
    EXPECT_EQ(light->GetSettings().bakeMode, kLightBakeBaked);
    EXPECT_EQ(light->GetSettings().range, 0.0f);
}

// Enabling appends to the list, so a light switched off and on loses its place: a, b, c becomes b,
// c, a.
TEST_F(LightTest, AttachedLightsAreListedInAttachOrderAndDetachingUnlinks)
{
    Entity* e1 = nullptr;
    Light* a = MakeLight(kLightPoint, Vector3(), &e1);
    Light* b = MakeLight(kLightSpot);
    Light* c = MakeLight(kLightPoint);
    EXPECT_EQ(ListedLights(), (std::vector<Light*>{a, b, c}));
    a->SetEnabled(false);
    EXPECT_EQ(ListedLights(), (std::vector<Light*>{b, c}));
    EXPECT_FALSE(a->IsInLightList());
    a->SetEnabled(true);
    EXPECT_EQ(ListedLights(), (std::vector<Light*>{b, c, a}));
    // Appending a linked light moves it to the end.
    LightList::Append(GetLightList(), b);
    EXPECT_EQ(ListedLights(), (std::vector<Light*>{c, a, b}));

    // Layer numbers wrap at 32: 33 gives bit 1, mask 2, which matches c but not a, whose mask is
    // 1. The type filter drops b, a spot.
    c->GetSettings().affectedLayers = 2;
    a->GetSettings().affectedLayers = 1;
    DynamicArray<Light*> found = GetLightsOfTypeOnLayer(kLightPoint, 33);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0], c);
    EXPECT_EQ(found.GetLabel(), kLightQueryCategory);
    EXPECT_EQ(GetLightsOfTypeOnLayer(kLightSpot, 5).size(), 1u);
}

TEST_F(LightTest, GlowAndFlareFollowTheEnabledStateAndTheTransform)
{
    auto* flare = MakeLoose<FlareDefinition>();
    // The three scene values turn up below as the factor on the glow radius, the flare intensity
    // and the flare fade rate.
    GetLightSceneValues() = LightSceneValues{0.25f, 2.0f, 5.0f};
    Entity* entity = nullptr;
    Light* light = MakeLight(kLightPoint, Vector3(1, 2, 3), &entity);
    entity->SetLayer(4);
    light->SetColor(Color(0.5f, 1.0f, 0.25f, 1.0f));
    light->SetIntensity(0.5f);
    light->SetDrawGlow(true);
    light->SetFlare(flare->GetInstanceId());
    ASSERT_NE(light->GetGlowId(), 0);
    ASSERT_NE(light->GetFlareIndex(), -1);

    const GlowRecord* glow = GetGlowRegistry()->FindGlow(light->GetGlowId());
    ASSERT_NE(glow, nullptr);
    // The glow channels share one factor, 0.5 * LinearToSrgb(0.25), about 0.27, so red 0.5 becomes
    // about 0.13 and alpha is the factor itself.
    const float scale = 0.5f * LinearToSrgb(0.25f);
    EXPECT_EQ(glow->color, PackedColor(uint8_t(FloatToByte(0.5f * scale)), uint8_t(FloatToByte(scale)),
                                       uint8_t(FloatToByte(0.25f * scale)), uint8_t(FloatToByte(scale))));
    EXPECT_EQ(glow->radius, kDefaultLightRange * 0.25f);
    EXPECT_EQ(glow->layerBit, 1u << 4);
    ExpectNear(glow->position, Vector3(1, 2, 3));

    // The flare tint is the colour times the intensity 0.5, alpha included: green 1 gives 0.5. The
    // layer value 6 sets bits 1 and 2.
    const FlareRecord* record = GetFlareRegistry()->GetRecord(light->GetFlareIndex());
    EXPECT_EQ(record->definition, flare->GetInstanceId());
    ExpectNear(record->location, Vector3(1, 2, 3));
    EXPECT_EQ(record->infiniteDistance, 0);
    EXPECT_EQ(record->intensity, 2.0f);
    EXPECT_EQ(record->fadeRate, 5.0f);
    EXPECT_EQ(record->tint, Color(0.25f, 0.5f, 0.125f, 0.5f));
    EXPECT_EQ(record->nonOccludingLayers, 6u);

    // An area light's glow takes its larger side.
    light->GetSettings().areaExtent = Vector2(3, 7);
    light->SetType(kLightArea);
    EXPECT_EQ(GetGlowRegistry()->FindGlow(light->GetGlowId())->radius, 7.0f * 0.25f);

    // A directional light's flare lies along its forward axis and follows the rotation only.
    light->SetType(kLightDirectional);
    // Here location holds a direction, not a place, so an entity at (1, 2, 3) still gives (0, 0,
    // 1). Moving it changes nothing; turning +z onto +x gives (1, 0, 0).
    ExpectNear(GetFlareRegistry()->GetRecord(light->GetFlareIndex())->location, Vector3(0, 0, 1));
    EXPECT_EQ(GetFlareRegistry()->GetRecord(light->GetFlareIndex())->infiniteDistance, 1);
    TransformOf(entity)->SetLocalPosition(Vector3(9, 9, 9));
    ExpectNear(GetFlareRegistry()->GetRecord(light->GetFlareIndex())->location, Vector3(0, 0, 1));
    TransformOf(entity)->SetLocalRotation(FromToRotation(Vector3(0, 0, 1), Vector3(1, 0, 0)));
    ExpectNear(GetFlareRegistry()->GetRecord(light->GetFlareIndex())->location, Vector3(1, 0, 0));

    // Disabling removes the glow record, while the flare slot stays in the registry and is marked
    // as not in use. The light's own handles return to their empty values, 0 for the glow and -1
    // for the flare.
    light->SetEnabled(false);
    EXPECT_EQ(light->GetGlowId(), 0);
    EXPECT_EQ(light->GetFlareIndex(), -1);
    EXPECT_EQ(GetGlowRegistry()->GetRecords().size(), 0u);
    EXPECT_EQ(GetFlareRegistry()->GetRecord(0)->inUse, 0);
    // The same flare again does nothing, also while disabled.
    light->SetFlare(flare->GetInstanceId());
    EXPECT_EQ(light->GetFlareIndex(), -1);
    // The glow flag and the flare id outlive the disabling, so enabling is enough to register both
    // again.
    light->SetEnabled(true);
    EXPECT_NE(light->GetGlowId(), 0);
    EXPECT_NE(light->GetFlareIndex(), -1);
}

// A disabled light keeps its last pose: the entity moves on to x = 3, but the record still says 2.
// Axis 3 of the pose is its translation.
TEST_F(LightTest, TheTransformMessageMovesOnlyAttachedLights)
{
    Entity* entity = nullptr;
    Light* light = MakeLight(kLightPoint, Vector3(1, 0, 0), &entity);
    TransformOf(entity)->SetLocalPosition(Vector3(2, 0, 0));
    ExpectNear(light->GetSettings().worldPose.GetAxis(3), Vector3(2, 0, 0));
    light->SetEnabled(false);
    TransformOf(entity)->SetLocalPosition(Vector3(3, 0, 0));
    ExpectNear(light->GetSettings().worldPose.GetAxis(3), Vector3(2, 0, 0));
}

// ---- stored form ----

std::vector<uint8_t> ExpectedVersion7Bytes()
{
    // Built by hand rather than by the writer, so a change of order, width or padding shows up as
    // a difference. A reference takes 12 bytes and a flag is padded to 4, which makes 136 bytes in
    // all.
    std::vector<uint8_t> out;
    AppendReference(out, 0);
    out.insert(out.end(), {1, 0, 0, 0});
    AppendWord(out, kLightSpot);
    for (float f : {0.5f, 0.25f, 1.0f, 1.0f})
        AppendFloat(out, f);
    AppendFloat(out, 2.0f);   // intensity
    AppendFloat(out, 12.0f);  // range
    AppendFloat(out, 45.0f);  // cone angle
    AppendFloat(out, 3.0f);   // cookie size
    for (int32_t w : {1, -1, 512})
        AppendWord(out, uint32_t(w));
    for (float f : {0.75f, 0.1f, 0.2f, 0.3f})
        AppendFloat(out, f);
    AppendReference(out, 0);  // cookie
    out.insert(out.end(), {1, 0, 0, 0});
    AppendWord(out, 5);       // baked id
    AppendReference(out, 0);  // flare
    AppendWord(out, 2);       // lighting priority
    AppendWord(out, 0xF0F0u); // layers
    AppendWord(out, 2);       // bake mode
    AppendFloat(out, 4.0f);
    AppendFloat(out, 6.0f);
    AppendFloat(out, 0.5f);   // indirect factor
    return out;
}

TEST_F(LightTest, Version7StoresItsFieldsInOrderAndEveryPassReadsThemBack)
{
    auto* light = MakeLoose<Light>();
    LightSettings& s = light->GetSettings();
    s.type = kLightSpot;
    s.color = Color(0.5f, 0.25f, 1.0f, 1.0f);
    s.intensity = 2;
    s.range = 12;
    s.coneAngle = 45;
    s.cookieExtent = 3;
    s.shadows = ShadowSettings{1, -1, 512, 0.75f, 0.1f, 0.2f, 0.3f};
    s.drawGlow = 1;
    s.bakedLightId = 5;
    s.lightingPriority = 2;
    s.affectedLayers = 0xF0F0u;
    s.bakeMode = 2;
    s.areaExtent = Vector2(4, 6);
    light->SetIndirectFactor(0.5f);
    // These bytes include the owner reference. Write without the second argument leaves it out, so
    // the offsets used further down are 12 lower.
    const std::vector<uint8_t> bytes = Write(*light, 0);
    EXPECT_EQ(bytes, ExpectedVersion7Bytes());

    auto expectRead = [&](Light& read, const char* pass)
    {
        SCOPED_TRACE(pass);
        const LightSettings& r = read.GetSettings();
        EXPECT_EQ(r.type, kLightSpot);
        EXPECT_EQ(r.color, s.color);
        EXPECT_EQ(r.intensity, 2.0f);
        EXPECT_EQ(r.cookieExtent, 3.0f);
        EXPECT_EQ(r.shadows.customMapResolution, 512);
        EXPECT_EQ(r.shadows.nearClip, 0.3f);
        EXPECT_EQ(r.bakedLightId, 5);
        EXPECT_EQ(r.affectedLayers, 0xF0F0u);
        EXPECT_EQ(r.areaExtent, Vector2(4, 6));
        EXPECT_EQ(read.GetIndirectFactor(), 0.5f);
    };
    auto* binary = MakeLoose<Light>();
    ASSERT_TRUE(Read(*binary, Write(*light)));
    expectRead(*binary, "binary");

    // Without the owner reference: the enabled byte first, the glow byte at 80;
    // single bytes are not swapped, the 8-byte path ids of the references are.
    const std::vector<uint8_t> kept = Write(*light);
    // Collects the spans to reverse, starting after the enabled flag and its padding. At 72 the
    // span is 8 wide; the extra step of 4 and the loop's own step bring the offset to 80, the glow
    // byte, which is skipped in turn.
    std::vector<std::pair<size_t, size_t>> spans;
    for (size_t at = 4; at < kept.size(); at += 4)
    {
        if (at == 80)
            continue;
        const bool pathId = at == 72 || at == 92;
        spans.push_back({at, pathId ? 8 : 4});
        if (pathId)
            at += 4;
    }
    auto* swapped = MakeLoose<Light>();
    ReadSwapped(*swapped, Reversed(kept, spans));
    expectRead(*swapped, "swapped");

    auto* byName = MakeLoose<Light>();
    ASSERT_TRUE(ReadWithLayoutOf(*light, *byName));
    expectRead(*byName, "layout tree");

    // A reading pass writes a record of its own, not one shared with another light.
    auto* sharing = MakeLoose<Light>();
    // If the read wrote into the shared record, reading binary would change sharing as well.
    sharing->ShareSettingsOf(*binary);
    ASSERT_TRUE(Read(*binary, Write(*light)));
    EXPECT_NE(&sharing->GetSettings(), &binary->GetSettings());
}

// A light stored by an older version: only the fields that version knew.
class StoredOldLight : public Behaviour
{
    GANNET_CLASS(StoredOldLight, Behaviour)
    GANNET_TRANSFER_ENTRIES()
public:
    using Behaviour::Behaviour;
    // Field names and the version are what tie this class to Light, which reads the stored data
    // through this layout. The conditions leave out the cookie extent up to version 2 and the
    // baked flag after version 6.
    template <class Pass> void Transfer(Pass& pass)
    {
        Super::Transfer(pass);
        pass.SetVersion(version);
        TransferField(pass, type, kLightTypeField);
        TransferField(pass, intensity, kLightIntensityField);
        TransferField(pass, coneAngle, kLightConeAngleField);
        if (version > 2)
            TransferField(pass, cookieExtent, kLightCookieExtentField);
        if (version <= 6)
            pass.TransferScalar(baked, kLightOldBakedField, kBoolTypeName, 0);
        // The baked flag is a single byte, so the stream is padded before the next float.
        pass.Align();
        TransferField(pass, indirect, kLightIndirectFactorFormerField);
    }
    int32_t version = 7;
    int32_t type = kLightSpot;
    float intensity = 0.5f;
    float coneAngle = 40.0f;
    float cookieExtent = 9.0f;
    bool baked = false;
    float indirect = 0.75f;
};
GANNET_DEFINE_TRANSFER_ENTRIES(StoredOldLight)

class LightOldDataTest : public LightFixture
{
protected:
    void RegisterMoreClasses() override
    {
        LightFixture::RegisterMoreClasses();
        RegisterClass<StoredOldLight>({341, "StoredOldLight"});
    }
};

TEST_F(LightOldDataTest, OlderVersionsDeriveOrScaleWhatTheyLacked)
{
    // Version 6 turns the baked flag into an id, -1 if set and -2 if not. Version 5 also scales
    // the intensity. Version 2 stores no cookie extent, so it is derived as the cone angle 40
    // times the factor; the 9 of the other rows is the stored value.
    struct Case
    {
        int32_t version;
        bool baked;
        float cookieExtent;
        int32_t bakedLightId;
        float intensity;
    } cases[] = {
        {7, false, 9.0f, -1, 0.5f},
        {6, false, 9.0f, -2, 0.5f},
        {6, true, 9.0f, -1, 0.5f},
        {5, false, 9.0f, -2, 0.5f * kLightOldVersionFactor},
        {2, false, 40.0f * kLightOldVersionFactor, -2, 0.5f * kLightOldVersionFactor},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.version);
        auto* stored = MakeLoose<StoredOldLight>();
        stored->version = c.version;
        stored->baked = c.baked;
        auto* light = MakeLoose<Light>();
        ASSERT_TRUE(ReadWithLayoutOf(*stored, *light));
        const LightSettings& s = light->GetSettings();
        EXPECT_EQ(s.type, kLightSpot);
        EXPECT_EQ(s.cookieExtent, c.cookieExtent);
        EXPECT_EQ(s.bakedLightId, c.bakedLightId);
        EXPECT_FLOAT_EQ(s.intensity, c.intensity);
        // The indirect factor is found under its former name.
        EXPECT_EQ(light->GetIndirectFactor(), 0.75f);
    }
}

// ---- animation bindings ----

// A bound record of a light property as the handler's Bind leaves it.
AnimatedPropertyBinding Bound(Light* light, int32_t property)
{
    AnimatedPropertyBinding bound;
    // The key is the index into kLightAnimatedPropertyPaths, not the hash of the path.
    bound.key = uintptr_t(property);
    bound.kind = kLightBindingKind;
    bound.target = light;
    return bound;
}

TEST_F(LightTest, TheThirteenPropertiesBindByPathAndWriteThroughTheSetters)
{
    AnimationModuleDouble module;
    // The module must be set before InitType, which registers the handler with it, and must stay
    // set until CleanupType has removed the handler. It is a local, so the pointer is cleared
    // before the test ends.
    SetAnimationModule(&module);
    Light::InitType();
    AnimatedPropertyHook* handler = module.registered[{kLightClassId, kLightBindingKind}];
    ASSERT_NE(handler, nullptr);
    for (int i = 0; i < kLightAnimatedPropertyCount; ++i)
    {
        EXPECT_TRUE(handler->MatchesPropertyName(kLightAnimatedPropertyPaths[i], false, nullptr)) << i;
        EXPECT_FALSE(handler->MatchesPropertyName(kLightAnimatedPropertyPaths[i], true, nullptr)) << i;
        BindingKey key;
        // Bind finds the property by the CRC32 of its path and leaves its index as the key.
        // Property 5, the glow flag, has the byte type and the others are floats; an unknown hash
        // gives -1.
        key.attribute = CRC32OfString(kLightAnimatedPropertyPaths[i]);
        AnimatedPropertyBinding bound;
        EXPECT_EQ(handler->Bind(nullptr, &key, &bound), i == 5 ? kLightByteValueType : kLightFloatValueType) << i;
        EXPECT_EQ(bound.key, uintptr_t(i));
    }
    EXPECT_FALSE(handler->MatchesPropertyName("m_Nothing", false, nullptr));
    BindingKey unknown;
    unknown.attribute = CRC32OfString("m_Nothing");
    AnimatedPropertyBinding unbound;
    EXPECT_EQ(handler->Bind(nullptr, &unknown, &unbound), -1);
    int32_t type = 0;
    EXPECT_EQ(BindLightProperty(CRC32OfString("m_Nothing"), false, type), -1);
    EXPECT_EQ(BindLightProperty(CRC32OfString(kLightAnimatedPropertyPaths[6]), true, type), -1);

    Light* light = MakeLight(kLightSpot);
    handler->WriteValue(Bound(light, 1), 0.25f);
    EXPECT_EQ(light->GetSettings().color.g, 0.25f);
    // Values travel as floats, also for the flag: 1.0f is stored as the byte 1 and read back as
    // 1.0f. The writes below meet the setters' limits, so range -3 ends at 0.
    handler->WriteValue(Bound(light, 5), 1.0f);
    EXPECT_EQ(light->GetSettings().drawGlow, 1);
    EXPECT_EQ(handler->ReadValue(Bound(light, 5)), 1.0f);
    handler->WriteValue(Bound(light, 6), 50.0f);
    EXPECT_EQ(light->GetSettings().intensity, kMaxLightIntensity);
    handler->WriteValue(Bound(light, 7), -3.0f);
    EXPECT_EQ(light->GetSettings().range, 0.0f);
    handler->WriteValue(Bound(light, 7), 4.0f);
    EXPECT_EQ(handler->ReadValue(Bound(light, 7)), 4.0f);
    handler->WriteValue(Bound(light, 12), 90.0f);
    EXPECT_NEAR(light->GetSettings().spotCotangent, 1.0f, 1e-5f);
    // The shadow values are stored without recomputing.
    light->GetSettings().coneAngle = 20;
    const float cotangent = light->GetSettings().spotCotangent;
    handler->WriteValue(Bound(light, 9), 0.7f);
    EXPECT_EQ(light->GetSettings().shadows.depthBias, 0.7f);
    EXPECT_EQ(light->GetSettings().spotCotangent, cotangent);

    Light::CleanupType();
    EXPECT_TRUE(module.registered.empty());
    SetAnimationModule(nullptr);
}

} // namespace
