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
    }

    void Assign(uint16_t node, uint32_t bits, uint8_t depth)
    {
        if (node >= 512)
        {
            code[node - 512] = bits;
            length[node - 512] = depth;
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
    for (uint32_t i = 0; i < length; ++i)
        stream.WriteBitsValue(huffman.code[bytes[i]], huffman.length[bytes[i]]);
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
    for (uint32_t i = 0; i < length; ++i)
    {
        uint16_t node = huffman.root;
        while (node < 512)
        {
            bool bit;
            if (!stream.Read(bit))
            {
                stream.SetReadOffset(start);
                return false;
            }
            node = huffman.child[node][bit ? 1 : 0];
        }
        value[i] = char(node - 512);
    }
    text = std::move(value);
    return true;
}
