#pragma once

#include "images/Image.h"
#include "images/TextureFormat.h"

#include <cstdint>

// Luminance: a format of the conversion tables only; no image view holds it.
constexpr TextureFormat kImageFormatL8 = 1001;

// The argument of every row kernel. Conversion kernels read `source` and
// write `count` pixels; scaling kernels also read the lower row and the
// positions.
struct PixelRowJob
{
    void* destination = nullptr;
    // The upper source row for scaling kernels.
    const void* source = nullptr;
    // The lower source row (scaling kernels only).
    const void* secondSource = nullptr;
    uint32_t count = 0;
    // 16.16 source column of the first destination pixel, and the advance per
    // destination pixel (scaling kernels only).
    uint32_t xPosition = 0;
    uint32_t xStep = 0;
    // Weight of the lower row: a 16-bit fraction for the integer kernels, a
    // float in [0, 1) for the float kernels.
    uint32_t yFraction = 0;
    float yWeight = 0.0f;
    // Pixels in each source row: the scalers never read a column past the
    // last one, whatever memory follows the row.
    uint32_t sourceCount = 0;
};

using PixelKernel = void (*)(const PixelRowJob& job);

// Converts rows from one format to another: one kernel, or two through an
// intermediate row (the A8R8G8B8 hub for the integer formats). Holds its
// intermediate row, which only grows, for the rows of one image.
class RowConverter
{
public:
    RowConverter() = default;
    RowConverter(PixelKernel direct);
    RowConverter(PixelKernel first, PixelKernel second, int32_t intermediateBytesPerPixel);
    ~RowConverter();
    RowConverter(RowConverter&& other) noexcept;
    RowConverter& operator=(RowConverter&& other) noexcept;
    RowConverter(const RowConverter&) = delete;
    RowConverter& operator=(const RowConverter&) = delete;

    // No kernel for the pair: nothing may be converted.
    bool IsEmpty() const { return m_First == nullptr; }
    bool IsTwoStep() const { return m_TwoStep; }

    // Converts one row; false when the intermediate row cannot be allocated.
    bool Run(const PixelRowJob& job);
    bool Run(const void* source, void* destination, uint32_t count);
    void ReleaseBuffer();

    const uint8_t* GetBuffer() const { return m_Buffer; }
    uint32_t GetCapacity() const { return m_Capacity; }

private:
    bool m_TwoStep = false;
    PixelKernel m_First = nullptr;
    PixelKernel m_Second = nullptr;
    uint8_t* m_Buffer = nullptr;
    uint32_t m_Capacity = 0;
    int32_t m_IntermediateBytes = 0;
};

enum PixelKernelKind : int32_t
{
    kPixelKernelConvert = 0,
    kPixelKernelNearest = 1,
    kPixelKernelBilinear = 2,
};

// Kind 0: the conversion table's kernel for the pair (none when a format is
// not in the table or the pair has no kernel of its own). Kind 1: the nearest
// scaler for the source's pixel size. Kind 2: the bilinear scaler for the
// source format.
PixelKernel GetIntegerPixelKernel(TextureFormat source, TextureFormat destination, int32_t kind);

// True for the eleven formats of the integer conversion table.
bool IsIntegerConversionFormat(TextureFormat format);

// The direct kernel when the table has one; otherwise source -> A8R8G8B8 ->
// destination; empty when either format is not in the table.
RowConverter MakeIntegerRowConverter(TextureFormat source, TextureFormat destination);

// Converts the overlapping top-left rectangle, each view stepping by its own
// row bytes, then frees the converter's intermediate row. An empty converter
// writes nothing.
void ConvertImageRows(RowConverter& converter, const ImageRef& source, const ImageRef& destination);
