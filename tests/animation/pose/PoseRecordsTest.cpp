/*
 * Checks the storage layer beneath poses and rigs: links held as 32-bit offsets, arrays built on
 * them, fixed record layouts, and the allocators that feed them. Since a link counts from its own
 * address, a blob can be copied as raw bytes and still resolve inside the copy, and one test does
 * exactly that. Builders are run against a counting allocator that shows the size, alignment and
 * number of their requests. The free functions must then bring the live blocks back to none. Other
 * tests cover links out of reach, refused memory and composing two transforms.
 */
#include "PoseTestSupport.h"
#include "animation/pose/AnimatorBlobAllocators.h"
#include "animation/pose/BumpAllocator.h"
#include "animation/pose/RigDescription.h"
#include "animation/pose/Skeleton.h"
#include "animation/pose/TRSTransform.h"
#include "animation/pose/ValueArray.h"
#include "core/memory/AnimationWindow.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace
{

// The fourth lanes of translation and scale are not looked at; they carry no part of the
// transform.
bool IsIdentity(const TRSTransform& x)
{
    return x.translation.x == 0 && x.translation.y == 0 && x.translation.z == 0 && x.rotation.x == 0 &&
           x.rotation.y == 0 && x.rotation.z == 0 && x.rotation.w == 1 && x.scale.x == 1 && x.scale.y == 1 &&
           x.scale.z == 1;
}

// A record at the very start of a block, linking to a second block.
struct Link
{
    RelativePointer<uint32_t> target;
};

TEST(RelativePointerTest, ZeroIsNullAndLinksResolveInBothDirections)
{
    alignas(16) char block[64] = {};
    Link* link = new (block) Link();
    // Offset 0 would point at the link itself, which is never a useful target, so it can stand for
    // null even in the first bytes of a block.
    EXPECT_EQ(link->target.Get(), nullptr) << "a record at the block's start";
    uint32_t* after = reinterpret_cast<uint32_t*>(block + 32);
    link->target.Set(after);
    // Counted from the link at byte 0 to the target at byte 32. Below, the link stands at 48 and
    // its target at 8, which gives 8 - 48 = -40.
    EXPECT_EQ(link->target.offset, 32);
    EXPECT_EQ(link->target.Get(), after);

    Link* late = new (block + 48) Link();
    uint32_t* before = reinterpret_cast<uint32_t*>(block + 8);
    late->target.Set(before);
    EXPECT_EQ(late->target.offset, -40);
    EXPECT_EQ(late->target.Get(), before);
    late->target.Set(nullptr);
    EXPECT_EQ(late->target.offset, 0);
    EXPECT_TRUE(late->target.IsNull());
}

TEST(RelativePointerTest, AWholeBlobCopiedWithOneMemcpyResolvesInsideTheCopy)
{
    // A skeleton with its node and id arrays and a pose, every block inside one buffer.
    alignas(16) char original[512] = {};
    BumpAllocator bump(original, sizeof(original));
    // The skeleton is the first thing taken from the buffer, so it sits at offset 0, and the cast
    // of the copy's start below depends on that.
    Skeleton* skeleton = new (bump.Allocate(sizeof(Skeleton), 4)) Skeleton();
    ASSERT_TRUE(RelativeArrayRef<SkeletonNode>(skeleton->nodes, skeleton->nodeCount, &bump).Resize(3));
    // The record has one node count for both nodes and ids, and resizing the nodes has set it
    // already. The id array needs some counter to write to, so a local one takes it.
    uint32_t idCount = 0;
    ASSERT_TRUE(RelativeArrayRef<uint32_t>(skeleton->ids, idCount, &bump).Resize(3));
    skeleton->nodes[1].parent = 0;
    skeleton->nodes[2].parent = 1;
    for (uint32_t i = 0; i < 3; ++i)
        skeleton->ids[i] = 100 + i;
    SkeletonPose* pose = CreateSkeletonPose(*skeleton, bump);
    ASSERT_NE(pose, nullptr);
    pose->transforms[2].translation.x = 5;

    alignas(16) char copy[512];
    std::memcpy(copy, original, sizeof(copy));
    // Overwrites the source, so a link that still led back to it would read garbage instead of the
    // right value by luck.
    std::memset(original, 0xCD, sizeof(original));
    const auto inside = [&](const void* p) { return p >= copy && p < copy + sizeof(copy); };
    const Skeleton* copied = reinterpret_cast<const Skeleton*>(copy);
    ASSERT_TRUE(inside(copied->nodes.Get()));
    ASSERT_TRUE(inside(copied->ids.Get()));
    EXPECT_EQ(copied->nodes[2].parent, 1);
    EXPECT_EQ(copied->ids[2], 102u);
    // The pose lies as far into the copy as it did into the original.
    const SkeletonPose* copiedPose =
        reinterpret_cast<const SkeletonPose*>(copy + (reinterpret_cast<char*>(pose) - original));
    ASSERT_TRUE(inside(copiedPose->transforms.begin()));
    EXPECT_EQ(copiedPose->transforms.count, 3u);
    EXPECT_EQ(copiedPose->transforms[2].translation.x, 5.0f);
}

// Takes the element type's expected alignment and a test for its default value, so each stored
// type goes through the same steps.
template <class T> void ExpectResize(const char* what, uint32_t alignment, bool (*isDefault)(const T&))
{
    SCOPED_TRACE(what);
    CountingBlobAllocator allocator;
    // The header lies in the blob, as every linked record does.
    RelativeArray<T>& array = *new (allocator.Allocate(sizeof(RelativeArray<T>), 4)) RelativeArray<T>();
    const int headerAllocations = allocator.allocations;
    RelativeArrayRef<T> ref(array, &allocator);
    // Starts from a stale count and link. Resizing to zero must clear both, and must do so without
    // asking the allocator for a block.
    array.count = 9;
    array.data.offset = 1234;
    EXPECT_TRUE(ref.Resize(0));
    EXPECT_EQ(array.count, 0u);
    EXPECT_TRUE(array.data.IsNull());
    EXPECT_EQ(allocator.allocations, headerAllocations);

    ASSERT_TRUE(ref.Resize(3));
    EXPECT_EQ(array.count, 3u);
    EXPECT_EQ(allocator.lastSize, 3 * sizeof(T));
    EXPECT_EQ(allocator.lastAlignment, alignment);
    // Looks at the real address as well as the requested alignment, since a request alone does not
    // show where the block landed.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(array.begin()) % alignment, 0u);
    for (const T& element : array)
        EXPECT_TRUE(isDefault(element));
}

TEST(RelativeArrayRefTest, ResizeStoresNullForZeroAndFillsElementDefaults)
{
    ExpectResize<uint32_t>("32-bit value", 4, [](const uint32_t& v) { return v == 0; });
    ExpectResize<SkeletonNode>("SkeletonNode", 4, [](const SkeletonNode& n) { return n.parent == -1 && n.axes == -1; });
    ExpectResize<HumanoidTransformRecord>("HumanoidTransformRecord", 16, [](const HumanoidTransformRecord& r)
                                          { return IsIdentity(r.transform) && r.first == -1 && r.second == -1; });
    ExpectResize<HumanoidBoneRecord>("HumanoidBoneRecord", 16,
                                     [](const HumanoidBoneRecord& r) { return IsIdentity(r.transform) && r.kind == 1; });
    ExpectResize<SkeletonAxes>("SkeletonAxes", 16,
                               [](const SkeletonAxes& a)
                               {
                                   return a.preRotation.w == 1 && a.preRotation.x == 0 && a.postRotation.w == 1 &&
                                          a.sign.x == kIdentityScale.x && a.sign.w == kIdentityScale.w &&
                                          a.lowerLimits.y == kIdentityScale.y && a.upperLimits.z == kDefaultAxesUpperLimit &&
                                          a.length == kDefaultAxesLength && a.kind == 3;
                               });
}

// Blobs are used as raw bytes, so a field added or moved in one of these records would change
// where stored data is read from.
TEST(PoseRecordTest, SizesAndAlignmentsAreThoseOfTheStoredLayout)
{
    struct Case
    {
        const char* name;
        size_t size, expected;
        size_t alignment, expectedAlignment;
    };
    // Arrays take 8 bytes, a count and a link, so six of them make the 48 bytes of ValueArray and
    // five the 40 of its mask. A transform is three 16-byte vectors, 48 in all.
    const Case cases[] = {
        {"TRSTransform", sizeof(TRSTransform), 48, alignof(TRSTransform), 16},
        {"Skeleton", sizeof(Skeleton), 20, alignof(Skeleton), 4},
        {"SkeletonNode", sizeof(SkeletonNode), 8, alignof(SkeletonNode), 4},
        {"SkeletonAxes", sizeof(SkeletonAxes), 96, alignof(SkeletonAxes), 16},
        {"SkeletonPose", sizeof(SkeletonPose), 8, alignof(SkeletonPose), 4},
        {"SkeletonMatrixPose", sizeof(SkeletonMatrixPose), 8, alignof(SkeletonMatrixPose), 4},
        {"ValueSchemaEntry", sizeof(ValueSchemaEntry), 12, alignof(ValueSchemaEntry), 4},
        {"ValueArraySchema", sizeof(ValueArraySchema), 8, alignof(ValueArraySchema), 4},
        {"ValueArray", sizeof(ValueArray), 48, alignof(ValueArray), 4},
        {"ValueArrayMask", sizeof(ValueArrayMask), 40, alignof(ValueArrayMask), 4},
        {"TransformValueBinding", sizeof(TransformValueBinding), 12, alignof(TransformValueBinding), 4},
        {"RigDescription", sizeof(RigDescription), 112, alignof(RigDescription), 16},
        {"HumanoidDescription", sizeof(HumanoidDescription), 416, alignof(HumanoidDescription), 16},
        {"HumanoidTransformRecord", sizeof(HumanoidTransformRecord), 64, alignof(HumanoidTransformRecord), 16},
        {"HumanoidBoneRecord", sizeof(HumanoidBoneRecord), 80, alignof(HumanoidBoneRecord), 16},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.size, c.expected) << c.name;
        EXPECT_EQ(c.alignment, c.expectedAlignment) << c.name;
    }
}

// Hands out two blocks 3 GiB apart; neither is ever touched.
class FarApartAllocator final : public BlobAllocator
{
public:
    explicit FarApartAllocator(void* near) : m_Near(reinterpret_cast<uintptr_t>(near)) {}
    // Only computes an address. 3 GiB is 3221225472 bytes, past the 2147483647 that a signed
    // 32-bit offset can hold.
    void* Allocate(uint32_t, uint32_t) override { return reinterpret_cast<void*>(m_Near + (uintptr_t(3) << 30)); }
    void Deallocate(void*) override {}

private:
    uintptr_t m_Near;
};

TEST(RelativePointerDeathTest, ALinkBeyondReachStopsWithTheFatalLine)
{
    // This style runs the test program again for the child process instead of continuing from a
    // plain fork, which matters when other threads may exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    alignas(16) static ValueArraySchema schema;
    FarApartAllocator far(&schema);
    // The address handed out is no real memory, so the process has to stop when the link is set,
    // before any element is filled in.
    EXPECT_DEATH(RelativeArrayRef<ValueSchemaEntry>(schema.entries, &far).Resize(2), "out of a 32-bit link's reach");
    // Setting the link directly has to stop in the same way as going through the resize.
    EXPECT_DEATH(schema.entries.data.Set(static_cast<ValueSchemaEntry*>(far.Allocate(12, 4))),
                 "out of a 32-bit link's reach");
}

// Both a small request and one with an alignment of 64 must land in the window, and giving back
// null must be accepted.
TEST(HeapBlobAllocatorTest, BlocksComeFromTheAnimationWindow)
{
    HeapBlobAllocator& heap = GetHeapBlobAllocator();
    void* small = heap.Allocate(16, 4);
    void* aligned = heap.Allocate(100, 64);
    EXPECT_TRUE(AnimationWindowContains(small));
    EXPECT_TRUE(AnimationWindowContains(aligned));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(aligned) % 64, 0u);
    heap.Deallocate(small);
    heap.Deallocate(aligned);
    heap.Deallocate(nullptr);
}

TEST(BumpAllocatorTest, RoundsTheCursorUpAndRefusesPastTheEnd)
{
    // The block itself is aligned to 64, so rounding an address and rounding an offset within the
    // block give the same result.
    alignas(64) static char block[64];
    BumpAllocator bump(block, sizeof(block));
    // Offsets from the block's start; -1 for null.
    const auto at = [&](void* p) { return p ? static_cast<char*>(p) - block : ptrdiff_t(-1); };
    EXPECT_EQ(at(bump.Allocate(3, 1)), 0);
    // The cursor stands at 3 and is rounded up to 16 for this request; the 4 bytes then move it to
    // 20.
    EXPECT_EQ(at(bump.Allocate(4, 16)), 16);
    EXPECT_EQ(at(bump.GetCursor()), 20);
    EXPECT_EQ(at(bump.Allocate(45, 4)), -1) << "20 + 45 passes 64";
    EXPECT_EQ(at(bump.GetCursor()), 20) << "a refused request leaves the cursor";
    // Rounding 20 up to 8-byte alignment gives 24, and 24 + 41 = 65 is one byte too many.
    EXPECT_EQ(at(bump.Allocate(41, 8)), -1) << "44 bytes would fit unaligned, not from 24";
    EXPECT_EQ(at(bump.GetCursor()), 20);
    // Here 20 + 44 = 64 fills the block to its last byte, which is allowed.
    EXPECT_EQ(at(bump.Allocate(44, 4)), 20);
    EXPECT_EQ(at(bump.GetCursor()), 64);
    // An empty request still succeeds at the very end and returns a non-null address, while a
    // single byte is refused.
    EXPECT_EQ(at(bump.Allocate(0, 1)), 64);
    EXPECT_EQ(at(bump.Allocate(1, 1)), -1);
}

// Rotation of v by unit q, in double precision.
void RotateReference(const double q[4], const double v[3], double out[3])
{
    const double x = q[0], y = q[1], z = q[2], w = q[3];
    // The rotation matrix of a unit quaternion, stored row by row; q is given as x, y, z, w.
    const double m[3][3] = {{1 - 2 * (y * y + z * z), 2 * (x * y - z * w), 2 * (x * z + y * w)},
                            {2 * (x * y + z * w), 1 - 2 * (x * x + z * z), 2 * (y * z - x * w)},
                            {2 * (x * z - y * w), 2 * (y * z + x * w), 1 - 2 * (x * x + y * y)}};
    for (int r = 0; r < 3; ++r)
        out[r] = m[r][0] * v[0] + m[r][1] * v[1] + m[r][2] * v[2];
}

TEST(TRSTransformTest, IdentityAndParentTimesChildAgainstADoubleReference)
{
    EXPECT_TRUE(IsIdentity(TRSTransform{}));
    EXPECT_TRUE(IsIdentity(ComposeTransforms(TRSTransform{}, TRSTransform{})));

    const double half = std::sqrt(0.5);
    TRSTransform parent;
    parent.translation = {1, 2, 3, 0};
    parent.rotation = {0, float(half), 0, float(half)}; // 90 degrees about y
    parent.scale = {2, 3, 4, 1};
    TRSTransform child;
    child.translation = {0.5f, -1, 2, 0};
    // The squares add up to 0.95, so the quaternion is scaled to unit length before it is used.
    const double cn = 1.0 / std::sqrt(0.1 * 0.1 + 0.2 * 0.2 + 0.3 * 0.3 + 0.9 * 0.9);
    child.rotation = {float(0.1 * cn), float(0.2 * cn), float(0.3 * cn), float(0.9 * cn)};
    child.scale = {0.5f, 2, 1, 1};
    const TRSTransform out = ComposeTransforms(parent, child);

    const double pq[4] = {0, half, 0, half};
    // The parent's scale acts on the child's translation before the parent's rotation, giving (1,
    // -3, 8). The quarter turn about y makes that (8, -3, -1), and adding the parent's translation
    // gives (9, -1, 2).
    const double scaled[3] = {2 * 0.5, 3 * -1.0, 4 * 2.0};
    double moved[3];
    RotateReference(pq, scaled, moved);
    EXPECT_NEAR(out.translation.x, 1 + moved[0], 1e-5);
    EXPECT_NEAR(out.translation.y, 2 + moved[1], 1e-5);
    EXPECT_NEAR(out.translation.z, 3 + moved[2], 1e-5);
    const double cq[4] = {0.1 * cn, 0.2 * cn, 0.3 * cn, 0.9 * cn};
    // Written out as parent times child, so the child's rotation is applied first.
    const double product[4] = {pq[3] * cq[0] + pq[0] * cq[3] + pq[1] * cq[2] - pq[2] * cq[1],
                               pq[3] * cq[1] - pq[0] * cq[2] + pq[1] * cq[3] + pq[2] * cq[0],
                               pq[3] * cq[2] + pq[0] * cq[1] - pq[1] * cq[0] + pq[2] * cq[3],
                               pq[3] * cq[3] - pq[0] * cq[0] - pq[1] * cq[1] - pq[2] * cq[2]};
    EXPECT_NEAR(out.rotation.x, product[0], 1e-6);
    EXPECT_NEAR(out.rotation.y, product[1], 1e-6);
    EXPECT_NEAR(out.rotation.z, product[2], 1e-6);
    EXPECT_NEAR(out.rotation.w, product[3], 1e-6);
    // Scales multiply lane by lane without regard to the rotation: 2 * 0.5, 3 * 2 and 4 * 1. These
    // products are exact in float, so no tolerance is needed.
    EXPECT_EQ(out.scale.x, 1.0f);
    EXPECT_EQ(out.scale.y, 6.0f);
    EXPECT_EQ(out.scale.z, 4.0f);
}

// A schema of the given type codes, ids 1, 2, ... and indices per kind as the builders give them.
ValueArraySchema* MakeSchema(BlobAllocator& allocator, const std::vector<uint32_t>& types)
{
    // Takes two blocks, the record and its entries, which the caller gives back through
    // FreeValueArraySchema.
    ValueArraySchema* schema = new (allocator.Allocate(sizeof(ValueArraySchema), 4)) ValueArraySchema();
    EXPECT_TRUE(RelativeArrayRef<ValueSchemaEntry>(schema->entries, &allocator).Resize(uint32_t(types.size())));
    for (uint32_t i = 0; i < types.size(); ++i)
        schema->entries[i] = ValueSchemaEntry{i + 1, types[i], 0};
    return schema;
}

TEST(ValueArrayTest, OneBlockOfAlignment64UsedExactlyWithNewValues)
{
    CountingBlobAllocator allocator;
    // 2 positions, 1 quaternion, 3 scales, 2 floats, 1 integer, a boolean and a trigger, and
    // entries that take no storage: bound to nothing and codes outside the table.
    ValueArraySchema* schema = MakeSchema(allocator, {6, 7, 8, 8, 6, 1, 3, 4, 9, 8, 1, 10, 0, 2, 5, 11});
    // Taken after the schema is built, so that only the value array's own request is counted.
    const int before = allocator.allocations;
    ValueArray* values = CreateValueArray(*schema, allocator);
    ASSERT_NE(values, nullptr);
    EXPECT_EQ(allocator.allocations, before + 1) << "one block";
    EXPECT_EQ(allocator.lastAlignment, 64u);
    // 48 bytes of header, six 16-byte vectors, two floats, one integer and two single bytes: 48 +
    // 96 + 8 + 4 + 2 = 158.
    const uint32_t size = 48 + (2 + 1 + 3) * 16 + 2 * 4 + 1 * 4 + 2;
    EXPECT_EQ(allocator.lastSize, size);
    char* block = reinterpret_cast<char*>(values);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 64, 0u);

    struct Expect
    {
        const void* start;
        uint32_t count;
        ptrdiff_t offset;
    };
    // The kinds run from 16-byte elements down to single bytes, so no padding is needed between
    // them. They start at 48, 80, 96, 144, 152 and 156.
    const Expect layout[] = {{values->positions.begin(), values->positions.count, 48},
                             {values->quaternions.begin(), values->quaternions.count, 48 + 32},
                             {values->scales.begin(), values->scales.count, 48 + 48},
                             {values->floats.begin(), values->floats.count, 48 + 96},
                             {values->integers.begin(), values->integers.count, 48 + 96 + 8},
                             {values->booleans.begin(), values->booleans.count, 48 + 96 + 12}};
    const uint32_t counts[] = {2, 1, 3, 2, 1, 2};
    for (int i = 0; i < 6; ++i)
    {
        EXPECT_EQ(layout[i].count, counts[i]) << i;
        EXPECT_EQ(static_cast<const char*>(layout[i].start) - block, layout[i].offset) << i;
    }
    EXPECT_EQ(reinterpret_cast<char*>(values->booleans.end()) - block, ptrdiff_t(size)) << "used exactly";

    for (const Float4& p : values->positions)
        EXPECT_TRUE(p.x == 0 && p.y == 0 && p.z == 0 && p.w == 0);
    EXPECT_TRUE(values->quaternions[0].w == 1 && values->quaternions[0].x == 0);
    for (const Float4& s : values->scales)
        EXPECT_TRUE(s.x == 1 && s.y == 1 && s.z == 1 && s.w == kIdentityScaleW);
    EXPECT_TRUE(values->floats[0] == 0 && values->floats[1] == 0 && values->integers[0] == 0);
    EXPECT_TRUE(values->booleans[0] == 0 && values->booleans[1] == 0);

    // The header holds only counts and relative links, so two arrays built from one schema have
    // identical header bytes although they lie at different addresses.
    ValueArray* second = CreateValueArray(*schema, allocator);
    const auto offset = [](const ValueArray* v, const void* p)
    { return static_cast<const char*>(p) - reinterpret_cast<const char*>(v); };
    EXPECT_EQ(offset(second, second->scales.begin()), offset(values, values->scales.begin()));
    EXPECT_EQ(offset(second, second->booleans.begin()), offset(values, values->booleans.begin()));
    EXPECT_EQ(std::memcmp(second, values, sizeof(ValueArray)), 0) << "the same links: the same layout";

    FreeValueArray(values, allocator);
    FreeValueArray(second, allocator);
    // The free functions accept null and must not pass it on, which the count of null
    // deallocations confirms at the end.
    FreeValueArray(nullptr, allocator);
    FreeValueArraySchema(schema, allocator);
    FreeValueArraySchema(nullptr, allocator);
    EXPECT_TRUE(allocator.live.empty());
    EXPECT_EQ(allocator.nullDeallocations, 0);
}

// Unlike the value array, a mask takes a second block for its bytes, one per value. Booleans and
// triggers get no byte.
TEST(ValueArrayTest, MasksHoldOneByteBlockInKindOrderWithoutBooleans)
{
    CountingBlobAllocator allocator;
    ValueArraySchema* schema = MakeSchema(allocator, {1, 6, 4, 9, 3, 7, 6, 8, 10});
    const int before = allocator.allocations;
    ValueArrayMask* mask = CreateValueArrayMask(*schema, allocator);
    ASSERT_NE(mask, nullptr);
    EXPECT_EQ(allocator.allocations, before + 2) << "header, then one byte block";
    EXPECT_EQ(allocator.lastSize, 6u) << "2 positions, 1 quaternion, 1 scale, 1 float, 1 integer";
    EXPECT_EQ(allocator.lastAlignment, 1u);
    // Positions come first, so their start is also the start of the whole byte block, and each
    // other kind follows where the one before it ends.
    uint8_t* bytes = mask->positions.begin();
    EXPECT_EQ(mask->quaternions.begin(), bytes + 2);
    EXPECT_EQ(mask->scales.begin(), bytes + 3);
    EXPECT_EQ(mask->floats.begin(), bytes + 4);
    EXPECT_EQ(mask->integers.begin(), bytes + 5);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(bytes[i], 0) << i;
    // Sets the byte of each value to the given flag; before this call a new mask holds only zeros.
    ValueArrayMask::Fill(*mask, 1);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(bytes[i], 1) << i;
    // Must give back both the byte block and the header, or a live block would remain at the end.
    FreeValueArrayMask(mask, allocator);
    FreeValueArrayMask(nullptr, allocator);
    FreeValueArraySchema(schema, allocator);
    EXPECT_TRUE(allocator.live.empty());
}

TEST(PoseRecordTest, NewRecordsHoldTheirDefaults)
{
    CountingBlobAllocator allocator;
    RigDescription* rig = CreateRigDescription(allocator, 16);
    ASSERT_NE(rig, nullptr);
    EXPECT_EQ(allocator.lastAlignment, 16u);
    EXPECT_TRUE(rig->skeleton.IsNull() && rig->defaultPose.IsNull() && rig->secondPose.IsNull() &&
                rig->humanoid.IsNull() && rig->rootSkeleton.IsNull() && rig->rootDefaultPose.IsNull());
    // The counts are unsigned, so one comparison of their sum with zero stands in for four.
    EXPECT_EQ(rig->transformIds.count + rig->humanoidToRig.count + rig->rigToHumanoid.count + rig->rootToRig.count, 0u);
    EXPECT_EQ(rig->rootNode, -1);
    EXPECT_TRUE(IsIdentity(rig->rootTransform));

    HumanoidDescription* human = CreateHumanoidDescription(allocator);
    ASSERT_NE(human, nullptr);
    EXPECT_EQ(allocator.lastAlignment, 16u);
    EXPECT_TRUE(IsIdentity(human->rootTransform));
    EXPECT_TRUE(human->skeleton.IsNull() && human->defaultPose.IsNull() && human->firstHand.IsNull() &&
                human->secondHand.IsNull());
    EXPECT_EQ(human->transformRecords.count + human->boneRecords.count, 0u);
    // The weights are shares of the whole body and must add up to 1; summing in double keeps the
    // addition from blurring the result.
    double sum = 0;
    for (int i = 0; i < kHumanoidBoneCount; ++i)
    {
        EXPECT_EQ(human->boneNodes[i], -1);
        EXPECT_EQ(human->boneRecordIndices[i], -1);
        sum += human->massWeights[i];
    }
    EXPECT_NEAR(sum, 1.0, 1e-6);
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(human->tuning[i], kDefaultHumanoidTuning[i]);
    EXPECT_EQ(human->tuning[0], kDefaultAxesLength);
    // The default table is compared for the first seven entries, and the eighth must start at
    // zero.
    EXPECT_EQ(human->tuning[7], 0.0f);
    EXPECT_EQ(human->firstHandMapped + human->secondHandMapped + human->usesTranslation, 0);
    int32_t* hand = CreateHandBlock(allocator);
    EXPECT_EQ(allocator.lastAlignment, 4u);
    for (int i = 0; i < kHumanoidHandBoneCount; ++i)
        EXPECT_EQ(hand[i], -1);

    // A skeleton with only its node count set is enough, because building a pose reads no node and
    // follows no link.
    Skeleton skeleton;
    skeleton.nodeCount = 4;
    SkeletonPose* pose = CreateSkeletonPose(skeleton, allocator);
    ASSERT_EQ(pose->transforms.count, 4u);
    for (const TRSTransform& x : pose->transforms)
        EXPECT_TRUE(IsIdentity(x));
    SkeletonMatrixPose* matrices = CreateSkeletonMatrixPose(2, allocator);
    EXPECT_EQ(allocator.lastAlignment, 16u);
    ASSERT_EQ(matrices->matrices.count, 2u);
    for (const PoseMatrix& m : matrices->matrices)
        for (int c = 0; c < 4; ++c)
        {
            const float* column = &m.columns[c].x;
            for (int r = 0; r < 4; ++r)
                EXPECT_EQ(column[r], c == r ? 1.0f : 0.0f);
        }

    // The arguments after the allocator are the count, the fill value and the alignment.
    uint32_t* words = CreateFilledWordArray(allocator, 5, 0xABCD, 16);
    EXPECT_EQ(allocator.lastAlignment, 16u);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(words[i], 0xABCDu);
    // A count of zero must give null without asking the allocator for a block.
    const int count = allocator.allocations;
    EXPECT_EQ(CreateFilledWordArray(allocator, 0, 1, 4), nullptr);
    EXPECT_EQ(allocator.allocations, count);

    FreeSkeletonPose(pose, allocator);
    FreeSkeletonMatrixPose(matrices, allocator);
    FreeSkeletonPose(nullptr, allocator);
    FreeSkeletonMatrixPose(nullptr, allocator);
    // An empty pose has no element block to give back.
    skeleton.nodeCount = 0;
    FreeSkeletonPose(CreateSkeletonPose(skeleton, allocator), allocator);
    // Nothing was added to these records after they were made, so each is a single block that can
    // go straight back to the allocator.
    for (void* block : {static_cast<void*>(rig), static_cast<void*>(human), static_cast<void*>(hand),
                        static_cast<void*>(words)})
        allocator.Deallocate(block);
    EXPECT_TRUE(allocator.live.empty());
    EXPECT_EQ(allocator.nullDeallocations, 0);
    // No block was given back that the allocator had not handed out, and the equal totals below
    // show that each one went back once.
    EXPECT_EQ(allocator.unknownDeallocations, 0);
    EXPECT_EQ(allocator.allocations, allocator.deallocations);
}

TEST(PoseRecordTest, BuildersGiveNullAndKeepNothingWhenTheAllocatorRefuses)
{
    CountingBlobAllocator allocator;
    // Built before the refusals start, because the value builders need a schema to read.
    ValueArraySchema* schema = MakeSchema(allocator, {1, 6});
    allocator.refuse = true;
    Skeleton skeleton;
    skeleton.nodeCount = 2;
    EXPECT_EQ(CreateSkeletonPose(skeleton, allocator), nullptr);
    EXPECT_EQ(CreateValueArray(*schema, allocator), nullptr);
    EXPECT_EQ(CreateValueArrayMask(*schema, allocator), nullptr);
    allocator.refuse = false;
    FreeValueArraySchema(schema, allocator);
    // After the schema is gone nothing may remain, which shows that the refused builders held on
    // to no block.
    EXPECT_TRUE(allocator.live.empty());
}

} // namespace
