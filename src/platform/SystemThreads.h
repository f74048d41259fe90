#pragma once

#include <cstdint>

// The operating system's id of the calling thread (never 0).
uint32_t SystemCurrentThreadId();
