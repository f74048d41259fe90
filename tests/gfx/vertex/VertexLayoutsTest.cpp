/*
 * Checks how a channel mask and a table of formats become byte offsets in a single interleaved
 * stream, and how static handles get their formats. A handle registers itself when constructed and
 * has no format until all handles are resolved in one step, in the order they registered. The
 * handle list, the format cache and the fatal error settings are shared by the process, so the
 * last test resets them before it ends.
 */
#include "app/CommandLineOptions.h"
#include "app/FatalError.h"
#include "gfx/vertex/VertexFormatCache.h"
#include "gfx/vertex/VertexLayouts.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace
{

// Compares the raw bytes of the whole layout, so a stray value in an absent channel is noticed as
// well. The layout passed in must have been zero-initialized.
bool IsZero(const VertexChannelLayout& layout)
{
    const VertexChannelLayout zero = {};
    return std::memcmp(&layout, &zero, sizeof layout) == 0;
}

TEST(VertexLayouts, ComponentSizesByFormat)
{
    // Sizes are per component, so a channel takes size times dimension: format 0 with dimension 3
    // is 12 bytes, format 2 with dimension 4 is 4.
    const uint32_t sizes[] = {4, 2, 1, 1, 0};
    for (uint8_t format = 0; format < 5; ++format)
        EXPECT_EQ(GetVertexComponentSize(format), sizes[format]) << int(format);
}

TEST(VertexLayouts, SingleStreamLayoutsPlaceChannelsAtRunningOffsets)
{
    VertexChannelLayout layout = {};
    EXPECT_EQ(BuildSingleStreamLayout(0, DefaultChannelFormats, layout), 0u);
    EXPECT_TRUE(IsZero(layout));
    // Bits above 7 are no channels.
    EXPECT_EQ(BuildSingleStreamLayout(0x300, DefaultChannelFormats, layout), 0u);
    EXPECT_TRUE(IsZero(layout));

    // Position 12, colour 4, texture coordinates 1 at 16, tangent at 24.
    EXPECT_EQ(BuildSingleStreamLayout(0x195, DefaultChannelFormats, layout), 40u);
    const struct
    {
        int channel;
        uint8_t offset, format, dimension;
    } expected[] = {{0, 0, 0, 3}, {2, 12, 2, 4}, {4, 16, 0, 2}, {7, 24, 0, 4}};
    for (const auto& e : expected)
    {
        EXPECT_EQ(layout.channels[e.channel].stream, 0);
        EXPECT_EQ(layout.channels[e.channel].offset, e.offset) << e.channel;
        EXPECT_EQ(layout.channels[e.channel].format, e.format) << e.channel;
        EXPECT_EQ(layout.channels[e.channel].dimension, e.dimension) << e.channel;
    }
    EXPECT_EQ(layout.channels[1].dimension, 0);

    // The fallback table serves channels that are only in the extra mask.
    uint16_t halves[kVertexChannelCount];
    for (uint16_t& word : halves)
        word = MakeChannelFormat(kVertexFormatFloat16, 4);
    VertexChannelLayout mixed = {};
    EXPECT_EQ(BuildSingleStreamLayoutWithFallback(0x01, DefaultChannelFormats, 0x05, halves, mixed), 20u);
    EXPECT_EQ(mixed.channels[0].format, kVertexFormatFloat32);
    EXPECT_EQ(mixed.channels[2].format, kVertexFormatFloat16);
    EXPECT_EQ(mixed.channels[2].offset, 12);
}

TEST(VertexLayouts, InterleavedOffsetsWriteOnlyPresentEntries)
{
    // The filler value shows which entries the call leaves untouched.
    uint32_t offsets[kVertexChannelCount];
    for (uint32_t& offset : offsets)
        offset = 0xEEEE;
    EXPECT_EQ(ComputeInterleavedOffsets(0x83, DefaultChannelFormats, offsets), 40u);
    EXPECT_EQ(offsets[0], 0u);
    EXPECT_EQ(offsets[1], 12u);
    EXPECT_EQ(offsets[7], 24u);
    for (int i = 2; i < 7; ++i)
        EXPECT_EQ(offsets[i], 0xEEEEu) << i;
    // The offsets array is optional; with null the call still returns the vertex size.
    EXPECT_EQ(ComputeInterleavedOffsets(0x04, DefaultChannelFormats, nullptr), 4u);
}

TEST(StaticVertexFormats, ResolvedInRegistrationOrderAndTheTwentyFirstIsFatal)
{
    // Handles or formats left by other code would shift the ids and the count checked below.
    ClearStaticVertexFormatHandlesForTesting();
    VertexFormatCache::Destroy();
    StaticVertexFormatHandle positions(0x01);
    StaticVertexFormatHandle sprites(0x0D);
    StaticVertexFormatHandle again(0x01);
    EXPECT_EQ(positions.GetFormat(), nullptr);
    ResolveStaticVertexFormats();
    ASSERT_NE(positions.GetFormat(), nullptr);
    EXPECT_EQ(positions.GetFormat()->GetId(), 1u);
    EXPECT_EQ(sprites.GetFormat()->GetId(), 2u);
    EXPECT_EQ(again.GetFormat(), positions.GetFormat());
    const VertexChannelLayout& layout = sprites.GetFormat()->GetLayout();
    EXPECT_EQ(layout.channels[2].offset, 12);
    EXPECT_EQ(layout.channels[3].offset, 16);
    EXPECT_EQ(layout.channels[3].dimension, 2);

    // Fill the list, then one more: a build mistake, reported as a fatal start-up error.
    struct Exit
    {
    };
    GetCommandLineStartupOptions().suppressDialogs = true;
    // Throwing leaves the fatal path without ending the process, and it also abandons the handle
    // under construction, so the count stays at its maximum.
    SetFatalExitFunctionForTesting([](int) { throw Exit{}; });
    FreeFatalErrorText();
    // Three handles are registered already, so the loop adds as many as are still free. They are
    // kept in the vector to stay alive until the end.
    std::vector<std::unique_ptr<StaticVertexFormatHandle>> more;
    while (GetStaticVertexFormatHandleCount() < kMaxStaticVertexFormatHandles)
        more.push_back(std::make_unique<StaticVertexFormatHandle>(0x01));
    EXPECT_THROW(StaticVertexFormatHandle(0x01), Exit);
    EXPECT_EQ(GetStaticVertexFormatHandleCount(), kMaxStaticVertexFormatHandles);
    EXPECT_NE(std::string(GetFatalErrorText()).find("20"), std::string::npos);
    // The checks since the exit function was replaced do not end the test when they fail, so this
    // clean-up is still reached.
    SetFatalExitFunctionForTesting(nullptr);
    GetCommandLineStartupOptions() = CommandLineStartupOptions();
    FreeFatalErrorText();
    ClearStaticVertexFormatHandlesForTesting();
    VertexFormatCache::Destroy();
}

} // namespace
