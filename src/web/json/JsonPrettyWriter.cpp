#include "web/json/JsonPrettyWriter.h"

#include "core/memory/DynamicArray.h"
#include "web/json/JsonAllocator.h"

#include <rapidjson/document.h>
#include <rapidjson/writer.h>

namespace
{

using JsonValue = rapidjson::GenericValue<rapidjson::UTF8<>, JsonAllocator>;

// Output bytes in a temporary-category buffer that doubles as it grows.
struct ByteStream
{
    typedef char Ch;
    explicit ByteStream(DynamicArray<char>& bytes) : bytes(bytes) {}
    void Put(char c) { bytes.PushBack(c); }
    void Flush() {}
    DynamicArray<char>& bytes;
};

constexpr unsigned kWriteFlags = rapidjson::kWriteNanAndInfFlag;
using CompactWriter = rapidjson::Writer<ByteStream, rapidjson::UTF8<>, rapidjson::UTF8<>, JsonAllocator, kWriteFlags>;

// The library's own pretty writer drops the write flags from its base, so
// non-finite numbers would stop it; this one keeps them, indenting by four spaces.
class PrettyWriter : public CompactWriter
{
public:
    typedef CompactWriter Base;
    PrettyWriter(ByteStream& stream, JsonAllocator* allocator) : Base(stream, allocator) {}

    bool Null() { Prefix(); return Base::WriteNull(); }
    bool Bool(bool b) { Prefix(); return Base::WriteBool(b); }
    bool Int(int i) { Prefix(); return Base::WriteInt(i); }
    bool Uint(unsigned u) { Prefix(); return Base::WriteUint(u); }
    bool Int64(int64_t i) { Prefix(); return Base::WriteInt64(i); }
    bool Uint64(uint64_t u) { Prefix(); return Base::WriteUint64(u); }
    bool Double(double d) { Prefix(); return Base::WriteDouble(d); }
    bool RawNumber(const Ch* text, rapidjson::SizeType length, bool copy = false)
    {
        return String(text, length, copy);
    }
    bool String(const Ch* text, rapidjson::SizeType length, bool copy = false)
    {
        (void)copy;
        Prefix();
        return Base::WriteString(text, length);
    }
    bool Key(const Ch* text, rapidjson::SizeType length, bool copy = false) { return String(text, length, copy); }

    bool StartObject()
    {
        Prefix();
        new (Base::level_stack_.template Push<Level>()) Level(false);
        return Base::WriteStartObject();
    }
    bool EndObject(rapidjson::SizeType = 0) { return End(); }
    bool StartArray()
    {
        Prefix();
        new (Base::level_stack_.template Push<Level>()) Level(true);
        return Base::WriteStartArray();
    }
    bool EndArray(rapidjson::SizeType = 0) { return End(); }

private:
    typedef typename Base::Level Level;

    size_t Depth() const { return Base::level_stack_.GetSize() / sizeof(Level); }

    void Indent()
    {
        Base::os_->Put('\n');
        for (size_t i = 0, n = Depth() * 4; i < n; ++i)
            Base::os_->Put(' ');
    }

    bool End()
    {
        const bool empty = Base::level_stack_.template Top<Level>()->valueCount == 0;
        const bool inArray = Base::level_stack_.template Top<Level>()->inArray;
        Base::level_stack_.template Pop<Level>(1);
        if (!empty)
            Indent();
        return inArray ? Base::WriteEndArray() : Base::WriteEndObject();
    }

    // Before every value and name: the separator of its level and the line break.
    void Prefix()
    {
        if (Base::level_stack_.GetSize() == 0)
        {
            Base::hasRoot_ = true;
            return;
        }
        Level* level = Base::level_stack_.template Top<Level>();
        if (level->inArray)
        {
            if (level->valueCount > 0)
                Base::os_->Put(',');
            Indent();
        }
        else if (level->valueCount % 2 == 1)
        {
            Base::os_->Put(':');
            Base::os_->Put(' ');
        }
        else
        {
            if (level->valueCount > 0)
                Base::os_->Put(',');
            Indent();
        }
        level->valueCount++;
    }
};

} // namespace

void PrintJsonValue(const JsonNode* node, bool pretty, String& out)
{
    const JsonValue* value = reinterpret_cast<const JsonValue*>(node);
    DynamicArray<char> bytes(MemoryCategory::Temporary);
    ByteStream stream(bytes);
    JsonAllocator allocator;
    if (pretty)
    {
        PrettyWriter writer(stream, &allocator);
        value->Accept(writer);
    }
    else
    {
        CompactWriter writer(stream, &allocator);
        value->Accept(writer);
    }
    out.Assign(bytes.data(), bytes.size());
}
