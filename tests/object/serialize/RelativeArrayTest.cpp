/*
 * Checks arrays that a record refers to by a count and an offset measured from the offset field
 * itself. Records and elements share one BlobArena, where RelativeArrayRef and the readers
 * allocate. The same Body template writes a record and reads it back, in native and in swapped
 * byte order. A reader needs its blob allocator before Body runs, or it drops the elements and
 * reports an error.
 */
#include "BinaryTestSupport.h"
#include "object/serialize/RelativePointer.h"
#include "object/serialize/SwappedBinaryReader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{

// A blob's allocator: bump allocation inside one buffer, so offsets between its blocks fit 32 bits.
class BlobArena : public BlobAllocator
{
public:
    void* Allocate(uint32_t size, uint32_t alignment) override
    {
        // Rounds the used count up to the alignment, so 5 with alignment 4 becomes 8. The
        // alignment must not be 0, and since the buffer starts on a 16-byte boundary, addresses
        // are right for powers of two up to 16.
        m_Used = (m_Used + alignment - 1) / alignment * alignment;
        if (m_Used + size > sizeof(m_Bytes))
            return nullptr;
        void* block = m_Bytes + m_Used;
        m_Used += size;
        return block;
    }
    // Space is never reused; blocks last as long as the arena.
    void Deallocate(void*) override {}

private:
    alignas(16) uint8_t m_Bytes[1024];
    uint32_t m_Used = 0;
};

// The head of a blob record: count, then the self-relative offset.
struct BlobRecord
{
    uint32_t count = 0;
    RelativePointer<uint32_t> offset;
};

template <class Pass> void Body(Pass& pass, BlobRecord& record)
{
    TransferRelativeValues(pass, MakeRelativeArrayRef(pass, record.offset, record.count), "m_Values", kUInt32TypeName);
}

TEST(RelativeArrayTest, ArraysRoundTripInEitherByteOrderThroughTheBlobAllocator)
{
    BlobArena arena;
    // The record lies in the arena beside its elements, which keeps the distance between them
    // small enough for the offset.
    BlobRecord* source = static_cast<BlobRecord*>(arena.Allocate(sizeof(BlobRecord), 4));
    new (source) BlobRecord();
    RelativeArrayRef<uint32_t> ref(source->offset, source->count, &arena);
    // Resize stores the count and the offset through the references it was given, and the new
    // elements start as zero.
    ASSERT_TRUE(ref.Resize(3));
    EXPECT_EQ(source->count, 3u);
    ASSERT_NE(source->offset.offset, 0);
    // The distance counts from the offset field, not from the start of the record, so moving the
    // record alone would break it.
    EXPECT_EQ(reinterpret_cast<char*>(&source->offset) + source->offset.offset, reinterpret_cast<char*>(ref.Elements()));
    EXPECT_EQ(ref.Elements()[2], 0u);
    ref.Elements()[0] = 7;
    ref.Elements()[1] = 0x01020304;
    ref.Elements()[2] = 9;

    const std::vector<uint8_t> native = WriteWith([&](BinaryWriter& w) { Body(w, *source); });
    // The stream holds the count and the elements but no offset: 4 + 3 * 4 = 16 bytes, with
    // 0x01020304 stored as 4, 3, 2, 1.
    EXPECT_EQ(native, (std::vector<uint8_t>{3, 0, 0, 0, 7, 0, 0, 0, 4, 3, 2, 1, 9, 0, 0, 0}));
    const std::vector<uint8_t> mirrored = WriteWith<MirroredWriter>([&](MirroredWriter& w) { Body(w, *source); });

    for (bool swapped : {false, true})
    {
        BlobRecord* target = static_cast<BlobRecord*>(arena.Allocate(sizeof(BlobRecord), 4));
        new (target) BlobRecord();
        DynamicArray<uint8_t> bytes = ToArray(swapped ? mirrored : native);
        ByteArrayBlockSource blockSource(bytes);
        if (swapped)
        {
            SwappedBinaryReader reader(kTransferSwapBytes, MemoryCategory::Default);
            reader.SetBlobAllocator(&arena);
            reader.Init(&blockSource, 0, bytes.size());
            Body(reader, *target);
            // End gives the position reached, so equality means the whole stream was consumed.
            EXPECT_EQ(reader.End(), bytes.size());
        }
        else
        {
            BinaryReader reader(0, MemoryCategory::Default);
            reader.SetBlobAllocator(&arena);
            reader.Init(&blockSource, 0, bytes.size());
            Body(reader, *target);
            EXPECT_EQ(reader.End(), bytes.size());
        }
        RelativeArrayRef<uint32_t> back(target->offset, target->count, &arena);
        ASSERT_EQ(target->count, 3u);
        EXPECT_EQ(std::vector<uint32_t>(back.Elements(), back.Elements() + 3),
                  (std::vector<uint32_t>{7, 0x01020304, 9}));
    }
}

TEST(RelativeArrayTest, EmptyArraysAndMissingAllocatorsStoreOffsetZero)
{
    BlobArena arena;
    BlobRecord record;
    // Stale values, so that Resize(0) has to clear both fields and not merely skip the allocation.
    record.count = 5;
    record.offset.offset = 1234;
    RelativeArrayRef<uint32_t> ref(record.offset, record.count, &arena);
    EXPECT_TRUE(ref.Resize(0));
    EXPECT_EQ(record.count, 0u);
    EXPECT_EQ(record.offset.offset, 0);
    EXPECT_EQ(ref.Elements(), nullptr);
    EXPECT_EQ(WriteWith([&](BinaryWriter& w) { Body(w, record); }), (std::vector<uint8_t>{0, 0, 0, 0}));

    // A reader without a blob allocator keeps no elements, skips them so the stream stays in
    // step, and answers the error.
    const std::vector<uint8_t> stored = {2, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0};
    BlobRecord target;
    bool failed = false;
    // 12 bytes are consumed although nothing is kept: 4 for the count and 2 * 4 for the elements.
    EXPECT_EQ(ReadWith(stored, [&](BinaryReader& r) { Body(r, target); failed = r.HasError(); }), 12u);
    EXPECT_TRUE(failed);
    EXPECT_EQ(target.count, 0u);
    EXPECT_EQ(target.offset.offset, 0);
}

} // namespace
