// JSON texts from outside (scripts, web responses): parsing with the depth
// limit, then a read of an object with every field kind, also inside an array
// of such objects. A finite float or double that was read, written by the
// writer, reads back as the same bits.
#include "FuzzSupport.h"

#include "web/json/JsonReader.h"
#include "web/json/JsonWriter.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace
{

template <class T> void CheckRoundTrip(T value)
{
    if (!std::isfinite(value))
        return;
    JsonWriter writer(0);
    writer.WriteField(&value, "v", 0);
    String written;
    writer.ToText(written, false);
    std::vector<char> text(written.begin(), written.end());
    text.push_back('\0');
    String error;
    JsonReader* reader = ParseJsonText(text.data(), 0, error);
    FUZZ_CHECK(reader != nullptr);
    T back = 0;
    reader->ReadField(&back, "v", 0);
    FUZZ_CHECK(std::memcmp(&back, &value, sizeof(T)) == 0);
    DestroyJsonReader(reader);
}

void ReadEveryKind(JsonReader& reader, uint32_t meta)
{
    int8_t i8 = 0;
    uint8_t u8 = 0, flag = 0;
    bool b = false;
    int16_t i16 = 0;
    uint16_t u16 = 0;
    int32_t i32 = 0;
    uint32_t u32 = 0;
    int64_t i64 = 0, hex = 0;
    uint64_t u64 = 0;
    float f = 0;
    double d = 0;
    String s;
    StringArray strings;
    DynamicArray<uint8_t> bytes(MemoryCategory::Temporary);
    DynamicArray<int64_t> hexes(MemoryCategory::Temporary);
    DynamicArray<float> floats(MemoryCategory::Temporary);
    DynamicArray<double> doubles(MemoryCategory::Temporary);
    reader.ReadField(&i8, "i8", meta);
    reader.ReadField(&u8, "u8", meta);
    reader.ReadField(&flag, "flag", meta | kJsonMetaByteAsBool);
    reader.ReadField(&b, "b", meta);
    reader.ReadField(&i16, "i16", meta);
    reader.ReadField(&u16, "u16", meta);
    reader.ReadField(&i32, "i32", meta);
    reader.ReadField(&u32, "u32", meta);
    reader.ReadField(&i64, "i64", meta);
    reader.ReadField(&hex, "hex", meta | kJsonMetaHex64);
    reader.ReadField(&u64, "u64", meta);
    reader.ReadField(&f, "f", meta);
    reader.ReadField(&d, "d", meta);
    reader.ReadField(&s, "s", meta);
    reader.ReadField(&strings, "strings", meta);
    reader.ReadField(&bytes, "bytes", meta | kJsonMetaByteAsBool);
    reader.ReadField(&hexes, "hexes", meta | kJsonMetaHex64);
    reader.ReadField(&floats, "floats", meta);
    reader.ReadField(&doubles, "doubles", meta);
    (void)reader.GetDataVersion();
    CheckRoundTrip(f);
    CheckRoundTrip(d);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QuietFuzzLog();
    std::vector<char> text(data, data + size);
    text.push_back('\0');
    String error;
    JsonReader* reader = ParseJsonText(text.data(), 0, error);
    if (!reader)
    {
        FUZZ_CHECK(!error.empty());
        return 0;
    }
    ReadEveryKind(*reader, 0);
    FUZZ_CHECK(reader->GetMetaStackSize() == 1);
    {
        // The scope gives its entry back before the reader goes.
        JsonReader::FieldScope nested(*reader, "nested", 0, "Nested");
        if (nested.IsFound())
        {
            ReadEveryKind(*reader, 0);
            // An array of such objects: the array cursor walks its elements.
            const JsonNode* current = reader->GetCurrentValue();
            while (const JsonNode* element = reader->FindMember(current, "ignored"))
            {
                reader->SetCurrentValue(element);
                ReadEveryKind(*reader, 0);
                reader->SetCurrentValue(current);
            }
        }
    }
    DestroyJsonReader(reader);
    return 0;
}
