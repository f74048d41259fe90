/*
 * Turns a compressed texture stream into ready blocks of 8 or 16 bytes, without decoding them to
 * texels. Opening a stream checks its header, reads the symbol models from one shared segment,
 * then expands the endpoint and selector palettes, each from its own segment. Unpacking a level
 * restarts the decoder's bit reader at that level's bytes and reads deltas that walk through the
 * palettes, writing the chosen entries out as blocks. DecompressTextureStream runs the whole
 * sequence for every face and requested level into one buffer. The decoder's working memory goes
 * through a replaceable callback held in globals, and failures come back as null or false.
 */
#include "images/CompressedTextureStream.h"

#include "core/log/LogMessage.h"

#include <cstdio>
#include <cstring>

namespace
{

// Identifiers of the decoder's messages; callers and tests know them.
constexpr int kNoStreamInfoLine = 24;
constexpr int kLevelFailedLine = 59;
constexpr int kDecoderInvalidLine = 69;
constexpr int kDecoderMemoryLine = 2513;

// Upper limit of one request. It leaves room for rounding up to a multiple of 4 and still fits the
// 32-bit sizes that DefaultReallocate casts to.
constexpr uint32_t kMaxDecoderRequest = 0x7FFF0000;
// The 14-bit count in the stream could reach 16383, so ReadSymbolModel checks against this.
// Symbols must also fit 16 bits, because sortedSymbols and the low half of a lookup entry store
// them that way.
constexpr uint32_t kMaxModelSymbols = 8192;
// DecodeSymbolInline compares the top 16 bits of the reader with the bounds and refills to at
// least 16 bits, so both depend on this limit.
constexpr uint32_t kMaxCodeLength = 16;
// Caps a lookup table at 2048 entries of 4 bytes; longer codes are found by the search over
// lengths.
constexpr uint32_t kMaxTableBits = 11;
// Symbols 0 to 16 are code lengths, 17 and 18 are runs of zeros, 19 and 20 repeat the previous
// length.
constexpr uint32_t kCodeLengthSymbols = 21;
// One past the longest code length. The upperBound and indexOffset arrays need an element at this
// index, which stops the length search.
constexpr uint32_t kLengthSentinel = 17;

// The order in which the lengths of the code-length code are sent: the run and repeat
// codes first, then the lengths from the middle outwards, most likely first.
constexpr uint8_t kCodeLengthOrder[kCodeLengthSymbols] = {17, 18, 19, 20, 0, 8, 7, 9, 6, 10, 5,
                                                          11, 4, 12, 3, 13, 2, 14, 1, 15, 16};
// Palettes hold selectors in linear order (0 and the highest at the endpoints); blocks
// number them the hardware's way.
constexpr uint8_t kColorSelectorOrder[4] = {0, 2, 3, 1};
constexpr uint8_t kAlphaSelectorOrder[8] = {0, 2, 3, 4, 5, 6, 7, 1};
// A chunk of 2x2 blocks shares up to four endpoint tiles; per encoding the tile count and
// the tile of the top-left, top-right, bottom-left and bottom-right block.
constexpr uint8_t kChunkTileCount[8] = {1, 2, 2, 3, 3, 3, 3, 4};
// Encoding 3, for example, is {0, 0, 1, 2}: the top two blocks share tile 0 and the bottom two
// have their own. The highest tile in a row must be one less than its count in kChunkTileCount, or
// a block would use a tile that was not read.
constexpr uint8_t kChunkTiles[8][4] = {{0, 0, 0, 0}, {0, 0, 1, 1}, {0, 1, 0, 1}, {0, 0, 1, 2},
                                       {1, 2, 0, 0}, {0, 1, 0, 2}, {1, 0, 2, 0}, {0, 1, 2, 3}};

// --- Header fields (big-endian) ---

uint32_t ReadBE(const uint8_t* p, int bytes)
{
    // The first byte ends up highest: 01 02 read as two bytes gives 258. At most four bytes fit
    // the result.
    uint32_t value = 0;
    for (int i = 0; i < bytes; ++i)
        value = (value << 8) | p[i];
    return value;
}

// Values are byte offsets from the start of the header. Each palette field covers 8 bytes: a
// 3-byte offset, a 3-byte size and a 2-byte entry count. The model tables are the exception, with
// a 2-byte size placed before a 3-byte offset and no count.
enum HeaderField
{
    kSignature = 0,
    kHeaderSize = 2,
    kTotalSize = 6,
    kWidth = 12,
    kHeight = 14,
    kLevelCount = 16,
    kFaceCount = 17,
    kStreamFormat = 18,
    kUserValue0 = 25,
    kUserValue1 = 29,
    kColorEndpointPalette = 33,
    kColorSelectorPalette = 41,
    kAlphaEndpointPalette = 49,
    kAlphaSelectorPalette = 57,
    kModelTablesSize = 65,
    kModelTablesOffset = 67,
    kLevelOffsets = 70,
};

// A byte range measured from the start of the stream, with the number of palette entries it
// encodes. The range is unchecked until StartSegment compares it with the stream size.
struct Segment
{
    uint32_t offset;
    uint32_t size;
    uint32_t count;
};

Segment PaletteSegment(const uint8_t* header, HeaderField field)
{
    return Segment{ReadBE(header + field, 3), ReadBE(header + field + 3, 3), ReadBE(header + field + 6, 2)};
}

// DecompressTextureStream derives its row pitch from this, so for the formats LayoutOf accepts it
// has to agree with the blockSize given there.
uint32_t BytesPerBlock(uint32_t streamFormat)
{
    return (streamFormat == 0 || streamFormat == 9 || streamFormat == 10) ? 8 : 16;
}

// --- Decoder memory ---

void* DefaultReallocate(void* pointer, size_t size, size_t* actualSize, bool movable, void*)
{
    // One callback serves three purposes: size 0 frees, a null pointer allocates, and anything
    // else resizes. The actual size is zeroed first so that the free and failure paths report 0.
    if (actualSize)
        *actualSize = 0;
    if (size == 0)
    {
        FreeTagged(pointer, MemoryCategory::Temporary);
        return nullptr;
    }
    void* result = nullptr;
    // A resize is attempted just when the block may move. Otherwise the result stays null and the
    // old block remains with the caller.
    if (!pointer)
        result = AllocateTaggedWithFlags(uint32_t(size), 8, MemoryCategory::Temporary, kAllocateNullOnFailure,
                                         __FILE__, __LINE__);
    else if (movable)
        result = ReallocateTagged(pointer, uint32_t(size), 8, MemoryCategory::Temporary, kAllocateNullOnFailure,
                                  __FILE__, __LINE__);
    if (result && actualSize)
        *actualSize = size;
    return result;
}

// Shared by all decoders. Blocks are released through whichever callback is set at that moment, so
// it must be the one that allocated them, or one compatible with it.
StreamDecoderReallocate g_Reallocate = DefaultReallocate;
void* g_ReallocateUser = nullptr;

void ReportDecoderMemory(const char* what, size_t size)
{
    char message[512];
    std::snprintf(message, sizeof message, "Texture stream decoder (%d): %s (%zu bytes)", kDecoderMemoryLine, what,
                  size);
    LogFormat("%s\n", message);
}

// Returns uninitialised memory or null, and logs each failure. Sizes are rounded up to a multiple
// of 4, so 5 becomes 8, and a request for 0 bytes still asks for 4 so that null can only mean
// failure.
void* DecoderAllocate(size_t size)
{
    if (size > kMaxDecoderRequest)
    {
        ReportDecoderMemory("request too large", size);
        return nullptr;
    }
    size = size == 0 ? 4 : (size + 3) & ~size_t(3);
    void* pointer = g_Reallocate(nullptr, size, nullptr, true, g_ReallocateUser);
    if (!pointer)
        ReportDecoderMemory("out of memory", size);
    return pointer;
}

// Null is accepted, which lets cleanup run over members that were never allocated. A pointer that
// is not a multiple of 8 is logged and not released, so a replacement callback must return memory
// aligned to 8 bytes.
void DecoderFree(void* pointer)
{
    if (!pointer)
        return;
    if ((reinterpret_cast<uintptr_t>(pointer) & 7) != 0)
    {
        ReportDecoderMemory("bad pointer", 0);
        return;
    }
    g_Reallocate(pointer, 0, nullptr, true, g_ReallocateUser);
}

// The product is not checked for overflow. Counts here stay small: at most 8192 symbols, 2048
// table entries, or three values for each of 65535 palette entries.
template <typename T>
T* DecoderAllocateArray(size_t count)
{
    return static_cast<T*>(DecoderAllocate(count * sizeof(T)));
}

} // namespace

// --- Bit reader ---

void StartBits(StreamBitReader& reader, const uint8_t* data, uint32_t size)
{
    // Resets the bit buffer as well as the position, so nothing left over from an earlier segment
    // or level leaks into the next one. The data is referenced, not copied.
    reader.start = data;
    reader.position = data;
    reader.end = data + size;
    reader.size = size;
    reader.bits = 0;
    reader.count = 0;
}

namespace
{
// Valid bits sit at the top of `bits`, and the new byte goes directly below them: with 8 bits held
// it is shifted by 16. The count must be 24 or less on entry, or the shift would be negative. Past
// the end of the data zeros are supplied, so reading never leaves the segment and does not report
// that it ran out.
inline void AppendByte(StreamBitReader& reader)
{
    const uint32_t byte = reader.position < reader.end ? *reader.position++ : 0;
    reader.bits |= byte << (24 - reader.count);
    reader.count += 8;
}

} // namespace

// Takes bits from the most significant end: from the byte A5, reading 3 bits gives 5 and the next
// 5 bits also give 5. n must be 1 to 25, since 0 would shift by 32 and more than 25 could call
// AppendByte with too many bits held.
uint32_t ReadBits(StreamBitReader& reader, uint32_t n)
{
    while (reader.count < n)
        AppendByte(reader);
    const uint32_t value = reader.bits >> (32 - n);
    reader.bits <<= n;
    reader.count -= n;
    return value;
}

namespace
{

// Inlined into the level and palette loops, where nearly all of the time goes.
inline __attribute__((always_inline)) uint32_t DecodeSymbolInline(StreamBitReader& reader, const SymbolModel& model)
{
    // Leaves at least 16 bits in the buffer, enough for the longest code. With 15 or fewer bits
    // two bytes are added, with 16 to 23 just one, so the buffer cannot overflow.
    if (reader.count < 24)
    {
        if (reader.count <= 15)
            AppendByte(reader);
        AppendByte(reader);
    }
    const uint32_t k = reader.bits >> 16;
    uint32_t symbol;
    uint32_t length;
    // The bounds are one above the last 16-bit value belonging to a length, hence k + 1. A model
    // without a table has highestTableCode 0, so this test fails and neither the null lookup nor
    // the shift by 32 is reached.
    if (k + 1 <= model.highestTableCode)
    {
        const uint32_t entry = model.lookup[reader.bits >> model.tableShift];
        symbol = entry & 0xFFFF;
        length = entry >> 16;
    }
    else
    {
        // Codes are canonical, so the bounds rise with the length and the first bound that is not
        // exceeded gives the code's length. Lengths already covered by the table are skipped by
        // the starting value.
        length = model.firstLengthBeyondTable;
        while (length < kLengthSentinel && k + 1 > model.upperBound[length])
            ++length;
        // The offset turns the code into a position in sortedSymbols. At the sentinel length it is
        // so large that the index lands beyond usedCount, so bits that match no code yield symbol
        // 0 and consume nothing.
        const int64_t index = int64_t(reader.bits >> (32 - length)) + model.indexOffset[length];
        if (index < 0 || index >= int64_t(model.usedCount))
            return 0;
        symbol = model.sortedSymbols[index];
    }
    reader.bits <<= length;
    reader.count -= length;
    return symbol;
}

} // namespace

uint32_t DecodeSymbol(StreamBitReader& reader, const SymbolModel& model)
{
    return DecodeSymbolInline(reader, model);
}

// --- Symbol models ---

void FreeSymbolModel(SymbolModel& model)
{
    // The model must be zeroed or already initialised, because its pointers are freed as they
    // stand. Clearing it afterwards makes a second call harmless and requires SymbolModel to
    // remain plain data.
    DecoderFree(model.codeLengths);
    DecoderFree(model.lookup);
    DecoderFree(model.sortedSymbols);
    std::memset(&model, 0, sizeof model);
}

// Builds canonical prefix codes from codeLengths alone. Lengths 1, 2, 2 give the codes 0, 10 and
// 11; upperBound becomes 32768 for length 1 and 65536 for length 2. Codes of one length are
// consecutive and follow the symbol order. On failure the model may be partly built and still owns
// its memory, which FreeSymbolModel releases.
bool BuildDecoderTables(SymbolModel& model)
{
    uint32_t counts[kMaxCodeLength + 1] = {};
    for (uint32_t s = 0; s < model.symbolCount; ++s)
    {
        if (model.codeLengths[s] > kMaxCodeLength)
            return false;
        ++counts[model.codeLengths[s]];
    }

    uint32_t firstCode[kMaxCodeLength + 1] = {};
    uint32_t code = 0, shorter = 0, shortest = 0;
    for (uint32_t length = 1; length <= kMaxCodeLength; ++length)
    {
        const uint32_t count = counts[length];
        firstCode[length] = code;
        model.upperBound[length] = 0;
        model.indexOffset[length] = int32_t(shorter);
        if (count)
        {
            // More codes than the length has room for: no prefix code, and the table fill
            // below would run past its end.
            if (code + count > (1u << length))
                return false;
            // Left-aligns the last code of this length in 16 bits, fills the rest with ones and
            // adds 1, so one comparison covers every continuation of the code.
            const uint32_t spare = kMaxCodeLength - length;
            model.upperBound[length] = (((code + count - 1) << spare) | ((1u << spare) - 1)) + 1;
            shorter += count;
            if (!shortest)
                shortest = length;
        }
        // Moving to the next length appends a zero bit to the first code not yet used.
        code = (code + count) << 1;
    }
    // The sentinel bound exceeds any k + 1, which ends the search, and the sentinel offset pushes
    // the index out of range.
    model.upperBound[kLengthSentinel] = 0xFFFFFFFF;
    model.indexOffset[kLengthSentinel] = 0xFFFFF;
    model.usedCount = shorter;

    DecoderFree(model.sortedSymbols);
    model.sortedSymbols = DecoderAllocateArray<uint16_t>(model.symbolCount ? model.symbolCount : 1);
    if (!model.sortedSymbols)
        return false;
    // A counting sort: symbols are grouped by length and stay in ascending order within a length,
    // which is the order the codes were assigned in. Symbols of length 0 have no code and are left
    // out.
    uint32_t next[kMaxCodeLength + 1] = {};
    for (uint32_t length = 1; length <= kMaxCodeLength; ++length)
        next[length] = uint32_t(model.indexOffset[length]);
    for (uint32_t s = 0; s < model.symbolCount; ++s)
        if (model.codeLengths[s])
            model.sortedSymbols[next[model.codeLengths[s]]++] = uint16_t(s);

    // Small alphabets go without a table. Otherwise the width is the bits needed for the symbol
    // count plus one, up to 11: 21 symbols need 5 bits and get a 6-bit table of 64 entries.
    uint32_t tableBits = 0;
    if (model.symbolCount > 16)
    {
        while ((1u << tableBits) < model.symbolCount)
            ++tableBits;
        tableBits = tableBits + 1 > kMaxTableBits ? kMaxTableBits : tableBits + 1;
    }
    // Drops the table when no code is shorter than its width. From here on a nonzero tableBits
    // guarantees that at least one length falls inside the table.
    if (!shortest || shortest >= tableBits)
        tableBits = 0;
    model.tableBits = tableBits;
    model.tableShift = 32 - tableBits;
    model.highestTableCode = 0;

    DecoderFree(model.lookup);
    model.lookup = nullptr;
    uint32_t longestInTable = 0;
    if (tableBits)
    {
        const uint32_t entries = 1u << tableBits;
        model.lookup = DecoderAllocateArray<uint32_t>(entries);
        if (!model.lookup)
            return false;
        // Entries not filled below belong to longer codes or to no code. They lie above
        // highestTableCode, so DecodeSymbolInline does not use them.
        std::memset(model.lookup, 0xFF, entries * sizeof(uint32_t));
        for (uint32_t length = 1; length <= tableBits; ++length)
        {
            // A short code owns every entry that begins with it: in a 6-bit table a 4-bit code
            // fills 4 entries. Each holds the length in the high 16 bits and the symbol in the low
            // 16.
            const uint32_t span = 1u << (tableBits - length);
            for (uint32_t i = 0; i < counts[length]; ++i)
            {
                const uint32_t entry = (length << 16) | model.sortedSymbols[uint32_t(model.indexOffset[length]) + i];
                uint32_t* fill = model.lookup + ((firstCode[length] + i) << (tableBits - length));
                for (uint32_t j = 0; j < span; ++j)
                    fill[j] = entry;
            }
            if (counts[length])
                longestInTable = length;
        }
        model.highestTableCode = longestInTable ? model.upperBound[longestInTable] : 0;
    }
    // The search starts at the first used length beyond the table. If there is none it starts at
    // the sentinel and fails at once.
    model.firstLengthBeyondTable = kLengthSentinel;
    for (uint32_t length = longestInTable + 1; length <= kMaxCodeLength; ++length)
        if (counts[length])
        {
            model.firstLengthBeyondTable = length;
            break;
        }
    // Must come after the sort and the table fill, which need indexOffset as the plain rank of a
    // length's first symbol. With lengths 1, 2, 2 the offset for length 2 goes from 1 to -1, so
    // code 10 (2) finds index 1 and code 11 (3) finds index 2.
    for (uint32_t length = 1; length <= kMaxCodeLength; ++length)
        model.indexOffset[length] -= int32_t(firstCode[length]);
    return true;
}

// Leaves all lengths at 0, so the caller fills in codeLengths and then calls BuildDecoderTables.
// An empty model still gets one byte, which keeps null as the sign of failure.
bool InitSymbolModel(SymbolModel& model, uint32_t symbolCount)
{
    FreeSymbolModel(model);
    model.symbolCount = symbolCount;
    model.codeLengths = DecoderAllocateArray<uint8_t>(symbolCount ? symbolCount : 1);
    if (!model.codeLengths)
        return false;
    std::memset(model.codeLengths, 0, symbolCount ? symbolCount : 1);
    return true;
}

// Reads code lengths that are themselves prefix coded, then builds the model. The reader is left
// just after the model, so several can follow one another in a segment. On failure `model` may
// hold allocations that the caller has to free.
bool ReadSymbolModel(StreamBitReader& reader, SymbolModel& model)
{
    const uint32_t symbolCount = ReadBits(reader, 14);
    if (symbolCount > kMaxModelSymbols || !InitSymbolModel(model, symbolCount))
        return false;
    // An empty model is valid; decoding with it gives symbol 0 and uses no bits.
    if (symbolCount == 0)
        return BuildDecoderTables(model);

    const uint32_t lengthCodes = ReadBits(reader, 5);
    if (lengthCodes < 1 || lengthCodes > kCodeLengthSymbols)
        return false;
    SymbolModel lengthModel = {};
    if (!InitSymbolModel(lengthModel, kCodeLengthSymbols))
        return false;
    // Lengths not sent stay 0. Since kCodeLengthOrder puts the likely ones first, the unlikely
    // tail can be omitted.
    for (uint32_t i = 0; i < lengthCodes; ++i)
        lengthModel.codeLengths[kCodeLengthOrder[i]] = uint8_t(ReadBits(reader, 3));
    bool ok = BuildDecoderTables(lengthModel);

    uint32_t position = 0, previous = 0;
    while (ok && position < symbolCount)
    {
        const uint32_t symbol = DecodeSymbolInline(reader, lengthModel);
        uint32_t run = 0, value = 0;
        if (symbol <= kMaxCodeLength)
        {
            model.codeLengths[position++] = uint8_t(symbol);
            previous = symbol;
            continue;
        }
        // Symbol 17 stands for 3 to 10 zeros and 18 for 11 to 138. Symbol 19 repeats the previous
        // length 3 to 6 times and 20 repeats it 7 to 70 times, so an 8 followed by 19 with the
        // extra bits 01 gives five 8s in total.
        if (symbol == 17)
            run = ReadBits(reader, 3) + 3;
        else if (symbol == 18)
            run = ReadBits(reader, 7) + 11;
        else if (symbol == 19 || symbol == 20)
        {
            // A repeat needs a nonzero length before it; at the start or after zeros it is an
            // error, as zeros have their own run codes.
            if (previous == 0)
            {
                ok = false;
                break;
            }
            run = symbol == 19 ? ReadBits(reader, 2) + 3 : ReadBits(reader, 6) + 7;
            value = previous;
        }
        else
        {
            ok = false;
            break;
        }
        // Checked before the fill, because a run may not cross the end of codeLengths.
        if (position + run > symbolCount)
        {
            ok = false;
            break;
        }
        std::memset(model.codeLengths + position, int(value), run);
        position += run;
        previous = value;
    }
    FreeSymbolModel(lengthModel);
    return ok && BuildDecoderTables(model);
}

namespace
{

// --- Palettes ---

bool StartSegment(const StreamDecoder& decoder, const Segment& segment, StreamBitReader& reader)
{
    // Subtracting the offset from the size, once the offset is known to be in range, avoids the
    // overflow that offset + size could cause. An empty segment counts as a failure.
    if (segment.size == 0 || segment.offset > decoder.size || segment.size > decoder.size - segment.offset)
        return false;
    StartBits(reader, decoder.stream + segment.offset, segment.size);
    return true;
}

// The common start of every palette: its own bit reader over its segment, its models,
// and room for its entries (`words` values of T each).
template <typename T>
bool BeginPalette(const StreamDecoder& decoder, const Segment& segment, StreamBitReader& reader,
                  SymbolModel* models, int modelCount, T*& entries, uint32_t& count, size_t words)
{
    if (!StartSegment(decoder, segment, reader))
        return false;
    for (int m = 0; m < modelCount; ++m)
        if (!ReadSymbolModel(reader, models[m]))
            return false;
    entries = DecoderAllocateArray<T>(words * (segment.count ? segment.count : 1));
    count = segment.count;
    return entries != nullptr;
}

// Each entry is two 5-6-5 colours, the first in the low 16 bits. The six components are running
// sums over the whole palette and wrap at their width: a 5-bit 30 plus a delta of 3 becomes 1. The
// 5-bit components use the first model and the 6-bit ones the second. Entries depend on all
// earlier ones, so they have to be decoded in order.
bool DecodeColorEndpoints(StreamDecoder& decoder, const Segment& segment)
{
    StreamBitReader reader;
    SymbolModel models[2] = {};
    bool ok = BeginPalette(decoder, segment, reader, models, 2, decoder.colorEndpoints, decoder.colorEndpointCount, 1);
    uint32_t value[6] = {};
    constexpr uint32_t kMask[6] = {31, 63, 31, 31, 63, 31};
    for (uint32_t i = 0; ok && i < segment.count; ++i)
    {
        for (int c = 0; c < 6; ++c)
            value[c] = (value[c] + DecodeSymbolInline(reader, models[kMask[c] == 63 ? 1 : 0])) & kMask[c];
        decoder.colorEndpoints[i] = (value[0] << 11) | (value[1] << 5) | value[2] |
                                    (((value[3] << 11) | (value[4] << 5) | value[5]) << 16);
    }
    FreeSymbolModel(models[0]);
    FreeSymbolModel(models[1]);
    return ok;
}

// Selector palettes: sixteen running selectors of `bits` bits (2 for colour, 3 for alpha);
// each symbol moves one pair of pixels by two deltas, and the entry holds the selectors
// translated to the block's numbering, pixel k at bit bits * k.
template <typename T>
bool DecodeSelectors(StreamDecoder& decoder, const Segment& segment, uint32_t bits, const uint8_t* order,
                     T*& entries, uint32_t& count)
{
    // For colour these are 4, 3, 7 and 3; for alpha 8, 7, 15 and 7. A symbol combines two deltas
    // as (first + bias) + spread * (second + bias). With 2 bits, symbol 24 changes nothing and
    // symbol 26 moves the first pixel by 2. Negative results wrap correctly because the mask is
    // applied to unsigned values.
    const uint32_t values = 1u << bits, mask = values - 1, spread = 2 * values - 1, bias = values - 1;
    // Rounds up to whole values of T: 32 bits of colour selectors take one 32-bit word, 48 bits of
    // alpha selectors take three 16-bit words.
    const size_t words = (16 * bits + 8 * sizeof(T) - 1) / (8 * sizeof(T));
    StreamBitReader reader;
    SymbolModel model = {};
    bool ok = BeginPalette(decoder, segment, reader, &model, 1, entries, count, words);
    uint32_t selector[16] = {};
    for (uint32_t i = 0; ok && i < segment.count; ++i)
    {
        for (uint32_t pair = 0; pair < 8; ++pair)
        {
            const uint32_t s = DecodeSymbolInline(reader, model);
            selector[2 * pair] = (selector[2 * pair] + s % spread - bias) & mask;
            selector[2 * pair + 1] = (selector[2 * pair + 1] + s / spread - bias) & mask;
        }
        uint64_t packed = 0;
        for (uint32_t k = 0; k < 16; ++k)
            packed |= uint64_t(order[selector[k]]) << (bits * k);
        // The lowest bits go into the first word, the order in which StoreAlphaHalf later writes
        // the three alpha words.
        for (size_t w = 0; w < words; ++w)
            entries[words * i + w] = T(packed >> (8 * sizeof(T) * w));
    }
    FreeSymbolModel(model);
    return ok;
}

// Two running bytes share one model, and their deltas wrap at 256. The first endpoint goes into
// the low byte, so Store16 writes it first.
bool DecodeAlphaEndpoints(StreamDecoder& decoder, const Segment& segment)
{
    StreamBitReader reader;
    SymbolModel model = {};
    bool ok = BeginPalette(decoder, segment, reader, &model, 1, decoder.alphaEndpoints, decoder.alphaEndpointCount, 1);
    uint32_t first = 0, second = 0;
    for (uint32_t i = 0; ok && i < segment.count; ++i)
    {
        first = (first + DecodeSymbolInline(reader, model)) & 0xFF;
        second = (second + DecodeSymbolInline(reader, model)) & 0xFF;
        decoder.alphaEndpoints[i] = uint16_t(first | (second << 8));
    }
    FreeSymbolModel(model);
    return ok;
}

// Also works on a decoder that OpenStreamDecoder abandoned halfway, since members not yet created
// are null. The decoder itself must be released last.
void FreeDecoder(StreamDecoder* decoder)
{
    for (SymbolModel& model : decoder->models)
        FreeSymbolModel(model);
    DecoderFree(decoder->colorEndpoints);
    DecoderFree(decoder->colorSelectors);
    DecoderFree(decoder->alphaEndpoints);
    DecoderFree(decoder->alphaSelectors);
    decoder->validity = 0;
    DecoderFree(decoder);
}

// --- Levels ---

// The running palette index of one kind of endpoint or selector: deltas wrap at the
// palette's size, and a delta that would leave the palette makes the level fail.
struct PaletteCursor
{
    uint32_t index = 0;
    uint32_t size = 0;

    bool Advance(uint32_t delta)
    {
        // One subtraction is enough for a valid delta: in a palette of 10, index 7 plus 5 wraps to
        // 2, while 7 plus 15 leaves 12 and fails. After a failure the index must not be used.
        index += delta;
        if (index >= size)
            index -= size;
        return index < size;
    }
};

// Writes byte by byte, so the result is little-endian on any host and p needs no alignment.
inline void Store16(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

inline void Store32(uint8_t* p, uint32_t v)
{
    Store16(p, v);
    Store16(p + 2, v >> 16);
}

// One half of a block of alpha style: endpoints then 48 bits of selectors.
inline void StoreAlphaHalf(uint8_t* p, uint16_t endpoints, const uint16_t* selectors)
{
    Store16(p, endpoints);
    Store16(p + 2, selectors[0]);
    Store16(p + 4, selectors[1]);
    Store16(p + 6, selectors[2]);
}

// What one block of a level is made of, by stream format.
struct LevelLayout
{
    int alphaHalves; // 0, 1 or 2
    bool color;
    uint32_t blockSize;
};

// The sizes must add up: 8 bytes for each alpha half plus 8 for colour equals blockSize, because
// UnpackLevelBlocks places the colour part directly after the halves. Formats not listed cannot be
// unpacked.
bool LayoutOf(uint32_t streamFormat, LevelLayout& layout)
{
    switch (streamFormat)
    {
    case 0: layout = {0, true, 8}; return true;
    case 2:
    case 3:
    case 4:
    case 5:
    case 6: layout = {1, true, 16}; return true;
    case 7:
    case 8: layout = {2, false, 16}; return true;
    case 9: layout = {1, false, 8}; return true;
    default: return false;
    }
}

bool UnpackLevelBlocks(StreamDecoder& decoder, const LevelLayout& layout, uint8_t* const* faces, uint32_t faceCount,
                       uint32_t pitch, uint32_t blocksX, uint32_t blocksY)
{
    // A stream may carry colour or alpha palettes alone, so the ones this layout needs are checked
    // before anything is read.
    if (layout.color && (decoder.colorEndpointCount == 0 || decoder.colorSelectorCount == 0))
        return false;
    if (layout.alphaHalves && (decoder.alphaEndpointCount == 0 || decoder.alphaSelectorCount == 0))
        return false;
    // A local reader: the block stores go through byte pointers, which could alias it.
    StreamBitReader reader = decoder.reader;
    const SymbolModel* models = decoder.models;
    const uint32_t* colorEndpoints = decoder.colorEndpoints;
    const uint32_t* colorSelectors = decoder.colorSelectors;
    const uint16_t* alphaEndpoints = decoder.alphaEndpoints;
    const uint16_t* alphaSelectors = decoder.alphaSelectors;
    // The cursors and the chunk store begin afresh for each level but carry on from face to face,
    // so the faces of a level must be decoded in order. The two alpha halves keep separate cursors
    // over the same palettes.
    PaletteCursor colorEndpoint{0, decoder.colorEndpointCount};
    PaletteCursor colorSelector{0, decoder.colorSelectorCount};
    PaletteCursor alphaEndpoint[2] = {{0, decoder.alphaEndpointCount}, {0, decoder.alphaEndpointCount}};
    PaletteCursor alphaSelector[2] = {{0, decoder.alphaSelectorCount}, {0, decoder.alphaSelectorCount}};
    // The value 1 means that no encodings are left, which makes the first chunk read a symbol.
    uint32_t chunkStore = 1;
    const uint32_t chunksX = (blocksX + 1) / 2, chunksY = (blocksY + 1) / 2;

    for (uint32_t f = 0; f < faceCount; ++f)
    {
        for (uint32_t cy = 0; cy < chunksY; ++cy)
        {
            for (uint32_t step = 0; step < chunksX; ++step)
            {
                // Odd rows run right to left, so neighbouring chunks stay close in the stream.
                const uint32_t cx = (cy & 1) ? chunksX - 1 - step : step;
                // One symbol holds three 3-bit encodings, lowest first, and 512 is a marker above
                // them. Symbol 26 gives the encodings 2, 3 and 0; after three shifts just the
                // marker is left as 1 and triggers the next read.
                if (chunkStore == 1)
                    chunkStore = DecodeSymbolInline(reader, models[kStreamChunkModel]) | 512;
                const uint32_t encoding = chunkStore & 7;
                chunkStore >>= 3;
                const uint32_t tiles = kChunkTileCount[encoding];

                uint16_t alphaTiles[2][4] = {};
                uint32_t colorTiles[4] = {};
                // The order of reads is fixed by the stream: the tiles of each alpha half, the
                // colour tiles, then for each block its alpha selectors followed by its colour
                // selector. Changing it would put every later symbol out of step.
                for (int half = 0; half < layout.alphaHalves; ++half)
                    for (uint32_t t = 0; t < tiles; ++t)
                    {
                        if (!alphaEndpoint[half].Advance(
                                DecodeSymbolInline(reader, models[kStreamAlphaEndpointDeltaModel])))
                            return false;
                        alphaTiles[half][t] = alphaEndpoints[alphaEndpoint[half].index];
                    }
                if (layout.color)
                    for (uint32_t t = 0; t < tiles; ++t)
                    {
                        if (!colorEndpoint.Advance(DecodeSymbolInline(reader, models[kStreamColorEndpointDeltaModel])))
                            return false;
                        colorTiles[t] = colorEndpoints[colorEndpoint.index];
                    }

                for (uint32_t b = 0; b < 4; ++b)
                {
                    const uint32_t x = 2 * cx + (b & 1), y = 2 * cy + (b >> 1);
                    const uint32_t tile = kChunkTiles[encoding][b];
                    const uint16_t* alphaBits[2] = {};
                    for (int half = 0; half < layout.alphaHalves; ++half)
                    {
                        if (!alphaSelector[half].Advance(
                                DecodeSymbolInline(reader, models[kStreamAlphaSelectorDeltaModel])))
                            return false;
                        // An alpha selector entry is three 16-bit words, matching the layout that
                        // DecodeSelectors wrote.
                        alphaBits[half] = alphaSelectors + 3 * size_t(alphaSelector[half].index);
                    }
                    uint32_t colorBits = 0;
                    if (layout.color)
                    {
                        if (!colorSelector.Advance(DecodeSymbolInline(reader, models[kStreamColorSelectorDeltaModel])))
                            return false;
                        colorBits = colorSelectors[colorSelector.index];
                    }
                    // With an odd number of blocks the last chunk hangs over the edge: 3 blocks
                    // across need 2 chunks, and the blocks at x = 3 are dropped. The skip comes
                    // after the selectors are read, because the stream contains them for these
                    // blocks too.
                    if (x >= blocksX || y >= blocksY)
                        continue;
                    uint8_t* block = faces[f] + size_t(y) * pitch + size_t(x) * layout.blockSize;
                    for (int half = 0; half < layout.alphaHalves; ++half)
                        StoreAlphaHalf(block + 8 * half, alphaTiles[half][tile], alphaBits[half]);
                    if (layout.color)
                    {
                        uint8_t* colorBlock = block + 8 * layout.alphaHalves;
                        Store32(colorBlock, colorTiles[tile]);
                        Store32(colorBlock + 4, colorBits);
                    }
                }
            }
        }
    }
    decoder.reader = reader;
    return true;
}

} // namespace

void SetStreamDecoderReallocator(StreamDecoderReallocate reallocate, void* user)
{
    // Passing null restores the default and clears the user value. Change the callback while no
    // decoder is open, since open decoders free their memory through the new one.
    g_Reallocate = reallocate ? reallocate : DefaultReallocate;
    g_ReallocateUser = reallocate ? user : nullptr;
}

// Returns the stream pointer itself or null. The total size in the header may be smaller than
// `size` but not larger, so a cut-off stream is refused while extra bytes at the end are allowed.
const void* ValidateStreamHeader(const void* stream, uint32_t size)
{
    if (!stream || size < kTextureStreamMinHeaderSize)
        return nullptr;
    const auto* header = static_cast<const uint8_t*>(stream);
    if (header[kSignature] != 0x48 || header[kSignature + 1] != 0x78)
        return nullptr;
    const uint32_t headerSize = ReadBE(header + kHeaderSize, 2);
    if (headerSize < kTextureStreamMinHeaderSize || headerSize > size)
        return nullptr;
    if (ReadBE(header + kTotalSize, 4) > size)
        return nullptr;
    // The level offsets must lie inside the header.
    if (kLevelOffsets + 4 * uint32_t(header[kLevelCount]) > headerSize)
        return nullptr;
    return header;
}

// The caller must set recordSize before the call. On failure the record is left as it was.
bool GetTextureStreamInfo(const void* stream, uint32_t size, TextureStreamInfo* info)
{
    if (!info || info->recordSize != kTextureStreamInfoSize || size < kTextureStreamMinHeaderSize)
        return false;
    const auto* header = static_cast<const uint8_t*>(ValidateStreamHeader(stream, size));
    if (!header)
        return false;
    info->width = ReadBE(header + kWidth, 2);
    info->height = ReadBE(header + kHeight, 2);
    info->levelCount = header[kLevelCount];
    info->faceCount = header[kFaceCount];
    info->streamFormat = header[kStreamFormat];
    info->bytesPerBlock = BytesPerBlock(info->streamFormat);
    info->userValue0 = ReadBE(header + kUserValue0, 4);
    info->userValue1 = ReadBE(header + kUserValue1, 4);
    return true;
}

// The decoder keeps pointers into the stream instead of copying it, so the stream must stay in
// memory until the decoder is closed.
StreamDecoder* OpenStreamDecoder(const void* stream, uint32_t size)
{
    if (!stream || size < 62)
        return nullptr;
    const auto* header = static_cast<const uint8_t*>(ValidateStreamHeader(stream, size));
    if (!header)
        return nullptr;
    auto* decoder = static_cast<StreamDecoder*>(DecoderAllocate(sizeof(StreamDecoder)));
    if (!decoder)
        return nullptr;
    // The zeroed pointers let FreeDecoder run after a failure at any later step. No constructor
    // runs, so StreamDecoder has to remain plain data.
    std::memset(decoder, 0, sizeof *decoder);
    decoder->validity = kStreamDecoderValid;
    decoder->stream = header;
    decoder->size = size;
    decoder->header = header;

    const Segment colorEndpoints = PaletteSegment(header, kColorEndpointPalette);
    const Segment colorSelectors = PaletteSegment(header, kColorSelectorPalette);
    const Segment alphaEndpoints = PaletteSegment(header, kAlphaEndpointPalette);
    const Segment alphaSelectors = PaletteSegment(header, kAlphaSelectorPalette);
    const Segment models{ReadBE(header + kModelTablesOffset, 3), ReadBE(header + kModelTablesSize, 2), 0};

    StreamBitReader& reader = decoder->reader;
    // The models lie back to back in one segment and share a reader, so they must be read in this
    // order: chunk, colour endpoint, colour selector, alpha endpoint, alpha selector. A kind whose
    // endpoint count is 0 has no models here and is skipped, but at least one kind must be
    // present.
    bool ok = (colorEndpoints.count || alphaEndpoints.count) && StartSegment(*decoder, models, reader) &&
              ReadSymbolModel(reader, decoder->models[kStreamChunkModel]);
    if (ok && colorEndpoints.count)
        ok = ReadSymbolModel(reader, decoder->models[kStreamColorEndpointDeltaModel]) &&
             ReadSymbolModel(reader, decoder->models[kStreamColorSelectorDeltaModel]);
    if (ok && alphaEndpoints.count)
        ok = ReadSymbolModel(reader, decoder->models[kStreamAlphaEndpointDeltaModel]) &&
             ReadSymbolModel(reader, decoder->models[kStreamAlphaSelectorDeltaModel]);
    if (ok && colorEndpoints.count)
        ok = DecodeColorEndpoints(*decoder, colorEndpoints) &&
             DecodeSelectors(*decoder, colorSelectors, 2, kColorSelectorOrder, decoder->colorSelectors,
                             decoder->colorSelectorCount);
    if (ok && alphaEndpoints.count)
        ok = DecodeAlphaEndpoints(*decoder, alphaEndpoints) &&
             DecodeSelectors(*decoder, alphaSelectors, 3, kAlphaSelectorOrder, decoder->alphaSelectors,
                             decoder->alphaSelectorCount);
    if (!ok)
    {
        FreeDecoder(decoder);
        return nullptr;
    }
    return decoder;
}

void CloseStreamDecoder(StreamDecoder* decoder)
{
    if (decoder && decoder->validity == kStreamDecoderValid)
        FreeDecoder(decoder);
}

// Each level has its own start offset and fresh cursors, so levels can be unpacked in any order.
// `destinationSize` is the room for each face, not for all of them together.
bool UnpackStreamLevel(StreamDecoder* decoder, void* const* faceDestinations, uint32_t destinationSize,
                       uint32_t rowPitch, uint32_t level)
{
    if (!decoder || decoder->validity != kStreamDecoderValid || !faceDestinations)
        return false;
    const uint8_t* header = decoder->header;
    const uint32_t levelCount = header[kLevelCount];
    if (level >= levelCount)
        return false;
    LevelLayout layout;
    if (!LayoutOf(header[kStreamFormat], layout))
        return false;

    const uint32_t width = ReadBE(header + kWidth, 2), height = ReadBE(header + kHeight, 2);
    // Sizes halve per level but stop at 1, then round up to blocks: a width of 100 at level 3 is
    // 12 texels or 3 blocks, and at level 7 it is 1 texel, still 1 block.
    const uint32_t w = (width >> level) ? width >> level : 1, h = (height >> level) ? height >> level : 1;
    const uint32_t blocksX = (w + 3) / 4, blocksY = (h + 3) / 4;
    const uint32_t tightPitch = blocksX * layout.blockSize;
    // A pitch that is too small or not a multiple of 4 is replaced by the tight one instead of
    // failing. The size test below therefore uses the pitch that is really applied, in 64 bits so
    // the product cannot overflow.
    if (rowPitch < tightPitch || (rowPitch & 3) != 0)
        rowPitch = tightPitch;
    if (uint64_t(blocksY) * rowPitch > destinationSize)
        return false;

    // A level ends where the next one starts, and the last one ends with the stream. Offsets that
    // run backwards or past the stream are refused before the reader is set.
    const uint32_t start = ReadBE(header + kLevelOffsets + 4 * level, 4);
    const uint32_t end = level + 1 < levelCount ? ReadBE(header + kLevelOffsets + 4 * (level + 1), 4) : decoder->size;
    if (start > end || end > decoder->size)
        return false;
    StartBits(decoder->reader, decoder->stream + start, end - start);

    const uint32_t faceCount = header[kFaceCount];
    for (uint32_t f = 0; f < faceCount; ++f)
        if (!faceDestinations[f])
            return false;
    return UnpackLevelBlocks(*decoder, layout, reinterpret_cast<uint8_t* const*>(faceDestinations), faceCount,
                             rowPitch, blocksX, blocksY);
}

// `size` is the stream's byte count on entry and the buffer's on success; a failure leaves it
// unchanged. The caller owns the returned buffer, allocated under `category`. Each face occupies a
// full mip chain, one face after the other. `format` may already be replaced when a later step
// fails.
void* DecompressTextureStream(const void* stream, uint32_t& size, TextureFormat& format, int32_t mipCount,
                              int32_t width, int32_t height, int32_t faceCount, MemoryCategory category)
{
    StreamDecoder* decoder = OpenStreamDecoder(stream, size);
    TextureStreamInfo info = {};
    info.recordSize = kTextureStreamInfoSize;
    if (!GetTextureStreamInfo(stream, size, &info))
    {
        CloseStreamDecoder(decoder);
        LogMessage("The compressed texture stream has no valid header", 0, "", kNoStreamInfoLine, 1);
        return nullptr;
    }

    // Stream formats 0 to 2 replace the caller's format by counting up from kTexFormatBC1. For
    // higher ones the caller's format stands and determines the sizes below.
    if (info.streamFormat <= 2)
        format = TextureFormat(kTexFormatBC1 + int32_t(info.streamFormat));
    // Computed in 64 bits so that large dimensions are caught by the limit below instead of
    // wrapping. A face count of 0 or less makes the total 0, which is refused.
    const uint64_t chainSize = CalculateFullMipChainByteSize64(width, height, format);
    const uint64_t totalSize = chainSize * uint64_t(faceCount > 0 ? faceCount : 0);
    auto fail = [&](void* buffer) -> void* {
        FreeTagged(buffer, category);
        CloseStreamDecoder(decoder);
        LogMessage("A level of the compressed texture stream could not be decoded", 0, "", kLevelFailedLine, 1);
        return nullptr;
    };
    // Six faces is the most any texture has; the destinations must match the stream's faces.
    if (totalSize == 0 || totalSize > 0x7FFFFFFF || faceCount > 6 || (decoder && info.faceCount != uint32_t(faceCount)))
        return fail(nullptr);
    auto* buffer = static_cast<uint8_t*>(
        AllocateTaggedWithFlags(uint32_t(totalSize), 16, category, kAllocateNullOnFailure, __FILE__, __LINE__));
    if (!buffer)
        return fail(nullptr);

    uint64_t levelOffset = 0;
    int32_t levelWidth = width, levelHeight = height;
    for (int32_t level = 0; level < mipCount; ++level)
    {
        void* faces[6] = {};
        // Level offsets are the same in every face, so a face's level lies at f full chains plus
        // the offset of that level.
        for (int32_t f = 0; f < faceCount; ++f)
            faces[f] = buffer + chainSize * uint64_t(f) + levelOffset;
        const uint64_t levelSize = CalculateMipLevelByteSize64(levelWidth, levelHeight, format, 0);
        if (decoder)
        {
            // The level may fill its own bytes only: a stream larger than the texture it
            // belongs to must not write into the next level or past the buffer.
            const uint64_t room = levelOffset + levelSize <= chainSize ? levelSize : 0;
            // For a level 100 texels wide with 8-byte blocks this is 25 * 8 = 200 bytes. If `room`
            // is 0 the unpacking fails, as a level has at least one row of blocks.
            const uint32_t pitch = uint32_t((levelWidth + 3) / 4) * info.bytesPerBlock;
            if (level >= int32_t(kStreamMaxLevels) ||
                !UnpackStreamLevel(decoder, faces, uint32_t(room), pitch, uint32_t(level)))
                return fail(buffer);
        }
        levelOffset += levelSize;
        levelWidth = levelWidth > 1 ? levelWidth / 2 : 1;
        levelHeight = levelHeight > 1 ? levelHeight / 2 : 1;
    }

    // A stream with a valid header that could not be opened passes through the loop without
    // writing anything and ends here, with a message different from that of a failed level.
    if (!decoder)
    {
        FreeTagged(buffer, category);
        LogMessage("The compressed texture stream could not be opened", 0, "", kDecoderInvalidLine, 1);
        return nullptr;
    }
    CloseStreamDecoder(decoder);
    size = uint32_t(totalSize);
    return buffer;
}

// Forwards everything unchanged, with `imageCount` as the number of faces, so the same rules for
// size, format and ownership apply.
void* TranscodeSupercompressed(const void* data, uint32_t& size, TextureFormat& format, int32_t mipCount,
                               int32_t width, int32_t height, int32_t imageCount, MemoryCategory category)
{
    return DecompressTextureStream(data, size, format, mipCount, width, height, imageCount, category);
}
