#pragma once

#include <cstdint>

// The key code (0 to 569) of each virtual key below 256; 0 for none. Filled
// once; later calls return at once.
void InitKeyCodeTable();
// Callers pass codes below 256; others answer 0.
int32_t KeyCodeFromVirtualKey(int32_t virtualKey);
