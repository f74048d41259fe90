/*
 * Allocates, fills with defaults and frees the records that poses, animated values and humanoid
 * set-ups are kept in. Three memory layouts occur, and a record has to be freed by the function
 * that matches its own: a header with a separate element block, one block holding header and
 * elements together, and a header with one block shared by several arrays. CountValues turns a
 * schema into array lengths, and value arrays and masks both take their sizes from it, so those
 * made from one schema line up index by index.
 */
#include "animation/pose/RigDescription.h"
#include "animation/pose/HumanoidTables.h"
#include "animation/pose/Skeleton.h"
#include "animation/pose/ValueArray.h"
#include "animation/pose/BumpAllocator.h"

#include <cstring>
#include <initializer_list>
#include <new>

namespace
{

// Constructs the header in the new block, so its members start from their defaults; a refused
// allocation is passed on as null.
template <class Header> Header* NewHeader(BlobAllocator& allocator, uint32_t alignment)
{
    void* block = allocator.Allocate(uint32_t(sizeof(Header)), alignment);
    return block ? new (block) Header() : nullptr;
}

// A header and count elements from the allocator; null (nothing kept) when either block is refused.
template <class Header, class T>
Header* NewHeaderWithElements(BlobAllocator& allocator, RelativeArray<T> Header::*array, uint32_t count)
{
    Header* header = NewHeader<Header>(allocator, 4);
    if (!header)
        return nullptr;
    // On refusal the header has to go back here, since the caller receives null and could no
    // longer free it.
    if (!RelativeArrayRef<T>(header->*array, &allocator).Resize(count))
    {
        allocator.Deallocate(header);
        return nullptr;
    }
    return header;
}

// The elements go first, because the pointer to them lives in the header. This suits records whose
// elements have a block of their own; a ValueArray, whose arrays lie inside its own block, must go
// to FreeValueArray instead.
template <class Header, class T> void FreeHeaderWithElements(Header* header, RelativeArray<T> Header::*array,
                                                             BlobAllocator& allocator)
{
    if (!header)
        return;
    if (T* elements = (header->*array).data.Get())
        allocator.Deallocate(elements);
    allocator.Deallocate(header);
}

// Points the array at count elements from the bump allocator (which was sized for them).
template <class T> void Place(RelativeArray<T>& array, BumpAllocator& bump, uint32_t count, uint32_t alignment)
{
    // An empty array keeps its default state and takes nothing from the block, which
    // FreeValueArrayMask relies on when it looks for the start of the shared block.
    if (count == 0)
        return;
    T* elements = static_cast<T*>(bump.Allocate(uint32_t(count * sizeof(T)), alignment));
    array.data.Set(elements);
    array.count = count;
}

} // namespace

SkeletonPose* CreateSkeletonPose(const Skeleton& skeleton, BlobAllocator& allocator)
{
    return NewHeaderWithElements(allocator, &SkeletonPose::transforms, skeleton.nodeCount);
}

SkeletonMatrixPose* CreateSkeletonMatrixPose(uint32_t count, BlobAllocator& allocator)
{
    return NewHeaderWithElements(allocator, &SkeletonMatrixPose::matrices, count);
}

void FreeSkeletonPose(SkeletonPose* pose, BlobAllocator& allocator)
{
    FreeHeaderWithElements(pose, &SkeletonPose::transforms, allocator);
}

void FreeSkeletonMatrixPose(SkeletonMatrixPose* pose, BlobAllocator& allocator)
{
    FreeHeaderWithElements(pose, &SkeletonMatrixPose::matrices, allocator);
}

void FreeValueArraySchema(ValueArraySchema* schema, BlobAllocator& allocator)
{
    FreeHeaderWithElements(schema, &ValueArraySchema::entries, allocator);
}

void ValueArraySchema::Destroy(ValueArraySchema* schema, BlobAllocator& allocator)
{
    FreeValueArraySchema(schema, allocator);
}

void ValueArraySchema::Destroy(ValueArrayWeights* weights, BlobAllocator& allocator)
{
    FreeHeaderWithElements(weights, &ValueArrayWeights::positions, allocator);
}

ValueCounts CountValues(const ValueArraySchema& schema)
{
    // Six 10-bit counters in one word per entry kind (positions, quaternions,
    // scales, floats, integers, booleans and triggers), summed without branches
    // and moved to the 32-bit counts before any can overflow. Two words let
    // neighbouring entries add at once.
    constexpr uint64_t kOne[16] = {0,       1ull << 30, 0,          1ull << 40, 1ull << 50, 0, 1ull, 1ull << 10,
                                   1ull << 20, 1ull << 50, 0,          0,          0,          0, 0,    0};
    // A block of 1022 entries is split over two words, so a counter reaches at most 511, well
    // under the 1023 that ten bits can hold.
    constexpr uint32_t kFlushEvery = 1022;
    uint32_t total[6] = {};
    // Counter k sits at bit 10 k. An entry of type 1 adds 1 << 30, so three of them in one word
    // add 3 to total[3], the floats.
    const auto flush = [&total](uint64_t word)
    {
        for (int k = 0; k < 6; ++k)
            total[k] += uint32_t(word >> (10 * k)) & 1023u;
    };
    const ValueSchemaEntry* entries = schema.entries.begin();
    const uint32_t count = entries ? schema.entries.count : 0;
    for (uint32_t start = 0; start < count; start += kFlushEvery)
    {
        // Comparing the remaining length avoids adding past the end: 2500 entries are taken as 0
        // to 1022, 1022 to 2044 and 2044 to 2500, upper bounds excluded.
        const uint32_t end = count - start < kFlushEvery ? count : start + kFlushEvery;
        uint64_t even = 0, odd = 0;
        uint32_t i = start;
        for (; i + 1 < end; i += 2)
        {
            // Types of 16 and above are tested before the table is read and count as nothing, like
            // the types whose table entry is 0.
            const uint32_t a = entries[i].type, b = entries[i + 1].type;
            even += a < 16 ? kOne[a] : 0;
            odd += b < 16 ? kOne[b] : 0;
        }
        // Full blocks have an even length, so a single entry can be left over only in the last
        // one.
        if (i < end)
            even += entries[i].type < 16 ? kOne[entries[i].type] : 0;
        flush(even);
        flush(odd);
    }
    ValueCounts counts;
    counts.positions = total[0];
    counts.quaternions = total[1];
    counts.scales = total[2];
    counts.floats = total[3];
    counts.integers = total[4];
    counts.booleans = total[5];
    return counts;
}

// Two positions, one quaternion, three floats, one integer and five booleans need 48 + 12 + 4 + 5
// = 69 bytes after the header. No padding is counted, so the header's size has to stay a multiple
// of 16 and the arrays have to be placed from the widest element to the narrowest, as
// CreateValueArray does.
uint32_t ValueArrayBlockSize(const ValueCounts& c)
{
    return uint32_t(sizeof(ValueArray)) + (c.positions + c.quaternions + c.scales) * 16 + c.floats * 4 +
           c.integers * 4 + c.booleans;
}

ValueArray* CreateValueArray(const ValueArraySchema& schema, BlobAllocator& allocator)
{
    const ValueCounts counts = CountValues(schema);
    const uint32_t size = ValueArrayBlockSize(counts);
    void* block = allocator.Allocate(size, 64);
    if (!block)
        return nullptr;
    BumpAllocator bump(block, size);
    // The header is taken first so that it starts the block: FreeValueArray hands its address back
    // to the allocator to release everything at once.
    ValueArray* values = new (bump.Allocate(uint32_t(sizeof(ValueArray)), 4)) ValueArray();
    Place(values->positions, bump, counts.positions, 16);
    Place(values->quaternions, bump, counts.quaternions, 16);
    Place(values->scales, bump, counts.scales, 16);
    Place(values->floats, bump, counts.floats, 4);
    Place(values->integers, bump, counts.integers, 4);
    Place(values->booleans, bump, counts.booleans, 1);
    for (Float4& p : values->positions)
        p = Float4{};
    for (Float4& q : values->quaternions)
        q = kIdentityRotation;
    // Scales and rotations start at identity rather than zero, so values nobody writes leave a
    // transform unchanged.
    for (Float4& s : values->scales)
        s = Float4{kIdentityScale.x, kIdentityScale.y, kIdentityScale.z, kIdentityScale.w};
    // Empty arrays hold a null pointer, which memset must not be given even for zero bytes.
    if (counts.floats)
        std::memset(values->floats.begin(), 0, counts.floats * 4);
    if (counts.integers)
        std::memset(values->integers.begin(), 0, counts.integers * 4);
    if (counts.booleans)
        std::memset(values->booleans.begin(), 0, counts.booleans);
    return values;
}

void FreeValueArray(ValueArray* values, BlobAllocator& allocator)
{
    if (values)
        allocator.Deallocate(values);
}

ValueArrayMask* CreateValueArrayMask(const ValueArraySchema& schema, BlobAllocator& allocator)
{
    const ValueCounts counts = CountValues(schema);
    ValueArrayMask* mask = NewHeader<ValueArrayMask>(allocator, 4);
    if (!mask)
        return nullptr;
    // One byte for each value; booleans are left out and have no mask.
    const uint32_t total = counts.positions + counts.quaternions + counts.scales + counts.floats + counts.integers;
    // A schema without maskable values gives a header alone, and FreeValueArrayMask then finds no
    // array to release.
    if (total == 0)
        return mask;
    void* bytes = allocator.Allocate(total, 1);
    if (!bytes)
    {
        allocator.Deallocate(mask);
        return nullptr;
    }
    std::memset(bytes, 0, total);
    // Single bytes need no alignment, so the five arrays fill the block exactly. Their order here
    // has to match the list in FreeValueArrayMask.
    BumpAllocator bump(bytes, total);
    Place(mask->positions, bump, counts.positions, 1);
    Place(mask->quaternions, bump, counts.quaternions, 1);
    Place(mask->scales, bump, counts.scales, 1);
    Place(mask->floats, bump, counts.floats, 1);
    Place(mask->integers, bump, counts.integers, 1);
    return mask;
}

void FreeValueArrayMask(ValueArrayMask* mask, BlobAllocator& allocator)
{
    if (!mask)
        return;
    // The five arrays share the block that the first non-empty one starts.
    for (RelativeArray<uint8_t>* array :
         {&mask->positions, &mask->quaternions, &mask->scales, &mask->floats, &mask->integers})
    {
        // With no positions and four quaternions, for example, the quaternions' pointer is the
        // start of the block. Later arrays point into its middle, hence the break after the first
        // release.
        if (array->count != 0)
        {
            allocator.Deallocate(array->data.Get());
            break;
        }
    }
    allocator.Deallocate(mask);
}

// Sets all five arrays to one value; empty ones are skipped because their pointer is null.
void ValueArrayMask::Fill(ValueArrayMask& mask, uint8_t value)
{
    for (RelativeArray<uint8_t>* array :
         {&mask.positions, &mask.quaternions, &mask.scales, &mask.floats, &mask.integers})
    {
        if (array->count != 0)
            std::memset(array->data.Get(), value, array->count);
    }
}

HumanoidDescription::HumanoidDescription()
{
    // Summed in double to limit rounding, then used as the divisor so that the weights add up to
    // about 1: masses 1 and 3 would become 0.25 and 0.75.
    double sum = 0.0;
    for (float m : kHumanoidMassTable)
        sum += double(m);
    for (int i = 0; i < kHumanoidBoneCount; ++i)
    {
        // -1 stands for no node and no record, since 0 is a valid index.
        boneNodes[i] = -1;
        boneRecordIndices[i] = -1;
        massWeights[i] = float(double(kHumanoidMassTable[i]) / sum);
    }
    for (int i = 0; i < kHumanoidTuningCount; ++i)
        tuning[i] = kDefaultHumanoidTuning[i];
}

HumanoidDescription* CreateHumanoidDescription(BlobAllocator& allocator)
{
    void* block = allocator.Allocate(uint32_t(sizeof(HumanoidDescription)), 16);
    if (!block)
        return nullptr;
    // Its padding is zero too: blobs are compared and copied as bytes.
    std::memset(block, 0, sizeof(HumanoidDescription));
    // The constructor is user-written, so the parentheses do not zero the object first; the
    // clearing has to happen before this line, as afterwards it would wipe out the defaults.
    return new (block) HumanoidDescription();
}

HumanoidDescription* HumanoidDescription::Create(const Skeleton* skeleton, const SkeletonPose* defaultPose,
                                                 uint32_t transformRecordCount, uint32_t boneRecordCount,
                                                 BlobAllocator& allocator)
{
    HumanoidDescription* description = CreateHumanoidDescription(allocator);
    if (!description)
        return nullptr;
    // The skeleton and pose are referred to, not copied, so they have to stay in place as long as
    // the description is used.
    description->skeleton.Set(skeleton);
    description->defaultPose.Set(defaultPose);
    // A refused array stays {0, null}: the set-up then hands out no records.
    RelativeArrayRef<HumanoidTransformRecord>(description->transformRecords, &allocator).Resize(transformRecordCount);
    RelativeArrayRef<HumanoidBoneRecord>(description->boneRecords, &allocator).Resize(boneRecordCount);
    return description;
}

SkeletonAxes HumanoidDescription::GetBoneAxes(const HumanoidDescription& description, int32_t bone)
{
    return GetHumanoidBoneAxes(description, bone);
}

float HumanoidDescription::GetFootAxesLength(const HumanoidDescription& description, bool first)
{
    return GetHumanoidFootAxesLength(description, first);
}

// Starts with -1 for each hand bone, the same mark for an unassigned bone as in
// HumanoidDescription; null when the allocation is refused.
int32_t* CreateHandBlock(BlobAllocator& allocator)
{
    int32_t* block = static_cast<int32_t*>(allocator.Allocate(kHumanoidHandBoneCount * 4, 4));
    if (block)
        for (int i = 0; i < kHumanoidHandBoneCount; ++i)
            block[i] = -1;
    return block;
}
