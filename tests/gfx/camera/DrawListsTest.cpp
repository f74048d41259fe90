/*
 * Checks how prepared draw nodes become sorted draw items and how those items are handed to the
 * device. The first tests cover the parts alone: the packed sort keys, the sub-mesh choice, the
 * sort order and the division into chunks. The fixture further down then fills a queue with nodes
 * over real materials and passes it to the list builders and the draw calls. Each slot of a node
 * holds a reference to a material state, and the fixture keeps these until tear-down, which lets
 * the last test count references after the jobs have run.
 */
#include "BlitTestSupport.h"
#include "app/GlobalJobQueue.h"
#include "gfx/camera/CameraCommandLists.h"
#include "gfx/camera/DrawLists.h"
#include "gfx/camera/culling/CameraRenderScope.h"
#include "gfx/view/DrawNode.h"
#include "gfx/view/RenderableBase.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{

// Copying the bytes is the defined way to read a float's bits; reading through a cast pointer
// would break the aliasing rules.
uint32_t FloatBits(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

TEST(DrawListKeysTest, KeysPackTheirFieldsWhereTheSortExpectsThem)
{
    // The first field loses its lowest bit, so 0x1FE becomes 0xFF and 0x3 becomes 0x01. The second
    // takes the next 8 bits, where -1 shows as 0xFF, and the third is cut to 16 bits, 0x12345 to
    // 0x2345.
    EXPECT_EQ(MakeDrawKeyA(0x1FE, 5, 0x12345), 0xFF050000u | 0x2345u);
    EXPECT_EQ(MakeDrawKeyA(0x3, -1, 0), 0x01FF0000u);
    // Nodes drawing their own sub-meshes group under -1's low 14 bits.
    const float depth = -12.5f;
    // Only 10 bits are left for the depth, so the key keeps the float's sign, its exponent and one
    // mantissa bit: 1.0 gives 0xFE and -12.5 gives 0x305. The first field is cut to 8 bits, which
    // turns 0x101 into 1.
    EXPECT_EQ(MakeDrawKeyB(2, 0, 0x7777, depth), (2u << 24) | (0x3FFFu << 10) | (FloatBits(depth) >> 22));
    EXPECT_EQ(MakeDrawKeyB(0x101, 3, 0x7777, 1.0f), (1u << 24) | ((0x7777u & 0x3FFFu) << 10) | (FloatBits(1.0f) >> 22));

    Matrix4x4 view;
    view.SetIdentity();
    float* m = reinterpret_cast<float*>(&view);
    // Elements 2, 6, 10 and 14 form the third row of a matrix stored by columns. For the point (1,
    // 2, 3) the depth is 1 + 4 - 3 + 4 = 6.
    m[2] = 1;
    m[6] = 2;
    m[10] = -1;
    m[14] = 4;
    EXPECT_FLOAT_EQ(ComputeViewDepth(view, Vector3(1, 2, 3)), 1 + 4 - 3 + 4);
}

TEST(DrawListKeysTest, TheSubMeshIsClampedToTheCountAndOffset)
{
    DrawNode node{};
    node.submeshCount = 2;
    node.firstSubmesh = 5;
    // With two sub-meshes from 5 on, slot 3 is held to the last one, 5 + 1 = 6. A count of 0
    // switches the limit off, so slot 3 stays 3 below.
    EXPECT_EQ(DrawItemSubMesh(node, 3), 6u);
    EXPECT_EQ(DrawItemSubMesh(node, 0), 5u);
    node.submeshCount = 0;
    node.firstSubmesh = 0;
    EXPECT_EQ(DrawItemSubMesh(node, 3), 3u);
}

TEST(DrawListKeysTest, ItemsSortByTheirKeysWithTheLargerSecondaryOrderFirst)
{
    auto shaderItem = [](uint32_t sortKey, uint32_t keyB, uint32_t keyA, uint16_t secondary) {
        ShaderDrawItem item{};
        item.sortKey = sortKey;
        item.keyB = keyB;
        item.keyA = keyA;
        item.secondaryOrder = secondary;
        return item;
    };
    // The sort key outranks key B: the item with sort key 2 goes last although its key B is the
    // lowest. Among the four with sort key 1, the one with key B 5 follows the three with 4.
    ShaderDrawItem items[] = {shaderItem(2, 0, 0, 0), shaderItem(1, 5, 0, 0), shaderItem(1, 4, 9, 0),
                              shaderItem(1, 4, 3, 1), shaderItem(1, 4, 3, 0xFFFF)};
    SortShaderDrawItems(items, 5);
    EXPECT_EQ(items[0].secondaryOrder, 0xFFFF); // compared as unsigned
    EXPECT_EQ(items[1].secondaryOrder, 1);
    EXPECT_EQ(items[2].keyA, 9u);
    EXPECT_EQ(items[3].keyB, 5u);
    EXPECT_EQ(items[4].sortKey, 2u);

    // The second value decides first, which brings node 1 to the front despite its 9. Nodes 0 and
    // 2 tie on it and are ordered by the first value, 0 before 1.
    BatchedDrawItem batched[] = {{1, 2, 0, 0, nullptr, 0}, {9, 1, 1, 0, nullptr, 0}, {0, 2, 2, 0, nullptr, 0}};
    SortBatchedDrawItems(batched, 3);
    EXPECT_EQ(batched[0].nodeIndex, 1u);
    EXPECT_EQ(batched[1].nodeIndex, 2u);
    EXPECT_EQ(batched[2].nodeIndex, 0u);
}

TEST(DrawListKeysTest, ChunksShareTheItemsAmongTheWorkers)
{
    struct Case
    {
        uint32_t items;
        int32_t workers;
        std::vector<uint32_t> sizes;
    };
    // Short lists use fewer chunks than there are workers: 300 items make two chunks for 8 workers
    // and 255 stay whole. What doesn't divide evenly goes to the last chunk, as 1001 = 3 * 250 +
    // 251 shows.
    const Case cases[] = {
        {1000, 4, {250, 250, 250, 250}},
        {1000, 1, {1000}},
        {300, 8, {150, 150}},
        {255, 8, {255}},
        {1001, 4, {250, 250, 250, 251}},
        // No workers still draws everything, in one chunk.
        {1000, 0, {1000}},
        {0, 4, {}},
    };
    for (const Case& c : cases)
    {
        DrawChunkRange ranges[16];
        const uint32_t count = ComputeDrawChunks(c.items, c.workers, ranges, 16);
        ASSERT_EQ(count, c.sizes.size()) << c.items << " " << c.workers;
        // The running start shows that the chunks follow each other without gaps or overlap, so no
        // item is drawn twice or lost.
        uint32_t next = 0;
        for (uint32_t k = 0; k < count; ++k)
        {
            EXPECT_EQ(ranges[k].first, next);
            EXPECT_EQ(ranges[k].count, c.sizes[k]);
            next += ranges[k].count;
        }
    }
}

TEST(CameraRenderLoopStateTest, CreateAndDestroy)
{
    CameraRenderLoopState* state = CameraRenderLoopState::Create(MemoryCategory::Default);
    ASSERT_NE(state, nullptr);
    EXPECT_NE(state->effects, nullptr);
    for (RenderTexture* texture : state->frameTextures)
        EXPECT_EQ(texture, nullptr);
    CameraRenderLoopState::Destroy(state);
    // Destroying a null state has to be accepted.
    CameraRenderLoopState::Destroy(nullptr);
}

// Nodes with material slots over real materials, in a prepared queue.
class DrawListsTest : public BlitFixture
{
protected:
    void SetUp() override
    {
        BlitFixture::SetUp();
        prepared = NewTagged<PreparedRenderData>(kDrawListCategory, kDrawListCategory);
    }
    void TearDown() override
    {
        // AddNode took one reference per slot, and they are given back here before the prepared
        // data is released.
        for (MaterialState* state : m_States)
            state->Release();
        m_States.clear();
        ReleasePreparedRenderData(prepared);
        BlitFixture::TearDown();
    }
    // A node whose slots use the materials, with their queues.
    uint32_t AddNode(std::initializer_list<std::pair<Material*, int32_t>> slots, uint32_t shadowMode = 0)
    {
        // The slot array is taken from the queue's own chunk memory, so it isn't freed separately.
        // The states in it are referenced through m_States.
        DrawNodeQueue& queue = prepared->nodes;
        const uint32_t index = queue.AppendNode();
        DrawNode& node = queue.GetNode(index);
        node.materialCount = int32_t(slots.size());
        node.materials = static_cast<DrawNodeMaterialSlot*>(
            queue.AllocateChunkMemory(uint32_t(sizeof(DrawNodeMaterialSlot) * slots.size())));
        int32_t i = 0;
        for (const auto& [material, queueValue] : slots)
        {
            MaterialState* state = material->AcquireProperties();
            m_States.push_back(state);
            node.materials[i++] = {state, queueValue};
        }
        // The shadow mode sits in the type word from bit 6 upwards. The batch key differs from
        // node to node and is never 0.
        node.typeWord = shadowMode << 6;
        node.sortingKey = kDefaultSortingKey;
        node.batchKey = index + 1;
        return index;
    }

    PreparedRenderData* prepared = nullptr;
    std::vector<MaterialState*> m_States;
};

TEST_F(DrawListsTest, BatchedListsTakeOnlyOpaqueQueuesWhilePerPassListsTakeAll)
{
    Material* material = MaterialWithPasses(1);
    // Queues 2000 and 2500 count as opaque and 3000 doesn't, so the batched list keeps two of the
    // three slots and drops slot 1 of the first node.
    AddNode({{material, 2000}, {material, 3000}});
    AddNode({{material, 2500}});
    DynamicArray<BatchedDrawItem> batched(kDrawListCategory);
    BuildBatchedDrawItems(*prepared, nullptr, {}, batched);
    ASSERT_EQ(batched.size(), 2u);
    for (const BatchedDrawItem& item : batched)
    {
        EXPECT_NE(item.slot, 1u);
        // Without an override shader: the material's own shader and its current sub-shader.
        EXPECT_EQ(item.shader, material->GetShader());
        EXPECT_EQ(item.subShader, material->GetShader()->GetActiveSubShaderIndex());
    }

    Shader* override = MaterialWithPasses(2, "Override")->GetShader();
    DynamicArray<ShaderDrawItem> perPass(kDrawListCategory);
    BuildShaderDrawItems(*prepared, nullptr, {override, -1}, perPass);
    EXPECT_EQ(perPass.size(), 3u);
    for (const ShaderDrawItem& item : perPass)
        EXPECT_EQ(item.overrideShader, override);
}

TEST_F(DrawListsTest, BatchedListsSkipShadowOnlyNodesAndIndexListsNameTheirSlots)
{
    Material* material = MaterialWithPasses(1);
    AddNode({{material, 2000}}, kShadowsOnlyMode);
    AddNode({{material, 2000}, {material, 2000}});
    DynamicArray<BatchedDrawItem> batched(kDrawListCategory);
    BuildBatchedDrawItems(*prepared, nullptr, {}, batched);
    ASSERT_EQ(batched.size(), 2u);
    EXPECT_EQ(batched[0].nodeIndex, 1u);

    // Node 0 is shadow-only, yet an entry that names it directly is kept, so two items remain once
    // node 9 is dropped. The entry of depth 1 comes out first although it is listed second.
    const DrawEntryIndex entries[] = {{1, 1, 0, 3.0f}, {0, 0, 0, 1.0f}, {9, 0, 0, 0.0f}};
    DrawEntryIndexList list{3, entries};
    DynamicArray<BatchedDrawItem> indexed(kDrawListCategory);
    BuildBatchedDrawItems(*prepared, &list, {}, indexed);
    // The node index past the queue is dropped; the entries' own depth goes into key B.
    ASSERT_EQ(indexed.size(), 2u);
    EXPECT_EQ(indexed[0].keyB & 0x3FFu, FloatBits(1.0f) >> 22);
}

TEST_F(DrawListsTest, SubmissionsCutTheSortedItemsIntoChunksForTheDevice)
{
    Material* material = MaterialWithPasses(1);
    for (int i = 0; i < 1000; ++i)
        AddNode({{material, 2000}});
    // The queue must be running before the worker count is read, since the expected number of
    // chunks is derived from it.
    StartDefaultJobQueue();
    const int32_t workers = GetWorkerThreadCount();
    device.SetWorkerContexts(2);
    State().jobs = 1;
    const DrawListSubmission threaded = DrawPreparedNodesBatched(*prepared, {}, false, State());
    EXPECT_EQ(threaded.itemCount, 1000u);
    // The jobs applied the state the nodes hold and made no copies of it: each
    // copy would have given back one of the shared state's references.
    EXPECT_EQ(material->GetState(), m_States[0]);
    // One reference for each of the 1000 slots and one held by the material itself.
    EXPECT_EQ(m_States[0]->GetReferenceCount(), 1001);
    EXPECT_EQ(threaded.chunkCount, uint32_t(std::min(workers, 4)));
    // One batch of device jobs, one per chunk, after the sort job's fence.
    ASSERT_EQ(device.jobBatches.size(), 1u);
    EXPECT_EQ(device.jobBatches[0].first, int32_t(threaded.chunkCount));
    EXPECT_TRUE(device.jobBatches[0].second);
    // Each chunk sets the view on the device it runs on.
    uint32_t views = 0;
    // Which context runs a chunk isn't fixed, so only the sum over both is compared with the
    // number of chunks.
    for (int32_t c = 0; c < 2; ++c)
        views += uint32_t(static_cast<RecordingGraphicsDevice*>(device.GetWorkerContext(c))->Count("SetViewMatrix"));
    EXPECT_EQ(views, threaded.chunkCount);

    // With jobs switched off the same 1000 items go out as a single chunk, whatever the worker
    // count.
    State().jobs = 0;
    const DrawListSubmission single = DrawPreparedNodesWithOverrideShader(*prepared, nullptr, nullptr, State());
    EXPECT_EQ(single.chunkCount, 1u);
    device.SetWorkerContexts(0);
    ShutdownDefaultJobQueue();

    const DrawEntryIndexList empty{};
    EXPECT_EQ(DrawIndexedNodesBatched(empty, *prepared, {}, false, State()).itemCount, 0u);
    // The prepared data is held by the lists only while they draw.
    EXPECT_EQ(prepared->GetRefCount(), 1);
}

} // namespace
