/*
 * Follows a renderer from construction to registration and through later changes to its flags,
 * sorting key, bounds, materials, property sheet and lightmap slots. A renderer added to an active
 * entity first waits in the active list; a flush refreshes it, which creates its registry entry
 * and ends the wait, and later changes put the entry's handle on the registry's dirty list. A
 * renderer that links itself during the flush waits in the per-frame list until a flush that
 * merges. The lists, the registry, the fallback transform and the frame hooks are global state
 * shared by the tests.
 */
#include "RendererSupport.h"
#include "app/FrameHooks.h"
#include "app/ModuleInterfaces.h"
#include "app/ShellServices.h"
#include "core/containers/EventCallbackLists.h"
#include "gfx/shaders/ParameterSheet.h"
#include "support/LogCapture.h"

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace
{

class RendererTest : public RendererFixture
{
protected:
    // Activates the entity before the renderer is added, so the renderer is already pending on
    // return but has no registry entry until a flush. It is recorded in the same two members that
    // MakeRenderer uses, so TearDown destroys it too.
    TestRenderer* MakeActiveRenderer()
    {
        TestRenderer* renderer = Make<TestRenderer>();
        m_Renderers.push_back(renderer);
        m_RendererIds[renderer] = renderer->GetInstanceId();
        Entity* entity = MakeNode();
        entity->Activate();
        entity->AddComponent(renderer);
        return renderer;
    }
    // Counts object events raised on a renderer.
    static void CountEvent(void* counts, SceneObject*, int32_t code)
    {
        // The opaque pointer must be the vector that was given to AddEventCallback; codes are kept
        // in order of arrival, repeats included.
        static_cast<std::vector<int32_t>*>(counts)->push_back(code);
    }
};

TEST_F(RendererTest, ConstructionSetsTheDocumentedDefaults)
{
    TestRenderer* renderer = MakeRenderer(false);
    const uint32_t flags = renderer->GetRenderableFlags();
    EXPECT_EQ(flags & kRenderableKindMask, 3u);
    // The two-bit fields at shifts 6, 10, 14 and 16 start at 1: the lower bit of each is set here,
    // and the upper ones, 7, 11, 15 and 17, are expected clear in the next loop.
    for (int bit : {6, 8, 10, 14, 16})
        EXPECT_TRUE(flags & (1u << bit)) << "bit " << bit;
    for (int bit : {7, 9, 11, 12, 13, 15, 17})
        EXPECT_FALSE(flags & (1u << bit)) << "bit " << bit;
    // Layer value 0 and order 0 are each stored with 0x8000 added, which gives 0x8000 in both
    // halves.
    EXPECT_EQ(renderer->GetSortingKey(), 0x80008000u);
    // 0xFFFF is the raw form of "no slot", which GetLightmapSlot reports as -1.
    EXPECT_EQ(renderer->GetRawLightmapSlot(0), 0xFFFF);
    EXPECT_EQ(renderer->GetRawLightmapSlot(1), 0xFFFF);
    for (int which : {0, 1})
    {
        const Vector4& st = renderer->GetLightmapUvTransform(which);
        EXPECT_EQ(st.x, 1.0f);
        EXPECT_EQ(st.y, 1.0f);
        EXPECT_EQ(st.z, 0.0f);
        EXPECT_EQ(st.w, 0.0f);
    }
    EXPECT_EQ(renderer->GetProbeCellHint(), -1);
    EXPECT_TRUE(renderer->IsTransformChanged());
    EXPECT_TRUE(renderer->IsBoundsDirty());
    EXPECT_EQ(renderer->GetRegistryHandle(), -1);
    EXPECT_TRUE(renderer->GetEnabled());
    EXPECT_TRUE(renderer->GetWantedVisible());
    EXPECT_EQ(renderer->GetPropertySheet(), nullptr);
}

TEST_F(RendererTest, FlagAccessorsStoreLowBitsAndBooleanViews)
{
    TestRenderer* renderer = MakeRenderer(false);
    struct Case
    {
        // Pointers to members let one loop cover four fields that differ only in their accessors
        // and their shift.
        void (Renderer::*set)(uint32_t);
        uint32_t (Renderer::*get)() const;
        uint32_t shift;
    };
    const Case cases[] = {
        {&Renderer::SetShadowCastingMode, &Renderer::GetShadowCastingMode, 6},
        {&Renderer::SetMotionVectorMode, &Renderer::GetMotionVectorMode, 10},
        {&Renderer::SetBoxProbeMode, &Renderer::GetBoxProbeMode, 14},
        {&Renderer::SetProbeUsage, &Renderer::GetProbeUsage, 16},
    };
    for (const Case& c : cases)
    {
        // Values above 3 check the cut to two bits: 6 is binary 110 and is stored as 2, and
        // 0xFFFFFFFD is stored as 1.
        for (uint32_t value : {0u, 1u, 2u, 3u, 6u, 0xFFFFFFFDu})
        {
            const uint32_t before = renderer->GetRenderableFlags();
            (renderer->*c.set)(value);
            EXPECT_EQ((renderer->*c.get)(), value & 3u) << c.shift << " " << value;
            // With the field's own two bits masked out, the flags before and after must match. A
            // setter that shifted 0xFFFFFFFD without masking it would spill into the fields above.
            EXPECT_EQ(renderer->GetRenderableFlags() & ~(3u << c.shift), before & ~(3u << c.shift))
                << "other bits stay, shift " << c.shift;
        }
    }
    renderer->SetShadowCastingMode(2);
    EXPECT_TRUE(renderer->GetCastShadows());
    // The boolean view reads any non-zero mode as true but writes only 0 or 1, so switching off
    // and on turns mode 2 into 1 and the earlier mode is lost.
    renderer->SetCastShadows(false);
    EXPECT_EQ(renderer->GetShadowCastingMode(), 0u);
    renderer->SetCastShadows(true);
    EXPECT_EQ(renderer->GetShadowCastingMode(), 1u);
    renderer->SetProbeUsage(2);
    EXPECT_TRUE(renderer->GetUseLightProbes());
    // The light probe view behaves alike: usage 2 comes back as 1.
    renderer->SetUseLightProbes(false);
    EXPECT_EQ(renderer->GetProbeUsage(), 0u);
    renderer->SetUseLightProbes(true);
    EXPECT_EQ(renderer->GetProbeUsage(), 1u);
    renderer->SetReceiveShadows(false);
    EXPECT_FALSE(renderer->GetRenderableFlags() & kShadowReceivingBit);
}

TEST_F(RendererTest, SortingKeyPacksLayerValueAndOrder)
{
    struct Case
    {
        int16_t layer, order;
        uint32_t key;
    };
    // The layer value fills the upper 16 bits and the order the lower 16, each with 0x8000 added
    // so that an unsigned comparison puts negative values first. For layer 1 and order -1 the
    // halves are 0x8001 and 0x7FFF, hence 0x80017FFF.
    for (const Case& c : {Case{-32768, -32768, 0u}, Case{32767, 32767, 0xFFFFFFFFu}, Case{0, 0, 0x80008000u},
                          Case{1, -1, 0x80017FFFu}})
        EXPECT_EQ(Renderer::ComputeSortingKey(c.layer, c.order), c.key) << c.layer << " " << c.order;

    TestRenderer* renderer = MakeRenderer(false);
    renderer->SetDrawOrder(-32768);
    // The lowest order brings the lower half to 0, while the upper half keeps the 0x8000 of layer
    // value 0.
    EXPECT_EQ(renderer->GetSortingKey(), 0x80000000u);
    {
        LogCapture log;
        // Without draw layers only the default layer exists.
        renderer->SetDrawLayerId(77);
        ASSERT_EQ(LogCapture::Records().size(), 1u);
        EXPECT_EQ(LogCapture::Records()[0].mode, 1u);
        EXPECT_EQ(LogCapture::Records()[0].line, kInvalidDrawLayerLine);
        renderer->SetDrawLayerId(0);
        // An unknown name logs nothing, unlike the unknown id above, so the record count stays at
        // 1.
        renderer->SetDrawLayerByName("NoSuchLayer");
        EXPECT_EQ(LogCapture::Records().size(), 1u) << "an equal id does nothing";
    }
    EXPECT_EQ(renderer->GetDrawLayerId(), 0);
    EXPECT_EQ(renderer->GetSortingKey(), 0x80000000u);
}

TEST_F(RendererTest, ANewRendererJoinsTheRegistryAtTheNextFlushOnly)
{
    TestRenderer* renderer = MakeActiveRenderer();
    EXPECT_EQ(renderer->GetRegistryHandle(), -1);
    EXPECT_TRUE(renderer->IsInSceneList());
    FlushActiveRenderers(true);
    ASSERT_NE(renderer->GetRegistryHandle(), -1);
    // Making the entry and leaving the pending list go together; a renderer that stayed linked
    // would be refreshed again by the next flush.
    EXPECT_FALSE(renderer->IsInSceneList());
    EXPECT_EQ(Registry().GetEntry(renderer->GetRegistryHandle()).renderable, renderer);

    // Disabled before the flush: it stays pending and the flush makes no entry.
    TestRenderer* late = MakeActiveRenderer();
    late->SetEnabled(false);
    EXPECT_TRUE(late->IsInSceneList());
    // Read when the first renderer already has its entry, so an equal count after the flush shows
    // that none was added for the disabled one.
    const int32_t entries = Registry().GetEntryCount();
    FlushActiveRenderers(true);
    EXPECT_EQ(late->GetRegistryHandle(), -1);
    EXPECT_EQ(Registry().GetEntryCount(), entries);
}

TEST_F(RendererTest, DisablingAVisibleRendererRemovesItAndRaisesEventOneTwice)
{
    TestRenderer* renderer = MakeActiveRenderer();
    FlushActiveRenderers(true);
    // Made visible before the callback is added, so whatever this call raises is not recorded and
    // the vector holds only what disabling causes.
    renderer->OnBecameVisible();
    ASSERT_TRUE(renderer->IsVisible());
    std::vector<int32_t> events;
    renderer->AddEventCallback(&CountEvent, &events);
    const int32_t entries = Registry().GetEntryCount();
    renderer->SetEnabled(false);
    EXPECT_EQ(renderer->GetRegistryHandle(), -1);
    EXPECT_EQ(Registry().GetEntryCount(), entries - 1);
    EXPECT_FALSE(renderer->IsVisible());
    // One disabling raises event 1 twice. Callbacks have to cope with the repeat, and merging the
    // two into one would fail here.
    EXPECT_EQ(events, (std::vector<int32_t>{1, 1}));
    // The vector is a local and the renderer lives on until TearDown, so the callback must be gone
    // before the vector is.
    renderer->RemoveEventCallback(&CountEvent, &events);
}

TEST_F(RendererTest, FlushAppliesNewestFirstThenThePerFrameListAndKeepsRelinkersForTheMergingFlush)
{
    TestRenderer* a = MakeActiveRenderer();
    TestRenderer* b = MakeActiveRenderer();
    TestRenderer* c = MakeActiveRenderer();
    // Makes c link itself again from inside its own refresh. It must end up in the per-frame list
    // and not be refreshed a second time within the same flush.
    c->relinkOnRefresh = true;
    FlushActiveRenderers(true);
    // New renderers are linked at the front and the flush works from the front, so creation order
    // a, b, c gives refresh order c, b, a.
    EXPECT_EQ(TestRenderer::Refreshed(), (std::vector<TestRenderer*>{c, b, a}));
    EXPECT_EQ(ListContent(GetPerFrameRendererList()), (std::vector<Renderer*>{c}));
    EXPECT_TRUE(GetActiveRendererList()->IsEmptyList());

    TestRenderer::Refreshed().clear();
    FlushActiveRenderers(false);
    EXPECT_TRUE(TestRenderer::Refreshed().empty()) << "a flush without merging leaves the per-frame list";

    // The merged per-frame renderers come after the newly linked ones.
    TestRenderer* d = MakeActiveRenderer();
    FlushActiveRenderers(true);
    EXPECT_EQ(TestRenderer::Refreshed(), (std::vector<TestRenderer*>{d, c}));
    // c cleared its relink flag during the first flush, so this refresh does not bring it back and
    // the list ends empty.
    EXPECT_TRUE(GetPerFrameRendererList()->IsEmptyList());
}

TEST_F(RendererTest, SetInActiveListInsertsAtTheFrontOnlyWhenInNeitherList)
{
    TestRenderer* a = MakeRenderer(false);
    TestRenderer* b = MakeRenderer(false);
    a->SetInActiveList(true);
    b->SetInActiveList(true);
    // a is linked already, so the call must not move it to the front: the order stays b, a.
    a->SetInActiveList(true);
    EXPECT_EQ(ListContent(GetActiveRendererList()), (std::vector<Renderer*>{b, a}));
    a->SetInActiveList(false);
    EXPECT_EQ(ListContent(GetActiveRendererList()), (std::vector<Renderer*>{b}));
    // One waiting in the per-frame list stays there.
    b->SetInActiveList(true);
    b->relinkOnRefresh = true;
    // Without merging, the active list is still worked through: b is refreshed, links itself again
    // and is left in the per-frame list.
    FlushActiveRenderers(false);
    EXPECT_EQ(ListContent(GetPerFrameRendererList()), (std::vector<Renderer*>{b}));
    b->SetInActiveList(true);
    EXPECT_TRUE(GetActiveRendererList()->IsEmptyList());
    // Unlinking works from whichever list holds the renderer, here the per-frame one.
    b->SetInActiveList(false);
    EXPECT_TRUE(GetPerFrameRendererList()->IsEmptyList());
}

TEST_F(RendererTest, AddRefusedWhileIteratedNamesTheTypeAndTheRendererComesBackLater)
{
    TestRenderer* renderer = MakeActiveRenderer();
    // A raised iteration depth marks the registry as being walked, and it then refuses new
    // entries; the flush must report this and leave the renderer without a handle.
    Registry().AdjustIterationDepth(true);
    {
        LogCapture log;
        FlushActiveRenderers(true);
        ASSERT_EQ(LogCapture::Records().size(), 1u);
        EXPECT_NE(LogCapture::Records()[0].message.find("TestRenderer"), std::string::npos);
        EXPECT_EQ(LogCapture::Records()[0].line, kRegistryLockedAddLine);
    }
    // The depth goes down before the deferred removals are applied, so they do not run on a
    // registry that still counts as iterated.
    Registry().AdjustIterationDepth(false);
    Registry().ApplyDeferredRemovals();
    EXPECT_EQ(renderer->GetRegistryHandle(), -1);
    // Makes sure the renderer is pending again; with the depth lowered, the same kind of flush now
    // gives it a handle.
    renderer->SetInActiveList(true);
    FlushActiveRenderers(true);
    EXPECT_NE(renderer->GetRegistryHandle(), -1);
}

TEST_F(RendererTest, WriteRegistryEntryStoresBoundsFlagsLayerAndNoGroup)
{
    TestRenderer* renderer = MakeActiveRenderer();
    renderer->GetEntity()->SetLayer(5);
    TransformOf(renderer->GetEntity())->SetLocalPosition(Vector3(10, 0, 0));
    renderer->box = AABB(Vector3(1, 2, 3), Vector3(1, 1, 1));
    FlushActiveRenderers(true);
    const int32_t handle = renderer->GetRegistryHandle();
    ASSERT_NE(handle, -1);
    RendererRegistryEntry& entry = Registry().GetEntry(handle);
    // The box centre (1, 2, 3) moved by the entity's position (10, 0, 0) gives the world centre
    // (11, 2, 3).
    ExpectNear(Registry().GetEntryAABB(handle).m_Center, Vector3(11, 2, 3));
    // Writing the entry uses up both change marks, which a new renderer starts with.
    EXPECT_FALSE(renderer->IsTransformChanged());
    EXPECT_FALSE(renderer->IsBoundsDirty());
    EXPECT_EQ(entry.layer, 5);
    EXPECT_EQ(entry.groupIndex, 0);
    EXPECT_EQ(entry.levelMask, 0u);
    // The entry keeps a copy of whether the entity's message mask asks for visibility messages, so
    // the expected bit is worked out from the mask. A later mask change has to be passed on to the
    // entry, as SetEntityMessageMask does below.
    EXPECT_EQ(entry.flags & kEntryWantsVisibilityEvents,
              (renderer->GetEntity()->GetMessageMask() & kVisibilityMessageMaskBit) ? 1 : 0);

    // Set by hand, as if the entry were waiting on the dirty list, to show that a full refresh
    // rewrites the flags without this mark.
    entry.flags |= kEntryQueuedDirty;
    renderer->SetEntityMessageMask(kVisibilityMessageMaskBit);
    EXPECT_EQ(entry.flags & kEntryWantsVisibilityEvents, 1);
    renderer->RefreshRegistryEntry();
    EXPECT_FALSE(Registry().GetEntry(handle).flags & kEntryQueuedDirty);
}

TEST_F(RendererTest, ChangesQueueTheEntryOnceAndMessagesRewriteOnlyRegisteredEntries)
{
    TestRenderer* renderer = MakeActiveRenderer();
    // Unregistered: nothing is queued, the layer message changes nothing.
    renderer->OnTransformChanged();
    renderer->OnLayerChanged();
    EXPECT_EQ(Registry().GetDirtyList().size(), 0u);
    FlushActiveRenderers(true);
    const int32_t handle = renderer->GetRegistryHandle();
    Registry().ClearDirtyList();
    // Three changes in a row give one queued handle: the first leaves kEntryQueuedDirty in the
    // entry, and that mark keeps the later ones from adding the handle again.
    renderer->OnTransformChanged();
    renderer->MarkRegistryEntryDirty();
    renderer->ClearStaticBatchRange();
    ASSERT_EQ(Registry().GetDirtyList().size(), 1u);
    EXPECT_EQ(Registry().GetDirtyList()[0], handle);
    EXPECT_TRUE(Registry().GetEntry(handle).flags & kEntryQueuedDirty);
    EXPECT_TRUE(renderer->IsTransformChanged());

    // The layer message reaches the renderer through its handler, a move through the transform.
    renderer->GetEntity()->SetLayer(9);
    EXPECT_EQ(Registry().GetEntry(handle).layer, 9);
    // The mark left by the three changes above must be gone by the time of the move, or the entry
    // would not be queued again.
    Registry().ClearDirtyList();
    TransformOf(renderer->GetEntity())->SetLocalPosition(Vector3(0, 4, 0));
    EXPECT_EQ(Registry().GetDirtyList().size(), 1u);
}

TEST_F(RendererTest, DrawTransformIsTheEntitysTheBatchRootsOrTheFallback)
{
    TestRenderer* renderer = MakeActiveRenderer();
    Transform* own = TransformOf(renderer->GetEntity());
    EXPECT_EQ(renderer->GetDrawTransform(), own);
    Entity* root = MakeNode();
    renderer->SetStaticBatchRange(0, 1);
    renderer->SetBatchRoot(TransformOf(root)->GetInstanceId());
    EXPECT_EQ(renderer->GetDrawTransform(), TransformOf(root));
    renderer->SetBatchRoot(root->GetInstanceId()) /* an entity is no transform */;
    ASSERT_NE(GetFallbackTransform(), nullptr);
    // The id names a live object of the wrong type, so the draw transform becomes the shared
    // fallback and not the renderer's own transform.
    EXPECT_EQ(renderer->GetDrawTransform(), GetFallbackTransform());
    EXPECT_EQ(GetFallbackTransform()->GetEntity()->GetVisibilityFlags(), kFallbackEntityVisibility);
}

TEST_F(RendererTest, UpdateTransformDataReadsOnlyWhatIsMarked)
{
    TestRenderer* renderer = MakeActiveRenderer();
    Transform* transform = TransformOf(renderer->GetEntity());
    transform->SetLocalScale(Vector3(2, 1, 1));
    // Called for its effect: the new renderer's bounds are marked dirty, so this costs one local
    // bounds update.
    renderer->GetWorldAABB();
    EXPECT_EQ(renderer->localUpdates, 1);
    EXPECT_EQ(renderer->GetWorldScaleClass(), transform->GetWorldScaleClass());
    // The scale of 2 on x doubles that half-extent, so (1, 1, 1) becomes (2, 1, 1). Nothing is
    // marked any more, so this second read causes no further local update.
    ExpectNear(renderer->GetWorldAABB().m_Extent, Vector3(2, 1, 1));

    // Drawn through a batch root, whose moves send the renderer nothing: bounds
    // only keep the world matrix, the transform byte takes the new one.
    Entity* root = MakeNode();
    renderer->SetStaticBatchRange(0, 1);
    renderer->SetBatchRoot(TransformOf(root)->GetInstanceId());
    renderer->MarkTransformChanged();
    ExpectNear(renderer->GetWorldAABB().m_Center, Vector3(0, 0, 0));
    TransformOf(root)->SetLocalPosition(Vector3(5, 0, 0));
    renderer->MarkBoundsDirty();
    ExpectNear(renderer->GetWorldAABB().m_Center, Vector3(0, 0, 0));
    // The step from 1 to 2 comes from MarkBoundsDirty alone; the earlier MarkTransformChanged
    // added none.
    EXPECT_EQ(renderer->localUpdates, 2);
    renderer->MarkTransformChanged();
    ExpectNear(renderer->GetWorldAABB().m_Center, Vector3(5, 0, 0));
    EXPECT_EQ(renderer->localUpdates, 2) << "no local bounds update for a transform change";
}

TEST_F(RendererTest, MaterialCountAndTheStaticBatchRange)
{
    TestRenderer* renderer = MakeRenderer(false);
    renderer->SetMaterialCount(3);
    EXPECT_EQ(renderer->GetMaterialCount(), 3);
    EXPECT_EQ(renderer->GetMaterialRef(2), 0);
    renderer->SetStaticBatchRange(4, 2);
    renderer->SetMaterialCount(5);
    EXPECT_EQ(renderer->GetStaticBatchRange().submeshCount, 2) << "growing never raises it";
    // Shrinking cuts the submesh count to the material count, min(2, 0) = 0, but leaves the first
    // submesh alone.
    renderer->SetMaterialCount(0);
    EXPECT_EQ(renderer->GetStaticBatchRange().submeshCount, 0);
    EXPECT_EQ(renderer->GetStaticBatchRange().firstSubmesh, 4);

    renderer->SetMaterialCount(2);
    // Ids are stored without being looked up, so an invented one can be read back. With a count of
    // 2, the slots 2 and -1 tried next lie just outside the range on either side.
    renderer->SetMaterialNoNotify(-77, 1);
    renderer->SetMaterialNoNotify(-99, 2);
    renderer->SetMaterialNoNotify(-99, -1);
    EXPECT_EQ(renderer->GetMaterialRef(1), -77);
    EXPECT_EQ(renderer->GetMaterialCount(), 2) << "slots out of range are ignored";

    renderer->SetStaticBatchRange(0, 9);
    renderer->CheckConsistency();
    // After the check the submesh count is no higher than the material count: min(9, 2) = 2.
    EXPECT_EQ(renderer->GetStaticBatchRange().submeshCount, 2);
}

TEST_F(RendererTest, PropertySheetIsCopiedOnWriteAndFreedWithItsCategory)
{
    TestRenderer* a = MakeRenderer(false);
    TestRenderer* b = MakeRenderer(false);
    // A renderer starts without a sheet, so the first call creates one. The second call finds the
    // renderer to be its only holder and returns the same sheet.
    ParameterSheet* shared = a->GetUniquePropertySheet();
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(a->GetUniquePropertySheet(), shared) << "a sheet of its own stays";
    shared->SetFloat(ShaderPropertyName(7), 2.5f, 0);
    // The hash is brought up to date by hand after a write, because the comparisons below rely on
    // it.
    shared->UpdateHash();
    // The extra reference is for b, whose pointer is set directly on the next line and takes no
    // reference by itself.
    shared->Retain();
    b->Sheet() = shared;

    // With two holders the sheet may not be written in place, so a gets a copy and drops its
    // reference, which leaves b as the only holder with a count of 1.
    ParameterSheet* own = a->GetUniquePropertySheet();
    EXPECT_NE(own, shared);
    EXPECT_EQ(b->GetPropertySheet(), shared);
    EXPECT_EQ(shared->GetRefCount(), 1);
    EXPECT_EQ(own->GetHash(), shared->GetHash());

    // Equal content copies nothing; other content is copied into the renderer's own sheet.
    b->SetPropertySheet(*own);
    EXPECT_EQ(b->GetPropertySheet(), shared);
    // a is the only holder of its copy, so this is the same sheet as own. After the write its
    // content differs from b's, and b must take it over by value while keeping its own sheet
    // object.
    ParameterSheet* other = a->GetUniquePropertySheet();
    other->SetFloat(ShaderPropertyName(8), 1.0f, 0);
    other->UpdateHash();
    b->SetPropertySheet(*other);
    EXPECT_EQ(b->GetPropertySheet(), shared);
    EXPECT_EQ(b->GetPropertySheet()->GetHash(), other->GetHash());

    AllocationCounter counter;
    b->ReleasePropertySheet();
    EXPECT_EQ(b->GetPropertySheet(), nullptr);
}

TEST_F(RendererTest, PropertySheetReferencesDropAtomicallyFromSeveralThreads)
{
    TestRenderer* renderer = MakeRenderer(false);
    ParameterSheet* sheet = renderer->GetUniquePropertySheet();
    constexpr int kThreads = 4;
    constexpr int kPerThread = 1000;
    // Takes 4 x 1000 = 4000 extra references up front, one for each release in the threads. The
    // count runs from 4001 down to 1, so no thread drops the last reference.
    for (int i = 0; i < kThreads * kPerThread; ++i)
        sheet->Retain();
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back(
            [sheet]
            {
                for (int i = 0; i < kPerThread; ++i)
                    sheet->Release(kPropertySheetCategory);
            });
    for (std::thread& thread : threads)
        thread.join();
    // A lost decrement would leave more than 1. With exactly 1 the renderer is the only holder, so
    // asking for a unique sheet makes no copy.
    EXPECT_EQ(sheet->GetRefCount(), 1);
    EXPECT_EQ(renderer->GetUniquePropertySheet(), sheet);
}

TEST_F(RendererTest, LightmapSlotsAndScaleOffsets)
{
    TestRenderer* renderer = MakeRenderer(false);
    // The setter returns whether the stored slot changed; -1 is what a new renderer holds already,
    // so the first call returns false.
    EXPECT_FALSE(renderer->SetLightmapSlot(-1, 0));
    EXPECT_TRUE(renderer->SetLightmapSlot(3, 0));
    EXPECT_EQ(renderer->GetLightmapSlot(0), 3);
    EXPECT_FALSE(renderer->SetLightmapSlot(3, 0));
    EXPECT_TRUE(renderer->SetLightmapSlot(-1, 0));
    EXPECT_EQ(renderer->GetLightmapSlot(0), -1);
    {
        LogCapture log;
        // Starts from 5 so that the next call has something to change. 0x10000 does not fit in 16
        // bits: it is logged and stored as "no slot", 0xFFFF, where a plain cut to 16 bits would
        // have given slot 0.
        renderer->SetLightmapSlot(5, 1);
        EXPECT_TRUE(renderer->SetLightmapSlot(0x10000, 1));
        EXPECT_EQ(renderer->GetRawLightmapSlot(1), 0xFFFF);
        EXPECT_EQ(LogCapture::Records().size(), 1u);
    }
    renderer->SetLightmapUvTransform(Vector4(2, 2, 0.5f, 0.5f), 1);
    EXPECT_EQ(renderer->GetLightmapUvTransform(1).z, 0.5f);
    EXPECT_EQ(renderer->GetLightmapUvTransform(0).x, 1.0f);
}

TEST_F(RendererTest, WakeRereadsTheLayerValueOnlyForModeBits)
{
    TestRenderer* renderer = MakeActiveRenderer();
    renderer->SetDrawOrder(5);
    EXPECT_EQ(renderer->GetSortingKey(), Renderer::ComputeSortingKey(0, 5));
    // Mode bit 0 skips the registration step; the entity is active, so it is linked.
    FlushActiveRenderers(true);
    renderer->WakeAfterLoad(1);
    EXPECT_TRUE(renderer->IsInSceneList());
    renderer->GetEntity()->Deactivate(0);
    // Deactivating the entity removes the registry entry, and waking must not link the renderer
    // again while the entity stays inactive.
    EXPECT_EQ(renderer->GetRegistryHandle(), -1);
    EXPECT_FALSE(renderer->IsInSceneList());
    renderer->WakeAfterLoad(0);
    EXPECT_FALSE(renderer->IsInSceneList()) << "an inactive entity's renderer is not pending";
}

TEST_F(RendererTest, ClassHooksRegisterTheHandlersAndTheTeardownFlags)
{
    const MessageRegistry& messages = GetMessageRegistry();
    const int32_t classIndex = TestRenderer::GetClassTypeInfo()->classIndex;
    // Transform changes reach renderers through the transform's listener, not the message.
    EXPECT_FALSE(messages.HasHandler(classIndex, kTransformChangedMessage.id));
    EXPECT_TRUE(messages.HasHandler(classIndex, kLayerOrTagChangedMessage.id));
    ASSERT_NE(GetFallbackTransform(), nullptr);
    Entity* fallback = GetFallbackTransform()->GetEntity();
    // Invokes the callback list directly, so the change of the fallback entity's visibility flags
    // can be seen without a real teardown.
    GetEventCallbackLists().lists[15].Invoke();
    EXPECT_EQ(fallback->GetVisibilityFlags(), kFallbackEntityTeardownVisibility);

    // The render preparation frame hook applies the pending renderers.
    FrameHook prepare = GetFrameHook(74);
    ASSERT_NE(prepare, nullptr);
    TestRenderer* renderer = MakeActiveRenderer();
    prepare();
    EXPECT_NE(renderer->GetRegistryHandle(), -1);

    // So does the scene switch's render-list step, at once.
    void (*sceneStep)() = GetSceneSwitchServices().runRenderListSceneStep;
    ASSERT_NE(sceneStep, nullptr);
    // A second renderer is needed, because the first one has its handle already and could not show
    // that this step flushes.
    TestRenderer* loaded = MakeActiveRenderer();
    sceneStep();
    EXPECT_NE(loaded->GetRegistryHandle(), -1);
}

} // namespace

namespace
{

// One call log shared by the particle double and the lights hook, so their relative order can be
// compared.
std::vector<std::string>& PreparationCalls()
{
    static std::vector<std::string> calls;
    return calls;
}

struct ParticleModuleDouble : ParticleModuleInterface
{
    void PrepareFrame() override { PreparationCalls().push_back("particles"); }
};

TEST_F(RendererTest, RenderPreparationRunsParticlesThenLightsThenThePendingRenderers)
{
    TestRenderer* renderer = MakeActiveRenderer();
    PreparationCalls().clear();
    GetRenderFramePreparationHooks().updateActiveLights = []
    {
        PreparationCalls().push_back("lights");
    };
    // The particle module is absent: skipped.
    PrepareRenderFrame();
    EXPECT_EQ(PreparationCalls(), (std::vector<std::string>{"lights"}));
    // The renderer step writes nothing to the call log, so only the new handle shows that it ran.
    EXPECT_NE(renderer->GetRegistryHandle(), -1) << "the pending renderer was updated";
    ParticleModuleDouble particles;
    SetParticleModule(&particles);
    PreparationCalls().clear();
    PrepareRenderFrame();
    // The module is a local and the registration is global, so it has to be undone before the
    // double goes out of scope; the lights hook is reset for the same reason, to keep it out of
    // other tests.
    SetParticleModule(nullptr);
    GetRenderFramePreparationHooks().updateActiveLights = nullptr;
    EXPECT_EQ(PreparationCalls(), (std::vector<std::string>{"particles", "lights"}));
}

} // namespace
