#pragma once

#include <cstdint>

// Mandatory integrity levels of a process.
constexpr uint32_t kIntegrityLevelLow = 0x1000;
constexpr uint32_t kIntegrityLevelMedium = 0x2000;

// The integrity level of this process: 0 with the level, or a system error
// code. Linux has no mandatory integrity, so every process is at medium level.
uint32_t QueryTokenIntegrityLevel(uint32_t& level);

// Tests replace the answer: a level, or (error not 0) a failing query.
void SetTokenIntegrityForTesting(bool active, uint32_t level, uint32_t error);
