#pragma once

#include "core/memory/Allocation.h"

// The general audio category: the module interface, the engine's file
// handles, the sound registry, the script sample buffers and what the later
// audio objects make for themselves.
constexpr MemoryCategory kAudioObjectCategory = MemoryCategory(26);
