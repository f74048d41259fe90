#pragma once

#include <cstddef>

// Tells the system that a large block is about to be filled front to back by
// a download: where it can, the block is backed by huge pages, so the first
// writes fault once per 2 MiB instead of once per page. Blocks under a few
// MiB and systems without the hint are left alone.
void HintLargeReceiveBuffer(void* block, size_t size);
