/*
 * Checks the flat byte form of a controller's run data and of the rig root state: its size, its
 * offsets, its links and its byte order. RunFixture builds a controller from small definitions and
 * fills its run data with recognisable values. Write turns that into a blob for one target, and
 * the tests read it back word by word or by laying the record type over a copy of the bytes. The
 * target sets link width and byte order, so FlatSize and WriteFlat must be given the same one for
 * their sizes to agree. The tests release each blob by hand with Free.
 */
#include "../pose/PoseTestSupport.h"
#include "animation/definitions/FlatRunData.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{

// Goes through memcpy, so any byte offset works whatever its alignment. The bytes are taken in
// host order, so a swapped blob yields swapped words. The caller has to keep at + 4 within the
// blob.
uint32_t WordAt(const BlobBytes& blob, uint32_t at)
{
    uint32_t word;
    std::memcpy(&word, blob.data() + at, 4);
    return word;
}

// A controller's run data of n machines (two motion sets each), three layers
// and values of every kind.
struct RunFixture
{
    CountingBlobAllocator allocator;
    ValueArraySchema* schema = nullptr;
    ControllerDef* controller = nullptr;
    ControllerRunData* run = nullptr;
    std::vector<StateMachineDef*> machines;
    std::vector<LayerDef*> layers;

    explicit RunFixture(uint32_t n)
    {
        schema = ValueArraySchema::Create(kValueFloat, 6, allocator);
        const uint32_t types[6] = {kValueFloat, kValuePosition, kValueQuaternion, kValueInteger, kValueBoolean,
                                   kValueScale};
        for (uint32_t i = 0; i < 6; ++i)
        {
            schema->entries[i].type = types[i];
            // Each entry has a type of its own, so each is number 0 among the values of that type.
            schema->entries[i].index = 0;
        }
        for (uint32_t i = 0; i < n; ++i)
            machines.push_back(CreateStateMachineDefinition(nullptr, 0, int32_t(i), nullptr, 0, nullptr, 0, 2,
                                                            allocator));
        for (uint32_t i = 0; i < 3; ++i)
        {
            layers.push_back(LayerDef::Create(0, 0, allocator));
            // Gives 0.5, 1.5 and 2.5, so a weight read from the wrong layer shows; the copy test
            // expects 2.5 for layer 2.
            layers.back()->initialWeight = 0.5f + float(i);
        }
        std::vector<const StateMachineDef*> m(machines.begin(), machines.end());
        std::vector<const LayerDef*> l(layers.begin(), layers.end());
        controller = ControllerDef::Create(3, l.data(), n, m.data(), schema, nullptr, allocator);
        run = ControllerRunData::Create(*controller, allocator);
        run->values->positions[0] = Float4{1, 2, 3, 0};
        run->values->integers[0] = 42;
        run->values->booleans[0] = 1;
        run->word = 7;
        run->flag = 1;
        for (uint32_t i = 0; i < n; ++i)
        {
            run->stateMachines[i]->motionSetWeights[1] = 0.25f * float(i);
            run->stateMachines[i]->transitionProgress = 0.5f;
            run->stateMachines[i]->rebindClips = 1;
        }
    }
};

// Writer flags, platform and record layout all come from the one target, so they cannot disagree.
// The caller frees the returned blob.
BlobBytes Write(const ControllerRunData& run, const FlatBlobTarget& target)
{
    BlobBytes blob(MemoryCategory::Default);
    BlobWriter writer(blob, FlatBlobFlags(target), FlatBlobPlatform(target));
    WriteFlat(writer, run, target);
    return blob;
}

TEST(FlatRunData, TheSizePassMatchesTheWriterForEveryTarget)
{
    RunFixture fixture(3);
    RigRootState* root = RigRootState::Create(fixture.allocator);
    for (bool eight : {false, true})
        for (bool swap : {false, true})
        {
            const FlatBlobTarget target{eight, swap};
            BlobBytes blob = Write(*fixture.run, target);
            EXPECT_EQ(FlatSize(*fixture.run, target), blob.size()) << eight << swap;
            blob.Free();
            BlobBytes values(MemoryCategory::Default);
            BlobWriter writer(values, FlatBlobFlags(target), FlatBlobPlatform(target));
            WriteFlat(writer, *fixture.run->values.Get(), target);
            // Has to be compared before anything else goes through this writer, because the next
            // two records are appended to the same blob and make it longer.
            EXPECT_EQ(FlatSize(*fixture.run->values.Get(), target), values.size());
            WriteFlat(writer, *root, target);
            WriteFlat(writer, *fixture.run->stateMachines[0].Get(), target);
            const uint32_t expected = FlatSize(*fixture.run->values.Get(), target);
            EXPECT_GT(values.size(), expected);
            values.Free();
        }
    EXPECT_EQ(FlatSize(*root, FlatBlobTarget{}), 176u);
    // The 88-byte record is followed by its two motion set weights of 4 bytes each, 96 bytes in
    // all.
    EXPECT_EQ(FlatSize(*fixture.run->stateMachines[0].Get(), FlatBlobTarget{}), 88u + 8u);
    fixture.allocator.Deallocate(root);
}

TEST(FlatRunData, EightByteLinksKeepVectorsOnSixteenByteBoundaries)
{
    RunFixture fixture(2);
    const FlatBlobTarget target{true, false};
    BlobBytes blob = Write(*fixture.run, target);
    // count, 8-byte link, count, 8-byte link, 8-byte values link, word, byte.
    EXPECT_EQ(WordAt(blob, 0), 2u);
    // The first link fills bytes 4 to 11. Its target lies at a small forward distance, so the
    // upper half, at 8, is zero.
    EXPECT_EQ(WordAt(blob, 8), 0u);
    EXPECT_EQ(WordAt(blob, 12), 3u);
    EXPECT_EQ(WordAt(blob, 32), 7u);
    EXPECT_EQ(blob[36], 1);
    const uint32_t valuesLink = 24;
    // A link holds the distance from its own position, not from the start of the blob, so the
    // link's offset is added to the word read there.
    const uint32_t values = valuesLink + WordAt(blob, valuesLink);
    EXPECT_EQ(WordAt(blob, valuesLink + 4), 0u);
    // The value array: six (count, 8-byte link) pairs; the positions block is 16-aligned.
    EXPECT_EQ(WordAt(blob, values), 1u);
    const uint32_t positions = values + 4 + WordAt(blob, values + 4);
    EXPECT_EQ(positions % 16, 0u);
    float y;
    std::memcpy(&y, blob.data() + positions + 4, 4);
    EXPECT_EQ(y, 2.0f);
    blob.Free();

    RigRootState* root = RigRootState::Create(fixture.allocator);
    root->footPivot = Float4{1, 2, 3, 0};
    BlobBytes state(MemoryCategory::Default);
    BlobWriter writer(state, 0, FlatBlobPlatform(target));
    WriteFlat(writer, *root, target);
    ASSERT_EQ(state.size(), 176u);
    float pivot;
    std::memcpy(&pivot, state.data() + 144, 4);
    EXPECT_EQ(pivot, 1.0f);
    state.Free();
    fixture.allocator.Deallocate(root);
}

TEST(FlatRunData, AFlatCopyIsTheRecordWithEveryLinkInsideTheCopy)
{
    RunFixture fixture(3);
    const FlatBlobTarget target{};
    BlobBytes blob = Write(*fixture.run, target);
    // The block is 16-aligned because the record's vectors are aligned relative to its start. The
    // blob is freed before any read, so the copy cannot lean on its storage.
    void* block = fixture.allocator.Allocate(blob.size(), 16);
    std::memcpy(block, blob.data(), blob.size());
    blob.Free();
    const auto* copy = static_cast<const ControllerRunData*>(block);
    const char* begin = static_cast<const char*>(block);
    const auto inside = [&](const void* p) { return p >= begin && p < begin + FlatSize(*fixture.run, target); };
    ASSERT_EQ(copy->stateMachines.count, 3u);
    ASSERT_TRUE(inside(copy->stateMachines.data.Get()));
    for (uint32_t i = 0; i < 3; ++i)
    {
        const StateMachineRunData* machine = copy->stateMachines[i].Get();
        ASSERT_TRUE(inside(machine));
        // Compares the 80 bytes from currentState on. The weights array is left out, since its
        // relative link depends on where the weights were placed; it is followed separately below.
        EXPECT_EQ(std::memcmp(&machine->currentState, &fixture.run->stateMachines[i]->currentState,
                              sizeof(StateMachineRunData) - 8),
                  0);
        ASSERT_TRUE(inside(machine->motionSetWeights.data.Get()));
        EXPECT_EQ(machine->motionSetWeights[1], 0.25f * float(i));
        EXPECT_EQ(machine->currentState, int32_t(i));
    }
    EXPECT_EQ(copy->layerWeights[2], 2.5f);
    ASSERT_TRUE(inside(copy->values.Get()));
    EXPECT_EQ(copy->values->positions[0].y, 2.0f);
    EXPECT_EQ(copy->values->integers[0], 42);
    EXPECT_EQ(copy->values->booleans[0], 1);
    EXPECT_EQ(copy->word, 7u);
    fixture.allocator.Deallocate(block);
}

TEST(FlatRunData, TheSwapFlagSwapsEveryFourByteValue)
{
    CountingBlobAllocator allocator;
    RigRootState* root = RigRootState::Create(allocator);
    // A zero word looks the same swapped or not, so only nonzero fields prove anything: 1.0f is
    // 0x3F800000 and must turn into 0x0000803F.
    root->rootTransform.translation = Float3{1, 2, 3, 0};
    root->pivotWeight = 0.75f;
    BlobBytes native(MemoryCategory::Default);
    BlobBytes swapped(MemoryCategory::Default);
    BlobWriter a(native, 0, 2);
    BlobWriter b(swapped, kBlobSwapBytesFlag, 2);
    WriteFlat(a, *root, FlatBlobTarget{false, false});
    WriteFlat(b, *root, FlatBlobTarget{false, true});
    ASSERT_EQ(native.size(), swapped.size());
    for (uint32_t at = 0; at < 164; at += 4)
        EXPECT_EQ(WordAt(swapped, at), __builtin_bswap32(WordAt(native, at))) << at;
    // Offset 164 holds a single byte, which has no order to swap. The word loop therefore stops
    // after the word at 160.
    EXPECT_EQ(swapped[164], native[164]);
    native.Free();
    swapped.Free();
    allocator.Deallocate(root);
}

} // namespace
