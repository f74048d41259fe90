#pragma once

#include "core/containers/String.h"
#include "core/text/UnicodeConversion.h"
#include "math/AABB.h"

#include <cstdint>
#include <xmmintrin.h>

class DisplayManager;

// The global display manager: created by the core initialisation and cleared at
// shutdown; null outside that time.
DisplayManager* GetDisplayManager();
void SetDisplayManager(DisplayManager* manager);

// UTF-8 to UTF-16 through the system conversion. A length of 0, or a text the
// conversion gives no units for, leaves the output empty; otherwise it holds
// exactly the converted units (no terminator).
void Utf8ToWide(const char* source, uint32_t length, Utf16Array& output);
// A zero-terminated text or null (empty output), then every '/' becomes '\'.
void Utf8ToWidePath(const char* path, Utf16Array& output);
void StringToWidePath(const String& path, Utf16Array& output);

// Four reference boxes in structure-of-arrays form: lane i of each vector is a
// component of box i's centre or extent.
struct FourBoxes
{
    __m128 centerX, centerY, centerZ;
    __m128 extentX, extentY, extentZ;
};

// True at the first box that overlaps any of the four (touching counts);
// false when none does or count is 0.
bool OverlapsAnyOfFourBoxes(const FourBoxes& references, const AABB* boxes, int count);

// Seconds since 1970 from the C library.
int64_t GetUnixTime();
