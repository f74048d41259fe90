#pragma once

#include "core/containers/StringArray.h"
#include "core/memory/Allocation.h"

#include <map>
#include <set>
#include <vector>

// Fonts, their tables and every block FreeType asks for.
constexpr MemoryCategory kFontCategory = MemoryCategory(34);
constexpr uint32_t kFontAlignment = 16;

template <class T> using FontVector = std::vector<T, StandardAllocator<T, kFontCategory>>;
