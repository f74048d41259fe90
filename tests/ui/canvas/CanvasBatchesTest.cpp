/*
 * Feeds hand-made render items to the canvas batch build and compares the outcome with short
 * strings, depth lists and colours. The items share one quad mesh and differ in bounds, material,
 * texture and flags. Build schedules the job over them and waits on its fence, after which Shape
 * reads the batch state, while Depths runs the depth assignment alone on records copied from the
 * same items. The last case uses real canvases instead, which build on the job workers.
 */
#include "CanvasTestSupport.h"

#include "app/GlobalJobQueue.h"
#include "math/Color.h"
#include "support/LogCapture.h"

#include <cmath>
#include <limits>

namespace
{
// Low corner, then high corner. A box sets only an item's bounds; the mesh stays the same quad
// whatever the box says.
struct Box
{
    float x0, y0, x1, y1;
};
} // namespace

class CanvasBatchesTest : public CanvasTest
{
public:
    void SetUp() override
    {
        CanvasTest::SetUp();
        // References to items stay valid while a case adds more.
        items.reserve(64);
        quad = MakeQuadMesh(0, 0, 1, 1);
        for (Material*& m : materials)
            m = MakeMaterial();
    }
    void TearDown() override
    {
        // Undoes SetUp in reverse: the batch state and the items' mesh data go before the base
        // fixture is torn down.
        ClearCanvasBatchState(state);
        for (CanvasRenderItem& item : items)
            item.SetMeshData(nullptr);
        CanvasTest::TearDown();
    }
    // Adds a drawable quad. The bounds reach from z 0 to the given z, so a nonzero z gives the
    // item depth and takes it off the canvas plane. The returned reference points into the vector
    // and holds only while the item count stays within the 64 reserved in SetUp.
    CanvasRenderItem& AddItem(Box r, int material, int texture = 0, float z = 0.0f)
    {
        CanvasRenderItem& item = items.emplace_back();
        item.itemIndex = int32_t(items.size() - 1);
        item.SetMeshData(quad->GetSharedData());
        item.sections[0] = quad->GetSection(0);
        item.drawableSectionCount = 1;
        item.materialIds[0] = materials[material]->GetInstanceId();
        item.textureId = texture;
        item.ownerId = quad->GetInstanceId();
        item.localBounds = BoxMinMax(Vector3(r.x0, r.y0, 0.0f), Vector3(r.x1, r.y1, z));
        item.UpdateBounds();
        return item;
    }
    // Stands for a nested canvas in the item order: it has bounds but gets no mesh, section or
    // material.
    CanvasRenderItem& AddPlaceholder(Box r)
    {
        CanvasRenderItem& item = items.emplace_back();
        item.itemIndex = int32_t(items.size() - 1);
        item.isNestedCanvas = true;
        item.localBounds = BoxMinMax(Vector3(r.x0, r.y0, 0.0f), Vector3(r.x1, r.y1, 0.0f));
        item.UpdateBounds();
        return item;
    }
    // Runs one whole build over the current items. Calling it again reuses the same state, which
    // the pool case relies on.
    void Build(bool screenSpace = true, float fraction = kCanvasDefaultGridFraction)
    {
        int32_t vertices = 0;
        int32_t indices = 0;
        for (const CanvasRenderItem& item : items)
        {
            vertices += int32_t(item.sections[0].vertexCount);
            indices += int32_t(item.sections[0].indexCount);
        }
        // The totals must be known before scheduling. The index total is passed as at least 1,
        // even when the sum is 0.
        ScheduleCanvasBatches(state, int32_t(items.size()), items.data(), 1.0f, vertices, std::max(indices, 1),
                              {screenSpace, fraction, kCanvasDefaultCellSize});
        // The job fills the state and reads the items, so neither may be touched before this wait
        // returns.
        WaitForJobGroup(state.fence);
    }
    // The batches as "m<material index>:<records per sub-batch>,..." and "N" for placeholders.
    std::string Shape()
    {
        std::string out;
        for (const CanvasBatch& b : state.batches)
        {
            if (!out.empty())
                out += " ";
            if (b.isNestedCanvas)
            {
                out += "N";
                continue;
            }
            for (int i = 0; i < 3; ++i)
                if (materials[i]->GetInstanceId() == b.materialId)
                    out += "m" + std::to_string(i);
            out += ":";
            for (int s = 0; s < b.subBatchCount; ++s)
            {
                // A quad has 4 vertices, so 8 vertices print as 2 records. Where a case alters the
                // vertex count the figure is still a quarter of it: 60000 prints as 15000.
                const CanvasSubBatch& sub = state.subBatches[uint32_t(b.firstSubBatch + s)];
                out += (s ? "," : "") + std::to_string(sub.vertexCount / 4);
            }
        }
        return out;
    }
    // Depth i belongs to item i. The call needs no earlier Build and leaves the batch state alone.
    std::vector<int32_t> Depths(int32_t cellSize = kCanvasDefaultCellSize)
    {
        std::vector<CanvasDrawRecord> records(items.size());
        for (size_t i = 0; i < items.size(); ++i)
        {
            CanvasDrawRecord& r = records[i];
            const CanvasRenderItem& item = items[i];
            r.materialId = item.materialIds[0];
            r.textureId = item.textureId;
            std::memcpy(r.rectLow, item.rectLow, sizeof(r.rectLow));
            std::memcpy(r.rectHigh, item.rectHigh, sizeof(r.rectHigh));
            r.flat = item.flat;
            r.isNestedCanvas = item.isNestedCanvas;
            r.clipEnabled = item.clipEnabled;
            r.clipRect = item.clipRect;
            r.textureKindFlag = item.textureKindFlag;
        }
        std::vector<int32_t> depths(items.size());
        CanvasAssignDepths(records.data(), int32_t(records.size()), cellSize, depths.data());
        return depths;
    }

    Mesh* quad = nullptr;
    // The index in this array is what AddItem takes and what Shape prints after the m.
    Material* materials[3] = {};
    std::vector<CanvasRenderItem> items;
    CanvasBatchState state;
};

TEST_F(CanvasBatchesTest, SmallScenesGiveTheirDepthsAndBatches)
{
    // The scenes are plain function pointers, so their lambdas capture nothing and reach the
    // fixture through the argument, which works because its members are public.
    struct Case
    {
        const char* what;
        void (*scene)(CanvasBatchesTest&);
        std::vector<int32_t> depths;
        const char* shape;
    };
    const Case cases[] = {
        {"two apart, one material and texture",
         [](CanvasBatchesTest& t)
         {
             t.AddItem({0, 0, 10, 10}, 0);
             t.AddItem({20, 0, 30, 10}, 0);
         },
         {0, 0}, "m0:2"},
        {"touching edges do not overlap",
         [](CanvasBatchesTest& t)
         {
             // The first box ends at x 10, where the second begins, so both stay at depth 0.
             // Textures 2 and 1 still split the one batch into two sub-batches.
             t.AddItem({0, 0, 10, 10}, 0, 2);
             t.AddItem({10, 0, 20, 10}, 0, 1);
         },
         {0, 0}, "m0:1,1"},
        {"an overlapping other material goes above and breaks the batch",
         [](CanvasBatchesTest& t)
         {
             // The second box overlaps the first from 5 to 10 and has another material, so it gets
             // depth 1. The third touches neither, stays at depth 0 and joins the first, although
             // it was added last.
             t.AddItem({0, 0, 10, 10}, 0);
             t.AddItem({5, 5, 15, 15}, 1);
             t.AddItem({50, 50, 60, 60}, 0);
         },
         {0, 1, 0}, "m0:2 m1:1"},
        {"overlap with a batchable record keeps its depth",
         [](CanvasBatchesTest& t)
         {
             t.AddItem({0, 0, 10, 10}, 0);
             t.AddItem({5, 5, 15, 15}, 0);
         },
         {0, 0}, "m0:2"},
        {"another texture does not batch",
         [](CanvasBatchesTest& t)
         {
             // The overlap and the differing texture raise the second item to depth 1, yet the
             // material is the same, so it is one batch with two sub-batches.
             t.AddItem({0, 0, 10, 10}, 0, 1);
             t.AddItem({5, 5, 15, 15}, 0, 2);
         },
         {0, 1}, "m0:1,1"},
        {"a record off the plane keeps hierarchy order and restarts the grid",
         [](CanvasBatchesTest& t)
         {
             // The third item overlaps nothing, but it may not sink below the one off the plane:
             // it gets depth 2, and material 0 needs a second batch.
             t.AddItem({0, 0, 10, 10}, 0);
             t.AddItem({0, 0, 10, 10}, 1, 0, 5.0f);
             t.AddItem({50, 50, 60, 60}, 0);
         },
         {0, 1, 2}, "m0:1 m1:1 m0:1"},
        {"a placeholder is a batch of its own",
         [](CanvasBatchesTest& t)
         {
             t.AddItem({0, 0, 10, 10}, 0);
             t.AddPlaceholder({0, 0, 10, 10});
             t.AddItem({50, 50, 60, 60}, 0);
         },
         {0, 1, 2}, "m0:1 N m0:1"},
    };
    for (const Case& c : cases)
    {
        items.clear();
        c.scene(*this);
        EXPECT_EQ(Depths(), c.depths) << c.what;
        Build();
        EXPECT_EQ(Shape(), c.shape) << c.what;
        // TearDown reaches only the items of the last case; the others must drop their mesh data
        // before the next round clears the vector.
        for (CanvasRenderItem& item : items)
            item.SetMeshData(nullptr);
    }
}

TEST_F(CanvasBatchesTest, SubBatchesStayWithinSixteenBitIndicesAndReuseThePool)
{
    for (int i = 0; i < 3; ++i)
    {
        CanvasRenderItem& item = AddItem({float(20 * i), 0, float(20 * i + 10), 10}, 0);
        // Two records make 60000 vertices, which 16-bit indices can address; a third would make
        // 90000.
        item.sections[0].vertexCount = 30000;
    }
    Build();
    EXPECT_EQ(Shape(), "m0:15000,7500") << "the third record starts a new sub-batch";
    ASSERT_EQ(state.subBatchCount, 2);
    EXPECT_NE(state.subBatches[0].sheet, nullptr);
    EXPECT_NE(state.subBatches[0].sheet, state.subBatches[1].sheet);
    // The first sub-batch holds two records of 6 indices at 2 bytes each, 12 bytes a record, so
    // the second starts at byte 24.
    EXPECT_EQ(state.subBatches[1].firstIndexByte, 2u * 12u) << "a byte offset";
    EXPECT_EQ(state.subBatches[1].firstVertex, 60000u);
    const uint32_t pool = state.sheetPool.size();
    Build();
    EXPECT_EQ(state.sheetPool.size(), pool) << "sheets held only by the pool are reused";
}

TEST_F(CanvasBatchesTest, ARecordTooLargeForAnySubBatchIsLeftOutWithOneWarning)
{
    // 70000 vertices exceed what 16-bit indices reach even in a sub-batch of its own. The item
    // after it must still be drawn.
    AddItem({0, 0, 10, 10}, 0).sections[0].vertexCount = 70000;
    AddItem({20, 0, 30, 10}, 0);
    Build();
    EXPECT_EQ(Shape(), "m0:1");
    LogCapture log;
    ReportCanvasBuildWarnings(state);
    // The second report must add nothing: the warning belongs to the build, not to the call that
    // logs it.
    ReportCanvasBuildWarnings(state);
    EXPECT_EQ(log.Records().size(), 1u);
}

TEST_F(CanvasBatchesTest, InvisibleRecordsMakeNoBatches)
{
    // Four ways to be invisible: culled, zero colour alpha, zero group alpha and a box of no
    // width. In world space only the last one draws, hence a single record in the second build.
    AddItem({0, 0, 10, 10}, 0).cull = true;
    AddItem({0, 0, 10, 10}, 0).color.w = 0.0f;
    AddItem({0, 0, 10, 10}, 0).groupAlpha = 0.0f;
    AddItem({0, 0, 0, 10}, 0);
    Build();
    EXPECT_TRUE(state.batches.empty());
    Build(false);
    EXPECT_EQ(Shape(), "m0:1") << "in the world a rectangle of no width still draws";
}

TEST_F(CanvasBatchesTest, NonFiniteBoundsAreNotDrawnAndNamed)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    AddItem({0, 0, 10, 10}, 0);
    CanvasRenderItem& bad = AddItem({0, 0, 10, 10}, 0);
    // Written after AddItem has updated the bounds, and into both the canvas bounds and the
    // rectangle, so that the build meets the NaN itself.
    bad.canvasBounds.m_Min.x = nan;
    bad.rectLow[0] = nan;
    bad.ownerId = materials[2]->GetInstanceId();
    Build(false);
    EXPECT_EQ(Shape(), "m0:1");
    LogCapture log;
    ReportCanvasBuildWarnings(state);
    ASSERT_EQ(log.Records().size(), 1u);
    EXPECT_EQ(log.Records()[0].mode, 512u);
}

TEST_F(CanvasBatchesTest, ClipRectanglesWithinTheToleranceShareASubBatch)
{
    CanvasRenderItem& a = AddItem({0, 0, 10, 10}, 0);
    CanvasRenderItem& b = AddItem({20, 0, 30, 10}, 0);
    CanvasRenderItem& c = AddItem({40, 0, 50, 10}, 0);
    for (CanvasRenderItem* item : {&a, &b, &c})
    {
        item->clipEnabled = true;
        item->clipRect = Vector4(0, 0, 100, 100);
    }
    // Half the tolerance away from the first rectangle still shares its sub-batch; a whole unit
    // away does not. The batch stays one, as the material is the same.
    b.clipRect.x = kCanvasClipTolerance / 2;
    c.clipRect.x = 1.0f;
    Build();
    EXPECT_EQ(Shape(), "m0:2,1");
}

TEST_F(CanvasBatchesTest, TinyCellsAreEnlargedWithoutChangingDepths)
{
    // Together the boxes span 4 million units by 2 million, so cells one unit wide would number 8
    // million million, far past a 32-bit count.
    AddItem({0, 0, 1.0e6f, 1.0e6f}, 0);
    AddItem({-1.0e6f, -1.0e6f, 5.0f, 5.0f}, 1);
    AddItem({2.0e6f, 0, 3.0e6f, 10}, 1);
    EXPECT_EQ(Depths(1), Depths(kCanvasDefaultCellSize));
    // The second box meets the first between 0 and 5 and has another material, so it goes to 1;
    // the third starts at x 2 million, clear of both, and stays at 0.
    EXPECT_EQ(Depths(1), (std::vector<int32_t>{0, 1, 0}));
}

// The build's colour is taken to byte steps and, in linear space, to linear;
// the element's tint multiplies it as it is, and the group alpha the alpha.
TEST_F(CanvasBatchesTest, TheColourTakesTheMultiplierInByteStepsAndTheTintAsItIs)
{
    struct Case
    {
        const char* what;
        Vector4 multiplier;
        Vector4 tint;
        float groupAlpha;
        bool linear;
        Vector4 expected;
    };
    // A multiplier of 0.5 is 127.5 byte steps and rounds up to 128. In the same way 0.3 is 76.5
    // steps and becomes 77.
    const float half = 128.0f / 255.0f;
    const float halfLinear = SrgbToLinear(half);
    // In the first case the alpha is 128/255 times the tint's 0.5 times the group's 0.5. In linear
    // space the alpha takes its byte step but is not converted, so the last case expects 128/255
    // there.
    const Case cases[] = {
        {"gamma: alpha in byte steps", {1, 1, 1, 0.5f}, {0.5f, 1, 0.25f, 0.5f}, 0.5f, false,
         {0.5f, 1, 0.25f, half * 0.25f}},
        {"gamma: colour in byte steps", {0.3f, 0.3f, 0.3f, 1}, {1, 1, 1, 1}, 1, false,
         {77.0f / 255.0f, 77.0f / 255.0f, 77.0f / 255.0f, 1}},
        {"out of range and NaN clamp to a byte", {1.5f, -0.2f, std::nanf(""), 2}, {1, 1, 1, 1}, 1, false,
         {1, 0, 0, 1}},
        {"linear: the tint is not converted", {1, 1, 1, 1}, {0.5f, 1, 0.25f, 0.5f}, 0.5f, true,
         {0.5f, 1, 0.25f, 0.25f}},
        {"linear: the multiplier is, after its byte step", {0.5f, 0.5f, 0.5f, 0.5f}, {0.5f, 1, 1, 1}, 1, true,
         {halfLinear * 0.5f, halfLinear, halfLinear, half}},
    };
    for (const Case& c : cases)
    {
        CanvasDrawRecord r{};
        r.color = c.tint;
        r.groupAlpha = c.groupAlpha;
        const Vector4 got = CanvasComputeColor(c.multiplier, r, c.linear);
        EXPECT_NEAR(got.x, c.expected.x, 1e-6f) << c.what;
        EXPECT_NEAR(got.y, c.expected.y, 1e-6f) << c.what;
        EXPECT_NEAR(got.z, c.expected.z, 1e-6f) << c.what;
        EXPECT_NEAR(got.w, c.expected.w, 1e-6f) << c.what;
    }
}

// Many canvases build on the workers while the main thread waits for each
// canvas's fence before it touches the items again.
TEST_F(CanvasBatchesTest, ManyCanvasesBuildOnTheWorkers)
{
    StartDefaultJobQueue();
    Entity* top = MakeNode("top");
    std::vector<Canvas*> canvases;
    for (int c = 0; c < 8; ++c)
    {
        Entity* node = MakeNode("canvas", top);
        Canvas* canvas = AddCanvas(node);
        canvas->SetOverrideSorting(true);
        canvases.push_back(canvas);
        for (int i = 0; i < 300; ++i)
        {
            // The materials rotate, so neighbours in the hierarchy never share one.
            auto* e = AddImage(MakeNode("e", node), quad, materials[i % 3]);
            e->SetColor(Vector4(1, 1, 1, 1));
        }
    }
    for (int frame = 0; frame < 3; ++frame)
    {
        for (Canvas* canvas : canvases)
        {
            // Without the flag an unchanged canvas would not be built again. Nothing here waits
            // between frames, so Prepare can meet a canvas whose last build is still running.
            canvas->GetRenderList().SetFlags(kCanvasRebuildList);
            canvas->Prepare(false);
        }
    }
    for (Canvas* canvas : canvases)
    {
        // The last frame's build may still be running, and its sub-batches can be read only once
        // it is done.
        WaitForJobGroup(canvas->GetFence());
        int32_t vertices = 0;
        for (int32_t i = 0; i < canvas->GetBatchState().subBatchCount; ++i)
            vertices += int32_t(canvas->GetBatchState().subBatches[uint32_t(i)].vertexCount);
        // Each image is a quad of 4 vertices, so 1200 in all shows that none was lost or batched
        // twice, however the sub-batches were cut.
        EXPECT_EQ(vertices, 300 * 4);
    }
    // The geometry is released while the job queue still runs; the workers stop last.
    for (Canvas* canvas : canvases)
        canvas->ReleaseGeometry();
    ShutdownDefaultJobQueue();
}
