#pragma once

#include <cstdint>

// The calling thread's platform id.
uint32_t CurrentThreadId();

// The main thread's id, written once at start-up before any other thread exists;
// code compares CurrentThreadId() with it to know that it runs on the main thread.
uint32_t MainThreadId();
void SetMainThreadId(uint32_t id);
bool IsMainThread();
