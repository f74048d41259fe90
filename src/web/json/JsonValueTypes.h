#pragma once

#include "core/memory/DynamicArray.h"
#include "math/AABB.h"
#include "math/Color.h"
#include "math/Gradient.h"
#include "math/Matrix4x4.h"
#include "math/Quaternion.h"
#include "math/Rect.h"
#include "math/Vector2.h"
#include "math/Vector3.h"
#include "math/Vector4.h"
#include "math/curves/Keyframe.h"
#include "math/curves/KeyframeCurve.h"
#include "web/json/JsonReader.h"
#include "web/json/JsonWriter.h"

#include <cstdint>

using InstanceId = int32_t;

// The JSON forms of the engine's value types: an object with one member per
// component, each written and read by the named field of its kind, so a
// missing member leaves its component and values take the reader's
// conversions. Types whose stored layout has a version above 1 carry the
// version member first. Every form has a named write, a named read and a read
// of the members of the current value (for array elements), and arrays of a
// form go through JsonWriteArray and JsonReadArray.

// A layer mask.
struct LayerBits
{
    uint32_t bits = 0;
};

// Four signed 32-bit integers in record order.
struct FourIntRecord
{
    int32_t values[4] = {0, 0, 0, 0};
};

// An object reference by its InstanceId; in JSON a file id and a path id.
struct JsonObjectRef
{
    InstanceId id = 0;
};

// Member names; the vectors, the quaternion and the rect share x and y, the
// three four-component forms z, and the vector and the quaternion w.
namespace JsonMemberNames
{
inline constexpr const char* kX = "x";
inline constexpr const char* kY = "y";
inline constexpr const char* kZ = "z";
inline constexpr const char* kW = "w";
inline constexpr const char* kR = "r";
inline constexpr const char* kG = "g";
inline constexpr const char* kB = "b";
inline constexpr const char* kA = "a";
inline constexpr const char* kWidth = "width";
inline constexpr const char* kHeight = "height";
inline constexpr const char* kCenter = "center";
inline constexpr const char* kExtent = "extent";
inline constexpr const char* kTime = "time";
inline constexpr const char* kValue = "value";
inline constexpr const char* kInSlope = "inSlope";
inline constexpr const char* kOutSlope = "outSlope";
inline constexpr const char* kKeys = "keys";
inline constexpr const char* kPreWrapMode = "preWrapMode";
inline constexpr const char* kPostWrapMode = "postWrapMode";
inline constexpr const char* kRotationOrder = "rotationOrder";
inline constexpr const char* kBits = "bits";
inline constexpr const char* kMode = "mode";
inline constexpr const char* kColorKeyCount = "colorKeyCount";
inline constexpr const char* kAlphaKeyCount = "alphaKeyCount";
inline constexpr const char* kFileId = "fileID";
inline constexpr const char* kPathId = "pathID";
// Row by row: element (r, c) is kMatrix[r * 4 + c].
extern const char* const kMatrix[16];
extern const char* const kFourInts[4];
extern const char* const kGradientKeys[Gradient::kMaxKeys];
extern const char* const kGradientColorTimes[Gradient::kMaxKeys];
extern const char* const kGradientAlphaTimes[Gradient::kMaxKeys];
} // namespace JsonMemberNames

// The type name a form is read under: the one its stored layout gives it, so
// that former member names recorded for that type are found. Forms without a
// stored type of their own read under the default.
inline constexpr const char* kJsonFormTypeName = kJsonDefaultTypeName;
template <class T> inline constexpr const char* kJsonFormTypeNameOf = kJsonFormTypeName;
template <> inline constexpr const char* kJsonFormTypeNameOf<Vector2> = "Vector2";
template <> inline constexpr const char* kJsonFormTypeNameOf<Vector3> = "Vector3";
template <> inline constexpr const char* kJsonFormTypeNameOf<Vector4> = "Vector4";
template <> inline constexpr const char* kJsonFormTypeNameOf<Quaternion> = "Quaternion";
template <> inline constexpr const char* kJsonFormTypeNameOf<Color> = "Color";
template <> inline constexpr const char* kJsonFormTypeNameOf<PackedColor> = "PackedColor";
template <> inline constexpr const char* kJsonFormTypeNameOf<Rect> = "Rect";
template <> inline constexpr const char* kJsonFormTypeNameOf<Matrix4x4> = "Matrix4x4f";
template <> inline constexpr const char* kJsonFormTypeNameOf<AABB> = "AABB";
template <> inline constexpr const char* kJsonFormTypeNameOf<Keyframe> = "Keyframe";
template <> inline constexpr const char* kJsonFormTypeNameOf<KeyframeCurve> = "KeyframeCurve";
template <> inline constexpr const char* kJsonFormTypeNameOf<Gradient> = "Gradient";
template <> inline constexpr const char* kJsonFormTypeNameOf<LayerBits> = "LayerBits";
template <> inline constexpr const char* kJsonFormTypeNameOf<FourIntRecord> = "RectOffset";
constexpr int kJsonVersionedFormVersion = 2;

void JsonWriteValue(JsonWriter& writer, const Vector2& value, const char* name, uint32_t meta);
void JsonWriteValue(JsonWriter& writer, const Vector3& value, const char* name, uint32_t meta);
void JsonWriteValue(JsonWriter& writer, const Vector4& value, const char* name, uint32_t meta);
void JsonWriteValue(JsonWriter& writer, const Quaternion& value, const char* name, uint32_t meta);
void JsonWriteValue(JsonWriter& writer, const Color& value, const char* name, uint32_t meta);
void JsonWriteValue(JsonWriter& writer, const PackedColor& value, const char* name, uint32_t meta);
void JsonWriteValue(JsonWriter& writer, const Rect& value, const char* name, uint32_t meta);
void JsonWriteValue(JsonWriter& writer, const Matrix4x4& value, const char* name, uint32_t meta);
void JsonWriteValue(JsonWriter& writer, const AABB& value, const char* name, uint32_t meta);
void JsonWriteValue(JsonWriter& writer, const Keyframe& value, const char* name, uint32_t meta);
void JsonWriteValue(JsonWriter& writer, const KeyframeCurve& value, const char* name, uint32_t meta);
void JsonWriteValue(JsonWriter& writer, const Gradient& value, const char* name, uint32_t meta);
void JsonWriteValue(JsonWriter& writer, const LayerBits& value, const char* name, uint32_t meta);
void JsonWriteValue(JsonWriter& writer, const FourIntRecord& value, const char* name, uint32_t meta);
// With transfer flag 0x1 the store's serialized location, else the id as the
// file id and path id 0.
void JsonWriteValue(JsonWriter& writer, const JsonObjectRef& value, const char* name, uint32_t meta);

// The members of the current value into value.
void JsonReadMembers(JsonReader& reader, Vector2& value);
void JsonReadMembers(JsonReader& reader, Vector3& value);
void JsonReadMembers(JsonReader& reader, Vector4& value);
void JsonReadMembers(JsonReader& reader, Quaternion& value);
void JsonReadMembers(JsonReader& reader, Color& value);
void JsonReadMembers(JsonReader& reader, PackedColor& value);
void JsonReadMembers(JsonReader& reader, Rect& value);
void JsonReadMembers(JsonReader& reader, Matrix4x4& value);
void JsonReadMembers(JsonReader& reader, AABB& value);
void JsonReadMembers(JsonReader& reader, Keyframe& value);
// The keys only when found; the caches are reset afterwards.
void JsonReadMembers(JsonReader& reader, KeyframeCurve& value);
// Counts above the eight keys are clamped, then each key sequence is completed to two.
void JsonReadMembers(JsonReader& reader, Gradient& value);
// Data version 1 (no version member) with bit 5 set also sets bits 16 to 31.
void JsonReadMembers(JsonReader& reader, LayerBits& value);
void JsonReadMembers(JsonReader& reader, FourIntRecord& value);
void JsonReadMembers(JsonReader& reader, JsonObjectRef& value);

// A named read of a form: the member's members when it is found.
template <class T> void JsonReadValue(JsonReader& reader, T& value, const char* name, uint32_t meta)
{
    JsonReader::FieldScope field(reader, name, meta, kJsonFormTypeNameOf<T>);
    if (field.IsFound())
        JsonReadMembers(reader, value);
}

// An array of a form: one object per item, in order.
template <class T, uint32_t A>
void JsonWriteArray(JsonWriter& writer, const DynamicArray<T, A>& items, const char* name, uint32_t meta)
{
    JsonWriter::FieldScope field(writer, name, meta);
    if (!field.IsOpen())
        return;
    writer.SetValueArray();
    for (const T& item : items)
        JsonWriteValue(writer, item, JsonWriter::kElementName, 0);
}

// Found: the array sized to the member's elements (new items zero) and each
// element's members read into its item; null empties it.
template <class T, uint32_t A>
void JsonReadArray(JsonReader& reader, DynamicArray<T, A>& items, const char* name, uint32_t meta)
{
    JsonReader::FieldScope field(reader, name, meta, JsonReader::kArrayTypeName);
    if (field.IsFound())
        reader.ReadArrayWith(&items, kJsonFormTypeNameOf<T>, [](JsonReader& r, T& item) { JsonReadMembers(r, item); });
}
