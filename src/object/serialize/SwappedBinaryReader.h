#pragma once

#include "object/serialize/BinaryReader.h"

// Data written with the current layout in the other byte order: every value of
// 2, 4 or 8 bytes is reversed as it is read; bytes and characters are not.
class SwappedBinaryReader : public BasicBinaryReader<true>
{
public:
    using BasicBinaryReader<true>::BasicBinaryReader;
};
