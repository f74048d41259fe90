#pragma once

// Seeds of lighting_objects (byte 0 the reader: 0 system input, 1 radiosity,
// 2 probe set, 3 material, 4 raw blob; byte 1 the block selection; then the
// file): files whose blocks have real layouts, and a few with one defect.
#include "../tests/lighting/LoadableLightingData.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

template <typename SaveSeed> void WriteLightingObjectSeeds(SaveSeed save)
{
    namespace loadable = loadable_lighting_data;
    const auto emit =
        [&](const std::string& name, uint8_t reader, uint8_t selection, const std::vector<uint8_t>& file)
    {
        std::vector<uint8_t> bytes = {reader, selection};
        bytes.insert(bytes.end(), file.begin(), file.end());
        save("lighting_objects", name, bytes.data(), bytes.size());
    };
    const uint8_t id[16] = {0x5e, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    emit("system-input", 0, 0xFF, loadable::SystemInputFile(id));
    emit("system-input-with-inputs", 0, 0xFF, loadable::SystemInputFileWithInputs(id));
    emit("system-input-with-clusters", 0, 0xFF, loadable::SystemInputFileWithClusters(id));
    emit("radiosity", 1, 0x04, loadable::RadiosityFile(id));
    emit("radiosity-with-texel-map", 1, 0xFF, loadable::RadiosityFile(id));
    emit("probe-set", 2, 0xFF, loadable::ProbeSetFile(id));
    emit("material", 3, 0, loadable::MaterialFile(id));
    emit("visibility-blob", 4, 0, loadable::VisibilityBlobFile());
    // The probe count beyond what the probe data holds.
    std::vector<uint8_t> probes = loadable::ProbeSetFile(id);
    const int32_t tooMany = 3;
    std::memcpy(probes.data() + 8 + 16, &tooMany, 4);
    emit("probe-set-too-many-probes", 2, 0xFF, probes);
    // The radiosity block's entry count beyond its bytes.
    std::vector<uint8_t> radiosity = loadable::RadiosityFile(id);
    const uint32_t entries = 1000;
    std::memcpy(radiosity.data() + 8 + 48 + 8 + 8, &entries, 4);
    emit("radiosity-entries-outside", 1, 0x04, radiosity);
}
