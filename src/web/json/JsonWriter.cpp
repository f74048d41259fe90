/*
 * Builds a RapidJSON document in memory from typed fields and prints it as text. Each field is
 * written inside a FieldScope, which adds an empty object to the current container, makes it the
 * new current value and pushes the field's meta flags; the write then turns that object into a
 * number, a text or an array in place. When the scope closes, the earlier current value and flags
 * come back, so scopes must close in the reverse order of their opening. The root is an object,
 * and ToText prints it without using it up.
 */
#include "web/json/JsonWriter.h"

#include "core/log/LogMessage.h"
#include "core/memory/NewTagged.h"
#include "web/json/JsonNodes.h"
#include "web/json/JsonPrettyWriter.h"

#include <rapidjson/document.h>

#include <cstdio>
#include <cstring>
#include <new>

namespace
{

// FieldScope constructs a JsonValue in the raw bytes of a ValueSlot, so the slot must be at least
// as large and as strictly aligned as the real type.
static_assert(sizeof(JsonValue) <= sizeof(JsonWriter::ValueSlot) && alignof(JsonValue) <= 8);

constexpr const char* kBadParentMessage = "JSON writer: a value can only be added to an object or an array";
constexpr char kUpperHexDigits[] = "0123456789ABCDEF";

} // namespace

struct JsonWriter::Document
{
    explicit Document(JsonAllocator* allocator) : pool(kJsonPoolChunkSize, allocator), document(&pool, 256, allocator)
    {
    }
    // Declared before the document, which takes its address: members are destroyed in reverse
    // order, so the document goes while the pool it uses still exists.
    JsonPoolAllocator pool;
    JsonDocument document;
};

JsonWriter::JsonWriter(uint32_t transferFlags)
    : SerializerBase(transferFlags, nullptr, MemoryCategory::Temporary), m_MetaStack(MemoryCategory::Temporary),
      m_Document(NewTagged<Document>(MemoryCategory::Temporary, &m_Allocator))
{
    // The base entry lets GetMetaFlags read the last entry even when no field is open. An open
    // scope adds one entry and takes the same one away, so this one stays at the bottom.
    m_MetaStack.PushBack(0);
    m_Document->document.SetObject();
    m_Current = AsNode(&m_Document->document);
}

JsonWriter::~JsonWriter()
{
    // Done in the body, while m_Allocator, from which the document takes its memory, is still
    // alive.
    DeleteTagged(m_Document, MemoryCategory::Temporary);
}

JsonWriter::FieldScope::FieldScope(JsonWriter& writer, const char* name, uint32_t meta)
    : m_Writer(writer), m_Name(name), m_Parent(writer.m_Current), m_Open(false), m_InSlot(false)
{
    // A field left out returns before anything is pushed, and the destructor does nothing for it,
    // so pushes and pops stay paired.
    if (writer.HasTransferFlag(kJsonTransferSkipMarked) && (meta & kJsonMetaSkippable) != 0)
        return;
    m_Open = true;
    // Flags add up on the way down: a field written with meta 0 inside one marked kJsonMetaHex64
    // still has that flag in force.
    writer.m_MetaStack.PushBack(meta | writer.GetMetaFlags());
    // In a container the field is its last member or element from the start and
    // is filled where it stays: nothing else is added to the parent while the
    // field is open, so its place does not move. Under any other value it is
    // filled on the side and dropped with a log when it closes.
    JsonValue* parent = AsValue(m_Parent);
    JsonPoolAllocator& pool = writer.m_Document->pool;
    JsonValue* value;
    if (parent->IsObject())
    {
        // The name is copied: the caller's text may be gone before the document is printed.
        JsonValue key(name, rapidjson::SizeType(std::strlen(name)), pool);
        JsonValue empty(rapidjson::kObjectType);
        // AddMember moves the key and the value out of these locals, so the pointer is taken from
        // the member list afterwards. It does not look for an equal name: the same name written
        // twice gives two members. Growth of the list can move earlier members, so a pointer to a
        // sibling that has closed must not be kept.
        parent->AddMember(key, empty, pool);
        value = &(parent->MemberEnd() - 1)->value;
    }
    else if (parent->IsArray())
    {
        JsonValue empty(rapidjson::kObjectType);
        parent->PushBack(empty, pool);
        value = &(*parent)[parent->Size() - 1];
    }
    else
    {
        value = new (m_Slot.bytes) JsonValue(rapidjson::kObjectType);
        m_InSlot = true;
    }
    writer.m_Current = AsNode(value);
}

JsonWriter::FieldScope::~FieldScope()
{
    if (!m_Open)
        return;
    if (m_InSlot)
    {
        JsonValue* value = reinterpret_cast<JsonValue*>(m_Slot.bytes);
        m_Writer.AddToParent(m_Parent, m_Name, AsNode(value));
        // The value was made with placement new in raw bytes, so its destructor has to be called
        // by hand.
        value->~JsonValue();
    }
    m_Writer.m_MetaStack.ResizeUninitialized(m_Writer.m_MetaStack.size() - 1);
    m_Writer.m_Current = m_Parent;
}

template <class T> void JsonWriter::WriteScalar(const T* value, const char* name, uint32_t meta)
{
    FieldScope field(*this, name, meta);
    if (!field.IsOpen())
        return;
    JsonValue* current = AsValue(m_Current);
    const uint32_t flags = GetMetaFlags();
    if constexpr (std::is_same_v<T, bool>)
    {
        // The byte is copied out because loading a bool whose byte is neither 0 nor 1 is
        // undefined; a byte of 2 gives true here.
        uint8_t byte;
        std::memcpy(&byte, value, 1);
        current->SetBool(byte != 0);
    }
    else if constexpr (std::is_same_v<T, uint8_t>)
    {
        // The flags come from the stack, so a mark on an enclosing field counts as well: 7 is
        // written as true with the flag and as 7 without it.
        if (flags & kJsonMetaByteAsBool)
            current->SetBool(*value != 0);
        else
            current->SetInt(*value);
    }
    else if constexpr (std::is_same_v<T, uint32_t>)
        current->SetUint(*value);
    else if constexpr (std::is_same_v<T, int64_t> || std::is_same_v<T, uint64_t>)
    {
        if (flags & kJsonMetaHex64)
            WriteHex64(uint64_t(*value));
        else if constexpr (std::is_same_v<T, int64_t>)
            current->SetInt64(*value);
        else
            current->SetUint64(*value);
    }
    else if constexpr (std::is_floating_point_v<T>)
        current->SetDouble(double(*value));
    else
        current->SetInt(int(*value));
}

// The lowest byte comes first, and within a byte the high half: 0x0123456789ABCDEF becomes
// EFCDAB8967452301. There are always sixteen digits and no end mark, hence the explicit length.
void JsonWriter::WriteHex64(uint64_t value)
{
    char digits[16];
    for (int i = 0; i < 8; ++i)
    {
        const uint8_t byte = uint8_t(value >> (8 * i));
        digits[2 * i] = kUpperHexDigits[byte >> 4];
        digits[2 * i + 1] = kUpperHexDigits[byte & 15];
    }
    SetValue(digits, 16);
}

void JsonWriter::WriteField(const int8_t* value, const char* name, uint32_t meta) { WriteScalar(value, name, meta); }
void JsonWriter::WriteField(const uint8_t* value, const char* name, uint32_t meta) { WriteScalar(value, name, meta); }
void JsonWriter::WriteField(const bool* value, const char* name, uint32_t meta) { WriteScalar(value, name, meta); }
void JsonWriter::WriteField(const int16_t* value, const char* name, uint32_t meta) { WriteScalar(value, name, meta); }
void JsonWriter::WriteField(const uint16_t* value, const char* name, uint32_t meta) { WriteScalar(value, name, meta); }
void JsonWriter::WriteField(const int32_t* value, const char* name, uint32_t meta) { WriteScalar(value, name, meta); }
void JsonWriter::WriteField(const uint32_t* value, const char* name, uint32_t meta) { WriteScalar(value, name, meta); }
void JsonWriter::WriteField(const int64_t* value, const char* name, uint32_t meta) { WriteScalar(value, name, meta); }
void JsonWriter::WriteField(const uint64_t* value, const char* name, uint32_t meta) { WriteScalar(value, name, meta); }
void JsonWriter::WriteField(const float* value, const char* name, uint32_t meta) { WriteScalar(value, name, meta); }
void JsonWriter::WriteField(const double* value, const char* name, uint32_t meta) { WriteScalar(value, name, meta); }

void JsonWriter::WriteField(const String* value, const char* name, uint32_t meta)
{
    FieldScope field(*this, name, meta);
    if (field.IsOpen())
        SetValue(value->c_str());
}

void JsonWriter::WriteField(const StringArray* value, const char* name, uint32_t meta)
{
    FieldScope field(*this, name, meta);
    if (field.IsOpen())
        WriteArray(value, meta);
}

void JsonWriter::WriteArray(const StringArray* items, uint32_t meta)
{
    // The open field is still an empty object. Without this the items would be added as members
    // that share the name kElementName.
    SetValueArray();
    for (const String& item : *items)
        WriteField(&item, kElementName, meta);
}

void JsonWriter::SetValue(const char* text)
{
    SetValue(text, uint32_t(std::strlen(text)));
}

void JsonWriter::SetValue(const char* text, uint32_t length)
{
    // With the pool passed in, SetString copies the text, so a caller's local buffer, such as the
    // digits of WriteHex64, may go away afterwards.
    AsValue(m_Current)->SetString(text, length, m_Document->pool);
}

void JsonWriter::SetValue(int64_t value) { AsValue(m_Current)->SetInt64(value); }
void JsonWriter::SetValue(uint64_t value) { AsValue(m_Current)->SetUint64(value); }
void JsonWriter::SetValue(uint8_t value) { AsValue(m_Current)->SetInt(value); }
void JsonWriter::SetValue(bool value) { AsValue(m_Current)->SetBool(value); }
void JsonWriter::SetValueArray() { AsValue(m_Current)->SetArray(); }

void JsonWriter::AddToParent(JsonNode* parentNode, const char* name, JsonNode* valueNode)
{
    JsonValue* parent = AsValue(parentNode);
    JsonValue* value = AsValue(valueNode);
    if (parent->IsObject())
    {
        JsonValue key(name, rapidjson::SizeType(std::strlen(name)), m_Document->pool);
        parent->AddMember(key, *value, m_Document->pool);
    }
    else if (parent->IsArray())
        parent->PushBack(*value, m_Document->pool);
    else
    {
        LogMessage(kBadParentMessage, 0, __FILE__, __LINE__, 1);
        value->SetNull();
    }
}

void JsonWriter::WriteVersion(int version)
{
    char text[256];
    std::snprintf(text, sizeof(text), "%d", version);
    JsonValue value(text, rapidjson::SizeType(std::strlen(text)), m_Document->pool);
    // No scope is opened, so the current value and the flags stay as they are. Version 5 becomes
    // the text 5, not a number.
    AddToParent(m_Current, kJsonVersionMemberName, AsNode(&value));
}

void JsonWriter::ToText(String& out, bool pretty) const
{
    PrintJsonValue(AsNode(&m_Document->document), pretty, out);
}
