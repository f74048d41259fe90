#pragma once

#include "images/Image.h"
#include "images/PixelConversion.h"

// The float and half-float pixel family: R32F, R32G32F, R32G32B32F,
// R32G32B32A32F, A32R32G32B32F, R16F, R16G16F, R16G16B16A16F. Channels are
// matched by name; a channel the destination has and the source lacks gets
// the fill value (1.0, the half 0x3C00, the byte 255).

constexpr float kFloatFillValue = 1.0f;
constexpr float kByteToFloatScale = 1.0f / 255.0f;
constexpr float kFloatToByteScale = 255.0f;
constexpr float kFloatToByteRounding = 0.5f;

// The float and half formats (the family above).
bool IsFloatImageFormat(TextureFormat format);

// The pair's one-pass kernel; every pair of the family has one.
RowConverter MakeFloatRowConverter(TextureFormat source, TextureFormat destination);
// From an integer format through A8R8G8B8 into a float format.
RowConverter MakeIntegerToFloatConverter(TextureFormat source, TextureFormat destination);
// From a float format through A8R8G8B8 into an integer format.
RowConverter MakeFloatToIntegerConverter(TextureFormat source, TextureFormat destination);

// Conversion and scaling whenever either image is of the family; both scale
// modes filter bilinearly, and the scaling runs in the float format.
void ConvertFloatImage(const ImageRef& source, const ImageRef& destination, int32_t mode);

// Bilinear scaling between two images of the same float format; different
// formats log an error and write nothing.
void ScaleFloatImage(const ImageRef& source, const ImageRef& destination);
