/*
 * Checks how a RenderableBase keeps its bounds, lightmap slots and probe state, and how
 * FillDrawNode turns it into a node of a DrawNodeQueue. A fill refreshes the transform data, takes
 * references on the property sheet and the materials, and may sample a light probe; clearing the
 * queue gives the references back. Materials and probes are reached through one global table of
 * hooks, which the fixture replaces with counting fakes and restores afterwards. The last test
 * follows a type event from a renderable to the callback list of its kind, together with the
 * current camera.
 */
#include "gfx/view/DrawNode.h"
#include "gfx/view/RenderableBase.h"
#include "core/memory/NewTagged.h"
#include "gfx/shaders/ParameterSheet.h"
#include "core/containers/EventCallbackLists.h"
#include "gfx/view/CameraManager.h"
#include "gfx/view/CameraView.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{

struct TestRenderable : RenderableBase
{
    explicit TestRenderable(uint32_t kind = 1) : RenderableBase(kind) {}
    // The body leaves the dirty marks alone. The bounds test finds them cleared after a getter has
    // run, so an override need not clear them. The centre (4, 5, 6) is what later tests look for
    // to prove that a refresh took place.
    void UpdateTransformData() override
    {
        ++refreshes;
        m_WorldAABB = AABB(Vector3(4, 5, 6), Vector3(1, 2, 3));
    }
    int32_t GetMaterialCount() const override { return int32_t(materials.size()); }
    int32_t GetMaterialRef(int32_t index) const override { return materials[size_t(index)]; }
    uint32_t GetNodeValue() const override { return 0xABCD; }
    void SetSheet(ParameterSheet* sheet) { m_PropertySheet = sheet; }
    void SetFlags(uint32_t flags) { m_RenderableFlags = flags; }

    int refreshes = 0;
    std::vector<int32_t> materials;
};

// Material "property states" are counters: acquiring material m raises
// held[m]; material id 0 means the default material (slot 99). Ids above 100
// are not loaded.
struct FakeMaterials
{
    static inline int held[128] = {};
    static void Install()
    {
        // The counters are static and outlive a test, so each install starts them from zero.
        std::memset(held, 0, sizeof(held));
        RenderableNodeHooks& hooks = GetRenderableNodeHooks();
        hooks.acquireMaterialSlot = [](int32_t id, bool checked, DrawNodeMaterialSlot& slot)
        {
            // An id that is not loaded fails a checked request; an unchecked one reports success
            // and leaves the slot as it was. Neither raises a counter.
            if (id > 100)
                return !checked;
            const int index = id == 0 ? 99 : id;
            ++held[index];
            // The "state" is really the address of an int counter, which the release hook casts
            // back. It may be passed around and compared, but not read as a MaterialState.
            slot.properties = reinterpret_cast<MaterialState*>(&held[index]);
            // Id 5 gives queue 1005. The default material gives -1, so a test can tell that no
            // queue of its own was set.
            slot.renderQueue = id == 0 ? -1 : 1000 + id;
            return true;
        };
        hooks.releaseMaterialProperties = [](void* state) { --*static_cast<int*>(state); };
    }
};

class RenderableBaseTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The table is global, so it is saved before anything changes. Resetting it first keeps
        // hooks left by other code out of these tests; the fakes go in last, or the reset would
        // wipe them.
        m_Saved = GetRenderableNodeHooks();
        GetRenderableNodeHooks() = RenderableNodeHooks();
        FakeMaterials::Install();
    }
    void TearDown() override
    {
        // Clearing must come before the hooks are restored: the nodes still hold counter
        // addresses, and these have to go back through the fake release hook, not the saved one.
        queue.Clear();
        GetRenderableNodeHooks() = m_Saved;
    }
    // Appends an empty node and fills it from the renderable. The value ends up as the node's
    // signValue, and the returned index is what GetNode takes.
    uint32_t Fill(RenderableBase& r, float value = 1.0f)
    {
        const uint32_t index = queue.AppendNode();
        return RenderableBase::FillDrawNode(queue, {&r, value, index});
    }

    DrawNodeQueue queue;
    RenderableNodeHooks m_Saved;
};

TEST_F(RenderableBaseTest, ConstructionDefaults)
{
    TestRenderable r(70);
    EXPECT_EQ(r.GetRenderableKind(), 6u) << "70 AND 0x3F";
    // 70 is 0x46, and its low six bits are 6, so the flags word starts as 0x546: the kind sits in
    // the low bits beneath the default flags.
    EXPECT_EQ(r.GetRenderableFlags(), 0x540u | 6u);
    EXPECT_EQ(r.GetSortingKey(), 0x80008000u);
    EXPECT_EQ(r.GetRawLightmapSlot(0), 0xFFFF);
    EXPECT_EQ(r.GetRawLightmapSlot(1), 0xFFFF);
    // The raw slot value 0xFFFF means "none" and is read back as -1.
    EXPECT_EQ(r.GetLightmapIndex(0), -1);
    for (int which : {0, 1})
    {
        const Vector4& so = r.GetLightmapUvTransform(which);
        EXPECT_EQ(so.x, 1.0f);
        EXPECT_EQ(so.y, 1.0f);
        EXPECT_EQ(so.z, 0.0f);
        EXPECT_EQ(so.w, 0.0f);
    }
    EXPECT_EQ(r.GetProbeCellHint(), -1);
    EXPECT_EQ(r.GetProbeAnchor(), 0);
    EXPECT_TRUE(r.IsTransformChanged());
    EXPECT_TRUE(r.IsBoundsDirty());
}

TEST_F(RenderableBaseTest, BoundsRefreshFirstWhenEitherByteIsSet)
{
    TestRenderable r;
    // A new renderable has both marks set, so this first getter refreshes. The next one finds
    // nothing to do, which leaves the count at 1; after that, setting either mark alone costs one
    // more refresh.
    EXPECT_EQ(r.GetWorldAABB().m_Center.x, 4.0f);
    r.GetLocalAABB();
    EXPECT_EQ(r.refreshes, 1);
    r.MarkBoundsDirty();
    r.GetLocalAABB();
    EXPECT_EQ(r.refreshes, 2);
    r.MarkTransformChanged();
    r.GetWorldAABB();
    EXPECT_EQ(r.refreshes, 3);
    EXPECT_FALSE(r.IsTransformChanged() || r.IsBoundsDirty());
}

TEST_F(RenderableBaseTest, SetLightmapIndexStoresNoneForValuesOutsideTheRange)
{
    struct Case
    {
        int32_t old, value;
        uint16_t stored;
        bool changed, logged;
    };
    // "Changed" compares what is stored, not what was asked for: from -1, 70000 is stored as
    // 0xFFFF again, so nothing changes although the error is logged. -1 is the silent way to say
    // none, while -7 is logged. 65535 passes the range check without a log, but it equals the
    // "none" marker.
    const Case cases[] = {
        {3, 70000, 0xFFFF, true, true},  {-1, 70000, 0xFFFF, false, true}, {3, -1, 0xFFFF, true, false},
        {-1, -1, 0xFFFF, false, false},  {3, -7, 0xFFFF, true, true},      {-1, 65535, 0xFFFF, false, false},
        {-1, 0, 0, true, false},         {5, 5, 5, false, false},
    };
    for (const Case& c : cases)
    {
        TestRenderable r;
        // The old value is set before the capture begins, so the records counted below belong to
        // the second call. Slot 1 is used throughout, and slot 0 must stay at none.
        r.SetLightmapIndex(c.old, 1);
        LogCapture log;
        EXPECT_EQ(r.SetLightmapIndex(c.value, 1), c.changed) << c.old << " " << c.value;
        EXPECT_EQ(r.GetRawLightmapSlot(1), c.stored) << c.value;
        EXPECT_EQ(r.GetRawLightmapSlot(0), 0xFFFF);
        ASSERT_EQ(LogCapture::Records().size(), c.logged ? 1u : 0u) << c.value;
        if (c.logged)
        {
            EXPECT_EQ(LogCapture::Records()[0].line, kLightmapIndexLimitLine);
            EXPECT_NE(LogCapture::Records()[0].message.find("65535"), std::string::npos);
        }
    }
}

TEST_F(RenderableBaseTest, EachFillHoldsAPropertyBlockReferenceThatClearingTheQueueGivesBack)
{
    TestRenderable r;
    auto* sheet = NewTagged<ParameterSheet>(kPropertyBlockCategory, kPropertyBlockCategory);
    // SetSheet stores the bare pointer, so this extra reference stands for the renderable's own.
    // The count is 2 before the fills, 4 after two of them, and 2 again once the queue is cleared;
    // the two releases at the end give back the test's share.
    sheet->Retain();
    r.SetSheet(sheet);
    const uint32_t first = Fill(r, -1.0f);
    Fill(r);
    EXPECT_EQ(sheet->GetRefCount(), 4);
    const DrawNode& node = queue.GetNode(first);
    EXPECT_EQ(node.propertyBlock, sheet);
    EXPECT_EQ(node.signValue, -1.0f);
    EXPECT_EQ(node.nodeValue, 0xABCDu);
    EXPECT_EQ(node.worldBounds.m_Center.y, 5.0f) << "the transform data was refreshed first";
    EXPECT_EQ(node.sortingKey, 0x80008000u);
    EXPECT_EQ(node.secondaryOrder, 0);
    EXPECT_EQ(node.batchKey, 0u);
    EXPECT_EQ(node.drawCallback, nullptr);
    EXPECT_EQ(node.cleanupCallback, nullptr);
    EXPECT_EQ(node.customData, nullptr);
    EXPECT_EQ(node.renderable, &r);
    queue.Clear();
    EXPECT_EQ(sheet->GetRefCount(), 2);
    sheet->Release(kPropertyBlockCategory);
    sheet->Release(kPropertyBlockCategory);
}

TEST_F(RenderableBaseTest, AnEmptyMaterialReferenceTakesTheDefaultMaterialWithTheShadersQueue)
{
    TestRenderable r;
    r.materials = {5, 0, 7};
    const DrawNode& node = queue.GetNode(Fill(r));
    ASSERT_EQ(node.materialCount, 3);
    EXPECT_EQ(node.materials[0].properties, reinterpret_cast<MaterialState*>(&FakeMaterials::held[5]));
    EXPECT_EQ(node.materials[0].renderQueue, 1005);
    EXPECT_EQ(node.materials[1].properties, reinterpret_cast<MaterialState*>(&FakeMaterials::held[99]));
    EXPECT_EQ(node.materials[1].renderQueue, -1);
    EXPECT_EQ(node.materials[2].properties, reinterpret_cast<MaterialState*>(&FakeMaterials::held[7]));
    EXPECT_EQ(node.materials[2].renderQueue, 1007);
    // Each of the three counters was raised once, so the sum is 3. After the clear it must be 0.
    EXPECT_EQ(FakeMaterials::held[5] + FakeMaterials::held[99] + FakeMaterials::held[7], 3);
    queue.Clear();
    EXPECT_EQ(FakeMaterials::held[5] + FakeMaterials::held[99] + FakeMaterials::held[7], 0);
}

TEST_F(RenderableBaseTest, CheckedMaterialSlotsRefuseAMaterialThatIsNotLoadedAndGiveBackWhatTheyTook)
{
    TestRenderable r;
    // Slots are taken in order: 5 and the default are acquired, then 150 is refused. Those two
    // must be released again and the count left at 0, so that a later cleanup of the node does not
    // release them twice.
    r.materials = {5, 0, 150, 7};
    DrawNode& node = queue.GetNode(queue.AppendNode());
    EXPECT_FALSE(RenderableBase::FillMaterialSlotsChecked(r, queue, node));
    EXPECT_EQ(FakeMaterials::held[5], 0);
    EXPECT_EQ(FakeMaterials::held[99], 0);
    EXPECT_EQ(FakeMaterials::held[7], 0) << "nothing past the refused one was taken";
    EXPECT_EQ(node.materialCount, 0);
    // The node that was refused can be filled again.
    r.materials = {5, 0};
    EXPECT_TRUE(RenderableBase::FillMaterialSlotsChecked(r, queue, node));
    EXPECT_EQ(node.materialCount, 2);
    ReleaseMaterialSlots(node.materials, node.materialCount);
    EXPECT_EQ(FakeMaterials::held[5], 0);
}

TEST_F(RenderableBaseTest, ManySlotsSpillIntoANewChunkOfTheirSize)
{
    TestRenderable r;
    // More slots than one standard chunk holds: n x the slot's size, not n x 8.
    r.materials.assign(kDrawNodeChunkSize / sizeof(DrawNodeMaterialSlot) + 3, 1);
    const DrawNode& node = queue.GetNode(Fill(r));
    EXPECT_EQ(node.materialCount, int32_t(r.materials.size()));
    EXPECT_GE(queue.GetCurrentChunkSize(), r.materials.size() * sizeof(DrawNodeMaterialSlot));
    EXPECT_EQ(node.materials[r.materials.size() - 1].renderQueue, 1001);
}

TEST_F(RenderableBaseTest, OnlyComponentRenderersNameTheRendererInTheNode)
{
    TestRenderable patch(9);
    TestRenderable particles(1);
    EXPECT_EQ(queue.GetNode(Fill(patch)).renderer, 0);
    EXPECT_EQ(queue.GetNode(Fill(particles)).renderer, 0) << "no owning object: 0";
}

TEST_F(RenderableBaseTest, BlendedProbeUsageWithoutAProbeGroupFallsBackAndStillSamples)
{
    // The hook is a lambda without captures, so the counter has to be static; it is reset by hand
    // because a static keeps its value when the test is repeated in one process.
    static int s_Samples;
    s_Samples = 0;
    GetRenderableNodeHooks().interpolateProbe = [](const Vector3& position, int32_t cell, uint8_t* sample)
    {
        ++s_Samples;
        EXPECT_EQ(position.x, 4.0f) << "the bounds centre without an anchor";
        EXPECT_EQ(cell, -1);
        const int32_t found = 42;
        // The cell that was found travels in the last four bytes of the sample record. It is
        // copied with memcpy because a byte buffer promises no alignment for an int32_t.
        std::memcpy(sample + kProbeRecordBytes - 4, &found, 4);
    };
    TestRenderable r;
    // Usage 2 asks for blended probes. No probe group is available here, so the node ends with
    // usage 1 and group index -1, and a single probe is sampled instead.
    r.SetFlags(r.GetRenderableFlags() | (2u << kProbeUsageShift));
    const DrawNode& node = queue.GetNode(Fill(r));
    EXPECT_EQ((node.typeWord & kProbeUsageMask) >> kProbeUsageShift, 1u);
    EXPECT_EQ(node.probeGroupIndex, -1);
    EXPECT_EQ(s_Samples, 1);
    EXPECT_EQ(r.GetProbeCellHint(), 42) << "the next search starts where this one ended";

    // Probe usage 0: no sample.
    TestRenderable off;
    Fill(off);
    EXPECT_EQ(s_Samples, 1);
}

TEST_F(RenderableBaseTest, DisableProbeDataClearsTheModesAndTheIndices)
{
    TestRenderable r;
    // Every mode and usage bit is set, so that a bit left behind would show. The fixed-data bit
    // must survive, and secondaryOrder goes to -1, not to the 0 that a fill gives.
    r.SetFlags(r.GetRenderableFlags() | kProbeModeMask | kProbeUsageMask | kFixedProbeDataBit);
    DrawNode& node = queue.GetNode(Fill(r));
    DrawNode::DisableProbeData(node);
    EXPECT_EQ(node.typeWord & (kProbeModeMask | kProbeUsageMask), 0u);
    EXPECT_TRUE(node.typeWord & kFixedProbeDataBit);
    EXPECT_EQ(node.probeGroupIndex, -1);
    EXPECT_EQ(node.secondaryOrder, -1);
    EXPECT_EQ(node.probeVolumeIndices[0], -1);
    EXPECT_EQ(node.probeVolumeIndices[1], -1);
}

namespace
{
// A camera component laid out as the real one: another base comes before the view.
struct ComponentPart
{
    // The virtual table pointer and the word take up space, so the CameraView part does not start
    // at the address of the whole object. Mixing up the two pointers therefore becomes visible.
    virtual ~ComponentPart() = default;
    int64_t word = 0;
};
struct TestCameraComponent : ComponentPart, CameraView
{
    // Inside this class `this` is the whole component, so the void pointer holds its address and
    // can be cast straight back to TestCameraComponent.
    void* GetCameraComponent() override { return this; }
};
// The list the listener is given lives only for the call: its first entry is kept.
struct TypeEventCall
{
    RenderableBase* first;
    int32_t count;
    TestCameraComponent* camera;
    Matrix4x4 worldToView;
};
std::vector<TypeEventCall> g_TypeEvents;
void RecordTypeEvent(RenderableBase* const* renderables, int32_t count, TestCameraComponent* camera,
                     const Matrix4x4* worldToView)
{
    // An empty list has no first entry to read, hence the count check. The matrix is copied by
    // value, because the listener is handed just a pointer to it.
    g_TypeEvents.push_back({count > 0 ? renderables[0] : nullptr, count, camera, *worldToView});
}
} // namespace

TEST_F(RenderableBaseTest, TheTypeEventGoesToItsKindsListWithTheCurrentCameraComponent)
{
    TestRenderable r(5);
    // Each kind has its own list, found by adding the kind to a base index; kind 5 uses base + 5.
    CallbackList& list = GetEventCallbackLists().lists[kRenderableKindEventListBase + 5];
    list.Register(&RecordTypeEvent, nullptr);
    g_TypeEvents.clear();
    r.InvokeTypeEvent();
    ASSERT_EQ(g_TypeEvents.size(), 1u);
    EXPECT_EQ(g_TypeEvents[0].first, &r);
    EXPECT_EQ(g_TypeEvents[0].count, 1);
    EXPECT_EQ(g_TypeEvents[0].camera, nullptr);
    EXPECT_EQ(g_TypeEvents[0].worldToView[12], 0.0f);
    EXPECT_EQ(g_TypeEvents[0].worldToView[0], 1.0f) << "the identity without a camera";

    TestCameraComponent camera;
    camera.worldToCameraMatrix[12] = 7.0f;
    ASSERT_NE(static_cast<void*>(&camera), static_cast<void*>(static_cast<CameraView*>(&camera)));
    GetCameraManager().SetCurrentCamera(&camera);
    r.InvokeTypeEvent();
    // A view without a component reaches the listeners as none, with its matrix all the same.
    CameraView bare;
    bare.worldToCameraMatrix[12] = 8.0f;
    GetCameraManager().SetCurrentCamera(&bare);
    r.InvokeTypeEvent();
    // Both cameras are locals and the callback list is global, so the manager and the list are
    // cleaned up before the checks that can end the test early.
    GetCameraManager().SetCurrentCamera(nullptr);
    list.Unregister(&RecordTypeEvent);
    ASSERT_EQ(g_TypeEvents.size(), 3u);
    EXPECT_EQ(g_TypeEvents[1].camera, &camera) << "the component, not its view";
    EXPECT_EQ(g_TypeEvents[1].worldToView[12], 7.0f);
    EXPECT_EQ(g_TypeEvents[2].camera, nullptr);
    EXPECT_EQ(g_TypeEvents[2].worldToView[12], 8.0f);
}

} // namespace
