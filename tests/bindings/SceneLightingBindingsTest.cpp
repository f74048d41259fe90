/*
 * Drives the script bindings for projectors, sky overrides, probes, lightmaps, mesh draws, vertex
 * lights and display modes, and checks what they leave in native objects, the device or the
 * transient list. The fixture adds script classes to the base setup and keeps some of them in
 * g_Classes, where a class finder looks them up by name. It also places a baked lighting object in
 * its manager slot, since the lightmap bindings take no object to work on. Where a call must be
 * refused, tests compare the exception text from Raised, and several also check that nothing was
 * stored or drawn. TearDown undoes the global changes before the base fixture deletes the device.
 */
#include "DrawingBindingsFixture.h"

#include "../support/FixedDisplay.h"
#include "app/SharedOperations.h"
#include "resources/objects/ComponentCreation.h"
#include "gfx/camera/SkyOverride.h"
#include "gfx/renderers/mesh/RigidMeshRenderer.h"
#include "gfx/probes/EnvironmentProbe.h"
#include "gfx/probes/EnvironmentProbeManager.h"
#include "gfx/projector/Projector.h"
#include "gfx/lighting/BakedLightingSettings.h"
#include "gfx/lighting/LightProbeData.h"
#include "gfx/transient/InstancedMeshRenderable.h"
#include "gfx/transient/TransientRenderables.h"
#include "gfx/shaders/InstancingLayout.h"
#include "gfx/view/CameraManager.h"
#include "gfx/view/CameraView.h"
#include "object/Entity.h"
#include "gfx/lights/Light.h"
#include "scene/transform/Transform.h"
#include "bindings/MaterialBindings.h"
#include "bindings/SceneLightingBindings.h"
#include "object/managed/ScriptManagerImages.h"
#include "object/managed/ScriptMemberLookup.h"

#include <cstring>
#include <map>

namespace
{

// The device that keeps the view matrix it is given and notes every world
// matrix an immediate draw sets, with the view matrix at that moment.
class ViewRecordingDevice : public TextureRecordingDevice
{
public:
    // The qualified calls go straight to GraphicsDevice, past whatever TextureRecordingDevice
    // answers, so a test reads the matrices that were really set.
    const Matrix4x4& GetWorldMatrix() override { return GraphicsDevice::GetWorldMatrix(); }
    const Matrix4x4& GetViewMatrix() override { return GraphicsDevice::GetViewMatrix(); }
    void SetWorldMatrixWithKind(const Matrix4x4& matrix, int32_t kind) override
    {
        // The view has to be copied now: an immediate draw puts the former view back before it
        // returns, so a look afterwards could not show which view the draw used.
        draws.push_back({matrix, GetViewMatrix()});
        GraphicsDevice::SetWorldMatrixWithKind(matrix, kind);
    }
    struct Draw
    {
        Matrix4x4 world;
        Matrix4x4 view;
    };
    // One entry for each world matrix set, in call order. Tests read an empty list as proof that
    // no draw reached the device.
    std::vector<Draw> draws;
};

// Kept at namespace scope because the class finder is a lambda without captures and can reach only
// globals. The classes belong to the runtime of the current test, so both SetUp and TearDown empty
// the map.
std::map<std::string, ScriptClass*> g_Classes;

class SceneLightingTest : public DrawingBindingsTest
{
protected:
    void SetUp() override
    {
        // Must run first: it starts the runtime and makes the device that the lines below use.
        DrawingBindingsTest::SetUp();
        SetThreadGraphicsDevice(device);
        ScriptClass* objectType = s_ObjectClass;
        g_Classes.clear();
        // A reference type, so an array of entries holds references and an element can be null,
        // which the lightmap test relies on.
        ScriptClass* entry = runtime.Class(engine, kEngineScriptNamespace, kLightmapEntryClassName);
        runtime.Control().AddField(entry, kLightmapEntryColorField, runtime.TypeOf(objectType), 0);
        runtime.Control().AddField(entry, kLightmapEntrySecondField, runtime.TypeOf(objectType), 0);
        g_Classes[kLightmapEntryClassName] = entry;
        // A value type, unlike the lightmap entry: a list of these holds the records themselves,
        // and the blend test reads probe and weight from their raw bytes.
        ScriptClass* blend =
            runtime.Class(engine, kEngineScriptNamespace, kProbeBlendEntryClassName, nullptr, kTestClassValueType);
        runtime.Control().AddField(blend, "probe", runtime.TypeOf(objectType), 0);
        runtime.Control().AddField(blend, "weight", runtime.CoreType("Single"), 0);
        g_Classes[kProbeBlendEntryClassName] = blend;
        // The 27 words match the 27 coefficients of SphericalHarmonics9, so whole probes can be
        // copied as 108-byte elements.
        g_Classes["SphericalHarmonicsL2"] = ValueClass("SphericalHarmonicsL2", 27);
        EditCoreScriptClasses().Vector3Class = ValueClass("Vector3", 3);
        EditCoreScriptClasses().ResolutionClass = ValueClass("Resolution", 3);
        // Goes by the class name alone and ignores the other two arguments. It uses find, not the
        // index operator, so an unknown name gives null without adding an entry to the map.
        SetScriptManagerClassFinder([](const char*, const char*, const char* name) -> ScriptClass* {
            const auto found = g_Classes.find(name);
            return found == g_Classes.end() ? nullptr : found->second;
        });
        baked = Make<BakedLightingSettings>();
        baked->Reset();
        // The lightmap calls receive no self object; through this slot they reach the same object
        // that the tests inspect as baked.
        SetManager(kBakedLightingSettingsSlot, baked);
        // Ambient lighting is global and returned by reference, so a copy is kept here and written
        // back in TearDown.
        savedAmbient = GetSceneAmbientLighting();
    }
    void TearDown() override
    {
        GetSceneAmbientLighting() = savedAmbient;
        // The immediate draw test makes a camera on its own stack current, so that pointer must
        // not outlast the test.
        GetCameraManager().SetCurrentCamera(nullptr);
        SetManager(kBakedLightingSettingsSlot, nullptr);
        SetScriptManagerClassFinder(nullptr);
        g_Classes.clear();
        ShrinkSceneTransientList();
        // Cleared before the base TearDown, which deletes the device it points to.
        SetThreadGraphicsDevice(nullptr);
        DrawingBindingsTest::TearDown();
    }
    TextureRecordingDevice* MakeDevice() override
    {
        // The same object is held twice: the base fixture owns it as device, and recorder keeps
        // the derived type so that tests can read draws.
        recorder = NewTagged<ViewRecordingDevice>(kGraphicsDeviceCategory);
        return recorder;
    }
    static Matrix4x4 Translation(float x)
    {
        // Element 12 holds the x translation, the first row of the fourth column in column-major
        // order. Tests read the same element back: Translation(5) shows 5 there.
        Matrix4x4 m = Identity4();
        m.m_Data[12] = x;
        return m;
    }
    // Compares bits, not values, so even 0 and -0 differ. That suits matrices that should come
    // back untouched.
    static bool Same(const Matrix4x4& a, const Matrix4x4& b) { return std::memcmp(&a, &b, sizeof a) == 0; }
    // Coefficient i is first + i, so every value in a set differs and a shifted or shortened copy
    // shows. Harmonics(10) runs from 10 to 36.
    static SphericalHarmonics9 Harmonics(float first)
    {
        SphericalHarmonics9 sh{};
        for (int i = 0; i < 27; ++i)
            sh.m_Coefficients[i] = first + float(i);
        return sh;
    }
    // Writes both references straight into the object at the offsets of their fields. Either
    // argument may be null, which leaves that field without a texture.
    ScriptObject* LightmapEntry(ScriptObject* color, ScriptObject* second)
    {
        ScriptClass* klass = g_Classes[kLightmapEntryClassName];
        ScriptObject* entry = NewScriptObject(klass);
        auto* bytes = reinterpret_cast<uint8_t*>(entry);
        StoreScriptReference(reinterpret_cast<ScriptObject**>(
                                 bytes + GetScriptFieldOffset(FindScriptField(klass, kLightmapEntryColorField))),
                             color);
        StoreScriptReference(reinterpret_cast<ScriptObject**>(
                                 bytes + GetScriptFieldOffset(FindScriptField(klass, kLightmapEntrySecondField))),
                             second);
        return entry;
    }
    // Does not check the class of entry: the offset is valid only for an object of the lightmap
    // entry class.
    static ScriptObject* EntryField(ScriptObject* entry, const char* name)
    {
        ScriptField* field = FindScriptField(g_Classes[kLightmapEntryClassName], name);
        return *reinterpret_cast<ScriptObject**>(reinterpret_cast<uint8_t*>(entry) + GetScriptFieldOffset(field));
    }
    // An active root entity with a transform at x.
    Entity* Node(float x)
    {
        Entity* entity = Make<Entity>();
        auto* transform = Make<Transform>();
        entity->AddComponent(transform);
        transform->SetLocalPosition(Vector3(x, 0, 0));
        // The transform is attached and placed first, so the entity is already in position when it
        // becomes active.
        entity->Activate();
        return entity;
    }

    // Not owned here; it dies with the base fixture's device.
    ViewRecordingDevice* recorder = nullptr;
    BakedLightingSettings* baked = nullptr;
    SceneAmbientLighting savedAmbient;
};

TEST_F(SceneLightingTest, ProjectorSettersStoreChangedValuesAndKeepTheProjectorConsistent)
{
    auto* projector = Make<Projector>();
    projector->Reset();
    ScriptObject* self = Wrap(projector);
    ProjectorSetFar(self, 40.0f);
    ProjectorSetFieldOfView(self, 30.0f);
    ProjectorSetAspect(self, 2.0f);
    ProjectorSetOrthographicSize(self, 3.0f);
    ProjectorSetIgnoreLayers(self, 0x30);
    ProjectorSetOrthographic(self, 7);
    EXPECT_EQ(ProjectorGetFar(self), 40.0f);
    EXPECT_EQ(ProjectorGetFieldOfView(self), 30.0f);
    EXPECT_EQ(ProjectorGetAspect(self), 2.0f);
    EXPECT_EQ(ProjectorGetOrthographicSize(self), 3.0f);
    EXPECT_EQ(ProjectorGetIgnoreLayers(self), 0x30);
    EXPECT_EQ(ProjectorGetOrthographic(self), 1) << "any non-zero byte stores true";
    // A perspective projector keeps its near plane above the smallest distance.
    ProjectorSetOrthographic(self, 0);
    // The switch to perspective comes before this call because the limit under test belongs to
    // that projection. A distance of 0 must come back as at least the minimum.
    ProjectorSetNear(self, 0.0f);
    EXPECT_GE(ProjectorGetNear(self), kProjectorMinimumNear);

    ScriptObject* material = NewMaterialWrapper();
    ProjectorSetMaterial(self, material);
    // The projector keeps an instance id, with 0 for no material. The getter has to lead from that
    // id back to the very same wrapper, not to a second one.
    EXPECT_EQ(projector->material, Native<Material>(material)->GetInstanceId());
    EXPECT_EQ(ProjectorGetMaterial(self), material);
    ProjectorSetMaterial(self, nullptr);
    EXPECT_EQ(projector->material, 0);
    EXPECT_EQ(ProjectorGetMaterial(self), nullptr);
    // Full equality, not a prefix check: the message must be empty. A null self and a wrapper with
    // nothing bound raise the same exception.
    EXPECT_EQ(Raised([] { ProjectorSetNear(nullptr, 1.0f); }), kNullReference);
    EXPECT_EQ(Raised([&] { ProjectorGetFar(NewWrapper()); }), kNullReference);

    auto* sky = Make<SkyOverride>();
    ScriptObject* skySelf = Wrap(sky);
    SkyOverrideSetMaterial(skySelf, material);
    EXPECT_EQ(SkyOverrideGetMaterial(skySelf), material);
    SkyOverrideSetMaterial(skySelf, nullptr);
    EXPECT_EQ(sky->GetMaterialId(), 0);
    EXPECT_EQ(SkyOverrideGetMaterial(skySelf), nullptr);
}

TEST_F(SceneLightingTest, ProbeCoefficientsMustMatchTheProbeCount)
{
    auto* data = Make<LightProbeData>();
    ScriptObject* self = Wrap(data);
    EXPECT_EQ(GetScriptArrayLength(ProbeDataGetPositions(self)), 0u) << "no probes: an empty array";
    EXPECT_EQ(ProbeDataGetCount(self), 0);

    // Positions go directly into the native data, which fixes the probe count at 2 for the rest of
    // the test.
    data->GetCells().mesh.positions.PushBack(Vector3(1, 2, 3));
    data->GetCells().mesh.positions.PushBack(Vector3(4, 5, 6));
    EXPECT_EQ(ProbeDataGetCount(self), 2);
    const std::vector<Vector3> positions = Elements<Vector3>(ProbeDataGetPositions(self));
    ASSERT_EQ(positions.size(), 2u);
    EXPECT_EQ(positions[1].y, 5.0f);

    ScriptClass* shClass = g_Classes["SphericalHarmonicsL2"];
    const std::vector<SphericalHarmonics9> one = {Harmonics(1)};
    const std::vector<SphericalHarmonics9> three = {Harmonics(1), Harmonics(2), Harmonics(3)};
    // With two probes, one set is too few, three are too many and null is no array at all; all
    // three must be refused in the same way.
    for (ScriptObject* wrong : {Values(shClass, one), Values(shClass, three), static_cast<ScriptObject*>(nullptr)})
    {
        // rfind with position 0 finds the text only at the very start, so it works as a
        // starts-with check and leaves the rest of the message open.
        EXPECT_EQ(Raised([&] { ProbeDataSetCoefficients(self, wrong); }).rfind("ArgumentException", 0), 0u);
        EXPECT_EQ(data->GetCoefficients().size(), 0u) << "nothing stored";
    }
    const std::vector<SphericalHarmonics9> two = {Harmonics(10), Harmonics(20)};
    ProbeDataSetCoefficients(self, Values(shClass, two));
    const std::vector<SphericalHarmonics9> read = Elements<SphericalHarmonics9>(ProbeDataGetCoefficients(self));
    ASSERT_EQ(read.size(), 2u);
    // The last coefficient of the last probe: 20 + 26 = 46. A wrong element size or a copy that
    // stops early would not give this value.
    EXPECT_EQ(read[1].m_Coefficients[26], 46.0f);
}

TEST_F(SceneLightingTest, InterpolationWithoutProbeDataAnswersTheAmbientCoefficients)
{
    GetSceneAmbientLighting().ambientHarmonics = Harmonics(0.5f);
    const Vector3 at(1, 2, 3);
    auto* renderer = Make<RigidMeshRenderer>();
    // A cell hint on the renderer must make no difference while there is no probe data to look it
    // up in.
    renderer->SetProbeCellHint(12);
    // No renderer, a bound renderer and an unbound wrapper all have to give the ambient answer,
    // and none may raise.
    for (ScriptObject* from : {static_cast<ScriptObject*>(nullptr), Wrap(renderer), NewWrapper()})
    {
        // Starts with values from -100 to -74, far from the ambient set of 0.5 to 26.5, so an
        // output that was never written fails the comparison.
        SphericalHarmonics9 out = Harmonics(-100);
        ProbeInterpolate(&at, from, &out);
        EXPECT_EQ(std::memcmp(&out, &GetSceneAmbientLighting().ambientHarmonics, sizeof out), 0);
    }
}

TEST_F(SceneLightingTest, LightmapsComeBackAsNewEntriesAndANullEntryStoresNothing)
{
    ScriptObject* a = NewTexture(4, 4);
    ScriptObject* b = NewTexture(4, 4);
    ScriptClass* klass = g_Classes[kLightmapEntryClassName];
    ScriptObject* entries = NewScriptArray(klass, kScriptReferenceSize, 2);
    SetScriptArrayElementRef(entries, 0, LightmapEntry(a, b));
    // Both ways of having no texture in one entry: a null reference and a wrapper with no native
    // object. Each ends up as id 0.
    SetScriptArrayElementRef(entries, 1, LightmapEntry(nullptr, NewWrapper()));
    LightmapsSet(entries);
    ASSERT_EQ(baked->GetLightmaps().size(), 2u);
    EXPECT_EQ(baked->GetLightmaps()[0].colorTexture, Native<SceneObject>(a)->GetInstanceId());
    EXPECT_EQ(baked->GetLightmaps()[0].secondTexture, Native<SceneObject>(b)->GetInstanceId());
    EXPECT_EQ(baked->GetLightmaps()[1].colorTexture, 0) << "a null field";
    EXPECT_EQ(baked->GetLightmaps()[1].secondTexture, 0) << "an unbound field";

    ScriptObject* read = LightmapsGet();
    ASSERT_EQ(GetScriptArrayLength(read), 2u);
    ScriptObject* first = GetScriptArrayElementRef(read, 0);
    ASSERT_NE(first, nullptr);
    // The getter builds entries anew from the stored ids, while the textures inside them keep
    // their wrappers.
    EXPECT_NE(first, GetScriptArrayElementRef(entries, 0)) << "a new entry";
    EXPECT_EQ(EntryField(first, kLightmapEntryColorField), a);
    EXPECT_EQ(EntryField(first, kLightmapEntrySecondField), b);
    EXPECT_EQ(EntryField(GetScriptArrayElementRef(read, 1), kLightmapEntryColorField), nullptr);

    ScriptObject* withNull = NewScriptArray(klass, kScriptReferenceSize, 3);
    // Element 1 stays null between two valid entries. The textures are swapped against the first
    // array, so if element 0 were stored before the null was noticed, the color texture would
    // change from a to b.
    SetScriptArrayElementRef(withNull, 0, LightmapEntry(b, a));
    SetScriptArrayElementRef(withNull, 2, LightmapEntry(b, a));
    const std::string raised = Raised([&] { LightmapsSet(withNull); });
    EXPECT_EQ(raised.rfind(kNullReference, 0), 0u) << raised;
    // The message must name the index of the null entry. The spaces around the 1 keep it from
    // matching inside a longer number.
    EXPECT_NE(raised.find(" 1 "), std::string::npos) << raised;
    ASSERT_EQ(baked->GetLightmaps().size(), 2u) << "nothing stored";
    EXPECT_EQ(baked->GetLightmaps()[0].colorTexture, Native<SceneObject>(a)->GetInstanceId());

    LightmapsSet(nullptr);
    EXPECT_EQ(baked->GetLightmaps().size(), 0u) << "a null array is an empty list";
    EXPECT_EQ(GetScriptArrayLength(LightmapsGet()), 0u);
}

TEST_F(SceneLightingTest, InstancedDrawsQueueOneRenderableOfTheMatricesAndRefuseMoreThanTheArrayHolds)
{
    Mesh* mesh = Make<Mesh>();
    ScriptObject* meshSelf = Wrap(mesh);
    ScriptObject* material = NewMaterialWrapper();
    ScriptObject* block = NewBlock();
    PropertyBlockSetFloat(block, Id("_Glow"), 2.0f);
    const std::vector<Matrix4x4> matrices = {Translation(1), Translation(2), Translation(3)};
    ScriptObject* array = Values(EditCoreScriptClasses().Matrix4x4Class, matrices);
    TransientRenderableList& scene = GetSceneTransientList();
    // The transient list is shared by the scene, so the test counts and indexes from its present
    // length.
    const uint32_t before = scene.GetCount();

    // The array holds three matrices: 4 is one past what it has and -1 is below zero.
    for (int32_t count : {4, -1})
        EXPECT_EQ(Raised([&] { DrawMeshInstancedFromArray(meshSelf, 0, material, array, count, nullptr, 1, 1, 3,
                                                          nullptr); })
                      .rfind("ArgumentException", 0),
                  0u)
            << count;
    EXPECT_EQ(Raised([&] { DrawMeshInstancedFromArray(nullptr, 0, material, array, 1, nullptr, 1, 1, 3, nullptr); })
                  .rfind(kNullReference, 0),
              0u);
    EXPECT_EQ(Raised([&] { DrawMeshInstancedFromArray(meshSelf, 0, nullptr, array, 1, nullptr, 1, 1, 3, nullptr); })
                  .rfind(kNullReference, 0),
              0u);
    EXPECT_EQ(scene.GetCount(), before) << "a refused draw queues nothing";

    DrawMeshInstancedFromArray(meshSelf, 0, material, array, 2, block, 1, 1, 3, nullptr);
    // Changed after the draw was queued. The sheet must still read 2 below, which proves that the
    // draw took its own copy of the block.
    PropertyBlockSetFloat(block, Id("_Glow"), 9.0f);
    ASSERT_EQ(scene.GetCount(), before + 1) << "one renderable for every copy";
    auto* drawn = static_cast<InstancedMeshRenderable*>(scene.GetEntry(before).renderable);
    EXPECT_EQ(drawn->GetMesh(), mesh);
    EXPECT_EQ(drawn->GetLayer(), 3);
    const ParameterSheet* sheet = drawn->GetInstanceSheet();
    ASSERT_NE(sheet, nullptr);
    const int32_t copies = sheet->FindPosition(kPropertyMatrix, GetInstancingPropertyIds().objectToWorld);
    // A negative position means the property is absent, so this must hold before the position is
    // used.
    ASSERT_GE(copies, 0);
    const ParameterSheet::ArrayView view = sheet->GetArray(copies);
    ASSERT_EQ(view.count, 2u) << "the count, not the length";
    // The second matrix is Translation(2), so its element 12 is 2. This checks the order and the
    // spacing of the copied matrices.
    EXPECT_EQ(static_cast<const Matrix4x4*>(view.data)[1].m_Data[12], 2.0f);
    EXPECT_EQ(sheet->GetFloat(sheet->FindPosition(kPropertyFloat, Id("_Glow"))), 2.0f) << "a copy of the block";

    // From a list: its count, not its capacity.
    ScriptObject* list = NewList(EditCoreScriptClasses().Matrix4x4Class, int32_t(sizeof(Matrix4x4)), 0);
    StoreIntoScriptList(list, EditCoreScriptClasses().Matrix4x4Class, int32_t(sizeof(Matrix4x4)), matrices.data(), 3);
    // The second store leaves one element in a list that has already held three. A draw that went
    // by the length of the items array would find more than the single copy expected below.
    StoreIntoScriptList(list, EditCoreScriptClasses().Matrix4x4Class, int32_t(sizeof(Matrix4x4)), matrices.data(), 1);
    DrawMeshInstancedFromList(meshSelf, 0, material, list, nullptr, 0, 0, 0, nullptr);
    ASSERT_EQ(scene.GetCount(), before + 2);
    const ParameterSheet* fromList =
        static_cast<InstancedMeshRenderable*>(scene.GetEntry(before + 1).renderable)->GetInstanceSheet();
    EXPECT_EQ(fromList->GetArray(fromList->FindPosition(kPropertyMatrix, GetInstancingPropertyIds().objectToWorld))
                  .count,
              1u);
}

TEST_F(SceneLightingTest, DrawNowNeedsALiveAppliedPassAndPutsTheViewMatrixBack)
{
    Mesh* mesh = Make<Mesh>();
    ScriptObject* meshSelf = Wrap(mesh);
    const Matrix4x4 saved = Translation(7);
    // All translations in this test differ (7 saved, 5 and 1 for the world, -3 for the camera), so
    // a mix-up of matrices shows in the numbers.
    device->SetViewMatrix(saved);
    const Vector3 position(1, 0, 0);
    const Quaternion rotation(0, 0, 0, 1);
    const Matrix4x4 at = Translation(5);

    // The material of the pass applied last is gone.
    ScriptObject* gone = NewMaterialWrapper();
    // Applying the pass and then destroying its material leaves the last applied pass without a
    // live owner, the state in which the next two draws must refuse.
    MaterialSetPass(gone, 0);
    DestroySceneObject(Native<Material>(gone));
    {
        LogCapture log;
        DrawMeshNowWithPose(meshSelf, &position, &rotation, -1);
        DrawMeshNowWithMatrix(meshSelf, &at, 0);
        // One record for each draw: a missing pass is logged, not raised, so both calls return
        // normally.
        EXPECT_EQ(LogCapture::Records().size(), 2u);
        EXPECT_TRUE(Logged("no material pass is active"));
    }
    EXPECT_TRUE(recorder->draws.empty());
    EXPECT_TRUE(Same(device->GetViewMatrix(), saved));

    ScriptObject* material = NewMaterialWrapper();
    MaterialSetPass(material, 0);
    DrawMeshNowWithMatrix(meshSelf, &at, 0);
    ASSERT_EQ(recorder->draws.size(), 1u);
    // Draws one mesh at Translation(5), so the recorded world matrix has 5 in element 12.
    EXPECT_EQ(recorder->draws[0].world.m_Data[12], 5.0f);
    EXPECT_TRUE(Same(recorder->draws[0].view, saved)) << "no current camera: the device's own view";
    EXPECT_TRUE(Same(device->GetViewMatrix(), saved));

    CameraView camera;
    camera.worldToCameraMatrix = Translation(-3);
    // Only the address is handed over, so the camera view has to live through the draw below.
    GetCameraManager().SetCurrentCamera(&camera);
    DrawMeshNowWithPose(meshSelf, &position, &rotation, -1);
    ASSERT_EQ(recorder->draws.size(), 2u);
    // Position (1, 0, 0) with the identity rotation gives a world matrix whose x translation is 1.
    EXPECT_EQ(recorder->draws[1].world.m_Data[12], 1.0f);
    EXPECT_TRUE(Same(recorder->draws[1].view, camera.worldToCameraMatrix)) << "the camera's view for the draw";
    EXPECT_TRUE(Same(device->GetViewMatrix(), saved));

    EXPECT_EQ(Raised([&] { DrawMeshNowWithMatrix(nullptr, &at, 0); }).rfind(kNullReference, 0), 0u);
    // The wrapper is bound, but to an object of another type, and the binding answers as it does
    // for null.
    EXPECT_EQ(Raised([&] { DrawMeshNowWithMatrix(material, &at, 0); }).rfind(kNullReference, 0), 0u)
        << "a material is no mesh";
}

TEST_F(SceneLightingTest, VertexLightsUseAtMostEightAndSkipNullEntries)
{
    ScriptObject* lights = NewScriptArray(s_ObjectClass, kScriptReferenceSize, 10);
    for (uint32_t i = 0; i < 10; ++i)
    {
        // Entry 1 stays null, which leaves nine lights for eight places. The count must stop at 8,
        // and the gap must not end the walk early.
        if (i == 1)
            continue;
        auto* light = Make<Light>();
        light->Reset();
        SetScriptArrayElementRef(lights, i, Wrap(light));
    }
    SetVertexLights(lights);
    EXPECT_EQ(device->GetLightValues().lightCount.x, 8.0f);
    // Setting an array without lights has to replace the former count of 8, not keep it.
    SetVertexLights(NewScriptArray(s_ObjectClass, kScriptReferenceSize, 2));
    EXPECT_EQ(device->GetLightValues().lightCount.x, 0.0f) << "only null entries";
}

// A display with two known modes in a fixed order, so the test can check each field of the second
// one.
class ModesDisplay : public FixedDisplay
{
public:
    void ListResolutions(DynamicArray<Resolution>& out) override
    {
        // Emptied first because PushBack appends to whatever the caller's array holds.
        out.ResizeUninitialized(0);
        out.PushBack({800, 600, 60});
        out.PushBack({1920, 1080, 75});
    }
};

TEST_F(SceneLightingTest, ResolutionsComeFromTheDisplayManager)
{
    ModesDisplay display;
    SetDisplayManager(&display);
    const std::vector<Resolution> modes = Elements<Resolution>(DisplayGetResolutions());
    // The display is a local object, so the global pointer is cleared before the assertions, one
    // of which can leave the test early.
    SetDisplayManager(nullptr);
    ASSERT_EQ(modes.size(), 2u);
    EXPECT_EQ(modes[1].width, 1920);
    EXPECT_EQ(modes[1].height, 1080);
    EXPECT_EQ(modes[1].refreshRate, 75);
    EXPECT_EQ(GetScriptArrayLength(DisplayGetResolutions()), 0u) << "no display manager: no modes";
}

TEST_F(SceneLightingTest, TheProbeBlendListIsFilledFromTheProbesAroundTheRenderer)
{
    // Created before any probe component, and only for this test, which destroys it at the end.
    EnvironmentProbeManager::Create();
    Mesh* mesh = Make<Mesh>();
    mesh->SetBounds(AABB(Vector3(0, 0, 0), Vector3(1, 1, 1)));
    Entity* entity = Node(0);
    auto* renderer = Make<RigidMeshRenderer>();
    renderer->Reset();
    entity->AddComponent(renderer);
    renderer->SetMeshRef(mesh->GetInstanceId());
    auto* probe =
        static_cast<EnvironmentProbe*>(CreateAndAttachComponent(nullptr, kEnvironmentProbeClassId, Node(0), nullptr));
    ASSERT_NE(probe, nullptr);
    probe->boxSize = Vector3(20, 20, 20);
    // This probe sits at x = 100, far from the renderer at the origin, so the result must not
    // include it.
    CreateAndAttachComponent(nullptr, kEnvironmentProbeClassId, Node(100), nullptr);

    ScriptClass* entryClass = g_Classes[kProbeBlendEntryClassName];
    // The element size comes from the runtime's class and serves as the stride, both when the list
    // is made and when its record is read.
    const int32_t size = GetScriptClassElementSize(entryClass);
    ScriptObject* list = NewList(entryClass, size, 0);
    // Takes the version before any fill. The bytes are copied out with memcpy because the field is
    // known only by its offset in the object.
    const int32_t version = [&] {
        ScriptListLayout layout;
        GetScriptListLayout(list, layout);
        int32_t v;
        std::memcpy(&v, reinterpret_cast<uint8_t*>(list) + layout.versionOffset, sizeof v);
        return v;
    }();
    ScriptObject* self = Wrap(renderer);
    // Even the call that finds nothing counts as a fill, which the version check at the end relies
    // on.
    renderer->SetBoxProbeMode(0);
    EXPECT_EQ(RendererGetProbeBlend(self, list), 0) << "the renderer uses no probes";
    renderer->SetBoxProbeMode(1);
    ASSERT_EQ(RendererGetProbeBlend(self, list), 1) << "the far probe does not reach the renderer";
    EXPECT_EQ(ListCount(list), 1);
    ScriptObject* items = ListItems(list);
    ASSERT_GE(GetScriptArrayLength(items), 1u);
    // Records lie in the items array by value, so the probe reference and the weight are read at
    // their own offsets inside record 0.
    auto* record = static_cast<uint8_t*>(ScriptArrayElementAddress(items, 0, size));
    ScriptObject* wrapper;
    float weight;
    std::memcpy(&wrapper, record + kProbeBlendProbeOffset, sizeof wrapper);
    std::memcpy(&weight, record + kProbeBlendWeightOffset, sizeof weight);
    EXPECT_EQ(Native<EnvironmentProbe>(wrapper), probe);
    // A single probe around the renderer takes the whole weight.
    EXPECT_EQ(weight, 1.0f);
    ScriptListLayout layout;
    GetScriptListLayout(list, layout);
    int32_t after;
    std::memcpy(&after, reinterpret_cast<uint8_t*>(list) + layout.versionOffset, sizeof after);
    // Two fills ran, the empty one with mode 0 and the one that found a probe, so the version
    // rises by 2.
    EXPECT_EQ(after, version + 2) << "each fill raises the version";
    EXPECT_EQ(Raised([&] { RendererGetProbeBlend(NewWrapper(), list); }), kNullReference);
    EnvironmentProbeManager::Destroy();
}

} // namespace
