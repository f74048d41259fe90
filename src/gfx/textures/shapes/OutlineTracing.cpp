/*
 * Turns the alpha of 4-byte pixels into a grid of pixel corners, one bit each, and peels closed
 * contours off such a grid. BuildFromAlpha thresholds, dilates and widens the mask in 64-bit rows,
 * then packs it into the bit set. TraceNextContour takes the first set bit of workGrid, walks the
 * boundary with FindNextContourPoint and has EraseContour remove the result, so the next search
 * finds something new. referenceGrid is only read here, to tell outer contours from holes. The
 * bounds code keeps a clamped box per outline and merges the boxes on request.
 */
#include "gfx/textures/shapes/Outline.h"

#include "core/memory/Allocation.h"

#include <algorithm>
#include <emmintrin.h>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

namespace {

// Index 3 sx - sy + 4 of the sign vector (sign(a.x - b.x), sign(a.y - b.y)).
constexpr int32_t kDirectionCodes[9] = {0, 1, 2, 7, -1, 3, 6, 5, 4};
// Steps in clockwise order with y growing downwards, so code + 1 is the next neighbour round a
// cell. For a = (4, 5) and b = (5, 5) the index above is -3 - 0 + 4 = 1, the code is 1, and entry
// 1 is the step from b back to a.
constexpr int32_t kDirectionOffsets[8][2] = {{-1, 1}, {-1, 0}, {-1, -1}, {0, -1}, {1, -1}, {1, 0}, {1, 1}, {0, 1}};

int32_t Sign(float v)
{
    return (v > 0.0f) - (v < 0.0f);
}

// Flips the bits [first, last).
void ToggleRange(DynamicBitset& set, uint32_t first, uint32_t last)
{
    // The range must not be empty, since last - 1 picks the final word and bit. For [30, 34)
    // headMask keeps bits 30 and 31 of word 0, and tailMask is ~0u >> 30 = 3, bits 32 and 33.
    const uint32_t firstWord = first >> 5, lastWord = (last - 1) >> 5;
    const uint32_t headMask = ~0u << (first & 31);
    const uint32_t tailMask = ~0u >> (31 - ((last - 1) & 31));
    if (firstWord == lastWord)
    {
        set.m_Words[firstWord] ^= headMask & tailMask;
        return;
    }
    set.m_Words[firstWord] ^= headMask;
    for (uint32_t w = firstWord + 1; w < lastWord; ++w)
        set.m_Words[w] = ~set.m_Words[w];
    set.m_Words[lastWord] ^= tailMask;
}

void ClearBit(DynamicBitset& set, uint32_t bit)
{
    set.m_Words[bit >> 5] &= ~(1u << (bit & 31));
}

bool TestBit(const DynamicBitset& set, uint32_t bit)
{
    return (set.m_Words[bit >> 5] >> (bit & 31)) & 1;
}

void SwapBits(DynamicBitset& a, DynamicBitset& b)
{
    std::swap(a.m_Category, b.m_Category);
    std::swap(a.m_Words, b.m_Words);
    std::swap(a.m_BitCount, b.m_BitCount);
    std::swap(a.m_WordCount, b.m_WordCount);
}

// The lowest set bit, or -1.
int64_t FindFirstSet(const DynamicBitset& set)
{
    for (uint32_t w = 0; w < set.m_WordCount; ++w)
    {
        // __builtin_ctz is undefined for 0, hence the test. Bits run row by row, so the lowest is
        // the leftmost set cell of the topmost occupied row.
        if (set.m_Words[w] != 0)
            return int64_t(w) * 32 + __builtin_ctz(set.m_Words[w]);
    }
    return -1;
}

} // namespace

// Gives the direction from b back to a. Only signs count, so the points need not be neighbours;
// equal points give -1.
int32_t GetDirectionCode(const OutlineVertex& a, const OutlineVertex& b)
{
    return kDirectionCodes[3 * Sign(a.x - b.x) - Sign(a.y - b.y) + 4];
}

void GetDirectionOffset(int32_t code, int32_t& dx, int32_t& dy)
{
    dx = kDirectionOffsets[code & 7][0];
    dy = kDirectionOffsets[code & 7][1];
}

void ReverseVertexRange(OutlineVertex* first, OutlineVertex* last)
{
    std::reverse(first, last);
}

// ---- grids ------------------------------------------------------------------------------------------

PixelGrid::PixelGrid(PixelGrid&& other) noexcept : bits(kOutlineGridCategory)
{
    *this = std::move(other);
}

PixelGrid& PixelGrid::operator=(PixelGrid&& other) noexcept
{
    if (this != &other)
    {
        // The previous storage goes with its category.
        bits.Resize(0, false);
        SwapBits(bits, other.bits);
        width = std::exchange(other.width, 0);
        height = std::exchange(other.height, 0);
    }
    return *this;
}

namespace {

// Grids while they are built: rows of 64-bit words, bit x of a row at bit x % 64
// of word x / 64, so that rows shift and combine a word at a time.
struct RowBits
{
    // stride counts the words per row. Bits past width in a row's last word must stay 0, because
    // RowsToBits could otherwise spill them into the next row.
    int32_t width = 0, height = 0, stride = 0;
    std::vector<uint64_t> words;

    bool Init(int32_t w, int32_t h)
    {
        width = w;
        height = h;
        stride = (w + 63) / 64;
        words.assign(size_t(stride) * size_t(h), 0);
        return true;
    }
    uint64_t* Row(int32_t y) { return words.data() + size_t(y) * size_t(stride); }
    const uint64_t* Row(int32_t y) const { return words.data() + size_t(y) * size_t(stride); }
    // Width 70 uses 70 % 64 = 6 bits, mask 63. A multiple of 64 uses the whole word, where the
    // shift formula would give 0.
    uint64_t LastWordMask() const { return width % 64 ? (uint64_t(1) << (width % 64)) - 1 : ~uint64_t(0); }
};

// out = row | row << 1 | row >> 1 (one cell left and right, within the row).
void SpreadRow(const uint64_t* row, uint64_t* out, int32_t stride, uint64_t lastMask)
{
    for (int32_t i = 0; i < stride; ++i)
    {
        // Bit 63 of the word before and bit 0 of the word after carry across the word edges. row[i
        // - 1] is read after out[i - 1] is written, so the two buffers must differ.
        const uint64_t previous = i > 0 ? row[i - 1] : 0, next = i + 1 < stride ? row[i + 1] : 0;
        out[i] = row[i] | (row[i] << 1) | (previous >> 63) | (row[i] >> 1) | (next << 63);
    }
    out[stride - 1] &= lastMask;
}

// Grows the set cells by radius steps of the four neighbours: the cells whose
// city-block distance to a set cell is at most radius.
void DilateRows(RowBits& grid, int32_t radius)
{
    if (radius <= 0 || grid.width <= 0 || grid.height <= 0)
        return;
    // Every cell lies within width + height of any other: the whole grid, as
    // the distance transform's "width + height where there is none" also gives.
    if (int64_t(radius) >= int64_t(grid.width) + grid.height)
    {
        for (int32_t y = 0; y < grid.height; ++y)
        {
            uint64_t* row = grid.Row(y);
            std::fill(row, row + grid.stride, ~uint64_t(0));
            row[grid.stride - 1] &= grid.LastWordMask();
        }
        return;
    }
    // Each step reads the finished grid of the step before; growing in place would let new cells
    // spread again within the same step. Away from the edges, two steps turn one cell into a
    // diamond of 13.
    RowBits next;
    next.Init(grid.width, grid.height);
    const uint64_t lastMask = grid.LastWordMask();
    for (int32_t step = 0; step < radius; ++step)
    {
        for (int32_t y = 0; y < grid.height; ++y)
        {
            uint64_t* out = next.Row(y);
            SpreadRow(grid.Row(y), out, grid.stride, lastMask);
            if (y > 0)
                for (int32_t i = 0; i < grid.stride; ++i)
                    out[i] |= grid.Row(y - 1)[i];
            if (y + 1 < grid.height)
                for (int32_t i = 0; i < grid.stride; ++i)
                    out[i] |= grid.Row(y + 1)[i];
        }
        std::swap(grid.words, next.words);
    }
}

void RowsFromBits(const DynamicBitset& bits, RowBits& rows)
{
    for (int32_t y = 0; y < rows.height; ++y)
    {
        uint64_t* row = rows.Row(y);
        const uint32_t base = uint32_t(y) * uint32_t(rows.width);
        for (int32_t x = 0; x < rows.width; ++x)
            if (TestBit(bits, base + uint32_t(x)))
                row[x / 64] |= uint64_t(1) << (x % 64);
    }
}

// Writes the rows into the packed bits (row y at bit y * width), word by word.
void RowsToBits(const RowBits& rows, DynamicBitset& bits)
{
    std::memset(bits.m_Words, 0, size_t(bits.m_WordCount) * 4);
    for (int32_t y = 0; y < rows.height; ++y)
    {
        const uint64_t* row = rows.Row(y);
        uint64_t bit = uint64_t(y) * uint64_t(rows.width);
        for (int32_t i = 0; i < rows.stride; ++i)
        {
            uint64_t value = row[i];
            const int32_t count = std::min(64, rows.width - i * 64);
            // At most three 32-bit words take the 64 bits at any offset.
            for (int32_t done = 0; done < count && value;)
            {
                // A word starting at bit 40 has shift 8: 24 bits go to word 1, 32 to word 2 and 8
                // to word 3. The memset lets the loop stop once value is 0.
                const uint64_t at = bit + uint64_t(done);
                const uint32_t shift = uint32_t(at & 31);
                bits.m_Words[at >> 5] |= uint32_t(value << shift);
                const int32_t taken = 32 - int32_t(shift);
                value = taken >= 64 ? 0 : value >> taken;
                done += taken;
            }
            bit += uint64_t(count);
        }
    }
}

} // namespace

// An empty image or null pixels give true and a 0 x 0 grid; false means too many cells or a failed
// Resize. Without dilation, a lone pixel at (0, 0) sets the corners (0, 0), (1, 0), (0, 1) and (1,
// 1).
bool PixelGrid::BuildFromAlpha(const uint8_t* pixels, int32_t imageWidth, int32_t imageHeight,
                               int32_t alphaThreshold, int32_t dilation)
{
    width = 0;
    height = 0;
    bits.Resize(0, false);
    if (imageWidth <= 0 || imageHeight <= 0 || !pixels)
        return true;
    // Counted in 64 bits: the cell index is 32-bit.
    if ((uint64_t(imageWidth) + 1) * (uint64_t(imageHeight) + 1) >= kMaxOutlineGridCells)
        return false;

    RowBits mask;
    mask.Init(imageWidth, imageHeight);
    const uint8_t threshold = uint8_t(alphaThreshold & 0xFF);
    for (int32_t y = 0; y < imageHeight; ++y)
    {
        const uint8_t* alpha = pixels + size_t(y) * size_t(imageWidth) * 4 + 3;
        uint64_t* row = mask.Row(y);
        for (int32_t x0 = 0; x0 < imageWidth; x0 += 64)
        {
            const int32_t count = std::min(64, imageWidth - x0);
            uint64_t word = 0;
            int32_t k = 0;
            // At 255 no alpha can pass, but threshold + 1 would wrap to 0 and let all of them
            // pass. The scalar loop below handles that case.
            if (threshold < 255)
            {
                // Sixteen pixels at a time: alpha > threshold as alpha == max(alpha, threshold + 1).
                const __m128i above = _mm_set1_epi8(char(threshold + 1));
                const uint8_t* at = alpha - 3 + size_t(x0) * 4;
                for (; k + 16 <= count; k += 16, at += 64)
                {
                    // The alpha bytes of the sixteen pixels, in order, in one register.
                    const __m128i* block = reinterpret_cast<const __m128i*>(at);
                    // The shift leaves each alpha as a 32-bit value from 0 to 255, so the two
                    // saturating packs keep it unchanged. Bit i of the movemask is pixel i of the
                    // group.
                    const __m128i a0 = _mm_srli_epi32(_mm_loadu_si128(block), 24);
                    const __m128i a1 = _mm_srli_epi32(_mm_loadu_si128(block + 1), 24);
                    const __m128i a2 = _mm_srli_epi32(_mm_loadu_si128(block + 2), 24);
                    const __m128i a3 = _mm_srli_epi32(_mm_loadu_si128(block + 3), 24);
                    const __m128i v = _mm_packus_epi16(_mm_packs_epi32(a0, a1), _mm_packs_epi32(a2, a3));
                    const uint32_t m = uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(v, above), v)));
                    word |= uint64_t(m) << k;
                }
            }
            for (; k < count; ++k)
                word |= uint64_t(alpha[size_t(x0 + k) * 4] > threshold) << k;
            row[x0 / 64] = word;
        }
    }
    DilateRows(mask, dilation);

    // Corner (x, y) belongs to the pixels (x - 1 .. x, y - 1 .. y).
    const int32_t cornerWidth = imageWidth + 1, cornerHeight = imageHeight + 1;
    RowBits corners;
    corners.Init(cornerWidth, cornerHeight);
    // A corner row can be a word longer than a pixel row: 64 pixels need one word, 65 corners two.
    // The extra merged word stays 0, and the carry from bit 63 becomes corner 64.
    std::vector<uint64_t> merged(size_t(corners.stride), 0);
    for (int32_t y = 0; y < cornerHeight; ++y)
    {
        std::fill(merged.begin(), merged.end(), 0);
        for (int32_t i = 0; i < mask.stride; ++i)
            merged[size_t(i)] = (y < imageHeight ? mask.Row(y)[i] : 0) | (y > 0 ? mask.Row(y - 1)[i] : 0);
        uint64_t* out = corners.Row(y);
        for (int32_t i = 0; i < corners.stride; ++i)
            out[i] = merged[size_t(i)] | (merged[size_t(i)] << 1) | (i > 0 ? merged[size_t(i) - 1] >> 63 : 0);
        out[corners.stride - 1] &= corners.LastWordMask();
    }
    if (!bits.Resize(uint32_t(cornerWidth) * uint32_t(cornerHeight), false))
        return false;
    // Set only once the bits exist, so a failed Resize leaves the size at 0 x 0.
    width = cornerWidth;
    height = cornerHeight;
    RowsToBits(corners, bits);
    return true;
}

bool PixelGrid::CopyFrom(const PixelGrid& other)
{
    bits.Resize(0, false);
    width = height = 0;
    if (!bits.Resize(other.bits.m_BitCount, false))
        return false;
    if (other.bits.m_WordCount)
        std::memcpy(bits.m_Words, other.bits.m_Words, size_t(other.bits.m_WordCount) * 4);
    width = other.width;
    height = other.height;
    return true;
}

// Grows the caller's mask in place; the grid lends only its width and height. A mask with more
// bits than the grid has cells loses the surplus, as RowsToBits clears all words first.
bool PixelGrid::Dilate(int32_t radius, DynamicBitset& mask) const
{
    if (width <= 0 || height <= 0)
        return false;
    if (uint64_t(width) * uint64_t(height) >= kMaxOutlineGridCells || mask.m_BitCount < uint32_t(width * height))
        return false;
    RowBits rows;
    rows.Init(width, height);
    RowsFromBits(mask, rows);
    DilateRows(rows, radius);
    RowsToBits(rows, mask);
    return true;
}

// City-block distance to the nearest set cell, written to width * height entries. The first pass
// brings distances from above and left, the second from below and right. With w = 5, h = 1 and
// cell 3 set, the first gives 6 6 6 0 1 and the second 3 2 1 0 1. An empty mask leaves w + h
// everywhere.
bool PixelGrid::ComputeDistances(uint32_t* d, const DynamicBitset& mask) const
{
    if (!d)
        return false;
    const uint32_t w = uint32_t(width), h = uint32_t(height);
    for (uint32_t y = 0; y < h; ++y)
    {
        for (uint32_t x = 0; x < w; ++x)
        {
            const uint32_t i = x + y * w;
            d[i] = TestBit(mask, i) ? 0 : w + h;
            if (y > 0)
                d[i] = std::min(d[i], d[i - w] + 1);
            if (x > 0)
                d[i] = std::min(d[i], d[i - 1] + 1);
        }
    }
    for (uint32_t y = h; y-- > 0;)
    {
        for (uint32_t x = w; x-- > 0;)
        {
            const uint32_t i = x + y * w;
            if (y + 1 < h)
                d[i] = std::min(d[i], d[i + w] + 1);
            if (x + 1 < w)
                d[i] = std::min(d[i], d[i + 1] + 1);
        }
    }
    return true;
}

// ---- tracing ----------------------------------------------------------------------------------------

bool OutlineGenerator::FindNextContourPoint(const OutlineVertex& previous, const OutlineVertex& current,
                                            OutlineVertex& next) const
{
    // back points at the cell the walk came from. The search starts one step clockwise of it and
    // reaches it last, at k = 8, so the walk can turn round at the tip of a one-cell-wide line.
    const int32_t back = GetDirectionCode(previous, current);
    const int32_t cx = int32_t(current.x), cy = int32_t(current.y);
    for (int32_t k = 1; k <= 8; ++k)
    {
        int32_t dx, dy;
        GetDirectionOffset(back + k, dx, dy);
        const int32_t x = cx + dx, y = cy + dy;
        if (workGrid.Inside(x, y) && workGrid.Get(x, y))
        {
            next = OutlineVertex();
            next.x = float(x);
            next.y = float(y);
            return true;
        }
    }
    next = OutlineVertex();
    next.x = -1.0f;
    next.y = -1.0f;
    return false;
}

// Removes contours from workGrid until one is large enough to return or no set cell is left. The
// sign of the area survives only in the vertex order, since areaOut is absolute.
bool OutlineGenerator::TraceNextContour(OutlineVertexArray& vertices, int32_t& kindOut, float& areaOut)
{
    for (;;)
    {
        vertices.clear();
        const int64_t first = FindFirstSet(workGrid.bits);
        if (first < 0 || workGrid.width <= 0)
            return false;
        const int32_t x = int32_t(first % workGrid.width), y = int32_t(first / workGrid.width);
        // EraseContour inverts the inside of a contour, which turns the unset cells of a hole into
        // set ones. A first cell that referenceGrid lacks therefore starts a hole.
        const int32_t kind =
            referenceGrid.Inside(x, y) && referenceGrid.Get(x, y) ? kOutlineKindOuter : kOutlineKindHole;

        OutlineVertex previous, current, next;
        // Nothing is set above the first cell or to its left, so the walk begins as if it came
        // from the left: back is 1, and the first neighbour tried is code 2.
        previous.x = float(x - 1);
        previous.y = float(y);
        current.x = float(x);
        current.y = float(y);
        const OutlineVertex start = current;
        double area = 0.0;
        // Boundary following always comes back to its start; the cap only
        // guards against a grid changed behind the tracer's back.
        const size_t cap = size_t(workGrid.width) * size_t(workGrid.height) * 4 + 8;
        for (;;)
        {
            vertices.push_back(current);
            if (!FindNextContourPoint(previous, current, next))
                break;
            // Shoelace term, positive for a clockwise walk with y downwards: (0, 0), (1, 0), (1,
            // 1), (0, 1) gives 0 + 0.5 + 0.5 + 0 = 1. A line walked there and back gives 0.
            area += (double(current.x) * next.y - double(next.x) * current.y) * 0.5;
            previous = current;
            current = next;
            if ((current.x == start.x && current.y == start.y) || vertices.size() > cap)
                break;
        }
        // Must come before the size test: after continue, the search would otherwise find the same
        // first cell again and never end. Small contours are thus erased but not returned.
        EraseContour(vertices);
        float stored = float(area);
        if (std::fabs(stored) < kMinContourArea)
            continue;
        if ((kind == kOutlineKindOuter && stored < 0.0f) || (kind == kOutlineKindHole && stored > 0.0f))
            ReverseVertexRange(vertices.data(), vertices.data() + vertices.size());
        kindOut = kind;
        areaOut = std::fabs(stored);
        return true;
    }
}

bool OutlineGenerator::EraseContour(const OutlineVertexArray& vertices)
{
    const size_t n = vertices.size();
    if (n == 0)
        return false;
    // Even-odd fill against the column firstX. Crossings at x = 2 and x = 7 with firstX = 0 flip
    // [0, 2) and [0, 7), which leaves just [2, 7) inverted.
    const int32_t firstX = int32_t(vertices[0].x);
    float previousY = vertices[n - 1].y;
    auto toggleSpan = [this, firstX](int32_t x, int32_t y) {
        if (y < 0 || y >= workGrid.height)
            return;
        const int32_t from = std::max(std::min(x, firstX), 0);
        const int32_t to = std::min(std::max(x, firstX), workGrid.width);
        if (from >= to)
            return;
        const uint32_t rowBit = uint32_t(y) * uint32_t(workGrid.width);
        ToggleRange(workGrid.bits, rowBit + uint32_t(from), rowBit + uint32_t(to));
    };
    for (size_t i = 0; i < n;)
    {
        // A horizontal run counts as one vertex. Entered going down, it is represented by its
        // rightmost cell; entered going up, by its leftmost.
        OutlineVertex chosen = vertices[i];
        while (i + 1 < n && vertices[i + 1].y == chosen.y)
        {
            const int32_t c = GetDirectionCode(chosen, vertices[i + 1]);
            if ((c == 1 && chosen.y > previousY) || (c == 5 && previousY > chosen.y))
                chosen = vertices[i + 1];
            ++i;
        }
        const int32_t x = int32_t(chosen.x), y = int32_t(chosen.y);
        toggleSpan(x, y);
        // The contour leaves the row on the side it came from, so this is a peak or dip, not a
        // crossing, and the second flip undoes the first.
        if (i + 1 < n && chosen.y != previousY && vertices[i + 1].y == previousY)
            toggleSpan(x, y);
        previousY = chosen.y;
        ++i;
    }
    // The flips may have set contour cells, so these are cleared last, whatever their state. For a
    // solid 3 x 3 block the flips clear the centre and this loop clears the ring.
    for (const OutlineVertex& v : vertices)
    {
        const int32_t x = int32_t(v.x), y = int32_t(v.y);
        if (workGrid.Inside(x, y))
            ClearBit(workGrid.bits, uint32_t(x) + uint32_t(y) * uint32_t(workGrid.width));
    }
    return true;
}

// ---- bounds -----------------------------------------------------------------------------------------

void Outline::ComputeBounds()
{
    // Any ordinary vertex replaces these reversed extremes. With no vertices they stay, and
    // clamping turns them into min = (width, height) and max = (0, 0).
    float loX = std::numeric_limits<float>::max(), loY = std::numeric_limits<float>::max();
    float hiX = -std::numeric_limits<float>::max(), hiY = -std::numeric_limits<float>::max();
    for (const OutlineVertex& v : vertices)
    {
        loX = std::min(loX, v.x);
        loY = std::min(loY, v.y);
        hiX = std::max(hiX, v.x);
        hiY = std::max(hiY, v.y);
    }
    auto clamp = [](float v, int32_t limit) { return v < 0.0f ? 0.0f : (v > float(limit) ? float(limit) : v); };
    minX = clamp(loX, width);
    minY = clamp(loY, height);
    maxX = clamp(hiX, width);
    maxY = clamp(hiY, height);
}

void Outline::SetImageSize(int32_t imageWidth, int32_t imageHeight)
{
    width = imageWidth;
    height = imageHeight;
    ComputeBounds();
}

// Merges the stored, already clamped boxes rather than the vertices, so those must be up to date.
// Without outlines, out is left untouched.
bool OutlineGenerator::GetBounds(Rect& out) const
{
    if (outlines.empty())
        return false;
    float loX = std::numeric_limits<float>::max(), loY = std::numeric_limits<float>::max();
    float hiX = -std::numeric_limits<float>::max(), hiY = -std::numeric_limits<float>::max();
    for (const Outline& o : outlines)
    {
        loX = std::min(loX, o.minX);
        loY = std::min(loY, o.minY);
        hiX = std::max(hiX, o.maxX);
        hiY = std::max(hiY, o.maxY);
    }
    out = Rect(loX, loY, hiX - loX, hiY - loY);
    return true;
}
