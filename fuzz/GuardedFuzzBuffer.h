#pragma once

// A 16-byte aligned buffer with guard bytes of one value before and after it,
// for harnesses that check a kernel neither reads nor writes outside what it
// was given.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

struct alignas(16) FuzzQuad
{
    float f[4];
};

class GuardedFuzzBuffer
{
public:
    static constexpr size_t kGuardBytes = 64;

    GuardedFuzzBuffer(size_t bytes, uint8_t guard)
        : storage((bytes + 2 * kGuardBytes + 15) / 16 + 1), size(bytes), guard(guard)
    {
        std::memset(storage.data(), guard, storage.size() * 16);
    }
    uint8_t* data() { return reinterpret_cast<uint8_t*>(storage.data()) + kGuardBytes; }
    bool Intact() const
    {
        const uint8_t* all = reinterpret_cast<const uint8_t*>(storage.data());
        for (size_t i = 0; i < kGuardBytes; ++i)
            if (all[i] != guard || all[kGuardBytes + size + i] != guard)
                return false;
        return true;
    }

    std::vector<FuzzQuad> storage;
    size_t size;
    uint8_t guard;
};
