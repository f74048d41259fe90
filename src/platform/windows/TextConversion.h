#pragma once

#include <cstdint>

// The system's conversions between multibyte text and UTF-16, shaped like the
// Windows calls that the rest of the program expects: a length of -1 reads a
// zero-terminated text and counts its terminator; a capacity of 0 only asks
// for the number of units the result needs. The answer is the number of units
// written (or needed), 0 on failure (null text, unknown code page, an output
// that is too small). Ill-formed input is not a failure: each bad sequence or
// unpaired surrogate becomes U+FFFD, as the Windows calls do with flags 0.

constexpr uint32_t kCodePageAnsi = 0; // the process code page, UTF-8 here
constexpr uint32_t kCodePageUtf8 = 65001;

int SystemMultiByteToWide(uint32_t codePage, const char* source, int length, uint16_t* output, int capacity);
int SystemWideToMultiByte(uint32_t codePage, const uint16_t* source, int length, char* output, int capacity);

// Units before the terminator of a zero-terminated UTF-16 text (0 for null).
uint32_t WideTextLength(const uint16_t* text);
