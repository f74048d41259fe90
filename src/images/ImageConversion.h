#pragma once

#include "images/Image.h"

// How ConvertImage treats images of different sizes: copy the overlapping
// top-left rectangle, or scale with a nearest or bilinear filter. Any other
// value copies.
enum ImageScaleMode : int32_t
{
    kImageScaleNone = 0,
    kImageScaleNearest = 1,
    kImageScaleBilinear = 2,
};

// Copies the source's pixels into the destination, converting the format and,
// when the sizes differ and the mode asks, scaling. Empty views, zero sizes
// and pairs without a conversion write nothing; images of 32768 pixels or
// more on a side are not scaled (an error is logged).
void ConvertImage(const ImageRef& source, const ImageRef& destination, int32_t mode);

// Places the source with its top-left corner at (x, y) of the destination,
// clipped to it, converting the format but never scaling.
void BlitImageAt(const ImageRef& source, const ImageRef& destination, int32_t x, int32_t y);

// The format a scaling between the two images works in; 0 for none.
TextureFormat ChooseScalingWorkFormat(const ImageRef& destination, const ImageRef& source, int32_t mode);
