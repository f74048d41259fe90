#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

// The program's hash-map hashes, on 32-bit unsigned arithmetic. Hash maps take
// the bucket as hash & (bucket count - 1), so the cheap integer hashes must
// spread their input into the low bits.

inline uint32_t JenkinsIntHash(uint32_t k)
{
    uint32_t a = (k + 0x7ED55D16u) + (k << 12);
    a = (a ^ 0xC761C23Cu) ^ (a >> 19);
    a = (a + 0x165667B1u) + (a << 5);
    a = (a + 0xD3A2646Cu) ^ (a << 9);
    a = (a + 0xFD7046C5u) + (a << 3);
    a = (a ^ 0xB55A4F09u) ^ (a >> 16);
    return a;
}

// Two objects by their instance ids: the first four Jenkins steps on the first,
// with the second XOR-ed in at step 2.
inline uint32_t JenkinsPairHash(int32_t firstId, int32_t secondId)
{
    uint32_t k = uint32_t(firstId);
    uint32_t a = (k + 0x7ED55D16u) + (k << 12);
    a = (a ^ 0xC761C23Cu ^ uint32_t(secondId)) ^ (a >> 19);
    a = (a + 0x165667B1u) + (a << 5);
    a = (a + 0xD3A2646Cu) ^ (a << 9);
    return a;
}

inline uint32_t MultiplicativeIntHash(uint32_t k)
{
    return k * 0x5497FDB5u;
}

constexpr uint32_t kFNV1aOffsetBasis = 0x811C9DC5u;
constexpr uint32_t kFNV1aPrime = 0x01000193u;

// Over the bytes of a zero-terminated text, the terminator excluded. Null
// hashes as the empty text.
inline uint32_t FNV1aStringHash(const char* text)
{
    uint32_t h = kFNV1aOffsetBasis;
    if (text)
    {
        for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p)
            h = (h ^ *p) * kFNV1aPrime;
    }
    return h;
}

// Over the four bytes of k, most significant first.
inline uint32_t FNV1aIntHash(uint32_t k)
{
    uint32_t h = kFNV1aOffsetBasis;
    for (int shift = 24; shift >= 0; shift -= 8)
        h = (h ^ ((k >> shift) & 0xFF)) * kFNV1aPrime;
    return h;
}

// A key as the 32-bit value the integer hashes take. Pointers fold their high
// half in, so addresses that differ only above bit 31 stay apart.
template <typename Key>
inline uint32_t HashKeyBits(Key key)
{
    if constexpr (std::is_pointer_v<Key>)
    {
        uintptr_t bits = reinterpret_cast<uintptr_t>(key);
        return uint32_t(bits ^ (uint64_t(bits) >> 32));
    }
    else if constexpr (sizeof(Key) > 4)
    {
        uint64_t bits = uint64_t(key);
        return uint32_t(bits ^ (bits >> 32));
    }
    else
    {
        return uint32_t(key);
    }
}

// Hasher objects for HashMap.
struct JenkinsHasher
{
    template <typename Key>
    size_t operator()(Key key) const
    {
        return JenkinsIntHash(HashKeyBits(key));
    }
};

struct MultiplicativeHasher
{
    template <typename Key>
    size_t operator()(Key key) const
    {
        return MultiplicativeIntHash(HashKeyBits(key));
    }
};

struct FNV1aIntHasher
{
    template <typename Key>
    size_t operator()(Key key) const
    {
        return FNV1aIntHash(HashKeyBits(key));
    }
};

struct NameHasher
{
    size_t operator()(const char* name) const { return FNV1aStringHash(name); }
};

// Names are equal when they are the same pointer, or both non-null with equal
// text; null equals only null.
struct NameEqual
{
    bool operator()(const char* a, const char* b) const
    {
        if (a == b)
            return true;
        if (!a || !b)
            return false;
        return std::strcmp(a, b) == 0;
    }
};
