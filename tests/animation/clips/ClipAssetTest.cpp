/*
 * Exercises ClipAsset from creation to stored form: defaults, links and messages, event firing,
 * time range, clip data queries, serialization, reference remapping and reading of older layouts.
 * The fixture starts a fresh object system for each test, installs recorders for the three hooks,
 * and destroys the clips it handed out before shutting down again. The recorders write into
 * process-wide lists, which the tests compare with the expected calls. The storage tests go
 * through Store, which writes one clip as native bytes, swapped bytes and a layout tree, and Load,
 * which reads that image back by a chosen pass. Both must be given the same transfer flags, since
 * flags decide which fields the bytes contain.
 */
#include "../pose/StoredPassSupport.h"
#include "animation/clips/ClipAsset.h"
#include "animation/pose/BodyChannelNames.h"
#include "object/ContentObject.h"
#include "object/serialize/ReferenceRemapper.h"
#include "object/types/TypeRegistry.h"
#include "scene/transform/ObjectCloning.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace
{

// One message seen by the link sender. The name is copied into a string, so the record does not
// depend on how long the descriptor lives; the partner is kept only for comparing addresses.
struct SentMessage
{
    const void* partner;
    std::string name;
};
// The hooks are plain function pointers and cannot carry state, so what they record goes into
// function-local statics like this one. The lists outlive a test, which is why SetUp clears them
// and tests clear them again just before the step they measure.
std::vector<SentMessage>& Sent()
{
    static std::vector<SentMessage> sent;
    return sent;
}
// Relies on the sender passing a MessageDescriptor as data; with any other payload the cast would
// read the wrong memory.
void RecordLinkMessage(void* partner, bool, int32_t, const void* data)
{
    Sent().push_back({partner, static_cast<const MessageDescriptor*>(data)->name});
}

// Pointers are recorded for identity only and are not followed. The clip is null when the hook is
// called during destruction, so the users node is what tells then which clip the call was about.
struct HookCall
{
    ClipAsset* clip;
    ListNode* users;
};
std::vector<HookCall>& HookCalls()
{
    static std::vector<HookCall> calls;
    return calls;
}
void RecordHook(ClipAsset* clip, ListNode* users)
{
    HookCalls().push_back({clip, users});
}

std::vector<std::string>& Fired()
{
    static std::vector<std::string> fired;
    return fired;
}
// Records the function name instead of the event's address, so the order of firing can be compared
// with a plain list of strings after the clip and its events are gone.
bool RecordDispatch(ClipEvent& event, SceneObject*, void*, uintptr_t, uintptr_t)
{
    Fired().push_back(event.functionName.c_str());
    return true;
}

// Owns the clips its tests create. Tests get them from NewClip and do not delete them; a test that
// must see the destruction itself calls Destroy, which takes the clip off the list first.
class ClipAssetTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Shutting down first drops whatever an earlier user of the object system left in this
        // process, so the registrations below start from nothing.
        ShutdownObjectSystem();
        InitObjectSystem();
        // Base classes are registered ahead of the classes derived from them, and the id tables
        // are built once the types are in, because the tests look types up by id.
        RegisterContentObjectClass();
        RegisterAssetClass();
        RegisterClipAssetBaseClass();
        RegisterClipAssetClass();
        GetTypeRegistry()->BuildIdTables();
        Sent().clear();
        HookCalls().clear();
        Fired().clear();
        // Installed after the lists are cleared, so a test starts with empty records and hears
        // everything its own clips send.
        SetLinkMessageSender(&RecordLinkMessage);
        SetClipModifiedHook(&RecordHook);
        SetClipEventDispatchHook(&RecordDispatch);
    }
    void TearDown() override
    {
        // The clips go while the recorders and the object system still stand, since destroying a
        // clip calls the modified hook and sends messages to its dependents. Only then are the
        // hooks taken out and the system shut down.
        for (ClipAsset* clip : m_Clips)
            DestroySceneObject(clip);
        SetLinkMessageSender(nullptr);
        SetClipModifiedHook(nullptr);
        SetClipEventDispatchHook(nullptr);
        ShutdownObjectSystem();
    }
    ClipAsset* NewClip()
    {
        auto* clip = static_cast<ClipAsset*>(
            CreateObjectOfType(ClipAsset::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
        m_Clips.push_back(clip);
        return clip;
    }
    void Destroy(ClipAsset* clip)
    {
        // Removing the pointer before the object dies keeps TearDown from destroying the same clip
        // a second time. The clip must have come from NewClip, otherwise the search ends at end()
        // and the erase is invalid.
        m_Clips.erase(std::find(m_Clips.begin(), m_Clips.end(), clip));
        DestroySceneObject(clip);
    }
    // A clip data record of values curve values (constants) in the clip's arena.
    static ClipData* AddClipData(ClipAsset& clip, uint32_t values, float start = 0.0f, float stop = 1.0f)
    {
        PagedBlobAllocator& arena = clip.GetArena();
        // The record is built in place in the clip's arena, as are its curves and arrays. Nothing
        // here frees them one by one: they go when the arena's pages are released, so the returned
        // pointer is dead after MarkModified.
        ClipData* data = new (arena.Allocate(sizeof(ClipData), 16)) ClipData();
        CurveData* curves = NewEmptyCurveData(arena, 16);
        RelativeArrayRef<float>(curves->constants, &arena).Resize(values);
        // Constants become 0.5, 1.5, 2.5 and so on, so a value read back also tells its index:
        // with three values, constants[2] must be 2.5.
        for (uint32_t i = 0; i < values; ++i)
            curves->constants[i] = float(i) + 0.5f;
        data->curves.Set(curves);
        // One value range per curve value. The readers drop a record in which the two counts
        // differ, so a test that changes one count must change the other to stay valid.
        RelativeArrayRef<FloatPair>(data->valueRange, &arena).Resize(values);
        data->startTime = start;
        data->stopTime = stop;
        data->velocity = Float3{3.0f, 0.0f, 4.0f};
        data->extraValue = 2.0f;
        // Points one channel at the last value, the highest index still in range: three values
        // give index 2. With no values there is nothing to point at and the index keeps its
        // default.
        if (values > 0)
            data->channelIndices[42] = int32_t(values - 1);
        // The size must not be zero, because GetClipData reports no record without one. 4096 is
        // merely a stated size here and is not measured from what was allocated.
        clip.SetClipDataRecord(data, 4096);
        return data;
    }
    static void AddEvent(ClipAsset& clip, float time, const char* name)
    {
        ClipEvent event;
        event.time = time;
        event.functionName = name;
        clip.events.push_back(event);
    }

    // The clips still to be destroyed by TearDown. The framework builds a new fixture object for
    // each test, so the list starts empty.
    std::vector<ClipAsset*> m_Clips;
};

} // namespace

TEST_F(ClipAssetTest, TheBaseIsAbstractAndANewClipHasItsDefaults)
{
    // The base type is registered and can be found, yet creation by its type gives null instead of
    // an object.
    EXPECT_EQ(CreateObjectOfType(FindTypeById(kClipAssetBaseClassId), 0, MemoryCategory::Default, 0), nullptr);
    const TypeInfo* type = FindTypeById(kClipAssetClassId);
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(type->parent, FindTypeById(kClipAssetBaseClassId));

    ClipAsset* clip = NewClip();
    ASSERT_NE(clip, nullptr);
    // CreateObjectOfType returns raw storage for the class, so its alignment is checked on the
    // address itself.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(clip) % 16, 0u);
    EXPECT_EQ(clip->GetSampleRate(), kClipDefaultSampleRate);
    EXPECT_FALSE(clip->IsCompressed());
    EXPECT_TRUE(clip->GetAuxiliaryFlag());
    EXPECT_EQ(clip->GetWrapMode(), 0);
    EXPECT_FALSE(clip->IsLegacy());
    EXPECT_EQ(clip->GetClipData(), nullptr);
    EXPECT_TRUE(clip->bindingConstants.genericBindings.empty());
    EXPECT_FALSE(clip->IsRangeCached());
    EXPECT_TRUE(clip->GetUsers().IsEmptyList());
    EXPECT_EQ(clip->GetVelocity().x, kClipDefaultVelocity[0]);
    EXPECT_EQ(clip->GetDuration(), 0.0f);
    EXPECT_FALSE(clip->IsLooping());
    const ClipRange range = clip->GetRange();
    // With no clip data, curves or events there is nothing to measure, and the range falls back to
    // 0 to 1 while the duration, taken from the clip data, is 0.
    EXPECT_EQ(range.start, 0.0f);
    EXPECT_EQ(range.stop, 1.0f);

    const DynamicArray<InstanceId> list = clip->GetClipList();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0], clip->GetInstanceId());
    EXPECT_EQ(list.GetLabel(), kClipLinkCategory);

    // Clip data counts only with a stored size.
    AddClipData(*clip, 1);
    EXPECT_NE(clip->GetClipData(), nullptr);
    // The same record is set again with size 0: the pointer is still valid, but the clip now
    // counts as having no clip data.
    clip->SetClipDataRecord(clip->GetClipData(), 0);
    EXPECT_EQ(clip->GetClipData(), nullptr);
}

TEST_F(ClipAssetTest, TheArraysGrowByHalfTheirCapacity)
{
    ClipArray<ClipEvent> events;
    events.resize(4);
    events.push_back(ClipEvent());
    // A push into a full array of 4 adds half the capacity, 4 + 2 = 6. The resize to 20 below goes
    // far past that growth step and takes exactly the size asked for.
    EXPECT_EQ(events.capacity(), 6u);
    events.resize(20);
    EXPECT_EQ(events.capacity(), 20u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(events.data()) % 16, 0u);
}

TEST_F(ClipAssetTest, DependentsHearOfRenamesAndTheDestructionAndLinksGoWithEitherSide)
{
    ClipAsset* clip = NewClip();
    clip->SetName("walk");
    LinkList controller(kClipLinkCategory);
    clip->LinkDependent(controller);
    // Naming and linking may already have sent something, so the list is emptied to leave only
    // what the renames below cause.
    Sent().clear();

    // Setting the name the clip already has is not a change and must stay silent; only the change
    // to another name reaches the controller, and it does so once.
    clip->SetName("walk");
    EXPECT_TRUE(Sent().empty());
    clip->SetName("run");
    ASSERT_EQ(Sent().size(), 1u);
    EXPECT_EQ(Sent()[0].name, "ClipModified");
    EXPECT_EQ(Sent()[0].partner, &controller);

    {
        // The player's list dies at the end of this block and must take its link out of the clip,
        // dropping the count from 2 to 1. If it stayed, the clip would later send to a dead list.
        LinkList player(kClipLinkCategory);
        clip->LinkDependent(player);
        EXPECT_EQ(clip->GetDependents().GetCount(), 2u);
    }
    EXPECT_EQ(clip->GetDependents().GetCount(), 1u);

    ListNode user;
    // A node outside a list has null neighbours. Set by hand here, since the node is a plain
    // local, and checked through IsInList after the destruction.
    user.prev = user.next = nullptr;
    ListNode::InsertBefore(&clip->GetUsers(), &user);
    Sent().clear();
    HookCalls().clear();
    // Taken while the clip is alive, because the list head is part of it. After Destroy the
    // address serves only for comparison and must not be followed.
    ListNode* users = &clip->GetUsers();
    // Destruction calls the hook once with a null clip, unlinks the user node, sends ClipDestroyed
    // to the controller and removes the link on its side. The node and the controller both outlive
    // the clip, so a pointer left in either would dangle.
    Destroy(clip);
    ASSERT_EQ(HookCalls().size(), 1u);
    EXPECT_EQ(HookCalls()[0].clip, nullptr);
    EXPECT_EQ(HookCalls()[0].users, users);
    EXPECT_FALSE(user.IsInList());
    ASSERT_EQ(Sent().size(), 1u);
    EXPECT_EQ(Sent()[0].name, "ClipDestroyed");
    EXPECT_EQ(controller.GetCount(), 0u);
}

TEST_F(ClipAssetTest, ASampleRateBelowTheMinimumIsRefusedWithAWarning)
{
    ClipAsset* clip = NewClip();
    LogCapture log;
    clip->SetSampleRate(kClipMinimumSampleRate / 2);
    ASSERT_EQ(LogCapture::Records().size(), 1u);
    EXPECT_EQ(LogCapture::Records()[0].mode, 4u);
    EXPECT_EQ(LogCapture::Records()[0].context, clip);
    EXPECT_EQ(clip->GetSampleRate(), kClipDefaultSampleRate);
    // NaN compares false with everything, so a bare test for a rate below the minimum would let it
    // through. The clip must keep the rate it had.
    clip->SetSampleRate(std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(clip->GetSampleRate(), kClipDefaultSampleRate);
    clip->SetSampleRate(30.0f);
    EXPECT_EQ(clip->GetSampleRate(), 30.0f);
}

TEST_F(ClipAssetTest, EventsFireBetweenTheTwoTimes)
{
    // One call of FireEvents on a clip lasting from 0 to 1. Events are named e0, e1 and so on by
    // their place in times, so fired states both which events run and in which order.
    struct Case
    {
        const char* what;
        bool loops;
        std::vector<float> times;
        float from, to;
        bool backwardOnly;
        std::vector<std::string> fired;
    };
    // In the first case the event at 0.75 comes round at 0.75 and 1.75 between 0.5 and 2.5, while
    // 2.75 lies outside, which gives two calls. A time equal to the start of a span does not fire
    // and one equal to its end does, in both directions, so spans played back to back fire a
    // shared boundary once. Backward spans run the later event first: e1 at 0.5, then e0 at 0.25.
    const std::vector<Case> cases = {
        {"forward over two loops", true, {0.75f}, 0.5f, 2.5f, false, {"e0", "e0"}},
        {"lower bound open, upper closed", false, {0.0f, 1.0f}, 0.0f, 1.0f, false, {"e1"}},
        {"backward: upper open, lower closed", false, {0.0f, 1.0f}, 1.0f, 0.0f, false, {"e0"}},
        {"no span", false, {0.5f}, 0.5f, 0.5f, false, {}},
        {"backward only, forward span", false, {0.5f}, 0.0f, 1.0f, true, {}},
        {"backward only, backward span", false, {0.25f, 0.5f}, 1.0f, 0.0f, true, {"e1", "e0"}},
        {"no events", true, {}, 0.0f, 5.0f, false, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ClipAsset* clip = NewClip();
        // A record without curve values is enough here: firing needs only its loop flag and its
        // start and stop times.
        ClipData* data = AddClipData(*clip, 0);
        data->flags[ClipData::kLoops] = c.loops ? 1 : 0;
        for (size_t i = 0; i < c.times.size(); ++i)
            AddEvent(*clip, c.times[i], ("e" + std::to_string(i)).c_str());
        // The list is shared between cases, and each comparison must see the calls of its own clip
        // alone.
        Fired().clear();
        clip->FireEvents(c.from, c.to, nullptr, 0, 0, c.backwardOnly);
        EXPECT_EQ(Fired(), c.fired);
    }
}

TEST_F(ClipAssetTest, ALoopingClipOfNoLengthFiresOnePass)
{
    ClipAsset* clip = NewClip();
    // Start and stop are both 0, so there is no loop length to divide the span of 6 by. The event
    // must still fire, and exactly once, instead of endlessly or not at all.
    ClipData* data = AddClipData(*clip, 0, 0.0f, 0.0f);
    data->flags[ClipData::kLoops] = 1;
    AddEvent(*clip, 0.0f, "at0");
    clip->FireEvents(-1.0f, 5.0f, nullptr, 0, 0, false);
    EXPECT_EQ(Fired(), (std::vector<std::string>{"at0"}));
}

TEST_F(ClipAssetTest, TheRangeComesFromClipDataCurvesAndEventsAndIsCached)
{
    ClipAsset* clip = NewClip();
    clip->SetSampleRate(10.0f);
    Keyframe keys[2];
    keys[0].time = 0.5f;
    keys[1].time = 2.0f;
    clip->floatCurves.resize(1);
    clip->floatCurves[0].curve.SetKeys(keys, 2);
    clip->objectCurves.resize(1);
    clip->objectCurves[0].keys.PushBack(ObjectKeyframe{0.25f, 1});
    clip->objectCurves[0].keys.PushBack(ObjectKeyframe{3.0f, 2});
    // Event times that are not finite must leave the range alone; minus infinity would otherwise
    // become its start, and NaN would spoil the comparisons.
    AddEvent(*clip, -std::numeric_limits<float>::infinity(), "skipped");
    AddEvent(*clip, std::numeric_limits<float>::quiet_NaN(), "skipped too");
    ClipRange range = clip->GetRange();
    EXPECT_EQ(range.start, 0.25f);
    // The last object key at 3.0 lasts one more frame, 1/10 of a second at this sample rate, so
    // the range ends at 3.1. The float curve ends earlier at 2.0, and the start is the object
    // curve's first key at 0.25. The sum is done in double and rounded once, which the exact
    // comparison depends on.
    EXPECT_EQ(range.stop, float(3.0 + 1.0 / 10.0));
    EXPECT_TRUE(clip->IsRangeCached());

    // Cached until a change.
    clip->floatCurves[0].curve.SetKeys(keys, 1);
    clip->objectCurves.clear();
    // Editing the curve arrays directly does not tell the clip anything, so the cached range is
    // still returned. Code that changes them must call ResetRange; after it only the key at 0.5 is
    // left to measure.
    EXPECT_EQ(clip->GetRange().stop, range.stop);
    clip->ResetRange();
    EXPECT_EQ(clip->GetRange().stop, 0.5f);

    // Not legacy with clip data: its times first. Float and vector curves add no frame.
    ClipAsset* other = NewClip();
    AddClipData(*other, 0, -1.0f, 0.25f);
    other->eulerCurves.resize(1);
    VectorKeyframe vk;
    vk.time = 0.75f;
    other->eulerCurves[0].curve.SetKeys(&vk, 1);
    range = other->GetRange();
    // The clip data gives -1 to 0.25 and the euler key at 0.75 extends the end. Once the clip is
    // legacy the clip data no longer counts, and that single key is both start and stop.
    EXPECT_EQ(range.start, -1.0f);
    EXPECT_EQ(range.stop, 0.75f);
    other->SetLegacy(true);
    other->ResetRange();
    EXPECT_EQ(other->GetRange().start, 0.75f);
}

TEST_F(ClipAssetTest, MarkModifiedReleasesTheRuntimeDataAndTellsEveryone)
{
    ClipAsset* clip = NewClip();
    AddClipData(*clip, 2);
    clip->bindingConstants.genericBindings.PushBack(BindingKey{});
    clip->bindingConstants.bindingObjects.PushBack(5);
    LinkList player(kClipLinkCategory);
    clip->LinkDependent(player);
    // A page size set by the caller is a setting and not content, so it must survive the release
    // of the pages.
    clip->GetArena().SetDefaultPageSize(8192);
    // Fills the range cache, so that finding it empty after MarkModified shows that the call
    // cleared it.
    clip->GetRange();
    Sent().clear();
    clip->MarkModified();
    EXPECT_EQ(clip->GetClipData(), nullptr);
    EXPECT_EQ(clip->GetClipDataSize(), 0);
    EXPECT_EQ(clip->GetArena().GetFirstPage(), nullptr);
    EXPECT_EQ(clip->GetArena().GetCurrentPage(), nullptr);
    EXPECT_EQ(clip->GetArena().GetCursor(), nullptr);
    EXPECT_EQ(clip->GetArena().GetDefaultPageSize(), 8192u);
    // A null data pointer here and a capacity of 0 for the objects show that the storage was given
    // back and not merely emptied.
    EXPECT_EQ(clip->bindingConstants.genericBindings.data(), nullptr);
    EXPECT_EQ(clip->bindingConstants.bindingObjects.capacity(), 0u);
    ASSERT_EQ(Sent().size(), 1u);
    EXPECT_EQ(Sent()[0].name, "ClipModified");
    EXPECT_FALSE(clip->IsRangeCached());
    ASSERT_EQ(HookCalls().size(), 1u);
    EXPECT_EQ(HookCalls()[0].clip, clip);
    EXPECT_EQ(HookCalls()[0].users, &clip->GetUsers());
}

TEST_F(ClipAssetTest, QueriesOnTheClipData)
{
    ClipAsset* clip = NewClip();
    ClipData* data = AddClipData(*clip, 1, 0.1f, 0.7f);
    data->flags[ClipData::kLoops] = 1;
    // The difference is formed in double and then narrowed. Subtracting the two floats directly
    // could round differently and miss this exact comparison.
    EXPECT_EQ(clip->GetDuration(), float(double(0.7f) - double(0.1f)));
    EXPECT_TRUE(clip->IsLooping());
    EXPECT_EQ(clip->GetSixthClipDataFloat(), 2.0f);
    EXPECT_EQ(clip->GetVelocity().z, 4.0f);
    // |v| ((q K)^2 + C): |(3, 0, 4)| = 5, q = 2.
    EXPECT_FLOAT_EQ(clip->GetSpeedMeasure(),
                    5.0f * (2.0f * kClipSpeedMeasureScale * 2.0f * kClipSpeedMeasureScale + kClipFrameLengthNumerator));

    // Humanoid: an animator float curve on a channel from 14, or a generic binding.
    EXPECT_FALSE(clip->IsHumanoid());
    clip->floatCurves.resize(1);
    clip->floatCurves[0].classId = kClipAnimatorClassId;
    clip->floatCurves[0].attribute = BodyChannelNames::GetName(3);
    // The class alone is not enough: channel 3 lies below the limit of 14 and channel 42 above it.
    // The bindings further down test the limit itself, with 14 accepted and 13 refused.
    EXPECT_FALSE(clip->IsHumanoid());
    clip->floatCurves[0].attribute = BodyChannelNames::GetName(42);
    EXPECT_TRUE(clip->IsHumanoid());
    clip->floatCurves.clear();
    BindingKey key;
    key.classId = uint16_t(kClipAnimatorClassId);
    key.attribute = 14;
    clip->bindingConstants.genericBindings.PushBack(key);
    EXPECT_TRUE(clip->IsHumanoid());
    clip->bindingConstants.genericBindings[0].attribute = 13;
    EXPECT_FALSE(clip->IsHumanoid());
}

// ---- the stored form --------------------------------------------------------------------------------

namespace
{
// Writes a clip natively and byte-swapped, and reads it back through the three readers.
struct ClipImage
{
    // The bytes in the machine's own order, read by both the binary and the layout tree pass. The
    // mirrored bytes hold the same clip with its byte order swapped, and the tree describes the
    // fields of the native bytes.
    std::vector<uint8_t> native;
    std::vector<uint8_t> mirrored;
    LayoutTree tree{MemoryCategory::Default};
};

std::unique_ptr<ClipImage> Store(ClipAsset& clip, uint32_t flags = 0)
{
    auto stored = std::make_unique<ClipImage>();
    ClipImage& image = *stored;
    // Each form goes through a separate entry point of the clip, so a field added to one path and
    // forgotten in another shows up as a failed read. The tree is built from the same clip with
    // the same flags; otherwise it would describe other bytes than those written.
    image.native = WriteWith<BinaryWriter>([&](BinaryWriter& w) { clip.TransferWrite(w); }, flags);
    image.mirrored = WriteWith<MirroredWriter>([&](MirroredWriter& w) { clip.Transfer(w); }, flags);
    BuildLayoutTree(clip, image.tree, flags);
    return stored;
}

// Reads the image into the clip and returns whether the reader finished without an error. Damaged
// clip data is judged by the tests through the record, the arena and the log. Flags must equal
// those given to Store.
bool Load(ClipAsset& clip, const ClipImage& image, ReadPass pass, uint32_t flags = 0)
{
    switch (pass)
    {
    case ReadPass::Binary:
    case ReadPass::Swapped:
    {
        const bool swapped = pass == ReadPass::Swapped;
        DynamicArray<uint8_t> bytes = ToArray(swapped ? image.mirrored : image.native);
        ByteArrayBlockSource source(bytes);
        if (swapped)
        {
            // The swap flag is added here and not by the caller, so one set of flags serves the
            // three passes.
            SwappedBinaryReader reader(flags | kTransferSwapBytes);
            reader.Init(&source, 0, bytes.size());
            clip.TransferReadSwapped(reader);
            return !reader.HasError();
        }
        BinaryReader reader(flags);
        reader.Init(&source, 0, bytes.size());
        clip.TransferRead(reader);
        return !reader.HasError();
    }
    case ReadPass::LayoutTree:
    default:
    {
        DynamicArray<uint8_t> bytes = ToArray(image.native);
        ByteArrayBlockSource source(bytes);
        LayoutTreeReader reader;
        // This pass starts at the root of the stored tree and reads by its description, so it can
        // also take bytes whose layout differs from the present one. The other passes rely on the
        // bytes following the present field order.
        reader.Init(LayoutTreeIterator(&image.tree, 0), 0, bytes.size(), flags, MemoryCategory::Default);
        reader.OpenStream(&source);
        clip.TransferLayoutTreeRead(reader);
        return !reader.HasError();
    }
    }
}

// Puts something into each kind of curve, the bindings and the events, but adds no clip data. The
// references carry the distinct ids 3 to 8, so the remapper test can tell from an id which field
// was visited.
void FillClip(ClipAsset& clip)
{
    clip.SetName("Walk");
    clip.SetSampleRate(24.0f);
    clip.SetWrapMode(2);
    clip.SetBounds(AABB(Vector3(1, 2, 3), Vector3(4, 5, 6)));
    clip.rotationCurves.resize(1);
    clip.rotationCurves[0].path = "hips";
    QuaternionKeyframe qk[2];
    qk[0].value = Quaternion(0, 0, 0, 1);
    qk[1].time = 1.0f;
    qk[1].value = Quaternion(0, 0.6f, 0, 0.8f);
    clip.rotationCurves[0].curve.SetKeys(qk, 2);
    VectorKeyframe vk;
    vk.time = 0.5f;
    vk.value = Vector3(1, 2, 3);
    clip.eulerCurves.resize(1);
    clip.eulerCurves[0].curve.SetKeys(&vk, 1);
    clip.positionCurves.resize(2);
    clip.positionCurves[1].path = "hips/spine";
    clip.positionCurves[1].curve.SetKeys(&vk, 1);
    clip.scaleCurves.resize(1);
    clip.floatCurves.resize(1);
    clip.floatCurves[0].attribute = "m_Intensity";
    clip.floatCurves[0].classId = 108;
    clip.floatCurves[0].script = 3;
    clip.objectCurves.resize(1);
    clip.objectCurves[0].script = 4;
    clip.objectCurves[0].keys.PushBack(ObjectKeyframe{0.25f, 5});
    BindingKey key;
    key.pathHash = 77;
    key.script = 6;
    key.classId = 95;
    clip.bindingConstants.genericBindings.PushBack(key);
    clip.bindingConstants.bindingObjects.PushBack(7);
    ClipEvent event;
    event.time = 0.5f;
    event.functionName = "Step";
    event.objectReference = 8;
    clip.events.push_back(event);
}
} // namespace

TEST_F(ClipAssetTest, EveryPassReadsBackAClipWithEveryKindOfContent)
{
    ClipAsset* source = NewClip();
    FillClip(*source);
    ClipData* data = AddClipData(*source, 3, 0.0f, 2.0f);
    data->flags[ClipData::kLoops] = 1;
    const auto image = Store(*source);

    // The layout: version 6, byte sizes, the meta flags and the alignment marks.
    const LayoutTreeNode& root = image->tree.GetNode(0);
    EXPECT_EQ(root.version, kClipAssetVersion);
    // The mark must reach the root: a reader that skips whole nodes has to learn there that a
    // field somewhere below is followed by padding.
    EXPECT_TRUE(root.metaFlags & kMetaContainsAlign);
    const struct
    {
        const char* name;
        int32_t size;
        uint32_t flags;
    } fields[] = {{kClipLegacyFieldName, 1, 0},           {kClipCompressedFieldName, 1, 0x10},
                  {kClipAuxiliaryFlagFieldName, 1, 0x10 | kMetaAlignAfter},
                  {kClipSampleRateFieldName, 4, 0},       {kClipWrapModeFieldName, 4, 0}};
    for (const auto& f : fields)
    {
        // The lookup may find nothing, so its result is tested before GetNode is called on it.
        const LayoutTreeNode* node = LayoutTree::FindByPath(LayoutTreeIterator(&image->tree, 0), f.name)
                                         ? &LayoutTree::FindByPath(LayoutTreeIterator(&image->tree, 0), f.name).GetNode()
                                         : nullptr;
        ASSERT_NE(node, nullptr) << f.name;
        EXPECT_EQ(node->byteSize, f.size) << f.name;
        EXPECT_EQ(node->metaFlags, f.flags) << f.name;
    }

    for (ReadPass pass : {ReadPass::Binary, ReadPass::Swapped, ReadPass::LayoutTree})
    {
        SCOPED_TRACE(PassName(pass));
        ClipAsset* read = NewClip();
        ASSERT_TRUE(Load(*read, *image, pass));
        EXPECT_STREQ(read->GetName(), "Walk");
        EXPECT_EQ(read->GetSampleRate(), 24.0f);
        EXPECT_EQ(read->GetWrapMode(), 2);
        EXPECT_EQ(read->GetBounds().m_Extent.z, 6.0f);
        ASSERT_EQ(read->rotationCurves.size(), 1u);
        EXPECT_EQ(read->rotationCurves[0].curve.GetKeyCount(), 2u);
        EXPECT_EQ(read->eulerCurves.size(), 1u);
        ASSERT_EQ(read->positionCurves.size(), 2u);
        EXPECT_STREQ(read->positionCurves[1].path.c_str(), "hips/spine");
        EXPECT_EQ(read->scaleCurves.size(), 1u);
        ASSERT_EQ(read->floatCurves.size(), 1u);
        EXPECT_EQ(read->floatCurves[0].classId, 108);
        ASSERT_EQ(read->objectCurves.size(), 1u);
        EXPECT_EQ(read->objectCurves[0].keys[0].value, 5);
        ASSERT_EQ(read->bindingConstants.genericBindings.size(), 1u);
        EXPECT_EQ(read->bindingConstants.genericBindings[0].pathHash, 77u);
        ASSERT_EQ(read->bindingConstants.bindingObjects.size(), 1u);
        EXPECT_EQ(read->bindingConstants.bindingObjects[0], 7);
        ASSERT_EQ(read->events.size(), 1u);
        EXPECT_STREQ(read->events[0].functionName.c_str(), "Step");
        const ClipData* readData = read->GetClipData();
        ASSERT_NE(readData, nullptr);
        EXPECT_EQ(readData->stopTime, 2.0f);
        EXPECT_EQ(readData->channelIndices[42], 2);
        ASSERT_EQ(readData->valueRange.count, 3u);
        ASSERT_FALSE(readData->curves.IsNull());
        // Index 2 holds 2 + 0.5, which shows that the constants array was followed to its right
        // place and not only that its count was read.
        EXPECT_EQ(readData->curves->constants[2], 2.5f);
        EXPECT_TRUE(read->IsLooping());
        // Everything of the clip data lies in the clip's one reserved page.
        const PagedBlobAllocator::PageHeader* page = read->GetArena().GetFirstPage();
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page->next, nullptr);
        const char* first = page->first;
        // True for addresses inside the usable part of the first page. As there is no next page, a
        // pointer outside it would mean that an array was allocated elsewhere.
        const auto inPage = [&](const void* p) {
            return static_cast<const char*>(p) >= first && static_cast<const char*>(p) < first + page->usable;
        };
        EXPECT_TRUE(inPage(readData));
        EXPECT_TRUE(inPage(readData->curves.Get()));
        EXPECT_TRUE(inPage(readData->curves->constants.data.Get()));
        EXPECT_TRUE(inPage(readData->valueRange.data.Get()));
        // Computed on the first call after the read.
        EXPECT_FALSE(read->IsRangeCached());
        EXPECT_EQ(read->GetRange().stop, 2.0f);

        // A second read goes into the same record without a second reserve.
        const ClipData* before = readData;
        // Reading into a clip that already has its record must reuse it. Equal record and page
        // addresses show that repeated reads do not let the arena grow.
        ASSERT_TRUE(Load(*read, *image, pass));
        EXPECT_EQ(read->GetClipData(), before);
        EXPECT_EQ(read->GetArena().GetFirstPage(), page);
    }
}

TEST_F(ClipAssetTest, ACompressedClipStoresItsRotationsCompressedOrNotAtAll)
{
    ClipAsset* source = NewClip();
    FillClip(*source);
    source->SetCompressed(true);
    // The compressed rotations are an optional field. With flags 0 they are stored and come back;
    // with kTransferSkipOptional the field is not even declared, and the clip reads back as
    // compressed but without rotation curves, while positions and events are unaffected.
    for (uint32_t flags : {0u, kTransferSkipOptional})
    {
        SCOPED_TRACE(flags);
        const auto image = Store(*source, flags);
        const bool declared =
            bool(LayoutTree::FindByPath(LayoutTreeIterator(&image->tree, 0), kClipCompressedRotationCurvesFieldName));
        EXPECT_EQ(declared, flags == 0);
        for (ReadPass pass : {ReadPass::Binary, ReadPass::Swapped, ReadPass::LayoutTree})
        {
            SCOPED_TRACE(PassName(pass));
            ClipAsset* read = NewClip();
            ASSERT_TRUE(Load(*read, *image, pass, flags));
            EXPECT_TRUE(read->IsCompressed());
            if (flags == 0)
            {
                ASSERT_EQ(read->rotationCurves.size(), 1u);
                EXPECT_STREQ(read->rotationCurves[0].path.c_str(), "hips");
                ASSERT_EQ(read->rotationCurves[0].curve.GetKeyCount(), 2u);
                // Compressed storage rounds the rotation, so the value is only close to the one
                // written.
                EXPECT_NEAR(read->rotationCurves[0].curve.GetKey(1).value.y, 0.6f, 1e-3f);
            }
            else
                EXPECT_TRUE(read->rotationCurves.empty());
            EXPECT_EQ(read->positionCurves.size(), 2u);
            EXPECT_EQ(read->events.size(), 1u);
            // Stored without clip data: no record and no page kept.
            EXPECT_EQ(read->GetClipData(), nullptr);
            EXPECT_EQ(read->GetArena().GetFirstPage(), nullptr);
        }
    }
    // The stored rotation array is empty: an uncompressed reader of the bytes finds no curves there.
    const auto image = Store(*source);
    source->SetCompressed(false);
    ClipAsset* plain = NewClip();
    plain->SetCompressed(true);
    ASSERT_TRUE(Load(*plain, *image, ReadPass::Binary));
    EXPECT_EQ(plain->rotationCurves.size(), 1u);
}

// Rotations of many directions, each read back and written again: what our
// writer wrote reads back as itself, and a clone (written and read with the
// clone flags) keeps every rotation of the clip it copies.
TEST_F(ClipAssetTest, ACompressedClipWrittenReadAndWrittenAgainIsTheSameAndClonesKeepItsRotations)
{
    ClipAsset* source = NewClip();
    FillClip(*source);
    source->SetCompressed(true);
    std::vector<QuaternionKeyframe> keys(64);
    for (size_t k = 0; k < keys.size(); ++k)
    {
        const float a = 0.37f * float(k), b = 1.1f * float(k) + 0.2f;
        // The length is 1 for every key, since sin²a + cos²a (0.36 + 0.64) = 1. The angles run
        // through many turns, so the components take both signs and each of them is the largest at
        // some keys.
        Quaternion q(std::sin(a) * std::cos(b), std::sin(a) * std::sin(b), std::cos(a) * 0.6f, std::cos(a) * 0.8f);
        keys[k].time = float(k) / 24.0f;
        keys[k].value = q;
    }
    source->rotationCurves[0].curve.SetKeys(keys.data(), uint32_t(keys.size()));
    const auto first = Store(*source);
    ClipAsset* read = NewClip();
    ASSERT_TRUE(Load(*read, *first, ReadPass::Binary));
    const auto second = Store(*read);
    // Rounding happens on the first write only. What was read is already a value the format can
    // hold, so writing it again must give identical bytes; a difference would mean that a clip
    // drifts with each save.
    EXPECT_EQ(second->native, first->native);
    ClipAsset* again = NewClip();
    ASSERT_TRUE(Load(*again, *second, ReadPass::Binary));
    EXPECT_EQ(Store(*again)->native, second->native);

    // Clone of the read clip, and a clone of that clone.
    const auto rotations = [](ClipAsset& clip)
    {
        std::vector<float> out;
        const QuaternionKeyframeCurve& curve = clip.rotationCurves[0].curve;
        for (uint32_t k = 0; k < curve.GetKeyCount(); ++k)
        {
            const Quaternion& q = curve.GetKey(k).value;
            out.insert(out.end(), {q.x, q.y, q.z, q.w});
        }
        return out;
    };
    ClipAsset* original = read;
    for (int generation = 1; generation <= 2; ++generation)
    {
        ClipAsset* clone = NewClip();
        // Clones are written and read with their own flags instead of the default ones, and the
        // rotations must come through exactly, without another rounding.
        const std::vector<uint8_t> bytes = WriteWith<BinaryWriter>(
            [&](BinaryWriter& w) { original->TransferWrite(w); }, kCloneWriteFlags);
        DynamicArray<uint8_t> stored = ToArray(bytes);
        ByteArrayBlockSource blocks(stored);
        BinaryReader reader(kCloneReadFlags);
        reader.Init(&blocks, 0, stored.size());
        clone->TransferRead(reader);
        ASSERT_FALSE(reader.HasError());
        ASSERT_EQ(clone->rotationCurves.size(), 1u);
        // Both generations are compared with the clip the chain began with, so a small loss per
        // copy would show in the second even if it were too small to notice between neighbours.
        EXPECT_EQ(rotations(*clone), rotations(*read)) << "generation " << generation;
        original = clone;
    }
}

// A rotation that holds still from its middle key on: the marker slopes pack
// into the slope array's range and come back as the marker from every reader,
// the curve plays stepped, and the read clip writes the bytes it was read from.
TEST_F(ClipAssetTest, ACompressedClipKeepsAStepInItsRotationThroughEveryReaderAndWritesItBackAsRead)
{
    ClipAsset* source = NewClip();
    FillClip(*source);
    source->SetCompressed(true);
    const float step = std::numeric_limits<float>::infinity();
    QuaternionKeyframe keys[3];
    keys[0].value = Quaternion(0, 0, 0, 1);
    keys[1].time = 0.5f;
    keys[1].value = Quaternion(0, 0.6f, 0, 0.8f);
    // An infinite slope marks a step: the value holds until the next key instead of being blended
    // towards it. Only the outgoing side is marked, so the stretch from 0 to 0.5 still moves.
    keys[1].outSlope = Quaternion(step, step, step, step);
    keys[2].time = 1.0f;
    keys[2].value = Quaternion(0.6f, 0, 0, 0.8f);
    source->rotationCurves[0].curve.SetKeys(keys, 3);
    const auto first = Store(*source);
    for (ReadPass pass : {ReadPass::Binary, ReadPass::Swapped, ReadPass::LayoutTree})
    {
        SCOPED_TRACE(PassName(pass));
        LogCapture log;
        ClipAsset* read = NewClip();
        ASSERT_TRUE(Load(*read, *first, pass));
        // A marker is valid content, so reading it must not produce any message.
        EXPECT_TRUE(LogCapture::Records().empty());
        ASSERT_EQ(read->rotationCurves.size(), 1u);
        QuaternionKeyframeCurve& curve = read->rotationCurves[0].curve;
        ASSERT_EQ(curve.GetKeyCount(), 3u);
        for (int c = 0; c < 4; ++c)
        {
            EXPECT_EQ(curve.GetKey(1).outSlope[c], step) << c;
            EXPECT_EQ(curve.GetKey(1).inSlope[c], 0.0f) << c;
            EXPECT_EQ(curve.GetKey(0).outSlope[c], 0.0f) << c;
            EXPECT_EQ(curve.GetKey(2).inSlope[c], 0.0f) << c;
        }
        // Held at the middle key up to the last; moving between the first two.
        const Quaternion held = curve.GetKey(1).value;
        for (float time : {0.5f, 0.7f, 0.99f})
        {
            Quaternion q;
            curve.EvaluateClamped(time, nullptr, q);
            // Exact equality is right here, because a stepped stretch returns the key's own value
            // without computing anything from its neighbour.
            EXPECT_EQ(q, held) << time;
        }
        Quaternion moving;
        curve.EvaluateClamped(0.25f, nullptr, moving);
        // Halfway through the first stretch the rotation must be clearly away from both ends, with
        // y between about 0.05 and 0.55. This catches a step that spreads to the stretch before
        // it.
        EXPECT_GT(moving.y, 0.05f);
        EXPECT_LT(moving.y, held.y - 0.05f);
        Quaternion last;
        curve.EvaluateClamped(1.0f, nullptr, last);
        EXPECT_NEAR(last.x, 0.6f, 2e-3f);

        EXPECT_EQ(Store(*read)->native, first->native);
    }
}

TEST_F(ClipAssetTest, DamagedClipDataIsDroppedWithOneErrorAndAHugeSizeReservesNothing)
{
    ClipAsset* source = NewClip();
    FillClip(*source);
    ClipData* data = AddClipData(*source, 2);
    // With two curve values the valid indices are 0 and 1, so index 2 is the smallest one that is
    // out of range.
    data->channelIndices[7] = 2;
    const auto damaged = Store(*source);
    for (ReadPass pass : {ReadPass::Binary, ReadPass::Swapped, ReadPass::LayoutTree})
    {
        SCOPED_TRACE(PassName(pass));
        LogCapture log;
        ClipAsset* read = NewClip();
        Load(*read, *damaged, pass);
        EXPECT_EQ(read->GetClipData(), nullptr);
        EXPECT_EQ(read->GetArena().GetFirstPage(), nullptr);
        ASSERT_EQ(LogCapture::Records().size(), 1u);
        EXPECT_EQ(LogCapture::Records()[0].mode, 1u);
        EXPECT_EQ(LogCapture::Records()[0].context, read);
        // Only the clip data is dropped. The events stored in the same bytes still arrive, so the
        // reader has passed the damaged record at the right place.
        EXPECT_EQ(read->events.size(), 1u);
    }

    // Value ranges and reference values must match the curve values too.
    data->channelIndices[7] = -1;
    RelativeArrayRef<FloatPair>(data->valueRange, &source->GetArena()).Resize(1);
    {
        LogCapture log;
        ClipAsset* read = NewClip();
        Load(*read, *Store(*source), ReadPass::Binary);
        EXPECT_EQ(read->GetClipData(), nullptr);
    }
    RelativeArrayRef<FloatPair>(data->valueRange, &source->GetArena()).Resize(2);

    // Curve counts past what the stored curves hold (here 40 streamed curves and
    // not one stream word, though the value ranges agree) are refused with the
    // clip's name: nothing would be sized by them.
    source->SetName("DamagedRun");
    CurveData* curves = data->curves.Get();
    // The 40 claimed curves and the 2 constants make 42, and the value ranges are sized to match.
    // The counts therefore agree with each other, and only a comparison with the stream's actual
    // length can refuse the record.
    curves->stream.curveCount = 40;
    RelativeArrayRef<FloatPair>(data->valueRange, &source->GetArena()).Resize(42);
    {
        const auto counted = Store(*source);
        for (ReadPass pass : {ReadPass::Binary, ReadPass::Swapped, ReadPass::LayoutTree})
        {
            SCOPED_TRACE(PassName(pass));
            LogCapture log;
            ClipAsset* read = NewClip();
            Load(*read, *counted, pass);
            EXPECT_EQ(read->GetClipData(), nullptr);
            ASSERT_EQ(LogCapture::Records().size(), 1u);
            EXPECT_EQ(LogCapture::Records()[0].context, read);
            EXPECT_NE(LogCapture::Records()[0].message.find("'DamagedRun'"), std::string::npos)
                << LogCapture::Records()[0].message;
        }
    }
    curves->stream.curveCount = 0;
    RelativeArrayRef<FloatPair>(data->valueRange, &source->GetArena()).Resize(2);

    // A stored size past the end of the data is only a hint: no page of that size.
    source->SetClipDataRecord(data, 0x01000000);
    const auto huge = Store(*source);
    ClipAsset* read = NewClip();
    ASSERT_TRUE(Load(*read, *huge, ReadPass::Binary));
    ASSERT_NE(read->GetClipData(), nullptr);
    ASSERT_NE(read->GetArena().GetFirstPage(), nullptr);
    EXPECT_LT(read->GetArena().GetFirstPage()->usable, size_t(huge->native.size()) + 4096);
}

namespace
{
// Returns each id unchanged, so the clip keeps its references while the visits are noted. Only the
// lowest flag bit is kept, which the test expects to be 1 for references reached through curves
// and events and 0 for the bindings.
class RecordingRemap final : public ReferenceRemapFunction
{
public:
    InstanceId Remap(InstanceId id, uint32_t flags) override
    {
        seen.push_back({id, flags & 1u});
        return id;
    }
    std::vector<std::pair<InstanceId, uint32_t>> seen;
};
} // namespace

TEST_F(ClipAssetTest, TheRemapperVisitsTheReferencesInOrderWithTheArrayFlag)
{
    ClipAsset* clip = NewClip();
    FillClip(*clip);
    RecordingRemap remap;
    ReferenceRemapper remapper(0, true);
    remapper.SetFunction(&remap);
    clip->TransferReferences(remapper);
    // Follows the ids set in FillClip: the float curve's script 3, the object curve's key 5 before
    // its script 4, then the binding script 6, the binding object 7 and the event's reference 8.
    const std::vector<std::pair<InstanceId, uint32_t>> expected = {{3, 1}, {5, 1}, {4, 1}, {6, 0}, {7, 0}, {8, 1}};
    EXPECT_EQ(remap.seen, expected);
}

namespace
{
// What an older version of the clip stored: version 5, the compressed flag
// under its former name, the former kind field (absent when kind < 0).
void StoreOlderClip(LayoutTree& tree, std::vector<uint8_t>& bytes, bool legacy, int32_t kind, int16_t version,
                    const char* attribute)
{
    // One generic body runs twice, first over the layout builder and then over the writer. Tree
    // and bytes thus come from the same sequence of fields and cannot disagree.
    const auto body = [&](auto& pass)
    {
        pass.SetVersion(version);
        bool legacyByte = legacy;
        bool compressed = false;
        bool auxiliary = true;
        pass.TransferScalar(legacyByte, kClipLegacyFieldName, kBoolTypeName, 0);
        pass.TransferScalar(compressed, kClipFormerNames[0][0], kBoolTypeName, 0);
        pass.TransferScalar(auxiliary, kClipAuxiliaryFlagFieldName, kBoolTypeName, 0);
        // Three single bytes come before the curve array, so the stream is aligned here, as it is
        // after the flags of the present layout.
        pass.Align();
        ClipArray<FloatCurveEntry> floats;
        floats.resize(1);
        floats[0].classId = kClipAnimatorClassId;
        floats[0].attribute = attribute;
        TransferCurveEntryArray(pass, floats, kClipFloatCurvesFieldName, 1);
        if (kind >= 0)
            pass.TransferScalar(kind, kClipFormerKindFieldName, kSInt32TypeName, 0);
    };
    TypeLayoutBuilder builder(tree, 0, nullptr, 0);
    // The tree needs a root node around the fields, which the body does not declare itself. The
    // writer stores bare values and gets no such wrapping.
    builder.BeginField(kTransferRootFieldName, "ClipAsset", nullptr, 0);
    body(builder);
    builder.EndField();
    bytes = WriteWith<BinaryWriter>(body);
}
} // namespace

TEST_F(ClipAssetTest, OlderStoredClipsGetLegacyFromTheKindFieldAndTheirAttributesRenamed)
{
    struct Case
    {
        int32_t kind;
        int16_t version;
        bool legacy;
        const char* attribute;
        const char* attributeRead;
    };
    // The stored legacy byte is false in all of these, so a true result comes from the conversion.
    // A kind of 1 gives true and 2 gives false; before version 6 an absent kind also gives true,
    // while the version 6 entry stays false. Attributes are renamed for version 4 but not for 5 or
    // 6, and a name outside the rename table stays as it is.
    const Case cases[] = {
        {1, 5, true, kClipAttributeRenames[0][0], kClipAttributeRenames[0][0]},
        {2, 5, false, "x", "x"},
        {-1, 5, true, "x", "x"},
        {-1, 4, true, kClipAttributeRenames[0][0], kClipAttributeRenames[0][1]},
        {-1, 4, true, kClipAttributeRenames[4][0], kClipAttributeRenames[4][1]},
        {-1, 4, true, kClipAttributeRenames[6][0], kClipAttributeRenames[6][1]},
        {-1, 4, true, "BodyPos.XX", "BodyPos.XX"},
        {0, 6, false, kClipAttributeRenames[0][0], kClipAttributeRenames[0][0]},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.kind) + " v" + std::to_string(c.version));
        LayoutTree tree(MemoryCategory::Default);
        std::vector<uint8_t> bytes;
        StoreOlderClip(tree, bytes, false, c.kind, c.version, c.attribute);
        ClipAsset* read = NewClip();
        DynamicArray<uint8_t> data = ToArray(bytes);
        ByteArrayBlockSource source(data);
        LayoutTreeReader reader;
        reader.Init(LayoutTreeIterator(&tree, 0), 0, data.size(), 0, MemoryCategory::Default);
        reader.OpenStream(&source);
        read->TransferLayoutTreeRead(reader);
        EXPECT_EQ(read->IsLegacy(), c.legacy);
        ASSERT_EQ(read->floatCurves.size(), 1u);
        EXPECT_STREQ(read->floatCurves[0].attribute.c_str(), c.attributeRead);
    }
}

TEST_F(ClipAssetTest, TheFormerNameOfTheCompressedFlagReadsIt)
{
    // The registry has to exist before the clip's former names can be entered. It is destroyed at
    // the end of the test, so the names do not carry over into others.
    CreateFormerFieldNameRegistry();
    RegisterClipAssetFormerNames();
    const auto body = [&](auto& pass)
    {
        pass.SetVersion(kClipAssetVersion);
        // A new clip is not compressed, so a true after the read can only have come from the field
        // stored under the former name.
        bool compressed = true;
        pass.TransferScalar(compressed, kClipFormerNames[0][0], kBoolTypeName, 0);
    };
    LayoutTree tree(MemoryCategory::Default);
    TypeLayoutBuilder builder(tree, 0, nullptr, 0);
    builder.BeginField(kTransferRootFieldName, "ClipAsset", nullptr, 0);
    body(builder);
    builder.EndField();
    DynamicArray<uint8_t> data = ToArray(WriteWith<BinaryWriter>(body));
    ByteArrayBlockSource source(data);
    LayoutTreeReader reader;
    reader.Init(LayoutTreeIterator(&tree, 0), 0, data.size(), 0, MemoryCategory::Default);
    reader.OpenStream(&source);
    ClipAsset* read = NewClip();
    read->TransferLayoutTreeRead(reader);
    EXPECT_TRUE(read->IsCompressed());
    DestroyFormerFieldNameRegistry();
}

TEST_F(ClipAssetTest, AClipDataTheArenaCannotHoldIsReadPastAndLeftOut)
{
    ClipAsset* source = NewClip();
    FillClip(*source);
    AddClipData(*source, 2);
    source->SetClipDataRecord(source->GetClipData(), 64);
    const auto image = Store(*source);
    for (ReadPass pass : {ReadPass::Binary, ReadPass::Swapped, ReadPass::LayoutTree})
    {
        SCOPED_TRACE(PassName(pass));
        LogCapture log;
        ClipAsset* read = NewClip();
        // Pages this large are refused.
        read->GetArena().SetDefaultPageSize(0xF0000000u);
        EXPECT_TRUE(Load(*read, *image, pass));
        EXPECT_EQ(read->GetClipData(), nullptr);
        EXPECT_EQ(read->GetClipDataSize(), 0);
        ASSERT_EQ(LogCapture::Records().size(), 1u);
        EXPECT_EQ(LogCapture::Records()[0].mode, 1u);
        EXPECT_EQ(LogCapture::Records()[0].context, read);
        // The fields after it are read from their own bytes.
        ASSERT_EQ(read->events.size(), 1u);
        EXPECT_STREQ(read->events[0].functionName.c_str(), "Step");
        EXPECT_EQ(read->bindingConstants.bindingObjects.size(), 1u);
    }
}

TEST_F(ClipAssetTest, AResolvedReferenceKeepsOnlyTheIdsOfLiveObjects)
{
    ClipAsset* clip = NewClip();
    const InstanceId live = clip->GetInstanceId();
    struct Case
    {
        InstanceId id;
        InstanceId expected;
    };
    // The three ids are one in use, one that no object has, and 0. The last two must both end as
    // 0, so no reference to an absent object is carried on.
    for (const Case c : {Case{live, live}, Case{live + 1000, 0}, Case{0, 0}})
    {
        // Prefilled with an id and a weight that no case expects, so a field the call left
        // untouched would fail the comparison. The weight is copied even when the id is cleared.
        ClipInfoPair copy{77, 0.0f};
        CopyResolvedReference(ClipInfoPair{c.id, 0.25f}, copy);
        EXPECT_EQ(copy.clipId, c.expected) << c.id;
        EXPECT_EQ(copy.weight, 0.25f);
    }
}
