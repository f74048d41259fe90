/*
 * Builds the sample's precomputed lighting in two halves that meet through shared identifiers and
 * constants. AddSampleLighting makes the settings and probe objects stored with the scene and maps
 * the ground's renderer to one system; WriteSampleLightingData puts the data files for that system
 * and its probe set into the scene's lighting folder. Neither half calls the other or keeps state
 * for it, so an identifier changed in one has to change in the other too.
 */
#include "tools/sample/SampleLighting.h"

#include "core/containers/String.h"
#include "gfx/lighting/BakedLightingSettings.h"
#include "gfx/lighting/LightProbeData.h"
#include "gfx/renderers/base/Renderer.h"
#include "lighting/integration/LightingDataFileNames.h"
#include "lighting/integration/LightingDataFiles.h"
#include "lighting/integration/PrecomputedLightingManager.h"
#include "lighting/writer/LoadableLightingData.h"
#include "tools/builtin/WrittenObjects.h"
#include "tools/sample/SampleGroundLighting.h"
#include "tools/sample/SampleProbeVolume.h"
#include "tools/sample/SampleLightingInstance.h"

#include <filesystem>
#include <fstream>
#include <system_error>

namespace sample_lighting
{
// Distinct identifiers, the first byte telling them apart.
Hash128 SampleHash(uint8_t seed)
{
    Hash128 hash;
    // Seed 0x51 gives the bytes 51 A1 A2 up to AF: the other fifteen are the same for every seed,
    // so two identifiers differ only if their seeds do.
    for (int i = 0; i < 16; ++i)
        hash.m_Bytes[i] = uint8_t(i == 0 ? seed : 0xA0 + i);
    return hash;
}

bool WriteLightingFile(const std::filesystem::path& folder, const Hash128& key, const char* extension,
                       bool suffixed, const std::vector<uint8_t>& bytes, std::string& error)
{
    // The variant is fixed here, while the caller chooses by suffixed whether the file's extension
    // is the suffixed one.
    const String name = MakeLightingDataFileName(
        key, LightingDataFileExtension(extension, suffixed, kRegisteredLightingDataVariant));
    const std::filesystem::path path = folder / name.c_str();
    std::error_code failed;
    // The folders come from the whole path's parent, so a folder part inside the name would be
    // made as well. Folders that already exist are no error.
    std::filesystem::create_directories(path.parent_path(), failed);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // One test covers the earlier steps: a stream that did not open stays failed, and writing to
    // it does nothing.
    if (failed || !out)
    {
        error = "cannot write the lighting data file " + path.string();
        return false;
    }
    return true;
}

// The probes' one cell: its four probes, no neighbours, and the matrix that
// turns a point's offset from the fourth probe into the first three weights
// (the inverse of the matrix whose columns are the first three probes'
// offsets from the fourth), stored column by column.
ProbeTetrahedron SampleProbeCell(const DynamicArray<Vector3>& positions)
{
    // Reads positions 0 to 3, which must exist and must not lie in one plane, or the determinant
    // below is zero.
    ProbeTetrahedron cell{};
    for (int i = 0; i < 4; ++i)
    {
        cell.vertices[i] = i;
        cell.neighbours[i] = -1;
    }
    const Vector3 a = positions[0] - positions[3];
    const Vector3 b = positions[1] - positions[3];
    const Vector3 c = positions[2] - positions[3];
    // The rows of the inverse are the cross products of the other two
    // columns over the determinant.
    const Vector3 rows[3] = {Cross(b, c), Cross(c, a), Cross(a, b)};
    // With the sample's offsets a is (-1.5, -2.5, -1) and rows[0] is (-6.25, -2.25, -3.75), so the
    // determinant is 9.375 + 5.625 + 3.75 = 18.75.
    const float determinant = Dot(a, rows[0]);
    for (int i = 0; i < 3; ++i)
    {
        // Each pass fills one row, spread over the three columns at 0, 3 and 6. For the cube's
        // centre, at (0, -1.5, 0) from the fourth probe, the weights come out as 0.18, 0.18 and
        // 0.24, which leaves 0.4 for the fourth.
        cell.matrix[i] = rows[i].x / determinant;
        cell.matrix[3 + i] = rows[i].y / determinant;
        cell.matrix[6 + i] = rows[i].z / determinant;
    }
    return cell;
}
} // namespace sample_lighting

// The id goes inside the data, to SystemFiles, ProbeSetFiles and the instance's cube map; the key
// below names the files. The map's system record holds both.
Hash128 SampleLightingSystemId()
{
    return sample_lighting::SampleHash(0x51);
}
Hash128 SampleLightingSystemKey()
{
    return sample_lighting::SampleHash(0x52);
}
Hash128 SampleLightmapId()
{
    return sample_lighting::SampleHash(0x53);
}
// Names the probe set's files, and stands in the probe data's group and the map's hashes; the
// set's id is what its file's header carries.
Hash128 SampleProbeSetKey()
{
    return sample_lighting::SampleHash(0x54);
}
Hash128 SampleProbeSetId()
{
    return sample_lighting::SampleHash(0x55);
}

bool AddSampleLighting(WrittenObjects& made, std::vector<SceneObject*>& stored, SceneObject& groundRenderer,
                       const float (&probeColor)[3], std::string& error)
{
    // Both objects are made before anything is filled in, so a failure returns with stored
    // unchanged.
    BakedLightingSettings* settings = made.Make<BakedLightingSettings>(kBakedLightingSettingsClassId);
    LightProbeData* probes = made.Make<LightProbeData>(kLightProbeDataClassId);
    if (!settings || !probes)
    {
        error = "the baked-lighting classes are not registered";
        return false;
    }
    // The probes are the probe set's, round the probe-lit cube, with one cell
    // over them; each stores the same constant light, to which the runtime
    // adds what it solves for them.
    ProbeCellData& cells = probes->GetCells();
    const Vector3 centre(kSampleProbeLitPosition[0], kSampleProbeLitPosition[1], kSampleProbeLitPosition[2]);
    SphericalHarmonics9 probeLight{};
    probeLight.SetZero();
    // Only the constant coefficient of each channel is set and the rest stay zero, so the light is
    // the same from every direction.
    for (int channel = 0; channel < 3; ++channel)
        probeLight.Get(channel, 0) = probeColor[channel];
    for (int32_t i = 0; i < kSampleLightProbeCount; ++i)
    {
        const float* offset = kSampleLightProbeOffsets[i];
        // Positions, hull normals, coefficients and occlusion each grow by one a pass, so that
        // index i means the same probe in all four.
        cells.mesh.positions.PushBack(centre + Vector3(offset[0], offset[1], offset[2]));
        cells.mesh.hullNormals.PushBack(Vector3(0.0f, 1.0f, 0.0f));
        probes->GetCoefficients().PushBack(probeLight);
        probes->GetOcclusion().PushBack(ProbeOcclusion{});
    }
    // Has to follow the loop, since the cell is worked out from the four positions just added.
    cells.mesh.tetrahedra.PushBack(sample_lighting::SampleProbeCell(cells.mesh.positions));
    cells.groups.PushBack(ProbeGroupRecord{SampleProbeSetKey(), 0, kSampleLightProbeCount});
    probes->SetName("SampleLightProbes");

    // The settings refer to the probe data by instance id, not by pointer.
    settings->SetLightProbeDataId(probes->GetInstanceId());
    LightingParameters& parameters = settings->GetLightingParameters();
    parameters.flagB = true;
    settings->SetUpdateShare(kSampleLightingUpdateShare);
    PrecomputedLightingMap& map = settings->GetPrecomputedLightingMap();
    PrecomputedLightingRendererRecord renderer;
    renderer.renderer = groundRenderer.GetInstanceId();
    // Scale one and offset zero: the ground takes the whole lightmap. The renderer's own transform
    // below says the same.
    renderer.scaleOffset = Vector4(1.0f, 1.0f, 0.0f, 0.0f);
    renderer.systemIndex = 0;
    // The same hash is given to SystemFiles when the data is written; the two must stay equal.
    renderer.instanceHash = sample_lighting::SampleHash(0x56);
    map.renderers.PushBack(renderer);
    PrecomputedLightingSystemRecord system;
    // The system's renderers are a run in map.renderers, here the one record at index 0, which
    // points back by its systemIndex of 0.
    system.firstRenderer = 0;
    system.rendererCount = 1;
    // An index into map.atlases, whose one record is added below.
    system.atlasIndex = 0;
    system.firstHash = SampleLightingSystemId();
    system.secondHash = SampleLightingSystemKey();
    map.systems.PushBack(system);
    map.atlases.PushBack(PrecomputedLightingAtlasRecord{uint32_t(kSampleLightmapSize), SampleLightmapId(), 0});
    map.hashes.PushBack(SampleProbeSetKey());
    settings->SetName(kBakedLightingSettingsTypeName);
    // The renderer draws with the system's realtime lightmap: the map's one
    // atlas, over the whole of it.
    if (auto* ground = dynamic_cast<Renderer*>(&groundRenderer))
    {
        // Slot 0 is the atlas index given to the system above. An object that is not a Renderer
        // skips this step, and the call still succeeds.
        ground->SetLightmapSlot(0, 1);
        ground->SetLightmapUvTransform(Vector4(1.0f, 1.0f, 0.0f, 0.0f), 1);
    }
    stored.push_back(probes);
    stored.push_back(settings);
    return true;
}

std::string SampleLightingDataFolder(const std::string& dataFolder, const std::string& scenePath)
{
    // The temporary path from MakeSceneLightingDataPath lives until the whole expression ends, so
    // its c_str() stays valid while the folders are joined.
    return (std::filesystem::path(dataFolder) / MakeSceneLightingDataPath(String(scenePath.c_str())).c_str())
        .string();
}

bool WriteSampleLightingData(const std::string& dataFolder, const std::string& scenePath, std::string& error)
{
    namespace loadable = loadable_lighting_data;
    const std::filesystem::path folder(SampleLightingDataFolder(dataFolder, scenePath));
    // The data of an earlier run goes first, so that only these files are there.
    std::error_code failed;
    // A folder that does not exist yet, as on a first run, is no error here.
    std::filesystem::remove_all(folder, failed);
    const Hash128 key = SampleLightingSystemKey();
    // The ground covers the whole lightmap: the input samples it there.
    const uint16_t side = uint16_t(kSampleLightmapSize);
    // The id, the side, the ground's hash and its instance number and leaf key are written into
    // the data, so they have to match what AddSampleLighting stores and what the sampling input
    // names.
    const loadable::SystemFileSet system = sample_ground_lighting::SystemFiles(
        SampleLightingSystemId().m_Bytes, side, sample_lighting::SampleHash(0x56).m_Bytes,
        kSampleGroundInstanceNumber, kSampleGroundLeafKey);
    const loadable::ProbeSetFileSet probeSet = sample_ground_lighting::ProbeSetFiles(
        SampleProbeSetId().m_Bytes, uint32_t(kSampleLightProbeCount), SampleLightingSystemId().m_Bytes);
    using sample_lighting::WriteLightingFile;
    // The chain stops at the first file that fails, with error naming it; files written before it
    // stay. The instance's cube map goes under the system's key, and the probe set's two files
    // under their own.
    return WriteLightingFile(folder, key, kSystemInputExtension, true, system.input, error) &&
           WriteLightingFile(folder, key, kRadiosityExtension, true, system.radiosity, error) &&
           WriteLightingFile(folder, key, kMaterialExtension, false, system.material, error) &&
           WriteLightingFile(folder, key, kRawLightingBlobExtension, false, system.rawBlob, error) &&
           WriteLightingFile(folder, key, kRuntimeObjectExtension, false, system.runtimeObject, error) &&
           WriteLightingFile(folder, key, kValueTableExtension, false, system.valueGrid, error) &&
           WriteLightingFile(folder, SampleProbeSetKey(), kProbeSetExtension, true, SampleProbeSetFile(), error) &&
           WriteLightingFile(folder, SampleProbeSetKey(), kProbeRecordsExtension, false, probeSet.records, error) &&
           WriteLightingFile(folder, key, kInstanceCubeMapExtension, false, SampleLightingInstanceFile(), error);
}
