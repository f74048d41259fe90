#pragma once

// The two files of resources that ship with the player. Objects name them by
// these paths (as externals, and the built-in resource table by the first);
// start-up maps each path to its file in the data folder, and the object store
// marks files opened under either path as built-in.
inline constexpr const char* kBuiltinResourcesFileName = "library/gannet default resources";
inline constexpr const char* kBuiltinResourcesDataFileName = "gannet default resources";
inline constexpr const char* kBuiltinExtraResourcesFileName = "resources/gannet_builtin_extra";
// The extra file as it lies in the data folder; its lower-case form is the path above.
inline constexpr const char* kBuiltinExtraResourcesDataFileName = "Resources/gannet_builtin_extra";
