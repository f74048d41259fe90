#pragma once

#include <cstdint>

// Where the runtime writes one output of a system: the pixels of a lightmap
// texture (rows of rowBytes, 0 when unknown), the output's size in texels,
// the colour space, the texel encoding and the output's index. The values of
// kind and encoding are the runtime's.
struct LightingOutputDescriptor
{
    int32_t kind;
    int32_t rowBytes;
    int32_t width;
    int32_t height;
    void* pixels;
    int32_t colorSpace;
    int32_t encoding;
    int32_t index;
};

// An output target over its descriptor, which it owns.
struct LightingOutputTarget
{
    LightingOutputDescriptor* descriptor;
};

// From the runtime's allocator (alignment 4); null when it gives nothing.
LightingOutputDescriptor* CreateOutputDescriptor(int32_t kind, int32_t rowBytes, void* pixels, int32_t width,
                                                 int32_t height, int32_t colorSpace, int32_t encoding,
                                                 int32_t index);
// Null for a null descriptor or when the allocation fails (the descriptor
// is then freed).
LightingOutputTarget* CreateOutputTarget(LightingOutputDescriptor* descriptor);
// The target and its descriptor; nothing for null.
void ReleaseOutputTarget(LightingOutputTarget* target);
