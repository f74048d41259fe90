#pragma once

#include <cstdint>

class ImageRef;
class Material;

// The environment cube the runtime lights surfaces with: six faces +X, -X,
// +Y, -Y, +Z, -Z, face f from texel f x n x n, each n rows of n texels of four
// linear floats (red, green, blue, alpha).
constexpr int32_t kEnvironmentCubeFaces = 6;
constexpr int32_t kEnvironmentTexelFloats = 4;
// Bytes of one cube of face size n: n x n x 96.
constexpr int32_t EnvironmentCubeBytes(int32_t n)
{
    return n * n * kEnvironmentCubeFaces * kEnvironmentTexelFloats * int32_t(sizeof(float));
}
// A byte of an 8-bit image as a value from 0 to 1 (the inverse of FloatToByte's range).
constexpr float kEnvironmentByteScale = 1.0f / 255.0f;

// Fills the cube from the scene's ambient mode: the sky material rendered
// into it (mode 0 with a material), the three-colour gradient (mode 1) or
// the flat sky colour (any other case). False for a null buffer or a failed
// sky capture.
bool FillEnvironmentCube(int32_t n, float* buffer);
// The sky material drawn into the six faces on the graphics device (a frame
// begun when none is open), read back and converted with the intensity:
// half-float targets when the device has them (usedFloat), bytes otherwise.
// False when no frame can be drawn, no render texture is had or a face cannot
// be read back; the device and camera state are put back in every case.
bool RenderSkyCube(Material* material, int32_t n, float* buffer, float intensity, bool* usedFloat = nullptr);
// The linearised sky colour, its alpha as it is, in every texel.
bool FillFlatCube(int32_t n, float* buffer);
// Equator colour on the four side faces, sky colour on +Y, ground colour on
// -Y, each quantised to 8 bits per channel before it is linearised.
bool FillGradientCube(int32_t n, float* buffer);

// One face from an n x n image (n its width), texels alpha first: four
// floats or four bytes. Each of red, green and blue, v = value x scale, gives
// SrgbToLinear(v x intensity) for gamma input and
// SrgbToLinear(LinearToSrgb(v) x intensity) for linear input; alpha 1.
void ConvertFloatImageFace(const ImageRef& image, int32_t face, float* buffer, float scale, float intensity,
                           bool gammaInput);
void ConvertByteImageFace(const ImageRef& image, int32_t face, float* buffer, float scale, float intensity,
                          bool gammaInput);
