/*
 * Exercises the shadow culler from its parts up to whole jobs: the receiver map, the build, the
 * box test and the collection of casters from loaded data. Small wrappers own the data and the
 * culler, and a hand-filled depth image takes the place of a camera query. Several tests skip the
 * build and set planes, map and object bits straight on the culler. A box has to pass the planes
 * and, when the map is valid, must not lie behind all receivers under it; the camera's object bits
 * let an object past the map.
 */
#include "culling/runtime/ShadowCuller.h"
#include "culling/runtime/OcclusionBuffer.h"
#include "culling/runtime/QueryWorkArea.h"
#include "culling/runtime/ShadowVolume.h"
#include "culling/runtime/VisibilityData.h"
#include "culling/runtime/VisibilityResult.h"
#include "culling/writer/VisibilityDataBuilder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace shadowtest
{

// Looking along +z from the origin, 90 degrees both ways, near 1, far 10; by rows.
const float kCamera[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 10.0f / 9.0f, -10.0f / 9.0f, 0, 0, 1, 0};
// The same with the far plane at infinity.
const float kCameraInfinite[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, -1, 0, 0, 1, 0};

// Owns a loaded block for one scope. The constructor cannot report a failed load, so block is what
// to check for null. Pass it by reference, because a copy would release the same block a second
// time.
struct Data
{
    explicit Data(const VisibilityDataDescription& d)
    {
        const std::vector<uint8_t> bytes = VisibilityDataBuilder::Build(d);
        block = LoadVisibilityData(bytes.data(), uint32_t(bytes.size()));
    }
    ~Data() { VisibilityData::Release(block, nullptr); }
    VisibilityData* block = nullptr;
};

struct Culler
{
    Culler() : block(CreateShadowCuller()), culler(ShadowCullerOf(block)) {}
    ~Culler() { FreeShadowCuller(block); }
    // Declared before culler because members are initialised in this order and culler is found
    // from block. Freeing takes block, since the culler may start up to 15 bytes further in.
    void* block;
    ShadowCuller* culler;
};

struct WorkBuffer
{
    alignas(16) uint8_t bytes[kQueryWorkBufferBytes];
};

// A camera result whose depth image holds fill everywhere.
struct Result
{
    explicit Result(const float matrix[16] = kCamera, float fill = 0.5f, float farValue = 0.5f)
    {
        buffer = std::make_unique<OcclusionBuffer>();
        QueryView view;
        const float eye[3] = {0, 0, 0};
        view.SetMatrix(matrix, eye, 0, true);
        const float margin[3] = {0, 0, 0};
        buffer->view.Build(view, margin, 0, 1, 0);
        // The build refuses a buffer that is not valid or has no depth pointer, so both are set by
        // hand; the failure cases undo one at a time.
        buffer->valid = 1;
        buffer->depth = buffer->samples;
        buffer->farValue = farValue;
        std::fill(std::begin(buffer->samples), std::end(buffer->samples), fill);
        result.occlusion = buffer.get();
    }
    // The result only borrows this buffer. Members are destroyed in reverse order, so result goes
    // first and is never left pointing at a freed buffer.
    std::unique_ptr<OcclusionBuffer> buffer;
    VisibilityResult result;
};

const float kDown[3] = {0, -1, 0};

VisibilityDataDescription Objects(int32_t count)
{
    VisibilityDataDescription d;
    d.objectCount = count;
    return d;
}

SceneCullInputs Inputs(const VisibilityData* data)
{
    SceneCullInputs inputs;
    inputs.data = data;
    return inputs;
}

uint16_t Texel(const ShadowCuller& c, int32_t x, int32_t y)
{
    return c.map[y * kShadowMapSize + x];
}

// Zero can only mean that no receiver reached the texel, because even a box whose far side is at
// depth 0 stores 1.
bool MapEmpty(const ShadowCuller& c)
{
    return std::all_of(std::begin(c.map), std::end(c.map), [](uint16_t v) { return v == 0; });
}

TEST(ShadowReceiverMapTest, CoarseDepthSkipsOpenSpaceAndTheDepthLimitCapsIt)
{
    OcclusionBuffer buffer;
    std::fill(std::begin(buffer.samples), std::end(buffer.samples), 1.0f);
    // Both samples fall in one 4 by 4 block, column 5 / 4 = 1 and row 9 / 4 = 2, hence entry 2 *
    // 16 + 1 = 33. Their maximum is 0.3: samples of 1.0 are left out, and a block with nothing
    // else yields 0.
    buffer.samples[OcclusionSampleIndex(5, 9)] = 0.3f;
    buffer.samples[OcclusionSampleIndex(6, 10)] = 0.1f;
    float grid[256];
    buffer.CoarseMaxDepth(grid);
    for (int32_t b = 0; b < 256; ++b)
        EXPECT_EQ(grid[b], b == 2 * 16 + 1 ? 0.3f : 0.0f) << b;

    // Open space everywhere writes nothing; a block of 0.3 and 1.0 reaches as
    // deep as 0.3 does, or as the limit when that is nearer.
    Result open(kCamera, 1.0f);
    Culler c;
    // A light along the view: light clip z is a tenth of world z.
    const float light[16] = {0.1f, 0, 0, 0, 0, 0.1f, 0, 0, 0, 0, 0.1f, 0, 0, 0, 0, 1};
    float inverse[16];
    ASSERT_TRUE(RowMatrix::Inverse(inverse, kCamera));
    c.culler->RasterizeReceivers(inverse, light, *open.buffer, 1.0f);
    EXPECT_TRUE(MapEmpty(*c.culler));
    const float box[6] = {-0.5f, -0.5f, 0.2f, 0.5f, 0.5f, 0.3f};
    // Shows that the map was empty because of the open samples, not because this culler cannot
    // write one.
    EXPECT_TRUE(c.culler->AddReceiverBox(box, box + 3));
    EXPECT_FALSE(MapEmpty(*c.culler)) << "the extra receivers still reach the map";

    const auto deepest = [&](float sample, float zlim)
    {
        // Each call takes a fresh image and culler, since texels are only ever raised and an
        // earlier, deeper call would hide a shallower one. Four of the block's 16 samples are set,
        // the rest stay open.
        Result r(kCamera, 1.0f);
        for (int32_t y = 0; y < 4; ++y)
            r.buffer->samples[OcclusionSampleIndex(32, 32 + y)] = sample;
        Culler k;
        k.culler->RasterizeReceivers(inverse, light, *r.buffer, zlim);
        return *std::max_element(std::begin(k.culler->map), std::end(k.culler->map));
    };
    EXPECT_GT(deepest(0.3f, 1.0f), 0);
    // Depth 0.3 lies at z = 1 / (1 - 0.27) = 1.37 and 0.2 at z = 1 / (1 - 0.18) = 1.22, so the
    // light depths are about 0.137 and 0.122. The limit of 0.2 below pulls the deeper block back
    // to the second value.
    EXPECT_GT(deepest(0.3f, 1.0f), deepest(0.2f, 1.0f));
    EXPECT_EQ(deepest(0.3f, 0.2f), deepest(0.2f, 1.0f));
}

TEST(ShadowReceiverMapTest, BoxTexelsAndRaising)
{
    // Columns come from (x + 1) * 64, with x1 one past the last, so x = 0.5 starts at 96. Depth is
    // truncated and raised by one, int(0.5 * 65535) + 1 = 32768, which puts the stored value just
    // beyond the far side until the clamp at 65535. Where covers is false the remaining numbers
    // are fillers and are not compared.
    struct Case
    {
        float lo[3], hi[3];
        bool covers;
        int32_t x0, x1;
        uint32_t depth;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {{0.5f, 0, 0}, {1, 0.1f, 0.5f}, true, 96, 128, 32768}, // x1 clamped to 128: texel 127 covered
        {{-1, 0, 0}, {-1, 0.1f, 0.5f}, true, 0, 1, 32768},     // texel 0 only
        {{-1, 0, -1}, {1, 0.1f, 0}, true, 0, 128, 1},          // a far side at 0 stores 1
        {{-1, 0, 0}, {1, 0.1f, 1}, true, 0, 128, 65535},       // 65536 clamped
        {{-1, 0, -1}, {1, 0.1f, -0.01f}, false, 0, 0, 0},      // in front of the depth range
        {{-3, 0, 0}, {-1.5f, 0.1f, 0.5f}, false, 0, 0, 0},     // left of the map
        {{-1e30f, 0, 0}, {1e30f, 0.1f, 1e30f}, true, 0, 128, 65535},
        {{nan, 0, 0}, {nan, 0.1f, nan}, true, 0, 128, 65535}, // not a number covers everything
    };
    for (const Case& k : cases)
    {
        ShadowTexels t;
        ASSERT_EQ(ShadowCuller::BoxTexels(k.lo, k.hi, t), k.covers) << k.lo[0] << " " << k.hi[0];
        if (!k.covers)
            continue;
        EXPECT_EQ(t.x0, k.x0) << k.lo[0];
        EXPECT_EQ(t.x1, k.x1) << k.hi[0];
        EXPECT_EQ(t.depth, k.depth) << k.hi[2];
    }

    std::vector<uint16_t> map(kShadowMapSize * kShadowMapSize, 0);
    const float deepLo[3] = {-1, -1, 0}, deepHi[3] = {1, 1, 0.8f};
    const float shallowLo[3] = {-0.5f, -0.5f, 0}, shallowHi[3] = {0.5f, 0.5f, 0.2f};
    // The deep box goes first so that the shallow one has something it could lower. Texel (64, 64)
    // lies under both and has to stay near 52429 instead of dropping to about 13108.
    EXPECT_TRUE(ShadowCuller::RaiseTexels(map.data(), deepLo, deepHi));
    EXPECT_TRUE(ShadowCuller::RaiseTexels(map.data(), shallowLo, shallowHi));
    EXPECT_EQ(map[64 * kShadowMapSize + 64], uint16_t(int32_t(0.8f * 65535.0f) + 1))
        << "raising never lowers";
}

TEST(ShadowCullerBuildTest, OutcomesOfTheBuild)
{
    Data data(Objects(4));
    ASSERT_NE(data.block, nullptr);
    Culler c;
    // The culler sits at the first 16-byte boundary inside its block, hence an offset below 16.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(c.culler) % 16, 0u);
    EXPECT_LT(reinterpret_cast<uint8_t*>(c.culler) - static_cast<uint8_t*>(c.block), 16);
    const ShadowReceiverBoxes none;

    // Without data: 6, reset.
    Result camera;
    EXPECT_EQ(BuildShadowCuller(c.block, &camera.result, Inputs(nullptr), kDown, none), QueryStatus::NoData);
    // Missing data leaves even the light direction at zero, whereas the failures further down keep
    // the one passed in.
    EXPECT_EQ(c.culler->lightDirection[1], 0.0f);

    // A full build first, so that every failure below is seen to start over.
    const auto full = [&]
    {
        // ASSERT macros return from the function they stand in, which has to be void. A failure
        // here leaves only this lambda, and the test is still marked as failed.
        ASSERT_EQ(BuildShadowCuller(c.block, &camera.result, Inputs(data.block), kDown, none),
                  QueryStatus::Ok);
        ASSERT_TRUE(c.culler->mapValid);
        ASSERT_GT(c.culler->casterVolume.planeCount, 0);
    };
    struct Failure
    {
        const char* what;
        VisibilityResult* result;
        const float* light;
        QueryStatus status;
    };
    VisibilityResult withoutBuffer;
    Result invalid, withoutSamples;
    invalid.buffer->valid = 0;
    withoutSamples.buffer->depth = nullptr;
    // Under the infinite projection depth is 1 - 1 / z, so a far depth of 1 has no finite z at
    // which the shadow distance could end.
    Result unbounded(kCameraInfinite, 0.5f, 1.0f);
    const float zero[3] = {0, 0, 0};
    const float infinite[3] = {0, -std::numeric_limits<float>::infinity(), 0};
    const Failure failures[] = {
        {"no result", nullptr, kDown, QueryStatus::Unsupported},
        {"no output buffer", &withoutBuffer, kDown, QueryStatus::Unsupported},
        {"a buffer not valid", &invalid.result, kDown, QueryStatus::Unsupported},
        {"a buffer without samples", &withoutSamples.result, kDown, QueryStatus::Unsupported},
        {"an unbounded shadow distance without a far plane", &unbounded.result, kDown,
         QueryStatus::InvalidInput},
        {"a zero light", &camera.result, zero, QueryStatus::InvalidInput},
        {"an infinite light", &camera.result, infinite, QueryStatus::InvalidInput},
    };
    for (const Failure& f : failures)
    {
        full();
        EXPECT_EQ(BuildShadowCuller(c.block, f.result, Inputs(data.block), f.light, none), f.status)
            << f.what;
        EXPECT_EQ(c.culler->casterVolume.planeCount, 0) << f.what;
        EXPECT_FALSE(c.culler->mapValid || c.culler->distanceLimited || c.culler->objectBitsValid) << f.what;
        EXPECT_TRUE(MapEmpty(*c.culler)) << f.what;
        EXPECT_EQ(c.culler->lightDirection[1], f.light[1]) << f.what << ": the direction is kept";
        // A point far outside the camera's view, so that keeping it shows that neither planes nor
        // map of the full build are still consulted.
        const float anywhere[3] = {1e6f, -1e6f, 1e6f};
        EXPECT_TRUE(c.culler->TestBox(anywhere, anywhere)) << f.what << ": keeps every box";
    }

    // An infinite far plane with a finite far depth: the near plane turned
    // round at the shadow distance (depth 0.5 lies at z = 2).
    Result limited(kCameraInfinite, 0.5f, 0.5f);
    EXPECT_EQ(BuildShadowCuller(c.block, &limited.result, Inputs(data.block), kDown, none), QueryStatus::Ok);
    EXPECT_TRUE(c.culler->distanceLimited);
    // The plane reads -z + 2 >= 0 and keeps what is no farther than 2. The masks checked below go
    // with the signs: 0 for the component -1, all ones for the component 2.
    EXPECT_NEAR(c.culler->farPlane[2], -1.0f, 1e-6f);
    EXPECT_NEAR(c.culler->farPlane[3], 2.0f, 1e-5f);
    EXPECT_EQ(c.culler->farMasks[2], 0u);
    EXPECT_EQ(c.culler->farMasks[3], 0xFFFFFFFFu);

    // Data and receivers that miss the light-space footprint: planes, no map.
    VisibilityDataDescription beside = Objects(1);
    // The camera sees x from -10 to 10 at its far end, z = 10, and the light falls straight down,
    // so bounds from x = 100 to 110 stay clear of the map's area.
    beside.boundsMin[0] = 100;
    beside.boundsMax[0] = 110;
    Data away(beside);
    EXPECT_EQ(BuildShadowCuller(c.block, &camera.result, Inputs(away.block), kDown, none), QueryStatus::Ok);
    EXPECT_GT(c.culler->casterVolume.planeCount, 0);
    EXPECT_FALSE(c.culler->mapValid);
}

TEST(ShadowCullerBuildTest, ObjectBitsFollowTheResultUpToTheirRoom)
{
    Culler c;
    Result camera;
    // One word more than the culler has room for, because the second round has one object too
    // many. The marks sit in the first and the last word that fit, so a copy that stops early
    // shows up.
    std::vector<uint32_t> bits(kShadowObjectBitWords + 1, 0);
    bits[0] = 0x5u;
    bits[kShadowObjectBitWords - 1] = 0x80000000u;
    camera.result.objectBits = bits.data();
    const ShadowReceiverBoxes none;
    for (const int32_t count : {kShadowObjectBitCapacity, kShadowObjectBitCapacity + 1})
    {
        Data data(Objects(count));
        ASSERT_NE(data.block, nullptr);
        ASSERT_EQ(BuildShadowCuller(c.block, &camera.result, Inputs(data.block), kDown, none),
                  QueryStatus::Ok);
        // One object beyond the room drops the bits as a whole instead of cutting them short. The
        // same culler is built again, so the flag left by the first round has to be cleared as
        // well.
        const bool fits = count <= kShadowObjectBitCapacity;
        EXPECT_EQ(c.culler->objectBitsValid != 0, fits) << count;
        EXPECT_EQ(c.culler->ObjectBits() != nullptr, fits) << count;
        if (fits)
        {
            EXPECT_EQ(c.culler->objectBits[0], 0x5u);
            EXPECT_EQ(c.culler->objectBits[kShadowObjectBitWords - 1], 0x80000000u);
        }
    }

    // From an object list that counted past its room: only the stored entries.
    Data data(Objects(64));
    // Two entries are stored although the count says five, so reading by the count would run past
    // items. Object 40 lands in word 40 / 32 = 1 as bit 8.
    int32_t items[2] = {3, 40};
    VisibilityIndexList list{items, 2, 5};
    // Set to null so that only the list can supply the objects.
    camera.result.objectBits = nullptr;
    camera.result.objects = &list;
    ASSERT_EQ(BuildShadowCuller(c.block, &camera.result, Inputs(data.block), kDown, none), QueryStatus::Ok);
    ASSERT_TRUE(c.culler->objectBitsValid);
    EXPECT_EQ(c.culler->objectBits[0], 1u << 3);
    EXPECT_EQ(c.culler->objectBits[1], 1u << 8);
}

TEST(ShadowCasterTest, BoxTestAgainstPlanesAndMap)
{
    Culler c;
    ShadowCuller& s = *c.culler;
    const float far[3] = {-1e20f, 1e20f, 3}, far2[3] = {-1e20f, 1e20f, 4};
    EXPECT_TRUE(s.TestBox(far, far2)) << "an unbuilt culler keeps every box";

    // x >= 0: a box touching the plane is kept, one just beside it is not.
    const float plane[1][4] = {{1, 0, 0, 0}};
    s.casterVolume.SetPlanes(plane, 1);
    const float lo[3] = {-1, 0, 0}, touching[3] = {0, 1, 1}, short_[3] = {-0.001f, 1, 1};
    // The corner farthest along the plane's normal decides, here the one with the high x: 0 lies
    // on the plane and passes, -0.001 does not, although both boxes start at x = -1.
    EXPECT_TRUE(s.TestBox(lo, touching));
    EXPECT_FALSE(s.TestBox(lo, short_));

    // An identity light clip matrix: world x, y, z are light clip coordinates.
    s.casterVolume.SetPlanes(plane, 0);
    // With no planes set and the map marked valid by hand, the map alone decides from here on.
    s.mapValid = 1;
    const float casterLo[3] = {0.1f, 0.1f, 0.5f}, casterHi[3] = {0.2f, 0.2f, 0.6f};
    EXPECT_FALSE(s.TestBox(casterLo, casterHi)) << "over texels without receivers";
    const float receiverLo[3] = {0, 0, 0.2f}, receiverHi[3] = {0.3f, 0.3f, 0.5f};
    // The far side 0.5 stores int(0.5 * 65535) + 1 = 32768. A caster whose near side is at 0.5 is
    // not beyond that and stays; one at 0.51, about 33423, is behind it.
    ASSERT_TRUE(s.AddReceiverBox(receiverLo, receiverHi));
    EXPECT_TRUE(s.TestBox(casterLo, casterHi)) << "a near side at the receiver's far side is kept";
    const float behindLo[3] = {0.1f, 0.1f, 0.51f};
    EXPECT_FALSE(s.TestBox(behindLo, casterHi)) << "behind every receiver under it";
    // The depth alone would let this box through, but its columns start at (0.6 + 1) * 64 = 102,
    // past the receiver's last one at 83, so only empty texels lie under it.
    const float besideLo[3] = {0.6f, 0.6f, 0.0f}, besideHi[3] = {0.7f, 0.7f, 0.1f};
    EXPECT_FALSE(s.TestBox(besideLo, besideHi));
    // Coordinates far outside the map are clamped before they are truncated.
    const float hugeLo[3] = {-1e30f, -1e30f, -1e30f}, hugeHi[3] = {1e30f, 1e30f, 1e30f};
    EXPECT_TRUE(s.TestBox(hugeLo, hugeHi));
    // 5e9 is more than an int32_t holds, and C++ leaves such a conversion undefined. Clamping must
    // not pull the box onto the map's edge either: it still has to count as outside.
    const float outsideLo[3] = {5e9f, 5e9f, 0}, outsideHi[3] = {6e9f, 6e9f, 1};
    EXPECT_FALSE(s.TestBox(outsideLo, outsideHi));
}

TEST(ShadowCasterTest, BoxListsWriteTheKeptPositionsFromTheRangeStart)
{
    Culler c;
    const float plane[1][4] = {{1, 0, 0, 0}};
    c.culler->casterVolume.SetPlanes(plane, 1);
    // Centre and extents; 3, 5 and 8 of the range lie on the kept side.
    std::vector<float> boxes(6 * 30, 0.5f);
    for (int32_t i = 0; i < 30; ++i)
        boxes[6 * i] = (i == 23 || i == 25 || i == 28) ? 5.0f : -5.0f;
    std::vector<int32_t> output(30, -1);
    ShadowCasterJob job;
    job.culler = c.block;
    job.listIndex = 2;
    job.boxes = boxes.data();
    // The output pointer is already moved to the range start, while boxes stays at the beginning
    // of the list and is read from position 20 on. The values written are positions in the whole
    // list, 23 and not 3.
    job.output = output.data() + 20;
    EXPECT_EQ(CullShadowCasters(job, ShadowCasterRange{20, 10, 1}, 0), 3);
    EXPECT_EQ(output[20], 23);
    EXPECT_EQ(output[21], 25);
    EXPECT_EQ(output[22], 28);
    EXPECT_EQ(output[23], -1);
    std::fill(output.begin(), output.end(), -1);
    EXPECT_EQ(CullShadowCasters(job, ShadowCasterRange{20, 0, 1}, 0), 0);
    EXPECT_TRUE(std::all_of(output.begin(), output.end(), [](int32_t v) { return v == -1; }));
}

TEST(StaticCasterTest, SplitRangeShares)
{
    struct Case
    {
        int32_t a, n, j, d, first, count;
    };
    // Items are handed out in steps: 14 in steps of 2 are 7 steps, shared 3, 2 and 2, which gives
    // 6, 4 and 4. A remainder goes to the last job that has a share, so 7 over four jobs gives 2,
    // 2, 3 and 0. No items or no jobs give a count of 0.
    const Case cases[] = {
        {2, 4, 0, 7, 0, 2},  {2, 4, 1, 7, 2, 2},   {2, 4, 2, 7, 4, 3},  {2, 4, 3, 7, 0, 0},
        {1, 3, 0, 10, 0, 4}, {1, 3, 1, 10, 4, 3},  {1, 3, 2, 10, 7, 3}, {2, 3, 0, 14, 0, 6},
        {2, 3, 1, 14, 6, 4}, {2, 3, 2, 14, 10, 4}, {2, 1, 0, 5, 0, 5},  {2, 4, 0, 0, 0, 0},
        {2, 0, 0, 5, 0, 0},
    };
    for (const Case& k : cases)
    {
        const SplitPart part = SplitRange(k.a, k.n, k.j, k.d);
        EXPECT_EQ(part.count, k.count) << k.a << " " << k.n << " " << k.j << " " << k.d;
        // An empty share has no meaningful start, so only its count is compared.
        if (k.count)
        {
            EXPECT_EQ(part.first, k.first) << k.a << " " << k.n << " " << k.j << " " << k.d;
        }
    }
}

// Unit boxes in a row along x at y = 0, z = 5, object k from x = 2k.
VisibilityDataDescription Row(int32_t count)
{
    VisibilityDataDescription d = Objects(count);
    for (int32_t k = 0; k < count; ++k)
        d.objectBoxes.push_back({2.0f * float(k), 0, 5, 2.0f * float(k) + 1, 1, 6});
    // Only x is fitted to the row, ending one unit past the last box: seven objects end at 13, the
    // bounds at 14. The other axes keep the description's defaults.
    d.boundsMin[0] = 0;
    d.boundsMax[0] = 2.0f * float(count);
    return d;
}

// A culler with one plane that holds everything (so it counts as built).
void KeepAllPlanes(ShadowCuller& c)
{
    // With a zero normal the plane's value is 1 at every point, so no box is rejected.
    const float plane[1][4] = {{0, 0, 0, 1}};
    c.casterVolume.SetPlanes(plane, 1);
}

std::vector<int32_t> Collect(const VisibilityData* data, const ShadowCuller& c, QueryStatus& status,
                             int32_t capacity = 16, const ShadowCasterReference* reference = nullptr,
                             int32_t job = 0, int32_t jobs = 1)
{
    auto work = std::make_unique<WorkBuffer>();
    QueryWorkArea* area = QueryWorkArea::Create(work->bytes, data);
    std::vector<int32_t> items(size_t(std::max(capacity, 1)), -1);
    // The count starts at -7 so that the collection has to set it itself. The clamp below trims
    // the list to the stored entries, also when the count has gone past the capacity.
    VisibilityIndexList out{items.data(), capacity, -7};
    status = CollectStaticCasters(*area, c, out, reference, job, jobs);
    items.resize(size_t(std::clamp(out.count, 0, capacity)));
    if (status == QueryStatus::OutOfSpace)
    {
        // The count goes one past the room, however many more objects would be kept: seven objects
        // with room for two report three.
        EXPECT_EQ(out.count, capacity + 1);
    }
    return items;
}

TEST(StaticCasterTest, JobsAndTheCameraVisibleObjects)
{
    Data data(Row(7));
    ASSERT_NE(data.block, nullptr);
    Culler c;
    QueryStatus status;
    KeepAllPlanes(*c.culler);
    EXPECT_TRUE(Collect(data.block, *c.culler, status, 16, nullptr, 4, 4).empty());
    EXPECT_EQ(status, QueryStatus::InvalidInput) << "a job index equal to the job count";
    // The same shares as SplitRange gives for 7 items in steps of 2 over four jobs. The last job
    // gets nothing and still reports Ok.
    const std::vector<std::vector<int32_t>> shares = {{0, 1}, {2, 3}, {4, 5, 6}, {}};
    for (int32_t j = 0; j < 4; ++j)
    {
        EXPECT_EQ(Collect(data.block, *c.culler, status, 16, nullptr, j, 4), shares[size_t(j)]) << j;
        EXPECT_EQ(status, QueryStatus::Ok);
    }
    EXPECT_TRUE(Collect(nullptr, *c.culler, status).empty());
    EXPECT_EQ(status, QueryStatus::NoData);

    // The map is valid but empty: only objects the camera sees stay.
    c.culler->mapValid = 1;
    c.culler->objectBitsValid = 1;
    // An empty map rejects every box, so objects 1 and 4 are kept on the strength of these bits
    // alone.
    c.culler->objectBits[0] = (1u << 1) | (1u << 4);
    EXPECT_EQ(Collect(data.block, *c.culler, status), (std::vector<int32_t>{1, 4}));

    // Out of room: the first two, a count of three, status 2; the caller's
    // count is the stored entries.
    c.culler->mapValid = 0;
    // The bits are still set, yet object 0, which is not among them, is kept: with the map off
    // they take nothing away.
    EXPECT_EQ(Collect(data.block, *c.culler, status, 2), (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(status, QueryStatus::OutOfSpace);
    std::vector<int32_t> output(2, -1);
    SceneCullInputs inputs = Inputs(data.block);
    ShadowCasterJob job;
    job.parameters = &inputs;
    job.culler = c.block;
    job.output = output.data();
    // The return value is 2, not the 3 that the list counted, so a caller can read that many
    // entries from output.
    EXPECT_EQ(CullShadowCasters(job, ShadowCasterRange{0, 2, 1}, 0), 2);

    // Data without object boxes: nothing to test, every object stays.
    VisibilityDataDescription boxless = Objects(5);
    boxless.withObjectBounds = false;
    Data noBoxes(boxless);
    ASSERT_NE(noBoxes.block, nullptr);
    EXPECT_EQ(Collect(noBoxes.block, *c.culler, status), (std::vector<int32_t>{0, 1, 2, 3, 4}));

    // A culler that was never built keeps every object of the range.
    Culler fresh;
    std::vector<int32_t> all(7, -1);
    job.culler = fresh.block;
    job.output = all.data();
    EXPECT_EQ(CullShadowCasters(job, ShadowCasterRange{0, 7, 1, 1}, 0), 7);
    EXPECT_EQ(all, (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6}));
}

TEST(StaticCasterTest, CombinedDataIsWalkedBlockByBlockInTheDataNumbering)
{
    // Three blocks over six objects: the first holds objects 4 and 5 of the
    // data, the second 0 .. 2, the third 2 and 3 (object 2 twice).
    CombinedDataDescription c;
    // Fixes the boxes by data number; each block below repeats those of its own objects at the
    // same places.
    c.shared = Row(6);
    const auto block = [](std::vector<uint32_t> remap)
    {
        CombinedBlockDescription b;
        b.block = Objects(int32_t(remap.size()));
        for (uint32_t i : remap)
            b.block.objectBoxes.push_back({2.0f * float(i), 0, 5, 2.0f * float(i) + 1, 1, 6});
        b.block.boundsMax[0] = 12;
        // Moved last, because the object count and the boxes above are still read from it.
        b.objectRemap = std::move(remap);
        return b;
    };
    c.blocks = {block({4, 5}), block({0, 1, 2}), block({2, 3})};
    const std::vector<uint8_t> bytes = VisibilityDataBuilder::BuildCombined(c);
    VisibilityData* data = LoadVisibilityData(bytes.data(), uint32_t(bytes.size()));
    ASSERT_NE(data, nullptr);
    Culler culler;
    KeepAllPlanes(*culler.culler);
    QueryStatus status;
    // The order is that of the blocks, not of the numbers: the second block supplies object 2, and
    // the third adds only 3.
    EXPECT_EQ(Collect(data, *culler.culler, status), (std::vector<int32_t>{4, 5, 0, 1, 2, 3}))
        << "object 2 is written once";
    EXPECT_EQ(status, QueryStatus::Ok);
    // Jobs share the blocks: one each here.
    const std::vector<std::vector<int32_t>> shares = {{4, 5}, {0, 1, 2}, {2, 3}};
    // Writing an object once holds within a single call. Jobs 1 and 2 both report object 2, so
    // code that joins their lists has to expect repeats.
    for (int32_t j = 0; j < 3; ++j)
        EXPECT_EQ(Collect(data, *culler.culler, status, 16, nullptr, j, 3), shares[size_t(j)]) << j;
    // The camera's bits are read by the data's numbering, not the block's.
    culler.culler->mapValid = 1;
    culler.culler->objectBitsValid = 1;
    culler.culler->objectBits[0] = (1u << 5) | (1u << 3);
    // Object 5 is the second entry of the first block and 3 the second of the last. By block
    // numbering both would be looked up as bit 1, which is not set, and nothing would be kept.
    EXPECT_EQ(Collect(data, *culler.culler, status), (std::vector<int32_t>{5, 3}));
    // A range of the data's objects, as the module asks: every block, those objects only.
    culler.culler->mapValid = 0;
    culler.culler->objectBitsValid = 0;
    std::vector<int32_t> output(3, -1);
    SceneCullInputs inputs = Inputs(data);
    ShadowCasterJob job;
    job.parameters = &inputs;
    job.culler = culler.block;
    job.output = output.data();
    // With the fourth value set, 1 and 3 are the first object and the number of objects, so 0, 4
    // and 5 are left out although they pass the plane.
    EXPECT_EQ(CullShadowCasters(job, ShadowCasterRange{1, 3, 1, 1}, 0), 3);
    EXPECT_EQ(output, (std::vector<int32_t>{1, 2, 3}));
    VisibilityData::Release(data, nullptr);

    // A remap entry beyond the data's objects is damage, the others still count.
    c.blocks[2].objectRemap[1] = 60;
    const std::vector<uint8_t> damaged = VisibilityDataBuilder::BuildCombined(c);
    data = LoadVisibilityData(damaged.data(), uint32_t(damaged.size()));
    ASSERT_NE(data, nullptr);
    // Object 3 is held by the third block alone, so losing its remap entry loses the object, while
    // 2 is still found through the second block. The list stays filled even though the status
    // reports the damage.
    EXPECT_EQ(Collect(data, *culler.culler, status), (std::vector<int32_t>{4, 5, 0, 1, 2}));
    EXPECT_EQ(status, QueryStatus::InvalidInput);
    VisibilityData::Release(data, nullptr);
}

TEST(StaticCasterTest, DistanceRangesFromTheReferencePoint)
{
    VisibilityDataDescription d = Row(1);
    // The points below stand 1, 10 and 5 beyond the box's side at x = 1, with y and z inside it.
    // Their squares are 1, 100 and 25, and only 25 falls strictly between the record's 4 and 100.
    d.objectDistanceRecords.push_back({0, 0, 5, 4, 1, 1, 6, 100});
    Data data(d);
    ASSERT_NE(data.block, nullptr);
    Culler c;
    KeepAllPlanes(*c.culler);
    QueryStatus status;
    for (const auto& [distance, kept] :
         {std::pair{1.0f, false}, std::pair{10.0f, false}, std::pair{5.0f, true}})
    {
        ShadowCasterReference reference;
        reference.point[0] = 1 + distance;
        reference.point[1] = 0.5f;
        reference.point[2] = 5.5f;
        reference.usePoint = 1;
        EXPECT_EQ(Collect(data.block, *c.culler, status, 16, &reference).size(), kept ? 1u : 0u) << distance;
    }
    // Without a point, the camera's position (recorded 1 away: passed over).
    c.culler->cameraPosition[0] = 2;
    c.culler->cameraPosition[1] = 0.5f;
    c.culler->cameraPosition[2] = 5.5f;
    EXPECT_TRUE(Collect(data.block, *c.culler, status).empty());
}

TEST(StaticCasterTest, DirectionDataInBothForms)
{
    // A light falling straight down (towards it: +y): face 3, cell u = v = 8.
    const int64_t objects = 2;
    VisibilityDataDescription bitsForm = Row(2);
    bitsForm.flags = 2;
    bitsForm.withDirection = true;
    // One bit per cell and object: ((3 * 16 + 8) * 16 + 8) * 2 = 1808 belongs to object 0 and is
    // bit 0 of byte 226. Object 1 would be 1809, which stays clear, so it is dropped.
    const int64_t bit = ((3 * 16 + 8) * 16 + 8) * objects;
    bitsForm.direction.codes.assign(size_t(bit / 8 + 2), 0);
    bitsForm.direction.codes[size_t(bit / 8)] = uint8_t(1u << (bit % 8));
    bitsForm.direction.records.assign(64 * objects, 0);
    bitsForm.direction.distances = {0};

    VisibilityDataDescription coded = Row(2);
    coded.flags = 1;
    coded.withDirection = true;
    coded.direction.slots = 1;
    coded.direction.records.assign(64 * objects, 0);
    // Object 1's face-3 pair names distance entry 1; the cell's code is 0.
    const int32_t firstDistance = 1;
    // Each object has 64 bytes of records with 8 for each face, so object 1's face 3 starts at 64
    // + 24 = 88 and the second half of its pair at 92.
    std::memcpy(&coded.direction.records[64 + 8 * 3 + 4], &firstDistance, 4);
    // Two codes share a byte: cell 8 * 16 + 8 = 136 lies in byte 68 of 72. With every code 0, the
    // pair alone picks the distance entry, 0 for object 0 and 1 for object 1.
    coded.direction.codes.assign((8 * 16 + 8) / 2 + 4, 0);
    coded.direction.distances = {0x7F7F, 0x4000};

    Culler c;
    KeepAllPlanes(*c.culler);
    // No build runs in this test, so the light direction that selects the cell is set by hand.
    std::copy(kDown, kDown + 3, c.culler->lightDirection);
    for (const VisibilityDataDescription* d : {&bitsForm, &coded})
    {
        Data data(*d);
        ASSERT_NE(data.block, nullptr);
        QueryStatus status;
        EXPECT_EQ(Collect(data.block, *c.culler, status), (std::vector<int32_t>{0})) << d->flags;
        // Another light direction reads another cell, where nothing is open.
        const float sideways[3] = {-1, 0, 0};
        std::copy(sideways, sideways + 3, c.culler->lightDirection);
        // Asked of the bit form only. In the coded form just one face of object 1 was changed, so
        // other faces still name distance entry 0, the one that let object 0 through above.
        if (d->flags == 2)
        {
            EXPECT_TRUE(Collect(data.block, *c.culler, status).empty());
        }
        // Put back because the second form is tested with the same culler.
        std::copy(kDown, kDown + 3, c.culler->lightDirection);
    }
}

} // namespace shadowtest
