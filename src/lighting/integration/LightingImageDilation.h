#pragma once

#include <cstdint>

class Image;
class ImageRef;

// Post-processing of a captured RGBA8 image (bytes R, G, B, A, rows packed):
// transparent texels (alpha 0) are filled from their opaque neighbours, and
// the image is halved by 2 x 2 box averaging. Chart ids, one 32-bit id per
// texel in the image's layout, keep the filling inside each chart.
//
// Sizes below 2 and odd sizes are handled as well: a neighbour outside the
// image is absent, and a reduction of an odd size repeats the last column or
// row, so an odd size n reduces to (n + 1) / 2.

constexpr int32_t kRgba8TexelBytes = 4;

// The size after the given number of reductions.
constexpr int32_t ReducedRgba8Size(int32_t size, int32_t reductions)
{
    for (int32_t i = 0; i < reductions; ++i)
        size = (size + 1) / 2;
    return size;
}

// Without post-processing the image's width x height x 4 bytes are copied to
// the output; with it, a private copy is dilated and reduced into the output,
// which then holds the reduced size.
void ProcessCapturedImage(const Image& image, uint8_t* output, int32_t reductions, int32_t dilationPasses,
                          bool postProcess, const uint32_t* chartIds);

// The image's pixels dilated `dilationPasses` times and then reduced
// `reductions` times into the output.
void DilateAndReduce(const ImageRef& image, int32_t reductions, int32_t dilationPasses, uint8_t* output,
                     const uint32_t* chartIds);

// One dilation pass from source into destination (distinct buffers of
// height rows of rowStride texels); the two references are exchanged
// afterwards, so `source` names the result.
void DilateRgba8Pass(uint8_t*& source, uint8_t*& destination, int32_t width, int32_t height,
                     int32_t rowStride, const uint32_t* chartIds);

// The destination texel becomes the alpha-weighted mean colour and the plain
// mean alpha of the opaque texels at centre + offsets[i] (texel offsets);
// with no opaque one it is not written.
void AverageByAlpha(const uint8_t* centre, uint8_t* destination, const int32_t* offsets, int32_t count);
// The same over the neighbours whose chart id equals *centreChart (the chart
// ids read at the same offsets from centreChart).
void AverageByAlphaInChart(const uint8_t* centre, uint8_t* destination, const int32_t* offsets, int32_t count,
                           const uint32_t* centreChart);

// Halves the image in place: output texel (x, y), written at
// y x ((rowStride + 1) / 2) + x, is the per-channel floor of the mean of its
// four sources.
void ReduceRgba8Box2x2(uint8_t* buffer, int32_t width, int32_t height, int32_t rowStride);
