#include "text/fonts/FontSystem.h"

#include "core/log/LogMessage.h"
#include "object/serialize/LayoutTreeReader.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_MODULE_H

#include <atomic>
#include <new>

namespace
{
FreeTypeLibrary s_Library = nullptr;
bool s_FreeTypeReady = false;
FontVector<String>* s_FontFolders = nullptr;
FontVector<String>* s_DefaultFontNames = nullptr;
SystemFontTable* s_SystemFontTable = nullptr;
std::atomic<int64_t> s_LiveBlocks{0};
bool s_FailNextRecord = false;
uint32_t s_LibraryGeneration = 1;

// FreeType keeps its memory record inside the library, out of reach of its
// public interface: each library's block is remembered beside it.
struct LibraryBlock
{
    FT_Library library;
    void* block;
};
constexpr int kLibraryBlockSlots = 8;
LibraryBlock s_LibraryBlocks[kLibraryBlockSlots] = {};

// Families Debian's font packages install; the first is the default font.
const char* const kDefaultFamilies[10] = {
    "DejaVu Sans",      "Liberation Sans", "Noto Sans",        "FreeSans",  "DejaVu Serif",
    "Liberation Serif", "Noto Serif",      "DejaVu Sans Mono", "Cantarell", "Ubuntu",
};

// FreeType calls through its own record type; the block the library keeps
// holds that record first and ours behind it, and each entry forwards to ours.
struct MemoryBlock
{
    FT_MemoryRec_ freeType;
    FreeTypeMemoryRecord ours;
};
static_assert(offsetof(MemoryBlock, freeType) == 0);

FreeTypeMemoryRecord* Ours(FT_Memory memory)
{
    return &reinterpret_cast<MemoryBlock*>(memory)->ours;
}
void* ForwardAlloc(FT_Memory memory, long size)
{
    return Ours(memory)->allocate(Ours(memory), size);
}
void ForwardFree(FT_Memory memory, void* block)
{
    Ours(memory)->free(Ours(memory), block);
}
void* ForwardRealloc(FT_Memory memory, long currentSize, long newSize, void* block)
{
    return Ours(memory)->reallocate(Ours(memory), currentSize, newSize, block);
}

template <class T> T* MakeHolder()
{
    void* block =
        AllocateTaggedWithFlags(uint32_t(sizeof(T)), kFontAlignment, kFontCategory, 0, __FILE__, __LINE__);
    return new (block) T();
}
template <class T> void DestroyHolder(T*& holder)
{
    if (holder == nullptr)
        return;
    holder->~T();
    FreeTagged(holder, kFontCategory);
    holder = nullptr;
}
} // namespace

void* FreeTypeAlloc(FreeTypeMemoryRecord*, long size)
{
    if (size <= 0 || uint64_t(size) > UINT32_MAX)
        return nullptr;
    void* block =
        AllocateTaggedWithFlags(uint32_t(size), kFontAlignment, kFontCategory, 0, __FILE__, __LINE__);
    if (block != nullptr)
        s_LiveBlocks.fetch_add(1, std::memory_order_relaxed);
    return block;
}

void FreeTypeFree(FreeTypeMemoryRecord*, void* block)
{
    if (block == nullptr)
        return;
    s_LiveBlocks.fetch_sub(1, std::memory_order_relaxed);
    FreeTagged(block, kFontCategory);
}

void* FreeTypeRealloc(FreeTypeMemoryRecord*, long, long newSize, void* block)
{
    if (newSize <= 0 || uint64_t(newSize) > UINT32_MAX)
        return nullptr;
    void* moved =
        ReallocateTagged(block, uint32_t(newSize), kFontAlignment, kFontCategory, 0, __FILE__, __LINE__);
    if (moved != nullptr && block == nullptr)
        s_LiveBlocks.fetch_add(1, std::memory_order_relaxed);
    return moved;
}

int64_t GetFreeTypeLiveBlockCount()
{
    return s_LiveBlocks.load(std::memory_order_relaxed);
}

void FailNextFreeTypeRecordAllocation()
{
    s_FailNextRecord = true;
}

int32_t CreateFreeTypeLibrary(FreeTypeLibrary& library, const FreeTypeMemoryRecord& memory)
{
    void* raw = nullptr;
    if (s_FailNextRecord)
        s_FailNextRecord = false;
    else
        raw = AllocateTaggedWithFlags(uint32_t(sizeof(MemoryBlock)), kFontAlignment, kFontCategory,
                                      kAllocateNullOnFailure, __FILE__, __LINE__);
    if (raw == nullptr)
    {
        LogMessage("The font rasteriser's memory record could not be allocated.", 0, __FILE__, __LINE__, 1);
        return kFreeTypeOutOfMemory;
    }
    MemoryBlock* block = new (raw) MemoryBlock();
    block->freeType.user = memory.user;
    block->freeType.alloc = &ForwardAlloc;
    block->freeType.free = &ForwardFree;
    block->freeType.realloc = &ForwardRealloc;
    block->ours = memory;
    FT_Library made = nullptr;
    const FT_Error error = FT_New_Library(&block->freeType, &made);
    if (error != 0)
    {
        FreeTagged(block, kFontCategory);
        return int32_t(error);
    }
    FT_Add_Default_Modules(made);
    for (LibraryBlock& slot : s_LibraryBlocks)
        if (slot.library == nullptr)
        {
            slot = {made, block};
            break;
        }
    library = made;
    return 0;
}

int32_t DestroyFreeTypeLibrary(FreeTypeLibrary library)
{
    if (library == nullptr)
        return 0;
    void* memory = nullptr;
    for (LibraryBlock& slot : s_LibraryBlocks)
        if (slot.library == library)
        {
            memory = slot.block;
            slot = {};
            break;
        }
    FT_Done_Library(library);
    if (memory != nullptr)
        FreeTagged(memory, kFontCategory);
    return 0;
}

void InitFontSystem()
{
    if (s_FontFolders == nullptr)
        s_FontFolders = MakeHolder<FontVector<String>>();
    if (s_DefaultFontNames == nullptr)
        s_DefaultFontNames = MakeHolder<FontVector<String>>();
    const FreeTypeMemoryRecord record = {nullptr, &FreeTypeAlloc, &FreeTypeFree, &FreeTypeRealloc};
    if (s_Library == nullptr)
    {
        const int32_t result = CreateFreeTypeLibrary(s_Library, record);
        if (result != 0)
        {
            s_Library = nullptr;
            LogMessage("The font rasteriser could not be started.", result, __FILE__, __LINE__, 1);
        }
    }
    s_FreeTypeReady = true;
    RegisterFormerFieldName("GlyphRecord", kFormerGlyphAdvanceName, "advance");
}

void ShutdownFontSystem()
{
    if (s_FreeTypeReady)
    {
        ++s_LibraryGeneration;
        DestroyFreeTypeLibrary(s_Library);
        s_Library = nullptr;
        s_FreeTypeReady = false;
    }
    DestroySystemFontTable();
    DestroyHolder(s_FontFolders);
    DestroyHolder(s_DefaultFontNames);
}

FreeTypeLibrary GetFreeTypeLibrary()
{
    return s_Library;
}

bool IsFreeTypeReady()
{
    return s_FreeTypeReady;
}

uint32_t GetFreeTypeLibraryGeneration()
{
    return s_LibraryGeneration;
}

const FontVector<String>& GetDefaultFontNames()
{
    if (s_DefaultFontNames == nullptr)
        s_DefaultFontNames = MakeHolder<FontVector<String>>();
    if (s_DefaultFontNames->empty())
        for (const char* name : kDefaultFamilies)
            s_DefaultFontNames->emplace_back(name);
    return *s_DefaultFontNames;
}

FontVector<String>& GetFontFolders()
{
    if (s_FontFolders == nullptr)
        s_FontFolders = MakeHolder<FontVector<String>>();
    return *s_FontFolders;
}

SystemFontTable* GetSystemFontTable()
{
    return s_SystemFontTable;
}

SystemFontTable& CreateSystemFontTable()
{
    if (s_SystemFontTable == nullptr)
        s_SystemFontTable = MakeHolder<SystemFontTable>();
    return *s_SystemFontTable;
}

void DestroySystemFontTable()
{
    DestroyHolder(s_SystemFontTable);
}
