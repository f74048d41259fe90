/*
 * Builds program blob entries in memory for the reader tests. The methods append to one byte
 * vector and return the writer, so calls chain in field order, and Read parses what has been
 * gathered so far.
 */
#pragma once

#include "gfx/shaders/ProgramBlob.h"

#include <cstring>
#include <string>
#include <vector>

// Writes an entry field by field, in the order the reader expects.
struct BlobWriter
{
    std::vector<uint8_t> bytes;

    BlobWriter& Word(uint32_t value)
    {
        const size_t at = bytes.size();
        bytes.resize(at + 4);
        std::memcpy(bytes.data() + at, &value, 4);
        return *this;
    }
    BlobWriter& Text(const std::string& text)
    {
        // The length word holds the unpadded size. "abcde" takes 4 + 5 bytes and then 3 of
        // padding; the nonzero filler shows up if a reader takes padding for text.
        Word(uint32_t(text.size()));
        bytes.insert(bytes.end(), text.begin(), text.end());
        while (bytes.size() % 4)
            bytes.push_back(0xEE);
        return *this;
    }
    BlobWriter& Header(uint32_t type, const std::vector<std::string>& keywords)
    {
        Word(kProgramBlobMagic).Word(type).Word(11).Word(12).Word(13).Word(14).Word(uint32_t(keywords.size()));
        for (const std::string& keyword : keywords)
            Text(keyword);
        return *this;
    }
    // type, rows, columns, matrix flag, array size, index
    BlobWriter& Param(const std::string& name, uint32_t type, uint32_t rows, uint32_t columns, uint32_t matrix,
                      uint32_t arraySize, uint32_t index)
    {
        return Text(name).Word(type).Word(rows).Word(columns).Word(matrix).Word(arraySize).Word(index);
    }
    // The caller owns the result and must destroy it; it is null when the entry is rejected.
    StoredProgramVariant* Read() const { return ReadProgramBlobVariant(bytes.data(), bytes.data() + bytes.size()); }
};
