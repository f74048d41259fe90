#pragma once

#include "core/containers/String.h"
#include "core/containers/StringArray.h"
#include "core/memory/DynamicArray.h"
#include "object/serialize/SerializerBase.h"
#include "web/json/JsonAllocator.h"
#include "web/json/JsonFieldMeta.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

class FormerFieldNameRegistry;

// Type names of the scalar kinds; they key the former-name look-up of members
// read inside a value of that kind.
inline constexpr const char* kJsonDefaultTypeName = "object";

// The JSON reading pass: parses a text into a document and reads members into
// native fields by name. Lenient: a missing member leaves its field, a value of
// another kind is converted or gives zero.
class JsonReader : public SerializerBase
{
public:
    // Parses text (zero-terminated). In place, strings are unescaped inside the
    // buffer, which must outlive the reader; otherwise they are copied.
    JsonReader(char* text, uint32_t transferFlags, MemoryCategory arrayCategory, bool inPlace);
    ~JsonReader();
    JsonReader(const JsonReader&) = delete;
    JsonReader& operator=(const JsonReader&) = delete;

    // The library's parse error code (0 for none) and offset; a text nested deeper
    // than kJsonMaxDepth gives the termination code and IsTooDeep.
    int GetParseErrorCode() const { return m_ParseErrorCode; }
    size_t GetParseErrorOffset() const { return m_ParseErrorOffset; }
    bool IsTooDeep() const { return m_TooDeep; }
    // The error text ParseJsonText gives for this result; empty when it parsed.
    String GetParseErrorText() const;
    bool IsRootObject() const;

    // Named reads: clear the found flag, find the member, convert it, set the flag.
    void ReadField(int8_t* target, const char* name, uint32_t meta);
    void ReadField(uint8_t* target, const char* name, uint32_t meta);
    void ReadField(bool* target, const char* name, uint32_t meta);
    void ReadField(int16_t* target, const char* name, uint32_t meta);
    void ReadField(uint16_t* target, const char* name, uint32_t meta);
    void ReadField(int32_t* target, const char* name, uint32_t meta);
    void ReadField(uint32_t* target, const char* name, uint32_t meta);
    void ReadField(int64_t* target, const char* name, uint32_t meta);
    void ReadField(uint64_t* target, const char* name, uint32_t meta);
    void ReadField(float* target, const char* name, uint32_t meta);
    void ReadField(double* target, const char* name, uint32_t meta);
    void ReadField(String* target, const char* name, uint32_t meta);
    void ReadField(StringArray* target, const char* name, uint32_t meta);
    template <class T, uint32_t A> void ReadField(DynamicArray<T, A>* target, const char* name, uint32_t meta)
    {
        FieldScope field(*this, name, meta, kArrayTypeName);
        if (field.IsFound())
            ReadArray(target);
    }

    // Conversions of the current value, under the top entry's meta flags.
    void ReadValue(int8_t* target);
    void ReadValue(uint8_t* target);
    void ReadValue(bool* target);
    void ReadValue(int16_t* target);
    void ReadValue(uint16_t* target);
    void ReadValue(int32_t* target);
    void ReadValue(uint32_t* target);
    void ReadValue(int64_t* target);
    void ReadValue(uint64_t* target);
    void ReadValue(float* target);
    void ReadValue(double* target);
    void ReadValue(String* target);

    // Null empties the container, an array sizes it (new items zero) and reads
    // each element; any other value logs and leaves it.
    template <class T, uint32_t A> void ReadArray(DynamicArray<T, A>* target)
    {
        const JsonNode* array = m_Current;
        const char* savedTypeName = m_TypeName;
        const int count = ArrayCount();
        if (count < 0)
            return;
        if (target->data() == nullptr)
            target->SetLabel(m_ArrayCategory);
        if (!target->ResizeInitialized(uint32_t(count)))
            return;
        for (uint32_t i = 0; i < uint32_t(count); ++i)
        {
            m_Current = ElementAt(array, i);
            m_TypeName = ScalarTypeName<T>();
            ReadValue(&(*target)[i]);
        }
        m_Current = array;
        m_TypeName = savedTypeName;
    }
    void ReadArray(StringArray* target);

    // As ReadArray, each element read by readElement(reader, item) with the
    // element the current value under an entry of its own (its own version).
    template <class T, uint32_t A, class F>
    void ReadArrayWith(DynamicArray<T, A>* target, const char* elementTypeName, F&& readElement)
    {
        const JsonNode* array = m_Current;
        const char* savedTypeName = m_TypeName;
        const int count = ArrayCount();
        if (count < 0)
            return;
        if (target->data() == nullptr)
            target->SetLabel(m_ArrayCategory);
        if (!target->ResizeInitialized(uint32_t(count)))
            return;
        for (uint32_t i = 0; i < uint32_t(count); ++i)
        {
            m_Current = ElementAt(array, i);
            m_TypeName = elementTypeName;
            PushMeta(0);
            readElement(*this, (*target)[i]);
            PopMeta();
        }
        m_Current = array;
        m_TypeName = savedTypeName;
    }

    // An array of managed objects read by name: when the member is found,
    // resize(count) makes room (false stops) and readElement(index) reads each
    // element, which is then the current value with elementTypeName as the type
    // name. Null counts as no elements; another kind logs and reads nothing.
    template <class Resize, class Element>
    void ReadScriptArray(const char* name, uint32_t meta, const char* elementTypeName, Resize&& resize,
                         Element&& readElement)
    {
        FieldScope field(*this, name, meta, kArrayTypeName);
        if (!field.IsFound())
            return;
        const JsonNode* array = m_Current;
        const int count = ArrayCount();
        if (count < 0 || !resize(uint32_t(count)))
            return;
        for (uint32_t i = 0; i < uint32_t(count); ++i)
        {
            m_Current = ElementAt(array, i);
            m_TypeName = elementTypeName;
            PushMeta(0);
            readElement(i);
            PopMeta();
        }
        m_Current = array;
    }

    // The member's value, or null; in an array the next element (the name unused).
    // With a current type name, former names are tried after the name itself.
    const JsonNode* FindMember(const JsonNode* object, const char* name);
    // Exact name only.
    const JsonNode* FindMemberOfCurrent(const char* name);
    // The version member of the object being read, 1 when absent; looked up once per entry.
    int GetDataVersion();
    void PushMeta(uint32_t meta);
    void PopMeta() { m_MetaStack.ResizeUninitialized(m_MetaStack.size() - 1); }
    uint32_t GetMetaFlags() const { return m_MetaStack[m_MetaStack.size() - 1].meta; }
    uint32_t GetMetaStackSize() const { return m_MetaStack.size(); }

    bool IsFound() const { return m_Found; }
    const JsonNode* GetCurrentValue() const { return m_Current; }
    void SetCurrentValue(const JsonNode* value) { m_Current = value; }
    const char* GetCurrentTypeName() const { return m_TypeName; }
    void SetCurrentTypeName(const char* name) { m_TypeName = name; }
    void SetFormerNameTable(const FormerFieldNameRegistry* table) { m_OwnFormerNames = table; }
    MemoryCategory GetArrayCategory() const { return m_ArrayCategory; }

    static constexpr const char* kArrayTypeName = "vector";
    template <class T> static constexpr const char* ScalarTypeName()
    {
        if constexpr (std::is_same_v<T, bool>)
            return "bool";
        else if constexpr (std::is_same_v<T, int8_t>)
            return "SInt8";
        else if constexpr (std::is_same_v<T, uint8_t>)
            return "UInt8";
        else if constexpr (std::is_same_v<T, int16_t>)
            return "SInt16";
        else if constexpr (std::is_same_v<T, uint16_t>)
            return "UInt16";
        else if constexpr (std::is_same_v<T, int32_t>)
            return "int";
        else if constexpr (std::is_same_v<T, uint32_t>)
            return "unsigned int";
        else if constexpr (std::is_same_v<T, int64_t>)
            return "SInt64";
        else if constexpr (std::is_same_v<T, uint64_t>)
            return "UInt64";
        else if constexpr (std::is_same_v<T, float>)
            return "float";
        else if constexpr (std::is_same_v<T, double>)
            return "double";
        else if constexpr (std::is_same_v<T, String>)
            return "string";
        else
            return kJsonDefaultTypeName;
    }

    // One named read: found when the member exists and the read may go ahead;
    // while it lives the member is the current value under its own stack entry.
    class FieldScope
    {
    public:
        FieldScope(JsonReader& reader, const char* name, uint32_t meta, const char* typeName);
        ~FieldScope();
        FieldScope(const FieldScope&) = delete;
        FieldScope& operator=(const FieldScope&) = delete;
        bool IsFound() const { return m_Found; }

    private:
        JsonReader& m_Reader;
        const JsonNode* m_SavedValue;
        const char* m_SavedTypeName;
        bool m_Found;
        bool m_Restore;
    };

private:
    struct MetaEntry
    {
        int32_t version;
        uint32_t meta;
    };
    struct Document;

    template <class T> void ReadNamed(T* target, const char* name, uint32_t meta);
    // The element count of the current array, 0 for null, -1 (logged) for another kind.
    int ArrayCount() const;
    static const JsonNode* ElementAt(const JsonNode* array, uint32_t index);
    const JsonNode* FindByName(const JsonNode* object, const char* name) const;

    JsonAllocator m_Allocator;
    MemoryCategory m_ArrayCategory;
    const char* m_TypeName = nullptr;
    bool m_Found = false;
    bool m_TooDeep = false;
    const JsonNode* m_Current = nullptr;
    uint32_t m_ArrayCursor = 0;
    DynamicArray<MetaEntry> m_MetaStack;
    const FormerFieldNameRegistry* m_OwnFormerNames = nullptr;
    Document* m_Document;
    int m_ParseErrorCode = 0;
    size_t m_ParseErrorOffset = 0;
};

// Parses text in place (it is modified and must outlive the reader) with
// transfer flags | kJsonTransferKeepOwner and array category 5. Null, with the
// error text, for malformed text, a too deeply nested one, or a root that is not
// an object. Free the reader with DestroyJsonReader.
JsonReader* ParseJsonText(char* text, uint32_t transferFlags, String& error);
void DestroyJsonReader(JsonReader* reader);
