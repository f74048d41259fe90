#pragma once

#include <cstdint>

// The program's built-in block of common strings: unique NUL-terminated texts
// that live in the program image. It is visible here so that telling a common
// text from a counted one is a compare against constant addresses.
//
// Offsets into this block are stored in files: append new texts at the end only,
// and keep every text unique. The first text is the empty string.
inline constexpr char kCommonStrings[] = "\0"
                                         "Array\0"
                                         "Base\0"
                                         "bool\0"
                                         "char\0"
                                         "data\0"
                                         "double\0"
                                         "float\0"
                                         "int\0"
                                         "long long\0"
                                         "unsigned int\0"
                                         "SInt8\0"
                                         "UInt8\0"
                                         "SInt16\0"
                                         "UInt16\0"
                                         "SInt32\0"
                                         "UInt32\0"
                                         "SInt64\0"
                                         "UInt64\0"
                                         "size\0"
                                         "string\0"
                                         "vector\0"
                                         "map\0"
                                         "pair\0"
                                         "first\0"
                                         "second\0"
                                         "name\0"
                                         "enabled\0"
                                         "x\0"
                                         "y\0"
                                         "z\0"
                                         "w\0"
                                         "r\0"
                                         "g\0"
                                         "b\0"
                                         "a\0";

inline const char* CommonStringsBegin()
{
    return kCommonStrings;
}

// The literal's own terminator is not part of the block.
inline const char* CommonStringsEnd()
{
    return kCommonStrings + sizeof(kCommonStrings) - 1;
}

// True when the pointer lies inside the common-string block.
inline bool IsCommonString(const char* text)
{
    auto p = reinterpret_cast<uintptr_t>(text);
    return p >= reinterpret_cast<uintptr_t>(CommonStringsBegin()) &&
           p < reinterpret_cast<uintptr_t>(CommonStringsEnd());
}
