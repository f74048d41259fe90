/*
 * Builds the sample instance's cube-map file, tied to the lighting system by that system's id; its
 * own id follows SampleHash's byte pattern with 0x57, a seed not used there.
 */
#include "tools/sample/SampleLightingInstance.h"

#include "lighting/writer/InstanceCubeMapWriter.h"
#include "tools/sample/SampleGroundLighting.h"
#include "tools/sample/SampleLighting.h"

Hash128 SampleLightingInstanceId()
{
    Hash128 hash;
    for (int i = 0; i < 16; ++i)
        hash.m_Bytes[i] = uint8_t(i == 0 ? 0x57 : 0xA0 + i);
    return hash;
}

std::vector<uint8_t> SampleLightingInstanceFile()
{
    return instance_cube_map_writer::LitGroundInstanceCubeMapFile(
        SampleLightingInstanceId().m_Bytes, SampleLightingSystemId().m_Bytes, kSampleInstanceFaceSize,
        sample_ground_lighting::kEntryCount);
}
