/*
 * Checks that a growing byte buffer appends data, pads with zeros up to an alignment, and keeps
 * its storage in place while writes stay within the reserve.
 */
#include "files/MemoryWriter.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{

TEST(MemoryWriter, AppendsAlignsAndReservesWithoutMoving)
{
    MemoryWriter writer;
    EXPECT_EQ(writer.GetCategory(), MemoryCategory(68));
    EXPECT_EQ(writer.GetPosition(), 0u);
    ASSERT_TRUE(writer.Reserve(10000));
    const unsigned char* data = writer.GetData();
    EXPECT_EQ(writer.GetPosition(), 0u);

    const char text[] = "abc";
    ASSERT_TRUE(writer.Write(text, 3));
    ASSERT_TRUE(writer.Align(16));
    EXPECT_EQ(writer.GetPosition(), 16u);
    // A null source appends zeros: four bytes take the position from 16 to 20, and aligning takes
    // it to 32.
    ASSERT_TRUE(writer.Write(nullptr, 4));
    ASSERT_TRUE(writer.Align(16));
    EXPECT_EQ(writer.GetPosition(), 32u);
    ASSERT_TRUE(writer.Align(16));
    EXPECT_EQ(writer.GetPosition(), 32u);
    EXPECT_EQ(writer.GetData(), data);
    EXPECT_EQ(std::memcmp(writer.GetData(), "abc\0\0", 5), 0);
    for (uint32_t i = 3; i < 32; ++i)
        EXPECT_EQ(writer.GetData()[i], 0) << i;

    // Growing past the reserve keeps what was written.
    std::vector<unsigned char> big(20000, 0x7E);
    // 32 + 20000 bytes exceed the reserve of 10000, so the storage may move; from here only the
    // contents are compared, not the pointer.
    ASSERT_TRUE(writer.Write(big.data(), uint32_t(big.size())));
    EXPECT_EQ(writer.GetPosition(), 32u + 20000u);
    EXPECT_EQ(std::memcmp(writer.GetData(), "abc", 3), 0);
    EXPECT_EQ(writer.GetData()[32u + 19999u], 0x7E);
    writer.Clear();
    EXPECT_EQ(writer.GetPosition(), 0u);
}

} // namespace
