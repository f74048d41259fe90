#pragma once

#include "core/containers/LabeledString.h"

#include <cstddef>

// Formatting goes through a buffer of this size, so results hold at most one
// character less.
constexpr size_t kFormatToStringBufferSize = 10240;

// printf-style text as a short-lived string (category 1); longer results are cut.
LabeledString FormatToString(const char* format, ...) __attribute__((format(printf, 1, 2)));
