/*
 * Checks how a single texel is read back: position and normal from a system's core block, colour
 * and status from a buffer that the world fills on request. Hand-built layouts with round boxes
 * make the expected positions plain arithmetic. The refusal cases share one contract, false and
 * one error of code 16 per failed read. For colours the test writes the system's output arrays,
 * asks the world for the buffer by id, passes it to the read and frees it itself, since the buffer
 * belongs to the caller.
 */
#include "../objects/RecordingHooks.h"
#include "../../SystemLayoutWriter.h"

#include "lighting/runtime/base/LightingOutputElements.h"
#include "lighting/runtime/data/LightingBlockMagics.h"
#include "lighting/runtime/kernels/LightingOutputArrays.h"
#include "lighting/runtime/world/RuntimeLightingWorld.h"
#include "lighting/runtime/world/SystemTexelReadBack.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace system_texel_read_back_test
{
using namespace system_layout_writer;

// Two cells: the first with two records (texels 0 to 7), the second with one
// (texels 8 to 11), each record with its own normal.
LayoutPlan TwoCellPlan()
{
    LayoutPlan plan;
    CellPlan first;
    // Box sides of 255, 510 and 765 make one step of a coordinate byte worth 1, 2 and 3 units.
    first.min[0] = 0.0f, first.min[1] = 0.0f, first.min[2] = 0.0f;
    first.max[0] = 255.0f, first.max[1] = 510.0f, first.max[2] = 765.0f;
    RecordPlan a;
    // Texel 3 gets bytes 30, 60 and 90, which the box turns into 30, 120 and 270.
    for (int k = 0; k < 4; ++k)
        a.x[k] = uint8_t(10 * k), a.y[k] = uint8_t(20 * k), a.z[k] = uint8_t(30 * k);
    const float up[3] = {0.0f, 1.0f, 0.0f};
    EncodeNormal(up, a.normal);
    RecordPlan b = a;
    // The one coordinate that differs from the first record, so texel 5 (this record's second)
    // shows whether the right record was read.
    b.x[1] = 255;
    const float side[3] = {-1.0f, 0.0f, 0.0f};
    EncodeNormal(side, b.normal);
    first.records = {a, b};
    CellPlan second;
    // The z side has no thickness: both ends are 8, so whatever the byte, z must come out as 8.
    second.min[0] = -2.0f, second.min[1] = 4.0f, second.min[2] = 8.0f;
    second.max[0] = -1.0f, second.max[1] = 6.0f, second.max[2] = 8.0f;
    RecordPlan c;
    // Bytes of 255 land on the box's maximum corner, and the zeros of the other texels on its
    // minimum.
    c.x[3] = 255, c.y[3] = 255, c.z[3] = 255;
    second.records = {c};
    plan.cells = {first, second};
    return plan;
}

// The layout as a system input's core block: its magic and point count.
struct CoreFixture
{
    // The point count is written as given and not checked against the plan, so a test can claim
    // more texels than the layout has. The data points into the block's storage, so the block has
    // to live as long as the data is read.
    explicit CoreFixture(const LayoutPlan& plan, uint32_t points)
        : block(WriteLayout(plan))
    {
        PutWord(block, 32, kInputCoreMagic);
        PutWord(block, 36, points);
        data.id = SystemId{7, 9};
        data.core.data = block.data();
        data.core.byteSize = int32_t(block.size);
        data.core.blockType = 4;
    }
    LayoutBlock block;
    SystemInputData data;
};

class SystemTexelReadBackTest : public LightingObjectsTest
{
protected:
    void TearDown() override
    {
        for (LightingObject* object : objects)
            LightingObject::Release(object);
        // Geometry tests add no system and so never make a world.
        if (world)
            RuntimeLightingWorld::Destroy(world);
        LightingObjectsTest::TearDown();
    }

    LightingSystem* AddSystem(const LightingObjectId& id)
    {
        // Made with the first system, after which later systems join the same world.
        if (!world)
            world = CreateLightingObject<RuntimeLightingWorld>(__FILE__, __LINE__, "test", LightingWorldCreation{});
        LightingSystem* system = LightingSystem::Create(0);
        system->Bind(data, 0, 0);
        system->SetId(id);
        objects.push_back(system);
        // The map key has to be the id a request will carry, as that is how the world finds the
        // system.
        world->Map(LightingWorld::kSystemMap).Insert(id, system);
        return system;
    }

    void* Request(const LightingObjectId& id)
    {
        // Starts as a non-null dummy, so a null result shows that the world wrote it. It must not
        // be read through or freed.
        void* buffer = reinterpret_cast<void*>(uintptr_t(1));
        WorldCallPayload payload{id, &buffer};
        world->RequestObjectData(&payload);
        return buffer;
    }

    RuntimeLightingWorld* world = nullptr;
    std::vector<LightingObject*> objects;
};

TEST_F(SystemTexelReadBackTest, TexelsTakeTheirPositionFromTheirClustersBoxAndTheNormalOfTheirRecord)
{
    CoreFixture core(TwoCellPlan(), 12);
    // Three records of four texels.
    ASSERT_EQ(GetSystemDataTexelCount(&core.data), 12);
    const struct
    {
        int32_t index;
        float position[3];
        float normal[3];
    } cases[] = {
        {0, {0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}},
        {3, {30.0f, 120.0f, 270.0f}, {0.0f, 1.0f, 0.0f}},
        {5, {255.0f, 40.0f, 90.0f}, {-1.0f, 0.0f, 0.0f}},
        {8, {-2.0f, 4.0f, 8.0f}, {0.0f, 0.0f, 1.0f}},
        {11, {-1.0f, 6.0f, 8.0f}, {0.0f, 0.0f, 1.0f}},
    };
    for (const auto& c : cases)
    {
        SystemTexelRecord texel;
        ASSERT_TRUE(ReadSystemTexelGeometry(&core.data, texel, c.index)) << c.index;
        for (int axis = 0; axis < 3; ++axis)
        {
            EXPECT_NEAR(texel.position[axis], c.position[axis], 1e-3f) << c.index << " " << axis;
            // A wider tolerance than for positions, because a normal goes through its encoded form
            // and loses precision.
            EXPECT_NEAR(texel.normal[axis], c.normal[axis], 0.01f) << c.index << " " << axis;
        }
    }
    EXPECT_TRUE(RecordedReports::All().empty());
}

TEST_F(SystemTexelReadBackTest, IndicesOutsideTheDataAndDamagedCoresAreRefusedWithOneError)
{
    CoreFixture core(TwoCellPlan(), 12);
    // Texel 12 would be the fourth record's: the ranges end at three.
    CoreFixture beyondRanges(TwoCellPlan(), 16);
    // 1000 points would need 250 records, far more than the block holds, so even texel 0 is
    // refused.
    CoreFixture overlong(TwoCellPlan(), 1000);
    SystemInputData empty;
    SystemTexelRecord texel;
    const struct
    {
        const char* name;
        const SystemInputData* data;
        int32_t index;
    } refused[] = {
        {"negative index", &core.data, -1},
        {"index at the count", &core.data, 12},
        {"texel of no cluster", &beyondRanges.data, 12},
        {"points past the block", &overlong.data, 0},
        {"no core block", &empty, 0},
        {"no data", nullptr, 0},
    };
    for (const auto& c : refused)
    {
        // Cleared for each case so that the counts below belong to one read.
        RecordedReports::All().clear();
        EXPECT_FALSE(ReadSystemTexelGeometry(c.data, texel, c.index)) << c.name;
        EXPECT_EQ(RecordedReports::All().size(), 1u) << c.name;
        EXPECT_EQ(RecordedReports::Count(16), 1) << c.name;
    }
    RecordedReports::All().clear();
    // The count answers -1 on failure, which keeps it apart from a real count of 0.
    EXPECT_EQ(GetSystemDataTexelCount(&overlong.data), -1);
    EXPECT_EQ(GetSystemDataTexelCount(nullptr), -1);
    EXPECT_EQ(RecordedReports::Count(16), 2);
}

// The world copies the system's colour and weight arrays into a texel buffer
// the caller owns; the colour read decodes it.
TEST_F(SystemTexelReadBackTest, TheWorldAnswersASystemsDataWithItsTexelBuffer)
{
    // Room for three elements: four bytes each for colour, one byte each for weight.
    RecordingHooks::S().colourSize = kLightingOutputArrayHeaderSize + 4 * 3;
    RecordingHooks::S().byteSize = kLightingOutputArrayHeaderSize + 3;
    const LightingObjectId id = LightingObjectId::FromWords(5, 6, 7, 8);
    LightingSystem* system = AddSystem(id);
    LightingOutputBuffers* arrays = system->CreateOutputBuffers();
    ASSERT_NE(arrays, nullptr);
    alignas(16) uint8_t source[64] = {};
    // One buffer serves as both the colour and the weight source, and emission is left null, which
    // is why status 2 is expected to be 0 below.
    arrays->SetSource(LightingOutputSource{nullptr, nullptr, source, nullptr, source, 0}, system->Data());
    uint8_t encoded[4];
    EncodeColourElement({0.25f, 0.5f, 1.0f, 0.75f}, encoded);
    // Element 1 starts 4 bytes in; its weight goes to index 1 of the byte array.
    std::memcpy(OutputArrayElements(arrays->ColourArray()) + 4, encoded, 4);
    OutputArrayElements(arrays->WeightArray())[1] = 200;

    void* buffer = Request(id);
    ASSERT_NE(buffer, nullptr);
    // The buffer opens with the system's id, and the element count follows at its own offset.
    EXPECT_EQ(std::memcmp(buffer, &id, sizeof(id)), 0);
    uint32_t count = 0;
    std::memcpy(&count, static_cast<uint8_t*>(buffer) + kSystemTexelBufferCountOffset, 4);
    EXPECT_EQ(count, 3u);

    CoreFixture core(TwoCellPlan(), 12);
    SystemTexelRecord texel;
    ASSERT_TRUE(ReadSystemTexelColour(&core.data, texel, 1, buffer));
    const float expected[4] = {0.25f, 0.5f, 1.0f, 0.75f};
    for (int c = 0; c < 4; ++c)
        EXPECT_NEAR(texel.colour[c], expected[c], 0.01f) << c;
    EXPECT_EQ(texel.status[0], 200);
    EXPECT_EQ(texel.status[1], 0) << "not overridden";
    EXPECT_EQ(texel.status[2], 0) << "no emission array";
    // Inside the data but past the buffer; and no buffer at all.
    RecordedReports::All().clear();
    // The core block has 12 texels but the buffer holds 3, so index 3 passes the first bound and
    // fails the second.
    EXPECT_FALSE(ReadSystemTexelColour(&core.data, texel, 3, buffer));
    EXPECT_FALSE(ReadSystemTexelColour(&core.data, texel, 0, nullptr));
    EXPECT_EQ(RecordedReports::Count(16), 2);
    LightingRuntimeFree(buffer, __FILE__, __LINE__, "test");

    // An unknown id, and a system whose runtime holds no colour array, get
    // nothing and allocate nothing.
    AddSystem(LightingObjectId::FromWords(9, 0, 0, 0));
    // Taken after the second system was added, so its own allocations are not counted against the
    // requests.
    const int64_t before = allocator.LiveBlocks();
    EXPECT_EQ(Request(LightingObjectId::FromWords(1, 0, 0, 0)), nullptr);
    EXPECT_EQ(Request(LightingObjectId::FromWords(9, 0, 0, 0)), nullptr);
    EXPECT_EQ(allocator.LiveBlocks(), before);
}
} // namespace system_texel_read_back_test
