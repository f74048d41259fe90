#pragma once

#include "core/memory/DynamicArray.h"

#include <cstdint>

// Lists of persistent class ids by key, which code that looks for a component of
// any of several classes asks for. A key without a list answers the empty list.
const DynamicArray<int32_t>& GetClassIdList(int32_t key);
void SetClassIdList(int32_t key, const int32_t* ids, uint32_t count);
void ClearClassIdLists();
