/*
 * Converts rows of pixels between integer formats. Each Format struct reads a pixel into a common
 * hub word and writes one back out; ConvertRow joins a reader and a writer into a loop, and a
 * table indexed by source and destination slot holds the resulting kernels.
 * MakeIntegerRowConverter takes the direct kernel or chains two through A8R8G8B8, and
 * RowConverter::Run drives them row by row. The two-step form writes to a buffer kept in the
 * converter, so two runs must not use one converter at the same time.
 */
#include "images/PixelConversion.h"

#include "core/memory/Allocation.h"
#include "images/ImageTables.h"
#include "images/PixelAccess.h"
#include "images/PixelKernels.h"

#include <algorithm>
#include <cstring>
#include <utility>

// Every integer conversion is defined as source -> A8R8G8B8 -> destination.
// The direct kernels compose the two halves at compile time, so they give the
// hub path's bytes by construction. The hub pixel is held as the little-endian
// word of its bytes A, R, G, B: A in bits 0..7, R 8..15, G 16..23, B 24..31.

namespace
{

inline uint32_t Hub(uint32_t a, uint32_t r, uint32_t g, uint32_t b)
{
    return a | (r << 8) | (g << 16) | (b << 24);
}
inline uint32_t HubA(uint32_t h)
{
    return h & 0xFF;
}
inline uint32_t HubR(uint32_t h)
{
    return (h >> 8) & 0xFF;
}
inline uint32_t HubG(uint32_t h)
{
    return (h >> 16) & 0xFF;
}
inline uint32_t HubB(uint32_t h)
{
    return h >> 24;
}

struct FormatA8
{
    static constexpr int kBytes = 1;
    static uint32_t Read(const uint8_t* p) { return p[0]; }
    static void Write(uint8_t* p, uint32_t h) { p[0] = uint8_t(HubA(h)); }
};
// Grey goes to all three colour channels with opaque alpha: the factor 0x01010100 copies the byte
// into bits 8 to 31, so 0x40 reads as 0x404040FF. Writing loses alpha.
struct FormatL8
{
    static constexpr int kBytes = 1;
    static uint32_t Read(const uint8_t* p) { return 0xFFu | uint32_t(p[0]) * 0x01010100u; }
    static void Write(uint8_t* p, uint32_t h) { p[0] = ComputeLuminance(HubR(h), HubG(h), HubB(h)); }
};
struct FormatA4R4G4B4
{
    static constexpr int kBytes = 2;
    static uint32_t Read(const uint8_t* p)
    {
        const uint32_t w = Load16(p);
        // Multiplying a nibble by 17 repeats it in both halves of the byte, so 10 becomes 170
        // (0xAA) and 15 becomes 255. Write keeps the upper nibble, 170 >> 4 = 10, so a 4-bit value
        // survives the round trip.
        return Hub((w >> 12) * 17, ((w >> 8) & 15) * 17, ((w >> 4) & 15) * 17, (w & 15) * 17);
    }
    static void Write(uint8_t* p, uint32_t h)
    {
        Store16(p, ((HubA(h) >> 4) << 12) | ((HubR(h) >> 4) << 8) | ((HubG(h) >> 4) << 4) | (HubB(h) >> 4));
    }
};
struct FormatR4G4B4A4
{
    static constexpr int kBytes = 2;
    static uint32_t Read(const uint8_t* p)
    {
        const uint32_t w = Load16(p);
        return Hub((w & 15) * 17, (w >> 12) * 17, ((w >> 8) & 15) * 17, ((w >> 4) & 15) * 17);
    }
    static void Write(uint8_t* p, uint32_t h)
    {
        Store16(p, ((HubR(h) >> 4) << 12) | ((HubG(h) >> 4) << 8) | ((HubB(h) >> 4) << 4) | (HubA(h) >> 4));
    }
};
struct FormatR5G6B5
{
    static constexpr int kBytes = 2;
    static uint32_t Read(const uint8_t* p)
    {
        const uint32_t w = Load16(p);
        const uint32_t r = w >> 11, g = (w >> 5) & 63, b = w & 31;
        // The top bits of each channel fill its empty low bits so that full scale reaches 255: red
        // 16 gives 128 | 4 = 132, and 31 gives 248 | 7 = 255. The format has no alpha, hence the
        // constant 255.
        return Hub(255, (r << 3) | (r >> 2), (g << 2) | (g >> 4), (b << 3) | (b >> 2));
    }
    static void Write(uint8_t* p, uint32_t h)
    {
        Store16(p, ((HubR(h) >> 3) << 11) | ((HubG(h) >> 2) << 5) | (HubB(h) >> 3));
    }
};
struct FormatR8G8B8
{
    static constexpr int kBytes = 3;
    static uint32_t Read(const uint8_t* p) { return Hub(255, p[0], p[1], p[2]); }
    static void Write(uint8_t* p, uint32_t h)
    {
        p[0] = uint8_t(HubR(h));
        p[1] = uint8_t(HubG(h));
        p[2] = uint8_t(HubB(h));
    }
};
struct FormatR8G8B8Alt
{
    static constexpr int kBytes = 3;
    static uint32_t Read(const uint8_t* p) { return Hub(255, p[2], p[1], p[0]); }
    static void Write(uint8_t* p, uint32_t h)
    {
        p[0] = uint8_t(HubB(h));
        p[1] = uint8_t(HubG(h));
        p[2] = uint8_t(HubR(h));
    }
};
struct FormatA8R8G8B8
{
    static constexpr int kBytes = 4;
    // The hub word is this format's own memory word, so reading and writing change nothing; that
    // is what lets it serve as the intermediate row.
    static uint32_t Read(const uint8_t* p) { return Load32(p); }
    static void Write(uint8_t* p, uint32_t h) { Store32(p, h); }
};
// Bytes R, G, B, A: the word rotated by one byte.
struct FormatR8G8B8A8
{
    static constexpr int kBytes = 4;
    static uint32_t Read(const uint8_t* p)
    {
        const uint32_t w = Load32(p);
        // On load alpha sits in bits 24..31; the left shift moves R, G and B up one byte and the
        // right shift drops alpha into bits 0..7. The word 0x44332211 becomes 0x33221144.
        return (w << 8) | (w >> 24);
    }
    static void Write(uint8_t* p, uint32_t h) { Store32(p, (h >> 8) | (h << 24)); }
};
// Bytes B, G, R, A: the hub's bytes reversed, both ways.
struct FormatB8G8R8A8
{
    static constexpr int kBytes = 4;
    static uint32_t Read(const uint8_t* p) { return __builtin_bswap32(Load32(p)); }
    static void Write(uint8_t* p, uint32_t h) { Store32(p, __builtin_bswap32(h)); }
};
// Bytes A, B, G, R: the second and fourth bytes exchanged, both ways.
struct Format1000
{
    static constexpr int kBytes = 4;
    // The exchange is its own inverse, so Read and Write share it: 0x44332211 becomes 0x22334411,
    // and a second pass restores it.
    static uint32_t Swap(uint32_t w) { return (w & 0x00FF00FFu) | ((w & 0x0000FF00u) << 16) | ((w >> 16) & 0xFF00u); }
    static uint32_t Read(const uint8_t* p) { return Swap(Load32(p)); }
    static void Write(uint8_t* p, uint32_t h) { Store32(p, Swap(h)); }
};

// Reader and writer are fixed at compile time, so no format test runs per pixel. Neither row needs
// alignment, as the wider accesses go through memcpy.
template <class S, class D> void ConvertRow(const PixelRowJob& job)
{
    const auto* src = static_cast<const uint8_t*>(job.source);
    auto* dst = static_cast<uint8_t*>(job.destination);
    for (uint32_t i = 0; i < job.count; ++i)
        D::Write(dst + size_t(i) * D::kBytes, S::Read(src + size_t(i) * S::kBytes));
}

template <int Bytes> void CopyRow(const PixelRowJob& job)
{
    std::memcpy(job.destination, job.source, size_t(job.count) * Bytes);
}

// Slots of the table, in this order.
constexpr TextureFormat kSlots[] = {kTexFormatA8,        kImageFormatL8,     kTexFormatA4R4G4B4, kTexFormatR8G8B8,
                                    kTexFormatR8G8B8A8,  kTexFormatA8R8G8B8, kTexFormatR5G6B5,   kTexFormatR8G8B8Alt,
                                    kTexFormatR4G4B4A4, kTexFormatB8G8R8A8, kImageFormat1000};
// Sizes both sides of the conversion table: a new format needs an entry in kSlots, this count
// raised, and a row and a column at the same position.
constexpr int kSlotCount = 11;

// The index serves as the row for a source and as the column for a destination; -1 means that the
// format is not in the table.
int SlotOf(TextureFormat format)
{
    for (int i = 0; i < kSlotCount; ++i)
    {
        if (kSlots[i] == format)
            return i;
    }
    return -1;
}

using A8 = FormatA8;
using L8 = FormatL8;
using A4 = FormatA4R4G4B4;
using RGB = FormatR8G8B8;
using RGBA = FormatR8G8B8A8;
using ARGB = FormatA8R8G8B8;
using R565 = FormatR5G6B5;
using BGR = FormatR8G8B8Alt;
using R4A4 = FormatR4G4B4A4;
using BGRA = FormatB8G8R8A8;
using ABGR = Format1000;

// Every instantiation has the same function type, so a kernel put in the wrong cell still
// compiles: S must match the row and D the column.
#define K(S, D) &ConvertRow<S, D>
// Rows: source slot; columns: destination slot. A format to itself copies; an
// empty cell runs through the hub.
const PixelKernel kConversionTable[kSlotCount][kSlotCount] = {
    // A8       L8          A4R4G4B4    R8G8B8     R8G8B8A8    A8R8G8B8    R5G6B5      R8G8B8Alt   R4G4B4A4     B8G8R8A8    1000
    {&CopyRow<1>, nullptr, nullptr, nullptr, nullptr, K(A8, ARGB), nullptr, nullptr, nullptr, nullptr, nullptr},
    {nullptr, &CopyRow<1>, K(L8, A4), K(L8, RGB), nullptr, K(L8, ARGB), K(L8, R565), K(L8, BGR), nullptr, nullptr, nullptr},
    {nullptr, K(A4, L8), &CopyRow<2>, K(A4, RGB), nullptr, K(A4, ARGB), K(A4, R565), nullptr, nullptr, K(A4, BGRA), K(A4, ABGR)},
    {nullptr, K(RGB, L8), K(RGB, A4), &CopyRow<3>, nullptr, K(RGB, ARGB), K(RGB, R565), nullptr, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, &CopyRow<4>, K(RGBA, ARGB), nullptr, nullptr, nullptr, nullptr, nullptr},
    {K(ARGB, A8), K(ARGB, L8), K(ARGB, A4), K(ARGB, RGB), K(ARGB, RGBA), &CopyRow<4>, K(ARGB, R565), K(ARGB, BGR), K(ARGB, R4A4), K(ARGB, BGRA), K(ARGB, ABGR)},
    {nullptr, K(R565, L8), K(R565, A4), K(R565, RGB), nullptr, K(R565, ARGB), &CopyRow<2>, K(R565, BGR), nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr, K(BGR, ARGB), nullptr, &CopyRow<3>, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr, K(R4A4, ARGB), nullptr, nullptr, &CopyRow<2>, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr, K(BGRA, ARGB), nullptr, nullptr, nullptr, &CopyRow<4>, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr, K(ABGR, ARGB), nullptr, nullptr, nullptr, nullptr, &CopyRow<4>},
};
#undef K

} // namespace

bool IsIntegerConversionFormat(TextureFormat format)
{
    return SlotOf(format) >= 0;
}

PixelKernel GetIntegerPixelKernel(TextureFormat source, TextureFormat destination, int32_t kind)
{
    if (kind == kPixelKernelNearest)
        return GetNearestScaler(GetTextureFormatBytesPerPixel(source));
    if (kind == kPixelKernelBilinear)
        return GetIntegerBilinearScaler(source);
    // Any other kind ends up here as a conversion. Null can mean an unlisted format or an empty
    // cell.
    const int from = SlotOf(source);
    const int to = SlotOf(destination);
    if (from < 0 || to < 0)
        return nullptr;
    return kConversionTable[from][to];
}

RowConverter MakeIntegerRowConverter(TextureFormat source, TextureFormat destination)
{
    if (PixelKernel direct = GetIntegerPixelKernel(source, destination, kPixelKernelConvert))
        return RowConverter(direct);
    // The A8R8G8B8 row and column of the table have no empty cell, so both halves exist whenever
    // both formats are listed. R8G8B8A8 to R5G6B5, for example, has no direct cell and runs as
    // R8G8B8A8 to A8R8G8B8, then A8R8G8B8 to R5G6B5.
    PixelKernel first = GetIntegerPixelKernel(source, kTexFormatA8R8G8B8, kPixelKernelConvert);
    PixelKernel second = GetIntegerPixelKernel(kTexFormatA8R8G8B8, destination, kPixelKernelConvert);
    if (!first || !second)
        return RowConverter();
    return RowConverter(first, second, 4);
}

RowConverter::RowConverter(PixelKernel direct) : m_First(direct) {}

RowConverter::RowConverter(PixelKernel first, PixelKernel second, int32_t intermediateBytesPerPixel)
    : m_TwoStep(true), m_First(first), m_Second(second), m_IntermediateBytes(intermediateBytesPerPixel)
{
}

RowConverter::~RowConverter()
{
    ReleaseBuffer();
}

RowConverter::RowConverter(RowConverter&& other) noexcept
{
    *this = std::move(other);
}

RowConverter& RowConverter::operator=(RowConverter&& other) noexcept
{
    if (this != &other)
    {
        // The old buffer goes first, or taking the other's pointer would leak it. The exchanges
        // below leave the other without a buffer, so it is freed once; the other keeps its
        // kernels.
        ReleaseBuffer();
        m_TwoStep = other.m_TwoStep;
        m_First = other.m_First;
        m_Second = other.m_Second;
        m_Buffer = std::exchange(other.m_Buffer, nullptr);
        m_Capacity = std::exchange(other.m_Capacity, 0);
        m_IntermediateBytes = other.m_IntermediateBytes;
    }
    return *this;
}

// Clearing the capacity along with the pointer makes the next two-step run allocate again; a
// second call does nothing.
void RowConverter::ReleaseBuffer()
{
    if (m_Buffer)
        OperatorDelete(m_Buffer);
    m_Buffer = nullptr;
    m_Capacity = 0;
}

bool RowConverter::Run(const PixelRowJob& job)
{
    if (!m_First)
        return false;
    if (!m_TwoStep)
    {
        m_First(job);
        return true;
    }
    if (m_Capacity < job.count)
    {
        ReleaseBuffer();
        // One pixel more than the row, worked out in 64 bits so that a huge count cannot wrap
        // before the limit is checked: 256 pixels of 4 bytes take 257 * 4 = 1028.
        const uint64_t bytes = (uint64_t(job.count) + 1) * uint64_t(m_IntermediateBytes);
        if (bytes > kMaxTextureByteSize32)
            return false;
        m_Buffer = static_cast<uint8_t*>(OperatorNewArray(uint32_t(bytes)));
        if (!m_Buffer)
            return false;
        // The pixel after the last stays zero: scalers reading one ahead see a
        // defined value.
        std::memset(m_Buffer + size_t(job.count) * m_IntermediateBytes, 0, size_t(m_IntermediateBytes));
        // Set last, once the allocation has succeeded: a failed run leaves capacity 0, and the
        // next one tries again.
        m_Capacity = job.count;
    }
    PixelRowJob step = job;
    step.destination = m_Buffer;
    m_First(step);
    step.destination = job.destination;
    step.source = m_Buffer;
    m_Second(step);
    return true;
}

bool RowConverter::Run(const void* source, void* destination, uint32_t count)
{
    PixelRowJob job;
    job.source = source;
    job.destination = destination;
    job.count = count;
    job.sourceCount = count;
    return Run(job);
}

void ConvertImageRows(RowConverter& converter, const ImageRef& source, const ImageRef& destination)
{
    InitImageTables();
    if (converter.IsEmpty() || !source.HasData() || !destination.HasData())
        return;
    const int32_t width = std::min(source.GetWidth(), destination.GetWidth());
    const int32_t height = std::min(source.GetHeight(), destination.GetHeight());
    for (int32_t y = 0; y < height; ++y)
    {
        // Each row has the same width, so the buffer is allocated at the first row if at all; a
        // failure therefore shows there, before anything is written to the destination.
        if (!converter.Run(source.GetRowPtr(y), destination.GetRowPtr(y), uint32_t(width)))
            break;
    }
    converter.ReleaseBuffer();
}
