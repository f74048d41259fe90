#pragma once

#include <cstdint>
#include <vector>

class GLApi;

// The cache of linked program binaries: readied once the context says it
// can hand binaries back, with the binary formats the driver offers.
void InitProgramBinaryCache(GLApi& api);
bool IsProgramBinaryCacheReady();
const std::vector<int32_t>& GetProgramBinaryFormats();
// Forgets the formats (the device that readied the cache goes away).
void ShutdownProgramBinaryCache();
