#pragma once

#include <cstdint>

// The header both gather blocks start with (read in place, little-endian).
struct GatherDataHeader
{
    uint8_t unused0[8];
    int32_t recordCount;
    int32_t inputCount;
    // Cube maps: the face size W. Lightmaps: texture width and height (16 bits each).
    int32_t sizeWord;
    uint8_t unused20[12];
};
static_assert(sizeof(GatherDataHeader) == 32);

// One gather record, 32 bytes; the cube-map gather ignores the two copy counts.
struct GatherRecord
{
    uint16_t texelCount;
    uint16_t leadingWeightRows;
    uint16_t copyCount;
    uint16_t directionalCopyCount;
    uint16_t sampleCount;
    uint8_t weightShift;
    uint8_t unused11;
    uint16_t countRegionWords;
    uint16_t unused14;
    int32_t dataOffset;
    uint8_t unused20[12];
};
static_assert(sizeof(GatherRecord) == 32);

// Where the arrays of a record's data lie. Alignments are to absolute
// addresses, as the data was laid out for.
struct GatherRecordView
{
    const uint16_t* sampleWeight;
    const uint32_t* texelIndex;
    const uint16_t* inputSampleCount;
    const uint8_t* weightMatrix;
    // Cube maps: faceColumn, faceRow. Lightmaps: texelX, texelY, then the
    // copies' destination x, y and source x, y.
    const uint16_t* coords;
    // One past the last byte the record owns.
    const uint8_t* end;
    const uint16_t* Coord(int array, int count) const { return coords + array * count; }
};

inline const uint8_t* GatherAlignUp(const uint8_t* p, uintptr_t alignment)
{
    const uintptr_t a = reinterpret_cast<uintptr_t>(p);
    return p + ((alignment - (a & (alignment - 1))) & (alignment - 1));
}

// coordArrays: 2 for cube maps, 2 + 4 x copies for lightmaps (in texel units of N and C).
inline GatherRecordView ViewGatherRecord(const GatherRecord& record, bool withCopies)
{
    const uint32_t n = record.texelCount;
    const uint32_t f = record.sampleCount;
    const uint8_t* base = reinterpret_cast<const uint8_t*>(&record) + record.dataOffset;
    GatherRecordView view;
    view.sampleWeight = reinterpret_cast<const uint16_t*>(base);
    const uint8_t* ti = GatherAlignUp(base + 2 * f, 4);
    view.texelIndex = reinterpret_cast<const uint32_t*>(ti);
    const uint8_t* counts = ti + 4 * f;
    view.inputSampleCount = reinterpret_cast<const uint16_t*>(counts);
    const uint8_t* weights = GatherAlignUp(counts + 4 * uint32_t(record.countRegionWords), 16);
    const uint32_t leading = uint32_t(record.leadingWeightRows) * f;
    view.weightMatrix = weights + leading;
    const int32_t matrixBytes = int32_t(n * f) >> record.weightShift;
    const uint8_t* coords = GatherAlignUp(weights + leading + matrixBytes, 4);
    view.coords = reinterpret_cast<const uint16_t*>(coords);
    view.end = coords + 2 * (2 * n + (withCopies ? 4 * uint32_t(record.copyCount) : 0));
    return view;
}

inline const GatherRecord* GatherRecords(const void* data)
{
    return reinterpret_cast<const GatherRecord*>(static_cast<const uint8_t*>(data) +
                                                 sizeof(GatherDataHeader));
}
