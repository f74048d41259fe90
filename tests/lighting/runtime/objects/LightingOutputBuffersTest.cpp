/*
 * Checks how output arrays are allocated from a source description and how an update fills them.
 * SetSource makes the arrays, then Update runs the source's callback and either copies the
 * elements, writes override constants or leaves the arrays alone. The fixture owns the source
 * arrays and the callback counter, and the buffers keep pointers to them, so the buffers must be
 * destroyed within the test. A last test pins the virtual members to their table positions.
 */
#include "RecordingHooks.h"

#include "lighting/runtime/base/LightingByteOrder.h"
#include "lighting/runtime/base/LightingContainers.h"
#include "lighting/runtime/base/LightingOutputElements.h"
#include "lighting/runtime/kernels/LightingOutputArrays.h"
#include "lighting/runtime/objects/LightingOutputBuffers.h"

#include <cstring>
#include <vector>

namespace
{

// A source array of n elements of the given size, in 16-byte aligned storage.
struct SourceArray
{
    // The size is a 32-byte header, the elements, and 16 spare bytes for moving the start up to an
    // aligned address. Four elements of 8 bytes take 32 + 32 + 16 = 80 bytes.
    SourceArray(int32_t count, int32_t elementSize) : bytes(32 + size_t(count) * elementSize + 16)
    {
        // The element count sits 16 bytes into the header, where the buffers look for it.
        std::memcpy(Array() + 16, &count, 4);
    }
    uint8_t* Array()
    {
        auto p = reinterpret_cast<uintptr_t>(bytes.data());
        // Rounds up to a multiple of 16: an address ending in 0x08 becomes 0x17 after adding 15
        // and 0x10 after masking. The result depends on where the vector's storage lies, so the
        // vector must not be resized after construction.
        return reinterpret_cast<uint8_t*>((p + 15) & ~uintptr_t(15));
    }
    uint8_t* Elements() { return Array() + 32; }
    std::vector<uint8_t> bytes;
};

void CountCallback(void* user)
{
    ++*static_cast<int*>(user);
}

class OutputBuffersTest : public LightingObjectsTest
{
protected:
    LightingOutputBuffers* Make()
    {
        return CreateLightingObject<LightingOutputBuffers>(__FILE__, __LINE__, "test");
    }
    // Counterpart of Make: the destructor is called by hand, then the memory goes back to the
    // runtime allocator it came from.
    static void Destroy(LightingOutputBuffers* buffers)
    {
        buffers->~LightingOutputBuffers();
        LightingRuntimeFree(buffers, __FILE__, __LINE__, "test");
    }
    // The element sizes are 4 colour bytes, four 2-byte halves for emission, and one weight byte.
    SourceArray colour{4, 4};
    SourceArray emission{4, 8};
    SourceArray weight{4, 1};
    int callbacks = 0;
    // An absent source is passed as null. The callback gets the address of the fixture's counter,
    // so each run of it shows up in callbacks.
    LightingOutputSource Source(bool withColour, bool withEmission, bool withWeight)
    {
        return {CountCallback, &callbacks, withColour ? colour.Array() : nullptr,
                withEmission ? emission.Array() : nullptr, withWeight ? weight.Array() : nullptr, 0};
    }
};

} // namespace

TEST_F(OutputBuffersTest, ArraysAreMadeOnlyForPresentSourcesThatTheSystemCanSize)
{
    LightingOutputBuffers* buffers = Make();
    ASSERT_NE(buffers, nullptr);
    EXPECT_EQ(buffers->ColourArray(), nullptr);
    EXPECT_TRUE(buffers->Changed());
    EXPECT_FALSE(buffers->OverrideMode());
    EXPECT_FALSE(buffers->HasColourInputs());

    // New buffers start out as changed, and an update clears that even when there is no source at
    // all.
    buffers->Update(data, false);
    EXPECT_FALSE(buffers->Changed());

    // Emission has a source here but no usable size, while weight has no source. Both end without
    // an array, for different reasons.
    RecordingHooks::S().halfSize = -1;
    buffers->SetSource(Source(true, true, false), data);
    EXPECT_TRUE(buffers->Changed());
    EXPECT_TRUE(buffers->HasColourInputs());
    ASSERT_NE(buffers->ColourArray(), nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(buffers->ColourArray()) % 16, 0u);
    EXPECT_EQ(OutputArrayCount(buffers->ColourArray()), 4);
    EXPECT_EQ(buffers->EmissionArray(), nullptr) << "the system gave no size";
    EXPECT_EQ(buffers->WeightArray(), nullptr) << "no source";
    // The source pointer is remembered although its array could not be made.
    EXPECT_EQ(buffers->Source().emission, emission.Array());

    void* kept = buffers->ColourArray();
    // Header plus four 8-byte elements, 64 bytes. With a valid size, the next SetSource adds the
    // missing arrays and keeps the colour array at its address.
    RecordingHooks::S().halfSize = 32 + 8 * 4;
    buffers->SetSource(Source(true, true, true), data);
    EXPECT_EQ(buffers->ColourArray(), kept);
    EXPECT_NE(buffers->EmissionArray(), nullptr);
    EXPECT_NE(buffers->WeightArray(), nullptr);
    Destroy(buffers);
}

TEST_F(OutputBuffersTest, RefreshCopiesOverridesAndLeavesUnchangedArraysAlone)
{
    const uint8_t colours[4][4] = {{0, 0, 0, 0}, {255, 255, 255, 255}, {128, 64, 32, 200}, {17, 99, 250, 3}};
    std::memcpy(colour.Elements(), colours, sizeof(colours));
    const float emissionValues[4] = {0.5f, -2.0f, 70000.0f, 1.0f};
    auto* halves = reinterpret_cast<uint16_t*>(emission.Elements());
    // Repeats the four values over the 16 halves. 70000 is above 65504, the largest finite half,
    // so it is stored as infinity, and -2 lies below the emission minimum.
    for (int i = 0; i < 16; ++i)
        halves[i] = LightingRuntime::FloatToHalf(emissionValues[i % 4]);
    halves[3] = 0x7E00; // NaN
    const uint8_t weights[4] = {0, 1, 128, 255};
    std::memcpy(weight.Elements(), weights, 4);

    LightingOutputBuffers* buffers = Make();
    ASSERT_NE(buffers, nullptr);
    buffers->SetSource(Source(true, true, true), data);
    buffers->Update(data, false);
    EXPECT_EQ(callbacks, 1);

    // This pointer and outHalves below are read again after later updates, which relies on updates
    // refilling the arrays in place.
    const uint8_t* outColour = OutputArrayElements(buffers->ColourArray());
    for (int i = 0; i < 4; ++i)
    {
        uint8_t expected[4];
        // Colours pass through a decode and an encode on their way, so the expected bytes are
        // built the same way instead of being taken straight from the source.
        EncodeColourElement(DecodeColourElement(colours[i]), expected);
        EXPECT_EQ(std::memcmp(outColour + i * 4, expected, 4), 0) << i;
    }
    const auto* outHalves = reinterpret_cast<const uint16_t*>(OutputArrayElements(buffers->EmissionArray()));
    EXPECT_EQ(outHalves[0], LightingRuntime::FloatToHalf(0.5f));
    EXPECT_EQ(outHalves[1], LightingRuntime::FloatToHalf(kLightingEmissionMinimum));
    EXPECT_EQ(outHalves[2], LightingRuntime::FloatToHalf(kLightingEmissionMaximum)) << "infinity clamps";
    EXPECT_EQ(outHalves[3], LightingRuntime::FloatToHalf(kLightingEmissionMinimum)) << "NaN clamps";
    EXPECT_EQ(std::memcmp(OutputArrayElements(buffers->WeightArray()), weights, 4), 0);

    // Nothing changed: the arrays stay as they are, the callback still runs.
    uint8_t* writable = OutputArrayElements(buffers->ColourArray());
    // A marker that a refresh would overwrite. It survives the next update because the source and
    // the mode are unchanged.
    writable[0] = 77;
    buffers->Update(data, false);
    EXPECT_EQ(writable[0], 77);
    EXPECT_EQ(callbacks, 2);

    // Override on: every array takes the constants without any source change.
    buffers->Update(data, true);
    uint8_t overrideColour[4];
    EncodeColourElement({kLightingOverrideColour, kLightingOverrideColour, kLightingOverrideColour,
                         kLightingOverrideColour},
                        overrideColour);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(std::memcmp(outColour + i * 4, overrideColour, 4), 0);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(outHalves[i], LightingRuntime::FloatToHalf(kLightingOverrideEmission));
    // Weights have no named override constant; they become 0.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(OutputArrayElements(buffers->WeightArray())[i], 0);
    EXPECT_TRUE(buffers->OverrideMode());

    // Override off: the sources come back.
    buffers->Update(data, false);
    EXPECT_EQ(outHalves[0], LightingRuntime::FloatToHalf(0.5f));
    EXPECT_EQ(std::memcmp(OutputArrayElements(buffers->WeightArray()), weights, 4), 0);
    // Four updates have run since the source was set, and each ran the callback once, including
    // the one that left the arrays alone.
    EXPECT_EQ(callbacks, 4);
    Destroy(buffers);
}

namespace
{
// The vtable position of a virtual member under the Itanium C++ ABI: the
// member pointer holds 1 + its byte offset.
template <class M>
size_t OutputVirtualSlot(M member)
{
    struct Raw
    {
        uintptr_t pointer;
        ptrdiff_t adjust;
    } raw;
    // Fails the build where a member pointer is not two words, since the copy below would then
    // read something else.
    static_assert(sizeof(member) == sizeof(raw));
    std::memcpy(&raw, &member, sizeof(raw));
    // With 8-byte pointers, a stored value of 17 means byte offset 16, which is position 2.
    return (raw.pointer - 1) / sizeof(void*);
}
} // namespace

TEST(OutputBuffersOrder, VirtualOperationsFollowTheDestructor)
{
    // The destructor takes the first two entries (complete and deleting).
    EXPECT_EQ(OutputVirtualSlot(&LightingOutputs::SetSource), 2u);
    // Inserting or reordering a virtual member shifts the positions after it and fails here.
    EXPECT_EQ(OutputVirtualSlot(&LightingOutputs::EnsureBuffers), 3u);
    EXPECT_EQ(OutputVirtualSlot(&LightingOutputs::HasColourInputs), 4u);
    EXPECT_EQ(OutputVirtualSlot(&LightingOutputs::Refresh), 5u);
    EXPECT_EQ(OutputVirtualSlot(&LightingOutputs::NotifyChanged), 6u);
}
