#pragma once

#include "core/memory/Allocation.h"

#include <cstddef>
#include <cstdint>

// Animation containers, clip record arrays and page arenas.
constexpr MemoryCategory kAnimationCategory = MemoryCategory(25);

// The blocks of relocatable animation blobs link to each other by signed 32-bit
// distances. On a 64-bit process two separate allocations may lie farther apart
// than that, so every blob allocator takes its blocks from this one address
// window, smaller than 2 GiB: any two blocks inside it are within reach. The
// window is reserved once, on first use; its pages are committed as they are
// touched. It takes its memory straight from the system, also in builds that
// send the other categories to the C run time.
constexpr uint32_t kAnimationWindowBytes = 512u * 1024u * 1024u;

// A block of the window (alignment up to 4096). Null when the window is full or
// could not be reserved; without kAllocateNullOnFailure that is reported as out
// of memory through the log first. category is the caller's (25 for the blob
// allocators); the window keeps no per-category books.
void* AllocateInAnimationWindow(uint32_t size, uint32_t alignment, MemoryCategory category, uint32_t flags,
                                const char* sourceFile, int sourceLine);
// Null is ignored.
void FreeInAnimationWindow(void* pointer, MemoryCategory category);
bool AnimationWindowContains(const void* pointer);
// Bytes handed out and not yet freed.
size_t GetAnimationWindowUsedBytes();
