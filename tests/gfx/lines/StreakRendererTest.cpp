/*
 * Drives a streak renderer with a hand-set clock: a test moves the entity, calls Update with a
 * time, then reads the recorded points, the ring indices, the box or the built vertices. A move
 * marks a point as pending and the following Update records it, so the two calls go in that order.
 * Tests that look at drawn geometry call PrepareStreaks after the Update and before they read the
 * draw node or the vertices. The last part writes an older stored layout with a small class of its
 * own and reads it into the current renderer to check the conversion.
 */
#include "LinesTestSupport.h"
#include "../../object/serialize/BinaryTestSupport.h"
#include "app/DeferredCallQueue.h"
#include "resources/objects/ObjectDestruction.h"
#include "object/ManagerTable.h"
#include "support/LayoutTreeRead.h"

namespace
{

class StreakTest : public LinesFixture
{
protected:
    // A loaded-looking streak (no Reset) on a new active entity at the position.
    StreakRenderer* MakeStreak(const Vector3& at = Vector3(0, 0, 0), float lifetime = 10.0f)
    {
        // The position is set before the streak exists, so this placement does not count as a
        // move: a first Update with no later move records nothing.
        Entity* entity = MakeNode();
        TransformOf(entity)->SetLocalPosition(at);
        entity->Activate();
        auto* streak = MakeOn<StreakRenderer>(entity);
        streak->SetLifetime(lifetime);
        return streak;
    }
    // Calls the handler directly besides setting the position, so tests built on this helper do
    // not depend on the transform's message, which has its own test below. Asking twice still
    // gives one point, since the point itself is recorded in the next Update.
    static void MoveTo(StreakRenderer* streak, const Vector3& at)
    {
        TransformOf(streak->GetEntity())->SetLocalPosition(at);
        streak->OnTransformMoved();
    }
    // UpdateBeforeRender takes no time, so the clock has to be set first. It keeps its last value
    // until the next call, and a test may set it back.
    static void Update(StreakRenderer* streak, double now)
    {
        Now() = now;
        streak->UpdateBeforeRender();
    }
    // Copies the points out by live index so that a test can compare the whole path at once; index
    // 0 is the oldest point.
    static std::vector<Vector3> Live(StreakRenderer* streak)
    {
        std::vector<Vector3> out;
        for (int32_t i = 0; i < streak->GetPointCount(); ++i)
            out.push_back(streak->GetLivePoint(i).position);
        return out;
    }
};

} // namespace

TEST_F(StreakTest, ANewStreakIsClass96OfKind5WithAnEmptyRingAndBox)
{
    auto* streak = MakeLoose<StreakRenderer>();
    EXPECT_EQ(streak->GetTypeInfo()->persistentClassId, kStreakRendererClassId);
    EXPECT_EQ(streak->GetRenderableKind(), 5u);
    EXPECT_EQ(streak->GetBoxProbeMode(), 0u);
    EXPECT_EQ(streak->GetProbeUsage(), 0u);
    EXPECT_EQ(streak->GetMotionVectorMode(), 1u) << "only the two probe modes start at 0";
    EXPECT_EQ(streak->GetPointCount(), 0);
    EXPECT_EQ(streak->GetRingSize(), 0);
    EXPECT_FALSE(streak->IsPointPending());
    // Zero because no Reset ran on this object; Reset would set kStreakDefaultLifetime, as the
    // next test checks.
    EXPECT_EQ(streak->GetLifetime(), 0.0f);
    EXPECT_EQ(streak->GetGeometryCache().chunk.chunkId, -1);
    const AABB box = streak->GetWorldAABB();
    ExpectNear(Center(box), Vector3(0, 0, 0));
    ExpectNear(Extent(box), Vector3(0, 0, 0));
    DrawNodeQueue queue;
    // Without points there is no strip to draw, and -1 is returned in place of a node index.
    EXPECT_EQ(streak->FillDrawNode(queue, 1.0f), -1);
}

TEST_F(StreakTest, TheFirstPointComesAtTheFirstUpdateAfterAMoveAndDrawsUntilItExpires)
{
    StreakRenderer* streak = MakeStreak(Vector3(1, 0, 0), 2.0f);
    Update(streak, 0.0);
    EXPECT_EQ(streak->GetPointCount(), 0) << "nothing moved yet";
    MoveTo(streak, Vector3(2, 0, 0));
    Update(streak, 0.5);
    ASSERT_EQ(streak->GetPointCount(), 1);
    EXPECT_EQ(streak->GetLivePoint(0).position, Vector3(2, 0, 0));
    // The point carries the time of the Update that recorded it. 0.5 is exact as a float, so
    // comparing for equality is sound here.
    EXPECT_EQ(streak->GetLivePoint(0).time, 0.5f);
    // Two vertices for each position of the strip: one recorded point and the current position
    // give 2 * 2 = 4.
    EXPECT_EQ(streak->ComputeVertexCount(), 4u) << "n = 2 with the current position";
    PrepareStreaks({streak}, MakeView());
    DrawNodeQueue queue;
    const int32_t index = streak->FillDrawNode(queue, 1.0f);
    ASSERT_GE(index, 0);
    EXPECT_EQ(queue.GetNode(uint32_t(index)).batchKey, 0x50001u);
    EXPECT_EQ(static_cast<const DynamicChunkNodeData*>(queue.GetNode(uint32_t(index)).customData)->vertexCount, 4u);
    queue.Clear();
    // The point dates from 0.5 and the lifetime is 2, so at 2.5 its age equals the lifetime and it
    // stays; at 2.5001 it is older and goes.
    Update(streak, 2.5);
    EXPECT_EQ(streak->GetPointCount(), 1) << "expiry is strictly later than the lifetime";
    Update(streak, 2.5001);
    EXPECT_EQ(streak->GetPointCount(), 0);
    EXPECT_EQ(streak->FillDrawNode(queue, 1.0f), -1);

    StreakRenderer* reset = MakeStreak(Vector3(4, 0, 0));
    reset->Reset();
    EXPECT_EQ(reset->GetLifetime(), kStreakDefaultLifetime);
    // No move comes before this Update: the point was left pending by Reset, unlike on the streak
    // above.
    Update(reset, 3.0);
    EXPECT_EQ(reset->GetPointCount(), 1) << "Reset asks for a point";
}

TEST_F(StreakTest, AMovedTransformAsksForAPointThroughItsMessage)
{
    StreakRenderer* streak = MakeStreak();
    Update(streak, 0.0);
    // Makes sure that the pending mark seen below comes from the move and not from creating the
    // streak.
    ASSERT_FALSE(streak->IsPointPending());
    // MoveTo is avoided on purpose here: it calls the handler itself and would hide a message that
    // never arrived.
    TransformOf(streak->GetEntity())->SetLocalPosition(Vector3(0, 3, 0));
    EXPECT_TRUE(streak->IsPointPending());
    EXPECT_TRUE(streak->IsTransformChanged()) << "the renderer's own reaction runs too";
    Update(streak, 0.1);
    ASSERT_EQ(streak->GetPointCount(), 1);
    EXPECT_EQ(streak->GetLivePoint(0).position, Vector3(0, 3, 0));
    // The update put the streak back on the pending list for the next frame.
    EXPECT_TRUE(streak->IsInSceneList());
}

TEST_F(StreakTest, WithLifetimeZeroAPointExpiresAtTheFirstLaterUpdate)
{
    StreakRenderer* streak = MakeStreak(Vector3(0, 0, 0), 0.0f);
    MoveTo(streak, Vector3(1, 0, 0));
    Update(streak, 1.0);
    EXPECT_EQ(streak->GetPointCount(), 1);
    // The same time again: an age of 0 is not later than a lifetime of 0, so the point stays. At
    // 1.125 its age is 0.125 and it expires.
    Update(streak, 1.0);
    EXPECT_EQ(streak->GetPointCount(), 1);
    Update(streak, 1.125);
    EXPECT_EQ(streak->GetPointCount(), 0);
}

TEST_F(StreakTest, APointAtTheMinimumDistanceIsNotRecorded)
{
    StreakRenderer* streak = MakeStreak();
    streak->SetMinVertexDistance(0.5f);
    struct Step
    {
        Vector3 to;
        int32_t expected;
    };
    // The distance is taken from the last recorded point, not from the last position. After 1 is
    // recorded, 1.5 is exactly 0.5 away and is refused, 1.25 is 0.25 away and is refused, and
    // 1.625 is 0.625 away and is recorded. Measured from the previous position, the last step
    // would be just 0.375 and would fail.
    const Step steps[] = {{{1, 0, 0}, 1}, {{1.5f, 0, 0}, 1}, {{1.25f, 0, 0}, 1}, {{1.625f, 0, 0}, 2}};
    double now = 0.0;
    for (const Step& step : steps)
    {
        MoveTo(streak, step.to);
        Update(streak, now += 0.01);
        EXPECT_EQ(streak->GetPointCount(), step.expected) << step.to.x;
    }
}

TEST_F(StreakTest, AFullRingGrowsByOneAndKeepsTheAgeOrderFromIndexZero)
{
    // With a lifetime of 3.5 the oldest point is 3 old at time 4, so nothing expires inside the
    // loop and each new point finds the ring full.
    StreakRenderer* streak = MakeStreak(Vector3(0, 0, 0), 3.5f);
    for (int i = 1; i <= 4; ++i)
    {
        MoveTo(streak, Vector3(float(i), 0, 0));
        Update(streak, double(i));
        EXPECT_EQ(streak->GetRingSize(), i) << "no point expired: the ring is full again";
    }
    // Two expire; the next two fill the freed slots around the ring's end.
    MoveTo(streak, Vector3(5, 0, 0));
    // The points of times 1 and 2 are now 4.75 and 3.75 old and expire, which leaves slots 2 and 3
    // in use. The new point goes to slot 0. Expiry has to run before recording: in the other order
    // the full ring would have grown to 5.
    Update(streak, 5.75);
    EXPECT_EQ(streak->GetPointCount(), 3);
    EXPECT_EQ(streak->GetRingSize(), 4);
    EXPECT_EQ(streak->GetOldest(), 2);
    EXPECT_EQ(streak->GetNewest(), 0);
    MoveTo(streak, Vector3(6, 0, 0));
    // The same time as before, so nothing more expires; the point takes slot 1 and the ring is
    // full without having grown.
    Update(streak, 5.75);
    EXPECT_EQ(streak->GetRingSize(), 4);
    // Full with the oldest at index 2: growing lays the points out from index 0.
    MoveTo(streak, Vector3(7, 0, 0));
    Update(streak, 5.75);
    EXPECT_EQ(streak->GetRingSize(), 5);
    EXPECT_EQ(streak->GetOldest(), 0);
    EXPECT_EQ(streak->GetNewest(), 4);
    EXPECT_EQ(Live(streak), (std::vector<Vector3>{{3, 0, 0}, {4, 0, 0}, {5, 0, 0}, {6, 0, 0}, {7, 0, 0}}));
    // The box keeps every point ever recorded.
    ExpectNear(streak->GetBoxMin(), Vector3(1, 0, 0));
    ExpectNear(streak->GetBoxMax(), Vector3(7, 0, 0));
    streak->GetWorldAABB();
    // The box runs from x = 1 to x = 7, so its centre is 4 and its half size 3, although the
    // points at 1 and 2 expired long before.
    ExpectNear(Center(streak->GetWorldAABB()), Vector3(4, 0, 0));
    ExpectNear(Extent(streak->GetWorldAABB()), Vector3(3, 0, 0));
    // Clear gives up the ring itself, not just its points, and puts the box back to its empty
    // value so that old positions do not widen the next path.
    streak->Clear();
    EXPECT_EQ(streak->GetRingSize(), 0);
    EXPECT_EQ(streak->GetBoxMin().x, kStreakEmptyBoxValue);
}

TEST_F(StreakTest, AutodestructFollowsASegmentThatRanOutWhileTheWorldRuns)
{
    DeferredCallQueue queue(MemoryCategory::Default, 0);
    // The table now points at a local object, so the slot is set back to null at the end of the
    // test, before the queue goes out of scope.
    SetManager(kDeferredCallQueueSlot, &queue);
    struct Case
    {
        int points;
        bool autodestruct;
        bool worldRunning;
        bool destroyed;
    };
    // The first case meets the three conditions and is destroyed. Each of the others breaks one: a
    // single point never made a segment, the flag is off, or the world is not running.
    for (const Case& c : {Case{2, true, true, true}, Case{1, true, true, false}, Case{2, false, true, false},
                          Case{2, true, false, false}})
    {
        StreakRenderer* streak = MakeStreak(Vector3(0, 0, 0), 1.0f);
        streak->SetAutodestruct(c.autodestruct);
        // The id is that of the entity, because the request to destroy names the entity and not
        // the streak component.
        const InstanceId entity = streak->GetEntity()->GetInstanceId();
        for (int i = 0; i < c.points; ++i)
        {
            MoveTo(streak, Vector3(float(i + 1), 0, 0));
            Update(streak, 0.1 * i);
        }
        EXPECT_EQ(streak->HadSegment(), c.points >= 2);
        SetWorldRunning(c.worldRunning);
        // The points date from 0 and 0.1 and live for 1, so at time 10 they have expired in this
        // one Update, which also decides about the destruction.
        Update(streak, 10.0);
        EXPECT_EQ(streak->GetPointCount(), 0);
        EXPECT_EQ(queue.IsScheduled(entity, &DestroyObjectDelayedCallback, nullptr, nullptr), c.destroyed)
            << c.points << " " << c.autodestruct << " " << c.worldRunning;
    }
    SetWorldRunning(false);
    queue.Clear();
    SetManager(kDeferredCallQueueSlot, nullptr);
}

TEST_F(StreakTest, TwoCamerasWithEqualMatricesButOtherMasksBuildTwice)
{
    StreakRenderer* streak = MakeStreak();
    MoveTo(streak, Vector3(1, 0, 0));
    Update(streak, 0.0);
    PrepareStreaks({streak}, MakeView(0.0f, 1));
    PrepareStreaks({streak}, MakeView(0.0f, 2));
    EXPECT_EQ(ChunksIssued(), 2u);
    // The same view as in the call before, so the built geometry is used again and the count of
    // issued chunks stays at 2.
    PrepareStreaks({streak}, MakeView(0.0f, 2));
    EXPECT_EQ(ChunksIssued(), 2u);
}

TEST_F(StreakTest, TheStripRunsFromTheCurrentPositionThroughTheRecordedPoints)
{
    StreakRenderer* streak = MakeStreak(Vector3(0, 0, 0), 10.0f);
    for (int i = 1; i <= 3; ++i)
    {
        MoveTo(streak, Vector3(float(i), 0, 0));
        Update(streak, double(i));
    }
    // No Update follows this move, so 3.5 is never recorded and can reach the strip only as the
    // current position.
    TransformOf(streak->GetEntity())->SetLocalPosition(Vector3(3.5f, 0, 0));
    streak->MarkTransformChanged();
    streak->GetWorldAABB();
    PrepareStreaks({streak}, MakeView());
    const std::vector<StripVertex> v = Built(streak->GetGeometryCache());
    ASSERT_EQ(v.size(), 8u);
    const float expected[4] = {3.5f, 3.0f, 2.0f, 1.0f};
    // Reads the first vertex of each pair. The line runs along x and its width lies across it, so
    // the vertex keeps the x of its point; the order is from the current position back to the
    // oldest point.
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(v[size_t(2 * i)].x, expected[i], 1e-4f) << i;
}

TEST_F(StreakTest, AJobWithoutVertexMemoryStillDropsItsReferences)
{
    StreakRenderer* streak = MakeStreak();
    MoveTo(streak, Vector3(1, 0, 0));
    Update(streak, 0.0);
    // The chunk is still issued, but its memory cannot be locked, so the job has nowhere to write
    // its vertices.
    device.failLocks = true;
    PrepareStreaks({streak}, MakeView());
    device.failLocks = false;
    EXPECT_EQ(ChunksIssued(), 1u);
    EXPECT_EQ(streak->GetGeometryCache().builtVertexCount, 0u);
    // A count of 1 leaves the streak as the sole holder: the job has to give up its shares of the
    // settings and the points on the failing path as well.
    EXPECT_EQ(streak->GetSharedSettings()->GetRefCount(), 1);
    EXPECT_EQ(streak->GetSharedPoints()->GetRefCount(), 1);
}

TEST_F(StreakTest, TheStoredFormAndLoadingWithoutAutodestructClearsTheSegmentMark)
{
    StreakRenderer* streak = MakeStreak();
    streak->SetLifetime(3.0f);
    streak->SetMinVertexDistance(0.25f);
    streak->SetAutodestruct(false);
    // The settings are held by reference count, so they are changed through UnshareSettings and
    // not through the shared object.
    streak->UnshareSettings().cornerVertices = 3;
    const std::vector<uint8_t> bytes = WriteWith([&](BinaryWriter& w) { streak->TransferWrite(w); });
    EXPECT_EQ(bytes.back(), 0) << "the bool ends the stream unaligned";

    StreakRenderer* loaded = MakeStreak(Vector3(0, 0, 0), 1.0f);
    loaded->SetAutodestruct(true);
    MoveTo(loaded, Vector3(1, 0, 0));
    // Both updates run at time 0, so neither point can expire before the second one makes the
    // segment that loading is to clear.
    Update(loaded, 0.0);
    MoveTo(loaded, Vector3(2, 0, 0));
    Update(loaded, 0.0);
    ASSERT_TRUE(loaded->HadSegment());
    ReadWith(bytes, [&](BinaryReader& r) { loaded->TransferRead(r); });
    EXPECT_FALSE(loaded->HadSegment());
    EXPECT_EQ(loaded->GetLifetime(), 3.0f);
    EXPECT_EQ(loaded->GetMinVertexDistance(), 0.25f);
    EXPECT_EQ(loaded->GetSettings().cornerVertices, 3);
}

namespace
{

// The first stored streak: two widths and five colours, no style record.
class StoredVersion1Streak : public Renderer
{
    GANNET_CLASS(StoredVersion1Streak, Renderer)
    GANNET_TRANSFER_ENTRIES()
public:
    StoredVersion1Streak(MemoryCategory category, int32_t mode) : Renderer(category, mode) {}
    // The order of these calls and the field names make up the older stored layout, so changing
    // them changes what the upgrade test feeds in. Version 1 marks the data as that layout.
    template <class Pass> void Transfer(Pass& pass)
    {
        Super::Transfer(pass);
        pass.SetVersion(1);
        pass.TransferScalar(lifetime, kStreakLifetimeField, kFloatTypeName, 0);
        pass.TransferScalar(startWidth, kStreakOldStartWidthField, kFloatTypeName, 0);
        pass.TransferScalar(endWidth, kStreakOldEndWidthField, kFloatTypeName, 0);
        if (pass.BeginComposite(kStreakOldColorsField, kStreakOldColorsTypeName, colors, 0))
        {
            // An array and not a pointer to the literal, because the digit is overwritten in place
            // to give m_Color0 to m_Color4. One character is enough while there are at most ten
            // colours.
            char name[] = "m_Color0";
            for (int i = 0; i < kStreakOldColorCount; ++i)
            {
                name[kStreakOldColorDigit] = char('0' + i);
                TransferPackedColor(pass, colors[i], name);
            }
            pass.EndComposite();
        }
        pass.TransferScalar(autodestruct, kStreakAutodestructField, kBoolTypeName, 0);
    }
    float lifetime = 2.0f;
    float startWidth = 2.0f;
    float endWidth = 1.0f;
    // Each entry has a different alpha, so a swapped or dropped colour shows up in the converted
    // gradient.
    PackedColor colors[kStreakOldColorCount] = {
        {255, 0, 0, 255}, {0, 255, 0, 204}, {0, 0, 255, 153}, {255, 255, 0, 102}, {0, 0, 0, 0}};
    uint8_t autodestruct = 1;
};
GANNET_DEFINE_TRANSFER_ENTRIES(StoredVersion1Streak)

class StreakUpgradeTest : public StreakTest
{
protected:
    void RegisterMoreLineClasses() override { RegisterClass<StoredVersion1Streak>({405, "StoredVersion1Streak"}); }
};

} // namespace

TEST_F(StreakUpgradeTest, TheFirstVersionsWidthsAndColoursBecomeTheStyle)
{
    struct Case
    {
        float start, end;
        float multiplier, key0, key1;
    };
    // In each case the multiplier times a key gives back the stored width: 2 * 0.5 is the end
    // width 1 of the first case. Two zero widths keep a multiplier of 1, so nothing is divided by
    // zero.
    for (const Case& c : {Case{2, 1, 2, 1.0f, 0.5f}, Case{0, 0, 1, 0, 0}, Case{0.5f, 0.25f, 1, 0.5f, 0.25f}})
    {
        auto* stored = MakeLoose<StoredVersion1Streak>();
        stored->startWidth = c.start;
        stored->endWidth = c.end;
        auto* streak = MakeLoose<StreakRenderer>();
        ReadThroughLayoutTree(*stored, *streak);
        const StripSettings& settings = streak->GetSettings();
        EXPECT_EQ(settings.widthMultiplier, c.multiplier) << c.start << " " << c.end;
        ASSERT_EQ(settings.widthCurve.GetKeyCount(), 2u);
        EXPECT_EQ(settings.widthCurve.GetKey(0).time, 0.0f);
        EXPECT_EQ(settings.widthCurve.GetKey(0).value, c.key0);
        EXPECT_EQ(settings.widthCurve.GetKey(1).time, 1.0f);
        EXPECT_EQ(settings.widthCurve.GetKey(1).value, c.key1);
        EXPECT_EQ(streak->GetLifetime(), 2.0f);
        EXPECT_TRUE(streak->GetAutodestruct());
        const Gradient& g = settings.colorGradient;
        ASSERT_EQ(g.colorKeyCount, 5);
        ASSERT_EQ(g.alphaKeyCount, 5);
        EXPECT_EQ(g.keys[1].g, 255);
        EXPECT_EQ(g.keys[2].b, 255);
        EXPECT_EQ(g.keys[3].a, 102);
        // Key times are stored as 16-bit fractions. Five colours spread evenly put the last key at
        // 65535, which is 1.0, and the middle one at 0.5.
        EXPECT_EQ(g.colorTimes[4], 65535);
        EXPECT_EQ(g.alphaTimes[2], FloatToUnorm16(0.5f));
    }
}
