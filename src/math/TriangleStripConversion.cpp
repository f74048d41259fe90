/*
 * Converts 16-bit strips to triangle lists by counting the non-degenerate windows and then writing
 * them; the two loops must apply the same degeneracy test, or the sized output and the written
 * indices disagree. The 16-bit and 32-bit entry points share templates that differ only in the
 * output type. The opposite direction hands a list to TriangleStripBuilder and copies the joined
 * strip into the caller's array.
 */
#include "math/TriangleStripConversion.h"

#include "math/TriangleStripBuilder.h"

#include <cstring>

namespace
{
template <class Out> Out* WriteStripTriangles(const uint16_t* strip, uint32_t count, Out* out)
{
    if (count < 3)
        return out;
    // Only kept windows are written: callers size the output exactly.
    uint16_t a = strip[0];
    uint16_t b = strip[1];
    for (uint32_t i = 0; i + 2 < count; ++i)
    {
        const uint16_t c = strip[i + 2];
        if (a != b && a != c && b != c)
        {
            // Parity comes from the window's position, not from the triangles written, so dropped
            // windows still flip it. The strip 0 1 2 2 1 3 drops windows 1 and 2, and window 3,
            // which is (2, 1, 3), is written as (1, 2, 3).
            const bool odd = (i & 1) != 0;
            out[0] = Out(odd ? b : a);
            out[1] = Out(odd ? a : b);
            out[2] = Out(c);
            out += 3;
        }
        a = b;
        b = c;
    }
    return out;
}

template <class Out> uint32_t AppendStrip(const uint16_t* strip, uint32_t count, DynamicArray<Out>& out)
{
    const uint32_t triangles = CountStripTriangles(strip, count);
    if (triangles == 0)
        return 0;
    const uint32_t start = out.size();
    // Summed in 64 bits so that a large array plus a long strip cannot wrap round and pass the
    // capacity test below.
    const uint64_t need = uint64_t(start) + uint64_t(triangles) * 3;
    if (need > kDynamicArrayCapacityMask)
        return 0;
    // A strip inside a 16-bit array moves with it when the array grows.
    const void* before = out.data();
    const bool inside = before && static_cast<const void*>(strip) >= before &&
                        static_cast<const void*>(strip) < static_cast<const void*>(out.data() + out.size());
    // Measured in bytes and before the resize, because the old address can no longer be compared
    // or read once the storage has moved.
    const size_t offset = inside ? size_t(reinterpret_cast<const uint8_t*>(strip) -
                                          reinterpret_cast<const uint8_t*>(before))
                                 : 0;
    if (!out.ResizeUninitialized(uint32_t(need)))
        return 0;
    if (inside)
        strip = reinterpret_cast<const uint16_t*>(reinterpret_cast<const uint8_t*>(out.data()) + offset);
    // The writes land past the strip's own indices, so they never overtake
    // the windows still to be read.
    WriteStripTriangles(strip, count, out.data() + start);
    return triangles * 3;
}
} // namespace

uint32_t CountStripTriangles(const uint16_t* strip, uint32_t count)
{
    if (count < 3)
        return 0;
    uint32_t triangles = 0;
    uint16_t a = strip[0];
    uint16_t b = strip[1];
    for (uint32_t i = 2; i < count; ++i)
    {
        const uint16_t c = strip[i];
        triangles += (a != b && a != c && b != c) ? 1 : 0;
        a = b;
        b = c;
    }
    return triangles;
}

uint16_t* StripToTriangles16(const uint16_t* strip, uint32_t count, uint16_t* out)
{
    return WriteStripTriangles(strip, count, out);
}

uint32_t* StripToTriangles32(const uint16_t* strip, uint32_t count, uint32_t* out)
{
    return WriteStripTriangles(strip, count, out);
}

uint32_t AppendStripAsTriangles16(const uint16_t* strip, uint32_t count, DynamicArray<uint16_t>& out)
{
    return AppendStrip(strip, count, out);
}

uint32_t AppendStripAsTriangles32(const uint16_t* strip, uint32_t count, DynamicArray<uint32_t>& out)
{
    return AppendStrip(strip, count, out);
}

bool BuildSingleStrip(const uint32_t* indices, uint32_t count, DynamicArray<uint32_t>& out)
{
    // Emptied first, so each early return below leaves no stale strip behind.
    out.ResizeUninitialized(0);
    if (count == 0)
        return false;
    // The result's pointers refer to memory of this local builder, so the copy has to happen
    // before the function returns.
    TriangleStripBuilder builder;
    TriangleStripResult result{};
    // The division drops one or two trailing indices; a count of 1 or 2 gives zero triangles,
    // which Init refuses.
    if (!builder.Init(count / 3, nullptr, indices) || !builder.BuildStrips(result) || result.stripCount != 1)
        return false;
    const uint32_t length = result.stripLengths[0];
    // Exactly the strip's length: the terrain keeps these arrays for good.
    out.Free();
    if (!out.Reserve(length) || !out.ResizeUninitialized(length))
    {
        out.Free();
        return false;
    }
    if (length)
        std::memcpy(out.data(), result.stripIndices, size_t(length) * sizeof(uint32_t));
    return true;
}
