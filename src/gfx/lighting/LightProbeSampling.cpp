/*
 * Turns baked and live probe sets into the ambient harmonics and light occlusion of a node.
 * FillLightingSnapshot gathers pointers and counts, ComputeProbeCell finds a node's cell and
 * weights, and the sampling functions then work from the snapshot alone. The snapshot owns none of
 * the probe arrays, so it has to be filled again once the probe data changes. AmbientState keeps a
 * draw loop from resending equal harmonics, and ProbeVolumeList gathers the shader records of
 * probe volumes.
 */
#include "gfx/lighting/LightProbeSampling.h"

#include "gfx/device/GraphicsCaps.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/lighting/BakedLightingSettings.h"
#include "gfx/lighting/LightProbeData.h"
#include "gfx/lighting/LightSettings.h"

#include <cstring>

uint32_t LightingSnapshot::GetTetrahedronCount() const
{
    return tetrahedra ? tetrahedra->tetrahedra.size() : 0;
}

void FillLightingSnapshot(LightingSnapshot& out, const BakedProbeSettings& settings,
                          const SceneAmbientLighting& options)
{
    out.ambient = options.ambientHarmonics;
    out.probeMode = settings.probeMode;
    const LightProbeData* data = settings.GetLightProbes();
    // The mesh is null for invalid data as well as for data without cells, and then none of the
    // probe arrays is passed on, even if coefficients exist.
    const ProbeTetrahedralMesh* mesh = data ? data->GetSearchMesh() : nullptr;
    if (mesh)
    {
        out.tetrahedra = mesh;
        out.coefficients = data->GetCoefficients().data();
        out.coefficientCount = data->GetCoefficients().size();
        out.occlusion = data->GetOcclusion().data();
        out.occlusionCount = data->GetOcclusion().size();
        const LightProbeData::CoefficientArray* live = data->GetLiveCoefficients();
        out.liveCoefficients = live ? live->data() : nullptr;
        out.liveCount = live ? live->size() : 0;
        out.liveFactor = data->GetLiveFactor();
    }
    else
    {
        // Each probe field is reset because out may still hold pointers from an earlier fill.
        out.tetrahedra = nullptr;
        out.coefficients = nullptr;
        out.occlusion = nullptr;
        out.liveCoefficients = nullptr;
        out.coefficientCount = out.occlusionCount = out.liveCount = 0;
        out.liveFactor = 1.0f;
    }
    // The flags follow the settings, not the mesh found above. The second bit is set only together
    // with the first, so the result is 0, 1 or 3.
    const bool available = settings.HasProbes();
    out.probeFlags = uint8_t((available ? kProbeLightingAvailable : 0) |
                             (available && settings.HasSecondProbeFlag() ? kProbeLightingSecondFlag : 0));
}

void InterpolateLightProbes(const LightingSnapshot& snapshot, const Vector3& anchor, int16_t cellCache,
                            int16_t probeCache, int32_t mode, SphericalHarmonics9& out)
{
    // An index outside the baked sets is no error but falls back to the cell walk: with 8 sets, 7
    // samples that probe, while 8 and -1 walk the cells.
    if (mode == 2 && probeCache >= 0 && uint32_t(probeCache) < snapshot.coefficientCount)
    {
        SampleSingleProbe(snapshot, probeCache, out);
        return;
    }
    ProbeCellRecord cell;
    if (ComputeProbeCell(snapshot, anchor, cellCache, cell))
        SampleProbeCell(snapshot, cell, out);
    else
        out = snapshot.ambient;
}

void CopyLightDataBlock(LightingSnapshot& target)
{
    target = LightingSnapshot{};
    FillLightingSnapshot(target, GetBakedProbeSettings(), GetSceneAmbientLighting());
}

// The index stored here names a probe, not a cell. The record must be sampled with
// SampleSingleProbe, since SampleProbeCell would take the number for a tetrahedron.
void InitSingleProbeCell(int32_t probeIndex, ProbeCellRecord& out)
{
    for (float& w : out.weights)
        w = 0.0f;
    out.index = probeIndex;
}

bool ComputeProbeCell(const LightingSnapshot& snapshot, const Vector3& position, int32_t lastTetrahedron,
                      ProbeCellRecord& out)
{
    if (!snapshot.tetrahedra || snapshot.tetrahedra->tetrahedra.size() == 0)
    {
        // The weights keep their old values on this path, so only the index and the result tell
        // that there is no cell.
        out.index = -1;
        return false;
    }
    // The walk overwrites its cell argument, so it gets a copy of the starting cell.
    int32_t cell = lastTetrahedron;
    float t = 0.0f;
    FindProbeTetrahedron(*snapshot.tetrahedra, position, cell, out.weights, t);
    out.index = cell;
    // True says there were cells to walk. If the index still came out negative, SampleProbeCell
    // yields zeros, not the ambient set.
    return true;
}

namespace
{

// The probe's stored set plus its live share, times weight, into out.
inline void AddProbe(const LightingSnapshot& snapshot, int32_t probe, float weight, SphericalHarmonics9& out)
{
    if (probe < 0)
        return;
    // Baked and live sets are bounded by their own counts, so either can contribute without the
    // other. A weight of 0.25 with a live factor of 0.5 adds 0.125 of the live set.
    const uint32_t index = uint32_t(probe);
    if (index < snapshot.coefficientCount)
        out.AddScaled(snapshot.coefficients[index], weight);
    if (snapshot.liveCoefficients && index < snapshot.liveCount)
        out.AddScaled(snapshot.liveCoefficients[index], weight * snapshot.liveFactor);
}

inline float ProbeOcclusionValue(const LightingSnapshot& snapshot, int32_t probe, const LightSettings* light)
{
    if (!light || probe < 0 || uint32_t(probe) >= snapshot.occlusionCount)
        return 1.0f;
    const ProbeOcclusion& o = snapshot.occlusion[probe];
    // A probe's record speaks for one light; for another light the probe counts as fully open.
    return o.lightIndex == light->bakedLightId ? o.occlusion : 1.0f;
}

inline const ProbeTetrahedron* CellOf(const LightingSnapshot& snapshot, const ProbeCellRecord& cell)
{
    // The count is 0 without a mesh, so this test also protects the pointer used below.
    if (cell.index < 0 || uint32_t(cell.index) >= snapshot.GetTetrahedronCount())
        return nullptr;
    return &snapshot.tetrahedra->tetrahedra[uint32_t(cell.index)];
}

} // namespace

void SampleProbeCell(const LightingSnapshot& snapshot, const ProbeCellRecord& cell, SphericalHarmonics9& out)
{
    // AddProbe accumulates, so out must start at zero. Clearing before the early return also keeps
    // old values out of the result when there is no cell.
    out.SetZero();
    const ProbeTetrahedron* tetrahedron = CellOf(snapshot, cell);
    if (!tetrahedron)
        return;
    // An outer cell (on the hull) has a negative fourth probe and mixes three.
    const int count = tetrahedron->vertices[3] < 0 ? 3 : 4;
    for (int k = 0; k < count; ++k)
        AddProbe(snapshot, tetrahedron->vertices[k], cell.weights[k], out);
}

void SampleSingleProbe(const LightingSnapshot& snapshot, int32_t probeIndex, SphericalHarmonics9& out)
{
    if (probeIndex >= 0 && uint32_t(probeIndex) < snapshot.coefficientCount)
        out = snapshot.coefficients[probeIndex];
    else
        out.SetZero();
    if (probeIndex >= 0 && snapshot.liveCoefficients && uint32_t(probeIndex) < snapshot.liveCount)
        out.AddScaled(snapshot.liveCoefficients[probeIndex], snapshot.liveFactor);
}

void SampleProbesOrAmbient(const LightingSnapshot& snapshot, const ProbeCellRecord& cell, SphericalHarmonics9& out)
{
    // The mesh decides, not the cell: with a mesh present, an index of -1 gives zeros and not the
    // ambient set.
    if (snapshot.tetrahedra)
        SampleProbeCell(snapshot, cell, out);
    else
        out = snapshot.ambient;
}

float ProbeCellOcclusion(const LightingSnapshot& snapshot, const ProbeCellRecord& cell, const LightSettings* light)
{
    if (!snapshot.occlusion)
        return 1.0f;
    const ProbeTetrahedron* tetrahedron = CellOf(snapshot, cell);
    if (!tetrahedron)
        return 1.0f;
    const int count = tetrahedron->vertices[3] < 0 ? 3 : 4;
    float sum = 0.0f;
    // Probes that do not name the light add their whole weight. With weights 0.5, 0.25, 0.25, 0
    // and only the first probe naming it at 0.2, the sum is 0.1 + 0.25 + 0.25 = 0.6.
    for (int k = 0; k < count; ++k)
        sum += cell.weights[k] * ProbeOcclusionValue(snapshot, tetrahedron->vertices[k], light);
    return sum;
}

float SingleProbeOcclusion(const LightingSnapshot& snapshot, int32_t probeIndex, const LightSettings* light)
{
    if (!snapshot.occlusion)
        return 1.0f;
    return ProbeOcclusionValue(snapshot, probeIndex, light);
}

bool AmbientState::Apply(GraphicsDevice& device, const LightingSnapshot& snapshot, uint32_t nodeFlags,
                         const ProbeCellRecord& cell, bool probeLit)
{
    SphericalHarmonics9 sh;
    if (probeLit)
    {
        // The bit decides how cell.index is read, as a probe or as a tetrahedron, so it must match
        // the way the record was made.
        if (nodeFlags & kNodeSingleProbeBit)
            SampleSingleProbe(snapshot, cell.index, sh);
        else
            SampleProbeCell(snapshot, cell, sh);
    }
    else
        sh = snapshot.ambient;
    // The comparison is bitwise, so 0.0 and -0.0 differ, which costs only a repeated send. Code
    // that changes the device's harmonics by another path must clear valid, or a needed send is
    // skipped.
    if (valid && std::memcmp(&sh, &sent, sizeof(sh)) == 0)
        return false;
    sent = sh;
    valid = true;
    device.SetAmbientHarmonics(sh);
    return true;
}

void ProbeVolumeList::Begin()
{
    records.ResizeUninitialized(0);
    // The list is enabled only if the scene has probes and the device supports probe volumes.
    enabled = GetBakedProbeSettings().HasProbes() && GetGraphicsCaps().SupportsProbeVolumes() ? 1 : 0;
}

void ProbeVolumeList::CopyFrom(const ProbeVolumeList& other)
{
    // Replaces the old records, so an index means the same record in both lists.
    records.ResizeUninitialized(other.records.size());
    for (uint32_t i = 0; i < other.records.size(); ++i)
        records[i] = other.records[i];
    enabled = other.enabled;
}

void ProbeVolumeList::Append(const ProbeVolumeShaderData& record)
{
    // Doubling keeps repeated appends from reallocating each time: the requested capacity goes 1,
    // 2, 4, 8. A new record's index is the size before the call.
    if (records.size() == records.capacity())
        records.Reserve(records.capacity() ? records.capacity() * 2 : 1);
    records.PushBack(record);
}
