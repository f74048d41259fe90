/*
 * Checks that the input block lookups go by a block's type tag and not by its slot. The table
 * pairs each named accessor with the tag it must look for, and the first test runs all of them
 * over the pairings of two different tags in the third and fourth slots. The second test covers
 * blocks without content and two blocks with the same tag.
 */
#include "lighting/runtime/data/SystemInputBlocks.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// The type serves twice: it works out the expected slot and is passed to FindInputBlock, which
// must agree with the named accessor.
struct InputMemberAccessor
{
    const char* name;
    uint16_t type;
    const DataBlockRef* (*find)(const SystemInputData&);
};

const InputMemberAccessor kInputMemberAccessors[] = {
    {"cluster vectors", kClusterVectorsBlockType, InputClusterVectors},
    {"cluster points", kClusterPointsBlockType, InputClusterPoints},
    {"sampling data", kInputSamplingBlockType, InputSamplingBlock},
    {"instance table", kInstanceTableBlockType, InputInstanceTableBlock},
};
} // namespace

TEST(SystemInputBlocks, EachMemberIsFoundByItsTypeInEitherSlot)
{
    // The four kinds, an empty slot and a type no member has, in every pairing.
    const uint16_t types[] = {kClusterVectorsBlockType, kClusterPointsBlockType, kInputSamplingBlockType,
                              kInstanceTableBlockType, 0, 90};
    uint8_t thirdBytes[32] = {};
    uint8_t fourthBytes[32] = {};
    for (uint16_t third : types)
        for (uint16_t fourth : types)
        {
            // Equal tags would make the expected slot ambiguous; the next test settles that case.
            if (third == fourth)
                continue;
            SCOPED_TRACE("third " + std::to_string(third) + ", fourth " + std::to_string(fourth));
            SystemInputData input;
            input.thirdBlock.data = thirdBytes;
            input.thirdBlock.byteSize = int32_t(sizeof(thirdBytes));
            input.thirdBlock.blockType = third;
            input.fourthBlock.data = fourthBytes;
            input.fourthBlock.byteSize = int32_t(sizeof(fourthBytes));
            input.fourthBlock.blockType = fourth;
            for (const InputMemberAccessor& a : kInputMemberAccessors)
            {
                SCOPED_TRACE(a.name);
                const DataBlockRef* wanted =
                    a.type == third ? &input.thirdBlock : a.type == fourth ? &input.fourthBlock : nullptr;
                EXPECT_EQ(a.find(input), wanted);
                EXPECT_EQ(FindInputBlock(input, a.type), wanted);
            }
            // The bytes are local arrays, so the blocks let go of them before input is destroyed.
            input.thirdBlock.data = input.fourthBlock.data = nullptr;
        }
}

TEST(SystemInputBlocks, AnEmptyBlockOfTheTypeIsNoMember)
{
    uint8_t bytes[16] = {};
    SystemInputData input;
    // The core and extra blocks are never looked at.
    input.core = {bytes, 0, 16, kInputSamplingBlockType, 0};
    input.thirdBlock.blockType = kInputSamplingBlockType;
    // The third slot has the tag without data and this one has data but size 0; neither counts as
    // present.
    input.fourthBlock = {bytes, 0, 0, kInputSamplingBlockType, 0};
    EXPECT_EQ(InputSamplingBlock(input), nullptr);
    // Two blocks of one type: the third wins.
    input.thirdBlock = {bytes, 0, 16, kInputSamplingBlockType, 0};
    input.fourthBlock.byteSize = 16;
    EXPECT_EQ(InputSamplingBlock(input), &input.thirdBlock);
    input.core.data = input.thirdBlock.data = input.fourthBlock.data = nullptr;
}
