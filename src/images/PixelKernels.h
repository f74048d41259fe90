#pragma once

#include "images/PixelConversion.h"

// The scaling kernels that the conversion table hands out, and the float
// family's entry points that the integer path reaches.

// Nearest scaler copying whole pixels of 1 to 4 bytes; none for other sizes.
PixelKernel GetNearestScaler(int32_t bytesPerPixel);
// Bilinear scaler of an integer format of the conversion table.
PixelKernel GetIntegerBilinearScaler(TextureFormat format);
// Bilinear scaler of a float or half format.
PixelKernel GetFloatScaler(TextureFormat format);

// 16.16 start and step of one axis.
struct ScaleSteps
{
    uint32_t start;
    uint32_t step;
};
// Bilinear: shrinking samples at the centres of the destination pixels,
// enlarging maps the first and last pixels onto the first and last source
// pixels.
ScaleSteps ComputeBilinearSteps(int32_t sourceSize, int32_t destinationSize);
ScaleSteps ComputeNearestSteps(int32_t sourceSize, int32_t destinationSize);

// The source rows that destination row r blends: y is its 16.16 position,
// lower the next row or, at the bottom edge, the upper row again.
struct SourceRowPair
{
    uint32_t y;
    int32_t upper;
    int32_t lower;
};
inline SourceRowPair GetSourceRows(ScaleSteps steps, int32_t r, int32_t sourceHeight)
{
    const uint32_t y = steps.start + uint32_t(r) * steps.step;
    int32_t upper = int32_t(y >> 16);
    upper = upper < sourceHeight - 1 ? upper : sourceHeight - 1;
    return {y, upper, upper + 1 < sourceHeight ? upper + 1 : upper};
}

// Sides from this size on would overflow the 16.16 positions.
constexpr int32_t kMaxScaledImageSide = 32768;
// False, with an error logged, when either image is too large to scale.
bool CheckScalingSizes(const ImageRef& source, const ImageRef& destination);
