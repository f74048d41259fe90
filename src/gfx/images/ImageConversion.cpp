/*
 * Copies, converts and scales images between pixel formats. ConvertImage picks the route: a plain
 * row copy, the float converter, an integer row conversion, or integer scaling through a working
 * format. Scaling steps through source positions in 16.16 fixed point and runs one row kernel per
 * destination row, with optional conversions before and after it. Converted source rows are cached
 * by row index, since neighbouring destination rows often need the same ones. BlitImageAt clips
 * first and then uses the same entry without scaling.
 */
#include "gfx/images/ImageConversion.h"

#include "core/log/LogMessage.h"
#include "core/memory/Allocation.h"
#include "gfx/images/FloatPixelConversion.h"
#include "gfx/images/ImageTables.h"
#include "gfx/images/PixelKernels.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace
{

// The load and store helpers go through memcpy because pixel rows needn't be aligned to the word
// size; values are in the processor's byte order.
inline uint32_t Load16(const uint8_t* p)
{
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}
inline void Store16(uint8_t* p, uint32_t v)
{
    const uint16_t w = uint16_t(v);
    std::memcpy(p, &w, 2);
}
inline uint32_t Load32(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
inline void Store32(uint8_t* p, uint32_t v)
{
    std::memcpy(p, &v, 4);
}

// Copies whole pixels, so it depends on the pixel size and not on the format. The column is the
// integer part of the 16.16 position.
template <int Bytes> void NearestRow(const PixelRowJob& job)
{
    const auto* src = static_cast<const uint8_t*>(job.source);
    auto* dst = static_cast<uint8_t*>(job.destination);
    const uint32_t last = job.sourceCount ? job.sourceCount - 1 : 0;
    uint32_t x = job.xPosition;
    for (uint32_t i = 0; i < job.count; ++i, x += job.xStep)
    {
        // Clamped so that accumulated steps can't read past the row; an empty source row would use
        // column 0.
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
    // Rounds down: a = 100, b = 200 and w = 64 with F = 8 give (19200 + 12800) >> 8 = 125. The
    // weight stays below 2^F, so b alone is never reached exactly: 0 and 255 at w = 255 give 254.
    return (a * ((1u << F) - w) + b * w) >> F;
}

// Channels given as (shift, mask) pairs of a pixel word of Bytes bytes, all
// with F-bit weights.
template <int F> inline uint32_t Blend(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t fx, uint32_t fy)
{
    // Filters across the upper and lower pair first, then between the two results, rounding down
    // at each stage.
    return Lerp<F>(Lerp<F>(a, b, fx), Lerp<F>(c, d, fx), fy);
}

// The kernel trusts the start and step to keep the left column inside the row, as those of
// ComputeBilinearSteps do; just the right neighbour is clamped.
void BilinearRow8(const PixelRowJob& job)
{
    const auto* upper = static_cast<const uint8_t*>(job.source);
    const auto* lower = static_cast<const uint8_t*>(job.secondSource);
    auto* dst = static_cast<uint8_t*>(job.destination);
    const uint32_t fy = job.yFraction >> 8;
    uint32_t x = job.xPosition;
    for (uint32_t i = 0; i < job.count; ++i, x += job.xStep)
    {
        // The top 8 of the 16 fraction bits become the weight: position 0x18000 is column 1 with
        // weight 128, halfway to column 2.
        const uint32_t c = x >> 16, n = NextColumn(c, job.sourceCount), fx = (x >> 8) & 0xFF;
        dst[i] = uint8_t(Blend<8>(upper[c], upper[n], lower[c], lower[n], fx, fy));
    }
}

// Columns are turned into byte offsets only after the neighbour is clamped, because the clamp
// counts in pixels.
void BilinearRow24(const PixelRowJob& job)
{
    const auto* upper = static_cast<const uint8_t*>(job.source);
    const auto* lower = static_cast<const uint8_t*>(job.secondSource);
    auto* dst = static_cast<uint8_t*>(job.destination);
    const uint32_t fy = job.yFraction >> 8;
    uint32_t x = job.xPosition;
    for (uint32_t i = 0; i < job.count; ++i, x += job.xStep)
    {
        const uint32_t c = (x >> 16) * 3, n = NextColumn(x >> 16, job.sourceCount) * 3, fx = (x >> 8) & 0xFF;
        for (int k = 0; k < 3; ++k)
            dst[i * 3 + k] = uint8_t(Blend<8>(upper[c + k], upper[n + k], lower[c + k], lower[n + k], fx, fy));
    }
}

// Channels 0 and 2, then 1 and 3, as 0x00FF00FF pairs: each 16-bit field
// holds its product without reaching the next.
inline uint32_t LerpPairs(uint32_t a, uint32_t b, uint32_t w)
{
    // The two weights add up to 256, so a field holds at most 255 x 256 = 0xFF00 and can't carry
    // into the next.
    const uint32_t inverse = 256 - w;
    const uint32_t even = (((a & 0x00FF00FFu) * inverse + (b & 0x00FF00FFu) * w) >> 8) & 0x00FF00FFu;
    const uint32_t odd = ((((a >> 8) & 0x00FF00FFu) * inverse + ((b >> 8) & 0x00FF00FFu) * w) >> 8) & 0x00FF00FFu;
    return even | (odd << 8);
}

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
        // Each output pixel costs two blends across and one down, with four channels handled in
        // each.
        const uint32_t top = LerpPairs(Load32(upper + c * 4), Load32(upper + n * 4), fx);
        const uint32_t bottom = LerpPairs(Load32(lower + c * 4), Load32(lower + n * 4), fx);
        Store32(dst + size_t(i) * 4, LerpPairs(top, bottom, fy));
    }
}

// The two stages of the 4-byte kernel apart, for enlarging: every source row
// is filtered across once and the destination rows blend two filtered rows.
// The per-channel results are those of BilinearRow32.
void HorizontalRow32(const PixelRowJob& job)
{
    const auto* src = static_cast<const uint8_t*>(job.source);
    auto* dst = static_cast<uint8_t*>(job.destination);
    uint32_t x = job.xPosition;
    for (uint32_t i = 0; i < job.count; ++i, x += job.xStep)
    {
        const uint32_t c = x >> 16, n = NextColumn(c, job.sourceCount), fx = (x >> 8) & 0xFF;
        Store32(dst + size_t(i) * 4, LerpPairs(Load32(src + c * 4), Load32(src + n * 4), fx));
    }
}

// Expects both rows already filtered to the destination width, so pixel i of each belongs to the
// same output column.
void VerticalRow32(const uint8_t* top, const uint8_t* bottom, uint8_t* dst, uint32_t count, uint32_t yFraction)
{
    const uint32_t fy = yFraction >> 8;
    for (uint32_t i = 0; i < count; ++i)
        Store32(dst + size_t(i) * 4, LerpPairs(Load32(top + size_t(i) * 4), Load32(bottom + size_t(i) * 4), fy));
}

// R5G6B5 with 5-bit weights for all three channels.
void BilinearRow565(const PixelRowJob& job)
{
    const auto* upper = static_cast<const uint8_t*>(job.source);
    const auto* lower = static_cast<const uint8_t*>(job.secondSource);
    auto* dst = static_cast<uint8_t*>(job.destination);
    // Shifting by 11 keeps the top 5 fraction bits, so a fraction of 0x8000 becomes weight 16 of
    // 32.
    const uint32_t fy = job.yFraction >> 11;
    uint32_t x = job.xPosition;
    for (uint32_t i = 0; i < job.count; ++i, x += job.xStep)
    {
        const uint32_t c = x >> 16, n = NextColumn(c, job.sourceCount), fx = (x >> 11) & 31;
        const uint32_t a = Load16(upper + c * 2), b = Load16(upper + n * 2);
        const uint32_t p = Load16(lower + c * 2), q = Load16(lower + n * 2);
        uint32_t result = 0;
        // The 6-bit green field uses the same 5-bit weights; its products need at most 11 bits,
        // and shifting the result back keeps it within its own field.
        constexpr uint32_t kShifts[3] = {11, 5, 0};
        constexpr uint32_t kMasks[3] = {31, 63, 31};
        for (int k = 0; k < 3; ++k)
        {
            const uint32_t s = kShifts[k], m = kMasks[k];
            result |= Blend<5>((a >> s) & m, (b >> s) & m, (p >> s) & m, (q >> s) & m, fx, fy) << s;
        }
        Store16(dst + size_t(i) * 2, result);
    }
}

// Four 4-bit channels with 4-bit weights.
void BilinearRow4444(const PixelRowJob& job)
{
    const auto* upper = static_cast<const uint8_t*>(job.source);
    const auto* lower = static_cast<const uint8_t*>(job.secondSource);
    auto* dst = static_cast<uint8_t*>(job.destination);
    // Only the top 4 fraction bits count, so there are 16 steps between two neighbouring pixels.
    const uint32_t fy = job.yFraction >> 12;
    uint32_t x = job.xPosition;
    for (uint32_t i = 0; i < job.count; ++i, x += job.xStep)
    {
        const uint32_t c = x >> 16, n = NextColumn(c, job.sourceCount), fx = (x >> 12) & 15;
        const uint32_t a = Load16(upper + c * 2), b = Load16(upper + n * 2);
        const uint32_t p = Load16(lower + c * 2), q = Load16(lower + n * 2);
        uint32_t result = 0;
        for (uint32_t s = 0; s < 16; s += 4)
            result |= Blend<4>((a >> s) & 15, (b >> s) & 15, (p >> s) & 15, (q >> s) & 15, fx, fy) << s;
        Store16(dst + size_t(i) * 2, result);
    }
}

// The first entry equal to the source or destination format becomes the working format, so the
// order is a preference: 4-byte formats come before narrower ones. Each entry needs a kernel in
// GetIntegerBilinearScaler.
constexpr TextureFormat kBilinearWorkOrder[] = {
    kTexFormatA8R8G8B8, kImageFormat1000,   kTexFormatB8G8R8A8, kTexFormatR8G8B8A8, kTexFormatR8G8B8, kTexFormatR8G8B8Alt,
    kTexFormatR5G6B5,   kTexFormatA4R4G4B4, kTexFormatR4G4B4A4, kTexFormatA8,       kImageFormatL8,
};

// Requires equal formats and copies the top-left area common to both images. Rows are copied one
// at a time because the row bytes may differ, and memmove allows the two rows to overlap.
void CopyRows(const ImageRef& source, const ImageRef& destination)
{
    const int32_t height = std::min(source.GetHeight(), destination.GetHeight());
    const uint64_t bytes = uint64_t(std::min(source.GetWidth(), destination.GetWidth())) *
                           uint64_t(GetTextureFormatBytesPerPixel(source.GetFormat()));
    for (int32_t y = 0; y < height; ++y)
        std::memmove(destination.GetRowPtr(y), source.GetRowPtr(y), bytes);
}

// Bilinear enlarging of a 4-byte working format: two cached rows filtered
// across (by source row index), one scratch row for the pre-conversion and
// one for the post-conversion.
void ScaleSeparably32(const ImageRef& source, const ImageRef& destination, RowConverter* pre, RowConverter* post,
                      ScaleSteps xs, ScaleSteps ys)
{
    const int32_t sw = source.GetWidth(), sh = source.GetHeight();
    const int32_t dw = destination.GetWidth(), dh = destination.GetHeight();
    const uint32_t filteredBytes = (uint32_t(dw) + 1) * 4;
    const uint32_t preBytes = pre ? (uint32_t(sw) + 1) * 4 : 0;
    const uint32_t postBytes = post ? filteredBytes : 0;
    const uint32_t total = 2 * filteredBytes + preBytes + postBytes;
    // One block holds both filtered rows and the optional conversion rows. If it can't be had, the
    // destination is left as it was.
    auto* block = static_cast<uint8_t*>(OperatorNewArray(total));
    if (!block)
        return;
    std::memset(block, 0, total);
    uint8_t* filtered[2] = {block, block + filteredBytes};
    // -1 marks a slot as empty; it can't match a real source row.
    int32_t filteredRows[2] = {-1, -1};
    uint8_t* preRow = block + 2 * filteredBytes;
    uint8_t* postRow = preRow + preBytes;

    // Fills a slot with one source row, converted to the working format if needed and then
    // filtered to the destination width.
    auto filter = [&](int slot, int32_t row) {
        const uint8_t* from = source.GetRowPtr(row);
        if (pre)
        {
            PixelRowJob job;
            job.source = from;
            job.destination = preRow;
            job.count = uint32_t(sw);
            job.sourceCount = uint32_t(sw);
            pre->Run(job);
            from = preRow;
        }
        PixelRowJob job;
        job.source = from;
        job.destination = filtered[slot];
        job.count = uint32_t(dw);
        job.xPosition = xs.start;
        job.xStep = xs.step;
        job.sourceCount = uint32_t(sw);
        HorizontalRow32(job);
        filteredRows[slot] = row;
    };

    for (int32_t r = 0; r < dh; ++r)
    {
        const uint32_t y = ys.start + uint32_t(r) * ys.step;
        const int32_t upper = std::min(int32_t(y >> 16), sh - 1);
        // On the last source row both indices are the same, so the blend runs between two equal
        // rows and nothing below the image is read.
        const int32_t lower = upper + 1 < sh ? upper + 1 : upper;
        if (filteredRows[0] != upper)
        {
            // Moving from rows 3 and 4 to rows 4 and 5, row 4 goes from slot 1 to slot 0 and only
            // row 5 is filtered. Pointers and row numbers must be swapped together.
            if (filteredRows[1] == upper)
            {
                std::swap(filtered[0], filtered[1]);
                std::swap(filteredRows[0], filteredRows[1]);
            }
            else
                filter(0, upper);
        }
        if (filteredRows[1] != lower)
            filter(1, lower);
        uint8_t* out = post ? postRow : destination.GetRowPtr(r);
        VerticalRow32(filtered[0], filtered[1], out, uint32_t(dw), y & 0xFFFF);
        if (post)
        {
            PixelRowJob job;
            job.destination = destination.GetRowPtr(r);
            job.source = postRow;
            job.count = uint32_t(dw);
            job.sourceCount = uint32_t(dw);
            post->Run(job);
        }
    }
    OperatorDelete(block);
}

// The conversions are placed around the scaler so that it works in a single format: source to
// work, scale, work to destination. Each is skipped when the formats already agree.
void ScaleIntegerImage(const ImageRef& source, const ImageRef& destination, int32_t mode)
{
    if (!CheckScalingSizes(source, destination))
        return;
    TextureFormat work = ChooseScalingWorkFormat(destination, source, mode);
    PixelKernel scaler = work ? GetIntegerPixelKernel(work, work, mode) : nullptr;
    // Without a usable common format or kernel, the work is done in A8R8G8B8, which may need a
    // conversion on both sides.
    if (!scaler)
    {
        work = kTexFormatA8R8G8B8;
        scaler = GetIntegerPixelKernel(work, work, mode);
    }
    const bool hasPre = work != source.GetFormat();
    const bool hasPost = work != destination.GetFormat();
    RowConverter pre;
    RowConverter post;
    // An empty converter means that this format pair can't be converted; the function then returns
    // before writing anything.
    if (hasPre && (pre = MakeIntegerRowConverter(source.GetFormat(), work)).IsEmpty())
        return;
    if (hasPost && (post = MakeIntegerRowConverter(work, destination.GetFormat())).IsEmpty())
        return;

    const int32_t sw = source.GetWidth(), sh = source.GetHeight();
    const int32_t dw = destination.GetWidth(), dh = destination.GetHeight();
    const ScaleSteps xs = mode == kImageScaleBilinear ? ComputeBilinearSteps(sw, dw) : ComputeNearestSteps(sw, dw);
    const ScaleSteps ys = mode == kImageScaleBilinear ? ComputeBilinearSteps(sh, dh) : ComputeNearestSteps(sh, dh);

    // When the height grows, several destination rows use the same source rows, so filtering each
    // across once saves work. Comparing kernels rather than formats lets any 4-byte format that
    // shares the kernel take this route.
    if (mode == kImageScaleBilinear && scaler == GetIntegerBilinearScaler(kTexFormatA8R8G8B8) && dh > sh)
    {
        ScaleSeparably32(source, destination, hasPre ? &pre : nullptr, hasPost ? &post : nullptr, xs, ys);
        return;
    }

    // One block: the cached pre-converted source rows, then the post row.
    const uint32_t workBytes = uint32_t(GetTextureFormatBytesPerPixel(work));
    // The rows share one size, so it follows the wider user: converting a 100-pixel source row and
    // a 50-pixel destination row takes 101 pixels for each.
    const uint32_t rowPixels = uint32_t(std::max(hasPre ? sw : 0, hasPost ? dw : 0)) + 1;
    const uint32_t rowBytes = rowPixels * workBytes;
    // Bilinear needs an upper and a lower row at once, nearest just one.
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
    // The second slot is null for nearest, and its row number then stays -1. It never equals a
    // real row, so the swap below can't bring the null pointer into use.
    uint8_t* slots[2] = {block, preRows > 1 ? block + rowBytes : nullptr};
    int32_t slotRows[2] = {-1, -1};
    uint8_t* postRow = hasPost ? block + preRows * rowBytes : nullptr;

    auto convertInto = [&](int slot, int32_t row) {
        PixelRowJob job;
        job.source = source.GetRowPtr(row);
        job.destination = slots[slot];
        job.count = uint32_t(sw);
        job.sourceCount = uint32_t(sw);
        pre.Run(job);
        slotRows[slot] = row;
    };

    for (int32_t r = 0; r < dh; ++r)
    {
        const uint32_t y = ys.start + uint32_t(r) * ys.step;
        const int32_t upper = std::min(int32_t(y >> 16), sh - 1);
        const int32_t lower = upper + 1 < sh ? upper + 1 : upper;
        // Without a conversion the scaler reads the source rows in place.
        const uint8_t* upperRow = source.GetRowPtr(upper);
        const uint8_t* lowerRow = source.GetRowPtr(lower);
        if (hasPre)
        {
            // Successive destination rows may need the same source row, so a row is converted
            // again only when it is in neither slot.
            if (slotRows[0] != upper)
            {
                if (slotRows[1] == upper)
                {
                    std::swap(slots[0], slots[1]);
                    std::swap(slotRows[0], slotRows[1]);
                }
                else
                    convertInto(0, upper);
            }
            if (preRows > 1 && slotRows[1] != lower)
                convertInto(1, lower);
            upperRow = slots[0];
            lowerRow = preRows > 1 ? slots[1] : slots[0];
        }
        PixelRowJob job;
        job.destination = hasPost ? postRow : destination.GetRowPtr(r);
        job.source = upperRow;
        job.secondSource = lowerRow;
        job.count = uint32_t(dw);
        job.xPosition = xs.start;
        job.xStep = xs.step;
        // The integer part of y has already chosen the rows; the kernel needs only the fraction
        // between them.
        job.yFraction = y & 0xFFFF;
        job.sourceCount = uint32_t(sw);
        scaler(job);
        if (hasPost)
        {
            // The post row is reused for each destination row, so it must be converted out before
            // the next one is scaled.
            PixelRowJob out;
            out.destination = destination.GetRowPtr(r);
            out.source = postRow;
            out.count = uint32_t(dw);
            out.sourceCount = uint32_t(dw);
            post.Run(out);
        }
    }
    if (block)
        OperatorDelete(block);
}

} // namespace

// Returns null for pixel sizes other than 1 to 4 bytes.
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

// Formats that differ only in channel order share a kernel, because their channels are all
// filtered alike. Null means that the format has no bilinear kernel here.
PixelKernel GetIntegerBilinearScaler(TextureFormat format)
{
    switch (format)
    {
    case kTexFormatA8:
    case kImageFormatL8:
        return &BilinearRow8;
    case kTexFormatR5G6B5:
        return &BilinearRow565;
    case kTexFormatR8G8B8:
    case kTexFormatR8G8B8Alt:
        return &BilinearRow24;
    case kTexFormatA4R4G4B4:
    case kTexFormatR4G4B4A4:
        return &BilinearRow4444;
    case kTexFormatR8G8B8A8:
    case kTexFormatA8R8G8B8:
    case kTexFormatB8G8R8A8:
    case kImageFormat1000:
        return &BilinearRow32;
    default:
        return nullptr;
    }
}

// Start and step are 16.16 positions that keep the last column within the source. Both sizes must
// be positive and below the limit checked by CheckScalingSizes.
ScaleSteps ComputeBilinearSteps(int32_t sourceSize, int32_t destinationSize)
{
    const uint32_t s = uint32_t(sourceSize), d = uint32_t(destinationSize);
    if (d < s)
    {
        const uint32_t step = (s << 16) / d;
        // Shrinking samples around pixel centres: 4 to 2 gives step 0x20000 and start 0x8000, so
        // positions 0.5 and 2.5 each average two source pixels.
        return {step / 2 - 0x8000u, step};
    }
    // Otherwise the first and last pixels are matched to the source's ends: 2 to 4 gives step
    // 0x5555, with positions near 0, 1/3, 2/3 and 1. A single destination pixel divides by 1
    // instead of 0.
    return {0, ((s << 16) - 0x10000u) / (d > 1 ? d - 1 : 1)};
}

// Starts half a step in, at the middle of the area a destination pixel covers: 4 to 2 picks
// columns 1 and 3, and 2 to 4 picks 0, 0, 1, 1. The destination size must not be zero.
ScaleSteps ComputeNearestSteps(int32_t sourceSize, int32_t destinationSize)
{
    const int32_t step = (sourceSize << 16) / destinationSize;
    return {uint32_t(step >> 1), uint32_t(step)};
}

// The step functions shift sizes left by 16; 32767 is the largest side whose shifted value fits in
// a signed 32-bit integer.
bool CheckScalingSizes(const ImageRef& source, const ImageRef& destination)
{
    if (source.GetWidth() < kMaxScaledImageSide && source.GetHeight() < kMaxScaledImageSide &&
        destination.GetWidth() < kMaxScaledImageSide && destination.GetHeight() < kMaxScaledImageSide)
        return true;
    LogMessage("Images of 32768 pixels or more on a side cannot be scaled", 0, __FILE__, __LINE__, 1);
    return false;
}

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
    // Neither format is in the list; ScaleIntegerImage takes 0 as the sign to use its fallback
    // format.
    return 0;
}

// Empty or non-positive images are ignored without an error.
void ConvertImage(const ImageRef& source, const ImageRef& destination, int32_t mode)
{
    InitImageTables();
    if (!source.HasData() || !destination.HasData() || source.GetWidth() <= 0 || source.GetHeight() <= 0 ||
        destination.GetWidth() <= 0 || destination.GetHeight() <= 0)
        return;
    const bool sizesDiffer =
        source.GetWidth() != destination.GetWidth() || source.GetHeight() != destination.GetHeight();
    const bool formatsDiffer = source.GetFormat() != destination.GetFormat();
    // With any other mode, images of different sizes are not stretched; in equal formats, just
    // their common area is copied.
    const bool scale = sizesDiffer && (mode == kImageScaleNearest || mode == kImageScaleBilinear);
    if (!formatsDiffer && !scale)
    {
        CopyRows(source, destination);
        return;
    }
    // Tested before the integer routes, so one float side is enough to send the whole conversion,
    // scaling included, to the float code.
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

// Places the source with its top-left corner at (x, y), which may lie outside the destination;
// what falls outside is cut off.
void BlitImageAt(const ImageRef& source, const ImageRef& destination, int32_t x, int32_t y)
{
    // With x = -10, a source 64 wide and a destination 32 wide, left is 0 and right is min(54, 32)
    // = 32, so 32 columns are drawn.
    const int64_t right = std::min<int64_t>(int64_t(source.GetWidth()) + x, destination.GetWidth());
    const int64_t bottom = std::min<int64_t>(int64_t(source.GetHeight()) + y, destination.GetHeight());
    const int64_t left = std::max<int64_t>(x, 0), top = std::max<int64_t>(y, 0);
    const int64_t width = std::max<int64_t>(right - left, 0), height = std::max<int64_t>(bottom - top, 0);
    if (width == 0 || height == 0)
        return;
    const ImageRef to = destination.GetSubImage(int32_t(left), int32_t(top), int32_t(width), int32_t(height));
    // What was cut off on the left and top is skipped in the source too: x = -10 starts reading at
    // column 10.
    const ImageRef from = source.GetSubImage(int32_t(left - x), int32_t(top - y), int32_t(width), int32_t(height));
    // Both views now have the same size, so this only copies or converts formats.
    ConvertImage(from, to, kImageScaleNone);
}
