#pragma once

#include "object/serialize/LayoutTreeReader.h"

// A field that holds a TypeInfo pointer in memory and a persistent class id in the file.
inline constexpr const char* kClassReferenceTypeName = "ClassType";

// The conversions between scalar types (widening, narrowing to the low bits,
// sign and zero extension, non-zero to bool, class ids to classes) that the
// object store registers when it is made. There are none from floating-point
// types to integers, nor from the path-id type to any other.
void RegisterBuiltinFieldConverters();
// Empties the converter registry again.
void UnregisterBuiltinFieldConverters();
