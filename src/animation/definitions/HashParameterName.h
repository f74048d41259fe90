#pragma once

#include <cstddef>
#include <cstdint>

// The id of a controller parameter (also of layers and states named by
// scripts): the CRC-32 of its name. A script string whose units are all below
// 128 hashes over the units' low bytes, any other over its UTF-8 text, so an
// ASCII name gives the same id both ways. A null name gives 0.
uint32_t HashParameterName(const char16_t* units, size_t length);
// The same for a name already in UTF-8 (zero-terminated).
uint32_t HashParameterName(const char* utf8);
