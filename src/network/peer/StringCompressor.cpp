#include "network/peer/StringCompressor.h"

#include <algorithm>
#include <cstring>

namespace
{

// Relative weights of the bytes: letters and spaces of English text high,
// digits and punctuation middle, everything else 1.
uint32_t ByteWeight(uint32_t byte)
{
    static const char kLetters[] = "etaoinshrdlcumwfgypbvkjxqz";
    if (byte == ' ')
        return 1800;
    if (byte >= 'a' && byte <= 'z')
        return 60 + uint32_t(26 - (std::strchr(kLetters, int(byte)) - kLetters)) * 40;
    if (byte >= 'A' && byte <= 'Z')
        return 20 + uint32_t(26 - (std::strchr(kLetters, int(byte - 'A' + 'a')) - kLetters)) * 4;
    if (byte >= '0' && byte <= '9')
        return 60;
    if (byte == '.' || byte == ',' || byte == '_' || byte == '-' || byte == '\n')
        return 50;
    if (byte > 32 && byte < 127)
        return 10;
    return 1;
}

struct HuffmanCode
{
    // Codes of at most 32 bits, highest bit first.
    uint32_t code[256];
    uint8_t length[256];
    // Decoding tree: node n has children child[n][0/1]; values >= 512 are leaves (byte + 512).
    uint16_t child[511][2];
    uint16_t root;
    // The first kTableBits bits of a code: the byte and its length when the code
    // is that short, else the tree node reached (length 0).
    static constexpr uint32_t kTableBits = 11;
    struct Entry
    {
        uint16_t value;
        uint8_t length;
    };
    Entry table[1u << kTableBits];
    uint8_t longest = 0;

    HuffmanCode()
    {
        struct Node
        {
            uint64_t weight;
            uint16_t id;
        };
        Node heap[512];
        uint32_t count = 0;
        auto less = [](const Node& a, const Node& b) { return a.weight > b.weight || (a.weight == b.weight && a.id > b.id); };
        for (uint32_t byte = 0; byte < 256; ++byte)
        {
            heap[count++] = Node{ByteWeight(byte), uint16_t(512 + byte)};
            std::push_heap(heap, heap + count, less);
        }
        uint16_t next = 0;
        while (count > 1)
        {
            std::pop_heap(heap, heap + count, less);
            const Node a = heap[--count];
            std::pop_heap(heap, heap + count, less);
            const Node b = heap[--count];
            child[next][0] = a.id;
            child[next][1] = b.id;
            heap[count++] = Node{a.weight + b.weight, next};
            std::push_heap(heap, heap + count, less);
            ++next;
        }
        root = heap[0].id;
        Assign(root, 0, 0);
        for (uint32_t prefix = 0; prefix < (1u << kTableBits); ++prefix)
        {
            uint16_t node = root;
            uint8_t depth = 0;
            while (node < 512 && depth < kTableBits)
                node = child[node][(prefix >> (kTableBits - 1 - depth++)) & 1];
            table[prefix] = node >= 512 ? Entry{uint16_t(node - 512), depth} : Entry{node, 0};
        }
    }

    void Assign(uint16_t node, uint32_t bits, uint8_t depth)
    {
        if (node >= 512)
        {
            code[node - 512] = bits;
            length[node - 512] = depth;
            if (depth > longest)
                longest = depth;
            return;
        }
        Assign(child[node][0], bits << 1, uint8_t(depth + 1));
        Assign(child[node][1], (bits << 1) | 1, uint8_t(depth + 1));
    }
};

const HuffmanCode& GetHuffmanCode()
{
    static const HuffmanCode code;
    return code;
}

} // namespace

void WriteCompressedString(BitStream& stream, const char* text, uint32_t length)
{
    const HuffmanCode& huffman = GetHuffmanCode();
    stream.Write(length);
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(text);
    // Codes gather in a word and leave it 32 bits or more at a time.
    uint64_t pending = 0;
    uint32_t pendingBits = 0;
    for (uint32_t i = 0; i < length; ++i)
    {
        const uint32_t size = huffman.length[bytes[i]];
        pending = (pending << size) | huffman.code[bytes[i]];
        pendingBits += size;
        if (pendingBits >= 32)
        {
            stream.WriteBitsValue(pending, pendingBits);
            pending = 0;
            pendingBits = 0;
        }
    }
    stream.WriteBitsValue(pending, pendingBits);
}

bool ReadCompressedString(BitStream& stream, String& text, uint32_t maxLength)
{
    const HuffmanCode& huffman = GetHuffmanCode();
    const uint32_t start = stream.GetReadOffset();
    uint32_t length;
    // Every code is at least one bit long, so a count larger than the bits left is a lie.
    if (!stream.Read(length) || length > stream.GetUnreadBits() || length > maxLength)
    {
        stream.SetReadOffset(start);
        return false;
    }
    String value;
    value.resize(length);
    char* out = value.data();
    uint32_t position = stream.GetReadOffset();
    const uint32_t end = position + stream.GetUnreadBits();
    // One 56-bit window serves several codes; it is refilled when fewer bits
    // than the longest code are left in it.
    uint64_t window = 0;
    uint32_t windowBits = 0;
    for (uint32_t i = 0; i < length; ++i)
    {
        if (windowBits < huffman.longest)
        {
            window = stream.PeekBits(position, 56) << 8;
            windowBits = 56;
        }
        const HuffmanCode::Entry entry = huffman.table[window >> (64 - HuffmanCode::kTableBits)];
        uint32_t size = entry.length;
        uint16_t node = entry.value;
        if (size == 0)
        {
            size = HuffmanCode::kTableBits;
            while (node < 512)
                node = huffman.child[node][(window >> (63 - size++)) & 1];
            node = uint16_t(node - 512);
        }
        if (size > end - position)
        {
            stream.SetReadOffset(start);
            return false;
        }
        position += size;
        window <<= size;
        windowBits -= size;
        out[i] = char(node);
    }
    stream.SetReadOffset(position);
    text = std::move(value);
    return true;
}
