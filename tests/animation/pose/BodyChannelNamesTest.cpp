/*
 * Checks two fixed tables of names against the CRC32 hashes of their entries. Body channels are
 * read by index and found again by hash, with null or -1 for a miss; built-in properties give a
 * name and a hash for an index. The second test also has four threads ask for the property hashes
 * at once, and makes sure that the hashes of the two tables do not overlap, so one hash cannot
 * mean both a channel and a property.
 */
#include "animation/pose/BodyChannelNames.h"
#include "core/hash/Crc32.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

TEST(BodyChannelNames, NamesInIndexOrderFoundByTheirHashes)
{
    BodyChannelNames::Initialize();
    std::set<uint32_t> hashes;
    std::set<std::string> names;
    for (int32_t i = 0; i < BodyChannelNames::kCount; ++i)
    {
        const char* name = BodyChannelNames::GetName(i);
        ASSERT_NE(name, nullptr) << i;
        EXPECT_GT(std::strlen(name), 0u) << i;
        EXPECT_LE(std::strlen(name), 127u) << i;
        names.insert(name);
        hashes.insert(CRC32OfString(name));
        EXPECT_EQ(BodyChannelNames::FindByHash(CRC32OfString(name)), i) << name;
    }
    // A repeated name or hash would leave its set smaller than the number of channels.
    EXPECT_EQ(names.size(), size_t(BodyChannelNames::kCount));
    EXPECT_EQ(hashes.size(), size_t(BodyChannelNames::kCount));
    EXPECT_EQ(BodyChannelNames::GetName(155), nullptr);
    EXPECT_EQ(BodyChannelNames::GetName(-1), nullptr);
    EXPECT_EQ(BodyChannelNames::FindByHash(CRC32OfString(BodyChannelNames::GetName(42))), 42);
    // Finds the smallest number that is no channel's hash. The loop ends because the set is
    // finite.
    uint32_t unknown = 0;
    while (hashes.count(unknown))
        ++unknown;
    EXPECT_EQ(BodyChannelNames::FindByHash(unknown), -1);
    // The groups of the index words.
    EXPECT_STREQ(BodyChannelNames::GetName(0), "Motion.PX");
    // Indices 0 to 13 are two groups of seven, three positions and four rotation parts; 14 to 41
    // are four goals of seven. From 42 come 52 single values, from 94 two hands of 20, and from
    // 134 seven offsets of three, ending at 154.
    EXPECT_STREQ(BodyChannelNames::GetName(13), "Body.RW");
    EXPECT_STREQ(BodyChannelNames::GetName(14), "Foot.L.Goal.PX");
    EXPECT_STREQ(BodyChannelNames::GetName(41), "Hand.R.Goal.RW");
    EXPECT_STREQ(BodyChannelNames::GetName(42), "Spine Bend");
    EXPECT_STREQ(BodyChannelNames::GetName(94), "Hand.L.Thumb.Curl1");
    EXPECT_STREQ(BodyChannelNames::GetName(133), "Hand.R.Little.Curl3");
    EXPECT_STREQ(BodyChannelNames::GetName(134), "Spine.Offset.X");
    EXPECT_STREQ(BodyChannelNames::GetName(154), "UpperArm.R.Offset.Z");
}

TEST(BuiltinPropertyHashes, DistinctHashesBuiltOnceEvenWhenThreadsAskFirstTogether)
{
    // Each thread fills a vector of its own, so the results need no lock, and the joins below
    // finish before they are read.
    std::vector<uint32_t> seen[4];
    std::vector<std::thread> threads;
    for (auto& out : seen)
        threads.emplace_back(
            [&out]
            {
                for (int32_t i = 0; i < BuiltinPropertyHashes::kCount; ++i)
                    out.push_back(BuiltinPropertyHashes::HashAt(i));
            });
    for (std::thread& t : threads)
        t.join();
    std::set<uint32_t> distinct;
    for (int32_t i = 0; i < BuiltinPropertyHashes::kCount; ++i)
    {
        EXPECT_EQ(seen[0][size_t(i)], CRC32OfString(BuiltinPropertyHashes::NameAt(i)));
        for (const auto& other : seen)
            EXPECT_EQ(other[size_t(i)], seen[0][size_t(i)]);
        distinct.insert(seen[0][size_t(i)]);
    }
    EXPECT_EQ(distinct.size(), size_t(BuiltinPropertyHashes::kCount));
    // No built-in property shares a hash with a channel.
    for (uint32_t hash : distinct)
        EXPECT_EQ(BodyChannelNames::FindByHash(hash), -1);
}
