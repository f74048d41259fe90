#pragma once

#include <cstdint>

// The stored form of an instance's data, its cube map: the lighting data
// magic (u32), this form's version (i32), the cube map's 128-bit id, its face
// size (i32, a power of two up to kInstanceCubeMapLargestFace), its count of
// extra records (i32, 0 or more), then its cube block as a stored block
// (u16 type 10, u16 variant, i32 size, the payload: a cube-map gather table
// of that face size starting with its block magic and version, whose records
// list at least the 6 x face x face texels of its faces), and then,
// optionally, its index block as a stored block (u16 type 11, u16 variant,
// i32 size, the payload: the 80-byte index header with its magic at byte 32,
// the counts of referenced systems, nodes and texel records at bytes 44, 48
// and 52, the node and texel records, then the referenced systems' 16-byte
// ids). Nothing follows. Little-endian throughout.
constexpr int32_t kInstanceCubeMapFileVersion = 1;
// An instance's cube map is a coarse lighting result: far below the 8192
// its texel coordinates could address.
constexpr int32_t kInstanceCubeMapLargestFace = 256;
// The most inputs a cube block may list: the solve matches them on its stack.
constexpr uint32_t kInstanceCubeMapLargestInputCount = 64;
