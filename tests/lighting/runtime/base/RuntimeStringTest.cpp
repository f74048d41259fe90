/*
 * Checks who owns the characters of RuntimeString and LightingValue, and how both behave at their
 * limits. The recording allocator is the main instrument: its counters show whether a call
 * allocated, its call list gives size and alignment, and its live blocks reveal what is still
 * held. RuntimeString uses unaligned blocks while string values use 16-byte aligned ones, so each
 * must be freed with its own flag.
 */
#include "RecordingAllocator.h"

#include "lighting/runtime/base/LightingValue.h"
#include "lighting/runtime/base/RuntimeString.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace
{

class RuntimeStringTest : public LightingRuntimeTest
{
};

TEST_F(RuntimeStringTest, EmptyTextHasNoBufferButAnEmptyText)
{
    // Null and the empty text are treated alike, and neither may allocate.
    for (const char* text : {static_cast<const char*>(nullptr), ""})
    {
        RuntimeString string(text);
        EXPECT_FALSE(string.HasBuffer());
        EXPECT_STREQ(string.CStr(), "");
        EXPECT_EQ(string.Length(), 0);
    }
    EXPECT_EQ(allocator.allocations, 0);
}

TEST_F(RuntimeStringTest, CopiesOwnTheirCharactersAndSelfAssignmentKeepsThem)
{
    RuntimeString string("lightmap");
    EXPECT_STREQ(string.CStr(), "lightmap");
    // Capacity counts characters without the terminator.
    EXPECT_EQ(string.Capacity(), 8);
    RuntimeString& alias = string;
    // Assigns the string to itself through the alias. An assignment that freed its buffer before
    // copying would read released characters here.
    string = alias;
    EXPECT_STREQ(string.CStr(), "lightmap");
    RuntimeString copy(string);
    EXPECT_STREQ(copy.CStr(), "lightmap");
    // Two strings sharing one buffer would free it twice, which the allocator counts as a stray
    // free.
    EXPECT_NE(copy.CStr(), string.CStr());
    // Buffers are unaligned blocks returned with the flag clear (the fixture
    // checks that every block went back to its own heap).
    for (const RecordingAllocator::Call& call : allocator.calls)
        EXPECT_EQ(call.alignment, 0u);
}

TEST_F(RuntimeStringTest, ReserveKeepsTheLengthAsItsFloor)
{
    RuntimeString string("abcdef");
    const int before = allocator.allocations;
    // Five is below the length of 6, so the call is refused instead of cutting the text. Six is
    // already the capacity and succeeds without allocating.
    EXPECT_FALSE(string.Reserve(5));
    EXPECT_TRUE(string.Reserve(6));
    EXPECT_EQ(allocator.allocations, before);
    EXPECT_TRUE(string.Reserve(40));
    EXPECT_EQ(string.Capacity(), 40);
    // 40 characters and the terminator.
    EXPECT_EQ(allocator.calls.back().size, 41u);
    EXPECT_STREQ(string.CStr(), "abcdef");
    // A smaller request shrinks the buffer to exactly that capacity, so Reserve is not grow-only.
    EXPECT_TRUE(string.Reserve(6));
    EXPECT_EQ(string.Capacity(), 6);
    EXPECT_STREQ(string.CStr(), "abcdef");
    // One block remains, so both replaced buffers were returned.
    EXPECT_EQ(allocator.LiveBlocks(), 1);
}

TEST_F(RuntimeStringTest, AFailedAllocationLeavesTheStringUnchanged)
{
    RuntimeString string("abc");
    // Fails the next allocation and those after it, while the buffer of string already exists.
    allocator.failFrom = allocator.allocations + 1;
    EXPECT_FALSE(string.Reserve(10));
    EXPECT_STREQ(string.CStr(), "abc");
    EXPECT_EQ(string.Capacity(), 3);
    RuntimeString failed("xyz");
    EXPECT_FALSE(failed.HasBuffer());
    EXPECT_STREQ(RuntimeString::Format("%d", 42).CStr(), "");
    SetLightingRuntimeAllocator(nullptr);
    EXPECT_FALSE(string.Reserve(10));
    // Must be back before the scope ends, because string still holds a block that came from this
    // allocator.
    SetLightingRuntimeAllocator(&allocator);
}

TEST_F(RuntimeStringTest, FormatYieldsTheWholeText)
{
    const std::string text(20000, 'q');
    RuntimeString formatted = RuntimeString::Format("<%s>", text.c_str());
    // 20000 characters and the two brackets.
    EXPECT_EQ(formatted.Length(), 20002);
    EXPECT_EQ(std::string(formatted.CStr()), "<" + text + ">");
    // Only the result may stay allocated; a working buffer left behind would make this 2.
    EXPECT_EQ(allocator.LiveBlocks(), 1);
}

TEST_F(RuntimeStringTest, IdentifiersNameTheHighWordOfEachHalfFirst)
{
    const LightingObjectId id = LightingObjectId::FromWords(0x11111111u, 0x22222222u, 0x33333333u, 0x44444444u);
    // The words 1, 2, 3, 4 are printed in the order 2, 1, 4, 3.
    EXPECT_STREQ(FormatIdentifier128(id).CStr(), "2222222211111111-4444444433333333");
}

class LightingValueTest : public LightingRuntimeTest
{
};

TEST_F(LightingValueTest, EachKindStartsFromZeroedStorageAndItsDefault)
{
    for (int32_t kind = 0; kind < LightingValue::kKindCount; ++kind)
    {
        SCOPED_TRACE(kind);
        LightingValue value(kind);
        EXPECT_EQ(value.Kind(), kind);
        const unsigned char* storage = value.Storage();
        // Number of leading bytes that belong to the default and may be nonzero. The rest, up to
        // 64, must be zero.
        size_t used = 0;
        if (kind == 9 || kind == 11)
        {
            float block[16];
            std::memcpy(block, storage, sizeof(block));
            // Indices 0, 5, 10 and 15 are the diagonal of a 4 x 4 identity matrix.
            for (int i = 0; i < 16; ++i)
                EXPECT_EQ(block[i], i % 5 == 0 ? 1.0f : 0.0f);
            used = 64;
        }
        else if (kind == 10)
        {
            used = 16;
        }
        else if (kind == 12)
        {
            ASSERT_NE(value.StringCharacters(), nullptr);
            EXPECT_STREQ(value.StringCharacters(), "");
            // The byte count includes the terminator, so an empty string counts 1.
            EXPECT_EQ(value.StringByteCount(), 1u);
            used = 16;
        }
        for (size_t i = used; i < 64; ++i)
            ASSERT_EQ(storage[i], 0) << i;
    }
    EXPECT_EQ(allocator.LiveBlocks(), 0);
}

TEST_F(LightingValueTest, CopiesOfStringsOwnTheirCharacters)
{
    RuntimeString name("probe set");
    // On the heap so that it can be destroyed before the copy is read.
    auto* source = new LightingValue(name);
    ASSERT_STREQ(source->StringCharacters(), "probe set");
    // Nine characters and the terminator.
    EXPECT_EQ(source->StringByteCount(), 10u);
    EXPECT_EQ(allocator.calls.back().alignment, 16u);
    LightingValue copy(0);
    copy = *source;
    EXPECT_NE(copy.StringCharacters(), source->StringCharacters());
    EXPECT_EQ(allocator.calls.back().alignment, 16u);
    delete source;
    EXPECT_STREQ(copy.StringCharacters(), "probe set");
    // Assigning another kind releases the string.
    copy = LightingValue(3);
    EXPECT_EQ(copy.Kind(), 3);
    // The remaining block is the buffer of name. Both string values have released theirs.
    EXPECT_EQ(allocator.LiveBlocks(), 1);
}

} // namespace
