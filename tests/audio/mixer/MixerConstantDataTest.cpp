/*
 * Checks the mixer's constant block, a root record whose arrays hang off relative offsets, through
 * its allocation, stored form, reading passes, fault finder and remap pass. MakeMixer builds one
 * small, sound block by hand, and most tests start from it. Body sends a block through the shared
 * transfer function with whatever pass it is given, so Native and Mirrored write with the same
 * code that the reading tests use to load. Blocks come from the mixer data allocator and go back
 * through FreeMixerConstantData, which two tests verify by comparing the live byte count.
 */
#include "MixerTestSupport.h"
#include "../../animation/pose/StoredPassSupport.h"
#include "audio/mixer/MixerConstantData.h"
#include "object/serialize/ReferenceRemapper.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace
{

// Two groups (master and a child), a send and a receive, two snapshots of three
// parameters, one exposed parameter; the effect names stay empty.
MixerConstantData* MakeMixer()
{
    MixerDataAllocator& a = GetMixerDataAllocator();
    MixerConstantData* d = AllocateMixerConstantData(a);
    MixerGroupRecord* groups = Resize(d->groups, d->groupCount, 2);
    groups[1].parentIndex = 0;
    groups[1].volumeParameter = 1;
    groups[1].pitchParameter = 2;
    groups[1].solo = true;
    // The id arrays have no count of their own in the root; they share the count of the records
    // they run beside. Resize still wants a count to write, so a local takes it.
    uint32_t shared = 0;
    MixerId* ids = Resize(d->groupIds, shared, 2);
    ids[0] = MixerId{{1, 2, 3, 4}};
    // The first word has four different bytes, so a reading pass that swaps wrongly cannot give it
    // back by chance.
    ids[1] = MixerId{{0x01020304, 6, 7, 8}};

    MixerEffectRecord* effects = Resize(d->effects, d->effectCount, 2);
    effects[0].effectType = kMixerEffectSend;
    effects[0].groupIndex = 1;
    effects[0].sendTarget = 1;
    effects[0].levelParameter = 2;
    effects[0].bypass = true;
    Resize(effects[0].parameterIndices, effects[0].parameterCount, 1)[0] = 2;
    effects[1].effectType = kMixerEffectReceive;
    effects[1].groupIndex = 0;
    Resize(d->effectIds, shared, 2)[1] = MixerId{{9, 10, 11, 12}};
    d->sendBufferCount = 1;

    MixerSnapshotRecord* snapshots = Resize(d->snapshotRecords, d->snapshotCount, 2);
    for (uint32_t s = 0; s < 2; ++s)
    {
        snapshots[s].nameHash = 0xABCD0000u + s;
        float* values = Resize(snapshots[s].values, snapshots[s].valueCount, 3);
        values[0] = 0.0f;
        // For the first snapshot this is -6 x 0, which gives -0.0; the byte comparison of the
        // stored form therefore expects the negative zero.
        values[1] = -6.0f * float(s);
        values[2] = 1.5f;
    }
    Resize(snapshots[1].overrideInterpolations, snapshots[1].overrideCount, 1)[0] = 4;
    // Both override arrays share overrideCount, so they must be given the same length.
    Resize(snapshots[1].overrideParameters, snapshots[1].overrideCount, 1)[0] = 1;
    // This value is not part of the stored form, so a block read back has 0 here.
    snapshots[1].defaultInterpolation = 3;
    Resize(d->snapshotIds, shared, 2)[0] = MixerId{{13, 14, 15, 16}};

    // The 13 bytes are the 6 letters of Master, its zero, the 5 of Music and the literal's closing
    // zero.
    std::memcpy(Resize(d->groupNames, d->groupNamesSize, 13), "Master\0Music", 13);
    std::memcpy(Resize(d->pluginNames, d->pluginNamesSize, 5), "Echo", 5);
    Resize(d->exposedNameHashes, d->exposedCount, 1)[0] = 0x12345678;
    Resize(d->exposedTargets, shared, 1)[0] = 1;
    return d;
}

// Starts from agreement and lets the transfer clear the flag when a repeated count differs; the
// writers below ignore the answer.
template <class Pass> bool Body(Pass& pass, MixerConstantData& d)
{
    bool agree = true;
    TransferMixerConstantData(pass, d, "constant", agree);
    return agree;
}

std::vector<uint8_t> Native(MixerConstantData& d)
{
    return WriteBlob(&GetMixerDataAllocator(), [&](auto& w) { Body(w, d); });
}

std::vector<uint8_t> Mirrored(MixerConstantData& d)
{
    return WriteBlob<MirroredWriter>(&GetMixerDataAllocator(), [&](auto& w) { Body(w, d); });
}

void PutId(StoredBytes& b, uint32_t a0, uint32_t a1, uint32_t a2, uint32_t a3)
{
    b.Put(a0).Put(a1).Put(a2).Put(a3);
}

TEST(MixerConstantData, RecordsKeepTheirOffsetsAndResizedElementsTheirDefaults)
{
    MixerDataAllocator& a = GetMixerDataAllocator();
    const uint64_t before = a.GetLiveBytes();
    MixerConstantData* d = AllocateMixerConstantData(a);
    ASSERT_NE(d, nullptr);
    const uint8_t* raw = reinterpret_cast<const uint8_t*>(d);
    EXPECT_TRUE(std::all_of(raw, raw + 80, [](uint8_t b) { return b == 0; }));

    MixerGroupRecord* g = Resize(d->groups, d->groupCount, 1);
    // The offset counts from the address of the array field itself, not from the start of the
    // root, so the field cannot be copied elsewhere on its own.
    EXPECT_EQ(reinterpret_cast<char*>(&d->groups) + d->groups.offset, reinterpret_cast<char*>(g));
    EXPECT_EQ(g->parentIndex, -1);
    EXPECT_EQ(g->volumeParameter | g->pitchParameter, 0u);
    EXPECT_FALSE(g->mute || g->solo || g->bypassEffects);

    MixerEffectRecord* e = Resize(d->effects, d->effectCount, 1);
    // Read as raw words to pin the layout: the type in word 0, four words of all ones for the
    // unset indices, the bypass byte at 20, then words 6 and 7 at 0. The three bytes after the
    // bypass byte are not checked.
    const uint32_t* words = reinterpret_cast<const uint32_t*>(e);
    EXPECT_EQ(int32_t(words[0]), -1);
    for (int i = 1; i <= 4; ++i)
        EXPECT_EQ(words[i], 0xFFFFFFFFu);
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(e)[20], 0);
    EXPECT_EQ(words[6] | words[7], 0u);

    MixerSnapshotRecord* s = Resize(d->snapshotRecords, d->snapshotCount, 1);
    const uint8_t* sb = reinterpret_cast<const uint8_t*>(s);
    EXPECT_TRUE(std::all_of(sb, sb + 28, [](uint8_t b) { return b == 0; }));

    // Resizing to nothing hands back null and leaves the offset at 0, the mark of an empty array.
    EXPECT_EQ(Resize(d->pluginNames, d->pluginNamesSize, 0), nullptr);
    EXPECT_EQ(d->pluginNames.offset, 0);

    FreeMixerConstantData(d, a);
    // The group, effect and snapshot arrays were not freed by hand, so an equal count shows that
    // freeing the root also gave them back.
    EXPECT_EQ(a.GetLiveBytes(), before);
}

TEST(MixerConstantData, StoredFormIsTheRootsFieldsInOrder)
{
    MixerConstantData* d = MakeMixer();
    StoredBytes b;
    // Groups, padded to 16 bytes each, then their ids under the repeated count.
    b.Put(2u).Put(-1).Put(0u).Put(0u).Put<uint8_t>(0).Put<uint8_t>(0).Put<uint8_t>(0).Pad();
    b.Put(0).Put(1u).Put(2u).Put<uint8_t>(0).Put<uint8_t>(1).Put<uint8_t>(0).Pad();
    b.Put(2u);
    PutId(b, 1, 2, 3, 4);
    PutId(b, 0x01020304, 6, 7, 8);
    // Effects: five words, the bypass byte, alignment, the parameter array.
    b.Put(2u).Put(-3).Put(1u).Put(1u).Put(2u).Put(0xFFFFFFFFu).Put<uint8_t>(1).Pad().Put(1u).Put(2u);
    b.Put(-4).Put(0u).Put(0xFFFFFFFFu).Put(0xFFFFFFFFu).Put(0xFFFFFFFFu).Put<uint8_t>(0).Pad().Put(0u);
    b.Put(2u);
    PutId(b, 0, 0, 0, 0);
    PutId(b, 9, 10, 11, 12);
    b.Put(1u);
    // Snapshots: hash, values, the shared override count before each array; no default interpolation.
    b.Put(2u).Put(0xABCD0000u).Put(3u).Put(0.0f).Put(-0.0f).Put(1.5f).Put(0u).Put(0u);
    // The tail reads as count 1, interpolation 4, then the same count 1 again and parameter 1.
    b.Put(0xABCD0001u).Put(3u).Put(0.0f).Put(-6.0f).Put(1.5f).Put(1u).Put(4u).Put(1u).Put(1u);
    b.Put(2u);
    PutId(b, 13, 14, 15, 16);
    PutId(b, 0, 0, 0, 0);
    // The three name texts, each aligned.
    b.Put(13u);
    for (char c : std::string("Master\0Music", 13))
        b.Put(c);
    b.Pad();
    b.Put(0u);
    b.Put(5u);
    for (char c : std::string("Echo\0", 5))
        b.Put(c);
    b.Pad();
    b.Put(1u).Put(0x12345678u).Put(1u).Put(1u);
    EXPECT_EQ(Native(*d), b.data);
    FreeMixerConstantData(d, GetMixerDataAllocator());
}

TEST(MixerConstantData, EveryReadingPassGivesBackTheBlock)
{
    MixerConstantData* d = MakeMixer();
    const std::vector<uint8_t> native = Native(*d);
    const std::vector<uint8_t> mirrored = Mirrored(*d);
    for (ReadPass pass : {ReadPass::Binary, ReadPass::Swapped, ReadPass::LayoutTree})
    {
        SCOPED_TRACE(PassName(pass));
        MixerDataAllocator& a = GetMixerDataAllocator();
        const uint64_t before = a.GetLiveBytes();
        MixerConstantData* back = AllocateMixerConstantData(a);
        bool agree = false;
        const ReadOutcome outcome =
            ReadThrough(pass, native, mirrored, &a, [&](auto& r) { agree = Body(r, *back); });
        EXPECT_FALSE(outcome.error);
        EXPECT_TRUE(agree);
        // The binary and swapped passes must both end at the native length, so a field read too
        // short or too long shows up here.
        if (pass != ReadPass::LayoutTree)
        {
            EXPECT_EQ(outcome.end, native.size());
        }
        EXPECT_EQ(FindMixerConstantDataFault(*back), nullptr);
        ASSERT_EQ(back->groupCount, 2u);
        EXPECT_EQ(back->groups[1].parentIndex, 0);
        EXPECT_TRUE(back->groups[1].solo);
        EXPECT_EQ(back->groupIds[1].data[0], 0x01020304u);
        EXPECT_EQ(back->groupIds[1].data[3], 8u);
        ASSERT_EQ(back->effectCount, 2u);
        EXPECT_EQ(back->effects[0].effectType, kMixerEffectSend);
        EXPECT_TRUE(back->effects[0].bypass);
        ASSERT_EQ(back->effects[0].parameterCount, 1u);
        EXPECT_EQ(back->effects[0].parameterIndices[0], 2u);
        // The empty parameter array reads back as count 0 with offset 0.
        EXPECT_EQ(back->effects[1].parameterCount, 0u);
        EXPECT_EQ(back->effects[1].parameterIndices.offset, 0);
        EXPECT_EQ(back->effectIds[1].data[2], 11u);
        EXPECT_EQ(back->sendBufferCount, 1u);
        ASSERT_EQ(back->snapshotCount, 2u);
        EXPECT_EQ(back->snapshotRecords[1].nameHash, 0xABCD0001u);
        EXPECT_EQ(back->snapshotRecords[1].values[1], -6.0f);
        EXPECT_EQ(back->snapshotRecords[1].defaultInterpolation, 0u);
        ASSERT_EQ(back->snapshotRecords[1].overrideCount, 1u);
        EXPECT_EQ(back->snapshotRecords[1].overrideInterpolations[0], 4u);
        EXPECT_EQ(back->snapshotRecords[1].overrideParameters[0], 1u);
        EXPECT_EQ(back->snapshotIds[0].data[1], 14u);
        EXPECT_STREQ(MixerNameAt(back->groupNames.Get(), back->groupNamesSize, 1), "Music");
        EXPECT_EQ(back->effectNamesSize, 0u);
        EXPECT_EQ(back->effectNames.offset, 0);
        EXPECT_STREQ(MixerNameAt(back->pluginNames.Get(), back->pluginNamesSize, 0), "Echo");
        EXPECT_EQ(back->exposedNameHashes[0], 0x12345678u);
        EXPECT_EQ(back->exposedTargets[0], 1u);
        EXPECT_EQ(back->unused, 0u);
        FreeMixerConstantData(back, a);
        EXPECT_EQ(a.GetLiveBytes(), before);
    }
    FreeMixerConstantData(d, GetMixerDataAllocator());
}

TEST(MixerConstantData, RepeatedCountsThatDisagreeAreSeen)
{
    MixerConstantData* d = MakeMixer();
    std::vector<uint8_t> native = Native(*d);
    // The group count is repeated before the ids at byte 4 + 2 x 16.
    const uint32_t fewer = 1;
    std::memcpy(native.data() + 36, &fewer, 4);
    // With a count of 1, one 16-byte id must go, or the reader would take it for the fields that
    // follow. Ids start at byte 40, so bytes 56 to 71 are removed, and the read then ends without
    // error although the counts disagree.
    native.erase(native.begin() + 40 + 16, native.begin() + 40 + 32);
    MixerConstantData* back = AllocateMixerConstantData(GetMixerDataAllocator());
    bool agree = true;
    const ReadOutcome outcome =
        ReadBinary<BinaryReader>(native, &GetMixerDataAllocator(), [&](auto& r) { agree = Body(r, *back); });
    EXPECT_FALSE(outcome.error);
    EXPECT_FALSE(agree);
    FreeMixerConstantData(back, GetMixerDataAllocator());
    FreeMixerConstantData(d, GetMixerDataAllocator());
}

TEST(MixerConstantData, IndicesOutsideTheirArraysAreFaults)
{
    struct Case
    {
        const char* what;
        void (*damage)(MixerConstantData&);
    };
    // The block has 2 groups, 2 effects and 3 parameters, so 2 or 3 is the first index out of
    // range. A parent must come before its group, which rules out a group as its own parent, and
    // the snapshots must agree in their number of values. Cutting the group names to 7 bytes
    // leaves Master and its zero, one name for two groups.
    const Case cases[] = {
        {"root with a parent", [](MixerConstantData& d) { d.groups[0].parentIndex = 0; }},
        {"parent after its group", [](MixerConstantData& d) { d.groups[1].parentIndex = 1; }},
        {"volume out of range", [](MixerConstantData& d) { d.groups[1].volumeParameter = 3; }},
        {"pitch out of range", [](MixerConstantData& d) { d.groups[1].pitchParameter = 3; }},
        {"effect group", [](MixerConstantData& d) { d.effects[0].groupIndex = 2; }},
        {"send target", [](MixerConstantData& d) { d.effects[0].sendTarget = 2; }},
        {"dry-gain effect", [](MixerConstantData& d) { d.effects[0].dryGainEffect = 7; }},
        {"level", [](MixerConstantData& d) { d.effects[0].levelParameter = 3; }},
        {"effect parameter", [](MixerConstantData& d) { d.effects[0].parameterIndices[0] = 3; }},
        {"value count", [](MixerConstantData& d) { d.snapshotRecords[1].valueCount = 2; }},
        {"override parameter", [](MixerConstantData& d) { d.snapshotRecords[1].overrideParameters[0] = 3; }},
        {"exposed target", [](MixerConstantData& d) { d.exposedTargets[0] = 3; }},
        {"plug-in name", [](MixerConstantData& d) { d.effects[1].effectType = kMixerEffectPluginBase + 1; }},
        {"group names", [](MixerConstantData& d) { d.groupNamesSize = 7; }},
        {"side-chain buffers", [](MixerConstantData& d) { d.sendBufferCount = 0; }},
        {"missing elements", [](MixerConstantData& d) { d.exposedTargets.offset = 0; }},
    };
    for (const Case& c : cases)
    {
        MixerConstantData* d = MakeMixer();
        // A fresh block per case, proved sound first, ties the fault to this one change.
        ASSERT_EQ(FindMixerConstantDataFault(*d), nullptr);
        c.damage(*d);
        EXPECT_NE(FindMixerConstantDataFault(*d), nullptr) << c.what;
        FreeMixerConstantData(d, GetMixerDataAllocator());
    }
    // A plug-in that names an existing entry and a send without receive are sound.
    MixerConstantData* d = MakeMixer();
    // The base value stands for entry 0 of the plug-in names, which is Echo; base + 1 above asked
    // for a second entry that does not exist.
    d->effects[1].effectType = kMixerEffectPluginBase;
    d->effects[0].sendTarget = kMixerNoIndex;
    EXPECT_EQ(FindMixerConstantDataFault(*d), nullptr);
    FreeMixerConstantData(d, GetMixerDataAllocator());
}

TEST(MixerConstantData, TheRemapPassVisitsEffectRecordsAndChangesNothing)
{
    MixerConstantData* d = MakeMixer();
    const std::vector<uint8_t> before = Native(*d);
    ReferenceRemapper remapper(0, false);
    bool agree = true;
    // The remapper goes through the same transfer function as the readers and writers; writing the
    // block again afterwards shows whether it altered a stored byte.
    TransferMixerConstantData(remapper, *d, "constant", agree);
    EXPECT_EQ(Native(*d), before);
    FreeMixerConstantData(d, GetMixerDataAllocator());
}

} // namespace
