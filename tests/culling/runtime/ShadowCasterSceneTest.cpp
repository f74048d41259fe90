/*
 * Compares the shadow caster culler with a brute-force reference on a small hand-made scene. For
 * each door state and eye point, a visibility query fills a depth image; its samples are turned
 * back into world points, and rays from them towards the light find the objects whose shadows
 * could be seen. The culler is then built from the same query result and run with several job
 * counts, and the union of what the jobs keep has to contain that reference set.
 */
#include "culling/runtime/GateStates.h"
#include "culling/runtime/OcclusionBuffer.h"
#include "culling/runtime/ShadowCuller.h"
#include "culling/runtime/ShadowVolume.h"
#include "culling/runtime/VisibilityData.h"
#include "culling/runtime/VisibilityQuery.h"
#include "culling/runtime/VisibilityResult.h"
#include "culling/writer/VisibilityRooms.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

namespace castscene
{



constexpr MemoryCategory kCastSceneCategory = MemoryCategory(31);
constexpr float kCastSceneDepthScale = 100.0f / 99.0f;

// Looking down -z from eye, 90 degrees wide, depth 0 at 1 away and 1 at 100; by rows.
std::vector<float> CastRows(const float eye[3])
{
    // With d the distance in front of the eye, the third row gives a * d - a and the fourth gives
    // d, so depth is a * (d - 1) / d. At d = 1 that is 0, at d = 100 it is (100 / 99) * (99 / 100)
    // = 1.
    const float a = kCastSceneDepthScale;
    return {1, 0, 0, -eye[0], 0, 1, 0, -eye[1], 0, 0, -a, -a + a * eye[2], 0, 0, -1, eye[2]};
}

// Rooms along -z with floors at y = -8: A (the camera's), B behind a door,
// C behind an opening to the side, D behind a solid wall; objects resting on
// and above the floors, some seen, some hidden.
VisibilityRooms CastRooms()
{
    VisibilityRooms s;
    const float lo[3] = {-8, -8, -40}, hi[3] = {8, 8, 8};
    std::copy(lo, lo + 3, s.tileLo);
    std::copy(hi, hi + 3, s.tileHi);
    std::copy(lo, lo + 3, s.dataLo);
    std::copy(hi, hi + 3, s.dataHi);
    s.rooms = {{{-8, -8, -10}, {8, 8, 8}, 0, {}},
               {{-8, -8, -20}, {8, 8, -10}, 1, {}},
               {{-8, -8, -30}, {8, 8, -20}, 2, {}},
               {{-8, -8, -40}, {8, 8, -30}, 3, {}}};
    s.clusterCount = 4;
    s.gateCount = 1;
    // Each opening is entered twice, once from either side, with the two room numbers swapped. The
    // last value is the gate that closes it, or -1 for none. Room 3 appears in no entry, which is
    // what makes its wall solid.
    s.openings = {
        {0, 1, 2, -10, {-3, -8, 0}, {3, 2, 0}, 0},       {1, 0, 2, -10, {-3, -8, 0}, {3, 2, 0}, 0},
        {1, 2, 2, -20, {0.5f, -8, 0}, {2.5f, 1, 0}, -1}, {2, 1, 2, -20, {0.5f, -8, 0}, {2.5f, 1, 0}, -1},
    };
    s.objects = {
        {{-1, -8, -6}, {1, -6, -5}, 0},     {{4, 3, -4}, {5, 4, -3}, 0},      {{-1, -8, -15}, {1, -7, -14}, 1},
        {{5, 2, -12}, {6, 4, -11}, 1},      {{-7, -2, -19}, {-6, 7, -18}, 1}, {{1, -8, -26}, {2, -7, -25}, 2},
        {{-5, 4, -26}, {-4, 5, -25}, 2},    {{-1, -8, -35}, {1, 6, -34}, 3},  {{-1, -1, 3}, {1, 1, 4}, 0},
        {{-7, 6, -29}, {-6, 7, -28}, 2},
    };
    return s;
}

// Whether the ray from p along -light (towards the light) meets the box.
bool RayTowardsLightMeets(const double p[3], const float light[3], const float lo[3], const float hi[3])
{
    // Starting t0 at 0 leaves out boxes on the side of p away from the light. The light is not
    // normalised, so t counts multiples of its length.
    double t0 = 0.0, t1 = 1e30;
    for (int32_t i = 0; i < 3; ++i)
    {
        const double d = -double(light[i]);
        // A ray parallel to this pair of faces meets the box only if p already lies between them.
        // The light {0, -1, 0} comes here for x and z.
        if (std::fabs(d) < 1e-12)
        {
            if (p[i] < lo[i] || p[i] > hi[i])
                return false;
            continue;
        }
        double a = (lo[i] - p[i]) / d, b = (hi[i] - p[i]) / d;
        if (a > b)
            std::swap(a, b);
        t0 = std::max(t0, a);
        t1 = std::min(t1, b);
        if (t0 > t1)
            return false;
    }
    return true;
}



TEST(ShadowCasterSceneTest, KeptCastersHoldEveryObjectThatShadowsAVisibleSample)
{
    const VisibilityRooms scene = CastRooms();
    const std::vector<uint8_t> bytes = VisibilityDataBuilder::Build(scene.Describe());
    VisibilityData* data = LoadVisibilityData(bytes.data(), uint32_t(bytes.size()));
    ASSERT_NE(data, nullptr);
    GateStates* gates = AllocateGateStates(data);
    // Gives each scene object its number in the built data. The culler reports in that numbering,
    // so the reference set has to use it too.
    const std::vector<int32_t> index = scene.ObjectIndices();
    const float lights[3][3] = {{0.3f, -1.0f, -0.4f}, {-0.5f, -1.0f, 0.6f}, {0.0f, -1.0f, 0.0f}};
    const float eyes[2][3] = {{0, 0, 0}, {2, -3, 5}};
    int32_t culledSomewhere = 0, neededSomewhere = 0;
    for (const bool doorOpen : {true, false})
    {
        SetGateState(data, gates, 0, doorOpen);
        for (const auto& eye : eyes)
        {
            const std::vector<float> rows = CastRows(eye);
            SceneCullInputs inputs;
            // The matrix is built by rows but the inputs hold it by columns: row 0, column 3, the
            // eye's -x, moves from index 3 to index 12.
            for (int32_t r = 0; r < 4; ++r)
                for (int32_t c = 0; c < 4; ++c)
                    inputs.viewProjection[4 * c + r] = rows[size_t(4 * r + c)];
            std::copy(eye, eye + 3, inputs.position);
            inputs.planeCount = 6;
            inputs.data = data;
            inputs.gates = gates;
            VisibilityResult* result = CreateResult(data, nullptr, kCastSceneCategory);
            ASSERT_FALSE(VisibilityQuery(result, inputs, 0, 0, 1));
            const OcclusionBuffer& buffer = *result->occlusion;
            float inverse[16];
            ASSERT_TRUE(RowMatrix::Inverse(inverse, rows.data()));

            for (const auto& light : lights)
            {
                // The reference: an object is needed when a ray from a seen
                // point of the depth image towards the light meets its box.
                std::set<int32_t> needed;
                for (int32_t y = 0; y < 64; ++y)
                    for (int32_t x = 0; x < 64; ++x)
                    {
                        const float depth = buffer.samples[OcclusionSampleIndex(x, y)];
                        if (depth <= 0.0f || depth >= 1.0f)
                            continue;
                        // Four points, a quarter and three quarters across the sample, stand for
                        // its area. For x = 32 and s = 1 the clip coordinate is 32.75 / 32 - 1 =
                        // 0.0234375.
                        for (int32_t s = 0; s < 4; ++s)
                        {
                            float p[3];
                            RowMatrix::TransformPoint(inverse, (x + 0.25f + 0.5f * (s % 2)) / 32.0f - 1.0f,
                                                      (y + 0.25f + 0.5f * (s / 2)) / 32.0f - 1.0f, depth, p);
                            const double point[3] = {p[0], p[1], p[2]};
                            for (size_t o = 0; o < scene.objects.size(); ++o)
                                if (RayTowardsLightMeets(point, light, scene.objects[o].lo, scene.objects[o].hi))
                                    needed.insert(index[o]);
                        }
                    }
                void* block = CreateShadowCuller();
                ASSERT_EQ(BuildShadowCuller(block, result, inputs, light, ShadowReceiverBoxes{}), QueryStatus::Ok);
                // Without a valid map only the planes would cull, and the check below could pass
                // without testing the map.
                ASSERT_TRUE(ShadowCullerOf(block)->mapValid);
                for (const int32_t jobs : {1, 4, 8})
                {
                    std::set<int32_t> kept;
                    for (int32_t j = 0; j < jobs; ++j)
                    {
                        std::vector<int32_t> out(scene.objects.size(), -1);
                        ShadowCasterJob job;
                        job.parameters = &inputs;
                        job.culler = block;
                        job.output = out.data();
                        const int32_t n = CullShadowCasters(job, ShadowCasterRange{0, int32_t(out.size()), jobs}, j);
                        kept.insert(out.begin(), out.begin() + n);
                    }
                    // One direction only: keeping a caster too many is allowed, dropping a needed
                    // one would lose a visible shadow.
                    for (const int32_t o : needed)
                        EXPECT_TRUE(kept.count(o)) << "object " << o << " light " << light[0] << " jobs " << jobs
                                                   << " eye " << eye[2] << " door " << doorOpen;
                    culledSomewhere += int32_t(scene.objects.size() - kept.size());
                }
                neededSomewhere += int32_t(needed.size());
                FreeShadowCuller(block);
            }
            // Freed only now, because the reference loop and every culler build read the occlusion
            // buffer that belongs to it.
            FreeResult(result, true, kCastSceneCategory);
        }
    }
    // Two door states, two eyes and three lights make 12 rounds, so this asks for more than one
    // needed object per round on average. Together with the next check it stops an empty reference
    // or a culler that keeps everything from passing.
    EXPECT_GT(neededSomewhere, 12) << "the reference finds casters";
    EXPECT_GT(culledSomewhere, 0) << "the culler drops some objects";
    FreeGateStates(gates);
    VisibilityData::Release(data, nullptr);
}

} // namespace castscene
