#pragma once

#include <cstdint>

// The number of logical processors; 1 when the system does not tell.
int32_t GetProcessorCount();
