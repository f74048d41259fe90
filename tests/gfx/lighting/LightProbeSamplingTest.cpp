/*
 * Checks the path from baked probe data to the ambient light sent for a draw. MakeFiveProbes
 * builds a two-cell mesh and names it in the shared settings slot, Snapshot gathers the data and
 * settings into a LightingSnapshot, and the cell search, sampling and occlusion functions then
 * work from that snapshot. The data must therefore be in the slot before the snapshot is taken,
 * and its arrays must stay in place while the snapshot is used. The last two tests cover
 * AmbientState, which skips repeated sends, and the probe volume list with its device
 * requirements.
 */
#include "LightingTestSupport.h"
#include "support/ProbeSettingsSlot.h"

#include "gfx/device/NullGraphicsDevice.h"
#include "gfx/lighting/BakedLightingSettings.h"
#include "gfx/lighting/LightProbeSampling.h"

namespace
{

// Counts the ambient harmonics the draw loop sends.
class AmbientCountingDevice : public NullGraphicsDevice
{
public:
    // Forwards to GraphicsDevice by name, past NullGraphicsDevice, so the base class records the
    // values that the ambient state test reads back.
    void SetAmbientHarmonics(const SphericalHarmonics9& sh) override
    {
        ++sent;
        GraphicsDevice::SetAmbientHarmonics(sh);
    }
    int sent = 0;
};

// Probe p's set: every coefficient c holds 100 p + c.
SphericalHarmonics9 ProbeSet(int p, float scale = 1.0f)
{
    // The value tells both probe and coefficient: probe 4, coefficient 5 gives 405, or 202.5 at
    // scale 0.5.
    SphericalHarmonics9 sh;
    for (int c = 0; c < 27; ++c)
        sh.m_Coefficients[c] = (100.0f * float(p) + float(c)) * scale;
    return sh;
}

class LightProbeSamplingTest : public LightingFixture
{
protected:
    void SetUp() override
    {
        LightingFixture::SetUp();
        // Tests write to these shared settings, so each one starts again from the defaults.
        GetBakedProbeSettings() = BakedProbeSettings();
        GetSceneAmbientLighting() = SceneAmbientLighting();
        // The half keeps the scene ambient apart from unscaled probe sets, which are whole
        // numbers: coefficient 1 is 1.5 here and 201 for probe 2.
        for (int c = 0; c < 27; ++c)
            GetSceneAmbientLighting().ambientHarmonics.m_Coefficients[c] = 0.5f + float(c);
    }
    void TearDown() override
    {
        // The slot is shared, and the first snapshot test expects to find it empty before it makes
        // its own data.
        UseLightProbeDataInSettings(0);
        LightingFixture::TearDown();
    }

    // Five probes: cell 0 the inner tetrahedron of probes 0..3 (3 at the
    // origin, 0..2 on the axes), cell 1 the hull cell over probes 0, 1 and 4,
    // facing away from cell 0.
    LightProbeData* MakeFiveProbes(bool withTetrahedra = true)
    {
        auto* data = Make<LightProbeData>();
        ProbeTetrahedralMesh& mesh = data->GetCells().mesh;
        const Vector3 positions[5] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}, {1, 1, -1}};
        for (int p = 0; p < 5; ++p)
        {
            mesh.positions.PushBack(positions[p]);
            mesh.hullNormals.PushBack(Vector3(0, 0, -1));
            data->GetCoefficients().PushBack(ProbeSet(p));
            // Probes 0 to 3 hold occlusion 0, 0.25, 0.5 and 0.75 for light 7; probe 4 holds 1 for
            // light 9.
            data->GetOcclusion().PushBack(ProbeOcclusion{p == 4 ? 9 : 7, 0.25f * float(p)});
        }
        if (withTetrahedra)
        {
            ProbeTetrahedron inner{};
            const int32_t innerVertices[4] = {0, 1, 2, 3};
            for (int i = 0; i < 4; ++i)
            {
                inner.vertices[i] = innerVertices[i];
                inner.neighbours[i] = -1;
            }
            // With probe 3 at the origin and the last three matrix elements zero, this identity
            // makes a point's x, y and z its weights for probes 0, 1 and 2. Probe 3 gets the
            // remainder, 1 - x - y - z.
            inner.matrix[0] = inner.matrix[4] = inner.matrix[8] = 1.0f;
            ProbeTetrahedron hull{};
            // The fourth place holds the hull cell's kind instead of a probe index, so three
            // probes remain to be mixed.
            const int32_t hullVertices[4] = {0, 1, 4, kProbeCubicCell};
            for (int i = 0; i < 4; ++i)
            {
                hull.vertices[i] = hullVertices[i];
                hull.neighbours[i] = -1;
            }
            // The link across the face opposite the missing fourth probe lets a search that starts
            // in the hull cell step into cell 0.
            hull.neighbours[3] = 0;
            mesh.tetrahedra.PushBack(inner);
            mesh.tetrahedra.PushBack(hull);
        }
        // A mistake in the mesh above shows up here and not as a puzzling sampling result later.
        EXPECT_TRUE(data->Validate());
        UseLightProbeDataInSettings(data->GetInstanceId());
        return data;
    }

    // Reads the settings and the slot as they are at the call. A test that changes a setting or
    // attaches live sets has to take a new snapshot to see it.
    LightingSnapshot Snapshot()
    {
        LightingSnapshot snapshot;
        FillLightingSnapshot(snapshot, GetBakedProbeSettings(), GetSceneAmbientLighting());
        return snapshot;
    }

    // Builds a record by hand, so the sampling tests do not depend on the cell search. The weights
    // need not add up to 1.
    static ProbeCellRecord Cell(int32_t index, float w0, float w1, float w2, float w3)
    {
        ProbeCellRecord cell;
        cell.index = index;
        cell.weights[0] = w0;
        cell.weights[1] = w1;
        cell.weights[2] = w2;
        cell.weights[3] = w3;
        return cell;
    }
};

TEST_F(LightProbeSamplingTest, SnapshotCopiesAmbientModeAndFlagsAndPointsIntoDataWithCells)
{
    GetBakedProbeSettings().probeMode = 0x1234;
    GetBakedProbeSettings().secondProbeFlag = 1;
    // Taken while the slot names no data: mode and ambient are still copied, but the pointers stay
    // null.
    LightingSnapshot empty = Snapshot();
    EXPECT_EQ(empty.probeMode, 0x1234);
    EXPECT_EQ(empty.ambient.m_Coefficients[26], 26.5f);
    EXPECT_EQ(empty.tetrahedra, nullptr);
    EXPECT_EQ(empty.coefficients, nullptr);
    // The second flag counts only with probes present.
    EXPECT_EQ(empty.probeFlags, 0);

    LightProbeData* data = MakeFiveProbes();
    LightingSnapshot full = Snapshot();
    EXPECT_EQ(full.tetrahedra, &data->GetCells().mesh);
    EXPECT_EQ(full.coefficients, data->GetCoefficients().data());
    EXPECT_EQ(full.occlusion, data->GetOcclusion().data());
    EXPECT_EQ(full.liveCoefficients, nullptr);
    EXPECT_EQ(full.probeFlags, kProbeLightingAvailable | kProbeLightingSecondFlag);
    // Clearing the setting removes just its own flag; the available flag depends on the probe
    // data.
    GetBakedProbeSettings().secondProbeFlag = 0;
    EXPECT_EQ(Snapshot().probeFlags, kProbeLightingAvailable);
}

TEST_F(LightProbeSamplingTest, DataWithoutTetrahedraLeavesThePointersZeroButProbesAvailable)
{
    MakeFiveProbes(false);
    LightingSnapshot snapshot = Snapshot();
    EXPECT_EQ(snapshot.tetrahedra, nullptr);
    EXPECT_EQ(snapshot.coefficients, nullptr);
    EXPECT_EQ(snapshot.occlusion, nullptr);
    EXPECT_EQ(snapshot.probeFlags, kProbeLightingAvailable);

    // Starts with an index and weights that look used, so the -1 below proves that the failed
    // search overwrote the index.
    ProbeCellRecord cell = Cell(5, 1, 1, 1, 1);
    EXPECT_FALSE(ComputeProbeCell(snapshot, Vector3(0.1f, 0.1f, 0.1f), 0, cell));
    EXPECT_EQ(cell.index, -1);
    // Without cells the ambient stands in.
    SphericalHarmonics9 out;
    SampleProbesOrAmbient(snapshot, cell, out);
    EXPECT_EQ(out.m_Coefficients[3], 3.5f);
}

TEST_F(LightProbeSamplingTest, CellSamplesAreTheWeightedStoredSetsExactly)
{
    MakeFiveProbes();
    const LightingSnapshot snapshot = Snapshot();
    struct Case
    {
        ProbeCellRecord cell;
        int probes[4];
    };
    // All weights are sums of few powers of two and the sets are whole numbers, so float results
    // are exact and can be compared with EXPECT_EQ. Coefficient 0 is 25 + 100 + 37.5 = 162.5 for
    // the inner cell and 25 + 200 = 225 for the hull cell. Had the weight of 8 counted, the second
    // sum would be far off.
    const Case cases[] = {
        // The inner cell mixes four probes.
        {Cell(0, 0.125f, 0.25f, 0.5f, 0.125f), {0, 1, 2, 3}},
        // The hull cell mixes three: its fourth weight is ignored.
        {Cell(1, 0.25f, 0.25f, 0.5f, 8.0f), {0, 1, 4, -1}},
    };
    for (const Case& c : cases)
    {
        SphericalHarmonics9 expected;
        expected.SetZero();
        for (int k = 0; k < 4; ++k)
        {
            if (c.probes[k] >= 0)
                expected.AddScaled(ProbeSet(c.probes[k]), c.cell.weights[k]);
        }
        SphericalHarmonics9 out;
        SampleProbeCell(snapshot, c.cell, out);
        for (int i = 0; i < 27; ++i)
            EXPECT_EQ(out.m_Coefficients[i], expected.m_Coefficients[i]) << "cell " << c.cell.index << " " << i;
    }
    // Out of range either way: zero harmonics.
    for (int32_t index : {-1, 2, 100})
    {
        // Filled with 900 and up beforehand, so zeros afterwards show that the function cleared
        // the output itself.
        SphericalHarmonics9 out = ProbeSet(9);
        SampleProbeCell(snapshot, Cell(index, 1, 1, 1, 1), out);
        for (float v : out.m_Coefficients)
            EXPECT_EQ(v, 0.0f) << index;
    }
}

TEST_F(LightProbeSamplingTest, LiveSetsAreAddedTimesTheFactorWithinTheirOwnCount)
{
    LightProbeData* data = MakeFiveProbes();
    LightProbeData::CoefficientArray live(MemoryCategory::Default);
    for (int p = 0; p < 5; ++p)
        live.PushBack(ProbeSet(p, 0.5f));
    data->SetLiveCoefficients(&live);
    data->SetLiveFactor(2.0f);
    // Must follow both setters, since the pointer and the factor are taken over when the snapshot
    // is filled.
    LightingSnapshot snapshot = Snapshot();
    ASSERT_EQ(snapshot.liveCoefficients, live.data());
    EXPECT_EQ(snapshot.liveFactor, 2.0f);

    // Live set 0.5 × stored, times 2: each probe counts twice.
    SphericalHarmonics9 out;
    SampleProbeCell(snapshot, Cell(1, 0.25f, 0.25f, 0.5f, 0), out);
    SphericalHarmonics9 expected;
    expected.SetZero();
    // Probe 0 has weight 0.25 from its stored set and 0.25 × 0.5 × 2 = 0.25 from its live set,
    // together 0.5. Probe 4 reaches 1 in the same way.
    expected.AddScaled(ProbeSet(0), 0.5f);
    expected.AddScaled(ProbeSet(1), 0.5f);
    expected.AddScaled(ProbeSet(4), 1.0f);
    for (int i = 0; i < 27; ++i)
        EXPECT_FLOAT_EQ(out.m_Coefficients[i], expected.m_Coefficients[i]);

    SampleSingleProbe(snapshot, 4, out);
    // 405 stored plus 202.5 × 2 live makes 810.
    EXPECT_FLOAT_EQ(out.m_Coefficients[5], 2.0f * 405.0f);

    // A shorter live array is read only below its own count; the stored sets still count.
    snapshot.liveCount = 1;
    SampleSingleProbe(snapshot, 4, out);
    EXPECT_EQ(out.m_Coefficients[5], 405.0f);
    // Probe 4 is now past both counts, so neither set contributes and the result is zero. The two
    // counts are checked separately.
    snapshot.coefficientCount = 1;
    SampleSingleProbe(snapshot, 4, out);
    EXPECT_EQ(out.m_Coefficients[5], 0.0f);
    // The live array is a local of this test and dies before TearDown runs, so the data must let
    // go of its address here.
    data->SetLiveCoefficients(nullptr);
}

TEST_F(LightProbeSamplingTest, ComputeProbeCellWalksFromTheHintIntoTheCellThatHoldsThePoint)
{
    MakeFiveProbes();
    const LightingSnapshot snapshot = Snapshot();
    // Hint 1 has to cross from the hull cell into cell 0, hint 0 is already right, and -1 and 50
    // name no cell. The hint decides where the search starts, not what it finds.
    for (int32_t hint : {1, 0, -1, 50})
    {
        ProbeCellRecord cell;
        EXPECT_TRUE(ComputeProbeCell(snapshot, Vector3(0.1f, 0.2f, 0.3f), hint, cell)) << hint;
        EXPECT_EQ(cell.index, 0) << hint;
        EXPECT_FLOAT_EQ(cell.weights[0], 0.1f);
        EXPECT_FLOAT_EQ(cell.weights[1], 0.2f);
        EXPECT_FLOAT_EQ(cell.weights[2], 0.3f);
        EXPECT_FLOAT_EQ(cell.weights[3], 0.4f);
    }

    ProbeCellRecord single = Cell(0, 1, 2, 3, 4);
    // In a single-probe record the index names a probe, not a cell, and the weights are cleared.
    // Index 3 is valid here although the mesh has two cells.
    InitSingleProbeCell(3, single);
    EXPECT_EQ(single.index, 3);
    for (float w : single.weights)
        EXPECT_EQ(w, 0.0f);
}

TEST_F(LightProbeSamplingTest, OcclusionCountsOnlyProbesBakedForTheLight)
{
    MakeFiveProbes();
    const LightingSnapshot snapshot = Snapshot();
    LightSettings light(MemoryCategory::Default);
    light.bakedLightId = 7;
    // Probes 0, 1 (light 7: 0 and 0.25) and 4 (light 9: counts 1).
    const ProbeCellRecord hull = Cell(1, 0.25f, 0.25f, 0.5f, 0);
    // Probe 0 adds 0, probe 1 adds 0.0625 and probe 4 adds its full weight of 0.5, giving 0.5625.
    EXPECT_FLOAT_EQ(ProbeCellOcclusion(snapshot, hull, &light), 0.25f * 0 + 0.25f * 0.25f + 0.5f * 1);
    // Without a light, a cell in range or occlusion data, the answer is 1, which means not
    // occluded.
    EXPECT_EQ(ProbeCellOcclusion(snapshot, hull, nullptr), 1.0f);
    EXPECT_EQ(ProbeCellOcclusion(snapshot, Cell(7, 1, 0, 0, 0), &light), 1.0f);
    EXPECT_EQ(ProbeCellOcclusion(snapshot, Cell(-1, 1, 0, 0, 0), &light), 1.0f);
    EXPECT_EQ(SingleProbeOcclusion(snapshot, 2, &light), 0.5f);
    EXPECT_EQ(SingleProbeOcclusion(snapshot, 4, &light), 1.0f);
    EXPECT_EQ(SingleProbeOcclusion(snapshot, 2, nullptr), 1.0f);
    // A changed copy of the snapshot removes the occlusion without touching the probe data.
    LightingSnapshot none = snapshot;
    none.occlusion = nullptr;
    EXPECT_EQ(SingleProbeOcclusion(none, 2, &light), 1.0f);
    EXPECT_EQ(ProbeCellOcclusion(none, hull, &light), 1.0f);
}

TEST_F(LightProbeSamplingTest, AmbientStateSendsOnlyWhenTheHarmonicsChange)
{
    MakeFiveProbes();
    const LightingSnapshot snapshot = Snapshot();
    AmbientCountingDevice device;
    // Remembers the harmonics it sent last; Apply compares against them and returns whether it
    // sent.
    AmbientState state;
    const ProbeCellRecord cell = Cell(0, 0.25f, 0.25f, 0.25f, 0.25f);
    // Two objects with equal harmonics send once.
    EXPECT_TRUE(state.Apply(device, snapshot, 0, cell, true));
    EXPECT_FALSE(state.Apply(device, snapshot, 0, cell, true));
    EXPECT_EQ(device.sent, 1);
    // The sent set becomes the device's seven vectors.
    SphericalHarmonics9 expected;
    SampleProbeCell(snapshot, cell, expected);
    // A reference into the device's values, so these checks must come before the next Apply that
    // sends.
    const Vector4& first = device.GetLightValues().ambientHarmonics[0];
    EXPECT_EQ(first.x, expected.Get(0, 3));
    EXPECT_EQ(first.w, expected.Get(0, 0) - expected.Get(0, 6));
    EXPECT_EQ(device.GetBuiltinValues().vectors[kBuiltinAmbientHarmonicsVector + 6].x, expected.Get(0, 8));

    // A single-probe node samples its probe; an unlit one takes the scene ambient.
    EXPECT_TRUE(state.Apply(device, snapshot, kNodeSingleProbeBit, Cell(2, 0, 0, 0, 0), true));
    EXPECT_EQ(state.sent.m_Coefficients[1], 201.0f);
    EXPECT_TRUE(state.Apply(device, snapshot, 0, cell, false));
    // For an unlit node the single-probe bit makes no difference: both calls yield the scene
    // ambient, so the second one sends nothing.
    EXPECT_FALSE(state.Apply(device, snapshot, kNodeSingleProbeBit, cell, false));
    EXPECT_EQ(state.sent.m_Coefficients[1], 1.5f);
    // The three sends are the inner cell, probe 2 and the scene ambient.
    EXPECT_EQ(device.sent, 3);
}

TEST_F(LightProbeSamplingTest, VolumeListIsEnabledOnlyWithProbesAndDeviceSupport)
{
    GraphicsCaps& caps = GetGraphicsCaps();
    caps.supports3DTextures = true;
    caps.textureFormatSupported[20] = true;
    caps.shaderLevel = 40;
    ProbeVolumeList list;
    list.Append(ProbeVolumeShaderData());
    // Begin drops the records of the previous round and decides anew whether the list is enabled.
    // The device qualifies at this point, so it is the empty slot that keeps the flag at 0.
    list.Begin();
    EXPECT_EQ(list.records.size(), 0u);
    EXPECT_EQ(list.enabled, 0);
    MakeFiveProbes();
    list.Begin();
    EXPECT_EQ(list.enabled, 1);
    struct Case
    {
        bool volumes;
        bool format6;
        bool format20;
        int32_t level;
        bool supported;
    };
    // Volume textures, one of the two formats and a sufficient shader level are all needed. The
    // first two rows show that either format will do; each of the others breaks a single
    // condition: no volume textures, neither format, or level 35, where 40 is enough.
    const Case cases[] = {{true, true, false, 40, true},  {true, false, true, 45, true},
                          {false, true, true, 50, false}, {true, false, false, 50, false},
                          {true, true, true, 35, false}};
    for (const Case& c : cases)
    {
        caps.supports3DTextures = c.volumes;
        caps.textureFormatSupported[6] = c.format6;
        caps.textureFormatSupported[20] = c.format20;
        caps.shaderLevel = c.level;
        EXPECT_EQ(caps.SupportsProbeVolumes(), c.supported) << c.level;
    }

    ProbeVolumeShaderData record;
    record.textureId = 5;
    list.Append(record);
    ProbeVolumeList copy;
    // Copies the records and the enabled flag together. The one record is the one appended just
    // above, since Begin had emptied the list.
    copy.CopyFrom(list);
    ASSERT_EQ(copy.records.size(), 1u);
    EXPECT_EQ(copy.records[0].textureId, 5);
    EXPECT_EQ(copy.enabled, list.enabled);
}

} // namespace
