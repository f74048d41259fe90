#pragma once

#include <cstdint>
#include <type_traits>

// Type names that the value types give their layout nodes. The scalar names are
// texts of the common-string block, so stored trees spend nothing on them; the
// converters between stored and current types are keyed by these same texts.
inline constexpr const char* kBoolTypeName = "bool";
inline constexpr const char* kCharTypeName = "char";
inline constexpr const char* kSInt8TypeName = "SInt8";
inline constexpr const char* kUInt8TypeName = "UInt8";
inline constexpr const char* kSInt16TypeName = "SInt16";
inline constexpr const char* kUInt16TypeName = "UInt16";
inline constexpr const char* kSInt32TypeName = "int";
inline constexpr const char* kUInt32TypeName = "unsigned int";
// The 64-bit type of path ids, and the other one.
inline constexpr const char* kPathIdTypeName = "SInt64";
inline constexpr const char* kUInt64TypeName = "UInt64";
inline constexpr const char* kFloatTypeName = "float";
inline constexpr const char* kDoubleTypeName = "double";
inline constexpr const char* kStringTypeName = "string";
inline constexpr const char* kVectorTypeName = "vector";
// Raw data blocks (pixel or sample data in a buffer of the object).
inline constexpr const char* kStreamedBlockTypeName = "TypelessData";

// The type name of a plain scalar by its C++ type.
template <class T> constexpr const char* ScalarTypeName()
{
    if constexpr (std::is_same_v<T, bool>)
        return kBoolTypeName;
    else if constexpr (std::is_same_v<T, char>)
        return kCharTypeName;
    else if constexpr (std::is_same_v<T, int8_t>)
        return kSInt8TypeName;
    else if constexpr (std::is_same_v<T, uint8_t>)
        return kUInt8TypeName;
    else if constexpr (std::is_same_v<T, int16_t>)
        return kSInt16TypeName;
    else if constexpr (std::is_same_v<T, uint16_t>)
        return kUInt16TypeName;
    else if constexpr (std::is_same_v<T, int32_t>)
        return kSInt32TypeName;
    else if constexpr (std::is_same_v<T, uint32_t>)
        return kUInt32TypeName;
    else if constexpr (std::is_same_v<T, int64_t>)
        return kPathIdTypeName;
    else if constexpr (std::is_same_v<T, uint64_t>)
        return kUInt64TypeName;
    else if constexpr (std::is_same_v<T, float>)
        return kFloatTypeName;
    else
    {
        static_assert(std::is_same_v<T, double>, "no scalar type name for this type");
        return kDoubleTypeName;
    }
}
