/*
 * Checks how a wind driver component turns wind into shader properties on the renderer beside it.
 * Tests build an entity with a renderer and a driver, add wind sources, advance the wind manager's
 * time and call the driver's update, then read the renderer's property sheet, its draw flag and
 * the driver's phase record. Without an asset the driver writes a single wind vector, and with one
 * it writes a full set, or a reduced set for a billboard. Renderers in one level-of-detail group
 * share the evaluation made by the group's first renderer. The stored form of the driver is
 * checked as well.
 */
#include "WindTestSupport.h"

#include "gfx/camera/CullCompletion.h"
#include "gfx/materials/Material.h"
#include "gfx/mesh/Mesh.h"
#include "gfx/renderers/mesh/MeshHolder.h"
#include "gfx/renderers/mesh/RigidMeshRenderer.h"
#include "gfx/renderers/LodManager.h"
#include "gfx/renderers/LodSelector.h"
#include "gfx/renderers/impostor/ImpostorAsset.h"
#include "gfx/renderers/impostor/ImpostorRenderer.h"

#include <cmath>
#include <cstring>

namespace
{

class RendererWindDriverTest : public WindTest
{
protected:
    void SetUp() override
    {
        WindTest::SetUp();
        // Needed by the tests that put renderers into a level-of-detail group. It is destroyed
        // after the base's tear-down, so it outlasts what that still takes apart.
        CreateLodManager();
    }
    void TearDown() override
    {
        WindTest::TearDown();
        DestroyLodManager();
    }
    // With declared false the enable property is absent altogether, which is a different case from
    // a property set to 0.
    Material* WindMaterial(float enabled, bool declared = true)
    {
        auto* material = MakeObject<Material>();
        material->Reset();
        if (declared)
            material->SetFloat(GetWindEnablePropertyId(), enabled);
        return material;
    }
    Mesh* Box()
    {
        auto* mesh = MakeObject<Mesh>();
        mesh->SetBoundsNoNotify(AABB(Vector3(0, 1, 0), Vector3(0.5f, 1, 0.5f)));
        return mesh;
    }
    // Plain pointers for reading results. The struct owns none of them.
    struct Drawn
    {
        Entity* entity;
        RigidMeshRenderer* renderer;
        RendererWindDriver* driver;
    };
    // A mesh entity with a driver on the asset (0: none) and the material.
    Drawn MeshWithDriver(const Vector3& position, InstanceId asset, Material* material,
                         const Quaternion& rotation = Quaternion::Identity())
    {
        auto* holder = Make<MeshHolder>();
        auto* renderer = Make<RigidMeshRenderer>();
        auto* driver = Make<RendererWindDriver>();
        // Set before the entity is made, so the driver already has its asset when it is attached.
        driver->SetWindParameters(asset);
        Entity* entity = MakeEntity(position, {holder, renderer, driver}, rotation);
        holder->SetMesh(Box());
        // A null material leaves the renderer without any slot, not with an empty one.
        if (material)
        {
            renderer->SetMaterialCount(1);
            renderer->SetMaterialNoNotify(material->GetInstanceId(), 0);
        }
        return {entity, renderer, driver};
    }
    VegetationWindAsset* WokenAsset()
    {
        auto* asset = MakeObject<VegetationWindAsset>();
        // Each rate sample is 1, so the rate does not depend on where a curve is read. The samples
        // are written before the wake call, which is the asset's step after loading.
        for (WindCurve& curve : asset->GetParameters().settings.rateCurve)
            for (float& r : curve.samples)
                r = 1.0f;
        asset->WakeAfterLoad(0);
        return asset;
    }
    // The first float of the sheet, or -1 when there is no sheet or its bound is 0. A missing
    // weight thus cannot pass for the expected 1.
    static float Weight(const Renderer& renderer)
    {
        const ParameterSheet* sheet = renderer.GetPropertySheet();
        return sheet && sheet->GetBound(kPropertyVector) > 0 ? sheet->GetFloat(0) : -1.0f;
    }
};

TEST_F(RendererWindDriverTest, StoresTheComponentFieldsAndOneReference)
{
    auto* driver = MakeObject<RendererWindDriver>();
    EXPECT_EQ(driver->GetLastWindTime(), -1.0f);
    EXPECT_EQ(driver->GetLocalZone(), nullptr);
    EXPECT_EQ(driver->GetPhaseRecord().time, 0.0f);
    driver->SetWindParameters(4242);
    // The cast picks the base class's Transfer, so the base part is measured and not assumed.
    const std::vector<uint8_t> base = WriteWith([&](auto& w) { static_cast<Component&>(*driver).Transfer(w); });
    const std::vector<uint8_t> reference = WriteWith(
        [&](auto& w)
        {
            InstanceId id = 4242;
            TransferObjectRef(w, id, kRendererWindDriverAssetField, "PPtr<VegetationWindAsset>", 0);
        });
    const std::vector<uint8_t> bytes = WriteWith([&](auto& w) { driver->Transfer(w); });
    // The sizes add up only if the driver stores nothing besides the base part and one reference,
    // and the next check places the reference straight after the base.
    ASSERT_EQ(bytes.size(), base.size() + reference.size());
    EXPECT_TRUE(std::equal(reference.begin(), reference.end(), bytes.begin() + ptrdiff_t(base.size())));
    auto* copy = MakeObject<RendererWindDriver>();
    ReadWith(bytes, [&](auto& r) { copy->Transfer(r); });
    EXPECT_EQ(copy->GetWindParameters(), 4242);
    auto* byName = MakeObject<RendererWindDriver>();
    // This path goes through the layout tree, where fields are matched by name and not by byte
    // position alone.
    ReadThroughLayoutTree(*driver, *byName);
    EXPECT_EQ(byName->GetWindParameters(), 4242);
}

// An older stored form naming the asset with a reference of a wider type.
class OlderWindDriver : public Component
{
    GANNET_CLASS(OlderWindDriver, Component)
    GANNET_TRANSFER_ENTRIES()
public:
    using Component::Component;
    template <class Pass> void Transfer(Pass& pass)
    {
        Super::Transfer(pass);
        // Same field name as in the driver but another type string, so the two layouts differ in
        // the type alone.
        TransferObjectRef(pass, asset, kRendererWindDriverAssetField, "PPtr<Asset>", 0);
    }
    // The id is preset, so a new object already has a value to carry over.
    InstanceId asset = 5150;
};
GANNET_DEFINE_TRANSFER_ENTRIES(OlderWindDriver)

class RendererWindDriverLayoutTest : public WindTest
{
    // Registers the extra class through the base fixture's hook. The id check keeps a second run
    // from registering it again.
    void RegisterMoreClasses() override
    {
        if (!FindTypeById(9384))
            RegisterClass<OlderWindDriver>({9384, "OlderWindDriver"});
    }
};

TEST_F(RendererWindDriverLayoutTest, ReadsTheReferenceStoredUnderAnotherType)
{
    auto* older = MakeObject<OlderWindDriver>();
    auto* driver = MakeObject<RendererWindDriver>();
    ReadThroughLayoutTree(*older, *driver);
    EXPECT_EQ(driver->GetWindParameters(), 5150);
}

TEST_F(RendererWindDriverTest, WithoutARendererItDoesNothing)
{
    auto* driver = Make<RendererWindDriver>();
    MakeEntity(Vector3(), {driver});
    // A source is present, so the missing renderer is what stops the update.
    MakeSource(kWindSourceDirectional, Vector3());
    EXPECT_FALSE(driver->Update());
    // Still the initial -1, so no evaluation was recorded.
    EXPECT_EQ(driver->GetLastWindTime(), -1.0f);
}

TEST_F(RendererWindDriverTest, WithoutAnAssetTheWindSourcesArriveInTheEntitysSpace)
{
    // The entity is turned a quarter about y: world x is its local z.
    const float h = std::sqrt(0.5f);
    // With y and w both equal to the sine and cosine of 45 degrees, the quaternion turns by 90
    // degrees.
    Drawn drawn = MeshWithDriver(Vector3(), 0, nullptr, Quaternion(0, h, 0, h));
    const int32_t vectorId = GetWindVectorPropertyId();
    // Yields -9 in each component when the sheet or the property is missing, so an absent vector
    // is not taken for a still wind of zero.
    auto windVector = [&]
    {
        const ParameterSheet* sheet = drawn.renderer->GetPropertySheet();
        const int32_t at = sheet ? sheet->FindPosition(kPropertyVector, vectorId) : -1;
        return at >= 0 ? sheet->GetVector(at) : Vector4(-9, -9, -9, -9);
    };
    // Without an asset the update returns false even though it writes the vector. No source exists
    // yet, so the vector is zero, but it is present as the sheet's one entry.
    EXPECT_FALSE(drawn.driver->Update());
    ExpectVector(windVector(), 0, 0, 0, 0, 0);
    EXPECT_EQ(drawn.renderer->GetPropertySheet()->GetEntryCount(), 1);

    // Blowing along world x (a source turned the same way), without a pulse.
    WindSource* source = MakeSource(kWindSourceDirectional, Vector3(), 0, Quaternion(0, h, 0, h));
    source->mainStrength = 2.0f;
    source->turbulence = 0.5f;
    source->pulseMagnitude = 0.0f;
    EXPECT_FALSE(drawn.driver->Update());
    // The source's forward z turns into world x, which the entity's inverse rotation brings back
    // to local z. The main strength 2 therefore sits in z, and the turbulence 0.5 in w. With a
    // pulse magnitude of 0 nothing is added to the strength.
    ExpectVector(windVector(), 0, 0, 2.0f, 0.5f);
    EXPECT_EQ(drawn.renderer->GetDrawFlagByte(), 0);
}

TEST_F(RendererWindDriverTest, AMaterialWithoutWindLeavesTheRendererWithoutWindProperties)
{
    VegetationWindAsset* asset = WokenAsset();
    MakeSource(kWindSourceDirectional, Vector3());
    struct Case
    {
        const char* what;
        Material* material;
    };
    const Case cases[] = {{"no material", nullptr},
                          {"no enable property", WindMaterial(1, false)},
                          {"enable property 0", WindMaterial(0)}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Drawn drawn = MeshWithDriver(Vector3(), asset->GetInstanceId(), c.material);
        // A leftover property is planted first, so the null sheet below shows that the update
        // removed it and not merely that it wrote nothing.
        drawn.renderer->GetUniquePropertySheet()->SetFloat(ShaderPropertyName(GetWindVectorPropertyId()), 1);
        EXPECT_FALSE(drawn.driver->Update());
        EXPECT_EQ(drawn.driver->GetLastWindTime(), -1.0f);
        EXPECT_EQ(drawn.renderer->GetPropertySheet(), nullptr);
        EXPECT_EQ(drawn.renderer->GetDrawFlagByte(), 0);
    }
}

TEST_F(RendererWindDriverTest, TheAssetPathUploadsOncePerFrameTimeThroughTheDrawMessage)
{
    VegetationWindAsset* asset = WokenAsset();
    MakeSource(kWindSourceDirectional, Vector3());
    Drawn drawn = MeshWithDriver(Vector3(), asset->GetInstanceId(), WindMaterial(1));
    GetWindManager()->Update(1.0f);
    MessageData data;
    // Goes through the message sent when an object is about to be drawn, so the driver's handler
    // is tested along with the update.
    drawn.renderer->SendMessageToEntity(kWillRenderObjectMessage, data);
    // Both times have left their starting values: this one goes from -1 to 0, while the phase
    // record goes from 0 to the 1 passed to the manager.
    EXPECT_EQ(drawn.driver->GetLastWindTime(), 0.0f);
    EXPECT_EQ(drawn.renderer->GetDrawFlagByte(), 1);
    ParameterSheet* sheet = drawn.renderer->GetPropertySheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->GetEntryCount(), 16);
    EXPECT_EQ(Weight(*drawn.renderer), 1.0f);
    EXPECT_EQ(drawn.driver->GetPhaseRecord().time, 1.0f);

    // Drawn again in the same frame time: nothing is evaluated again.
    reinterpret_cast<float*>(sheet->GetMutableValueBytes())[1] = 5.0f;
    // The result is true although nothing is uploaded, since the properties in place are still
    // valid.
    EXPECT_TRUE(drawn.driver->Update());
    EXPECT_EQ(reinterpret_cast<const float*>(sheet->GetValueBytes())[1], 5.0f);
    EXPECT_TRUE(GetWindManager()->GetEntries()[0].used);
}

TEST_F(RendererWindDriverTest, TheRenderersOfOneGroupShareOneEvaluation)
{
    VegetationWindAsset* asset = WokenAsset();
    MakeSource(kWindSourceDirectional, Vector3());
    Material* material = WindMaterial(1);
    Drawn near = MeshWithDriver(Vector3(), asset->GetInstanceId(), material);
    Drawn far = MeshWithDriver(Vector3(), asset->GetInstanceId(), material);
    auto* selector = Make<LodSelector>();
    MakeEntity(Vector3(), {selector});
    std::vector<LodLevel> levels(2);
    levels[0].screenRelativeHeight = 0.5f;
    levels[0].renderers.PushBack(near.renderer->GetInstanceId());
    levels[1].screenRelativeHeight = 0.1f;
    levels[1].renderers.PushBack(far.renderer->GetInstanceId());
    selector->SetLevels(levels);
    // The levels must have linked both renderers to the selector, otherwise each driver would
    // evaluate for itself and the checks below would mean nothing.
    ASSERT_EQ(near.renderer->GetLodGroup(), static_cast<RendererLodGroup*>(selector));
    ASSERT_EQ(far.renderer->GetLodGroup(), static_cast<RendererLodGroup*>(selector));

    GetWindManager()->Update(1.0f);
    // The second draws first: the group's first renderer evaluates for both.
    EXPECT_TRUE(far.driver->Update());
    // The far driver keeps its initial -1 and 0, because the evaluation is recorded in the near
    // driver alone.
    EXPECT_EQ(far.driver->GetLastWindTime(), -1.0f);
    EXPECT_EQ(far.driver->GetPhaseRecord().time, 0.0f);
    EXPECT_EQ(near.driver->GetLastWindTime(), 0.0f);
    EXPECT_EQ(near.driver->GetPhaseRecord().time, 1.0f);
    ASSERT_NE(near.renderer->GetPropertySheet(), nullptr);
    ASSERT_NE(far.renderer->GetPropertySheet(), nullptr);
    // Equal hashes stand for equal contents: the far renderer received the same properties without
    // evaluating.
    EXPECT_EQ(far.renderer->GetPropertySheet()->GetHash(), near.renderer->GetPropertySheet()->GetHash());
    EXPECT_EQ(far.renderer->GetDrawFlagByte(), 1);
    // The near driver's own update in the same frame time must leave the sheet as it is.
    const uint32_t hash = near.renderer->GetPropertySheet()->GetHash();
    EXPECT_TRUE(near.driver->Update());
    EXPECT_EQ(near.renderer->GetPropertySheet()->GetHash(), hash);
    EXPECT_EQ(near.renderer->GetDrawFlagByte(), 1);
}

TEST_F(RendererWindDriverTest, DeactivationAndDestructionHandTheZoneBack)
{
    VegetationWindAsset* asset = WokenAsset();
    // A spherical source two units to the side with radius 10 reaches both entities at the origin,
    // so each driver takes a local zone, two in all.
    MakeSource(kWindSourceSpherical, Vector3(2, 1, 0), 10);
    Drawn first = MeshWithDriver(Vector3(), asset->GetInstanceId(), WindMaterial(1));
    Drawn second = MeshWithDriver(Vector3(), asset->GetInstanceId(), WindMaterial(1));
    GetWindManager()->Update(1.0f);
    EXPECT_TRUE(first.driver->Update());
    EXPECT_TRUE(second.driver->Update());
    ASSERT_NE(first.driver->GetLocalZone(), nullptr);
    ASSERT_EQ(GetWindManager()->GetZones().size(), 2u);

    // Deactivation gives up the zone and also clears the sheet and the draw flag, so no stale wind
    // stays on the renderer.
    first.driver->Deactivate();
    EXPECT_EQ(first.driver->GetLocalZone(), nullptr);
    EXPECT_EQ(first.renderer->GetPropertySheet(), nullptr);
    EXPECT_EQ(first.renderer->GetDrawFlagByte(), 0);
    EXPECT_EQ(GetWindManager()->GetZones().size(), 1u);

    // Taken off the fixture's list first, so that the list does not keep a pointer to a destroyed
    // entity.
    entities.erase(std::find(entities.begin(), entities.end(), second.entity));
    DestroyEntityWithComponents(second.entity);
    // The second driver was not deactivated by the test, so destroying it has to return its zone.
    EXPECT_TRUE(GetWindManager()->GetZones().empty());
}

TEST_F(RendererWindDriverTest, ABillboardTakesTheReducedPropertiesAndThePhaseOfItsGroup)
{
    VegetationWindAsset* asset = WokenAsset();
    MakeSource(kWindSourceDirectional, Vector3());
    Material* material = WindMaterial(1);
    Drawn mesh = MeshWithDriver(Vector3(), asset->GetInstanceId(), material);
    auto* picture = MakeObject<ImpostorAsset>();
    picture->SetMaterial(material->GetInstanceId());
    auto* billboard = Make<ImpostorRenderer>();
    auto* billboardDriver = Make<RendererWindDriver>();
    billboardDriver->SetWindParameters(asset->GetInstanceId());
    MakeEntity(Vector3(), {billboard, billboardDriver});
    billboard->SetAsset(picture->GetInstanceId());
    // The billboard gets its material through its picture asset. The driver needs this one, with
    // wind enabled, to do anything.
    ASSERT_EQ(billboard->GetMaterialRef(0), material->GetInstanceId());

    // Alone, the billboard evaluates for itself, in the reduced variant.
    GetWindManager()->Update(1.0f);
    EXPECT_TRUE(billboardDriver->Update());
    ASSERT_NE(billboard->GetPropertySheet(), nullptr);
    // The four entries are the weight and three vectors, 1 + 3 x 4 = 13 floats.
    EXPECT_EQ(billboard->GetPropertySheet()->GetEntryCount(), 4);
    EXPECT_EQ(billboard->GetExtraParam(), billboardDriver->GetPhaseRecord().phases[0]);

    auto* selector = Make<LodSelector>();
    MakeEntity(Vector3(), {selector});
    std::vector<LodLevel> levels(2);
    levels[0].screenRelativeHeight = 0.5f;
    levels[0].renderers.PushBack(mesh.renderer->GetInstanceId());
    levels[1].screenRelativeHeight = 0.1f;
    levels[1].renderers.PushBack(billboard->GetInstanceId());
    // The mesh is in level 0 and so becomes the group's first renderer, which ends the billboard's
    // own evaluation.
    selector->SetLevels(levels);
    ASSERT_EQ(billboard->GetLodGroup(), static_cast<RendererLodGroup*>(selector));

    // In the group the mesh's driver evaluates the full sheet and the billboard
    // copies the weight and vectors 0, 1 and 6 of it, without the phase in 1 x.
    GetWindManager()->Update(2.0f);
    EXPECT_TRUE(billboardDriver->Update());
    const ParameterSheet* full = mesh.renderer->GetPropertySheet();
    const ParameterSheet* reduced = billboard->GetPropertySheet();
    ASSERT_NE(full, nullptr);
    ASSERT_EQ(full->GetEntryCount(), 16);
    ASSERT_EQ(reduced->GetEntryCount(), 4);
    // Both sheets start with the weight at index 0, followed by vectors of four floats, so vector
    // i of the full sheet starts at 1 + 4i.
    const float* f = reinterpret_cast<const float*>(full->GetValueBytes());
    const float* r = reinterpret_cast<const float*>(reduced->GetValueBytes());
    EXPECT_EQ(r[0], 1.0f);
    // 16 bytes are the four floats of vector 0, at index 1 in both sheets.
    EXPECT_EQ(std::memcmp(r + 1, f + 1, 16), 0);
    // Index 5 is the x of vector 1, where the reduced sheet holds 0. The next check compares the
    // 12 bytes of its y, z and w.
    EXPECT_EQ(r[5], 0.0f);
    EXPECT_EQ(std::memcmp(r + 6, f + 6, 12), 0);
    // The third reduced vector starts at 9 and comes from vector 6, at 1 + 24 = 25 in the full
    // sheet.
    EXPECT_EQ(std::memcmp(r + 9, f + 1 + 4 * 6, 16), 0);
    // The phase travels in the renderer's extra parameter instead. The check that it is not 0
    // gives the zero at index 5 its meaning.
    EXPECT_EQ(billboard->GetExtraParam(), mesh.driver->GetPhaseRecord().phases[0]);
    EXPECT_NE(mesh.driver->GetPhaseRecord().phases[0], 0.0f);
    // A copy hashed afresh must agree, so the stored hash was brought up to date after the values
    // were copied.
    EXPECT_EQ(reduced->GetHash(), ParameterSheet(MemoryCategory::Default, *reduced).UpdateHash());
}

} // namespace
