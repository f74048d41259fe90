/*
 * Converts the math value types, the layer mask, the four-integer record and object references to
 * and from JSON objects with one named member per component. A write opens a field scope for the
 * value and emits its members only while that scope is open. Reading is split: JsonReadValue or an
 * array read first makes the value's object the current one, then JsonReadMembers fetches members
 * by name from it. Both directions take their names from the same tables, so a changed entry
 * alters what is written and what is recognised in existing text. The curve, the gradient and the
 * layer mask do further work after their members are read.
 */
#include "web/json/JsonValueTypes.h"

#include "object/serialize/ObjectStore.h"

namespace JsonMemberNames
{
// The header's extern declarations give these const tables external linkage; without them a const
// at namespace scope would be local to this source file.
const char* const kMatrix[16] = {"e00", "e01", "e02", "e03", "e10", "e11", "e12", "e13",
                                 "e20", "e21", "e22", "e23", "e30", "e31", "e32", "e33"};
// The order is left, right, top, bottom, so values[1] is the right side and values[2] the top.
const char* const kFourInts[4] = {"left", "right", "top", "bottom"};
const char* const kGradientKeys[Gradient::kMaxKeys] = {"key0", "key1", "key2", "key3",
                                                       "key4", "key5", "key6", "key7"};
const char* const kGradientColorTimes[Gradient::kMaxKeys] = {"ctime0", "ctime1", "ctime2", "ctime3",
                                                             "ctime4", "ctime5", "ctime6", "ctime7"};
const char* const kGradientAlphaTimes[Gradient::kMaxKeys] = {"atime0", "atime1", "atime2", "atime3",
                                                             "atime4", "atime5", "atime6", "atime7"};
} // namespace JsonMemberNames

namespace JsonValueTypesDetail
{

using namespace JsonMemberNames;

// Bit 5 of a mask stored before the layer range grew to 32 bits stood for all
// the upper layers.
constexpr uint32_t kOldEverythingBit = 0x20;
// Bits 16 to 31, which are added to an old mask that has the bit above set.
constexpr uint32_t kUpperLayers = 0xFFFF0000u;

// Walks count floats from values and pairs them with names by index. Callers pass the address of a
// first component, so the components must be adjacent floats declared in the same order as the
// name table.
void WriteFloats(JsonWriter& writer, const float* values, const char* const* names, int count)
{
    for (int i = 0; i < count; ++i)
        writer.WriteField(&values[i], names[i], 0);
}

// The mirror of WriteFloats, with the same layout requirement. A member that is absent leaves its
// float as it was.
void ReadFloats(JsonReader& reader, float* values, const char* const* names, int count)
{
    for (int i = 0; i < count; ++i)
        reader.ReadField(&values[i], names[i], 0);
}

// Shared by the two-, three- and four-component forms: a count of 2 uses only x and y, a count of
// 3 stops at z.
const char* const kXyzw[4] = {kX, kY, kZ, kW};
const char* const kRgba[4] = {kR, kG, kB, kA};
const char* const kRectNames[4] = {kX, kY, kWidth, kHeight};
const char* const kKeyNames[4] = {kTime, kValue, kInSlope, kOutSlope};

} // namespace JsonValueTypesDetail

using namespace JsonValueTypesDetail;

// ---- writing ----------------------------------------------------------------------------------------

void JsonWriteValue(JsonWriter& writer, const Vector2& value, const char* name, uint32_t meta)
{
    // The scope has to outlive the member writes, so it is a named local that closes when the
    // function returns.
    JsonWriter::FieldScope field(writer, name, meta);
    if (field.IsOpen())
        WriteFloats(writer, &value.x, kXyzw, 2);
}

void JsonWriteValue(JsonWriter& writer, const Vector3& value, const char* name, uint32_t meta)
{
    JsonWriter::FieldScope field(writer, name, meta);
    if (field.IsOpen())
        WriteFloats(writer, &value.x, kXyzw, 3);
}

void JsonWriteValue(JsonWriter& writer, const Vector4& value, const char* name, uint32_t meta)
{
    JsonWriter::FieldScope field(writer, name, meta);
    if (field.IsOpen())
        WriteFloats(writer, &value.x, kXyzw, 4);
}

void JsonWriteValue(JsonWriter& writer, const Quaternion& value, const char* name, uint32_t meta)
{
    JsonWriter::FieldScope field(writer, name, meta);
    if (field.IsOpen())
        WriteFloats(writer, &value.x, kXyzw, 4);
}

void JsonWriteValue(JsonWriter& writer, const Color& value, const char* name, uint32_t meta)
{
    JsonWriter::FieldScope field(writer, name, meta);
    if (field.IsOpen())
        WriteFloats(writer, &value.r, kRgba, 4);
}

void JsonWriteValue(JsonWriter& writer, const PackedColor& value, const char* name, uint32_t meta)
{
    JsonWriter::FieldScope field(writer, name, meta);
    if (!field.IsOpen())
        return;
    // Pointers to bytes select the integer overload, so channels are written as whole numbers from
    // 0 to 255, unlike the float channels of Color.
    const uint8_t* channels[4] = {&value.r, &value.g, &value.b, &value.a};
    for (int i = 0; i < 4; ++i)
        writer.WriteField(channels[i], kRgba[i], 0);
}

void JsonWriteValue(JsonWriter& writer, const Rect& value, const char* name, uint32_t meta)
{
    JsonWriter::FieldScope field(writer, name, meta);
    if (!field.IsOpen())
        return;
    writer.WriteVersion(kJsonVersionedFormVersion);
    WriteFloats(writer, &value.x, kRectNames, 4);
}

void JsonWriteValue(JsonWriter& writer, const Matrix4x4& value, const char* name, uint32_t meta)
{
    JsonWriter::FieldScope field(writer, name, meta);
    if (!field.IsOpen())
        return;
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
        {
            // WriteField takes an address, so the element is copied to a local first. Row 2,
            // column 1 gives index 2 * 4 + 1 = 9, the name e21.
            const float element = value.Get(row, column);
            writer.WriteField(&element, kMatrix[row * 4 + column], 0);
        }
}

void JsonWriteValue(JsonWriter& writer, const AABB& value, const char* name, uint32_t meta)
{
    JsonWriter::FieldScope field(writer, name, meta);
    if (!field.IsOpen())
        return;
    // Both parts are vector forms, so the box becomes an object holding two nested objects with x,
    // y and z.
    JsonWriteValue(writer, value.m_Center, kCenter, 0);
    JsonWriteValue(writer, value.m_Extent, kExtent, 0);
}

void JsonWriteValue(JsonWriter& writer, const Keyframe& value, const char* name, uint32_t meta)
{
    JsonWriter::FieldScope field(writer, name, meta);
    if (!field.IsOpen())
        return;
    writer.WriteVersion(kJsonVersionedFormVersion);
    // Relies on time, value, inSlope and outSlope being adjacent floats in that order.
    WriteFloats(writer, &value.time, kKeyNames, 4);
}

void JsonWriteValue(JsonWriter& writer, const KeyframeCurve& value, const char* name, uint32_t meta)
{
    JsonWriter::FieldScope field(writer, name, meta);
    if (!field.IsOpen())
        return;
    writer.WriteVersion(kJsonVersionedFormVersion);
    JsonWriteArray(writer, value.GetKeys(), kKeys, 0);
    // The getters return values, while WriteField needs addresses, so the three settings go
    // through an array. The wrap modes are written in their stored form, which the read hands back
    // through the matching stored setters.
    const int32_t words[3] = {value.GetStoredPreWrapMode(), value.GetStoredPostWrapMode(), value.GetRotationOrder()};
    writer.WriteField(&words[0], kPreWrapMode, 0);
    writer.WriteField(&words[1], kPostWrapMode, 0);
    writer.WriteField(&words[2], kRotationOrder, 0);
}

void JsonWriteValue(JsonWriter& writer, const Gradient& value, const char* name, uint32_t meta)
{
    JsonWriter::FieldScope field(writer, name, meta);
    if (!field.IsOpen())
        return;
    // All eight slots are written whatever the key counts are; the counts at the end tell how many
    // are in use.
    for (int i = 0; i < Gradient::kMaxKeys; ++i)
        JsonWriteValue(writer, value.keys[i], kGradientKeys[i], 0);
    for (int i = 0; i < Gradient::kMaxKeys; ++i)
        writer.WriteField(&value.colorTimes[i], kGradientColorTimes[i], 0);
    for (int i = 0; i < Gradient::kMaxKeys; ++i)
        writer.WriteField(&value.alphaTimes[i], kGradientAlphaTimes[i], 0);
    writer.WriteField(&value.mode, kMode, 0);
    writer.WriteField(&value.colorKeyCount, kColorKeyCount, 0);
    writer.WriteField(&value.alphaKeyCount, kAlphaKeyCount, 0);
}

void JsonWriteValue(JsonWriter& writer, const LayerBits& value, const char* name, uint32_t meta)
{
    JsonWriter::FieldScope field(writer, name, meta);
    if (!field.IsOpen())
        return;
    // The version keeps the read from widening a current mask: without it, 0x20 would be taken for
    // the old layout and come back as 0xFFFF0020.
    writer.WriteVersion(kJsonVersionedFormVersion);
    writer.WriteField(&value.bits, kBits, 0);
}

void JsonWriteValue(JsonWriter& writer, const FourIntRecord& value, const char* name, uint32_t meta)
{
    JsonWriter::FieldScope field(writer, name, meta);
    if (!field.IsOpen())
        return;
    for (int i = 0; i < 4; ++i)
        writer.WriteField(&value.values[i], kFourInts[i], 0);
}

void JsonWriteValue(JsonWriter& writer, const JsonObjectRef& value, const char* name, uint32_t meta)
{
    JsonWriter::FieldScope field(writer, name, meta);
    if (!field.IsOpen())
        return;
    // These starting values are the form used without the flag: the raw id as file id and a zero
    // path id.
    int32_t fileId = value.id;
    int64_t pathId = 0;
    if (writer.HasTransferFlag(kJsonTransferObjectRefs))
        InstanceIdToObjectRef(value.id, fileId, pathId);
    writer.WriteField(&fileId, kFileId, 0);
    writer.WriteField(&pathId, kPathId, 0);
}

// ---- reading ----------------------------------------------------------------------------------------

void JsonReadMembers(JsonReader& reader, Vector2& value) { ReadFloats(reader, &value.x, kXyzw, 2); }
// The readers of this group open no scope, so the object must already be the current value. Absent
// members keep what the caller had: an object with only y = 5 read into (1, 2, 3) gives (1, 5, 3).
void JsonReadMembers(JsonReader& reader, Vector3& value) { ReadFloats(reader, &value.x, kXyzw, 3); }
void JsonReadMembers(JsonReader& reader, Vector4& value) { ReadFloats(reader, &value.x, kXyzw, 4); }
void JsonReadMembers(JsonReader& reader, Quaternion& value) { ReadFloats(reader, &value.x, kXyzw, 4); }
void JsonReadMembers(JsonReader& reader, Color& value) { ReadFloats(reader, &value.r, kRgba, 4); }

void JsonReadMembers(JsonReader& reader, PackedColor& value)
{
    uint8_t* channels[4] = {&value.r, &value.g, &value.b, &value.a};
    for (int i = 0; i < 4; ++i)
        reader.ReadField(channels[i], kRgba[i], 0);
}

// The version is not consulted, so a rect with or without a version member reads the same way.
void JsonReadMembers(JsonReader& reader, Rect& value) { ReadFloats(reader, &value.x, kRectNames, 4); }

void JsonReadMembers(JsonReader& reader, Matrix4x4& value)
{
    // Get yields a reference here, so elements are read straight into the matrix and an absent one
    // keeps its value.
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
            reader.ReadField(&value.Get(row, column), kMatrix[row * 4 + column], 0);
}

void JsonReadMembers(JsonReader& reader, AABB& value)
{
    JsonReadValue(reader, value.m_Center, kCenter, 0);
    JsonReadValue(reader, value.m_Extent, kExtent, 0);
}

void JsonReadMembers(JsonReader& reader, Keyframe& value) { ReadFloats(reader, &value.time, kKeyNames, 4); }

void JsonReadMembers(JsonReader& reader, KeyframeCurve& value)
{
    {
        // The inner block ends this scope before the wrap modes are read. While it lives the key
        // array is the current value, and the modes would be looked up there instead of in the
        // curve object.
        JsonReader::FieldScope field(reader, kKeys, 0, JsonReader::kArrayTypeName);
        if (field.IsFound())
        {
            // Keys are gathered in a fresh temporary array and handed over in one call, replacing
            // the old ones. A key that omits a member therefore gets zero for it, not the value of
            // an earlier key; a null member leaves the curve without keys.
            DynamicArray<Keyframe> keys(MemoryCategory::Temporary);
            reader.ReadArrayWith(&keys, kJsonFormTypeNameOf<Keyframe>, [](JsonReader& r, Keyframe& key) { JsonReadMembers(r, key); });
            value.SetKeys(keys.data(), keys.size());
        }
    }
    // Seeded from the curve so that a missing member writes its present setting back unchanged.
    int32_t words[3] = {value.GetStoredPreWrapMode(), value.GetStoredPostWrapMode(), value.GetRotationOrder()};
    reader.ReadField(&words[0], kPreWrapMode, 0);
    reader.ReadField(&words[1], kPostWrapMode, 0);
    reader.ReadField(&words[2], kRotationOrder, 0);
    value.SetStoredPreWrapMode(words[0]);
    value.SetStoredPostWrapMode(words[1]);
    value.SetRotationOrder(words[2]);
    // Comes last, once keys and modes are both in place, so nothing cached from the former curve
    // survives the read.
    value.InvalidateCache();
}

void JsonReadMembers(JsonReader& reader, Gradient& value)
{
    for (int i = 0; i < Gradient::kMaxKeys; ++i)
        JsonReadValue(reader, value.keys[i], kGradientKeys[i], 0);
    for (int i = 0; i < Gradient::kMaxKeys; ++i)
        reader.ReadField(&value.colorTimes[i], kGradientColorTimes[i], 0);
    for (int i = 0; i < Gradient::kMaxKeys; ++i)
        reader.ReadField(&value.alphaTimes[i], kGradientAlphaTimes[i], 0);
    reader.ReadField(&value.mode, kMode, 0);
    reader.ReadField(&value.colorKeyCount, kColorKeyCount, 0);
    reader.ReadField(&value.alphaKeyCount, kAlphaKeyCount, 0);
    // A count past the eight keys would make sampling read beyond them.
    if (value.colorKeyCount > Gradient::kMaxKeys)
        value.colorKeyCount = Gradient::kMaxKeys;
    if (value.alphaKeyCount > Gradient::kMaxKeys)
        value.alphaKeyCount = Gradient::kMaxKeys;
    // Runs after the clamping, so the completion works on counts of at most eight.
    value.EnsureTwoColorKeys();
    value.EnsureTwoAlphaKeys();
}

void JsonReadMembers(JsonReader& reader, LayerBits& value)
{
    reader.ReadField(&value.bits, kBits, 0);
    // GetDataVersion gives 1 when the member is absent, and the mask has an entry of its own both
    // as a named field and as an array element, so the version is the mask's own. An old 0x21
    // becomes 0xFFFF0021, while the same bits under version 2 stay 0x21.
    if (reader.GetDataVersion() == 1 && (value.bits & kOldEverythingBit) != 0)
        value.bits |= kUpperLayers;
}

void JsonReadMembers(JsonReader& reader, FourIntRecord& value)
{
    for (int i = 0; i < 4; ++i)
        reader.ReadField(&value.values[i], kFourInts[i], 0);
}

void JsonReadMembers(JsonReader& reader, JsonObjectRef& value)
{
    // Starts from zero rather than from the present id, so an object lacking both members does not
    // keep the former reference, unlike the other forms.
    int32_t fileId = 0;
    int64_t pathId = 0;
    reader.ReadField(&fileId, kFileId, 0);
    reader.ReadField(&pathId, kPathId, 0);
    // The flag must match the one used for writing, since it decides how the numbers are
    // understood. Without it the file id is the instance id itself and the path id is ignored.
    value.id = reader.HasTransferFlag(kJsonTransferObjectRefs) ? ObjectRefToInstanceId(fileId, pathId) : fileId;
}
