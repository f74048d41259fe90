#pragma once

#include "core/containers/String.h"
#include "core/containers/StringArray.h"
#include "core/memory/DynamicArray.h"
#include "object/serialize/SerializerBase.h"
#include "web/json/JsonAllocator.h"
#include "web/json/JsonFieldMeta.h"

#include <cstdint>

// The JSON writing pass: fields become members of the current object (or
// elements of the current array) of a document held in temporary memory. A
// stack of effective meta flags carries a container's flags to everything
// written inside it. A member's name is kept by reference, not copied: it must
// stay as it is until the writer goes (a constant, or a text held by whatever
// is being written).
class JsonWriter : public SerializerBase
{
public:
    explicit JsonWriter(uint32_t transferFlags);
    ~JsonWriter();
    JsonWriter(const JsonWriter&) = delete;
    JsonWriter& operator=(const JsonWriter&) = delete;

    // One value under one name; the name is ignored inside an array.
    void WriteField(const int8_t* value, const char* name, uint32_t meta);
    void WriteField(const uint8_t* value, const char* name, uint32_t meta);
    // A byte flag: any value but 0 is true.
    void WriteField(const bool* value, const char* name, uint32_t meta);
    void WriteField(const int16_t* value, const char* name, uint32_t meta);
    void WriteField(const uint16_t* value, const char* name, uint32_t meta);
    void WriteField(const int32_t* value, const char* name, uint32_t meta);
    void WriteField(const uint32_t* value, const char* name, uint32_t meta);
    void WriteField(const int64_t* value, const char* name, uint32_t meta);
    void WriteField(const uint64_t* value, const char* name, uint32_t meta);
    void WriteField(const float* value, const char* name, uint32_t meta);
    void WriteField(const double* value, const char* name, uint32_t meta);
    // The bytes up to the first zero byte.
    void WriteField(const String* value, const char* name, uint32_t meta);
    void WriteField(const StringArray* value, const char* name, uint32_t meta);
    template <class T, uint32_t A> void WriteField(const DynamicArray<T, A>* value, const char* name, uint32_t meta)
    {
        FieldScope field(*this, name, meta);
        if (field.IsOpen())
            WriteArray(value, meta);
    }

    // Turn the current value into an array with one element per item.
    template <class T, uint32_t A> void WriteArray(const DynamicArray<T, A>* items, uint32_t meta)
    {
        SetValueArray();
        for (const T& item : *items)
            WriteField(&item, kElementName, meta);
    }
    void WriteArray(const StringArray* items, uint32_t meta);

    // Fill the current value in place.
    void SetValue(const char* text);
    void SetValue(const char* text, uint32_t length);
    void SetValue(int64_t value);
    void SetValue(uint64_t value);
    void SetValue(uint8_t value);
    void SetValue(bool value);
    void SetValueArray();

    // Moves value into parent: a member of an object, an element of an array;
    // any other parent logs and drops it. value is left null.
    void AddToParent(JsonNode* parent, const char* name, JsonNode* value);
    // The version member, as decimal text, in the current object.
    void WriteVersion(int version);
    // The whole document; it is not changed.
    void ToText(String& out, bool pretty) const;

    JsonNode* GetCurrentValue() const { return m_Current; }
    void SetCurrentValue(JsonNode* value) { m_Current = value; }
    uint32_t GetMetaFlags() const { return m_MetaStack[m_MetaStack.size() - 1]; }
    uint32_t GetMetaStackSize() const { return m_MetaStack.size(); }

    // The name given to array elements (unused: the parent is an array).
    static constexpr const char* kElementName = "data";

    // Room for one document value: a field under a value that is no container
    // lives on the stack while it is filled, then goes to its parent (which
    // drops it).
    struct ValueSlot
    {
        alignas(8) unsigned char bytes[24];
    };

    // One named field: while open, the current value is the field's own empty
    // object, already the parent's last member or element, with the field's
    // effective meta flags on the stack; at the end the state is restored.
    // Nothing may be added to the parent itself while the field is open. Not
    // open when the field is left out.
    class FieldScope
    {
    public:
        FieldScope(JsonWriter& writer, const char* name, uint32_t meta);
        ~FieldScope();
        FieldScope(const FieldScope&) = delete;
        FieldScope& operator=(const FieldScope&) = delete;
        bool IsOpen() const { return m_Open; }

    private:
        JsonWriter& m_Writer;
        const char* m_Name;
        JsonNode* m_Parent;
        ValueSlot m_Slot;
        bool m_Open;
        bool m_InSlot;
    };

private:
    template <class T> void WriteScalar(const T* value, const char* name, uint32_t meta);
    void WriteHex64(uint64_t value);

    struct Document;

    JsonAllocator m_Allocator;
    DynamicArray<uint32_t> m_MetaStack;
    Document* m_Document;
    JsonNode* m_Current;
};
