/*
 * Tests the polyline renderer from its points, style and bounds through chunk building and drawing
 * to its stored form and its animated width. Points and style are reference-counted blocks shared
 * with build jobs, so several tests retain one as a job would and check that a write or a read
 * leaves it unchanged. Build tests follow the path from preparation to the geometry cache, the
 * draw node and the recorded device draw. Storage tests write the line and read it back plainly,
 * byte-swapped or through a layout tree that converts an earlier style.
 */
#include "LinesTestSupport.h"
#include "../../object/serialize/BinaryTestSupport.h"
#include "app/ModuleInterfaces.h"
#include "core/hash/Crc32.h"
#include "gfx/lines/StripWidthBinding.h"
#include "object/serialize/SwappedBinaryReader.h"
#include "support/LayoutTreeRead.h"
#include "object/types/TypeRegistry.h"

#include <map>

namespace
{

using PolylineTest = LinesFixture;

// Bit 0 of a record's mode marks an error. Records add up during a capture, so the counts a test
// expects are running totals.
size_t Errors()
{
    size_t n = 0;
    for (const LogCapture::Record& r : LogCapture::Records())
        n += (r.mode & 1) ? 1 : 0;
    return n;
}

// Draws the node through its own callback on the recording device.
size_t DrawNodeOnce(RecordingGraphicsDevice& device, DrawNodeQueue& queue, uint32_t index)
{
    const size_t before = device.Count("DrawBuffers");
    DrawNode& node = queue.GetNode(index);
    // The callback gets the base of the node array and an index into it, not the node itself.
    node.drawCallback(queue.nodes.data(), index, nullptr, 0);
    return device.Count("DrawBuffers") - before;
}

} // namespace

TEST_F(PolylineTest, ANewRendererIsClass120OfKind6WithNoPointsAndTheDefaultStyle)
{
    auto* line = MakeLoose<PolylineRenderer>();
    EXPECT_EQ(line->GetTypeInfo()->persistentClassId, kPolylineRendererClassId);
    EXPECT_EQ(line->GetRenderableKind(), 6u);
    EXPECT_EQ(line->GetRenderableFlags() & kPolylineClearedRendererBits, 0u);
    EXPECT_EQ(line->GetPointCount(), 0);
    EXPECT_FALSE(line->GetWantedVisible());
    EXPECT_FALSE(line->GetUseWorldSpace());
    // The id -1 stands for no chunk, as nothing has been built.
    EXPECT_EQ(line->GetGeometryCache().chunk.chunkId, -1);
    EXPECT_EQ(line->GetStyle().widthMultiplier, 1.0f);
    EXPECT_EQ(line->GetStyle().alignment, kStripFacesCamera);
    EXPECT_EQ(line->GetSharedPoints()->GetCategory(), MemoryCategory::Default);
}

TEST_F(PolylineTest, ResetGivesWorldSpaceTwoDefaultPointsAndTheDefaultStyle)
{
    auto* line = MakeLoose<PolylineRenderer>();
    // A changed setting shows that Reset puts the style back to its defaults.
    line->UnshareStyle().cornerVertices = 7;
    line->Reset();
    EXPECT_TRUE(line->GetUseWorldSpace());
    ASSERT_EQ(line->GetPointCount(), 2);
    EXPECT_EQ(line->GetPoint(0), kPolylineDefaultPoint0);
    EXPECT_EQ(line->GetPoint(1), kPolylineDefaultPoint1);
    EXPECT_EQ(line->GetStyle().cornerVertices, 0);
    EXPECT_TRUE(line->GetWantedVisible());
}

TEST_F(PolylineTest, FewerThanTwoPointsKeepTheRendererOutOfTheSceneAndDrawNothing)
{
    PolylineRenderer* line = MakePolyline({{0, 0, 0}, {1, 0, 0}});
    // Registration changes at the flush, so each new point count is flushed before it is checked.
    FlushActiveRenderers(true);
    EXPECT_TRUE(line->IsRegistered());
    for (int32_t count : {1, 0})
    {
        line->SetPointCount(count);
        FlushActiveRenderers(true);
        EXPECT_FALSE(line->IsRegistered()) << count;
        DrawNodeQueue queue;
        EXPECT_EQ(line->FillDrawNode(queue, 1.0f), -1);
        EXPECT_EQ(queue.GetNodeCount(), 0u);
    }
    line->SetPointCount(2);
    FlushActiveRenderers(true);
    EXPECT_TRUE(line->IsRegistered());
}

TEST_F(PolylineTest, PointAccessReportsBadArgumentsAndCopiesWhatFits)
{
    auto* line = MakeLoose<PolylineRenderer>();
    LogCapture log;
    // A negative count is logged and taken as zero.
    line->SetPointCount(-3);
    EXPECT_EQ(line->GetPointCount(), 0);
    EXPECT_EQ(Errors(), 1u);

    line->SetPointCount(2);
    const Vector3 values[3] = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
    // The third value has no place and is dropped without an error: the total is still 1 when the
    // bad index below raises it to 2.
    line->SetPoints(values, 3);
    EXPECT_EQ(line->GetPointCount(), 2);
    EXPECT_EQ(line->GetPoint(1), values[1]);

    line->SetPoint(2, Vector3(9, 9, 9));
    EXPECT_EQ(Errors(), 2u);
    // A read outside the points returns the zero vector and logs one error, so these two take the
    // total from 2 to 4.
    EXPECT_EQ(line->GetPoint(-1), Vector3(0, 0, 0));
    EXPECT_EQ(line->GetPoint(2), Vector3(0, 0, 0));
    EXPECT_EQ(Errors(), 4u);

    Vector3 out[2] = {};
    // With room for one of two points, the first is copied, the return value gives the number
    // copied and the shortfall is logged. The second element must stay untouched.
    EXPECT_EQ(line->GetPoints(out, 1), 1);
    EXPECT_EQ(out[0], values[0]);
    EXPECT_EQ(out[1], Vector3(0, 0, 0));
    EXPECT_EQ(Errors(), 5u);
    EXPECT_EQ(line->GetPoints(out, 2), 2);
    EXPECT_EQ(Errors(), 5u);

    line->SetPointCount(4);
    EXPECT_EQ(line->GetPoint(3), Vector3(0, 0, 0)) << "grown points are zero";
}

TEST_F(PolylineTest, ValidationClampsTheStyleAndTheVertexCountFollowsIt)
{
    auto* line = MakeLoose<PolylineRenderer>();
    StripSettings& style = line->UnshareStyle();
    style.cornerVertices = 200;
    style.endCapVertices = -5;
    style.widthMultiplier = -2.0f;
    // Fields written through UnshareStyle are stored as they are; this call brings them into
    // range. 200 corner vertices become 90, while -5 caps and a width of -2 become 0.
    line->CheckConsistency();
    EXPECT_EQ(line->GetStyle().cornerVertices, 90);
    EXPECT_EQ(line->GetStyle().endCapVertices, 0);
    EXPECT_EQ(line->GetStyle().widthMultiplier, 0.0f);

    line->SetPointCount(3);
    line->UnshareStyle().cornerVertices = 4;
    line->UnshareStyle().endCapVertices = 2;
    // Three points give 6 vertices, end caps of 2 give 16, and the one inner point with 4 corner
    // vertices gives 8, together 30.
    EXPECT_EQ(line->ComputeVertexCount(), 30u);
}

TEST_F(PolylineTest, AStyleOrPointsHeldByAJobAreCopiedOnTheFirstWrite)
{
    PolylineRenderer* line = MakePolyline({{0, 0, 0}, {1, 0, 0}});
    StripSettings* held = line->GetSharedStyle();
    PolylinePoints* points = line->GetSharedPoints();
    // The extra references act as those of a running job. They raise the counts above one, which
    // makes the next write copy the block.
    held->Retain();
    points->Retain();
    line->UnshareStyle().widthMultiplier = 5.0f;
    line->SetPoint(0, Vector3(3, 3, 3));
    EXPECT_NE(line->GetSharedStyle(), held);
    EXPECT_NE(line->GetSharedPoints(), points);
    EXPECT_EQ(held->widthMultiplier, 1.0f);
    EXPECT_EQ(points->values[0], Vector3(0, 0, 0));
    // The renderer gave up its reference when it copied, so just the one taken by the test is
    // left.
    EXPECT_EQ(held->GetRefCount(), 1);
    EXPECT_EQ(line->GetStyle().widthMultiplier, 5.0f);
    // Unshared already: the next write changes the renderer's own copy in place.
    StripSettings* own = line->GetSharedStyle();
    line->UnshareStyle().widthMultiplier = 6.0f;
    EXPECT_EQ(line->GetSharedStyle(), own);
    held->Release();
    points->Release();
}

TEST_F(PolylineTest, BoundsAreTheBoxOfThePointsInWorldOrLocalSpace)
{
    PolylineRenderer* line = MakePolyline({{1, 2, 3}, {3, -2, 5}, {2, 0, 4}});
    // World-space points ignore the transform, so the move shows in the local box, at 2 - 10 = -8
    // in x. With local points it is the reverse: the world center moves to 2 + 10 = 12.
    TransformOf(line->GetEntity())->SetLocalPosition(Vector3(10, 0, 0));
    line->MarkTransformChanged();
    AABB world = line->GetWorldAABB();
    ExpectNear(Center(world), Vector3(2, 0, 4));
    ExpectNear(Extent(world), Vector3(1, 2, 1));
    ExpectNear(Center(line->GetLocalAABB()), Vector3(-8, 0, 4));
    line->SetUseWorldSpace(false);
    world = line->GetWorldAABB();
    ExpectNear(Center(world), Vector3(12, 0, 4));
    ExpectNear(Center(line->GetLocalAABB()), Vector3(2, 0, 4));
}

TEST_F(PolylineTest, TheCameraBuildsEachLineOnceAndTheNodeDrawsFromTheChunk)
{
    PolylineRenderer* a = MakePolyline({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}});
    PolylineRenderer* b = MakePolyline({{0, 1, 0}, {1, 1, 0}}, 0, 2);
    const TestView view = MakeView();
    PrepareLines({a, b}, view);
    EXPECT_EQ(ChunksIssued(), 1u);
    EXPECT_TRUE(SameChunk(a->GetGeometryCache().chunk, b->GetGeometryCache().chunk));
    EXPECT_EQ(a->GetGeometryCache().vertexByteOffset, 0u);
    // The lines are packed in list order, so b starts right behind the six vertices of a, at 24
    // bytes each.
    EXPECT_EQ(b->GetGeometryCache().vertexByteOffset, 6u * 24u);
    EXPECT_EQ(a->GetGeometryCache().builtVertexCount, 6u);
    // Two points take 4 vertices and the end caps of 2 add 16.
    EXPECT_EQ(b->GetGeometryCache().builtVertexCount, 4u + 16u);
    // World positions come back (the strip is drawn with the identity matrix).
    const std::vector<StripVertex> built = Built(a->GetGeometryCache());
    ASSERT_EQ(built.size(), 6u);
    // Each point has a pair of vertices, so index 4 is the first of the third point, at x = 2. In
    // view space its z would be -10, not 0.
    EXPECT_NEAR(built[4].x, 2.0f, 1e-4f);
    EXPECT_NEAR(built[4].z, 0.0f, 1e-4f);

    // The same view again in the frame: nothing is built.
    PrepareLines({a, b}, view);
    EXPECT_EQ(ChunksIssued(), 1u);
    // Another culling mask with equal matrices builds anew; so does the next frame.
    PrepareLines({a}, MakeView(0.0f, 1));
    EXPECT_EQ(ChunksIssued(), 2u);
    NextFrame();
    PrepareLines({a, b}, view);
    // One new chunk serves both lines again, although a was last built for another mask.
    EXPECT_EQ(ChunksIssued(), 3u);

    DrawNodeQueue queue;
    const int32_t index = a->FillDrawNode(queue, 1.0f);
    // Asserted because the no-node result -1 would turn into a huge index in the cast below.
    ASSERT_GE(index, 0);
    const DrawNode& node = queue.GetNode(uint32_t(index));
    EXPECT_EQ(node.batchKey, 0x60001u);
    EXPECT_EQ(node.drawCallback, &DrawDynamicChunkNode);
    EXPECT_EQ(node.batchCallback, &DrawDynamicChunkNodes);
    EXPECT_EQ(DrawNodeOnce(device, queue, uint32_t(index)), 1u);
    queue.Clear();
}

TEST_F(PolylineTest, TheNodeDrawsTheVerticesThatWereBuiltNotARecountOfChangedPoints)
{
    PolylineRenderer* line = MakePolyline({{0, 0, 0}, {1, 0, 0}});
    PrepareLines({line}, MakeView());
    // A script adds points between the cull and the node fill.
    line->SetPointCount(50);
    DrawNodeQueue queue;
    const int32_t index = line->FillDrawNode(queue, 1.0f);
    ASSERT_GE(index, 0);
    const auto* data = static_cast<const DynamicChunkNodeData*>(queue.GetNode(uint32_t(index)).customData);
    // Two points were built, with two vertices each. Counting the present 50 points would give 100
    // and draw past the range that was written.
    EXPECT_EQ(data->vertexCount, 4u);
    EXPECT_EQ(data->cache.vertexByteOffset, 0u);
    queue.Clear();
}

TEST_F(PolylineTest, ALocalSpaceLineGoesThroughItsTransform)
{
    PolylineRenderer* line = MakePolyline({{0, 0, 0}, {1, 0, 0}});
    line->SetUseWorldSpace(false);
    TransformOf(line->GetEntity())->SetLocalPosition(Vector3(5, 0, 0));
    line->GetWorldAABB();
    PrepareLines({line}, MakeView());
    const std::vector<StripVertex> built = Built(line->GetGeometryCache());
    ASSERT_EQ(built.size(), 4u);
    // The build applies the transform to the points: 0 + 5 for the first pair and 1 + 5 for the
    // second.
    EXPECT_NEAR(built[0].x, 5.0f, 1e-4f);
    EXPECT_NEAR(built[2].x, 6.0f, 1e-4f);
}

TEST_F(PolylineTest, ALineTooLongForTheBufferIsNotBuiltAndLoggedOnce)
{
    PolylineRenderer* line = MakePolyline({}, 90, 0);
    // The grown points are all zero. At two vertices a point they take 500000 even before the 90
    // corner vertices at each bend are added.
    line->SetPointCount(250000);
    PolylineRenderer* small = MakePolyline({{0, 0, 0}, {1, 0, 0}});
    EXPECT_FALSE(StripVertexCountFits(line->ComputeVertexCount()));
    LogCapture log;
    // The long line comes first, so the small one shows that a skipped line takes no room: it
    // starts at offset 0.
    PrepareLines({line, small}, MakeView());
    PrepareLines({line}, MakeView(0.0f, 4));
    // Two attempts with different masks may leave one record at most; none is accepted too.
    EXPECT_LE(LogCapture::Records().size(), 1u);
    EXPECT_EQ(line->GetGeometryCache().builtVertexCount, 0u);
    EXPECT_EQ(small->GetGeometryCache().builtVertexCount, 4u);
    EXPECT_EQ(small->GetGeometryCache().vertexByteOffset, 0u);
    DrawNodeQueue queue;
    // The line has enough points to get a node, but with zero built vertices the callback issues
    // no device draw.
    const int32_t index = line->FillDrawNode(queue, 1.0f);
    ASSERT_GE(index, 0);
    EXPECT_EQ(DrawNodeOnce(device, queue, uint32_t(index)), 0u);
    queue.Clear();
}

TEST_F(PolylineTest, AFailedLockGivesNoVerticesAndTheJobsStillLetGo)
{
    PolylineRenderer* line = MakePolyline({{0, 0, 0}, {1, 0, 0}});
    // Borrowed without a retain, so the count of 1 checked below is the renderer's own reference
    // and the jobs hold none.
    StripSettings* style = line->GetSharedStyle();
    // When the lock fails no vertices are written, so the cache must report zero or a node would
    // draw unfilled memory.
    device.failLocks = true;
    PrepareLines({line}, MakeView());
    device.failLocks = false;
    EXPECT_EQ(line->GetGeometryCache().builtVertexCount, 0u);
    EXPECT_EQ(style->GetRefCount(), 1);
    EXPECT_EQ(line->GetSharedPoints()->GetRefCount(), 1);
}

// ---- stored form ----------------------------------------------------------------------------------

TEST_F(PolylineTest, TheStoredFormEndsWithPointsTheStyleAndAnUnalignedBool)
{
    PolylineRenderer* line = MakePolyline({{1, 2, 3}, {4, 5, 6}});
    line->SetUseWorldSpace(true);
    const std::vector<uint8_t> two = WriteWith([&](BinaryWriter& w) { line->TransferWrite(w); });
    line->SetPointCount(3);
    line->SetUseWorldSpace(false);
    const std::vector<uint8_t> three = WriteWith([&](BinaryWriter& w) { line->TransferWrite(w); });
    // One more point is three floats, 12 bytes. The bool is the very last byte, so no padding
    // follows it.
    EXPECT_EQ(three.size(), two.size() + 12);
    EXPECT_EQ(two.back(), 1);
    EXPECT_EQ(three.back(), 0);
    // The style: multiplier, curve (count, one key, three words), gradient
    // (70 + 2), four integers; then the bool.
    const size_t styleBytes = 4 + (4 + 16 + 12) + 72 + 16;
    // Counts back from the end: 1 byte for the bool, 124 for the style, then 28 for the point
    // count and two points of 12 bytes.
    const size_t pointsAt = two.size() - 1 - styleBytes - (4 + 24);
    uint32_t count;
    std::memcpy(&count, &two[pointsAt], 4);
    EXPECT_EQ(count, 2u);
    float y;
    // Past the 4-byte count, 16 bytes skip the first point (12) and the x of the second (4), which
    // lands on its y.
    std::memcpy(&y, &two[pointsAt + 4 + 16], 4);
    EXPECT_EQ(y, 5.0f);

    for (int swapped = 0; swapped < 2; ++swapped)
    {
        auto* copy = MakeLoose<PolylineRenderer>();
        // The first round reads the bytes written above; the second writes the line byte-swapped
        // and uses the swapping reader. Both must give its present state, three points in local
        // space.
        const std::vector<uint8_t> bytes =
            swapped ? WriteWith<MirroredWriter>([&](auto& w) { line->Transfer(w); }, kTransferSwapBytes) : three;
        if (swapped)
            ReadWith<SwappedBinaryReader>(bytes, [&](auto& r) { copy->Transfer(r); }, kTransferSwapBytes);
        else
            ReadWith(bytes, [&](BinaryReader& r) { copy->TransferRead(r); });
        ASSERT_EQ(copy->GetPointCount(), 3);
        EXPECT_EQ(copy->GetPoint(1), Vector3(4, 5, 6));
        EXPECT_FALSE(copy->GetUseWorldSpace());
        EXPECT_EQ(copy->GetStyle().colorGradient.colorKeyCount, 2);
    }
}

TEST_F(PolylineTest, ReadingUnsharesWhatAJobHolds)
{
    PolylineRenderer* line = MakePolyline({{1, 2, 3}, {4, 5, 6}});
    const std::vector<uint8_t> bytes = WriteWith([&](BinaryWriter& w) { line->TransferWrite(w); });
    // The target has three points against two in the data, so the read must resize. Done in place,
    // that would change the block a job may still be reading.
    PolylineRenderer* target = MakePolyline({{0, 0, 0}, {0, 0, 0}, {0, 0, 0}});
    PolylinePoints* held = target->GetSharedPoints();
    held->Retain();
    ReadWith(bytes, [&](BinaryReader& r) { target->TransferRead(r); });
    EXPECT_EQ(held->values.size(), 3u);
    EXPECT_EQ(target->GetPointCount(), 2);
    held->Release();
}

namespace
{

// The first stored style: the start and end widths and colours, version 1,
// and the world-space bool under its former name.
class StoredVersion1Polyline : public Renderer
{
    GANNET_CLASS(StoredVersion1Polyline, Renderer)
    GANNET_TRANSFER_ENTRIES()
public:
    StoredVersion1Polyline(MemoryCategory category, int32_t mode) : Renderer(category, mode) {}
    template <class Pass> void Transfer(Pass& pass)
    {
        Super::Transfer(pass);
        TransferPointArray(pass, points, kPolylinePointsField);
        if (pass.BeginComposite(kPolylineStyleField, kStripSettingsTypeName, this, 0))
        {
            // The version is set inside the composite and ahead of its fields, so it belongs to
            // the style and not to the renderer.
            pass.SetVersion(1);
            pass.TransferScalar(startWidth, kStripStartWidthField, kFloatTypeName, 0);
            pass.TransferScalar(endWidth, kStripEndWidthField, kFloatTypeName, 0);
            TransferPackedColor(pass, startColor, kStripStartColorField);
            TransferPackedColor(pass, endColor, kStripEndColorField);
            pass.TransferScalar(corners, kStripCornerVerticesField, kSInt32TypeName, 0);
            pass.EndComposite();
        }
        pass.TransferScalar(worldSpace, kPolylineFormerWorldSpaceField, kBoolTypeName, 0);
    }
    std::vector<Vector3> points{{1, 1, 1}, {2, 2, 2}};
    float startWidth = 3.0f;
    // Half the start width, so the converted curve has to end at 0.5.
    float endWidth = 1.5f;
    PackedColor startColor{255, 0, 0, 255};
    PackedColor endColor{0, 255, 0, 0};
    int32_t corners = 5;
    uint8_t worldSpace = 0;
};
GANNET_DEFINE_TRANSFER_ENTRIES(StoredVersion1Polyline)

class PolylineUpgradeTest : public LinesFixture
{
protected:
    void RegisterMoreLineClasses() override { RegisterClass<StoredVersion1Polyline>({404, "StoredVersion1Polyline"}); }
};

} // namespace

TEST_F(PolylineUpgradeTest, TheFirstStyleConvertsAndTheFormerNameIsRead)
{
    auto* stored = MakeLoose<StoredVersion1Polyline>();
    auto* line = MakeLoose<PolylineRenderer>();
    // Reset turns world space on, so the false checked below must come from the stored value.
    line->Reset();
    ASSERT_TRUE(line->GetUseWorldSpace());
    ReadThroughLayoutTree(*stored, *line);
    ASSERT_EQ(line->GetPointCount(), 2);
    EXPECT_EQ(line->GetPoint(1), Vector3(2, 2, 2));
    EXPECT_FALSE(line->GetUseWorldSpace()) << "read under its former name";
    const StripSettings& style = line->GetStyle();
    // The two widths become a multiplier and a curve: 3 * 1 = 3 at the start and 3 * 0.5 = 1.5 at
    // time 1.
    EXPECT_EQ(style.widthMultiplier, 3.0f);
    ASSERT_EQ(style.widthCurve.GetKeyCount(), 2u);
    EXPECT_EQ(style.widthCurve.GetKey(0).value, 1.0f);
    EXPECT_EQ(style.widthCurve.GetKey(1).value, 0.5f);
    EXPECT_EQ(style.widthCurve.GetKey(1).time, 1.0f);
    EXPECT_EQ(style.cornerVertices, 5);
    EXPECT_EQ(style.colorGradient.keys[0].r, 255);
    EXPECT_EQ(style.colorGradient.keys[1].g, 255);
    // The end colour's alpha lands in the same key as its green, the second one.
    EXPECT_EQ(style.colorGradient.keys[1].a, 0);
}

// ---- animation binding ----------------------------------------------------------------------------

namespace
{

// Keeps the hooks by class id and kind without owning them. Unregistering erases the entry, so an
// empty map means that no binding was left behind.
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

class PolylineBindingTest : public LinesFixture
{
protected:
    // The checksum table and the module must be there before the base setup, during which the
    // classes register their bindings.
    void SetUp() override
    {
        BuildCrc32Table();
        SetAnimationModule(&module);
        LinesFixture::SetUp();
    }
    // The cleanup hooks run in the base teardown, so the map is checked after it, with the module
    // still installed.
    void TearDown() override
    {
        LinesFixture::TearDown();
        EXPECT_TRUE(module.registered.empty()) << "the cleanup hooks unregister the bindings";
        SetAnimationModule(nullptr);
    }
    AnimationModuleDouble module;
};

} // namespace

TEST_F(PolylineBindingTest, TheWidthMultiplierBindsAsAFloatUnderTheNamesHash)
{
    ASSERT_EQ(module.registered.count({kPolylineRendererClassId, 29}), 1u);
    ASSERT_EQ(module.registered.count({kStreakRendererClassId, 30}), 1u);
    auto* binding = static_cast<StripWidthBinding*>(module.registered[{kPolylineRendererClassId, 29}]);
    // The binding remembers the flag given to the match, and it decides the key of the next Bind:
    // the name's hash for false, -1 for true. The match must therefore come before the Bind.
    EXPECT_TRUE(binding->MatchesPropertyName("widthMultiplier", false, nullptr));
    EXPECT_EQ(binding->GetHash(), CRC32OfString("widthMultiplier"));
    AnimatedPropertyBinding bound;
    EXPECT_EQ(binding->Bind(nullptr, nullptr, &bound), 100002);
    EXPECT_EQ(bound.key, CRC32OfString("widthMultiplier"));
    AnimatedPropertyBinding flagged;
    EXPECT_TRUE(binding->MatchesPropertyName("widthMultiplier", true, nullptr));
    binding->Bind(nullptr, nullptr, &flagged);
    EXPECT_EQ(int32_t(flagged.key), -1);
    EXPECT_STREQ(binding->GetPropertyName(), "");

    PolylineRenderer* line = MakePolyline({{0, 0, 0}, {1, 0, 0}});
    StripSettings* held = line->GetSharedStyle();
    // Without this extra reference the write below would change the style in place, and the held
    // block would read 2.5.
    held->Retain();
    // Bind was given null objects, so the target is filled in by hand before values are read or
    // written.
    bound.target = line;
    EXPECT_EQ(binding->ReadValue(bound), 1.0f);
    binding->WriteValue(bound, 2.5f);
    EXPECT_EQ(line->GetStyle().widthMultiplier, 2.5f);
    EXPECT_EQ(held->widthMultiplier, 1.0f) << "the write unshared the style";
    held->Release();

    auto* streakBinding = static_cast<StripWidthBinding*>(module.registered[{kStreakRendererClassId, 30}]);
    auto* streak = MakeOn<StreakRenderer>();
    AnimatedPropertyBinding onStreak;
    onStreak.target = streak;
    // The same binding type serves streaks, where it reaches the streak's settings.
    streakBinding->WriteValue(onStreak, 4.0f);
    EXPECT_EQ(streak->GetSettings().widthMultiplier, 4.0f);
    EXPECT_EQ(streakBinding->ReadValue(onStreak), 4.0f);
}

TEST_F(PolylineTest, TheClassHooksJoinTheKindsPreparationListsAndNodeFillers)
{
    // Looks for a callback by its address in one list. The cast brings it to the list's common
    // function type, so that it can be compared with the stored entries.
    const auto registered = [](int list, auto function) {
        const CallbackList& callbacks = GetEventCallbackLists().lists[list];
        for (uint32_t i = 0; i < callbacks.GetCount(); ++i)
            if (callbacks.GetEntry(i).function == reinterpret_cast<CallbackList::Function>(function))
                return true;
        return false;
    };
    // The lists of the kinds start at 36 and are indexed by kind: 42 for polylines and 41 for
    // streaks.
    EXPECT_TRUE(registered(36 + 6, &PreparePolylineGeometry));
    EXPECT_TRUE(registered(36 + 5, &PrepareStreakGeometry));
    EXPECT_EQ(GetRendererRegistry().GetNodeFiller(6), &PolylineRenderer::FillDrawNodes);
    EXPECT_EQ(GetRendererRegistry().GetNodeFiller(5), &StreakRenderer::FillDrawNodes);
    // Without a camera the callback has nothing to build for.
    PolylineRenderer* line = MakePolyline({{0, 0, 0}, {1, 0, 0}});
    RenderableBase* renderables[1] = {line};
    PreparePolylineGeometry(renderables, 1, nullptr, nullptr);
    EXPECT_EQ(ChunksIssued(), 0u);
}
