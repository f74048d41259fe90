/*
 * Checks how BlobWriter lays out blocks and the relative offsets that lead to them.
 * WriteOffsetPointer fills a field in the current block and opens a new block, recording both in a
 * BlobPendingPointer; after that block has ended, ShareLastBlock may drop it and aim the field at
 * equal bytes stored earlier. The cases cover offset width, byte order, null pointers, sharing and
 * a blob of about 1 MiB.
 */
#include "object/serialize/RelocatableBlobWriter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

std::vector<uint8_t> Bytes(const BlobBytes& blob, uint32_t at, uint32_t n)
{
    return std::vector<uint8_t>(blob.data() + at, blob.data() + at + n);
}

TEST(BlobWriter, OffsetFieldWidthFollowsTheTargetPlatform)
{
    struct Case
    {
        int32_t platform;
        uint32_t width;
    };
    // The platform number alone selects the width here; flags and contents stay the same.
    for (Case c : {Case{19, 8}, Case{24, 8}, Case{25, 8}, Case{2, 4}, Case{20, 4}})
    {
        BlobBytes blob(MemoryCategory::Default);
        BlobWriter writer(blob, 0, c.platform);
        writer.BeginBlock(16, nullptr, 4);
        uint32_t field = writer.CurrentPosition();
        BlobPendingPointer pending;
        // The field sits at 0 and the new block starts behind the 16 bytes already reserved, so
        // the stored distance is 16 - 0.
        writer.WriteOffsetPointer(true, &pending, 4);
        EXPECT_EQ(writer.CurrentPosition() - field, c.width) << c.platform;
        EXPECT_EQ(pending.blockStart, 16u);
        EXPECT_EQ(pending.fieldPosition, 0u);
        // The field holds the distance from itself to the block, little-endian.
        std::vector<uint8_t> expected(c.width, 0);
        expected[0] = 16;
        EXPECT_EQ(Bytes(blob, 0, c.width), expected) << c.platform;
        blob.Free();
    }
}

TEST(BlobWriter, SwappedOffsetsAndNullPointers)
{
    BlobBytes blob(MemoryCategory::Default);
    BlobWriter writer(blob, kBlobSwapBytesFlag, 2);
    writer.BeginBlock(8, nullptr, 4);
    writer.WriteOffset(0, 0x10, 0);
    EXPECT_EQ(Bytes(blob, 0, 4), (std::vector<uint8_t>{0, 0, 0, 0x10}));

    BlobPendingPointer pending{};
    // WriteOffset did not move the current position, so this field covers the same four bytes and
    // its zeros replace the 0x10. A null pointer opens no block, hence the size stays 8.
    writer.WriteOffsetPointer(false, &pending, 16);
    EXPECT_EQ(blob.size(), 8u);
    EXPECT_EQ(Bytes(blob, 0, 4), (std::vector<uint8_t>{0, 0, 0, 0}));
    EXPECT_EQ(pending.blockStart, kBlobNullMarker);
    EXPECT_FALSE(writer.WasPointerWritten());
    blob.Free();

    BlobBytes wide(MemoryCategory::Default);
    BlobWriter eight(wide, kBlobSwapBytesFlag, 24);
    eight.BeginBlock(8, nullptr, 8);
    // The last argument is the upper half of a wide offset. Swapped, the 64-bit value
    // 0x0000000200000010 is stored with its highest byte first.
    eight.WriteOffset(0, 0x10, 0x2);
    EXPECT_EQ(Bytes(wide, 0, 8), (std::vector<uint8_t>{0, 0, 0, 2, 0, 0, 0, 0x10}));
    wide.Free();
}

TEST(BlobWriter, SharingKeepsOneCopyOfEqualBlocks)
{
    const uint8_t array[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    for (bool share : {false, true})
    {
        BlobBytes blob(MemoryCategory::Default);
        BlobWriter writer(blob, 0, 2);
        writer.SetShareBlocks(share);
        writer.BeginBlock(8, nullptr, 4);
        uint32_t fields[2];
        for (uint32_t& field : fields)
        {
            // Taken before the write, which moves the position past the field.
            field = writer.CurrentPosition();
            BlobPendingPointer pending;
            writer.WriteOffsetPointer(true, &pending, 4);
            writer.BeginBlock(sizeof(array), array, 4);
            writer.WriteBytes(array, sizeof(array));
            writer.EndBlock();
            // Sharing compares finished bytes, so it follows EndBlock.
            writer.ShareLastBlock(pending, 4);
        }
        writer.EndBlock();
        // Two 4-byte fields and one array make 8 + 12 = 20 bytes; a second copy brings it to 32.
        EXPECT_EQ(blob.size(), share ? 20u : 32u);
        for (uint32_t field : fields)
        {
            int32_t offset;
            std::memcpy(&offset, blob.data() + field, 4);
            // The field at 0 leads to 8 in both modes. The field at 4 leads to 20 unshared (offset
            // 16) and to 8 when shared (offset 4).
            EXPECT_EQ(field + uint32_t(offset), 8u + (share || field == 0 ? 0u : 12u));
            EXPECT_EQ(std::memcmp(blob.data() + field + offset, array, sizeof(array)), 0);
        }
        blob.Free();
    }
}

TEST(BlobWriter, PointersIntoLargeBlobsAreNeverTakenForNull)
{
    // A block at 0xFFFFF: the old null marker, a real position in a blob above 1 MiB.
    BlobBytes blob(MemoryCategory::Default);
    BlobWriter writer(blob, 0, 2);
    writer.SetShareBlocks(true);
    writer.BeginBlock(4, nullptr, 1);
    // Together with the first 4 bytes this fills the blob up to 0xFFFFF. Alignment 1 matters,
    // since a larger one would move the next block off that position.
    writer.BeginBlock(0xFFFFF - 4, nullptr, 1);
    writer.EndBlock();
    BlobPendingPointer pending;
    writer.WriteOffsetPointer(true, &pending, 1);
    EXPECT_EQ(pending.blockStart, 0xFFFFFu);
    writer.BeginBlock(4, nullptr, 1);
    writer.EndBlock();
    // The zero block equals earlier zero bytes, so sharing must take place.
    writer.ShareLastBlock(pending, 1);
    EXPECT_EQ(blob.size(), 0xFFFFFu);
    uint32_t offset;
    std::memcpy(&offset, blob.data(), 4);
    // Before sharing, the field holds FF FF 0F 00, so the first run of four zero bytes starts at
    // 3, on the field's own last byte. Writing 3 over the field keeps that byte zero.
    EXPECT_EQ(offset, 3u);
    blob.Free();
}

} // namespace
