#pragma once

#include "images/TextureFormat.h"

// True for a block-compressed format that the current device cannot sample:
// its pixels are decoded on the processor before upload.
bool NeedsSoftwareDecompression(TextureFormat format);
