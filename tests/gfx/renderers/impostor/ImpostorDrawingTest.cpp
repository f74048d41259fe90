/*
 * Tests how impostor draw nodes become draw calls and how the camera's facing reaches the shader
 * values. Nodes that share one ImpostorData are gathered into a batch, written as 16-bit indexed
 * vertices and recorded by the fixture's device, whose draws and calls the tests compare. A batch
 * of one takes another path, with the position left in the world matrix. The facing tests turn a
 * view matrix into a right vector, an up vector and an angle, then check that ImpostorCameraScope
 * puts earlier values back after a shadow view. Nodes hold references to their data, so the counts
 * are checked once drawing or clearing is done.
 */
#include "ImpostorTestSupport.h"
#include "gfx/shaders/ParameterSheet.h"
#include "gfx/view/CameraView.h"
#include "support/LogCapture.h"

#include <cmath>

namespace
{

constexpr float kPi = 3.14159265358979f;

class ImpostorDrawingTest : public ImpostorFixture
{
protected:
    // One inner list per recorded draw. The batching test places each node at an x equal to its
    // number, so the lists read directly as which nodes went into which draw, and in what order.
    std::vector<std::vector<float>> DrawnInstances() const
    {
        std::vector<std::vector<float>> out;
        for (const RecordedImpostorDraw& draw : device.draws)
            out.push_back(draw.instanceX);
        return out;
    }
};

// A world-to-view matrix whose rows are the view's x, y and z axes in world space.
Matrix4x4 ViewFromRows(const Vector3& x, const Vector3& y, const Vector3& z)
{
    Matrix4x4 m;
    m.SetIdentity();
    const Vector3 rows[3] = {x, y, z};
    for (int r = 0; r < 3; ++r)
    {
        // Elements are stored column by column, so row r takes the entries r, 4 + r and 8 + r. The
        // translation in 12 to 14 stays zero from the identity.
        m[0 + r] = rows[r].x;
        m[4 + r] = rows[r].y;
        m[8 + r] = rows[r].z;
    }
    return m;
}

Vector4 SheetVector(const ParameterSheet& sheet, const char* name)
{
    const int32_t position = sheet.FindPosition(kPropertyVector, ShaderPropertyName(name).index);
    EXPECT_GE(position, 0) << name;
    // EXPECT_GE doesn't stop the function, so a missing name returns a value no test here expects
    // instead of reading at a negative position.
    return position >= 0 ? sheet.GetVector(position) : Vector4(-9, -9, -9, -9);
}

void ExpectVector(const Vector4& a, const Vector4& b, const char* what)
{
    EXPECT_NEAR(a.x, b.x, 1e-5f) << what;
    EXPECT_NEAR(a.y, b.y, 1e-5f) << what;
    EXPECT_NEAR(a.z, b.z, 1e-5f) << what;
    EXPECT_NEAR(a.w, b.w, 1e-5f) << what;
}

} // namespace

TEST_F(ImpostorDrawingTest, BatchesGatherTheNodesOfOneDataAndSkipWhatCannotBeDrawn)
{
    const struct
    {
        // Each number picks one of the four blocks made per case, and its place in the list is the
        // node's number. Block 3 is the one without an outline.
        std::vector<int> data;
        std::vector<float> heightScales;
        std::vector<std::vector<float>> drawn;
        const char* what;
    } cases[] = {
        {{0, 1, 0}, {1, 1, 1}, {{0, 2}, {1}}, "A, B, A: the two A nodes in one batch, then B"},
        {{0, 0, 0}, {1, 0, 1}, {{0, 2}}, "a node of height scale 0 takes no slot"},
        {{0, 1, 0, 1, 2}, {1, 1, 1, 1, 1}, {{0, 2}, {1, 3}, {4}}, "three data, each drawn once"},
        {{2, 2}, {1, 1}, {{0, 1}}, "two of one data"},
        {{3, 0}, {1, 1}, {{1}}, "an asset without outline vertices draws nothing"},
    };
    for (const auto& c : cases)
    {
        ImpostorData* blocks[4] = {MakeData(), MakeData(), MakeData(), MakeData(false)};
        // Nodes and draws from the previous case would otherwise join this one's batches.
        ClearNodes();
        device.draws.clear();
        for (size_t i = 0; i < c.data.size(); ++i)
            AddNode(blocks[c.data[i]], float(i), 1.0f, c.heightScales[i]);
        DrawAllBatched();
        EXPECT_EQ(DrawnInstances(), c.drawn) << c.what;
        // The test outline has four vertices, so a batch of two nodes has to report 8.
        for (const RecordedImpostorDraw& draw : device.draws)
            EXPECT_EQ(draw.vertexCount, int32_t(draw.instanceX.size()) * 4) << c.what;
    }
    // Alone, the empty outline draws nothing either.
    ClearNodes();
    device.draws.clear();
    AddNode(MakeData(false), 0.0f);
    DrawAllBatched();
    EXPECT_TRUE(device.draws.empty());
}

TEST_F(ImpostorDrawingTest, ALongRunSplitsAtTheSixteenBitLimitIntoJobsOfAtLeast512Instances)
{
    ImpostorData* data = MakeData();
    nodes.reserve(20000);
    for (int i = 0; i < 20000; ++i)
        AddNode(data, float(i));
    DrawAllBatched();
    ASSERT_EQ(device.draws.size(), 2u);
    // A batch may use 65535 / 4 = 16383 whole instances of four vertices, each with six indices.
    // The remaining 20000 - 16383 = 3617 form the second batch.
    EXPECT_EQ(device.draws[0].indexCount, 16383 * 6);
    EXPECT_EQ(device.draws[1].indexCount, 3617 * 6);
    // Rounding down keeps every job at 512 instances or more: 16383 / 512 gives 31 and 3617 / 512
    // gives 7.
    EXPECT_EQ(device.jobCounts, (std::vector<int32_t>{31, 7}));
    // Indices restart at each batch and run to its last vertex.
    EXPECT_EQ(device.draws[1].instanceX.front(), 16383.0f);
    EXPECT_EQ(device.draws[1].instanceX.back(), 19999.0f);
    ASSERT_EQ(device.draws[0].indices.size(), size_t(16383 * 6));
    // The highest index is 65531, which still fits in 16 bits.
    EXPECT_EQ(device.draws[0].indices.back(), 16383 * 4 - 1);
    // One reference belongs to the test's own block and one to each of the 20000 nodes, which are
    // still queued.
    EXPECT_EQ(data->GetRefCount(), 1 + 20000) << "the jobs gave back their references";
}

TEST_F(ImpostorDrawingTest, ASingleNodeIsDrawnAtTheOriginThroughTheNodesWorldMatrix)
{
    ImpostorData* data = MakeData();
    data->quadWidth = 3.0f;
    const Vector4 rect(0, 0, 0.5f, 0.5f);
    data->viewRects.PushBack(rect);
    // The node sits at x = 7 with scales 2 and 3, values that must not show up in the vertices
    // while it is drawn alone.
    AddNode(data, 7.0f, 2.0f, 3.0f);
    device.ClearCalls();
    DrawAllBatched();
    ASSERT_EQ(device.draws.size(), 1u);
    const RecordedImpostorDraw& draw = device.draws[0];
    EXPECT_EQ(draw.firstVertex, (std::vector<float>{0, 0, 0, -0.5f, 0, 1, 1, 0.5f, 0.25f}))
        << "position at the origin, the outline vertex, unit scales, yaw and extra value";
    // The four outline vertices form a fan of two triangles around vertex 0.
    EXPECT_EQ(draw.indices, (std::vector<uint16_t>{0, 1, 2, 0, 2, 3}));
    EXPECT_EQ(device.Count("SetWorldMatrixWithKind"), 1u);
    EXPECT_EQ(device.Count("SetGlobalParameterSheet"), 1u);
    EXPECT_EQ(GetImpostorDrawingSetup().stride, kImpostorDefaultStride);

    // Batched, positions and scales travel in the vertices and the world matrix is the identity.
    AddNode(data, 9.0f, 2.0f, 3.0f);
    device.draws.clear();
    device.ClearCalls();
    DrawAllBatched();
    ASSERT_EQ(device.draws.size(), 1u);
    EXPECT_EQ(device.draws[0].firstVertex, (std::vector<float>{7, 0, 0, -0.5f, 0, 2, 3, 0.5f, 0.25f}));
    const auto calls = device.Calls();
    const Matrix4x4 identity = [] {
        Matrix4x4 m;
        m.SetIdentity();
        return m;
    }();
    bool identitySet = false;
    for (const auto& call : calls)
        if (call.name == "SetWorldMatrixWithKind")
            identitySet = call.arguments == test_support::ArgumentText(identity, int32_t(0));
    EXPECT_TRUE(identitySet);

    // The single-draw callback sends the node's own sheet before drawing.
    ParameterSheet own(MemoryCategory::Default);
    own.SetVector(ShaderPropertyName("_Tint"), Vector4(1, 0, 0, 1));
    nodes[0].propertyBlock = &own;
    device.draws.clear();
    device.ClearCalls();
    const uint32_t channels = kImpostorChannelMask;
    DrawImpostorNode(nodes.data(), 0, &channels, 0);
    // The sheet is local to this test while the node belongs to the fixture, so the pointer is
    // taken back before the sheet goes away.
    nodes[0].propertyBlock = nullptr;
    EXPECT_EQ(device.Count("SetDrawParameterSheet"), 1u);
    EXPECT_EQ(device.Count("SetWorldMatrixWithKind"), 0u) << "the caller set the world matrix";
    ASSERT_EQ(device.draws.size(), 1u);
    EXPECT_EQ(device.draws[0].firstVertex[0], 0.0f);
}

TEST_F(ImpostorDrawingTest, AnOutlineBeyondSixteenBitIndicesDrawsNothingAndLogsOnce)
{
    ImpostorData* data = MakeData();
    // Even a single instance would need 70000 vertices, more than 16-bit indices can name, so
    // splitting the batch can't help.
    data->outlineVertices.ResizeInitialized(70000);
    LogCapture log;
    AddNode(data, 0.0f);
    DrawAllBatched();
    // The second pass meets the same outline again, now in two nodes, and must not add another
    // record to the log.
    AddNode(data, 1.0f);
    DrawAllBatched();
    EXPECT_TRUE(device.draws.empty());
    size_t logged = 0;
    for (const auto& record : LogCapture::Records())
        logged += record.line == kImpostorOutlineTooLargeLine;
    EXPECT_LE(logged, 1u);
}

TEST_F(ImpostorDrawingTest, TheParametersHoldTheViewCountQuadAndRectangles)
{
    ImpostorData* data = MakeData();
    data->quadWidth = 2.0f;
    data->quadHeight = 3.0f;
    data->baseOffset = 0.5f;
    for (int i = 0; i < 4; ++i)
        data->viewRects.PushBack(Vector4(float(i), 0, 0.25f, 1));
    ParameterSheet sheet(MemoryCategory::Default);
    SetImpostorParameters(*data, sheet);
    EXPECT_EQ(sheet.GetEntryCount(), 3);
    // The second component is the number of views per radian, 4 / (2 * pi), or about 0.64, which
    // turns an angle into a view number by one multiplication.
    ExpectVector(SheetVector(sheet, kImpostorViewCountName), Vector4(4, 4 / (2 * kPi), 0, 0), "view count");
    ExpectVector(SheetVector(sheet, kImpostorQuadName), Vector4(2, 3, 0.5f, 0), "quad");
    const int32_t rects = sheet.FindPosition(kPropertyVector, ShaderPropertyName(kImpostorViewRectsName).index);
    ASSERT_GE(rects, 0);
    const ParameterSheet::ArrayView view = sheet.GetArray(rects);
    ASSERT_EQ(view.count, 4u);
    EXPECT_EQ(static_cast<const Vector4*>(view.data)[3].x, 3.0f);

    // The script function clears the sheet first and adds the camera's vectors.
    ParameterSheet material(MemoryCategory::Default);
    material.SetVector(ShaderPropertyName("_Unrelated"), Vector4(1, 1, 1, 1));
    CameraView camera;
    // The view's z axis points along -x, so the right vector is (0, 0, -1) and the angle is half a
    // turn.
    camera.worldToCameraMatrix = ViewFromRows({0, 0, 1}, {0, 1, 0}, {-1, 0, 0});
    camera.worldPosition = Vector3(1, 2, 3);
    SetImpostorMaterialCameraParameters(material, camera, *data);
    // Three entries come from the data and three from the camera; the unrelated vector set earlier
    // must not be counted.
    EXPECT_EQ(material.GetEntryCount(), 6);
    EXPECT_LT(material.FindPosition(kPropertyVector, ShaderPropertyName("_Unrelated").index), 0);
    ExpectVector(SheetVector(material, kImpostorCameraInfoName), Vector4(1, 2, 3, kPi), "position and angle");
    const uint32_t hash = material.GetHash();
    // Computing the hash again gives the same value only if the stored one already matched the
    // sheet's contents.
    EXPECT_EQ(material.UpdateHash(), hash) << "the hash was refreshed";
}

TEST(ImpostorFacingTest, TheRightVectorLiesInTheHorizontalPlaneAndGivesTheAngle)
{
    // For a view z axis (a, 0, b) the expected right vector is (-b, 0, a): the identity has z =
    // (0, 0, 1) and so gives (-1, 0, 0). A vertical z axis has no horizontal part to turn, so the
    // last case takes the view's x axis. The up vector lies in the horizontal plane as well.
    const struct
    {
        Matrix4x4 view;
        Vector3 right;
        Vector3 up;
        float angle;
        // The returned value may be negative, while the output angle is brought into one turn:
        // -0.5 pi becomes -0.5 pi + 2 pi = 1.5 pi.
        float unwrapped;
        const char* what;
    } cases[] = {
        {ViewFromRows({0, 0, -1}, {0, 1, 0}, {1, 0, 0}), {0, 0, 1}, {1, 0, 0}, 0, 0, "R = (0, 0, 1)"},
        {ViewFromRows({1, 0, 0}, {0, 1, 0}, {0, 0, -1}), {1, 0, 0}, {0, 0, -1}, 1.5f * kPi, -0.5f * kPi,
         "R = (1, 0, 0)"},
        {ViewFromRows({1, 0, 0}, {0, 1, 0}, {0, 0, 1}), {-1, 0, 0}, {0, 0, 1}, 0.5f * kPi, 0.5f * kPi,
         "the identity"},
        {ViewFromRows({1, 0, 0}, {0, 0, -1}, {0, 1, 0}), {1, 0, 0}, {0, 0, -1}, 1.5f * kPi, -0.5f * kPi,
         "along the up axis: the view's x axis"},
    };
    for (const auto& c : cases)
    {
        Vector3 right, up;
        // Starts outside the valid range, so an angle that is not written fails the check against
        // 0.
        float angle = -1;
        const float unwrapped = ComputeImpostorFacing(c.view, right, up, angle);
        ExpectNear(right, c.right);
        ExpectNear(up, c.up);
        EXPECT_NEAR(angle, c.angle, 1e-5f) << c.what;
        EXPECT_NEAR(unwrapped, c.unwrapped, 1e-5f) << c.what;
        EXPECT_GE(angle, 0.0f) << c.what;
        EXPECT_LT(angle, 2 * kPi) << c.what;
    }
}

TEST(ImpostorFacingTest, CameraVectorsSetTheKeywordAndAScopeRestoresOnlyWhenApplied)
{
    // The registry has to exist before the keyword's index is looked up.
    InitKeywordRegistry();
    const int32_t keyword = GetKeywordIndex(kImpostorFacingKeyword);
    KeywordSet keywords;
    BuiltinShaderValues values = {};
    // A value the facing code would not produce, so a restored slot can be told from a recomputed
    // one.
    const Vector4 before(9, 8, 7, 6);
    values.vectors[GetImpostorRightVectorSlot()] = before;
    values.vectors[GetImpostorCameraInfoVectorSlot()] = before;

    Matrix4x4 identity;
    identity.SetIdentity();
    const float result = SetImpostorCameraVectors(keywords, values, true, identity, Vector3(1, 2, 3));
    EXPECT_NEAR(result, 0.5f * kPi, 1e-5f);
    EXPECT_TRUE(keywords.IsEnabled(keyword));
    ExpectVector(values.vectors[GetImpostorRightVectorSlot()], Vector4(-1, 0, 0, 0), "right");
    ExpectVector(values.vectors[GetImpostorUpVectorSlot()], Vector4(0, 0, 1, 0), "up");
    ExpectVector(values.vectors[GetImpostorCameraInfoVectorSlot()], Vector4(1, 2, 3, 0.5f * kPi), "position");
    // The same call with false turns the keyword off, which is also the state the scope further
    // down has to return to.
    SetImpostorCameraVectors(keywords, values, false, identity, Vector3(1, 2, 3));
    EXPECT_FALSE(keywords.IsEnabled(keyword));

    // Not applied: ending puts nothing back.
    values.vectors[GetImpostorRightVectorSlot()] = before;
    {
        ImpostorCameraScope scope(keywords, values);
        // Changed inside the scope but without Apply, so nothing was saved and End has to leave it
        // alone.
        values.vectors[GetImpostorRightVectorSlot()] = Vector4(1, 1, 1, 1);
        scope.End();
    }
    ExpectVector(values.vectors[GetImpostorRightVectorSlot()], Vector4(1, 1, 1, 1), "unapplied scope");

    // A point light's shadow views: applied once with the identity at the light's position.
    values.vectors[GetImpostorRightVectorSlot()] = before;
    values.vectors[GetImpostorCameraInfoVectorSlot()] = before;
    {
        ImpostorCameraScope scope(keywords, values);
        scope.Apply(true, identity, Vector3(4, 5, 6));
        EXPECT_TRUE(keywords.IsEnabled(keyword));
        ExpectVector(values.vectors[GetImpostorCameraInfoVectorSlot()], Vector4(4, 5, 6, 0.5f * kPi), "light");
        // Ending explicitly lets the test see the applied state drop while the scope object still
        // exists.
        scope.End();
        EXPECT_FALSE(scope.IsApplied());
    }
    EXPECT_FALSE(keywords.IsEnabled(keyword));
    ExpectVector(values.vectors[GetImpostorRightVectorSlot()], before, "restored right");
    ExpectVector(values.vectors[GetImpostorCameraInfoVectorSlot()], before, "restored position");
}

TEST_F(ImpostorDrawingTest, RenderersAndTerrainNodesOfTwoAssetsDrawInOneBatchPerAssetPerView)
{
    const InstanceId material = Make<StandInMaterial>()->GetInstanceId();
    ImpostorAsset* assets[2] = {MakeAsset(), MakeAsset()};
    for (ImpostorAsset* asset : assets)
    {
        // The outline is written straight into the block, which is possible because nobody else
        // holds the new asset's data yet.
        FillQuadOutline(*asset->GetData());
        asset->SetQuadHeight(1.0f);
        asset->SetMaterial(material);
    }
    DrawNodeQueue queue;
    for (int i = 0; i < 100; ++i)
    {
        auto* renderer = Make<ImpostorRenderer>();
        MakeNode()->AddComponent(renderer);
        TransformOf(renderer->GetEntity())->SetLocalPosition(Vector3(float(i), 0, 0));
        // The assets alternate, so neighbouring nodes differ in data and a batch has to gather
        // every second node.
        renderer->SetAsset(assets[i % 2]->GetInstanceId());
        ASSERT_GE(renderer->FillDrawNode(queue, 0.0f), 0);
    }
    // Terrain trees fill the same data with no renderer and a kind of 9 or above.
    for (int i = 0; i < 10; ++i)
    {
        const uint32_t index = queue.AppendNode();
        DrawNode& node = queue.GetNode(index);
        node.worldMatrix.SetIdentity();
        // Element 12 is the x translation, which puts the trees at 100 to 109, beyond the
        // renderers at 0 to 99.
        node.worldMatrix[12] = float(100 + i);
        node.typeWord = 9;
        auto* data = static_cast<ImpostorDrawData*>(queue.AllocateScratch(uint32_t(sizeof(ImpostorDrawData))));
        *data = {assets[0]->RetainData(), 1.0f, 1.0f, 0.0f, 0.0f, 0};
        node.customData = data;
        node.cleanupCallback = &ReleaseImpostorNode;
    }
    std::vector<BatchItem> items;
    for (uint32_t i = 0; i < queue.GetNodeCount(); ++i)
        items.push_back({i, 0});
    // The request points into the vector's storage, so items must not grow once this is built.
    const BatchDrawRequest request{items.data(), int32_t(items.size()), false, nullptr};

    InitKeywordRegistry();
    KeywordSet keywords;
    BuiltinShaderValues& values = device.GetBuiltinValues();
    const uint32_t channels = kImpostorChannelMask;
    // The camera, then a spot light's shadow view inside a scope.
    SetImpostorCameraVectors(keywords, values, true, ViewFromRows({1, 0, 0}, {0, 1, 0}, {0, 0, 1}), Vector3(0, 1, -10));
    DrawImpostorNodes(queue.nodes.data(), request, &channels);
    {
        ImpostorCameraScope scope(keywords, values);
        scope.Apply(false, ViewFromRows({0, 0, -1}, {0, 1, 0}, {1, 0, 0}), Vector3(0, 0, 0));
        // The same nodes are drawn a second time, so drawing must not release their data; that
        // waits until the queue is cleared.
        DrawImpostorNodes(queue.nodes.data(), request, &channels);
    }
    ASSERT_EQ(device.draws.size(), 4u);
    for (int view = 0; view < 2; ++view)
    {
        // The first asset has 50 renderers and 10 trees, and its batch comes first because node 0
        // uses it. Each view adds two draws, so the second view starts at draw 2.
        EXPECT_EQ(device.draws[size_t(view * 2)].instanceX.size(), 60u) << "50 renderers and 10 trees";
        EXPECT_EQ(device.draws[size_t(view * 2 + 1)].instanceX.size(), 50u);
    }
    EXPECT_TRUE(keywords.IsEnabled(GetKeywordIndex(kImpostorFacingKeyword))) << "the scope restored the camera's";
    queue.Clear();
    for (ImpostorAsset* asset : assets)
        EXPECT_EQ(asset->GetData()->GetRefCount(), 1);
}
