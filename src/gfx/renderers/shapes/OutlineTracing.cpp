/*
 * Builds bit grids from an image's alpha and walks their boundaries into closed contours. Each
 * opaque pixel, after optional dilation, marks its four corners, so contours run through pixel
 * corners. The tracer takes the first set bit of the work grid, follows the boundary from there,
 * then inverts the enclosed area and clears the boundary. That inversion turns holes into set
 * regions for a later pass to find, and islands within them reappear the same way; the reference
 * grid, which tracing leaves unchanged, tells the two kinds apart.
 */
#include "gfx/renderers/shapes/Outline.h"

#include "core/memory/Allocation.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

namespace {

// Index 3 sx - sy + 4 of the sign vector (sign(a.x - b.x), sign(a.y - b.y)).
constexpr int32_t kDirectionCodes[9] = {0, 1, 2, 7, -1, 3, 6, 5, 4};
constexpr int32_t kDirectionOffsets[8][2] = {{-1, 1}, {-1, 0}, {-1, -1}, {0, -1}, {1, -1}, {1, 0}, {1, 1}, {0, 1}};

int32_t Sign(float v)
{
    return (v > 0.0f) - (v < 0.0f);
}

void SetBit(DynamicBitset& set, uint32_t bit)
{
    set.m_Words[bit >> 5] |= 1u << (bit & 31);
}

void ToggleBit(DynamicBitset& set, uint32_t bit)
{
    set.m_Words[bit >> 5] ^= 1u << (bit & 31);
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
        // Zero words must be skipped, as __builtin_ctz is undefined for 0. With word 2 holding 8
        // the result is 2 * 32 + 3 = 67.
        if (set.m_Words[w] != 0)
            return int64_t(w) * 32 + __builtin_ctz(set.m_Words[w]);
    }
    return -1;
}

} // namespace

int32_t GetDirectionCode(const OutlineVertex& a, const OutlineVertex& b)
{
    // The code points from b back to a: for a = (3, 5) and b = (4, 5) the signs are -1 and 0,
    // index 1, code 1, whose offset is (-1, 0). Equal points give -1.
    return kDirectionCodes[3 * Sign(a.x - b.x) - Sign(a.y - b.y) + 4];
}

void GetDirectionOffset(int32_t code, int32_t& dx, int32_t& dy)
{
    // The mask wraps codes past 7, so code 9 reads entry 1.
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

bool PixelGrid::BuildFromAlpha(const uint8_t* pixels, int32_t imageWidth, int32_t imageHeight,
                               int32_t alphaThreshold, int32_t dilation)
{
    width = 0;
    height = 0;
    bits.Resize(0, false);
    // An empty image counts as success with an empty grid, which later yields no contours.
    if (imageWidth <= 0 || imageHeight <= 0 || !pixels)
        return true;
    // Counted in 64 bits: the cell index is 32-bit and the distance buffer of
    // the dilation holds four bytes per pixel.
    if ((uint64_t(imageWidth) + 1) * (uint64_t(imageHeight) + 1) >= kMaxOutlineGridCells)
        return false;

    PixelGrid mask;
    mask.width = imageWidth;
    mask.height = imageHeight;
    if (!mask.bits.Resize(uint32_t(imageWidth) * uint32_t(imageHeight), false))
        return false;
    // Just the low byte counts, so 256 acts as 0, and the test below is strict: a threshold of 255
    // marks no pixel.
    const uint8_t threshold = uint8_t(alphaThreshold & 0xFF);
    for (int32_t y = 0; y < imageHeight; ++y)
    {
        const uint8_t* row = pixels + size_t(y) * size_t(imageWidth) * 4;
        const uint32_t rowBit = uint32_t(y) * uint32_t(imageWidth);
        for (int32_t x = 0; x < imageWidth; ++x)
        {
            if (row[size_t(x) * 4 + 3] > threshold)
                SetBit(mask.bits, rowBit + uint32_t(x));
        }
    }
    if (dilation != 0 && !mask.Dilate(dilation, mask.bits))
        return false;

    const int32_t cornerWidth = imageWidth + 1, cornerHeight = imageHeight + 1;
    if (!bits.Resize(uint32_t(cornerWidth) * uint32_t(cornerHeight), false))
        return false;
    width = cornerWidth;
    height = cornerHeight;
    for (int32_t y = 0; y < imageHeight; ++y)
    {
        const uint32_t rowBit = uint32_t(y) * uint32_t(imageWidth);
        for (int32_t x = 0; x < imageWidth; ++x)
        {
            if (!TestBit(mask.bits, rowBit + uint32_t(x)))
                continue;
            // With an image 4 wide the corner rows are 5 wide, so pixel (2, 1) has corner 7 and
            // sets 7, 8, 12 and 13. Neighbouring pixels share corners.
            const uint32_t corner = uint32_t(x) + uint32_t(y) * uint32_t(cornerWidth);
            SetBit(bits, corner);
            SetBit(bits, corner + 1);
            SetBit(bits, corner + uint32_t(cornerWidth));
            SetBit(bits, corner + uint32_t(cornerWidth) + 1);
        }
    }
    return true;
}

bool PixelGrid::Dilate(int32_t radius, DynamicBitset& mask) const
{
    if (width <= 0 || height <= 0)
        return false;
    const uint64_t cells = uint64_t(width) * uint64_t(height);
    if (cells >= kMaxOutlineGridCells)
        return false;
    auto* distances = static_cast<uint32_t*>(AllocateTaggedWithFlags(
        uint32_t(cells * sizeof(uint32_t)), 16, kOutlineGridCategory, kAllocateNullOnFailure, __FILE__, __LINE__));
    if (!distances)
        return false;
    // The distances are finished before a bit changes, so mask may be this grid's own bits without
    // the growth feeding on itself.
    ComputeDistances(distances, mask);
    for (uint32_t i = 0; i < uint32_t(cells); ++i)
    {
        // Compared as signed 64-bit values so that a negative radius adds nothing; unsigned, -1
        // would mark every cell.
        if (int64_t(distances[i]) <= int64_t(radius))
            SetBit(mask, i);
    }
    FreeTagged(distances, kOutlineGridCategory);
    return true;
}

// Two passes give each cell its distance to the nearest set cell in horizontal and vertical steps,
// so a radius of 1 grows a plus shape and a diagonal neighbour is at 2. The start value w + h
// exceeds any real distance. One row of 5 with cell 3 set holds 6 6 6 0 1 after the first pass and
// 3 2 1 0 1 after the second.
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
    const int32_t back = GetDirectionCode(previous, current);
    const int32_t cx = int32_t(current.x), cy = int32_t(current.y);
    // The search starts one step past the cell it came from and turns in a fixed direction, which
    // keeps it on the boundary. At k = 8 it tries that cell itself, so the end of a one-cell-wide
    // strip leads back.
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

// Gives one contour per call and consumes it from the work grid; false when nothing is left to
// trace. Contours below the minimum area are erased and passed over within the same call.
bool OutlineGenerator::TraceNextContour(OutlineVertexArray& vertices, int32_t& kindOut, float& areaOut)
{
    for (;;)
    {
        vertices.clear();
        const int64_t first = FindFirstSet(workGrid.bits);
        if (first < 0 || workGrid.width <= 0)
            return false;
        const int32_t x = int32_t(first % workGrid.width), y = int32_t(first / workGrid.width);
        const int32_t kind =
            referenceGrid.Inside(x, y) && referenceGrid.Get(x, y) ? kOutlineKindOuter : kOutlineKindHole;

        // No earlier bit is set, so the cell to the left of the start is empty or off the grid and
        // can serve as the one the walk arrived from.
        OutlineVertex previous, current, next;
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
            // Shoelace sum, including the closing edge, though the start is not stored twice. A
            // single opaque pixel traces (0, 0), (1, 0), (1, 1), (0, 1) for an area of 1.
            area += (double(current.x) * next.y - double(next.x) * current.y) * 0.5;
            previous = current;
            current = next;
            if ((current.x == start.x && current.y == start.y) || vertices.size() > cap)
                break;
        }
        // Must come before the area test, or a skipped contour would be found again forever, and
        // before the reversal, as the erasing starts from the first traced vertex.
        EraseContour(vertices);
        float stored = float(area);
        if (std::fabs(stored) < kMinContourArea)
            continue;
        // Outer contours leave with a positive signed area and holes with a negative one, the
        // opposite windings the tessellation relies on.
        if ((kind == kOutlineKindOuter && stored < 0.0f) || (kind == kOutlineKindHole && stored > 0.0f))
            ReverseVertexRange(vertices.data(), vertices.data() + vertices.size());
        kindOut = kind;
        areaOut = std::fabs(stored);
        return true;
    }
}

// Inverts the enclosed cells by toggling, for each row the contour crosses, the span between the
// crossing and the first vertex's column; overlapping spans cancel out. With the first vertex in
// column 1 and crossings at 2 and 7, toggling [1, 2) and [1, 7) leaves [2, 7) inverted.
bool OutlineGenerator::EraseContour(const OutlineVertexArray& vertices)
{
    const size_t n = vertices.size();
    if (n == 0)
        return false;
    const int32_t firstX = int32_t(vertices[0].x);
    float previousY = vertices[n - 1].y;
    auto toggleSpan = [this, firstX](int32_t x, int32_t y) {
        if (y < 0 || y >= workGrid.height)
            return;
        const int32_t from = std::max(std::min(x, firstX), 0);
        const int32_t to = std::min(std::max(x, firstX), workGrid.width);
        const uint32_t rowBit = uint32_t(y) * uint32_t(workGrid.width);
        for (int32_t c = from; c < to; ++c)
            ToggleBit(workGrid.bits, rowBit + uint32_t(c));
    };
    for (size_t i = 0; i < n;)
    {
        OutlineVertex chosen = vertices[i];
        // A run along one row counts as a single crossing. Its first vertex stands for it, unless
        // the run goes right after y has risen or left after y has fallen; then the later end
        // does.
        while (i + 1 < n && vertices[i + 1].y == chosen.y)
        {
            const int32_t c = GetDirectionCode(chosen, vertices[i + 1]);
            if ((c == 1 && chosen.y > previousY) || (c == 5 && previousY > chosen.y))
                chosen = vertices[i + 1];
            ++i;
        }
        const int32_t x = int32_t(chosen.x), y = int32_t(chosen.y);
        toggleSpan(x, y);
        // Where the contour turns back to the row it came from, this row was not crossed, so the
        // second toggle undoes the first: rows 3, 4, 3 leave row 4 as it was.
        if (i + 1 < n && chosen.y != previousY && vertices[i + 1].y == previousY)
            toggleSpan(x, y);
        previousY = chosen.y;
        ++i;
    }
    // The half-open spans leave boundary cells set, such as the right end of a row, so the
    // boundary is cleared last; otherwise it would be traced again.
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
    // Starting from the opposite extremes, an outline without vertices ends with its minimum at
    // the image size and its maximum at 0.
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

bool OutlineGenerator::GetBounds(Rect& out) const
{
    if (outlines.empty())
        return false;
    // Joins the stored bounds, so each outline needs ComputeBounds first.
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
