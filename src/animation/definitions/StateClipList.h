#pragma once

#include <cstdint>

class ClipAsset;

// One clip of an animator state, indexed by a blend-tree leaf's clip index. The
// first word is the clip (null when the entry has none); the state machine
// keeps its per-clip words after it.
struct StateClipEntry
{
    ClipAsset* clip = nullptr;
    uint32_t stateWords[9] = {};
};

// The clip list of a state with its entry count.
struct StateClipList
{
    const StateClipEntry* entries = nullptr;
    uint32_t count = 0;
};
