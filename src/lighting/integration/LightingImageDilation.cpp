/*
 * Spreads the colour of covered texels into transparent neighbours of an RGBA8 image, optionally
 * within one chart, and then halves the image by box filtering. ProcessCapturedImage either copies
 * the image straight to the output or passes a copy to DilateAndReduce. That packs the rows into
 * the first of two scratch buffers, runs the dilation passes, which swap the two buffers, and
 * reduces the latest result in place before copying it out. Dilation has to precede reduction
 * because the chart ids are laid out for the full-size image.
 */
#include "lighting/integration/LightingImageDilation.h"

#include "core/memory/Allocation.h"
#include "images/Image.h"

#include <cstring>

namespace image_dilation_detail
{
constexpr int32_t kAlphaByte = 3;
// Scratch pairs up to this many bytes each live on the stack.
constexpr int32_t kStackScratchBytes = 1024;

// Which neighbours exist along one axis: the first, an inner, the last or
// the only texel of a line.
enum AxisPlace : int32_t
{
    kAxisFirst = 0,
    kAxisInner = 1,
    kAxisLast = 2,
    kAxisOnly = 3,
    kAxisPlaces = 4,
};

// A block of 3 x 3 texels, the centre included; places at an edge use fewer.
constexpr int32_t kMaxNeighbours = 9;

// Offsets count texels, not bytes, so the same offset serves the pixels (times four) and the chart
// ids (one per texel).
struct OffsetList
{
    int32_t offsets[kMaxNeighbours];
    int32_t count;
};

inline AxisPlace PlaceOnAxis(int32_t i, int32_t size)
{
    // Tested first: a line of one texel would otherwise count as kAxisFirst, which allows a step
    // to a neighbour that does not exist.
    if (size == 1)
        return kAxisOnly;
    if (i == 0)
        return kAxisFirst;
    return i == size - 1 ? kAxisLast : kAxisInner;
}

inline bool AxisHas(AxisPlace place, int32_t step)
{
    switch (place)
    {
    case kAxisFirst:
        return step >= 0;
    case kAxisLast:
        return step <= 0;
    case kAxisOnly:
        return step == 0;
    default:
        return true;
    }
}

// The offsets of every row place and column place, rows above first, each
// row from left to right (the texel itself included).
struct OffsetTables
{
    OffsetList lists[kAxisPlaces][kAxisPlaces];

    explicit OffsetTables(int32_t rowStride)
    {
        // With a stride of 8, the first row and first column give 0, 1, 8, 9, while an inner texel
        // gives -9, -8, -7, -1, 0, 1, 7, 8, 9. Working these out once spares the pixel loops all
        // bounds tests.
        for (int32_t row = 0; row < kAxisPlaces; ++row)
            for (int32_t column = 0; column < kAxisPlaces; ++column)
            {
                OffsetList& list = lists[row][column];
                list.count = 0;
                for (int32_t dy = -1; dy <= 1; ++dy)
                    for (int32_t dx = -1; dx <= 1; ++dx)
                        if (AxisHas(AxisPlace(row), dy) && AxisHas(AxisPlace(column), dx))
                            list.offsets[list.count++] = dy * rowStride + dx;
            }
    }
};

// Integer sums give the byte means exactly: colour = floor(sum(a x c) /
// sum(a)), alpha = floor(sum(a) / contributors).
template <bool kInChart>
inline void AverageNeighbours(const uint8_t* centre, uint8_t* destination, const int32_t* offsets,
                              int32_t count, const uint32_t* centreChart)
{
    // 32 bits are ample for nine neighbours: a colour sum reaches at most 9 x 255 x 255 = 585225.
    uint32_t red = 0;
    uint32_t green = 0;
    uint32_t blue = 0;
    uint32_t alpha = 0;
    uint32_t contributors = 0;
    for (int32_t i = 0; i < count; ++i)
    {
        const uint8_t* texel = centre + intptr_t(offsets[i]) * kRgba8TexelBytes;
        const uint32_t a = texel[kAlphaByte];
        // Without charts the second test is cut short, so the null centreChart is not read.
        if (a == 0 || (kInChart && centreChart[offsets[i]] != *centreChart))
            continue;
        // Weighting by alpha lets well-covered texels dominate. Red 200 at alpha 255 and red 100
        // at alpha 85 sum to 59500 over 340, giving red 175 and alpha 340 / 2 = 170.
        red += a * texel[0];
        green += a * texel[1];
        blue += a * texel[2];
        alpha += a;
        ++contributors;
    }
    // Leaves the destination as it was and avoids dividing by zero; one contributor is enough to
    // make alpha at least 1.
    if (contributors == 0)
        return;
    destination[0] = uint8_t(red / alpha);
    destination[1] = uint8_t(green / alpha);
    destination[2] = uint8_t(blue / alpha);
    destination[kAlphaByte] = uint8_t(alpha / contributors);
}

// The row was copied already; only transparent texels are filled.
template <bool kInChart>
inline void DilateTexel(const uint8_t* source, uint8_t* destination, const OffsetList& list,
                        const uint32_t* chart)
{
    // Reads source and writes destination, so texels filled in this pass do not feed each other
    // and coverage grows by one texel per pass. A filled texel gets alpha of at least 1 and so
    // contributes to the next pass.
    if (source[kAlphaByte] == 0)
        AverageNeighbours<kInChart>(source, destination, list.offsets, list.count, chart);
}

// Splits each row into first, inner and last texels, so the inner loop runs with one fixed offset
// list. rowStride is in texels and applies to both images and to chartIds.
template <bool kInChart>
void DilateRows(const uint8_t* source, uint8_t* destination, int32_t width, int32_t height, int32_t rowStride,
                const uint32_t* chartIds)
{
    const OffsetTables tables(rowStride);
    for (int32_t y = 0; y < height; ++y)
    {
        const OffsetList* row = tables.lists[PlaceOnAxis(y, height)];
        const intptr_t base = intptr_t(y) * rowStride;
        const uint8_t* in = source + base * kRgba8TexelBytes;
        uint8_t* out = destination + base * kRgba8TexelBytes;
        const uint32_t* chart = kInChart ? chartIds + base : nullptr;
        std::memcpy(out, in, size_t(width) * kRgba8TexelBytes);
        // The sole column needs its own list; those for the first and last column would reach
        // outside the image.
        if (width == 1)
        {
            DilateTexel<kInChart>(in, out, row[kAxisOnly], chart);
            continue;
        }
        DilateTexel<kInChart>(in, out, row[kAxisFirst], chart);
        const OffsetList& inner = row[kAxisInner];
        for (int32_t x = 1; x < width - 1; ++x)
            DilateTexel<kInChart>(in + x * kRgba8TexelBytes, out + x * kRgba8TexelBytes, inner,
                                  kInChart ? chart + x : nullptr);
        // At width 2 the inner loop is empty and this is texel 1, so the first and last lists
        // cover the row between them.
        const int32_t last = width - 1;
        DilateTexel<kInChart>(in + last * kRgba8TexelBytes, out + last * kRgba8TexelBytes, row[kAxisLast],
                              kInChart ? chart + last : nullptr);
    }
}

// Two zeroed scratch buffers, on the stack when small.
class ScratchPair
{
public:
    // bytes is the size of one buffer. Up to 1024 bytes, such as a 16 x 16 image, both come from
    // the members; above that one heap block holds the two halves.
    explicit ScratchPair(size_t bytes) : m_Bytes(bytes)
    {
        if (bytes <= size_t(kStackScratchBytes))
        {
            m_A = m_StackA;
            m_B = m_StackB;
        }
        else
        {
            m_Heap = static_cast<uint8_t*>(
                AllocateTaggedWithFlags(uint32_t(bytes * 2), 16, MemoryCategory::Temporary,
                                        kAllocateNullOnFailure, __FILE__, __LINE__));
            if (m_Heap)
            {
                m_A = m_Heap;
                m_B = m_Heap + bytes;
            }
        }
        if (m_A)
        {
            std::memset(m_A, 0, bytes);
            std::memset(m_B, 0, bytes);
        }
    }
    ~ScratchPair()
    {
        // Freed through m_Heap because m_A and m_B may have been swapped, after which m_A points
        // to the middle of the block.
        if (m_Heap)
            FreeTagged(m_Heap, MemoryCategory::Temporary);
    }
    // A copy would share the heap block, or point into the other object's stack arrays.
    ScratchPair(const ScratchPair&) = delete;
    ScratchPair& operator=(const ScratchPair&) = delete;

    bool Ok() const { return m_A != nullptr; }
    // Returned by reference so that the swap done by a dilation pass changes the members
    // themselves.
    uint8_t*& A() { return m_A; }
    uint8_t*& B() { return m_B; }

private:
    size_t m_Bytes;
    uint8_t* m_A = nullptr;
    uint8_t* m_B = nullptr;
    uint8_t* m_Heap = nullptr;
    alignas(16) uint8_t m_StackA[kStackScratchBytes];
    alignas(16) uint8_t m_StackB[kStackScratchBytes];
};
} // namespace image_dilation_detail

void AverageByAlpha(const uint8_t* centre, uint8_t* destination, const int32_t* offsets, int32_t count)
{
    image_dilation_detail::AverageNeighbours<false>(centre, destination, offsets, count, nullptr);
}

// centreChart points to the centre texel's own id within the chart map, and the offsets are
// applied to it as they are to the pixels.
void AverageByAlphaInChart(const uint8_t* centre, uint8_t* destination, const int32_t* offsets, int32_t count,
                           const uint32_t* centreChart)
{
    image_dilation_detail::AverageNeighbours<true>(centre, destination, offsets, count, centreChart);
}

// The pointers are swapped even for an empty image, so after the call source names the newest
// result and can go straight into another pass.
void DilateRgba8Pass(uint8_t*& source, uint8_t*& destination, int32_t width, int32_t height,
                     int32_t rowStride, const uint32_t* chartIds)
{
    if (width > 0 && height > 0)
    {
        if (chartIds)
            image_dilation_detail::DilateRows<true>(source, destination, width, height, rowStride, chartIds);
        else
            image_dilation_detail::DilateRows<false>(source, destination, width, height, rowStride, nullptr);
    }
    uint8_t* swap = source;
    source = destination;
    destination = swap;
}

// Sizes round up, and an odd last row or column is averaged with itself: at width 5 the third
// output texel takes column 4 twice. The mean is a plain one that drops the fraction and counts
// transparent texels too.
void ReduceRgba8Box2x2(uint8_t* buffer, int32_t width, int32_t height, int32_t rowStride)
{
    const int32_t outWidth = (width + 1) / 2;
    const int32_t outHeight = (height + 1) / 2;
    const int32_t outStride = (rowStride + 1) / 2;
    for (int32_t y = 0; y < outHeight; ++y)
    {
        const int32_t y0 = 2 * y;
        const int32_t y1 = y0 + 1 < height ? y0 + 1 : y0;
        const uint8_t* row0 = buffer + intptr_t(y0) * rowStride * kRgba8TexelBytes;
        const uint8_t* row1 = buffer + intptr_t(y1) * rowStride * kRgba8TexelBytes;
        uint8_t* out = buffer + intptr_t(y) * outStride * kRgba8TexelBytes;
        for (int32_t x = 0; x < outWidth; ++x)
        {
            const int32_t x0 = 2 * x * kRgba8TexelBytes;
            const int32_t x1 = 2 * x + 1 < width ? x0 + kRgba8TexelBytes : x0;
            uint8_t texel[kRgba8TexelBytes];
            for (int32_t c = 0; c < kRgba8TexelBytes; ++c)
                texel[c] =
                    uint8_t((uint32_t(row0[x0 + c]) + row0[x1 + c] + row1[x0 + c] + row1[x1 + c]) >> 2);
            // Every source of this and the later texels lies at or after this
            // position, so writing here loses nothing still to be read.
            std::memcpy(out + x * kRgba8TexelBytes, texel, kRgba8TexelBytes);
        }
    }
}

// The output needs room for the reduced size, rounded up at each step: 5 x 3 with two reductions
// becomes 3 x 2, then 2 x 1, or 8 bytes. It stays untouched when the image is empty or no scratch
// memory is had.
void DilateAndReduce(const ImageRef& image, int32_t reductions, int32_t dilationPasses, uint8_t* output,
                     const uint32_t* chartIds)
{
    int32_t width = image.GetWidth();
    int32_t height = image.GetHeight();
    if (!output || !image.HasData() || width <= 0 || height <= 0)
        return;
    const size_t bytes = size_t(width) * size_t(height) * kRgba8TexelBytes;
    image_dilation_detail::ScratchPair scratch(bytes);
    if (!scratch.Ok())
        return;
    // References to the pair's pointers: each pass swaps them, so a names the latest result
    // whether the number of passes is odd or even.
    uint8_t*& a = scratch.A();
    uint8_t*& b = scratch.B();
    const size_t rowBytes = size_t(width) * kRgba8TexelBytes;
    for (int32_t y = 0; y < height; ++y)
        std::memcpy(a + y * rowBytes, image.GetRowPtr(y), rowBytes);

    // Starts equal to the width and is halved by the same rule, so the rows stay packed and one
    // memcpy can deliver the result.
    int32_t stride = width;
    for (int32_t pass = 0; pass < dilationPasses; ++pass)
        DilateRgba8Pass(a, b, width, height, stride, chartIds);
    for (int32_t step = 0; step < reductions; ++step)
    {
        ReduceRgba8Box2x2(a, width, height, stride);
        width = (width + 1) / 2;
        height = (height + 1) / 2;
        stride = (stride + 1) / 2;
    }
    std::memcpy(output, a, size_t(width) * size_t(height) * kRgba8TexelBytes);
}

// Without postProcess the reductions, passes and chart ids are ignored, and the output must hold
// the full-size image at four bytes per texel.
void ProcessCapturedImage(const Image& image, uint8_t* output, int32_t reductions, int32_t dilationPasses,
                          bool postProcess, const uint32_t* chartIds)
{
    if (!output || !image.HasData())
        return;
    if (!postProcess)
    {
        const size_t rowBytes = size_t(image.GetWidth()) * kRgba8TexelBytes;
        for (int32_t y = 0; y < image.GetHeight(); ++y)
            std::memcpy(output + y * rowBytes, image.GetRowPtr(y), rowBytes);
        return;
    }
    Image copy;
    copy.CopyFrom(image, true);
    DilateAndReduce(copy, reductions, dilationPasses, output, chartIds);
    copy.FreeData();
}
