/*
 * Follows the counts and offsets of a lighting data block, bounding the fields it reaches and, in
 * a swapping walk, reversing their bytes in place. WalkBlock picks the walker for the block type,
 * and the walkers pass their runs through Swap16, Swap32 and Swap64, so one description of a
 * layout serves both checking and converting. Counts have to be read in an order the walk
 * understands: with headerFirst the header is swapped before they are read, otherwise after the
 * rest of the block. Tests on stored indices and sums run when the walk is not swapping, so a
 * converting caller needs a checking walk first.
 */
#include "lighting/runtime/data/LightingBlockWalk.h"

#include <cstring>
#include <emmintrin.h>

namespace LightingBlockWalk
{

namespace
{

// Fields of a block are not always aligned to their width inside it (payload
// offsets are free), and runs are short or long: sixteen bytes at a time with
// unaligned loads (SSE2, the baseline), the tail element by element.
template <int Width>
__m128i SwapLanes(__m128i x)
{
    // Swaps the bytes of each 16-bit lane, then the 16-bit halves of wider lanes, then the 32-bit
    // halves of 64-bit ones. For a 32-bit lane the bytes 11 22 33 44 become 22 11 44 33 and then
    // 44 33 22 11.
    x = _mm_or_si128(_mm_slli_epi16(x, 8), _mm_srli_epi16(x, 8));
    if constexpr (Width >= 4)
        x = _mm_or_si128(_mm_slli_epi32(x, 16), _mm_srli_epi32(x, 16));
    if constexpr (Width == 8)
        x = _mm_shuffle_epi32(x, _MM_SHUFFLE(2, 3, 0, 1));
    return x;
}

template <typename T>
void SwapTail(uint8_t* p, uint64_t count)
{
    for (uint64_t i = 0; i < count; ++i, p += sizeof(T))
    {
        T v;
        // Copied through a local because p may not be aligned for T.
        std::memcpy(&v, p, sizeof(T));
        if constexpr (sizeof(T) == 2)
            v = __builtin_bswap16(v);
        else if constexpr (sizeof(T) == 4)
            v = __builtin_bswap32(v);
        else
            v = __builtin_bswap64(v);
        std::memcpy(p, &v, sizeof(T));
    }
}

} // namespace

template <typename T>
void SwapRun(uint8_t* p, uint64_t count)
{
    // Eight, four or two elements fit one vector. A run of eleven 16-bit values takes one vector
    // step and leaves three for SwapTail.
    constexpr uint64_t perVector = 16 / sizeof(T);
    for (; count >= perVector; count -= perVector, p += 16)
    {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), SwapLanes<int(sizeof(T))>(x));
    }
    SwapTail<T>(p, count);
}

// The template's body is in this source file, so the three widths are instantiated here for
// callers elsewhere.
template void SwapRun<uint16_t>(uint8_t*, uint64_t);
template void SwapRun<uint32_t>(uint8_t*, uint64_t);
template void SwapRun<uint64_t>(uint8_t*, uint64_t);

// Reads without a bounds check, so the caller must have covered the offset with Need or a Swap
// call first. A foreign walk reverses the value it returns and leaves the block's bytes alone,
// which lets a checking walk follow foreign counts in an untouched block.
uint16_t Walk::U16(uint64_t offset) const
{
    uint16_t v;
    std::memcpy(&v, base + offset, 2);
    return foreign ? __builtin_bswap16(v) : v;
}

uint32_t Walk::U32(uint64_t offset) const
{
    uint32_t v;
    std::memcpy(&v, base + offset, 4);
    return foreign ? __builtin_bswap32(v) : v;
}

// The range is bounded in both kinds of walk and before any byte of it changes; a walk that is not
// swapping stops there. The text in what names the part at fault.
bool Walk::Swap16(uint64_t offset, uint64_t count, const char* what)
{
    if (!Need(offset, Mul(count, 2), what))
        return false;
    if (swapping && count)
        SwapRun<uint16_t>(base + offset, count);
    return true;
}

bool Walk::Swap32(uint64_t offset, uint64_t count, const char* what)
{
    if (!Need(offset, Mul(count, 4), what))
        return false;
    if (swapping && count)
        SwapRun<uint32_t>(base + offset, count);
    return true;
}

bool Walk::Swap64(uint64_t offset, uint64_t count, const char* what)
{
    if (!Need(offset, Mul(count, 8), what))
        return false;
    if (swapping && count)
        SwapRun<uint64_t>(base + offset, count);
    return true;
}

namespace
{

// A list of system ids (two 64-bit halves each) followed by one u32 per id.
bool WalkIdsAndValues(Walk& w, uint64_t offset, uint64_t count)
{
    // Three ids at offset 100 are six 64-bit halves up to 148, where their three values start.
    return w.Swap64(offset, Mul(count, 2), "id list") && w.Swap32(Add(offset, Mul(count, 16)), count, "value list");
}

// Types 1 and 10: entries of 32 bytes, each with its payload.
bool WalkRadiosityEntries(Walk& w)
{
    // The entry count is at byte 8 and the count of ids behind the table at byte 12; both block
    // types that come through here share these positions.
    const uint32_t n = w.U32(8);
    const uint32_t m = w.U32(12);
    if (!w.Need(32, Mul(n, 32), "entry table"))
        return false;
    for (uint64_t i = 0; i < n; ++i)
    {
        const uint64_t e = 32 + 32 * i;
        // The byte at offset 10 is read as the shift below and has no byte order, so it is missing
        // from this list.
        auto fields = [&] {
            return w.Swap16(e, 2, "entry") && w.Swap16(e + 8, 1, "entry") && w.Swap16(e + 12, 1, "entry") &&
                   w.Swap32(e + 16, 1, "entry");
        };
        if (w.headerFirst && !fields())
            return false;
        const uint64_t a = w.U16(e), b = w.U16(e + 2), c = w.U16(e + 8), d = w.U16(e + 12);
        const uint32_t shift = w.U8(e + 10);
        // The payload offset counts from the entry, but the alignment counts from the start of the
        // block. With e = 32, an offset of 100, a = 4, b = 2, c = 3, d = 1 and a shift of 2: p0 is
        // 132, p1 is 140, p3 is 160, the area is 3 + 6 = 9 bytes and p4 is 172.
        const uint64_t p0 = AlignUp(e + w.U32(e + 16), 2);
        const uint64_t p1 = AlignUp(Add(p0, 2 * c), 4);
        const uint64_t p3 = AlignUp(Add(p1, 4 * c + 4 * d), 16);
        // Shifting a 64-bit value by 64 or more is undefined, and the shift is a byte from the
        // block, so such shifts count as 0. The area holds single bytes and is bounded but not
        // swapped.
        const uint64_t area = (shift >= 64 ? 0 : (a * c) >> shift) + b * c;
        const uint64_t p4 = AlignUp(Add(p3, area), 4);
        if (!w.Swap16(p0, c, "entry payload") || !w.Swap32(p1, c, "entry payload") ||
            !w.Swap16(p1 + 4 * c, 2 * d, "entry payload") || !w.Need(p3, area, "entry payload") ||
            !w.Swap16(p4, 2 * a, "entry payload"))
            return false;
        // When converting away from the machine's order, the entry's fields are swapped last,
        // after the counts and the offset have been read from them.
        if (!w.headerFirst && !fields())
            return false;
    }
    return WalkIdsAndValues(w, 32 + 32 * uint64_t(n), m);
}

bool WalkRadiosityBlock(Walk& w)
{
    if (!w.Need(0, 32, "header"))
        return false;
    auto header = [&] { return w.Swap32(0, 4, "header") && w.Swap16(16, 4, "header") && w.Swap32(24, 2, "header"); };
    return (!w.headerFirst || header()) && WalkRadiosityEntries(w) && (w.headerFirst || header());
}

bool WalkCubeBlock(Walk& w)
{
    if (!w.Need(0, 32, "header"))
        return false;
    // Five words are swapped; the last twelve of the 32 header bytes keep their order.
    auto header = [&] { return w.Swap32(0, 5, "header"); };
    return (!w.headerFirst || header()) && WalkRadiosityEntries(w) && (w.headerFirst || header());
}

bool WalkInputCore(Walk& w)
{
    if (!w.Need(0, 76, "header"))
        return false;
    auto header = [&] { return w.Swap32(0, 8, "header") && w.Swap32(32, 11, "header"); };
    if (w.headerFirst && !header())
        return false;
    // The offsets read from the header count from the start of the block, not from the header's
    // end.
    const uint64_t points = w.U32(36), clusters = w.U32(40);
    const uint64_t pointRecords = w.U32(48), boxes = w.U32(52), bits = w.U32(60), starts = w.U32(64),
                   table = w.U32(68);
    if (!w.Need(pointRecords, Mul(AlignUp(points, 4), 4), "point records"))
        return false;
    // The order of the tests matters: boxes > bits is ruled out first because the unsigned
    // difference would wrap. The space between the two offsets must hold at least 32 bytes per
    // cluster.
    if (boxes > bits || bits - boxes < Mul(clusters, 32) || !w.Need(boxes, bits - boxes, "cluster boxes"))
        return w.Fail("cluster boxes");
    // Of each 16 bytes three words are swapped and the fourth is left as it is.
    for (uint64_t r = boxes; r + 16 <= bits; r += 16)
        if (!w.Swap32(r, 3, "cluster boxes"))
            return false;
    if (!w.Need(table, Add(16, clusters), "cluster table") || !w.Swap32(table, 4, "cluster table"))
        return false;
    if (!w.swapping)
    {
        // Each cluster's byte counts groups of four points: bytes 2, 1 and 1 hold 16 points, so a
        // header that claims 17 is refused.
        uint64_t held = 0;
        for (uint64_t g = 0; g < clusters; ++g)
            held += 4 * uint64_t(w.U8(table + 16 + g));
        if (held < points)
            return w.Fail("cluster sizes");
        // The hierarchy behind the leaf bytes: a child count per parent, then a
        // weight byte per child; the children may read only the leaves and
        // the parents.
        const uint64_t leaves = w.U32(table + 8), parents = w.U32(table + 12);
        const uint64_t childCounts = Add(Add(table, 16), leaves);
        if (!w.Need(childCounts, parents, "cluster hierarchy"))
            return false;
        // The number of children is not stored; it is the sum of the parents' count bytes and
        // gives the length of the weight bytes behind them.
        uint64_t children = 0;
        for (uint64_t p = 0; p < parents; ++p)
            children += w.U8(childCounts + p);
        if (children > Add(leaves, parents) || !w.Need(Add(childCounts, parents), children, "cluster hierarchy"))
            return w.Fail("cluster hierarchy");
    }
    // There is one start more than there are clusters. The bits take four words for every 32
    // clusters or part of them: 40 clusters need eight words.
    if (!w.Swap32(starts, clusters + 1, "cluster starts") || !w.Swap32(bits, 4 * ((clusters + 31) / 32), "cluster bits"))
        return false;
    return w.headerFirst || header();
}

bool WalkProbeData(Walk& w)
{
    if (!w.Need(0, 16, "header"))
        return false;
    auto header = [&] { return w.Swap32(0, 3, "header") && w.Swap16(12, 1, "header"); };
    if (w.headerFirst && !header())
        return false;
    const uint32_t n = w.U32(8);
    const uint16_t m = w.U16(12);
    if (!w.Need(16, Mul(n, 16), "entry table"))
        return false;
    for (uint64_t i = 0; i < n; ++i)
    {
        const uint64_t e = 16 + 16 * i;
        auto fields = [&] {
            return w.Swap16(e, 1, "entry") && w.Swap16(e + 4, 2, "entry") && w.Swap32(e + 8, 2, "entry");
        };
        if (w.headerFirst && !fields())
            return false;
        // 0xFFFF marks an entry without a payload, so its offset is not followed. The value reads
        // the same in either byte order.
        if (w.U16(e + 6) != 0xFFFF)
        {
            const uint64_t a = w.U16(e), b = w.U8(e + 2), c = w.U8(e + 3), d = w.U16(e + 4);
            // The payload offset counts from the entry. With start = 100, a = 10, b = 3, c = 2 and
            // d = 4, the 30 area bytes are padded to 32, the shorts start at 132 with 8 bytes of
            // room, and the words start at 140: c of them, then a from 148, then d shorts at 188.
            const uint64_t start = Add(e, w.U32(e + 12));
            const uint64_t area = AlignUp(a * b, 16);
            const uint64_t shorts = Add(start, area);
            // (B + 1) AND 0xFE slots: B = 255 reserves none, and then none are swapped.
            const uint64_t room = ((b + 1) & 0xFE) * 2;
            const uint64_t words = Add(shorts, room);
            if (!w.Need(start, area, "entry payload") || !w.Need(shorts, room, "entry payload") ||
                !w.Swap16(shorts, room >= 2 * b ? b : 0, "entry payload") || !w.Swap32(words, c, "entry payload") ||
                !w.Swap32(words + 4 * c, a, "entry payload") || !w.Swap16(words + 4 * c + 4 * a, d, "entry payload"))
                return false;
        }
        if (!w.headerFirst && !fields())
            return false;
    }
    return WalkIdsAndValues(w, 16 * (uint64_t(n) + 1), m) && (w.headerFirst || header());
}

bool WalkIdTable(Walk& w)
{
    if (!w.Need(0, 24, "header"))
        return false;
    auto header = [&] { return w.Swap32(0, 6, "header"); };
    if (w.headerFirst && !header())
        return false;
    const uint64_t n = w.U32(8), b = w.U32(12), c = w.U32(16), d = w.U32(20);
    if (!w.Need(24, Mul(n, 40), "entry table"))
        return false;
    // Each 40-byte entry is an id and five words; its last four bytes are not swapped.
    for (uint64_t i = 0; i < n; ++i)
        if (!w.Swap64(24 + 40 * i, 2, "entry") || !w.Swap32(24 + 40 * i + 16, 5, "entry"))
            return false;
    // The value lists follow the entries without padding and are swapped as one run of b + c + 3 x
    // d words.
    const uint64_t after = 24 + 40 * n;
    if (!w.Swap32(after, Add(Add(b, c), Mul(d, 3)), "value lists"))
        return false;
    return w.headerFirst || header();
}

constexpr uint32_t kNoProbe = 0xFFFFFFFFu;

bool WalkProbeOctree(Walk& w)
{
    if (!w.Need(0, 20, "header"))
        return false;
    auto header = [&] { return w.Swap32(0, 2, "header") && w.Swap16(8, 2, "header") && w.Swap32(12, 2, "header"); };
    if (w.headerFirst && !header())
        return false;
    const uint64_t nodes = w.U16(8), width = w.U16(10), probes = w.U32(12), derived = w.U32(16);
    const uint64_t coefficients = Mul(width, probes);
    if (!w.Swap32(20, coefficients, "coefficients"))
        return false;
    // The coefficients are padded to a multiple of four: a width of 9 and 3 probes make 27, stored
    // as 28, so the next part starts at 20 + 112 = 132.
    const uint64_t area = Add(20, Mul(4, AlignUp(coefficients, 4)));
    // Without nodes the tree is a single cell of eight probe indices, which may name stored probes
    // or kNoProbe but no derived ones.
    if (nodes == 0)
    {
        if (!w.Swap32(area, 8, "root cell"))
            return false;
        if (!w.swapping)
            for (uint64_t k = 0; k < 8; ++k)
            {
                const uint32_t p = w.U32(area + 4 * k);
                if (p != kNoProbe && p >= probes)
                    return w.Fail("root probe index");
            }
        return w.headerFirst || header();
    }
    if (!w.Need(area, Mul(nodes, 288), "nodes"))
        return false;
    const uint64_t pairs = area + 288 * nodes;
    if (!w.Need(pairs, Mul(derived, 8), "derived probes"))
        return false;
    for (uint64_t n = 0; n < nodes; ++n)
        for (uint64_t c = 0; c < 8; ++c)
        {
            // A node is eight children of 36 bytes: eight corner probe indices, a 16-bit node
            // index, and two bytes that are not swapped.
            const uint64_t child = area + 288 * n + 36 * c;
            if (!w.Swap32(child, 8, "node") || !w.Swap16(child + 32, 1, "node"))
                return false;
            if (w.swapping)
                continue;
            for (uint64_t k = 0; k < 8; ++k)
            {
                // Derived probes are numbered after the stored ones. With 10 stored and 2 derived
                // probes, a corner may name 0 to 11.
                const uint32_t p = w.U32(child + 4 * k);
                if (p != kNoProbe && p >= probes + derived)
                    return w.Fail("corner probe index");
            }
            // Children come after their parent, so a descent always ends.
            const uint16_t sub = w.U16(child + 32);
            if (sub != 0xFFFF && (sub <= n || sub >= nodes))
                return w.Fail("child node index");
        }
    // Each derived probe is a pair of indices. With 10 stored probes, the first pair may name 0 to
    // 9 and the second 0 to 10.
    if (!w.Swap32(pairs, 2 * derived, "derived probes"))
        return false;
    // A derived probe stands for probes before it, so resolving one ends.
    if (!w.swapping)
        for (uint64_t j = 0; j < 2 * derived; ++j)
            if (w.U32(pairs + 4 * j) >= probes + j / 2)
                return w.Fail("derived probe index");
    return w.headerFirst || header();
}

bool WalkProbeGrid(Walk& w)
{
    if (!w.Need(0, 16, "header"))
        return false;
    auto header = [&] { return w.Swap32(0, 4, "header"); };
    if (w.headerFirst && !header())
        return false;
    const uint64_t x = w.U32(8), y = w.U32(12);
    // One row of x coefficients per cell, padded to a multiple of four values, then one byte per
    // cell that needs no swapping.
    const uint64_t coefficients = Mul(x, y);
    if (!w.Swap32(16, coefficients, "coefficients") ||
        !w.Need(Add(16, Mul(4, AlignUp(coefficients, 4))), y, "cell bytes"))
        return false;
    return w.headerFirst || header();
}

bool WalkGridVisibility(Walk& w)
{
    if (!w.Need(0, 16, "header"))
        return false;
    auto header = [&] { return w.Swap32(0, 4, "header"); };
    if (w.headerFirst && !header())
        return false;
    const uint64_t n = w.U32(8);
    if (!w.Swap32(16, n, "masks") || !w.Need(16 + 4 * n, n, "distances"))
        return false;
    return w.headerFirst || header();
}

bool WalkOctreeVisibility(Walk& w)
{
    if (!w.Need(0, 12, "header"))
        return false;
    auto header = [&] { return w.Swap32(0, 3, "header"); };
    if (w.headerFirst && !header())
        return false;
    const uint64_t n = w.U32(8);
    if (!w.Need(12, Mul(n, 96), "records"))
        return false;
    // A record is eight parts of 12 bytes; the first word of each part is swapped and the other
    // eight bytes are left.
    for (uint64_t k = 0; k < 8 * n; ++k)
        if (!w.Swap32(12 + 12 * k, 1, "records"))
            return false;
    return w.headerFirst || header();
}

bool WalkVectors(Walk& w, uint64_t floatsPerRecord)
{
    if (!w.Need(0, 16, "header"))
        return false;
    auto header = [&] { return w.Swap32(0, 1, "header"); };
    if (w.headerFirst && !header())
        return false;
    // The count is the first header word, and the records start at byte 16 whatever their width.
    if (!w.Swap32(16, Mul(w.U32(0), floatsPerRecord), "vectors"))
        return false;
    return w.headerFirst || header();
}

bool WalkTexelSampling(Walk& w)
{
    if (!w.Need(0, 32, "header"))
        return false;
    auto header = [&] { return w.Swap32(0, 5, "header"); };
    if (w.headerFirst && !header())
        return false;
    const uint64_t targets = w.U32(8), ranges = w.U32(12), links = w.U32(16);
    const uint64_t counts = 32;
    // Each table is padded before the next one starts. With 10 targets and 3 links, the counts
    // take 16 slots from byte 32, the links start at 64, the point elements at 96 and the range
    // starts at 176.
    const uint64_t linkTable = Add(counts, Mul(AlignUp(targets, 8), 2));
    const uint64_t points = Add(linkTable, Mul(AlignUp(links, 2), 8));
    const uint64_t starts = Add(points, Mul(AlignUp(targets, 2), 8));
    if (!w.Need(counts, linkTable - counts, "link counts") || !w.Need(linkTable, points - linkTable, "links") ||
        !w.Need(points, starts - points, "point elements") || !w.Need(starts, Mul(ranges, 4), "range starts"))
        return false;
    if (!w.swapping)
    {
        // The per-target counts divide up the link table in sequence, so their sum must not pass
        // the number of links.
        uint64_t used = 0;
        for (uint64_t t = 0; t < targets; ++t)
            used += w.U16(counts + 2 * t);
        if (used > links)
            return w.Fail("link counts");
        for (uint64_t t = 0; t < targets; ++t)
            if (w.U32(points + 8 * t + 4) >= targets)
                return w.Fail("target index");
        // Starts may repeat, which makes an empty range, but may not fall or pass the target
        // count. With 10 targets, 0 4 4 10 is accepted and 0 5 4 is refused.
        uint32_t previous = 0;
        for (uint64_t g = 0; g < ranges; ++g)
        {
            const uint32_t s = w.U32(starts + 4 * g);
            if (s < previous || s > targets)
                return w.Fail("range starts");
            previous = s;
        }
    }
    if (!w.Swap16(counts, targets, "link counts"))
        return false;
    for (uint64_t k = 0; k < links; ++k)
        if (!w.Swap16(linkTable + 8 * k, 2, "links") || !w.Swap32(linkTable + 8 * k + 4, 1, "links"))
            return false;
    for (uint64_t t = 0; t < targets; ++t)
        if (!w.Swap16(points + 8 * t, 2, "point elements") || !w.Swap32(points + 8 * t + 4, 1, "point elements"))
            return false;
    if (!w.Swap32(starts, ranges, "range starts"))
        return false;
    return w.headerFirst || header();
}

bool WalkMaterialCore(Walk& w)
{
    if (!w.Need(0, 36, "header"))
        return false;
    auto header = [&] { return w.Swap32(0, 9, "header"); };
    if (w.headerFirst && !header())
        return false;
    const uint64_t materials = w.U32(4), targets = w.U32(8), pairs = w.U32(12);
    const uint64_t keys = w.U32(16), linkCounts = w.U32(20), links = w.U32(24), records = w.U32(28),
                   further = w.U32(32);
    if (!w.Swap64(keys, materials, "material keys") || !w.Need(linkCounts, Mul(targets, 2), "link counts"))
        return false;
    // The link counts are read to find the links: swapped before that when
    // they arrive foreign, after it otherwise.
    if (w.headerFirst && !w.Swap16(linkCounts, targets, "link counts"))
        return false;
    // The number of links is not in the header; it is the sum of the per-target counts. Counts of
    // 2, 0 and 3 make five links of four bytes.
    uint64_t total = 0;
    for (uint64_t t = 0; t < targets; ++t)
        total += w.U16(linkCounts + 2 * t);
    if (!w.Need(links, Mul(total, 4), "links"))
        return false;
    if (!w.swapping)
        for (uint64_t l = 0; l < total; ++l)
            if (w.U16(links + 4 * l + 2) >= materials)
                return w.Fail("material index");
    // A link is two 16-bit values, the second being the material index tested above. Pair records
    // hold two such values each, and the further table one per pair.
    if (!w.Swap16(links, 2 * total, "links") || !w.Swap16(records, Mul(pairs, 2), "pair records") ||
        !w.Swap16(further, pairs, "pair values"))
        return false;
    if (!w.headerFirst && !w.Swap16(linkCounts, targets, "link counts"))
        return false;
    return w.headerFirst || header();
}

bool WalkMaterialExtension(Walk& w)
{
    if (!w.Need(0, 40, "header"))
        return false;
    // The tenth word, the extension count, keeps its order.
    auto header = [&] { return w.Swap32(0, 9, "header"); };
    if (w.headerFirst && !header())
        return false;
    struct Table
    {
        // countAt and offsetAt are byte positions in the header, size is the record's stride,
        // words is the number of u32 values from byte 16, and shortAt is the u16's position in the
        // record.
        uint64_t countAt, offsetAt, size, words, shortAt;
    };
    // Each record: an id, then u32 words from byte 16, then (shortAt != 0) one u16.
    static constexpr Table tables[] = {{4, 8, 24, 1, 20}, {12, 16, 8, 2, 0}, {20, 24, 32, 3, 28}, {28, 32, 24, 1, 0}};
    for (const Table& t : tables)
    {
        const uint64_t count = w.U32(t.countAt), at = w.U32(t.offsetAt);
        if (!w.Need(at, Mul(count, t.size), "extension records"))
            return false;
        for (uint64_t r = 0; r < count; ++r)
        {
            const uint64_t rec = at + t.size * r;
            // Records of eight bytes have no id: they are two plain words, and the general path
            // would run past their end.
            bool ok = t.size == 8 ? w.Swap32(rec, 2, "extension records")
                                  : w.Swap64(rec, 2, "extension records") && w.Swap32(rec + 16, t.words, "extension records");
            if (ok && t.shortAt)
                ok = w.Swap16(rec + t.shortAt, 1, "extension records");
            if (!ok)
                return false;
        }
    }
    return w.headerFirst || header();
}

bool WalkSolveTable(Walk& w)
{
    if (!w.Need(0, 16, "header"))
        return false;
    auto header = [&] { return w.Swap32(0, 4, "header"); };
    if (w.headerFirst && !header())
        return false;
    const uint64_t groups = w.U32(8), inputs = w.U32(12);
    if (!w.Need(16, Mul(groups, 16), "group records"))
        return false;
    for (uint64_t g = 0; g < groups; ++g)
    {
        const uint64_t r = 16 + 16 * g;
        auto fields = [&] { return w.Swap16(r, 3, "group record") && w.Swap32(r + 8, 1, "group record"); };
        if (w.headerFirst && !fields())
            return false;
        const uint64_t probes = w.U16(r), entries = w.U16(r + 2), slots = w.U16(r + 4);
        // The data offset counts from the group record. With r = 16, an offset of 48, 5 entries, 2
        // slots and 3 probes: data is at 64, sources at 76, perInput at 96, nibbles at 104 with 3
        // bytes per probe, directions at 113 and outputs at 128.
        const uint64_t data = Add(r, w.U32(r + 8));
        const uint64_t sources = AlignUp(Add(data, 2 * entries), 4);
        const uint64_t perInput = Add(sources, 4 * entries);
        const uint64_t nibbles = Add(perInput, 4 * slots);
        const uint64_t directions = Add(nibbles, probes * ((entries + 1) / 2));
        const uint64_t outputs = AlignUp(Add(directions, probes * entries), 4);
        if (!w.Need(data, 2 * entries, "group data") || !w.Need(perInput, 4 * slots, "group data") ||
            !w.Need(nibbles, probes * ((entries + 1) / 2), "group data") ||
            !w.Need(directions, probes * entries, "group data"))
            return false;
        if (!w.swapping)
        {
            // The kernels walk the first (input count) per-input entry counts
            // and take that many consecutive entries.
            if (slots < inputs)
                return w.Fail("input slots");
            uint64_t used = 0;
            for (uint64_t j = 0; j < inputs; ++j)
                used += w.U16(perInput + 2 * j);
            if (used > entries)
                return w.Fail("per-input entry counts");
            // Every source index lies below its input's expected entry count,
            // so a matched input buffer is never read past its end.
            const uint64_t expectedAt = 16 + 16 * groups + 16 * inputs;
            if (!w.Need(expectedAt, 4 * inputs, "input counts"))
                return false;
            // e runs on across the inputs. Counts of 2 and 3 give entries 0 and 1 to the first
            // input and entries 2 to 4 to the second, each tested against its own input's limit.
            uint64_t e = 0;
            for (uint64_t j = 0; j < inputs; ++j)
            {
                const uint64_t expected = w.U32(expectedAt + 4 * j);
                for (uint64_t end = e + w.U16(perInput + 2 * j); e < end; ++e)
                    if (w.U32(sources + 4 * e) >= expected)
                        return w.Fail("source index");
            }
            if (!w.Need(outputs, 4 * probes, "group data"))
                return false;
            for (uint64_t p = 0; p < probes; ++p)
                if (w.U32(outputs + 4 * p) >= w.outputLimit)
                    return w.Fail("probe output index");
        }
        // The nibbles and directions are single bytes, bounded above and left out here.
        if (!w.Swap16(data, entries, "group data") || !w.Swap32(sources, entries, "group data") ||
            !w.Swap16(perInput, 2 * slots, "group data") || !w.Swap32(outputs, probes, "group data"))
            return false;
        if (!w.headerFirst && !fields())
            return false;
    }
    return WalkIdsAndValues(w, 16 + 16 * groups, inputs) && (w.headerFirst || header());
}

} // namespace

bool WalkIndexBlockHeader(Walk& w)
{
    // Words 0 to 18: two float vectors and the integers; word 19 keeps its order.
    return w.Need(0, 80, "header") && w.Swap32(0, 19, "header");
}

// Reads its counts from the header, so the header must be in the order the walk reads: already
// swapped when converting from the foreign order, not yet swapped when converting to it.
bool WalkIndexBlockBody(Walk& w)
{
    if (!w.Need(0, 80, "header"))
        return false;
    const uint64_t systems = w.U32(44), nodes = w.U32(48), texels = w.U32(52);
    if (!w.Need(80, Mul(nodes, 16), "node records"))
        return false;
    // The first eight bytes of each node record are not swapped.
    for (uint64_t n = 0; n < nodes; ++n)
        if (!w.Swap16(80 + 16 * n + 8, 4, "node records"))
            return false;
    const uint64_t texelRecords = 80 + 16 * nodes;
    // The ids follow the texel records padded to a multiple of four records.
    const uint64_t ids = Add(texelRecords, Mul(AlignUp(texels, 4), 4));
    if (!(w.Swap16(texelRecords, Mul(texels, 2), "texel records") && w.Need(texelRecords, ids - texelRecords, "texel records") &&
          w.Swap64(ids, Mul(systems, 2), "system ids") && w.Swap32(Add(ids, Mul(systems, 16)), Mul(systems, 8), "system vectors")))
        return false;
    // The row, node and history tables (row count in word 14) follow the
    // vectors; a block without room for them is read by nothing that needs
    // them, and the kernels that do refuse it by the same measure.
    const uint64_t tables = Add(ids, Mul(systems, 48));
    const uint64_t words = Add(Add(w.U32(56), 1), Add(Mul(nodes, 2), 1));
    // tables is compared first so that the subtraction cannot wrap. With 4 rows and 2 nodes the
    // tables need 5 + 5 = 10 words; if they do not fit, the walk still succeeds and leaves those
    // bytes unswapped.
    if (tables > w.size || Mul(words, 4) > w.size - tables)
        return true;
    return w.Swap32(tables, words, "row tables");
}

namespace
{

bool WalkIndexBlock(Walk& w)
{
    if (w.headerFirst)
        return WalkIndexBlockHeader(w) && WalkIndexBlockBody(w);
    return WalkIndexBlockBody(w) && WalkIndexBlockHeader(w);
}

} // namespace

// The list must match the cases of WalkBlock. The check and conversion entry points ask here
// first, so a type added to the switch alone would pass unchecked and unconverted.
bool HasBlockLayout(uint16_t blockType)
{
    switch (blockType)
    {
    case 1: case 4: case 5: case 6: case 8: case 10: case 11: case 15:
    case 17: case 18: case 19: case 20: case 22: case 23: case 24: case 27:
        return true;
    default:
        return false;
    }
}

bool WalkBlock(uint16_t blockType, Walk& walk)
{
    switch (blockType)
    {
    case 1: return WalkRadiosityBlock(walk);
    case 4: return WalkInputCore(walk);
    case 5: return WalkProbeData(walk);
    case 6: return WalkMaterialCore(walk);
    case 8: return WalkMaterialExtension(walk);
    case 10: return WalkCubeBlock(walk);
    case 11: return WalkIndexBlock(walk);
    case 15: return WalkIdTable(walk);
    case 17: return WalkProbeOctree(walk);
    case 18: return WalkProbeGrid(walk);
    case 19: return WalkGridVisibility(walk);
    case 20: return WalkOctreeVisibility(walk);
    // Types 22 and 23 differ in record width alone: four values against eight.
    case 22: return WalkVectors(walk, 4);
    case 23: return WalkVectors(walk, 8);
    case 24: return WalkSolveTable(walk);
    case 27: return WalkTexelSampling(walk);
    default: return true;
    }
}

} // namespace LightingBlockWalk
