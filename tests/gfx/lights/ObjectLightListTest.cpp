/*
 * Checks how a scored candidate list becomes one object's lights: a main light, per-pixel lights,
 * per-vertex lights and a remainder folded into the ambient harmonics. A case fills the table,
 * names entries by index in Candidates and runs Build; Pixel, Vertex and AmbientIsBase turn the
 * result back into indices and a yes or no. The lists point into the table, so it has to be filled
 * before Build. The last case calls the attenuation functions directly.
 */
#include "gfx/lighting/LightProbeData.h"
#include "gfx/lighting/LightShaderValues.h"
#include "gfx/lights/LightCulling.h"
#include "gfx/lights/ObjectLightList.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{

struct LightSpec
{
    int32_t type = kLightPoint;
    // 0 is automatic, 1 important (per pixel even at limit 0) and 2 not important (not taken as
    // main light, nor per pixel).
    int32_t renderMode = 0;
    // 0 is not baked; on a lightmapped object that makes the main light go through classification
    // too.
    int32_t bakeState = 1;
    uint8_t skip = 0;
};

// A frame light table of hand-made entries; entry 0 is a directional main
// light unless the test says otherwise.
class ObjectLightListTest : public ::testing::Test
{
protected:
    void TearDown() override { table.Clear(); }

    // Returns the new entry's index, which the cases use as the light's name.
    int32_t Add(const LightSpec& spec, const Vector3& position = Vector3(0, 0, 5))
    {
        ActiveLight& entry = table.Append();
        LightSettings* settings = LightSettings::Create(MemoryCategory::Default);
        settings->type = spec.type;
        settings->range = 10.0f;
        settings->color = Color(1, 1, 1, 1);
        settings->worldPose.SetTranslate(position);
        // Runs after type, range, colour and pose are set; the attenuation case later reads
        // linearColor, which is not written here by hand.
        settings->UpdateDerived();
        entry.settings = settings;
        entry.type = spec.type;
        entry.renderMode = spec.renderMode;
        entry.bakeState = spec.bakeState;
        entry.skipInFilteredLists = spec.skip;
        entry.cullingMask = 0xFFFFFFFFu;
        entry.position = position;
        entry.fade = 1.0f;
        return int32_t(table.entries.size()) - 1;
    }
    // Entry 0 the main directional light, then count automatic point lights.
    void MakeTable(int points, bool main = true)
    {
        // With main the point lights are entries 1 to points, without it 0 to points - 1. After
        // MakeTable(6) the next Add therefore returns 7, after MakeTable(2, false) it returns 2.
        if (main)
        {
            Add({kLightDirectional, 0, 1, 0});
            // Add does not set this; without it entry 0 would be an ordinary directional
            // candidate.
            table.hasMainLight = 1;
        }
        for (int i = 0; i < points; ++i)
            Add({});
    }

    // Candidates by entry, scores far apart (no fades) unless given.
    std::vector<LightCandidate> Candidates(std::vector<int32_t> lights, std::vector<float> scores = {})
    {
        // Default scores run 100000, 95000, 90000 and so on. The candidates are not sorted here,
        // so a case lists them in the order it wants them ranked.
        std::vector<LightCandidate> out;
        for (size_t i = 0; i < lights.size(); ++i)
            out.push_back({lights[i], scores.empty() ? 100000.0f - 5000.0f * float(i) : scores[i]});
        return out;
    }

    const ObjectLightList& Build(const std::vector<LightCandidate>& candidates, uint32_t flags, int32_t limit,
                                 bool filter = false)
    {
        // Flags and limit are overwritten on each call, while the snapshot and the object keep
        // what the case has set. Lists are appended to one buffer, so the start is noted first to
        // find the new one. The cases finish reading a list before they build the next.
        settings.flags = flags;
        settings.pixelLightLimit = limit;
        const uint32_t start = buffer.size();
        BuildObjectLightList(buffer, candidates.data(), int32_t(candidates.size()), table, object, filter, settings);
        return LightListAt(buffer, start);
    }
    // The entry indices of the list's pixel and vertex lights.
    std::vector<int32_t> Pixel(const ObjectLightList& list) const
    {
        // The list holds pointers into the table's entries, so the distance from the first entry
        // is the index.
        std::vector<int32_t> out;
        for (int32_t i = 0; i < list.perPixelLightCount; ++i)
            out.push_back(int32_t(list.GetLights()[i] - table.entries.data()));
        return out;
    }
    // A light that fades out of the per-pixel set can appear here and in Pixel at once.
    std::vector<int32_t> Vertex(const ObjectLightList& list) const
    {
        std::vector<int32_t> out;
        for (int32_t i = 0; i < list.perVertexLightCount; ++i)
            out.push_back(int32_t(list.GetVertexLights()[i] - table.entries.data()));
        return out;
    }
    // Compares 9 coefficients for each of 3 colour channels exactly: an ambient that no light was
    // added to is an unchanged copy, and a single differing value tells that something was folded
    // in.
    bool AmbientIsBase(const ObjectLightList& list) const
    {
        for (int i = 0; i < 27; ++i)
        {
            if (list.ambient.m_Coefficients[i] != settings.snapshot.ambient.m_Coefficients[i])
                return false;
        }
        return true;
    }

    ActiveLightTable table;
    LightListBuffer buffer{kLightListBufferCategory};
    LightListSettings settings;
    // A box of half-extent 0.5 at the origin; Add places lights 5 units away on z by default.
    LightListObject object{0, AABB(Vector3(0, 0, 0), Vector3(0.5f, 0.5f, 0.5f)), 0, {}};
};

TEST_F(ObjectLightListTest, ClassifiesCandidatesByModeLimitAndFlags)
{
    // Entry 0 is the main light and 1 to 6 are automatic point lights, which fixes the indices
    // noted below.
    MakeTable(6);
    Add({kLightDirectional, 2, 1, 0});          // 7: a directional light that is never main
    Add({kLightPoint, 1, 1, 0});                // 8: important
    Add({kLightDirectional, 0, 0, 0});          // 9: a directional light that is not baked
    table.entries[0].bakeState = 0;             // the main light is not baked
    struct Case
    {
        const char* what;
        std::vector<int32_t> candidates;
        uint32_t flags;
        int32_t limit;
        int32_t main;
        std::vector<int32_t> pixel;
        std::vector<int32_t> vertex;
        bool ambientIsBase;
    };
    // Each row gives candidates, flags, pixel limit, then the expected main light, pixel and
    // vertex entries and whether the ambient is untouched. With limit 0, candidates 1 to 5 fill
    // the four vertex slots with 1 to 4, and light 5 shows up only as a changed ambient.
    const Case cases[] = {
        {"the main light is not listed again", {0, 1, 2}, 0, 4, 0, {1, 2}, {}, true},
        {"lightmapped: an unbaked main light is also classified", {0, 1}, kLightListLightmapped, 4, 0, {0, 1}, {},
         true},
        {"limit 0: automatic lights per vertex, important per pixel", {1, 8, 2}, 0, 0, 0, {8}, {1, 2}, true},
        {"a fifth per-vertex light goes to the harmonics", {1, 2, 3, 4, 5}, 0, 0, 0, {}, {1, 2, 3, 4}, false},
        {"a directional per-vertex light goes to the harmonics", {7, 1}, 0, 0, 0, {}, {1}, false},
        {"lightmapped: automatic lights beyond the limit are dropped", {1, 2, 3}, kLightListLightmapped, 1, 0, {1},
         {}, true},
        {"flag 8 sends per-pixel lights per vertex", {8, 1}, kLightListNoPixelLights, 4, 0, {}, {8, 1}, true},
        {"flag 16 keeps only the main light and the ambient", {0, 1, 2}, kLightListNoAdditionalLights, 4, 0, {}, {},
         true},
        {"an important light after per-vertex ones still comes first", {1, 8}, 0, 0, 0, {8}, {1}, true},
    };
    for (const Case& c : cases)
    {
        const ObjectLightList& list = Build(Candidates(c.candidates), c.flags, c.limit);
        ASSERT_NE(list.mainLight, nullptr) << c.what;
        EXPECT_EQ(list.mainLight - table.entries.data(), c.main) << c.what;
        EXPECT_EQ(Pixel(list), c.pixel) << c.what;
        EXPECT_EQ(Vertex(list), c.vertex) << c.what;
        EXPECT_EQ(AmbientIsBase(list), c.ambientIsBase) << c.what;
        // The default scores lie too far apart to fade and no probe is sampled, so both factors
        // stay 1.
        EXPECT_EQ(list.pixelFade, 1.0f) << c.what;
        EXPECT_EQ(list.mainLightFactor, 1.0f) << c.what;
    }
}

TEST_F(ObjectLightListTest, WithoutATableMainLightTheFirstSuitableDirectionalBecomesMain)
{
    // The point lights are entries 0 and 1, so cookie is 2, notImportant 3 and plain 4.
    MakeTable(2, false);
    const int32_t cookie = Add({kLightDirectional, 0, 1, 0});
    table.entries[uint32_t(cookie)].hasCookie = 1;
    const int32_t notImportant = Add({kLightDirectional, 2, 1, 0});
    const int32_t plain = Add({kLightDirectional, 0, 1, 0});
    // Plain is fourth in the list yet becomes main: the cookie light and the not-important one are
    // passed over and 0 is a point light. Being main, plain is then missing from the pixel list.
    const ObjectLightList& list = Build(Candidates({cookie, notImportant, 0, plain, 1}), 0, 4);
    EXPECT_EQ(list.mainLight - table.entries.data(), plain);
    // The cookie light is per pixel, the not-important one folded into the harmonics.
    EXPECT_EQ(Pixel(list), (std::vector<int32_t>{cookie, 0, 1}));
    EXPECT_FALSE(AmbientIsBase(list));

    // A main light outside the object's layers is not taken from the table.
    table.hasMainLight = 1;
    table.entries[0].type = kLightDirectional;
    // Mask 2 has only bit 1 set, which does not cover the object, so hasMainLight alone does not
    // make entry 0 the main light and the search among the candidates runs again.
    table.entries[0].cullingMask = 2;
    const ObjectLightList& culled = Build(Candidates({plain}), 0, 4);
    EXPECT_EQ(culled.mainLight - table.entries.data(), plain);
}

TEST_F(ObjectLightListTest, VertexLitTakesEightLightsAndZeroAmbientAndTheFilterDropsExcludedEntries)
{
    MakeTable(10, false);
    // A base ambient other than zero, so that the zeros below prove the snapshot was not copied.
    settings.snapshot.ambient.m_Coefficients[0] = 3.0f;
    // Ten candidates for eight slots: 9 and 0 come last and are dropped, not folded into the
    // ambient. The pixel limit of 2 has no effect on this path.
    const ObjectLightList& list = Build(Candidates({1, 2, 3, 4, 5, 6, 7, 8, 9, 0}), kLightListVertexLit, 2);
    EXPECT_EQ(list.mainLight, nullptr);
    EXPECT_EQ(list.perPixelLightCount, 0);
    EXPECT_EQ(Vertex(list), (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7, 8}));
    for (float v : list.ambient.m_Coefficients)
        EXPECT_EQ(v, 0.0f);

    // The mark counts only when Build is told to filter; the same table gives light 2 back without
    // it.
    table.entries[2].skipInFilteredLists = 1;
    const ObjectLightList& filtered = Build(Candidates({1, 2, 3}), 0, 4, true);
    EXPECT_EQ(Pixel(filtered), (std::vector<int32_t>{1, 3}));
    const ObjectLightList& unfiltered = Build(Candidates({1, 2, 3}), 0, 4, false);
    EXPECT_EQ(Pixel(unfiltered), (std::vector<int32_t>{1, 2, 3}));
}

TEST_F(ObjectLightListTest, ThePixelLightAtTheLimitFadesIntoTheFirstVertexSlot)
{
    MakeTable(6, false);
    // Limit 2: lights 1 and 2 per pixel, 2 fades between 10 and 8.5.
    const ObjectLightList& list = Build(Candidates({1, 2, 3}, {10.0f, 9.0f, 8.5f}), 0, 2);
    // The last per-pixel light, score 9, is placed between its neighbours 10 and 8.5: (9 - 8.5) /
    // (10 - 8.5) = 1/3. The closer it comes to the first light beyond the limit, the smaller the
    // fade, so that swapping the two does not pop.
    EXPECT_NEAR(list.pixelFade, 0.5f / 1.5f, 1e-4f);
    EXPECT_EQ(Pixel(list), (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(Vertex(list), (std::vector<int32_t>{2, 3}));
    // Light 3 is the last candidate: it never fades.
    EXPECT_EQ(list.vertexFade, 1.0f);

    // A fade needs a neighbour on both sides and less than the important bias between them. In the
    // first row the neighbours are 3000 and 2000 minus the bias, which is 1000 more than the bias.
    // Limit 3 leaves no light after the last pixel light, limit 1 none before it.
    struct Case
    {
        const char* what;
        std::vector<float> scores;
        int32_t limit;
    } noFade[] = {
        {"neighbours an important bias apart", {3000.0f, 1500.0f, 2000.0f - GetLightRenderModeScoreBias(1)}, 2},
        {"the last candidate", {10.0f, 9.0f, 8.5f}, 3},
        {"the first candidate", {10.0f, 9.0f, 8.5f}, 1},
    };
    for (const Case& c : noFade)
    {
        const ObjectLightList& plain = Build(Candidates({1, 2, 3}, c.scores), 0, c.limit);
        EXPECT_EQ(plain.pixelFade, 1.0f) << c.what;
        // A repeated light would make the sum 4.
        EXPECT_EQ(plain.perPixelLightCount + plain.perVertexLightCount, 3) << c.what;
    }

    // With four per-vertex lights the repeated light pushes the last one out.
    const ObjectLightList& full =
        Build(Candidates({1, 2, 3, 4, 5, 6}, {10.0f, 9.0f, 8.5f, 8.0f, 7.5f, 7.0f}), 0, 2);
    // Light 2 takes the first of four slots, so 3, 4 and 5 fill the rest and 6 no longer fits.
    // Light 5, score 7.5, is now last and fades by (7.5 - 7) / (8 - 7) = 0.5.
    EXPECT_EQ(Vertex(full), (std::vector<int32_t>{2, 3, 4, 5}));
    // v = 2 + 4 - 1 - 1 = 4: between 8.0 and 7.0.
    EXPECT_NEAR(full.vertexFade, 0.5f / 1.0f, 1e-3f);

    // A lightmapped object keeps the fade but repeats nothing.
    const ObjectLightList& lightmapped = Build(Candidates({1, 2, 3}, {10.0f, 9.0f, 8.5f}), kLightListLightmapped, 2);
    EXPECT_NEAR(lightmapped.pixelFade, 1.0f / 3.0f, 1e-4f);
    EXPECT_EQ(lightmapped.perVertexLightCount, 0);
}

TEST_F(ObjectLightListTest, AFadingDirectionalPixelLightGoesToTheHarmonicsByTheRest)
{
    MakeTable(2);
    const int32_t directional = Add({kLightDirectional, 0, 1, 0});
    // The main light does not use up the limit of 2, so 1 and the directional light are per pixel.
    // The latter fades by (9 - 8.5) / (10 - 8.5) = 1/3; a directional light gets no vertex slot,
    // so the other 2/3 goes into the harmonics.
    const ObjectLightList& faded = Build(Candidates({0, 1, directional, 2}, {20.0f, 10.0f, 9.0f, 8.5f}), 0, 2);
    EXPECT_NEAR(faded.pixelFade, 1.0f / 3.0f, 1e-4f);
    EXPECT_EQ(Pixel(faded), (std::vector<int32_t>{1, directional}));
    EXPECT_EQ(Vertex(faded), (std::vector<int32_t>{2}));
    SphericalHarmonics9 expected = settings.snapshot.ambient;
    AddLightToSH(object.worldBounds, table.entries[uint32_t(directional)], expected, 1.0f - faded.pixelFade);
    for (int i = 0; i < 27; ++i)
        EXPECT_NEAR(faded.ambient.m_Coefficients[i], expected.m_Coefficients[i], 1e-5f);
}

TEST_F(ObjectLightListTest, ProbeLitObjectsTakeTheSampledHarmonicsAndTheMainLightOcclusion)
{
    MakeTable(1);
    // Matches the occlusion entries below that carry id 3.
    table.entries[0].settings->bakedLightId = 3;
    ProbeTetrahedralMesh mesh(MemoryCategory::Default);
    ProbeTetrahedron cell{};
    // Three probes and no fourth: the -1 must be skipped, not used as an index.
    const int32_t vertices[4] = {0, 1, 2, -1};
    for (int i = 0; i < 4; ++i)
        cell.vertices[i] = vertices[i];
    mesh.tetrahedra.PushBack(cell);
    SphericalHarmonics9 sets[3];
    ProbeOcclusion occlusion[3] = {{3, 0.5f}, {3, 0.0f}, {4, 0.0f}};
    for (int p = 0; p < 3; ++p)
    {
        sets[p].SetZero();
        sets[p].m_Coefficients[0] = float(p + 1);
    }
    // The snapshot points at locals of this test, so each build has to run while they are in
    // scope.
    settings.snapshot.tetrahedra = &mesh;
    settings.snapshot.coefficients = sets;
    settings.snapshot.coefficientCount = 3;
    settings.snapshot.occlusion = occlusion;
    settings.snapshot.occlusionCount = 3;
    settings.snapshot.ambient.m_Coefficients[0] = 100.0f;

    // The probe usage sits from bit 16 upwards; usage 1 together with kLightListProbeAmbient turns
    // sampling on.
    object.flags = 1u << 16;
    object.probeCell.index = 0;
    object.probeCell.weights[0] = 0.5f;
    object.probeCell.weights[1] = 0.25f;
    object.probeCell.weights[2] = 0.25f;
    const ObjectLightList& cellLit = Build(Candidates({0}), kLightListProbeAmbient, 4);
    // 0.5 + 0.5 + 0.75 = 1.75: the sample replaces the base ambient of 100 and is not added to it.
    EXPECT_FLOAT_EQ(cellLit.ambient.m_Coefficients[0], 0.5f * 1 + 0.25f * 2 + 0.25f * 3);
    // Probe 2 holds occlusion for light 4, not for this one, so it counts as unoccluded: 0.25 + 0
    // + 0.25 = 0.5.
    EXPECT_FLOAT_EQ(cellLit.mainLightFactor, 0.5f * 0.5f + 0.25f * 0.0f + 0.25f * 1.0f);

    object.flags |= kNodeSingleProbeBit;
    // With the single-probe bit the cell names probe 1 itself, whose coefficient is 2 and whose
    // occlusion for light 3 is 0.
    InitSingleProbeCell(1, object.probeCell);
    const ObjectLightList& single = Build(Candidates({0}), kLightListProbeAmbient, 4);
    EXPECT_EQ(single.ambient.m_Coefficients[0], 2.0f);
    EXPECT_EQ(single.mainLightFactor, 0.0f);

    // Probe usage other than 1, or no flag 4: no sampling.
    object.flags = 2u << 16;
    // With the flag but no sampling the ambient is zero; the base of 100 comes back only when the
    // flag is gone, as the next build shows.
    EXPECT_EQ(Build(Candidates({0}), kLightListProbeAmbient, 4).ambient.m_Coefficients[0], 0.0f);
    object.flags = 1u << 16;
    EXPECT_EQ(Build(Candidates({0}), 0, 4).ambient.m_Coefficients[0], 100.0f);
}

TEST_F(ObjectLightListTest, AttenuationLaneByLaneAndScaledForLightsSmallerThanTheObject)
{
    // Both inputs are squares, distance² and range², so no root is needed. Distance 0 gives
    // exactly 1, and 4 over 4 gives 1 / (kAttenuationScale + 1).
    const float distances[4] = {0.0f, 1.0f, 4.0f, 100.0f};
    const float ranges[4] = {1.0f, 4.0f, 4.0f, 25.0f};
    const Vector4 a = AttenuateFour(distances, ranges);
    const float lanes[4] = {a.x, a.y, a.z, a.w};
    for (int i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ(lanes[i], 1.0f / (distances[i] * kAttenuationScale / ranges[i] + 1.0f)) << i;

    MakeTable(1, false);
    ActiveLight& light = table.entries[0];
    light.position = Vector3(3, 0, 0);
    // Inside the extents the extents' length counts, not the distance.
    const AABB big(Vector3(0, 0, 0), Vector3(4, 0, 3));
    light.settings->range = 10.0f;
    // The extents (4, 0, 3) have length 5, so 25 replaces the real squared distance of 9; 100 is
    // the range 10 squared.
    const float a1 = 1.0f / (25.0f * kAttenuationScale / 100.0f + 1.0f);
    EXPECT_FLOAT_EQ(AttenuatedLightColour(light, big).x, light.settings->linearColor.r * a1);
    // A range below the extents scales by range² / extent².
    light.settings->range = 2.0f;
    // Range 2 is below the extent 5, so the attenuated value is also multiplied by 4 / 25. The
    // range is read from the settings at the call, with no UpdateDerived in between.
    const float a2 = 1.0f / (25.0f * kAttenuationScale / 4.0f + 1.0f) * (4.0f / 25.0f);
    EXPECT_FLOAT_EQ(AttenuatedLightColour(light, big).w, light.settings->linearColor.a * a2);
    // Directional lights are not attenuated.
    light.type = kLightDirectional;
    // Only the entry's type was changed while the settings still say point light, so the entry's
    // type decides.
    EXPECT_EQ(AttenuatedLightColour(light, big).x, light.settings->linearColor.r);
}

} // namespace
