/*
 * Copies, converts and scales images between pixel formats. ConvertImage picks the path: a plain
 * row copy when formats match and nothing is scaled, the float path when either side is a float
 * format, a row converter for a pure format change, and ScaleIntegerImage for the rest. Scaling
 * runs in one working format, with source rows converted into it before the kernel and result rows
 * converted out of it afterwards where the formats differ. Positions are 16.16 fixed point, and
 * the row kernels share the PixelRowJob record. The 4-byte bilinear format has two faster routes,
 * for enlarging and for exact halving, built to give the same pixels as the general kernel.
 */
#include "images/ImageConversion.h"

#include "core/log/LogMessage.h"
#include "core/memory/Allocation.h"
#include "images/FloatPixelConversion.h"
#include "images/ImageTables.h"
#include "images/PixelAccess.h"
#include "images/PixelKernels.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstring>
#include <utility>

namespace
{


// Copies whole pixels without looking at channels, so it serves every format of the given size. It
// reads only the first source row of the job; the second row and the y fraction are ignored.
template <int Bytes> void NearestRow(const PixelRowJob& job)
{
    const auto* src = static_cast<const uint8_t*>(job.source);
    auto* dst = static_cast<uint8_t*>(job.destination);
    const uint32_t last = job.sourceCount ? job.sourceCount - 1 : 0;
    uint32_t x = job.xPosition;
    for (uint32_t i = 0; i < job.count; ++i, x += job.xStep)
    {
        // The clamp to the last column keeps a position that steps past the row's end from reading
        // beyond it.
        const uint32_t column = std::min(x >> 16, last);
        std::memcpy(dst + size_t(i) * Bytes, src + size_t(column) * Bytes, Bytes);
    }
}

// The neighbour column is clamped to the row's last column: its weight is 0
// there, and a view into memory it does not own has nothing after the row.
inline uint32_t NextColumn(uint32_t column, uint32_t sourceCount)
{
    return column + 1 < sourceCount ? column + 1 : column;
}

// (a x (2^f - w) + b x w) >> f for one channel.
template <int F> inline uint32_t Lerp(uint32_t a, uint32_t b, uint32_t w)
{
    // The weight runs from 0 to 2^F - 1, so the two factors sum to 2^F and equal inputs come back
    // unchanged. The shift truncates: with F = 8, a = 10, b = 20 and w = 128 the sum is 3840, and
    // 3840 >> 8 = 15.
    return (a * ((1u << F) - w) + b * w) >> F;
}

// Channels given as (shift, mask) pairs of a pixel word of Bytes bytes, all
// with F-bit weights.
template <int F> inline uint32_t Blend(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t fx, uint32_t fy)
{
    // Filters across both rows first and then down, truncating at each stage. The split kernels
    // and the halving below keep this order, because another order would round some pixels
    // differently.
    return Lerp<F>(Lerp<F>(a, b, fx), Lerp<F>(c, d, fx), fy);
}

// One and three bytes per pixel: each byte a channel with 8-bit weights.
template <int Channels> void BilinearRowBytes(const PixelRowJob& job)
{
    const auto* upper = static_cast<const uint8_t*>(job.source);
    const auto* lower = static_cast<const uint8_t*>(job.secondSource);
    auto* dst = static_cast<uint8_t*>(job.destination);
    // The kernel keeps the top 8 of the 16 fraction bits, which is the precision Lerp<8> expects.
    const uint32_t fy = job.yFraction >> 8;
    uint32_t x = job.xPosition;
    for (uint32_t i = 0; i < job.count; ++i, x += job.xStep)
    {
        // The upper half of the position is the column and the lower half the fraction: x =
        // 0x18000 is column 1 with weight 128, halfway to column 2. Multiplying by Channels turns
        // columns into byte offsets.
        const uint32_t c = (x >> 16) * Channels, n = NextColumn(x >> 16, job.sourceCount) * Channels;
        const uint32_t fx = (x >> 8) & 0xFF;
        for (int k = 0; k < Channels; ++k)
            dst[i * Channels + k] = uint8_t(Blend<8>(upper[c + k], upper[n + k], lower[c + k], lower[n + k], fx, fy));
    }
}

// Channels 0 and 2, then 1 and 3, as 0x00FF00FF pairs: each 16-bit field
// holds its product without reaching the next.
inline uint32_t LerpPairs(uint32_t a, uint32_t b, uint32_t w)
{
    const uint32_t inverse = 256 - w;
    // A field reaches at most 255 * 256 = 0xFF00, which fits 16 bits, so the lower channel never
    // carries into the upper one. The mask after the shift drops the fraction bits that slid down
    // from the upper field.
    const uint32_t even = (((a & 0x00FF00FFu) * inverse + (b & 0x00FF00FFu) * w) >> 8) & 0x00FF00FFu;
    // The odd channels are moved down by 8 first so that their products have the same headroom,
    // and the return line moves them back.
    const uint32_t odd = ((((a >> 8) & 0x00FF00FFu) * inverse + ((b >> 8) & 0x00FF00FFu) * w) >> 8) & 0x00FF00FFu;
    return even | (odd << 8);
}

// The reference kernel for 4-byte pixels: all four bytes are treated alike, so the channel order
// does not matter. HalveRows32 and the HorizontalRow32 and VerticalRow32 pair must stay
// bit-identical to it; a rounding change here has to be made there too.
void BilinearRow32(const PixelRowJob& job)
{
    const auto* upper = static_cast<const uint8_t*>(job.source);
    const auto* lower = static_cast<const uint8_t*>(job.secondSource);
    auto* dst = static_cast<uint8_t*>(job.destination);
    const uint32_t fy = job.yFraction >> 8;
    uint32_t x = job.xPosition;
    for (uint32_t i = 0; i < job.count; ++i, x += job.xStep)
    {
        const uint32_t c = x >> 16, n = NextColumn(c, job.sourceCount), fx = (x >> 8) & 0xFF;
        const uint32_t top = LerpPairs(Load32(upper + c * 4), Load32(upper + n * 4), fx);
        const uint32_t bottom = LerpPairs(Load32(lower + c * 4), Load32(lower + n * 4), fx);
        Store32(dst + size_t(i) * 4, LerpPairs(top, bottom, fy));
    }
}

// floor((a + b) / 2) in every byte.
inline uint32_t HalfSumBytes(uint32_t a, uint32_t b)
{
    // The shared bits count fully and the differing bits count half. The mask clears the bit that
    // the shift brings in from the neighbouring byte. For 5 and 8: 0 + (13 >> 1) = 6, the floor of
    // 6.5.
    return (a & b) + (((a ^ b) >> 1) & 0x7F7F7F7Fu);
}
inline __m128i HalfSumBytes(__m128i a, __m128i b)
{
    // The rounding average less the carried one of odd sums.
    return _mm_sub_epi8(_mm_avg_epu8(a, b), _mm_and_si128(_mm_xor_si128(a, b), _mm_set1_epi8(1)));
}

// An exact halving of a 4-byte row pair: every weight of BilinearRow32 is
// then one half, so each channel is the half sum of the half sums of its two
// columns above and below, as BilinearRow32 computes it.
void HalveRows32(const uint8_t* upper, const uint8_t* lower, uint8_t* dst, uint32_t count)
{
    uint32_t i = 0;
    // Each pass reads eight pixels from both rows and writes four, so the vector loop runs only
    // while four results remain.
    for (; i + 4 <= count; i += 4)
    {
        const __m128 u0 = _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(upper + size_t(i) * 8)));
        const __m128 u1 =
            _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(upper + size_t(i) * 8 + 16)));
        const __m128 l0 = _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(lower + size_t(i) * 8)));
        const __m128 l1 =
            _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(lower + size_t(i) * 8 + 16)));
        // The shuffles sort the eight pixels into even columns (0, 2, 4, 6) and odd columns (1, 3,
        // 5, 7), so one half sum pairs each column with its right neighbour. The casts to float
        // only give access to the shuffle; no arithmetic is done on floats.
        const __m128i top = HalfSumBytes(_mm_castps_si128(_mm_shuffle_ps(u0, u1, _MM_SHUFFLE(2, 0, 2, 0))),
                                         _mm_castps_si128(_mm_shuffle_ps(u0, u1, _MM_SHUFFLE(3, 1, 3, 1))));
        const __m128i bottom = HalfSumBytes(_mm_castps_si128(_mm_shuffle_ps(l0, l1, _MM_SHUFFLE(2, 0, 2, 0))),
                                            _mm_castps_si128(_mm_shuffle_ps(l0, l1, _MM_SHUFFLE(3, 1, 3, 1))));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + size_t(i) * 4), HalfSumBytes(top, bottom));
    }
    // Handles the last one to three pixels with the same truncating steps. Columns 1 and 2 above 2
    // and 3 give half sums 1 and 2, then 1, although the true mean is 2; summing all four at once
    // would therefore not match BilinearRow32.
    for (; i < count; ++i)
    {
        const uint32_t top = HalfSumBytes(Load32(upper + size_t(i) * 8), Load32(upper + size_t(i) * 8 + 4));
        const uint32_t bottom = HalfSumBytes(Load32(lower + size_t(i) * 8), Load32(lower + size_t(i) * 8 + 4));
        Store32(dst + size_t(i) * 4, HalfSumBytes(top, bottom));
    }
}

// The two stages of the 4-byte kernel apart, for enlarging: every source row
// is filtered across once and the destination rows blend two filtered rows.
// The per-channel results are those of BilinearRow32.
void HorizontalRow32(const PixelRowJob& job)
{
    // Only the first source row is read here, and the job's y fraction plays no part until
    // VerticalRow32.
    const auto* src = static_cast<const uint8_t*>(job.source);
    auto* dst = static_cast<uint8_t*>(job.destination);
    uint32_t x = job.xPosition;
    for (uint32_t i = 0; i < job.count; ++i, x += job.xStep)
    {
        const uint32_t c = x >> 16, n = NextColumn(c, job.sourceCount), fx = (x >> 8) & 0xFF;
        Store32(dst + size_t(i) * 4, LerpPairs(Load32(src + c * 4), Load32(src + n * 4), fx));
    }
}

// Both inputs are already at the destination width, so pixel i of the result depends only on pixel
// i of each row. The fraction has 16 bits, of which the top 8 are used.
void VerticalRow32(const uint8_t* top, const uint8_t* bottom, uint8_t* dst, uint32_t count, uint32_t yFraction)
{
    const uint32_t fy = yFraction >> 8;
    for (uint32_t i = 0; i < count; ++i)
        Store32(dst + size_t(i) * 4, LerpPairs(Load32(top + size_t(i) * 4), Load32(bottom + size_t(i) * 4), fy));
}

// Packed 16-bit layouts: F-bit weights for every channel, so R5G6B5's 6-bit
// green uses the 5-bit weights of red and blue.
struct Layout565
{
    static constexpr int kFractionBits = 5;
    static constexpr int kChannels = 3;
    static constexpr uint32_t kShifts[3] = {11, 5, 0};
    static constexpr uint32_t kMasks[3] = {31, 63, 31};
};
struct Layout4444
{
    static constexpr int kFractionBits = 4;
    static constexpr int kChannels = 4;
    static constexpr uint32_t kShifts[4] = {0, 4, 8, 12};
    static constexpr uint32_t kMasks[4] = {15, 15, 15, 15};
};

template <class L> void BilinearRow16(const PixelRowJob& job)
{
    constexpr int F = L::kFractionBits;
    const auto* upper = static_cast<const uint8_t*>(job.source);
    const auto* lower = static_cast<const uint8_t*>(job.secondSource);
    auto* dst = static_cast<uint8_t*>(job.destination);
    // Keeps the top F bits of the 16-bit fraction: for F = 5 a fraction of 0x8000 becomes 16, one
    // half of 32.
    const uint32_t fy = job.yFraction >> (16 - F);
    uint32_t x = job.xPosition;
    for (uint32_t i = 0; i < job.count; ++i, x += job.xStep)
    {
        const uint32_t c = x >> 16, n = NextColumn(c, job.sourceCount), fx = (x >> (16 - F)) & ((1u << F) - 1);
        const uint32_t a = Load16(upper + c * 2), b = Load16(upper + n * 2);
        const uint32_t p = Load16(lower + c * 2), q = Load16(lower + n * 2);
        uint32_t result = 0;
        for (int k = 0; k < L::kChannels; ++k)
        {
            const uint32_t s = L::kShifts[k], m = L::kMasks[k];
            // A blend never exceeds the larger of its inputs, so each channel stays within its own
            // mask and can be shifted back and merged without masking again.
            result |= Blend<F>((a >> s) & m, (b >> s) & m, (p >> s) & m, (q >> s) & m, fx, fy) << s;
        }
        Store16(dst + size_t(i) * 2, result);
    }
}

// The first entry that equals either the source or the destination format is taken, so order is
// priority. Scaling between R5G6B5 and R8G8B8 works in R8G8B8, which keeps the 8-bit weights and
// channels and leaves just one conversion to do.
constexpr TextureFormat kBilinearWorkOrder[] = {
    kTexFormatA8R8G8B8, kImageFormat1000,   kTexFormatB8G8R8A8, kTexFormatR8G8B8A8, kTexFormatR8G8B8, kTexFormatR8G8B8Alt,
    kTexFormatR5G6B5,   kTexFormatA4R4G4B4, kTexFormatR4G4B4A4, kTexFormatA8,       kImageFormatL8,
};

// Copies the top-left area common to both images. The byte count comes from the source format, so
// the two formats must be equal, which ConvertImage has checked before calling. Memmove allows the
// two rows to overlap.
void CopyRows(const ImageRef& source, const ImageRef& destination)
{
    const int32_t height = std::min(source.GetHeight(), destination.GetHeight());
    const uint64_t bytes = uint64_t(std::min(source.GetWidth(), destination.GetWidth())) *
                           uint64_t(GetTextureFormatBytesPerPixel(source.GetFormat()));
    for (int32_t y = 0; y < height; ++y)
        std::memmove(destination.GetRowPtr(y), source.GetRowPtr(y), bytes);
}

// Two prepared rows (converted or filtered) kept by source row index while the
// destination walks down: slot 0 holds the upper row, slot 1 the lower one.
struct SourceRowCache
{
    uint8_t* rows[2] = {};
    // An index of -1 matches no source row, so both slots count as empty at the start.
    int32_t indices[2] = {-1, -1};

    // When the destination moves one source row down, the old lower row becomes the upper one by a
    // swap and only the new lower row is prepared. Going from rows (0, 1) to (1, 2) swaps the
    // slots and prepares row 2 alone. With wantLower false slot 1 is never touched and its pointer
    // may be null.
    template <class Prepare> void Fetch(int32_t upper, int32_t lower, bool wantLower, Prepare prepare)
    {
        if (indices[0] != upper)
        {
            if (indices[1] == upper)
            {
                std::swap(rows[0], rows[1]);
                std::swap(indices[0], indices[1]);
            }
            else
            {
                prepare(rows[0], upper);
                indices[0] = upper;
            }
        }
        if (wantLower && indices[1] != lower)
        {
            prepare(rows[1], lower);
            indices[1] = lower;
        }
    }
};

// Bilinear enlarging of a 4-byte working format: two cached rows filtered
// across (by source row index), one scratch row for the pre-conversion and
// one for the post-conversion.
void ScaleSeparably32(const ImageRef& source, const ImageRef& destination, RowConverter* pre, RowConverter* post,
                      ScaleSteps xs, ScaleSteps ys)
{
    const int32_t sw = source.GetWidth(), sh = source.GetHeight();
    const int32_t dw = destination.GetWidth(), dh = destination.GetHeight();
    // Row sizes carry one spare pixel. The block holds the two filtered rows, then the
    // pre-conversion row, then the post-conversion row; the last two take no space when their
    // converter is absent.
    const uint32_t filteredBytes = (uint32_t(dw) + 1) * 4;
    const uint32_t preBytes = pre ? (uint32_t(sw) + 1) * 4 : 0;
    const uint32_t postBytes = post ? filteredBytes : 0;
    const uint32_t total = 2 * filteredBytes + preBytes + postBytes;
    auto* block = static_cast<uint8_t*>(OperatorNewArray(total));
    // When no memory is given, the destination is left as it was.
    if (!block)
        return;
    std::memset(block, 0, total);
    SourceRowCache filtered;
    filtered.rows[0] = block;
    filtered.rows[1] = block + filteredBytes;
    uint8_t* preRow = block + 2 * filteredBytes;
    uint8_t* postRow = preRow + preBytes;

    // Produces one filtered row for the cache. A single pre-conversion row is enough, because its
    // contents are used up by HorizontalRow32 before the next source row is converted.
    auto filter = [&](uint8_t* into, int32_t row) {
        const uint8_t* from = source.GetRowPtr(row);
        if (pre)
        {
            pre->Run(from, preRow, uint32_t(sw));
            from = preRow;
        }
        PixelRowJob job;
        job.source = from;
        job.destination = into;
        job.count = uint32_t(dw);
        job.xPosition = xs.start;
        job.xStep = xs.step;
        job.sourceCount = uint32_t(sw);
        HorizontalRow32(job);
    };

    for (int32_t r = 0; r < dh; ++r)
    {
        const SourceRowPair rows = GetSourceRows(ys, r, sh);
        filtered.Fetch(rows.upper, rows.lower, true, filter);
        // Without a post conversion the blend writes straight into the destination row and saves a
        // copy.
        uint8_t* out = post ? postRow : destination.GetRowPtr(r);
        VerticalRow32(filtered.rows[0], filtered.rows[1], out, uint32_t(dw), rows.y & 0xFFFF);
        if (post)
            post->Run(postRow, destination.GetRowPtr(r), uint32_t(dw));
    }
    OperatorDelete(block);
}

// Scales between non-float formats. Everything that can fail (size limit, converters, memory) is
// settled before the first destination row is written, so a refused scaling leaves the destination
// untouched.
void ScaleIntegerImage(const ImageRef& source, const ImageRef& destination, int32_t mode)
{
    if (!CheckScalingSizes(source, destination))
        return;
    TextureFormat work = ChooseScalingWorkFormat(destination, source, mode);
    PixelKernel scaler = work ? GetIntegerPixelKernel(work, work, mode) : nullptr;
    // With no common working format, or no kernel for it, the work moves to A8R8G8B8, where both a
    // pre and a post conversion may be needed.
    if (!scaler)
    {
        work = kTexFormatA8R8G8B8;
        scaler = GetIntegerPixelKernel(work, work, mode);
    }
    const bool hasPre = work != source.GetFormat();
    const bool hasPost = work != destination.GetFormat();
    RowConverter pre;
    RowConverter post;
    if (hasPre && (pre = MakeIntegerRowConverter(source.GetFormat(), work)).IsEmpty())
        return;
    if (hasPost && (post = MakeIntegerRowConverter(work, destination.GetFormat())).IsEmpty())
        return;

    const int32_t sw = source.GetWidth(), sh = source.GetHeight();
    const int32_t dw = destination.GetWidth(), dh = destination.GetHeight();
    const ScaleSteps xs = mode == kImageScaleBilinear ? ComputeBilinearSteps(sw, dw) : ComputeNearestSteps(sw, dw);
    const ScaleSteps ys = mode == kImageScaleBilinear ? ComputeBilinearSteps(sh, dh) : ComputeNearestSteps(sh, dh);

    // Comparing kernel addresses recognises the working formats that share the 4-byte kernel.
    // Enlarging in height makes several destination rows use the same source rows, so filtering
    // each source row across once pays off; the width may still shrink.
    if (mode == kImageScaleBilinear && scaler == GetIntegerBilinearScaler(kTexFormatA8R8G8B8) && dh > sh)
    {
        ScaleSeparably32(source, destination, hasPre ? &pre : nullptr, hasPost ? &post : nullptr, xs, ys);
        return;
    }
    // A level of a mip chain: source rows 2r and 2r + 1, columns 2i and
    // 2i + 1, all weights one half.
    if (mode == kImageScaleBilinear && scaler == GetIntegerBilinearScaler(kTexFormatA8R8G8B8) && !hasPre &&
        !hasPost && sw == 2 * dw && sh == 2 * dh)
    {
        for (int32_t r = 0; r < dh; ++r)
            HalveRows32(source.GetRowPtr(2 * r), source.GetRowPtr(2 * r + 1), destination.GetRowPtr(r),
                        uint32_t(dw));
        return;
    }

    // One block: the cached pre-converted source rows, then the post row.
    const uint32_t workBytes = uint32_t(GetTextureFormatBytesPerPixel(work));
    // One row size serves both uses: pre-converted rows hold the source width and the post row the
    // destination width, so the wider of those in use decides.
    const uint32_t rowPixels = uint32_t(std::max(hasPre ? sw : 0, hasPost ? dw : 0)) + 1;
    const uint32_t rowBytes = rowPixels * workBytes;
    // Bilinear needs the upper and lower rows at once, nearest only one. When neither conversion
    // is needed no block is allocated and the kernel runs directly from image to image.
    const uint32_t preRows = hasPre ? (mode == kImageScaleBilinear ? 2 : 1) : 0;
    const uint32_t rows = preRows + (hasPost ? 1 : 0);
    uint8_t* block = nullptr;
    if (rows)
    {
        block = static_cast<uint8_t*>(OperatorNewArray(rows * rowBytes));
        if (!block)
            return;
        std::memset(block, 0, size_t(rows) * rowBytes);
    }
    SourceRowCache converted;
    converted.rows[0] = block;
    converted.rows[1] = preRows > 1 ? block + rowBytes : nullptr;
    uint8_t* postRow = hasPost ? block + preRows * rowBytes : nullptr;

    auto convertInto = [&](uint8_t* into, int32_t row) { pre.Run(source.GetRowPtr(row), into, uint32_t(sw)); };

    for (int32_t r = 0; r < dh; ++r)
    {
        const SourceRowPair rows = GetSourceRows(ys, r, sh);
        const uint32_t y = rows.y;
        const uint8_t* upperRow = source.GetRowPtr(rows.upper);
        const uint8_t* lowerRow = source.GetRowPtr(rows.lower);
        if (hasPre)
        {
            converted.Fetch(rows.upper, rows.lower, preRows > 1, convertInto);
            upperRow = converted.rows[0];
            // For nearest both pointers name the same row, since slot 1 has no memory then.
            lowerRow = preRows > 1 ? converted.rows[1] : converted.rows[0];
        }
        PixelRowJob job;
        job.destination = hasPost ? postRow : destination.GetRowPtr(r);
        job.source = upperRow;
        job.secondSource = lowerRow;
        job.count = uint32_t(dw);
        job.xPosition = xs.start;
        job.xStep = xs.step;
        // The whole part of y is already spent on choosing the rows, so the kernel gets just the
        // 16 fraction bits.
        job.yFraction = y & 0xFFFF;
        job.sourceCount = uint32_t(sw);
        scaler(job);
        if (hasPost)
            post.Run(postRow, destination.GetRowPtr(r), uint32_t(dw));
    }
    if (block)
        OperatorDelete(block);
}

} // namespace

PixelKernel GetNearestScaler(int32_t bytesPerPixel)
{
    switch (bytesPerPixel)
    {
    case 1:
        return &NearestRow<1>;
    case 2:
        return &NearestRow<2>;
    case 3:
        return &NearestRow<3>;
    case 4:
        return &NearestRow<4>;
    default:
        return nullptr;
    }
}

// Formats that differ only in channel order share a kernel, because each channel gets the same
// weights. Null means the format has no integer bilinear kernel.
PixelKernel GetIntegerBilinearScaler(TextureFormat format)
{
    switch (format)
    {
    case kTexFormatA8:
    case kImageFormatL8:
        return &BilinearRowBytes<1>;
    case kTexFormatR5G6B5:
        return &BilinearRow16<Layout565>;
    case kTexFormatR8G8B8:
    case kTexFormatR8G8B8Alt:
        return &BilinearRowBytes<3>;
    case kTexFormatA4R4G4B4:
    case kTexFormatR4G4B4A4:
        return &BilinearRow16<Layout4444>;
    case kTexFormatR8G8B8A8:
    case kTexFormatA8R8G8B8:
    case kTexFormatB8G8R8A8:
    case kImageFormat1000:
        return &BilinearRow32;
    default:
        return nullptr;
    }
}

// Sizes must be above zero, and the source size must stay below 65536 for the shift to fit 32
// bits.
ScaleSteps ComputeBilinearSteps(int32_t sourceSize, int32_t destinationSize)
{
    const uint32_t s = uint32_t(sourceSize), d = uint32_t(destinationSize);
    if (d < s)
    {
        // Shrinking lines up pixel centres. From 4 to 2 the step is 2.0 and the start 1.0 - 0.5,
        // giving positions 0.5 and 2.5, the middle of each source pair.
        const uint32_t step = (s << 16) / d;
        return {step / 2 - 0x8000u, step};
    }
    // Enlarging maps the first pixel to the first and spreads the source's size - 1 intervals over
    // the destination's. From 2 to 3 the step is 0.5 and the positions are 0, 0.5 and 1. A
    // destination of one pixel would divide by zero, hence the 1.
    return {0, ((s << 16) - 0x10000u) / (d > 1 ? d - 1 : 1)};
}

// Samples at the middle of each destination pixel: from 2 to 4 the step is 0.5 and the start 0.25,
// which picks columns 0, 0, 1, 1. The shift is signed, so the source side must be below 32768;
// CheckScalingSizes enforces that for integer scaling.
ScaleSteps ComputeNearestSteps(int32_t sourceSize, int32_t destinationSize)
{
    const int32_t step = (sourceSize << 16) / destinationSize;
    return {uint32_t(step >> 1), uint32_t(step)};
}

bool CheckScalingSizes(const ImageRef& source, const ImageRef& destination)
{
    if (source.GetWidth() < kMaxScaledImageSide && source.GetHeight() < kMaxScaledImageSide &&
        destination.GetWidth() < kMaxScaledImageSide && destination.GetHeight() < kMaxScaledImageSide)
        return true;
    LogMessage("Images of 32768 pixels or more on a side cannot be scaled", 0, __FILE__, __LINE__, 1);
    return false;
}

// The result equals the source or the destination format whenever possible, so that at most one
// conversion is needed.
TextureFormat ChooseScalingWorkFormat(const ImageRef& destination, const ImageRef& source, int32_t mode)
{
    const TextureFormat from = source.GetFormat(), to = destination.GetFormat();
    if (from == to)
        return from;
    // Nearest: the conversion runs at the smaller width.
    if (mode == kImageScaleNearest)
        return destination.GetWidth() >= source.GetWidth() ? to : from;
    for (TextureFormat format : kBilinearWorkOrder)
    {
        if (format == from || format == to)
            return format;
    }
    return 0;
}

void ConvertImage(const ImageRef& source, const ImageRef& destination, int32_t mode)
{
    InitImageTables();
    if (!source.HasData() || !destination.HasData() || source.GetWidth() <= 0 || source.GetHeight() <= 0 ||
        destination.GetWidth() <= 0 || destination.GetHeight() <= 0)
        return;
    const bool sizesDiffer =
        source.GetWidth() != destination.GetWidth() || source.GetHeight() != destination.GetHeight();
    const bool formatsDiffer = source.GetFormat() != destination.GetFormat();
    // A scaling mode has no effect on images of equal size. An unknown mode counts as no scaling,
    // so sizes that differ then go through the copying paths.
    const bool scale = sizesDiffer && (mode == kImageScaleNearest || mode == kImageScaleBilinear);
    if (!formatsDiffer && !scale)
    {
        CopyRows(source, destination);
        return;
    }
    // Equal float formats without scaling have already been copied byte for byte above; only float
    // work that changes format or size gets here.
    if (IsFloatImageFormat(source.GetFormat()) || IsFloatImageFormat(destination.GetFormat()))
    {
        ConvertFloatImage(source, destination, scale ? mode : kImageScaleNone);
        return;
    }
    if (!scale)
    {
        RowConverter converter = MakeIntegerRowConverter(source.GetFormat(), destination.GetFormat());
        ConvertImageRows(converter, source, destination);
        return;
    }
    ScaleIntegerImage(source, destination, mode);
}

void BlitImageAt(const ImageRef& source, const ImageRef& destination, int32_t x, int32_t y)
{
    // The sums use 64 bits because a large offset plus a width could overflow 32. A source 10 wide
    // at x = -3 in a destination 20 wide gives right = 7, left = 0 and width 7, and reading starts
    // at source column 0 - (-3) = 3.
    const int64_t right = std::min<int64_t>(int64_t(source.GetWidth()) + x, destination.GetWidth());
    const int64_t bottom = std::min<int64_t>(int64_t(source.GetHeight()) + y, destination.GetHeight());
    const int64_t left = std::max<int64_t>(x, 0), top = std::max<int64_t>(y, 0);
    const int64_t width = std::max<int64_t>(right - left, 0), height = std::max<int64_t>(bottom - top, 0);
    if (width == 0 || height == 0)
        return;
    const ImageRef to = destination.GetSubImage(int32_t(left), int32_t(top), int32_t(width), int32_t(height));
    const ImageRef from = source.GetSubImage(int32_t(left - x), int32_t(top - y), int32_t(width), int32_t(height));
    // Both views now have the same size, so this copies or converts and never scales.
    ConvertImage(from, to, kImageScaleNone);
}
