#pragma once

#include <cstdint>

struct BuiltinProgramParameterBlock;
struct BuiltinProgramParameterDescription;

// The names under which GPU programs address the device's built-in values (110
// vectors, 19 matrices, 23 textures) and the six per-program parameters. The
// look-up tables are built once when the shader layer starts and destroyed when
// it shuts down; the index-to-name getters read the fixed lists and work always.

constexpr int32_t kBuiltinProgramParameterCount = 6;
constexpr int32_t kBuiltinVectorCount = 110;
constexpr int32_t kBuiltinMatrixCount = 19;
constexpr int32_t kBuiltinTextureCount = 23;

// Builds the sorted tables; does nothing when they exist.
void BuildBuiltinValueNameTables();
// Frees the tables; the Find operations then find nothing.
void DestroyBuiltinValueNameTables();
bool BuiltinValueNameTablesExist();

// True and the index when the name (or one of its aliases) is in the table.
bool FindBuiltinProgramParameter(const char* name, int32_t& index);
bool FindBuiltinVector(const char* name, int32_t& index);
bool FindBuiltinMatrix(const char* name, int32_t& index);
bool FindBuiltinTexture(const char* name, int32_t& index);

// The text given to an index beyond its group.
extern const char* const kBuiltinNameFallback;

// The name of an index; the fallback text beyond the group. Never null.
const char* GetBuiltinProgramParameterName(int32_t index);
const char* GetBuiltinVectorName(int32_t index);
const char* GetBuiltinMatrixName(int32_t index);
const char* GetBuiltinTextureName(int32_t index);

// Element count of a vector or matrix index: 1 unless an array alias names the
// index with a larger size; 0 for an index beyond the group or without tables.
int16_t GetBuiltinVectorArraySize(int32_t index);
int16_t GetBuiltinMatrixArraySize(int32_t index);

// When the description names one of the six program parameters, stores where
// the program reads it into that entry of the block and answers true; false
// otherwise, and the caller adds an ordinary parameter.
bool SetBuiltinProgramParameter(BuiltinProgramParameterBlock& block, const BuiltinProgramParameterDescription& description);
