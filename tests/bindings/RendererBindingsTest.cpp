/*
 * Tests the renderer calls that scripts use, with native renderers wrapped as script objects.
 * Values go in through a binding and are checked on the renderer's flags, ids and sheets, or the
 * other way round. The first half covers mode bits, lightmaps, bounds, references and property
 * blocks on a plain test renderer. The second half uses a renderer with material slots and follows
 * how materials are assigned and copied. Bad arguments must raise a script error with a known text
 * or leave a log record.
 */
#include "WrappedObjectsSupport.h"

#include "gfx/materials/MaterialFixture.h"
#include "gfx/shaders/ParameterSheet.h"
#include "gfx/renderers/base/RendererSupport.h"
#include "bindings/RendererBindings.h"
#include "object/managed/ScriptStrings.h"
#include "support/LogCapture.h"

namespace
{

// The renderers come from the base fixture; the wrappers that scripts would hold come from the
// scripts member.
class RendererBindingsTest : public RendererFixture
{
protected:
    WrappedObjects scripts;
};

TEST_F(RendererBindingsTest, ModeBitsStoreTheirLowBitsOnly)
{
    TestRenderer* renderer = MakeRenderer();
    ScriptObject* self = scripts.Wrap(renderer);
    // Everything outside the four two-bit fields at shifts 6, 10, 14 and 16. It is compared again
    // after the loop to show that no setter touched a neighbouring bit.
    const uint32_t others = renderer->Flags() & ~((3u << 6) | (3u << 10) | (3u << 14) | (3u << 16));
    const struct
    {
        void (*set)(ScriptObject*, int32_t);
        int32_t (*get)(ScriptObject*);
        uint32_t shift;
    } modes[] = {{RendererSetShadowCastingMode, RendererGetShadowCastingMode, 6},
                 {RendererSetModeC, RendererGetModeC, 10},
                 {RendererSetProbeUsageMode, RendererGetProbeUsageMode, 14},
                 {RendererSetProbeLightingMode, RendererGetProbeLightingMode, 16}};
    for (const auto& m : modes)
    {
        // 6 is binary 110, and its low two bits give 2. Unmasked at shift 6 it would also set bit
        // 8, outside the field.
        m.set(self, 6);
        EXPECT_EQ(m.get(self), 2) << m.shift;
        EXPECT_EQ((renderer->Flags() >> m.shift) & 3u, 2u);
        // Cleared again, so the next field is tested with this one empty.
        m.set(self, 0);
    }
    EXPECT_EQ(renderer->Flags() & ~((3u << 6) | (3u << 10) | (3u << 14) | (3u << 16)), others);

    RendererSetShadowCastingMode(self, 2);
    // Mode 2 counts as casting too: the boolean is true for a mode other than 0, while switching
    // casting on stores exactly 1.
    EXPECT_TRUE(RendererGetCastShadows(self));
    RendererSetCastShadows(self, 1);
    EXPECT_EQ(RendererGetShadowCastingMode(self), 1) << "casting on stores mode 1";
    RendererSetCastShadows(self, 0);
    EXPECT_FALSE(RendererGetCastShadows(self));
    // Probe lighting follows the same pattern as shadow casting: mode 2 reads as true, and setting
    // true replaces it with 1.
    RendererSetProbeLightingMode(self, 2);
    EXPECT_TRUE(RendererGetUsesProbeLighting(self));
    RendererSetUsesProbeLighting(self, 1);
    EXPECT_EQ(RendererGetProbeLightingMode(self), 1);
    RendererSetReceiveShadows(self, 0);
    EXPECT_FALSE(RendererGetReceiveShadows(self));
    EXPECT_EQ(renderer->Flags() & kShadowReceivingBit, 0u);
    renderer->Flags() |= kRenderableVisibleBit;
    EXPECT_TRUE(RendererGetStateBit(self));
    // The raise carries no text of its own, which leaves just the exception name and the
    // separator.
    EXPECT_EQ(scripts.Raised([] { RendererGetModeC(nullptr); }), std::string(kNullReferenceRaise) + ": ");
}

TEST_F(RendererBindingsTest, LightmapIndicesAndTheStaticBatchWarning)
{
    TestRenderer* renderer = MakeRenderer();
    ScriptObject* self = scripts.Wrap(renderer);
    // -1 is the normal way to say no lightmap and logs nothing. 65536 and -2 lie outside the
    // range, so they log one error each and read back as -1, while 65534 still fits.
    const struct
    {
        int32_t given;
        int32_t read;
        size_t errors;
    } cases[] = {{65536, -1, 1}, {-1, -1, 0}, {-2, -1, 1}, {7, 7, 0}, {65534, 65534, 0}};
    for (const auto& c : cases)
    {
        // A new capture for each case, so that the counts do not add up across the table.
        LogCapture log;
        RendererSetLightmapIndex(self, c.given);
        EXPECT_EQ(RendererGetLightmapIndex(self), c.read) << c.given;
        EXPECT_EQ(log.Records().size(), c.errors) << c.given;
    }
    RendererSetSecondLightmapIndex(self, 3);
    EXPECT_EQ(RendererGetSecondLightmapIndex(self), 3);
    // The first index still holds 65534 from the last case, so the two indices do not share
    // storage.
    EXPECT_EQ(RendererGetLightmapIndex(self), 65534);

    const Vector4 offset(0.5f, 0.5f, 0.25f, 0.0f);
    {
        // The renderer is not batched yet, so this offset is stored without a warning.
        LogCapture log;
        RendererSetLightmapScaleOffset(self, &offset);
        EXPECT_TRUE(log.Records().empty());
    }
    EXPECT_FALSE(RendererIsStaticBatched(self));
    // Starts at submesh 2 and covers 3 of them; a range that is not empty is what makes the
    // renderer count as batched.
    RendererSetStaticBatchRange(self, 2, 3);
    EXPECT_TRUE(RendererIsStaticBatched(self));
    EXPECT_EQ(renderer->GetStaticBatchRange().firstSubmesh, 2);
    const Vector4 batched(2, 2, 0, 0);
    LogCapture log;
    RendererSetLightmapScaleOffset(self, &batched);
    ASSERT_EQ(log.Records().size(), 1u);
    EXPECT_EQ(log.Records()[0].mode, 0x200u);
    // The record names the renderer as its context, which lets the user find the object that
    // caused the warning.
    EXPECT_EQ(log.Records()[0].context, renderer);
    Vector4 read;
    RendererGetLightmapScaleOffset(self, &read);
    EXPECT_EQ(read.x, 2.0f) << "stored all the same";
    RendererSetSecondLightmapScaleOffset(self, &offset);
    RendererGetSecondLightmapScaleOffset(self, &read);
    EXPECT_EQ(read.z, 0.25f);
    EXPECT_EQ(log.Records().size(), 1u) << "the second one never warns";
}

TEST_F(RendererBindingsTest, BoundsAreTheEntitysFirstRenderersAndReferencesStoreIds)
{
    TestRenderer* renderer = MakeRenderer();
    ScriptObject* self = scripts.Wrap(renderer);
    // Moved off the origin, so that the bounds and both matrices have a translation to show.
    TransformOf(renderer->GetEntity())->SetLocalPosition(Vector3(5, 0, 0));
    AABB bounds;
    RendererGetBounds(self, &bounds);
    const AABB own = renderer->GetWorldAABB();
    EXPECT_EQ(bounds.m_Center, own.m_Center);
    EXPECT_EQ(bounds.m_Extent, own.m_Extent);
    EXPECT_FLOAT_EQ(bounds.m_Center.x, 5.0f);
    TestRenderer* loose = MakeRenderer(false);
    // The box still holds the valid result of the call before, so an invalid one proves that the
    // getter overwrites it.
    RendererGetBounds(scripts.Wrap(loose), &bounds);
    EXPECT_FALSE(bounds.IsValid());

    Matrix4x4 toWorld, toLocal;
    RendererGetLocalToWorld(self, &toWorld);
    RendererGetWorldToLocal(self, &toLocal);
    // Element 12 is the x translation: 5 on the way to world space, and -5 in the inverse.
    EXPECT_FLOAT_EQ(toWorld.m_Data[12], 5.0f);
    EXPECT_FLOAT_EQ(toLocal.m_Data[12], -5.0f);

    Entity* other = MakeNode();
    // The renderer keeps instance ids and not pointers, so the comparisons are made on ids.
    RendererSetReferenceA(self, scripts.Wrap(other));
    EXPECT_EQ(renderer->GetProbeVolumeOverride(), other->GetInstanceId());
    RendererSetProbeAnchor(self, scripts.Wrap(TransformOf(other)));
    EXPECT_EQ(renderer->GetProbeAnchor(), TransformOf(other)->GetInstanceId());
    // Null is a valid argument here; it stores id 0, meaning no anchor.
    RendererSetProbeAnchor(self, nullptr);
    EXPECT_EQ(renderer->GetProbeAnchor(), 0);
    EXPECT_FALSE(RendererHasBatchRoot(self));
    RendererSetStaticBatchRoot(self, scripts.Wrap(TransformOf(other)));
    EXPECT_EQ(renderer->GetBatchRoot(), TransformOf(other)->GetInstanceId());
    EXPECT_TRUE(RendererHasBatchRoot(self));
    EXPECT_EQ(ScriptStringToStdString(RendererGetSortingLayerName(self)).c_str(),
              std::string(renderer->GetDrawLayerName().c_str()));
}

TEST_F(RendererBindingsTest, PropertyBlockCopiesOrClearsAndRequiresABlock)
{
    TestRenderer* renderer = MakeRenderer();
    ScriptObject* self = scripts.Wrap(renderer);
    ParameterSheet block(MemoryCategory::Default);
    block.SetFloat(ShaderPropertyName("_Left"), 3.0f);
    // The wrapper holds the address of the local block, so what the binding writes can be read
    // from block directly.
    ScriptObject* managed = scripts.WrapPointer(&block);
    RendererGetPropertyBlock(self, managed);
    EXPECT_EQ(block.GetEntryCount(), 0) << "no block of its own: emptied";

    ParameterSheet source(MemoryCategory::Default);
    source.SetFloat(ShaderPropertyName("_Own"), 2.0f);
    renderer->SetPropertySheet(source);
    // The block was emptied by the first call and now takes the renderer's one entry. It is a copy
    // of the sheet, not a merge.
    RendererGetPropertyBlock(self, managed);
    ASSERT_EQ(block.GetEntryCount(), 1);
    EXPECT_TRUE(block.Contains(ShaderPropertyName("_Own").index));

    const std::string missing = std::string(kNullReferenceRaise) + ": " + kRendererPropertyBlockMissingText;
    // A null block and a wrapper with no native object behind it are reported with the same text.
    // A null renderer is a different error, which has no text.
    EXPECT_EQ(scripts.Raised([&] { RendererGetPropertyBlock(self, nullptr); }), missing);
    EXPECT_EQ(scripts.Raised([&] { RendererGetPropertyBlock(self, WrappedObjects::EmptyWrapper()); }), missing);
    EXPECT_EQ(scripts.Raised([&] { RendererGetPropertyBlock(nullptr, managed); }),
              std::string(kNullReferenceRaise) + ": ");
    // None of the failed calls changed the block.
    EXPECT_EQ(block.GetEntryCount(), 1);
}

// ---- materials ----

class SlotRenderer : public Renderer
{
    GANNET_CLASS(SlotRenderer, Renderer)
public:
    SlotRenderer(MemoryCategory category, int32_t creationMode) : Renderer(1, category, creationMode) {}
};

// Builds on the material fixture, because these tests need real materials and shaders next to the
// renderers.
class RendererMaterialBindingsTest : public MaterialTest
{
protected:
    // Passed to the material set-up as its registration step. Each base class is registered before
    // the classes derived from it, so SlotRenderer comes last.
    static void RegisterRendererClasses()
    {
        RegisterMaterialClasses();
        RegisterComponentClass();
        RegisterEntityClass();
        RegisterTransformClass();
        RegisterRendererClass();
        RegisterClass<SlotRenderer>({347, "SlotRenderer"});
    }
    void SetUp() override { SetUpMaterialsWith(&RegisterRendererClasses); }
    void TearDown() override
    {
        for (SceneObject* object : m_Made)
            DestroySceneObject(object);
        MaterialTest::TearDown();
        // The materials and their copies carry wrappers of this test's runtime:
        // they go while it is still loaded.
        ShutdownObjectSystem();
    }
    // Makes a renderer with one slot for each material given, in order, and remembers it for
    // teardown. An empty list gives a renderer without slots.
    SlotRenderer* MakeSlots(const std::vector<Material*>& materials)
    {
        auto* renderer = static_cast<SlotRenderer*>(
            CreateObjectOfType(SlotRenderer::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
        m_Made.push_back(renderer);
        // The slots must exist before they are filled by index.
        renderer->SetMaterialCount(int32_t(materials.size()));
        for (size_t i = 0; i < materials.size(); ++i)
            renderer->SetMaterialNoNotify(materials[i]->GetInstanceId(), int32_t(i));
        return renderer;
    }

    std::vector<SceneObject*> m_Made;
    WrappedObjects scripts;
};

TEST_F(RendererMaterialBindingsTest, SettingTheMaterialKeepsTheSlotsOrMakesOne)
{
    Material* a = MakeMaterial(PropertyShader());
    Material* b = MakeMaterial(PropertyShader());
    Material* c = MakeMaterial(PropertyShader());
    SlotRenderer* three = MakeSlots({a, b, b});
    // Only slot 0 changes: a, b, b becomes c, b, b, and the count stays 3.
    RendererSetMaterial(scripts.Wrap(three), scripts.Wrap(c));
    ASSERT_EQ(three->GetMaterialCount(), 3);
    EXPECT_EQ(three->GetMaterialRef(0), c->GetInstanceId());
    EXPECT_EQ(three->GetMaterialRef(2), b->GetInstanceId());
    SlotRenderer* none = MakeSlots({});
    // With no slot to write to, the setter has to make one first.
    RendererSetMaterial(scripts.Wrap(none), scripts.Wrap(a));
    ASSERT_EQ(none->GetMaterialCount(), 1);
    EXPECT_EQ(none->GetMaterialRef(0), a->GetInstanceId());
    // Null empties the slot but does not remove it.
    RendererSetMaterial(scripts.Wrap(none), nullptr);
    EXPECT_EQ(none->GetMaterialRef(0), 0);
}

TEST_F(RendererMaterialBindingsTest, OwnCopiesAreMadeOnceAndTheArraySetterNeedsAnArray)
{
    Material* a = MakeMaterial(PropertyShader());
    Material* b = MakeMaterial(PropertyShader());
    SlotRenderer* renderer = MakeSlots({a, b});
    ScriptObject* self = scripts.Wrap(renderer);
    // The first request copies the shared materials and puts the copies into the slots, so a
    // script can change them without affecting other renderers.
    ScriptObject* first = RendererGetOwnMaterials(self);
    ASSERT_EQ(GetScriptArrayLength(first), 2u);
    auto* copy0 = WrappedObjects::Native<Material>(GetScriptArrayElementRef(first, 0));
    ASSERT_NE(copy0, nullptr);
    EXPECT_NE(copy0, a);
    EXPECT_EQ(renderer->GetMaterialRef(0), copy0->GetInstanceId());
    // The slots already hold this renderer's own copies, so the same objects must come back.
    // Copying again on each call would lose a script's earlier changes.
    ScriptObject* second = RendererGetOwnMaterials(self);
    EXPECT_EQ(GetScriptArrayElementRef(second, 0), GetScriptArrayElementRef(first, 0));
    EXPECT_EQ(GetScriptArrayElementRef(second, 1), GetScriptArrayElementRef(first, 1));
    EXPECT_EQ(WrappedObjects::Native<Material>(RendererGetOwnMaterial(self)), copy0);

    // Element 1 is left null on purpose: it must become an empty slot with id 0, not be skipped,
    // or a would move from slot 2 to slot 1.
    ScriptObject* array = scripts.Array(3);
    SetScriptArrayElementRef(array, 0, scripts.Wrap(b));
    SetScriptArrayElementRef(array, 2, scripts.Wrap(a));
    // The array also sets the number of slots, which grows from 2 to 3.
    RendererSetMaterials(self, array);
    ASSERT_EQ(renderer->GetMaterialCount(), 3);
    EXPECT_EQ(renderer->GetMaterialRef(0), b->GetInstanceId());
    EXPECT_EQ(renderer->GetMaterialRef(1), 0);
    EXPECT_EQ(renderer->GetMaterialRef(2), a->GetInstanceId());
    EXPECT_EQ(scripts.Raised([&] { RendererSetMaterials(self, nullptr); }),
              std::string(kNullReferenceRaise) + ": " + kRendererMaterialsMissingText);
    // The null array was refused before anything was changed, so the three slots are still there.
    EXPECT_EQ(renderer->GetMaterialCount(), 3);
}

} // namespace
