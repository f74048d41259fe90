#pragma once

#include <cstddef>

// The C run time's aligned memory (16-byte alignment): the only place where the
// allocators obtain memory. Null on failure.
void* SystemAllocate(size_t size);
void SystemFree(void* pointer);

// Tests replace the C run time's allocation to make it fail; null restores it.
using SystemAllocateFunction = void* (*)(size_t size);
void SetSystemAllocateForTest(SystemAllocateFunction function);
