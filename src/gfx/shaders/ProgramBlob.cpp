/*
 * Turns one entry of a program blob into a heap-allocated variant. Parsing runs strictly forward:
 * each reader takes the entry's end and a cursor, checks the remaining bytes, then advances, so
 * the order of the reads is the format itself. ParseEntry goes through header, keywords, code,
 * channel bindings, value blocks and resources, filling the variant as it goes. A reader's false
 * travels straight up to ReadProgramBlobVariant, which destroys the half-filled variant.
 */
#include "gfx/shaders/ProgramBlob.h"

#include "core/memory/Allocation.h"
#include "gfx/shaders/KeywordSet.h"

#include <cstring>
#include <new>

namespace
{
// Compares the remaining distance instead of computing cursor + 4, which could point beyond the
// buffer. On failure neither cursor nor value changes.
bool ReadWord(const uint8_t* end, const uint8_t*& cursor, uint32_t& value)
{
    if (end - cursor < 4)
        return false;
    // Copied bytewise because the cursor need not be aligned for a uint32_t.
    std::memcpy(&value, cursor, 4);
    cursor += 4;
    return true;
}

bool ReadSigned(const uint8_t* end, const uint8_t*& cursor, int32_t& value)
{
    uint32_t word;
    if (!ReadWord(end, cursor, word))
        return false;
    value = int32_t(word);
    return true;
}

// The length is rounded in 64 bits: a length near 2^32 must not wrap to a
// small padded size that passes the check.
bool ReadBlobBytes(const uint8_t* end, const uint8_t*& cursor, const uint8_t*& data, uint32_t& length)
{
    // Works on a copy of the cursor, so a length that reads well but has too few bytes behind it
    // leaves the caller's cursor before the length word.
    const uint8_t* at = cursor;
    if (!ReadWord(end, at, length))
        return false;
    // Length 5 gives 8 and length 8 stays 8. Length 0xFFFFFFFE gives 0x100000000, where 32-bit
    // arithmetic would give 0.
    const uint64_t padded = (uint64_t(length) + 3) & ~uint64_t(3);
    if (uint64_t(end - at) < padded)
        return false;
    // Points into the entry, without a copy, so it is valid only as long as the entry's memory.
    data = at;
    cursor = at + padded;
    return true;
}

bool ReadBlock(const uint8_t* end, const uint8_t*& cursor, StoredProgramVariant& variant, bool isBuffer,
               String& name)
{
    int32_t size;
    uint32_t paramCount;
    if (!ReadBlobString(end, cursor, name) || !ReadSigned(end, cursor, size))
        return false;
    // Must happen before the loop, which reuses name for the parameters. The first block's name
    // and size are read only to move the cursor past them.
    if (isBuffer)
        variant.AddConstantBuffer(name.c_str(), size);
    if (!ReadWord(end, cursor, paramCount))
        return false;
    for (uint32_t i = 0; i < paramCount; ++i)
    {
        // type, row count, column count, matrix flag, array size, index
        int32_t words[6];
        if (!ReadBlobString(end, cursor, name))
            return false;
        for (int32_t& word : words)
        {
            if (!ReadSigned(end, cursor, word))
                return false;
        }
        // A vector passes its column count as the dimension, a matrix its row count; the other
        // dimension is read but not passed on.
        if (words[3] == 0)
            variant.AddVectorParameter(name.c_str(), words[5], words[4], words[0], int8_t(words[2]));
        else
            variant.AddMatrixParameter(name.c_str(), words[5], words[4], words[0], int8_t(words[1]));
    }
    return true;
}

bool ReadResource(const uint8_t* end, const uint8_t*& cursor, StoredProgramVariant& variant, String& name)
{
    uint32_t kind, value1, value2;
    // All three words are read before the kind is looked at, so each kind takes the same space and
    // the next resource starts in the right place.
    if (!ReadBlobString(end, cursor, name) || !ReadWord(end, cursor, kind) || !ReadWord(end, cursor, value1) ||
        !ReadWord(end, cursor, value2))
        return false;
    switch (kind)
    {
    case 0:
    {
        // The second value packs two fields: the low 8 bits are the last argument, the upper 24
        // the sampler, with all ones for none. 0x00000302 gives sampler 3 and 2; 0xFFFFFF02 gives
        // -1 and 2.
        const uint32_t sampler = value2 >> 8;
        variant.AddTexture(name.c_str(), int32_t(value1), sampler == 0xFFFFFFu ? -1 : int32_t(sampler),
                           int32_t(value2 & 0xFFu));
        break;
    }
    case 1:
        variant.AddConstantBufferBinding(name.c_str(), int32_t(value1));
        break;
    case 2:
        variant.AddIndexedParameter(name.c_str(), int32_t(value1));
        break;
    case 3:
        variant.AddRandomWriteTarget(name.c_str(), int32_t(value1), int32_t(value2));
        break;
    default:
        // A kind this player does not know: its three words are already consumed.
        break;
    }
    return true;
}

// Leaves the variant partly filled when it returns false, so the caller must discard it. Bytes
// left over after the last resource are not an error.
bool ParseEntry(const uint8_t* cursor, const uint8_t* end, StoredProgramVariant& variant)
{
    uint32_t magic, type, skipped, keywordCount;
    if (!ReadWord(end, cursor, magic) || magic != kProgramBlobMagic || !ReadWord(end, cursor, type))
        return false;
    variant.programType = int32_t(type);
    // Four header words are stepped over without being kept.
    for (int i = 0; i < 4; ++i)
    {
        if (!ReadWord(end, cursor, skipped))
            return false;
    }
    if (!ReadWord(end, cursor, keywordCount))
        return false;

    String name;
    variant.keywords.Clear();
    // The count is not checked up front. Every pass consumes at least a length word, so an
    // overstated count ends in a failed read at the entry's end; the loops below rely on the same.
    for (uint32_t i = 0; i < keywordCount; ++i)
    {
        if (!ReadBlobString(end, cursor, name))
            return false;
        // Registration of a new name is global and stays even if the parse fails further on.
        variant.keywords.Enable(GetKeywordIndex(name.c_str()));
    }

    const uint8_t* code;
    uint32_t codeLength;
    if (!ReadBlobBytes(end, cursor, code, codeLength) || !variant.code.ResizeUninitialized(codeLength))
        return false;
    // With no code the destination may be null, which memcpy does not allow even for zero bytes.
    if (codeLength)
        std::memcpy(variant.code.data(), code, codeLength);

    uint32_t channelFlags, bindingCount;
    if (!ReadWord(end, cursor, channelFlags) || !ReadWord(end, cursor, bindingCount))
        return false;
    for (uint32_t i = 0; i < bindingCount; ++i)
    {
        int32_t source, target;
        if (!ReadSigned(end, cursor, source) || !ReadSigned(end, cursor, target))
            return false;
        // Unchecked here: the variant builder validates against the device's
        // inputs. A source outside the channels is dropped by the adder.
        variant.AddChannelBinding(source, target, false, nullptr);
    }
    // Combined with OR so that flags already set in the variant survive.
    variant.channelBindings.channelFlags |= channelFlags;

    uint32_t blockCount;
    if (!ReadWord(end, cursor, blockCount))
        return false;
    for (uint32_t i = 0; i < blockCount; ++i)
    {
        // The first block holds the program's own values; each later one is a constant buffer.
        if (!ReadBlock(end, cursor, variant, i > 0, name))
            return false;
    }

    uint32_t resourceCount;
    if (!ReadWord(end, cursor, resourceCount))
        return false;
    for (uint32_t i = 0; i < resourceCount; ++i)
    {
        if (!ReadResource(end, cursor, variant, name))
            return false;
    }
    return true;
}
} // namespace

bool ReadBlobString(const uint8_t* end, const uint8_t*& cursor, String& text)
{
    const uint8_t* data;
    uint32_t length;
    if (!ReadBlobBytes(end, cursor, data, length))
        return false;
    text.assign(reinterpret_cast<const char*>(data), length);
    return true;
}

// A stored type of 0 gives the same answer as a bad entry.
uint32_t ReadProgramBlobType(const uint8_t* begin, const uint8_t* end)
{
    uint32_t words[2];
    if (!begin || end - begin < 8)
        return 0;
    std::memcpy(words, begin, 8);
    return words[0] == kProgramBlobMagic ? words[1] : 0;
}

StoredProgramVariant* ReadProgramBlobVariant(const uint8_t* begin, const uint8_t* end)
{
    if (!begin || end < begin)
        return nullptr;
    // Raw tagged memory with a placement new, so a plain delete must not be used on the result.
    void* memory = AllocateTagged(sizeof(StoredProgramVariant), kShaderDataCategory, 16, __FILE__, __LINE__);
    if (!memory)
        return nullptr;
    StoredProgramVariant* variant = new (memory) StoredProgramVariant();
    if (!ParseEntry(begin, end, *variant))
    {
        DestroyStoredProgramVariant(variant);
        return nullptr;
    }
    return variant;
}

void DestroyStoredProgramVariant(StoredProgramVariant* variant)
{
    if (!variant)
        return;
    // Mirrors the creation: destructor by hand first, then the memory goes back under the category
    // it was allocated with.
    variant->~StoredProgramVariant();
    FreeTagged(variant, kShaderDataCategory);
}
