#pragma once

// The names the lighting data files are stored and looked for under, shared
// by the loaders, the sample generator that writes the files and the tests.

#include <cstdint>

// The extensions of the lighting data file kinds; the first three take a
// variant suffix.
constexpr const char* kSystemInputExtension = "inp";
constexpr const char* kRadiosityExtension = "rad";
constexpr const char* kProbeSetExtension = "prb";
constexpr const char* kRawLightingBlobExtension = "raw";
constexpr const char* kMaterialExtension = "mat";
constexpr const char* kRuntimeObjectExtension = "rto";
constexpr const char* kValueTableExtension = "vtb";
constexpr const char* kProbeRecordsExtension = "prr";
// An instance's cube map, beside the files of the system whose key names it.
constexpr const char* kInstanceCubeMapExtension = "cbm";

// The file-name suffixes of the block variants: 0; 1 and -1; 5; every other.
constexpr const char* kLightingDataSuffixVariant0 = "std";
constexpr const char* kLightingDataSuffixVariant1 = "hq";
constexpr const char* kLightingDataSuffixVariant5 = "dir";
constexpr const char* kLightingDataSuffixOther = "alt";
// The variant every kind is loaded with when a scene's data is registered.
constexpr int32_t kRegisteredLightingDataVariant = -1;

// The folder beside a scene that holds the scenes' lighting data.
constexpr const char* kSceneLightingDataFolder = "LightingData";
// The folder two levels above a data folder under the fallback prefix that
// a lighting data file is looked for in second.
constexpr const char* kLightingDataFallbackFolder = "Lightmaps";
