/*
 * Converts a ControlStyle record to and from one JSON object, member by member. Writing and
 * reading walk the same fields under the same names, so a change on one side must be made on the
 * other too, and a renamed constant leaves text written under the old name unread. Colours,
 * offsets and the content offset pass through JSON value types: a read fills such a value from the
 * style first and copies it back afterwards. The name tables are matched to the style's data by
 * index alone.
 */
#include "web/json/scripts/JsonGuiStyleForm.h"

#include <cstring>

namespace JsonGuiStyleFormDetail
{

// Entry i names style.states[i], so the order here has to follow the order of the states in the
// record.
const char* const kStateNames[kStyleStateCount] = {"normal",   "hover",   "active",   "focused",
                                                   "onNormal", "onHover", "onActive", "onFocused"};
constexpr const char* kNameMember = "name";
constexpr const char* kBackgroundMember = "background";
constexpr const char* kTextColorMember = "textColor";
constexpr const char* kInstanceIdMember = "instanceID";
// The order is that of the local offsets arrays in both directions: index 2 is the padding in all
// three places.
const char* const kOffsetsNames[4] = {"border", "margin", "padding", "overflow"};
constexpr const char* kFontMember = "font";
constexpr const char* kFontSizeMember = "fontSize";
constexpr const char* kFontStyleMember = "fontStyle";
constexpr const char* kAlignmentMember = "alignment";
constexpr const char* kWordWrapMember = "wordWrap";
constexpr const char* kRichTextMember = "richText";
constexpr const char* kClippingMember = "clipping";
constexpr const char* kImagePositionMember = "imagePosition";
constexpr const char* kContentOffsetMember = "contentOffset";
constexpr const char* kFixedWidthMember = "fixedWidth";
constexpr const char* kFixedHeightMember = "fixedHeight";
constexpr const char* kStretchWidthMember = "stretchWidth";
constexpr const char* kStretchHeightMember = "stretchHeight";

// The id is wrapped in an object of its own: id 42 under the name font gives {"font":
// {"instanceID": 42}}.
void WriteNativeReference(JsonWriter& writer, InstanceId id, const char* name)
{
    JsonWriter::FieldScope field(writer, name, 0);
    if (field.IsOpen())
        writer.WriteField(&id, kInstanceIdMember, 0);
}

void ReadNativeReference(JsonReader& reader, InstanceId& id, const char* name)
{
    JsonReader::FieldScope field(reader, name, 0, kJsonFormTypeName);
    // Without such a member the id keeps the value the caller passed in.
    if (field.IsFound())
        reader.ReadField(&id, kInstanceIdMember, 0);
}

// The four places have a fixed meaning: left 1, right 2, top 3 and bottom 4 become {1, 2, 3, 4}.
// FromRecord undoes exactly this order, so the two must change together.
FourIntRecord ToRecord(const EdgeOffsets& offsets)
{
    return FourIntRecord{{offsets.left, offsets.right, offsets.top, offsets.bottom}};
}

EdgeOffsets FromRecord(const FourIntRecord& record)
{
    return EdgeOffsets{record.values[0], record.values[1], record.values[2], record.values[3]};
}

} // namespace JsonGuiStyleFormDetail

using namespace JsonGuiStyleFormDetail;

void JsonWriteValue(JsonWriter& writer, const ControlStyle& style, const char* name, uint32_t meta)
{
    JsonWriter::FieldScope field(writer, name, meta);
    if (!field.IsOpen())
        return;
    writer.WriteField(&style.name, kNameMember, 0);
    for (int32_t i = 0; i < kStyleStateCount; ++i)
    {
        // The scope closes at the end of each turn of the loop, so the next state becomes a
        // sibling of this one and not its child.
        JsonWriter::FieldScope state(writer, kStateNames[i], 0);
        WriteNativeReference(writer, style.states[i].background, kBackgroundMember);
        const float* c = style.states[i].textColour;
        JsonWriteValue(writer, Color(c[0], c[1], c[2], c[3]), kTextColorMember, 0);
    }
    const EdgeOffsets* offsets[4] = {&style.border, &style.margin, &style.padding, &style.overflow};
    for (int i = 0; i < 4; ++i)
        JsonWriteValue(writer, ToRecord(*offsets[i]), kOffsetsNames[i], 0);
    WriteNativeReference(writer, style.font, kFontMember);
    writer.WriteField(&style.fontSize, kFontSizeMember, 0);
    writer.WriteField(&style.fontStyle, kFontStyleMember, 0);
    writer.WriteField(&style.alignment, kAlignmentMember, 0);
    // With kJsonMetaByteAsBool a stored 1 comes out as true instead of as a number. The read
    // passes the same flag for the same four members.
    writer.WriteField(&style.wordWrap, kWordWrapMember, kJsonMetaByteAsBool);
    writer.WriteField(&style.richText, kRichTextMember, kJsonMetaByteAsBool);
    writer.WriteField(&style.clipping, kClippingMember, 0);
    writer.WriteField(&style.imagePosition, kImagePositionMember, 0);
    JsonWriteValue(writer, Vector2(style.contentOffset[0], style.contentOffset[1]), kContentOffsetMember, 0);
    writer.WriteField(&style.fixedWidth, kFixedWidthMember, 0);
    writer.WriteField(&style.fixedHeight, kFixedHeightMember, 0);
    writer.WriteField(&style.stretchWidth, kStretchWidthMember, kJsonMetaByteAsBool);
    writer.WriteField(&style.stretchHeight, kStretchHeightMember, kJsonMetaByteAsBool);
}

// Opens no scope for the style itself: the reader must already stand on the style's object, and
// the names are looked up from there.
void JsonReadMembers(JsonReader& reader, ControlStyle& style)
{
    reader.ReadField(&style.name, kNameMember, 0);
    for (int32_t i = 0; i < kStyleStateCount; ++i)
    {
        JsonReader::FieldScope state(reader, kStateNames[i], 0, kStyleStateTypeName);
        // A state the text does not have keeps its background and colour.
        if (!state.IsFound())
            continue;
        ReadNativeReference(reader, style.states[i].background, kBackgroundMember);
        float* c = style.states[i].textColour;
        Color colour(c[0], c[1], c[2], c[3]);
        JsonReadValue(reader, colour, kTextColorMember, 0);
        // Copies four floats starting at r, so the colour's components must lie one after another
        // in the order of textColour.
        std::memcpy(c, &colour.r, sizeof(float) * 4);
    }
    EdgeOffsets* offsets[4] = {&style.border, &style.margin, &style.padding, &style.overflow};
    for (int i = 0; i < 4; ++i)
    {
        // The record starts from the present offsets, so whatever the read leaves alone is put
        // back unchanged.
        FourIntRecord record = ToRecord(*offsets[i]);
        JsonReadValue(reader, record, kOffsetsNames[i], 0);
        *offsets[i] = FromRecord(record);
    }
    ReadNativeReference(reader, style.font, kFontMember);
    reader.ReadField(&style.fontSize, kFontSizeMember, 0);
    reader.ReadField(&style.fontStyle, kFontStyleMember, 0);
    reader.ReadField(&style.alignment, kAlignmentMember, 0);
    reader.ReadField(&style.wordWrap, kWordWrapMember, kJsonMetaByteAsBool);
    reader.ReadField(&style.richText, kRichTextMember, kJsonMetaByteAsBool);
    reader.ReadField(&style.clipping, kClippingMember, 0);
    reader.ReadField(&style.imagePosition, kImagePositionMember, 0);
    Vector2 contentOffset(style.contentOffset[0], style.contentOffset[1]);
    JsonReadValue(reader, contentOffset, kContentOffsetMember, 0);
    style.contentOffset[0] = contentOffset.x;
    style.contentOffset[1] = contentOffset.y;
    reader.ReadField(&style.fixedWidth, kFixedWidthMember, 0);
    reader.ReadField(&style.fixedHeight, kFixedHeightMember, 0);
    reader.ReadField(&style.stretchWidth, kStretchWidthMember, kJsonMetaByteAsBool);
    reader.ReadField(&style.stretchHeight, kStretchHeightMember, kJsonMetaByteAsBool);
}
