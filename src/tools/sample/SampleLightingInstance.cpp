#include "tools/sample/SampleLightingInstance.h"

#include "core/containers/String.h"
#include "lighting/integration/LightingDataFileNames.h"
#include "lighting/integration/LightingDataFiles.h"
#include "lighting/writer/InstanceCubeMapWriter.h"
#include "tools/sample/SampleGroundLighting.h"
#include "tools/sample/SampleLighting.h"

#include <filesystem>
#include <fstream>
#include <system_error>

Hash128 SampleLightingInstanceId()
{
    Hash128 hash;
    for (int i = 0; i < 16; ++i)
        hash.m_Bytes[i] = uint8_t(i == 0 ? 0x57 : 0xA0 + i);
    return hash;
}

bool WriteSampleLightingInstance(const std::string& folder, std::string& error)
{
    const std::vector<uint8_t> bytes = instance_cube_map_writer::LitGroundInstanceCubeMapFile(
        SampleLightingInstanceId().m_Bytes, SampleLightingSystemId().m_Bytes, kSampleInstanceFaceSize,
        sample_ground_lighting::kEntryCount);
    const String name = MakeLightingDataFileName(
        SampleLightingSystemKey(), LightingDataFileExtension(kInstanceCubeMapExtension, false, kRegisteredLightingDataVariant));
    const std::filesystem::path path = std::filesystem::path(folder) / name.c_str();
    std::error_code failed;
    std::filesystem::create_directories(path.parent_path(), failed);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (failed || !out)
    {
        error = "cannot write the lighting data file " + path.string();
        return false;
    }
    return true;
}
