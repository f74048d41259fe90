#pragma once

#include <cstdint>

// The size the owning handler reports; 0 when no handler claims the path.
uint64_t GetFileSizeOfPath(const char* path);
// Opens the path for reading, reads size bytes at the offset and closes it;
// true only when every byte was read.
bool ReadFileRange(const char* path, void* buffer, uint64_t offset, uint64_t size);
