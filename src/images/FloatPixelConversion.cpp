/*
 * Converts and scales images row by row when at least one side has float or half channels. Each
 * format is described by a compile-time layout, and FloatRow is instantiated for pairs of layouts,
 * so choosing a conversion comes down to reading a function pointer from a table by format slot.
 * ConvertFloatImage uses one kernel between two float formats and goes through A8R8G8B8 bytes when
 * one side is an integer format. The half kernels read g_ImageTables, so InitImageTables has to
 * run before a converter or scaler obtained here works on halves.
 */
#include "images/FloatPixelConversion.h"

#include "core/log/LogMessage.h"
#include "images/HalfConversion.h"
#include "images/ImageConversion.h"
#include "images/PixelKernels.h"
#include "math/HalfFloat.h"

#include <algorithm>
#include <cstring>
#include <array>
#include <tuple>
#include <utility>

namespace
{

// Selects the load and store code at compile time. Byte occurs only in the ARGB8 bridge layout;
// the eight formats of the family use Half or Float.
enum class Element
{
    Byte,
    Half,
    Float,
};

// A layout: the element kind and, for R, G, B, A, the element index of the
// channel in the pixel (-1 when absent).
template <Element E, int R, int G, int B, int A, int Count> struct Layout
{
    static constexpr Element kElement = E;
    // Indices count elements, not bytes, so users multiply by kElementBytes. In A32R32G32B32F red
    // has index 1 and therefore starts at byte 4.
    static constexpr int kOffsets[4] = {R, G, B, A};
    static constexpr int kElementBytes = E == Element::Byte ? 1 : E == Element::Half ? 2 : 4;
    static constexpr int kBytes = kElementBytes * Count;
};

using R32F = Layout<Element::Float, 0, -1, -1, -1, 1>;
using R32G32F = Layout<Element::Float, 0, 1, -1, -1, 2>;
using R32G32B32F = Layout<Element::Float, 0, 1, 2, -1, 3>;
using R32G32B32A32F = Layout<Element::Float, 0, 1, 2, 3, 4>;
using A32R32G32B32F = Layout<Element::Float, 1, 2, 3, 0, 4>;
using R16F = Layout<Element::Half, 0, -1, -1, -1, 1>;
using R16G16F = Layout<Element::Half, 0, 1, -1, -1, 2>;
using R16G16B16A16F = Layout<Element::Half, 0, 1, 2, 3, 4>;
// The bridge's side: bytes A, R, G, B.
using ARGB8 = Layout<Element::Byte, 1, 2, 3, 0, 4>;

// The position in this array is the format's slot, and the same slot indexes the Layouts tuple and
// the three kernel tables. The array and the tuple must keep the same order, or a format would get
// a kernel built for another layout.
constexpr TextureFormat kFloatFormats[8] = {kTexFormatR32F,        kTexFormatR32G32F, kTexFormatR32G32B32F,
                                            kTexFormatR32G32B32A32F, kTexFormatA32R32G32B32F, kTexFormatR16F,
                                            kTexFormatR16G16F,     kTexFormatR16G16B16A16F};

int FloatSlotOf(TextureFormat format)
{
    for (int i = 0; i < 8; ++i)
    {
        if (kFloatFormats[i] == format)
            return i;
    }
    return -1;
}

template <Element E> inline float ReadAsFloat(const uint8_t* p)
{
    if constexpr (E == Element::Byte)
        return float(p[0]) * kByteToFloatScale;
    else if constexpr (E == Element::Half)
    {
        // Going through memcpy puts no alignment demand on the pixel pointer.
        uint16_t h;
        std::memcpy(&h, p, 2);
        return HalfToFloat(h);
    }
    else
    {
        float f;
        std::memcpy(&f, p, 4);
        return f;
    }
}

template <Element E> inline void WriteFromFloat(uint8_t* p, float value)
{
    if constexpr (E == Element::Byte)
    {
        // Clamped to 0..fill (a NaN becomes 0), scaled, rounded.
        const float clamped = value > 0.0f ? (value < kFloatFillValue ? value : kFloatFillValue) : 0.0f;
        // With the rounding term 0.5 becomes 127.5 + 0.5 = 128, and 1.0 becomes 255.5, which
        // truncates to 255, so the clamped range cannot pass the byte's maximum.
        p[0] = uint8_t(uint32_t(clamped * kFloatToByteScale + kFloatToByteRounding) & 0xFF);
    }
    else if constexpr (E == Element::Half)
    {
        const uint16_t h = FloatToHalf(value);
        std::memcpy(p, &h, 2);
    }
    else
        std::memcpy(p, &value, 4);
}

// Stores full intensity for a channel the source lacks. The half value comes from the image
// tables, so it is only there once they have been built.
template <Element E> inline void WriteFill(uint8_t* p)
{
    if constexpr (E == Element::Byte)
        p[0] = 255;
    else if constexpr (E == Element::Half)
        std::memcpy(p, &g_ImageTables.halfOne, 2);
    else
        std::memcpy(p, &kFloatFillValue, 4);
}

// Walks the four channels of each pixel by name rather than by position. From R32F to
// R16G16B16A16F, red is converted and green, blue and alpha get the fill. Source and destination
// must not overlap, since pixels are written forwards and may be wider than those read.
template <class S, class D> void FloatRow(const PixelRowJob& job)
{
    const auto* src = static_cast<const uint8_t*>(job.source);
    auto* dst = static_cast<uint8_t*>(job.destination);
    for (uint32_t i = 0; i < job.count; ++i)
    {
        const uint8_t* from = src + size_t(i) * S::kBytes;
        uint8_t* to = dst + size_t(i) * D::kBytes;
        for (int c = 0; c < 4; ++c)
        {
            if (D::kOffsets[c] < 0)
                continue;
            uint8_t* out = to + D::kOffsets[c] * D::kElementBytes;
            // The element offsets depend on the loop variable, so this test is an ordinary one,
            // while the element kinds are compared at compile time. Equal kinds copy the bits
            // unchanged, which keeps NaN payloads and avoids a needless rounding.
            if (S::kOffsets[c] < 0)
                WriteFill<D::kElement>(out);
            else if constexpr (S::kElement == D::kElement)
                std::memcpy(out, from + S::kOffsets[c] * S::kElementBytes, D::kElementBytes);
            else
                WriteFromFloat<D::kElement>(out, ReadAsFloat<S::kElement>(from + S::kOffsets[c] * S::kElementBytes));
        }
    }
}

using Layouts = std::tuple<R32F, R32G32F, R32G32B32F, R32G32B32A32F, A32R32G32B32F, R16F, R16G16F, R16G16B16A16F>;

// Flattens the 8 by 8 pairs with the source as the high part of the index. Entry 11 is 1 * 8 + 3,
// so it converts R32G32F to R32G32B32A32F. MakeFloatRowConverter computes its index the same way.
template <size_t... I> constexpr auto MakeRowTable(std::index_sequence<I...>)
{
    return std::array<PixelKernel, sizeof...(I)>{
        &FloatRow<std::tuple_element_t<I / 8, Layouts>, std::tuple_element_t<I % 8, Layouts>>...};
}
template <size_t... I> constexpr auto MakeFromHubTable(std::index_sequence<I...>)
{
    return std::array<PixelKernel, sizeof...(I)>{&FloatRow<ARGB8, std::tuple_element_t<I, Layouts>>...};
}
template <size_t... I> constexpr auto MakeToHubTable(std::index_sequence<I...>)
{
    return std::array<PixelKernel, sizeof...(I)>{&FloatRow<std::tuple_element_t<I, Layouts>, ARGB8>...};
}

constexpr auto kFloatRowTable = MakeRowTable(std::make_index_sequence<64>());
constexpr auto kFromHubTable = MakeFromHubTable(std::make_index_sequence<8>());
constexpr auto kToHubTable = MakeToHubTable(std::make_index_sequence<8>());

// The bilinear formula in double precision, rounded to float at each stage.
inline float Bilinear(double a, double b, double c, double d, double fx, double fy)
{
    // Blends along x on both rows first, then along y. With a = 0, b = 1 and fx = 0.25 the top
    // value is 0.25. The order of the stages affects the rounding, because each one narrows to
    // float.
    const float top = float(b * fx + a * (1.0 - fx));
    const float bottom = float(d * fx + c * (1.0 - fx));
    return float(double(top) * (1.0 - fy) + double(bottom) * fy);
}

// Filters one destination row from two source rows. Channels are treated alike, so only their
// number and element kind matter, not which colour each one holds.
template <Element E, int Channels> void FloatScaleRow(const PixelRowJob& job)
{
    constexpr int kElementBytes = E == Element::Half ? 2 : 4;
    constexpr int kPixelBytes = kElementBytes * Channels;
    const auto* upper = static_cast<const uint8_t*>(job.source);
    const auto* lower = static_cast<const uint8_t*>(job.secondSource);
    auto* dst = static_cast<uint8_t*>(job.destination);
    const double fy = job.yWeight;
    uint32_t x = job.xPosition;
    for (uint32_t i = 0; i < job.count; ++i, x += job.xStep)
    {
        // The position is 16.16 fixed point: 0x18000 gives pixel 1 and a fraction of 0.5. Only the
        // right neighbour is checked against the row's length, so the start and step must keep c
        // itself inside the row.
        const uint32_t c = x >> 16;
        // The neighbour past the row's end counts as a zero (the zeroed tail
        // of an image) without being read: a view may end right at its
        // memory's end. Repeating pixel c instead would turn an infinity
        // there into 0 x infinity = NaN.
        const bool hasNext = c + 1 < job.sourceCount;
        // Dividing by a power of two is exact in double, so the weight carries no error of its
        // own.
        const double fx = double(x & 0xFFFF) * (1.0 / 65536.0);
        for (int k = 0; k < Channels; ++k)
        {
            const size_t at = size_t(k) * kElementBytes;
            const float a = ReadAsFloat<E>(upper + c * kPixelBytes + at);
            const float b = hasNext ? ReadAsFloat<E>(upper + (c + 1) * kPixelBytes + at) : 0.0f;
            const float p = ReadAsFloat<E>(lower + c * kPixelBytes + at);
            const float q = hasNext ? ReadAsFloat<E>(lower + (c + 1) * kPixelBytes + at) : 0.0f;
            const float value = Bilinear(a, b, p, q, fx, fy);
            uint8_t* out = dst + size_t(i) * kPixelBytes + at;
            if constexpr (E == Element::Half)
            {
                // Scaled halves are truncated, unlike the halves FloatRow writes, which are
                // rounded by FloatToHalf.
                const uint16_t h = FloatToHalfTruncating(value);
                std::memcpy(out, &h, 2);
            }
            else
                std::memcpy(out, &value, 4);
        }
    }
}

} // namespace

bool IsFloatImageFormat(TextureFormat format)
{
    return FloatSlotOf(format) >= 0;
}

// Both four-channel float formats share one scaler, since the position of alpha has no effect on
// the filter. A format outside the family yields null, which the caller has to test.
PixelKernel GetFloatScaler(TextureFormat format)
{
    switch (format)
    {
    case kTexFormatR32F:
        return &FloatScaleRow<Element::Float, 1>;
    case kTexFormatR32G32F:
        return &FloatScaleRow<Element::Float, 2>;
    case kTexFormatR32G32B32F:
        return &FloatScaleRow<Element::Float, 3>;
    case kTexFormatR32G32B32A32F:
    case kTexFormatA32R32G32B32F:
        return &FloatScaleRow<Element::Float, 4>;
    case kTexFormatR16F:
        return &FloatScaleRow<Element::Half, 1>;
    case kTexFormatR16G16F:
        return &FloatScaleRow<Element::Half, 2>;
    case kTexFormatR16G16B16A16F:
        return &FloatScaleRow<Element::Half, 4>;
    default:
        return nullptr;
    }
}

// An empty converter means that one of the formats is outside the family.
RowConverter MakeFloatRowConverter(TextureFormat source, TextureFormat destination)
{
    const int from = FloatSlotOf(source), to = FloatSlotOf(destination);
    if (from < 0 || to < 0)
        return RowConverter();
    return RowConverter(kFloatRowTable[size_t(from * 8 + to)]);
}

// Builds one stage when the source already is A8R8G8B8, otherwise two: the integer kernel writes
// bridge pixels and the hub kernel reads them. Each channel passes through a byte, so the float
// result has at most 256 distinct levels.
RowConverter MakeIntegerToFloatConverter(TextureFormat source, TextureFormat destination)
{
    const int to = FloatSlotOf(destination);
    if (to < 0)
        return RowConverter();
    if (source == kTexFormatA8R8G8B8)
        return RowConverter(kFromHubTable[size_t(to)]);
    PixelKernel first = GetIntegerPixelKernel(source, kTexFormatA8R8G8B8, kPixelKernelConvert);
    if (!first)
        return RowConverter();
    // The last argument equals ARGB8::kBytes, the size of a pixel handed from the first stage to
    // the second.
    return RowConverter(first, kFromHubTable[size_t(to)], 4);
}

// The mirror of the integer-to-float case, with the hub kernel first. Float values are clamped to
// 0..1 when they enter the bridge, whatever the destination format.
RowConverter MakeFloatToIntegerConverter(TextureFormat source, TextureFormat destination)
{
    const int from = FloatSlotOf(source);
    if (from < 0)
        return RowConverter();
    if (destination == kTexFormatA8R8G8B8)
        return RowConverter(kToHubTable[size_t(from)]);
    PixelKernel second = GetIntegerPixelKernel(kTexFormatA8R8G8B8, destination, kPixelKernelConvert);
    if (!second)
        return RowConverter();
    return RowConverter(kToHubTable[size_t(from)], second, 4);
}

void ScaleFloatImage(const ImageRef& source, const ImageRef& destination)
{
    if (source.GetFormat() != destination.GetFormat())
    {
        LogMessage("Float images can only be scaled between images of the same format", 0, __FILE__, __LINE__, 1);
        return;
    }
    PixelKernel scaler = GetFloatScaler(source.GetFormat());
    // These checks come before the step computation, so the loop below works only on images with
    // pixels and accepted sizes.
    if (!scaler || !source.HasData() || !destination.HasData() || !CheckScalingSizes(source, destination))
        return;
    // Needed here as well as in ConvertFloatImage, because this function can be called directly
    // and the half scalers read the tables.
    InitImageTables();
    const int32_t sh = source.GetHeight();
    const ScaleSteps xs = ComputeBilinearSteps(source.GetWidth(), destination.GetWidth());
    const ScaleSteps ys = ComputeBilinearSteps(sh, destination.GetHeight());
    for (int32_t r = 0; r < destination.GetHeight(); ++r)
    {
        // Yields the two source rows to blend and the fixed-point position whose low 16 bits say
        // how far to lean towards the lower one.
        const SourceRowPair rows = GetSourceRows(ys, r, sh);
        const uint32_t y = rows.y;
        PixelRowJob job;
        job.destination = destination.GetRowPtr(r);
        job.source = source.GetRowPtr(rows.upper);
        job.secondSource = source.GetRowPtr(rows.lower);
        job.count = uint32_t(destination.GetWidth());
        job.xPosition = xs.start;
        job.xStep = xs.step;
        job.yFraction = y & 0xFFFF;
        // The same fraction as yFraction in float form, and the one FloatScaleRow reads. A
        // fraction of 0x4000 gives 0.25, so the lower row contributes a quarter.
        job.yWeight = float(y & 0xFFFF) * (1.0f / 65536.0f);
        // Lets the scaler see where the row ends, so that it does not read a neighbour beyond it.
        job.sourceCount = uint32_t(source.GetWidth());
        scaler(job);
    }
}

void ConvertFloatImage(const ImageRef& source, const ImageRef& destination, int32_t mode)
{
    InitImageTables();
    if (!source.HasData() || !destination.HasData())
        return;
    const bool sizesDiffer =
        source.GetWidth() != destination.GetWidth() || source.GetHeight() != destination.GetHeight();
    // With equal sizes, or with another mode, the rows are converted without any filtering.
    const bool scale = sizesDiffer && (mode == kImageScaleNearest || mode == kImageScaleBilinear);
    const bool sourceFloat = IsFloatImageFormat(source.GetFormat());
    const bool destinationFloat = IsFloatImageFormat(destination.GetFormat());
    if (sourceFloat && destinationFloat)
    {
        if (scale)
            ScaleFloatImage(source, destination);
        else
        {
            RowConverter converter = MakeFloatRowConverter(source.GetFormat(), destination.GetFormat());
            ConvertImageRows(converter, source, destination);
        }
        return;
    }
    // Pairs of integer formats are not handled here and leave the destination untouched.
    if (!sourceFloat && !destinationFloat)
        return;
    // One side integer: through A8R8G8B8, and any scaling runs in the float
    // format on a temporary image, after the conversion when the source is
    // integer and before it when the source is float.
    RowConverter converter = sourceFloat
                                 ? MakeFloatToIntegerConverter(source.GetFormat(), destination.GetFormat())
                                 : MakeIntegerToFloatConverter(source.GetFormat(), destination.GetFormat());
    // Testing the converter and the sizes before creating the temporary image avoids an allocation
    // that could not be used.
    if (converter.IsEmpty())
        return;
    if (!scale)
    {
        ConvertImageRows(converter, source, destination);
        return;
    }
    if (!CheckScalingSizes(source, destination))
        return;
    // The temporary has the size of the integer side and the format of the float side. A 64x64
    // float source going to a 32x32 integer image is scaled into a 32x32 float temporary and then
    // converted; in the other direction the temporary keeps the source's size.
    const ImageRef& sized = sourceFloat ? destination : source;
    Image temporary(sized.GetWidth(), sized.GetHeight(),
                    sourceFloat ? source.GetFormat() : destination.GetFormat());
    if (sourceFloat)
    {
        ScaleFloatImage(source, temporary);
        ConvertImageRows(converter, temporary, destination);
    }
    else
    {
        ConvertImageRows(converter, source, temporary);
        ScaleFloatImage(temporary, destination);
    }
}
