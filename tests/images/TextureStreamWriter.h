/*
 * Turns a Content into stream bytes in two passes, because a Huffman model cannot be built before
 * its symbols are counted. LevelEvents first lists the symbols of a level, then Write counts them
 * over all levels, builds one model per ModelKind and encodes the same events again. The palettes
 * get segments with models of their own. ExpectedLevel and Expected pack the same Content straight
 * into block bytes, without going through the stream, so a test can compare a decoder's output
 * with them. RandomContent supplies input that repeats for a given seed.
 */
#pragma once

// A small writer of compressed texture streams, for the decoder's tests, fuzz seeds and
// benchmarks: header, Huffman models, the four palettes and the chunked levels, plus the
// block data the decoder must give back. It aims at a correct stream, not a small one:
// every chunk takes the first tile layout its blocks allow and deltas are sent as they come.

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <queue>
#include <random>
#include <utility>
#include <vector>

namespace stream_writer
{

// The palette entries one block uses: colour, then the alpha halves.
struct Block
{
    // These are indices into Content's palettes, not packed values. Indices the format does not
    // use should stay equal across blocks, because SameEndpoints compares them whatever the format
    // is.
    uint32_t colorEndpoint = 0;
    uint32_t colorSelector = 0;
    uint32_t alphaEndpoint[2] = {0, 0};
    uint32_t alphaSelector[2] = {0, 0};
};

using Selectors = std::array<uint8_t, 16>; // linear selectors, pixel k at k

struct Content
{
    // Sizes are in texels. The header gives width and height two bytes each, and levels, faces and
    // format one byte each.
    uint32_t width = 4;
    uint32_t height = 4;
    uint32_t levels = 1;
    uint32_t faces = 1;
    uint32_t format = 0; // 0 colour, 2 alpha and colour, 7 two alpha halves, 9 one alpha half
    // Each entry packs two 5:6:5 colours, the first in the low 16 bits. A palette used by the
    // format must not be empty: its size is the divisor of the index deltas.
    std::vector<uint32_t> colorEndpoints;
    std::vector<Selectors> colorSelectors;
    // Two bytes per entry, the first endpoint in the low one.
    std::vector<uint16_t> alphaEndpoints;
    std::vector<Selectors> alphaSelectors;
    // Each face of a level needs BlocksAcross(width) * BlocksAcross(height) blocks; LevelEvents
    // reads them with at(), so a short list throws.
    std::vector<std::vector<std::vector<Block>>> blocks; // [level][face][y * blocksX + x]

    // Damage: the chunk model's count of code-length codes (-1: the right one), and how
    // many palette sizes are added to every endpoint delta (the decoder wraps once only).
    int lengthCodeCount = -1;
    // With palette size 10 and 1 wrap, a delta of 5 goes out as 15. Write enlarges the endpoint
    // models by the same factor so that such symbols still have a code.
    uint32_t endpointDeltaWraps = 0;
};

inline uint32_t AlphaHalves(uint32_t format)
{
    // Formats other than 0, 7 and 8 count as having one half.
    return format == 0 ? 0 : (format == 7 || format == 8) ? 2 : 1;
}
inline bool HasColor(uint32_t format)
{
    return format == 0 || (format >= 2 && format <= 6);
}
inline uint32_t BlockBytes(uint32_t format)
{
    // Each half of a block takes 8 bytes, as in ExpectedLevel: format 2 has alpha and colour and
    // so 16, format 9 a single alpha half and so 8.
    return (format == 0 || format == 9) ? 8 : 16;
}
inline uint32_t LevelSide(uint32_t side, uint32_t level)
{
    // Small sides stop at 1 instead of shifting down to 0: side 4 gives 4, 2, 1, 1 for levels 0 to
    // 3.
    return std::max(1u, side >> level);
}
inline uint32_t BlocksAcross(uint32_t side, uint32_t level)
{
    // Rounds up, so a partly covered block counts: side 5 needs 2 blocks, side 2 needs 1.
    return (LevelSide(side, level) + 3) / 4;
}

// The order in which Model::Write sends the lengths of the 21 code-length symbols. Symbols at the
// end can be left off when they are unused, which is what the count in front of them is for.
constexpr uint8_t kLengthOrder[21] = {17, 18, 19, 20, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15, 16};
// Maps a linear selector to the code stored in the block. The block format numbers the two
// endpoints 0 and 1 and the blends after them, so the far end, linear 3, is stored as 1.
// kAlphaOrder does the same for eight values.
constexpr uint8_t kColorOrder[4] = {0, 2, 3, 1};
constexpr uint8_t kAlphaOrder[8] = {0, 2, 3, 4, 5, 6, 7, 1};
// Tiles per layout: the highest tile number in the matching kTiles row, plus one.
constexpr uint8_t kTileCount[8] = {1, 2, 2, 3, 3, 3, 3, 4};
// Tile number of each block of a 2 x 2 chunk, in the order top left, top right, bottom left,
// bottom right. Row 4, for example, has the bottom pair as tile 0 and the top blocks as tiles 1
// and 2.
constexpr uint8_t kTiles[8][4] = {{0, 0, 0, 0}, {0, 0, 1, 1}, {0, 1, 0, 1}, {0, 0, 1, 2},
                                  {1, 2, 0, 0}, {0, 1, 0, 2}, {1, 0, 2, 0}, {0, 1, 2, 3}};

class BitWriter
{
public:
    // Writes the highest bit first: Put(5, 3) appends 1, 0, 1. Zero bits append nothing.
    void Put(uint32_t value, uint32_t bits)
    {
        for (uint32_t i = bits; i-- > 0;)
        {
            m_Byte = uint8_t((m_Byte << 1) | ((value >> i) & 1));
            if (++m_Count == 8)
            {
                m_Bytes.push_back(m_Byte);
                m_Byte = 0;
                m_Count = 0;
            }
        }
    }
    std::vector<uint8_t> Finish()
    {
        // The bits left over move to the top of the last byte, where a reader expects them: 101
        // becomes 0xA0.
        if (m_Count)
            m_Bytes.push_back(uint8_t(m_Byte << (8 - m_Count)));
        m_Count = 0;
        m_Byte = 0;
        // Slack, so that a reader's look-ahead sees this segment's zero bits.
        m_Bytes.push_back(0);
        // A member is not moved implicitly on return, so without the move the bytes would be
        // copied. The writer is finished after this call.
        return std::move(m_Bytes);
    }

private:
    std::vector<uint8_t> m_Bytes;
    uint8_t m_Byte = 0;
    uint32_t m_Count = 0;
};

// Code lengths from symbol frequencies: Huffman, or all one length when the tree is
// deeper than `maxLength`.
inline std::vector<uint8_t> CodeLengths(const std::vector<uint32_t>& frequency, uint32_t maxLength)
{
    std::vector<uint8_t> lengths(frequency.size(), 0);
    using Node = std::pair<uint64_t, int>;
    // Smallest weight on top. Equal weights are ordered by node number, so the same frequencies
    // give the same tree on each run.
    std::priority_queue<Node, std::vector<Node>, std::greater<Node>> queue;
    // Parent of each tree node, -1 for a root. Leaves come first, in symbol order, and merged
    // nodes are appended behind them.
    std::vector<int> parent;
    for (size_t s = 0; s < frequency.size(); ++s)
        if (frequency[s])
        {
            parent.push_back(-1);
            queue.push({frequency[s], int(parent.size() - 1)});
        }
    // Taken before the merging starts, because the parent list grows with each merge.
    const size_t leaves = parent.size();
    if (leaves == 0)
        return lengths;
    std::vector<size_t> leafSymbol;
    for (size_t s = 0; s < frequency.size(); ++s)
        if (frequency[s])
            leafSymbol.push_back(s);
    // A lone leaf has depth 0, but length 0 means an unused symbol, so it gets one bit.
    if (leaves == 1)
    {
        lengths[leafSymbol[0]] = 1;
        return lengths;
    }
    // Joins the two lightest nodes until one root is left. Frequencies 1, 1, 2 merge the first two
    // into a node of weight 2, then that with the third, which gives lengths 2, 2, 1.
    while (queue.size() > 1)
    {
        const Node a = queue.top();
        queue.pop();
        const Node b = queue.top();
        queue.pop();
        parent.push_back(-1);
        const int id = int(parent.size() - 1);
        parent[size_t(a.second)] = id;
        parent[size_t(b.second)] = id;
        queue.push({a.first + b.first, id});
    }
    uint32_t deepest = 0;
    for (size_t i = 0; i < leaves; ++i)
    {
        // The length of a code is the number of steps from its leaf up to the root.
        uint32_t depth = 0;
        for (int n = int(i); parent[size_t(n)] != -1; n = parent[size_t(n)])
            ++depth;
        lengths[leafSymbol[i]] = uint8_t(depth);
        deepest = std::max(deepest, depth);
    }
    if (deepest > maxLength)
    {
        // Finds the smallest length with room for all used symbols: 5 leaves need 3 bits. The 21
        // code-length symbols need at most 5, within their limit of 7.
        uint32_t flat = 1;
        while ((1u << flat) < leaves)
            ++flat;
        for (size_t s : leafSymbol)
            lengths[s] = uint8_t(flat);
    }
    return lengths;
}

// Canonical codes: shorter first, one length in symbol order.
inline std::vector<uint32_t> CanonicalCodes(const std::vector<uint8_t>& lengths)
{
    // Lengths must not exceed 16, the last index here; both calls of CodeLengths stay within that.
    uint32_t counts[17] = {};
    for (uint8_t l : lengths)
        ++counts[l];
    // Unused symbols must not take up code space, or the first real code would be shifted.
    counts[0] = 0;
    uint32_t next[17] = {};
    uint32_t code = 0;
    for (uint32_t l = 1; l <= 16; ++l)
    {
        next[l] = code;
        // The first code of the next length follows the last of this one, with a zero bit
        // appended. Lengths 2, 2, 1 give next[1] = 0 and next[2] = 2, so the codes are 10, 11 and
        // 0.
        code = (code + counts[l]) << 1;
    }
    std::vector<uint32_t> codes(lengths.size(), 0);
    for (size_t s = 0; s < lengths.size(); ++s)
        if (lengths[s])
            codes[s] = next[lengths[s]]++;
    return codes;
}

// A model as the stream carries it. A model whose only symbol is 0 goes out empty: the
// decoder then gives 0 without reading bits.
class Model
{
public:
    // Equals an empty model: Write sends a count of 0 and Encode sends nothing.
    Model() = default;
    // The symbols given here must include each one that is encoded later, since a symbol with no
    // count gets length 0 and would put no bits in the stream. One at or above symbolCount makes
    // at() throw.
    Model(uint32_t symbolCount, const std::vector<uint32_t>& symbols) : m_Lengths(symbolCount, 0)
    {
        std::vector<uint32_t> frequency(symbolCount, 0);
        for (uint32_t s : symbols)
            ++frequency.at(s);
        bool onlyZero = true;
        for (uint32_t s = 1; s < symbolCount; ++s)
            onlyZero = onlyZero && frequency[s] == 0;
        // Also true for an empty symbol list.
        if (onlyZero)
        {
            m_Lengths.clear();
            return;
        }
        m_Lengths = CodeLengths(frequency, 16);
        m_Codes = CanonicalCodes(m_Lengths);
    }

    void Encode(BitWriter& out, uint32_t symbol) const
    {
        // An empty model has no codes to look up, so this test has to come before at().
        if (!m_Lengths.empty())
            out.Put(m_Codes.at(symbol), m_Lengths.at(symbol));
    }

    void Write(BitWriter& out, int lengthCodeCount = -1) const
    {
        // The alphabet size has 14 bits, so it must stay below 16384, an endpoint palette's added
        // wraps included.
        out.Put(uint32_t(m_Lengths.size()), 14);
        if (m_Lengths.empty())
            return;
        // The lengths as code-length symbols, with zero runs and repeats.
        std::vector<std::pair<uint32_t, std::pair<uint32_t, uint32_t>>> items; // symbol, {extra, bits}
        // Greedy run-length pass: each turn takes the longest run its item can hold, and the rest
        // of a longer run is handled by the next turn. 200 zeros become runs of 138 and 62.
        for (size_t i = 0; i < m_Lengths.size();)
        {
            const uint8_t length = m_Lengths[i];
            size_t run = 1;
            while (i + run < m_Lengths.size() && m_Lengths[i + run] == length)
                ++run;
            if (length == 0 && run >= 11)
            {
                // Seven extra bits hold 0 to 127, hence runs of 11 to 138. In the same way three
                // bits give 3 to 10 below.
                run = std::min<size_t>(run, 138);
                items.push_back({18, {uint32_t(run - 11), 7}});
            }
            else if (length == 0 && run >= 3)
            {
                run = std::min<size_t>(run, 10);
                items.push_back({17, {uint32_t(run - 3), 3}});
            }
            else if (length != 0 && run >= 4)
            {
                // The first one literally, then a repeat of it.
                items.push_back({length, {0, 0}});
                // A repeat copies the length just sent, so it covers one less than the run. Nine
                // equal lengths become one literal and a repeat of 8, sent as symbol 20 with extra
                // 1; four become a literal and symbol 19 with extra 0.
                size_t repeat = std::min<size_t>(run - 1, 70);
                if (repeat >= 7)
                    items.push_back({20, {uint32_t(repeat - 7), 6}});
                else
                {
                    repeat = std::min<size_t>(repeat, 6);
                    items.push_back({19, {uint32_t(repeat - 3), 2}});
                }
                // Counts the literal too, so that the outer loop steps over both items.
                run = repeat + 1;
            }
            else
            {
                // Runs too short for a repeat go out one length at a time: two zeros, or three
                // equal non-zero lengths, are plain literals.
                run = 1;
                items.push_back({length, {0, 0}});
            }
            i += run;
        }
        std::vector<uint32_t> frequency(21, 0);
        for (const auto& item : items)
            ++frequency[item.first];
        // The limit is 7 because each of these lengths is sent in three bits.
        const std::vector<uint8_t> lengthLengths = CodeLengths(frequency, 7);
        const std::vector<uint32_t> lengthCodes = CanonicalCodes(lengthLengths);
        // Ends up one past the last used symbol in kLengthOrder; everything after that position is
        // left off.
        uint32_t count = 1;
        for (uint32_t i = 0; i < 21; ++i)
            if (lengthLengths[kLengthOrder[i]])
                count = i + 1;
        // A given count replaces this field only. The loop below still sends the right number of
        // lengths, so a reader that trusts a different count loses its place in the bits.
        out.Put(lengthCodeCount >= 0 ? uint32_t(lengthCodeCount) : count, 5);
        for (uint32_t i = 0; i < count; ++i)
            out.Put(lengthLengths[kLengthOrder[i]], 3);
        for (const auto& item : items)
        {
            out.Put(lengthCodes[item.first], lengthLengths[item.first]);
            // The extra bits follow the code of their item directly and are not Huffman coded.
            if (item.second.second)
                out.Put(item.second.first, item.second.second);
        }
    }

private:
    std::vector<uint8_t> m_Lengths;
    std::vector<uint32_t> m_Codes;
};

// Indexes the model and symbol arrays in Write; kKinds is their size and has to stay last.
enum ModelKind
{
    kChunk,
    kColorEndpoint,
    kAlphaEndpoint,
    kColorSelector,
    kAlphaSelector,
    kKinds
};

// A symbol with the model it belongs to, kept until the models exist.
struct Event
{
    ModelKind kind;
    uint32_t symbol;
};

// Selectors are left out because they are sent per block, while endpoints are sent once per tile.
inline bool SameEndpoints(const Block& a, const Block& b)
{
    return a.colorEndpoint == b.colorEndpoint && a.alphaEndpoint[0] == b.alphaEndpoint[0] &&
           a.alphaEndpoint[1] == b.alphaEndpoint[1];
}

// The symbols of one level in the decoder's order.
inline std::vector<Event> LevelEvents(const Content& c, uint32_t level)
{
    const uint32_t bx = BlocksAcross(c.width, level), by = BlocksAcross(c.height, level);
    // A chunk is 2 x 2 blocks, rounded up, so an odd last row or column still gets chunks.
    const uint32_t cx = (bx + 1) / 2, cy = (by + 1) / 2;
    const uint32_t halves = AlphaHalves(c.format);
    const bool color = HasColor(c.format);
    const uint32_t ce = uint32_t(c.colorEndpoints.size()), cs = uint32_t(c.colorSelectors.size());
    const uint32_t ae = uint32_t(c.alphaEndpoints.size()), as = uint32_t(c.alphaSelectors.size());
    // The running indices start at 0 for each level, so a level can be decoded alone, but they
    // carry on from one face to the next.
    uint32_t runCE = 0, runCS = 0, runAE[2] = {0, 0}, runAS[2] = {0, 0};
    std::vector<Event> events;
    std::vector<size_t> chunkSlots;
    std::vector<uint32_t> encodings;
    auto delta = [](uint32_t target, uint32_t& running, uint32_t size, uint32_t wraps) {
        // Adding size first keeps the unsigned difference from going below zero: size 10, running
        // 7 and target 2 give 5, and 7 + 5 wraps to 2. The running value takes the plain target,
        // without the added wraps.
        const uint32_t d = (target + size - running) % size;
        running = target;
        return d + wraps * size;
    };
    for (uint32_t f = 0; f < c.faces; ++f)
        for (uint32_t y = 0; y < cy; ++y)
            for (uint32_t step = 0; step < cx; ++step)
            {
                // Rows alternate in direction: with three chunks across, row 0 goes 0, 1, 2 and
                // row 1 goes 2, 1, 0.
                const uint32_t x = (y & 1) ? cx - 1 - step : step;
                const std::vector<Block>& blocks = c.blocks.at(level).at(f);
                Block quad[4];
                for (uint32_t b = 0; b < 4; ++b)
                {
                    const uint32_t px = 2 * x + (b & 1), py = 2 * y + (b >> 1);
                    // A chunk carries four blocks even at the edge. Positions outside the level
                    // repeat the chunk's top left block, which lies inside, so they bring no new
                    // endpoints.
                    quad[b] = (px < bx && py < by) ? blocks.at(py * bx + px) : blocks.at(2 * y * bx + 2 * x);
                }
                // Layout 7 gives each block its own tile and so fits any chunk; it stays when none
                // of the earlier ones does. Endpoints A, A, B, B stop at layout 1, and A, B, A, B
                // at layout 2.
                uint32_t encoding = 7;
                for (uint32_t e = 0; e < 8 && encoding == 7; ++e)
                {
                    // A layout fits when blocks that share a tile also share their endpoints.
                    bool fits = true;
                    for (uint32_t b1 = 0; b1 < 4; ++b1)
                        for (uint32_t b2 = 0; b2 < 4; ++b2)
                            if (kTiles[e][b1] == kTiles[e][b2] && !SameEndpoints(quad[b1], quad[b2]))
                                fits = false;
                    if (fits)
                        encoding = e;
                }
                // One chunk symbol holds the layouts of three chunks and precedes the first of
                // them. The other two are not known yet, so a placeholder goes in and its index is
                // kept. The grouping runs on across rows and faces.
                if (encodings.size() % 3 == 0)
                {
                    chunkSlots.push_back(events.size());
                    events.push_back({kChunk, 0});
                }
                encodings.push_back(encoding);
                Block tile[4];
                // Blocks of one tile agree in their endpoints, and only endpoints are read from
                // the tile, so it does not matter which block ends up in it.
                for (uint32_t b = 4; b-- > 0;)
                    tile[kTiles[encoding][b]] = quad[b];
                // All tiles of one alpha half go before the next half, and colour comes last. Each
                // half has its own running index.
                for (uint32_t h = 0; h < halves; ++h)
                    for (uint32_t t = 0; t < kTileCount[encoding]; ++t)
                        events.push_back({kAlphaEndpoint, delta(tile[t].alphaEndpoint[h], runAE[h], ae,
                                                                c.endpointDeltaWraps)});
                if (color)
                    for (uint32_t t = 0; t < kTileCount[encoding]; ++t)
                        events.push_back(
                            {kColorEndpoint, delta(tile[t].colorEndpoint, runCE, ce, c.endpointDeltaWraps)});
                // Selectors follow per block, with alpha and colour alternating, and are sent
                // without added wraps.
                for (uint32_t b = 0; b < 4; ++b)
                {
                    for (uint32_t h = 0; h < halves; ++h)
                        events.push_back({kAlphaSelector, delta(quad[b].alphaSelector[h], runAS[h], as, 0)});
                    if (color)
                        events.push_back({kColorSelector, delta(quad[b].colorSelector, runCS, cs, 0)});
                }
            }
    for (size_t i = 0; i < chunkSlots.size(); ++i)
    {
        uint32_t symbol = 0;
        // Three bits per layout, the first chunk lowest: layouts 1, 7, 2 give 1 + 56 + 128 = 185.
        // A last group of fewer than three leaves the upper bits 0.
        for (size_t j = 0; j < 3 && 3 * i + j < encodings.size(); ++j)
            symbol |= encodings[3 * i + j] << (3 * j);
        events[chunkSlots[i]].symbol = symbol;
    }
    return events;
}

// Overwrites bytes that must already exist, highest byte first, and drops bits that do not fit the
// field.
inline void PutBE(std::vector<uint8_t>& out, size_t at, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out[at + size_t(i)] = uint8_t(value >> (8 * (bytes - 1 - i)));
}

inline std::vector<uint8_t> ColorEndpointSegment(const Content& c)
{
    std::vector<uint32_t> symbols[2];
    // The two models are needed before the first code can be written, so the deltas wait here in
    // their stream order, each with its model: 0 for five-bit fields, 1 for six-bit ones.
    std::vector<std::pair<int, uint32_t>> order;
    uint32_t previous[6] = {};
    constexpr uint32_t kMask[6] = {31, 63, 31, 31, 63, 31};
    for (uint32_t e : c.colorEndpoints)
    {
        const uint32_t v[6] = {(e >> 11) & 31, (e >> 5) & 63, e & 31, (e >> 27) & 31, (e >> 21) & 63, (e >> 16) & 31};
        for (int i = 0; i < 6; ++i)
        {
            const int m = kMask[i] == 63 ? 1 : 0;
            // Each field is compared with the same field of the entry before, modulo its range:
            // from 30 to 2 in five bits is 4, since 34 & 31 = 2.
            const uint32_t d = (v[i] - previous[i]) & kMask[i];
            previous[i] = v[i];
            symbols[m].push_back(d);
            order.push_back({m, d});
        }
    }
    const Model models[2] = {Model(32, symbols[0]), Model(64, symbols[1])};
    BitWriter out;
    models[0].Write(out);
    models[1].Write(out);
    for (const auto& [m, d] : order)
        models[m].Encode(out, d);
    return out.Finish();
}

// Selector palettes: per entry eight symbols, each two deltas of running selectors.
inline std::vector<uint8_t> SelectorSegment(const std::vector<Selectors>& palette, uint32_t values)
{
    // values must be a power of two for the mask to work. 4 gives mask 3, spread 7 and bias 3; 8
    // gives 7, 15 and 7.
    const uint32_t mask = values - 1, spread = 2 * values - 1, bias = values - 1;
    std::vector<uint32_t> symbols;
    uint8_t previous[16] = {};
    for (const Selectors& entry : palette)
        for (uint32_t pair = 0; pair < 8; ++pair)
        {
            uint32_t parts[2];
            for (uint32_t k = 0; k < 2; ++k)
            {
                const uint32_t pixel = 2 * pair + k;
                const uint32_t d = (entry[pixel] - previous[pixel]) & mask;
                // Each pixel position has its own running value, carried from entry to entry.
                previous[pixel] = entry[pixel];
                parts[k] = (d + bias) & mask; // part - bias is d modulo the selector range
            }
            // With four values, deltas 0 and 1 become parts 3 and 0, hence symbol 3. A pair that
            // does not change is 3 + 7 * 3 = 24.
            symbols.push_back(parts[0] + spread * parts[1]);
        }
    const Model model(spread * spread, symbols);
    BitWriter out;
    model.Write(out);
    for (uint32_t s : symbols)
        model.Encode(out, s);
    return out.Finish();
}

inline std::vector<uint8_t> AlphaEndpointSegment(const Content& c)
{
    std::vector<uint32_t> symbols;
    uint32_t previous[2] = {};
    for (uint16_t e : c.alphaEndpoints)
        for (int k = 0; k < 2; ++k)
        {
            const uint32_t v = (e >> (8 * k)) & 0xFF;
            // Low and high byte each follow their own predecessor, modulo 256: from 250 to 4 is
            // 10.
            symbols.push_back((v - previous[k]) & 0xFF);
            previous[k] = v;
        }
    const Model model(256, symbols);
    BitWriter out;
    model.Write(out);
    for (uint32_t s : symbols)
        model.Encode(out, s);
    return out.Finish();
}

inline std::vector<uint8_t> Write(const Content& c)
{
    // The palettes decide this, while LevelEvents goes by the format, so the two have to agree: a
    // format with colour needs colour palettes, one with alpha needs alpha palettes.
    const bool color = !c.colorEndpoints.empty(), alpha = !c.alphaEndpoints.empty();
    std::vector<std::vector<Event>> levels;
    // Symbols of all levels are gathered together because the levels share one set of models.
    std::vector<uint32_t> kindSymbols[kKinds];
    for (uint32_t l = 0; l < c.levels; ++l)
    {
        levels.push_back(LevelEvents(c, l));
        for (const Event& e : levels.back())
            kindSymbols[e.kind].push_back(e.symbol);
    }
    const uint32_t wraps = 1 + c.endpointDeltaWraps;
    Model models[kKinds];
    // Three layouts of three bits each make 512 possible symbols.
    models[kChunk] = Model(512, kindSymbols[kChunk]);
    if (color)
    {
        models[kColorEndpoint] = Model(uint32_t(c.colorEndpoints.size()) * wraps, kindSymbols[kColorEndpoint]);
        models[kColorSelector] = Model(uint32_t(c.colorSelectors.size()), kindSymbols[kColorSelector]);
    }
    if (alpha)
    {
        models[kAlphaEndpoint] = Model(uint32_t(c.alphaEndpoints.size()) * wraps, kindSymbols[kAlphaEndpoint]);
        models[kAlphaSelector] = Model(uint32_t(c.alphaSelectors.size()), kindSymbols[kAlphaSelector]);
    }
    BitWriter tables;
    // The changed count reaches the chunk model alone. It has no effect when all chunk symbols are
    // 0, because an empty model ends before that field.
    models[kChunk].Write(tables, c.lengthCodeCount);
    if (color)
    {
        models[kColorEndpoint].Write(tables);
        models[kColorSelector].Write(tables);
    }
    if (alpha)
    {
        models[kAlphaEndpoint].Write(tables);
        models[kAlphaSelector].Write(tables);
    }
    // The positions are fixed: 0 the model tables, 1 to 4 the palettes, 5 and up the levels. A
    // missing palette still pushes an empty segment so that the offsets below keep their places.
    std::vector<std::vector<uint8_t>> segments;
    segments.push_back(tables.Finish());
    segments.push_back(color ? ColorEndpointSegment(c) : std::vector<uint8_t>());
    segments.push_back(color ? SelectorSegment(c.colorSelectors, 4) : std::vector<uint8_t>());
    segments.push_back(alpha ? AlphaEndpointSegment(c) : std::vector<uint8_t>());
    segments.push_back(alpha ? SelectorSegment(c.alphaSelectors, 8) : std::vector<uint8_t>());
    for (const std::vector<Event>& events : levels)
    {
        // A writer per level makes each level start on a byte boundary, where its header offset
        // can point.
        BitWriter out;
        for (const Event& e : events)
            models[e.kind].Encode(out, e.symbol);
        segments.push_back(out.Finish());
    }

    // 70 fixed bytes and a four-byte offset per level, with room for at least one: 1 level gives
    // 74, 3 levels give 82.
    const uint32_t headerSize = std::max(74u, 70 + 4 * c.levels);
    std::vector<uint8_t> stream(headerSize, 0);
    std::vector<uint32_t> offsets;
    for (const std::vector<uint8_t>& segment : segments)
    {
        offsets.push_back(uint32_t(stream.size()));
        stream.insert(stream.end(), segment.begin(), segment.end());
    }
    stream[0] = 0x48;
    stream[1] = 0x78;
    PutBE(stream, 2, headerSize, 2);
    // Has to come after all segments are appended, since it records the whole size. Header bytes
    // not set here stay 0.
    PutBE(stream, 6, uint32_t(stream.size()), 4);
    PutBE(stream, 12, c.width, 2);
    PutBE(stream, 14, c.height, 2);
    stream[16] = uint8_t(c.levels);
    stream[17] = uint8_t(c.faces);
    stream[18] = uint8_t(c.format);
    const uint32_t counts[4] = {uint32_t(c.colorEndpoints.size()), uint32_t(c.colorSelectors.size()),
                                uint32_t(c.alphaEndpoints.size()), uint32_t(c.alphaSelectors.size())};
    for (int p = 0; p < 4; ++p)
    {
        // One record of 8 bytes per palette: offset in 3, size in 3, entry count in 2. The four
        // fill bytes 33 to 64. An empty palette has all three fields 0.
        const size_t at = 33 + 8 * size_t(p);
        PutBE(stream, at, counts[p] ? offsets[size_t(p) + 1] : 0, 3);
        PutBE(stream, at + 3, counts[p] ? uint32_t(segments[size_t(p) + 1].size()) : 0, 3);
        PutBE(stream, at + 6, counts[p], 2);
    }
    // Two bytes only, so the model tables must stay below 65536 bytes.
    PutBE(stream, 65, uint32_t(segments[0].size()), 2);
    PutBE(stream, 67, offsets[0], 3);
    for (uint32_t l = 0; l < c.levels; ++l)
        PutBE(stream, 70 + 4 * size_t(l), offsets[5 + l], 4);
    return stream;
}

// Appends, lowest byte first, unlike PutBE, which overwrites.
inline void PutLE(std::vector<uint8_t>& out, uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(uint8_t(value >> (8 * i)));
}

inline uint32_t PackColorSelectors(const Selectors& s)
{
    // Pixel 0 lands in the lowest bits. Selectors must be 0 to 3; sixteen times 3 packs to
    // 0x55555555.
    uint32_t packed = 0;
    for (uint32_t k = 0; k < 16; ++k)
        packed |= uint32_t(kColorOrder[s[k]]) << (2 * k);
    return packed;
}

inline uint64_t PackAlphaSelectors(const Selectors& s)
{
    // Sixteen codes of three bits need 48 bits, hence the wider type and the 6 bytes written by
    // ExpectedLevel.
    uint64_t packed = 0;
    for (uint32_t k = 0; k < 16; ++k)
        packed |= uint64_t(kAlphaOrder[s[k]]) << (3 * k);
    return packed;
}

// One level of one face as block rows at the tight pitch.
inline std::vector<uint8_t> ExpectedLevel(const Content& c, uint32_t level, uint32_t face)
{
    // Walks the real blocks in row order, so the copies LevelEvents adds at odd edges do not
    // appear. Alpha halves precede colour, 8 bytes each.
    std::vector<uint8_t> out;
    for (const Block& b : c.blocks.at(level).at(face))
    {
        for (uint32_t h = 0; h < AlphaHalves(c.format); ++h)
        {
            PutLE(out, c.alphaEndpoints.at(b.alphaEndpoint[h]), 2);
            PutLE(out, PackAlphaSelectors(c.alphaSelectors.at(b.alphaSelector[h])), 6);
        }
        if (HasColor(c.format))
        {
            PutLE(out, c.colorEndpoints.at(b.colorEndpoint), 4);
            PutLE(out, PackColorSelectors(c.colorSelectors.at(b.colorSelector)), 4);
        }
    }
    return out;
}

// Every face's whole chain, faces in order: what the full decode gives.
inline std::vector<uint8_t> Expected(const Content& c)
{
    std::vector<uint8_t> out;
    for (uint32_t f = 0; f < c.faces; ++f)
        for (uint32_t l = 0; l < c.levels; ++l)
        {
            // Faces are the outer loop here, although Content nests them inside the levels.
            const std::vector<uint8_t> level = ExpectedLevel(c, l, f);
            out.insert(out.end(), level.begin(), level.end());
        }
    return out;
}

// Random palettes of the given sizes and blocks that use them; neighbours often share
// endpoints so that every tile layout turns up.
inline Content RandomContent(uint32_t width, uint32_t height, uint32_t levels, uint32_t faces, uint32_t format,
                             uint32_t paletteSize, uint32_t seed)
{
    // The standard fixes the output of mt19937, and taking remainders avoids the library
    // distributions, whose results may differ between implementations. paletteSize must not be 0,
    // as it is a divisor.
    std::mt19937 random(seed);
    Content c;
    c.width = width;
    c.height = height;
    c.levels = levels;
    c.faces = faces;
    c.format = format;
    auto selectors = [&](uint32_t values) {
        Selectors s;
        for (uint8_t& v : s)
            v = uint8_t(random() % values);
        return s;
    };
    if (HasColor(format))
        for (uint32_t i = 0; i < paletteSize; ++i)
        {
            c.colorEndpoints.push_back(uint32_t(random()));
            c.colorSelectors.push_back(selectors(4));
        }
    if (AlphaHalves(format))
        for (uint32_t i = 0; i < paletteSize; ++i)
        {
            c.alphaEndpoints.push_back(uint16_t(random()));
            c.alphaSelectors.push_back(selectors(8));
        }
    for (uint32_t l = 0; l < levels; ++l)
    {
        const uint32_t count = BlocksAcross(width, l) * BlocksAcross(height, l);
        c.blocks.emplace_back();
        for (uint32_t f = 0; f < faces; ++f)
        {
            std::vector<Block> blocks(count);
            for (uint32_t i = 0; i < count; ++i)
            {
                Block& b = blocks[i];
                // The first block has nothing to copy. Later ones copy the block before them in
                // row order, which for the first of a row is the end of the row above.
                const bool share = i > 0 && random() % 2 == 0;
                b.colorEndpoint = share ? blocks[i - 1].colorEndpoint : uint32_t(random() % paletteSize);
                b.colorSelector = uint32_t(random() % paletteSize);
                for (int h = 0; h < 2; ++h)
                {
                    b.alphaEndpoint[h] = share ? blocks[i - 1].alphaEndpoint[h] : uint32_t(random() % paletteSize);
                    b.alphaSelector[h] = uint32_t(random() % paletteSize);
                }
                // Indices the format does not use go to 0; otherwise SameEndpoints would see
                // differences that are not in the stream and split tiles for them.
                if (!HasColor(format))
                    b.colorEndpoint = b.colorSelector = 0;
                if (AlphaHalves(format) < 2)
                    b.alphaEndpoint[1] = b.alphaSelector[1] = 0;
                if (AlphaHalves(format) < 1)
                    b.alphaEndpoint[0] = b.alphaSelector[0] = 0;
            }
            c.blocks.back().push_back(std::move(blocks));
        }
    }
    return c;
}

} // namespace stream_writer
