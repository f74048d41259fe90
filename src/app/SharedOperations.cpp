/*
 * Holds small helpers that several modules need: the published display manager pointer, text
 * conversion for system calls, a box overlap test and the clock. The path functions build on
 * Utf8ToWide and then change the separators in its output.
 */
#include "app/SharedOperations.h"

#include "platform/windows/TextConversion.h"

#include <atomic>
#include <climits>
#include <ctime>

static std::atomic<DisplayManager*> s_DisplayManager{nullptr};

DisplayManager* GetDisplayManager()
{
    // Pairs with the release store in SetDisplayManager: a thread that sees the new pointer also
    // sees everything written to the object before it was published.
    return s_DisplayManager.load(std::memory_order_acquire);
}

void SetDisplayManager(DisplayManager* manager)
{
    s_DisplayManager.store(manager, std::memory_order_release);
}

void Utf8ToWide(const char* source, uint32_t length, Utf16Array& output)
{
    // The system call takes the length as an int, so a larger value would turn negative in the
    // cast.
    if (length == 0 || !source || length > uint32_t(INT_MAX))
    {
        output.ResizeUninitialized(0);
        return;
    }
    // The first call only measures and the second converts: the two UTF-8 bytes of an accented "e"
    // need one unit, so the output is sized to 1 before it is filled.
    const int needed = SystemMultiByteToWide(kCodePageUtf8, source, int(length), nullptr, 0);
    if (needed <= 0 || !output.ResizeUninitialized(uint32_t(needed)))
    {
        output.ResizeUninitialized(0);
        return;
    }
    const int written = SystemMultiByteToWide(kCodePageUtf8, source, int(length), output.data(), needed);
    output.ResizeUninitialized(written > 0 ? uint32_t(written) : 0);
}

static void SlashesToBackslashes(Utf16Array& text)
{
    // Replacing single units cannot damage a character, since surrogate units lie between 0xD800
    // and 0xDFFF and never equal '/'.
    for (uint16_t& unit : text)
        if (unit == '/')
            unit = '\\';
}

void Utf8ToWidePath(const char* path, Utf16Array& output)
{
    if (!path)
    {
        output.ResizeUninitialized(0);
        return;
    }
    Utf8ToWide(path, uint32_t(std::char_traits<char>::length(path)), output);
    SlashesToBackslashes(output);
}

void StringToWidePath(const String& path, Utf16Array& output)
{
    Utf8ToWide(path.data(), uint32_t(path.size()), output);
    SlashesToBackslashes(output);
}

bool OverlapsAnyOfFourBoxes(const FourBoxes& references, const AABB* boxes, int count)
{
    // Negative zero has only its sign bit set, so and-not with this mask gives the absolute value
    // of each lane.
    const __m128 signMask = _mm_set1_ps(-0.0f);
    for (int i = 0; i < count; ++i)
    {
        const AABB& box = boxes[i];
        // |centre difference| <= extent sum on every axis, four references at once.
        const __m128 dx =
            _mm_andnot_ps(signMask, _mm_sub_ps(_mm_set1_ps(box.m_Center.x), references.centerX));
        const __m128 dy =
            _mm_andnot_ps(signMask, _mm_sub_ps(_mm_set1_ps(box.m_Center.y), references.centerY));
        const __m128 dz =
            _mm_andnot_ps(signMask, _mm_sub_ps(_mm_set1_ps(box.m_Center.z), references.centerZ));
        // For example, centres 0 and 3 with extents 1 and 2 give 3 <= 3, which counts as overlap.
        // A NaN makes the comparison false.
        const __m128 inX = _mm_cmple_ps(dx, _mm_add_ps(_mm_set1_ps(box.m_Extent.x), references.extentX));
        const __m128 inY = _mm_cmple_ps(dy, _mm_add_ps(_mm_set1_ps(box.m_Extent.y), references.extentY));
        const __m128 inZ = _mm_cmple_ps(dz, _mm_add_ps(_mm_set1_ps(box.m_Extent.z), references.extentZ));
        if (_mm_movemask_ps(_mm_and_ps(_mm_and_ps(inX, inY), inZ)) != 0)
            return true;
    }
    return false;
}

int64_t GetUnixTime()
{
    return int64_t(std::time(nullptr));
}
