// The JSON forms of the engine's value types.

#include "object/serialize/LayoutTreeReader.h"
#include "object/serialize/ObjectStore.h"
#include "web/json/JsonValueTypes.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace
{

// Hands the callback a fresh writer and returns its text, which is compact because ToText gets
// false. The result is a std::string of its own, so it stays valid after the local String is gone.
std::string WriteOne(auto write, uint32_t flags = 0)
{
    JsonWriter writer(flags);
    write(writer);
    String text;
    writer.ToText(text, false);
    return text.c_str();
}

// A reader over the text, kept with its buffer.
struct ParsedText
{
    // The added NUL ends the text for the parser, which is told no length. After a failed parse
    // reader stays null, which the destructor passes on.
    explicit ParsedText(const std::string& text) : buffer(text.begin(), text.end())
    {
        buffer.push_back('\0');
        reader = ParseJsonText(buffer.data(), 0, error);
    }
    ~ParsedText() { DestroyJsonReader(reader); }
    std::vector<char> buffer;
    String error;
    JsonReader* reader = nullptr;
};

// Reads member \"v\" over the given start value and returns the result, so a caller sees which
// parts the text left alone. It checks with EXPECT and an if, since a fatal assertion cannot be
// used in a function that returns a value. After a failed parse the start value comes back
// unchanged.
template <class T> T ReadBack(const std::string& text, T value)
{
    ParsedText parsed(text);
    EXPECT_NE(parsed.reader, nullptr) << text;
    if (parsed.reader)
        JsonReadValue(*parsed.reader, value, "v", 0);
    return value;
}

TEST(JsonValueTypesTest, FormsWriteTheirMembersInOrder)
{
    Matrix4x4 matrix{};
    // Each element holds its own index, so a misplaced one shows where it came from.
    for (int i = 0; i < 16; ++i)
        matrix[i] = float(i);
    Gradient gradient;
    KeyframeCurve curve;
    const Keyframe key(1.0f, 2.0f, 0.5f, -0.5f);
    curve.SetKeys(&key, 1);
    // The texts are compared whole, so the order of the members, the version entries and the
    // number style are all fixed: a float of 1 is written as 1.0, a colour byte as 1.
    const struct
    {
        std::string text;
        std::string expected;
    } cases[] = {
        {WriteOne([](JsonWriter& w) { JsonWriteValue(w, Vector2(1, 2), "v", 0); }), R"({"v":{"x":1.0,"y":2.0}})"},
        {WriteOne([](JsonWriter& w) { JsonWriteValue(w, Vector3(1, 2, 3), "v", 0); }),
         R"({"v":{"x":1.0,"y":2.0,"z":3.0}})"},
        {WriteOne([](JsonWriter& w) { JsonWriteValue(w, Vector4(1, 2, 3, 4), "v", 0); }),
         R"({"v":{"x":1.0,"y":2.0,"z":3.0,"w":4.0}})"},
        {WriteOne([](JsonWriter& w) { JsonWriteValue(w, Quaternion(1, 2, 3, 4), "v", 0); }),
         R"({"v":{"x":1.0,"y":2.0,"z":3.0,"w":4.0}})"},
        {WriteOne([](JsonWriter& w) { JsonWriteValue(w, Color(0.5f, 0.25f, 1, 0), "v", 0); }),
         R"({"v":{"r":0.5,"g":0.25,"b":1.0,"a":0.0}})"},
        {WriteOne([](JsonWriter& w) { JsonWriteValue(w, PackedColor(1, 2, 3, 255), "v", 0); }),
         R"({"v":{"r":1,"g":2,"b":3,"a":255}})"},
        {WriteOne([](JsonWriter& w) { JsonWriteValue(w, Rect{1, 2, 3, 4}, "v", 0); }),
         R"({"v":{"serializedVersion":"2","x":1.0,"y":2.0,"width":3.0,"height":4.0}})"},
        {WriteOne([](JsonWriter& w) { JsonWriteValue(w, AABB(Vector3(1, 2, 3), Vector3(4, 5, 6)), "v", 0); }),
         R"({"v":{"center":{"x":1.0,"y":2.0,"z":3.0},"extent":{"x":4.0,"y":5.0,"z":6.0}}})"},
        {WriteOne([&](JsonWriter& w) { JsonWriteValue(w, curve, "v", 0); }),
         R"({"v":{"serializedVersion":"2","keys":[{"serializedVersion":"2","time":1.0,"value":2.0,)"
         R"("inSlope":0.5,"outSlope":-0.5}],"preWrapMode":2,"postWrapMode":2,"rotationOrder":4}})"},
        {WriteOne([](JsonWriter& w) { JsonWriteValue(w, LayerBits{0x20}, "v", 0); }),
         R"({"v":{"serializedVersion":"2","bits":32}})"},
        {WriteOne([](JsonWriter& w) { JsonWriteValue(w, FourIntRecord{{1, -2, 3, 4}}, "v", 0); }),
         R"({"v":{"left":1,"right":-2,"top":3,"bottom":4}})"},
        {WriteOne([](JsonWriter& w) { JsonWriteValue(w, JsonObjectRef{42}, "v", 0); }),
         R"({"v":{"fileID":42,"pathID":0}})"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.text, c.expected);

    // Row by row from the column-major native layout: native element 4 is (0, 1).
    const std::string text = WriteOne([&](JsonWriter& w) { JsonWriteValue(w, matrix, "v", 0); });
    // The first 40 characters end inside the name e03, enough to show one row being gathered from
    // elements 0, 4 and 8.
    EXPECT_EQ(text.substr(0, 40), R"({"v":{"e00":0.0,"e01":4.0,"e02":8.0,"e03)");
    // Reading has to undo the reordering: the 4.0 stored as e01 returns to index 4, not to index
    // 1.
    EXPECT_EQ(ReadBack(text, Matrix4x4{})[4], 4.0f);

    // 8 keys, 8 + 8 times, the mode and both counts.
    const std::string gradientText = WriteOne([&](JsonWriter& w) { JsonWriteValue(w, gradient, "v", 0); });
    // All eight keys and times are written although the counts say that only two are in use.
    EXPECT_NE(gradientText.find(R"("key7":{"r":)"), std::string::npos);
    EXPECT_NE(gradientText.find(R"("atime7":)"), std::string::npos);
    EXPECT_NE(gradientText.find(R"("mode":0,"colorKeyCount":2,"alphaKeyCount":2}})"), std::string::npos);
}

TEST(JsonValueTypesTest, ReadingKeepsMissingComponentsAndConverts)
{
    // Only y is in the text, so x and z must come from the start value.
    const Vector3 v = ReadBack(R"({"v":{"y":7}})", Vector3(1, 2, 3));
    EXPECT_EQ(v.x, 1.0f);
    EXPECT_EQ(v.y, 7.0f);
    EXPECT_EQ(v.z, 3.0f);
    // A channel takes the low 8 bits of the number.
    EXPECT_EQ(ReadBack(R"({"v":{"r":300}})", PackedColor(1, 2, 3, 4)).r, 44);

    const Quaternion q(0.1f, 0.2f, 0.3f, 0.4f);
    // Both types store x, y, z and w, so the text of one can be read as the other, and the floats
    // come back exactly.
    const Vector4 asVector =
        ReadBack(WriteOne([&](JsonWriter& w) { JsonWriteValue(w, q, "v", 0); }), Vector4(0, 0, 0, 0));
    EXPECT_EQ(asVector.x, q.x);
    EXPECT_EQ(asVector.w, q.w);

    // The unfamiliar version 9 changes nothing in how a Rect is read, and the absent height keeps
    // its 4.
    const Rect rect = ReadBack(R"({"v":{"serializedVersion":"9","x":1,"width":5}})", Rect{0, 2, 0, 4});
    EXPECT_EQ(rect.x, 1.0f);
    EXPECT_EQ(rect.width, 5.0f);
    EXPECT_EQ(rect.height, 4.0f);
}

TEST(JsonValueTypesTest, LayerBitsWithoutAVersionSetTheUpperLayers)
{
    // Without a version entry 32, which is 0x20, keeps its low 16 bits and gains the upper 16:
    // 0x0020 becomes 0xFFFF0020. Version 2 takes the number as it stands.
    EXPECT_EQ(ReadBack(R"({"v":{"bits":32}})", LayerBits{}).bits, 0xFFFF0020u);
    EXPECT_EQ(ReadBack(R"({"v":{"serializedVersion":"2","bits":32}})", LayerBits{}).bits, 0x20u);
    // The missing version alone does not set the upper bits: 16 has none either and stays 0x10.
    EXPECT_EQ(ReadBack(R"({"v":{"bits":16}})", LayerBits{}).bits, 0x10u);
    // Each element has its own version.
    ParsedText parsed(R"({"v":[{"bits":32},{"serializedVersion":"2","bits":32}]})");
    ASSERT_NE(parsed.reader, nullptr);
    DynamicArray<LayerBits> items(MemoryCategory::Temporary);
    JsonReadArray(*parsed.reader, items, "v", 0);
    ASSERT_EQ(items.size(), 2u);
    // Neither element may use the version of the other or of the array, so the same 32 gives two
    // different results.
    EXPECT_EQ(items[0].bits, 0xFFFF0020u);
    EXPECT_EQ(items[1].bits, 0x20u);
}

TEST(JsonValueTypesTest, GradientCountsAreCompletedAndClamped)
{
    // A count of 1 is raised to 2 by copying the only key to the second place and setting the
    // times to 0 and 65535. The text names no key1 and no times, so r = 10 in keys[1] can only
    // come from key0. Colour and alpha are completed separately in the same way.
    Gradient one = ReadBack(R"({"v":{"key0":{"r":10,"g":20,"b":30,"a":40},"colorKeyCount":1,"alphaKeyCount":1}})",
                            Gradient());
    EXPECT_EQ(one.colorKeyCount, 2);
    EXPECT_EQ(one.keys[1].r, 10);
    EXPECT_EQ(one.keys[1].b, 30);
    EXPECT_EQ(one.colorTimes[0], 0);
    EXPECT_EQ(one.colorTimes[1], 65535);
    EXPECT_EQ(one.alphaKeyCount, 2);
    EXPECT_EQ(one.keys[1].a, 40);
    EXPECT_EQ(one.alphaTimes[1], 65535);
    // Counts beyond the eight keys would make sampling read past them.
    Gradient many = ReadBack(R"({"v":{"colorKeyCount":255,"alphaKeyCount":9}})", Gradient());
    // 255 and 9 both come down to kMaxKeys; 9 is the first count past the limit. The 5 below lies
    // within it and passes unchanged.
    EXPECT_EQ(many.colorKeyCount, Gradient::kMaxKeys);
    EXPECT_EQ(many.alphaKeyCount, Gradient::kMaxKeys);
    EXPECT_EQ(ReadBack(R"({"v":{"colorKeyCount":5}})", Gradient()).colorKeyCount, 5);
}

TEST(JsonValueTypesTest, CurvesReadTheirKeysAndResetTheirCaches)
{
    KeyframeCurve curve;
    const Keyframe keys[2] = {Keyframe(0, 0), Keyframe(1, 1)};
    curve.SetKeys(keys, 2);
    // Besides checking the straight line from 0 to 1, this call matters for the end of the test:
    // it fills the curve's cache for a time that is asked again after the read.
    EXPECT_EQ(curve.Evaluate(0.5f), 0.5f);
    // Both keys have the value 10, so the new answer at 0.5 is 10 and cannot be confused with the
    // old 0.5. The text omits preWrapMode, which therefore keeps its stored 2.
    ParsedText parsed(R"({"v":{"keys":[{"time":0,"value":10},{"time":1,"value":10}],"postWrapMode":1}})");
    ASSERT_NE(parsed.reader, nullptr);
    JsonReadValue(*parsed.reader, curve, "v", 0);
    ASSERT_EQ(curve.GetKeyCount(), 2u);
    EXPECT_EQ(curve.GetStoredPostWrapMode(), 1);
    EXPECT_EQ(curve.GetStoredPreWrapMode(), 2);
    // The cache filled above must not answer for the new keys.
    EXPECT_EQ(curve.Evaluate(0.5f), 10.0f);
}

TEST(JsonValueTypesTest, ArraysOfFormsResizeAndKeepTheZeroOfMissingMembers)
{
    DynamicArray<Vector3> points(MemoryCategory::Temporary);
    // Gives the later read an existing item to overwrite, so that item 0 and the newly added item
    // 1 can behave differently.
    points.PushBack(Vector3(9, 9, 9));
    const std::string text = WriteOne([&](JsonWriter& w) { JsonWriteArray(w, points, "v", 0); });
    EXPECT_EQ(text, R"({"v":[{"x":9.0,"y":9.0,"z":9.0}]})");
    ParsedText parsed(R"({"v":[{"x":1},{"y":2,"z":3}]})");
    ASSERT_NE(parsed.reader, nullptr);
    JsonReadArray(*parsed.reader, points, "v", 0);
    ASSERT_EQ(points.size(), 2u);
    // The first item was 9, 9, 9 and keeps what the text leaves out.
    EXPECT_EQ(points[0].x, 1.0f);
    EXPECT_EQ(points[0].y, 9.0f);
    // Item 1 did not exist before the read, so its missing x is the zero given to new items.
    EXPECT_EQ(points[1].x, 0.0f);
    EXPECT_EQ(points[1].z, 3.0f);
}

// Each form is read under its stored type's name, so a member saved under a
// former name of that type is still found: alone, as an array item and inside
// another form.
TEST(JsonValueTypesTest, FormsFindTheFormerNamesOfTheirOwnType)
{
    FormerFieldNameRegistry former(true);
    former.Add("Vector3", "oldY", "y");
    former.Add("Keyframe", "oldValue", "value");
    // The type name to register is the stored one, RectOffset, and not the C++ name FourIntRecord.
    // The current member name is taken from the shared constant, so it follows any change there.
    former.Add("RectOffset", "oldLeft", JsonMemberNames::kFourInts[0]);
    struct Case
    {
        std::string text;
        // Each case reduces its result to one float, so a single comparison with 2 serves all of
        // them.
        std::function<float(JsonReader&)> read;
    };
    const Case cases[] = {
        {R"({"v":{"x":1,"oldY":2,"z":3}})",
         [](JsonReader& r) {
             // Starts at 0, so a 2 in y can only have come through \"oldY\".
             Vector3 v(0, 0, 0);
             JsonReadValue(r, v, "v", 0);
             return v.y;
         }},
        {R"({"v":[{"oldY":2}]})",
         [](JsonReader& r) {
             DynamicArray<Vector3> points(MemoryCategory::Temporary);
             JsonReadArray(r, points, "v", 0);
             // Returns -1 when the item count is wrong, which fails the comparison without
             // indexing an empty array.
             return points.size() == 1 ? points[0].y : -1.0f;
         }},
        {R"({"v":{"keys":[{"time":0,"oldValue":2}]}})",
         [](JsonReader& r) {
             KeyframeCurve curve;
             JsonReadValue(r, curve, "v", 0);
             return curve.GetKeyCount() == 1 ? curve.GetKey(0).value : -1.0f;
         }},
        {R"({"v":{"oldLeft":2}})",
         [](JsonReader& r) {
             FourIntRecord record;
             JsonReadValue(r, record, "v", 0);
             return float(record.values[0]);
         }},
    };
    for (const Case& c : cases)
    {
        ParsedText parsed(c.text);
        ASSERT_NE(parsed.reader, nullptr) << c.text;
        // Has to be set before the read, because the names are looked up while the members are
        // read. The registry is declared outside the loop and outlives every reader that uses it.
        parsed.reader->SetFormerNameTable(&former);
        EXPECT_EQ(c.read(*parsed.reader), 2.0f) << c.text;
    }
}

TEST(JsonValueTypesTest, ObjectReferencesGoThroughTheStoreOnlyWithTheFlag)
{
    // Without a serialized location both ids are 0 under the flag.
    EXPECT_EQ(WriteOne([](JsonWriter& w) { JsonWriteValue(w, JsonObjectRef{42}, "v", 0); }, kJsonTransferObjectRefs),
              R"({"v":{"fileID":0,"pathID":0}})");
    // Both start at -1, so the zeros checked below must have been written by the call.
    int32_t fileId = -1;
    int64_t pathId = -1;
    InstanceIdToObjectRef(0, fileId, pathId);
    EXPECT_EQ(fileId, 0);
    EXPECT_EQ(pathId, 0);
    // The way back is just as mild: a pair that leads to no object gives instance id 0.
    EXPECT_EQ(ObjectRefToInstanceId(3, 7), 0);
    // Without it the file id is the id and the path id is ignored.
    EXPECT_EQ(ReadBack(R"({"v":{"fileID":42,"pathID":99}})", JsonObjectRef{}).id, 42);
}

} // namespace
