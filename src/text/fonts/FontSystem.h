#pragma once

#include "core/containers/String.h"
#include "text/fonts/FontFaces.h"
#include "text/fonts/FontMemory.h"

#include <cstddef>
#include <cstdint>

struct FT_LibraryRec_;
using FreeTypeLibrary = FT_LibraryRec_*;

// The memory functions FreeType is given, in its record's order.
struct FreeTypeMemoryRecord
{
    void* user;
    void* (*allocate)(FreeTypeMemoryRecord* memory, long size);
    void (*free)(FreeTypeMemoryRecord* memory, void* block);
    void* (*reallocate)(FreeTypeMemoryRecord* memory, long currentSize, long newSize, void* block);
};

// Category 34, alignment 16; the current size of a reallocation is not used.
void* FreeTypeAlloc(FreeTypeMemoryRecord* memory, long size);
void FreeTypeFree(FreeTypeMemoryRecord* memory, void* block);
void* FreeTypeRealloc(FreeTypeMemoryRecord* memory, long currentSize, long newSize, void* block);
// Blocks of the three callbacks not yet freed.
int64_t GetFreeTypeLiveBlockCount();

// The result when the record's own block cannot be had.
constexpr int32_t kFreeTypeOutOfMemory = 7;
int32_t CreateFreeTypeLibrary(FreeTypeLibrary& library, const FreeTypeMemoryRecord& memory);
int32_t DestroyFreeTypeLibrary(FreeTypeLibrary library);
// For tests: the next record-block allocation of CreateFreeTypeLibrary fails.
void FailNextFreeTypeRecordAllocation();

// The font class's init and cleanup hooks.
void InitFontSystem();
void ShutdownFontSystem();

// Null before InitFontSystem, or when the library could not be made.
FreeTypeLibrary GetFreeTypeLibrary();
bool IsFreeTypeReady();
// Changes whenever the library is destroyed (which closes every face of it).
uint32_t GetFreeTypeLibraryGeneration();
// The ten families tried after a font's own names, DejaVu Sans first.
const FontVector<String>& GetDefaultFontNames();
// The folders the last system search looked in.
FontVector<String>& GetFontFolders();
// Null until the first look-up builds it; CreateSystemFontTable makes it empty.
SystemFontTable* GetSystemFontTable();
SystemFontTable& CreateSystemFontTable();
void DestroySystemFontTable();

// The former name of the glyph record's advance.
inline constexpr const char* kFormerGlyphAdvanceName = "width";
