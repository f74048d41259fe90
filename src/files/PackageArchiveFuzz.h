#pragma once

#include <cstddef>
#include <cstdint>

// One run of the archive reader over untrusted bytes, for a fuzzing driver
// (LLVMFuzzerTestOneInput can call it as it is): opens the bytes as an archive
// from memory, reads every node and a few ranges, and feeds the same bytes to a
// stream decoder in small pieces. Always returns 0; faults show as crashes or
// sanitizer reports.
int FuzzPackageArchive(const uint8_t* data, size_t size);
