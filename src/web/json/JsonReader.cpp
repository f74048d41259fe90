#include "web/json/JsonReader.h"

#include "core/log/LogMessage.h"
#include "core/memory/NewTagged.h"
#include "core/text/TextUtilities.h"
#include "object/serialize/LayoutTreeReader.h"
#include "web/json/JsonNodes.h"

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>
#include <rapidjson/reader.h>

#include <algorithm>
#include <bit>
#include <cfloat>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace
{

// The reader's fixed texts.
constexpr const char* kParseErrorFormat = "JSON parse error: %s";
constexpr const char* kTooDeepText = "The text is nested deeper than 512 levels.";
constexpr const char* kRootNotObjectText = "JSON parse error: the root of the text is not an object.";
constexpr const char* kBadArrayMessage = "JSON reader: an array field can only be read from an array or null";

constexpr size_t kParseStackCapacity = 1024;
constexpr MemoryCategory kParseJsonArrayCategory = MemoryCategory(5);

// The power of ten of a number text's first significant digit (saturated).
// Only its sign is used: it tells a number too large for a double from one
// too small, which the conversion reports alike.
int64_t DecimalOrder(const char* text, const char* end)
{
    constexpr int64_t kSaturated = int64_t(1) << 40;
    const char* at = text + (*text == '-' ? 1 : 0);
    int64_t order = 0;
    bool significant = false;
    int64_t integerDigits = 0;
    for (; at != end && *at >= '0' && *at <= '9'; ++at)
    {
        significant = significant || *at != '0';
        integerDigits += significant ? 1 : 0;
    }
    if (significant)
        order = integerDigits - 1;
    else if (at != end && *at == '.')
    {
        for (++at, order = -1; at != end && *at == '0'; ++at)
            order = std::max(order - 1, -kSaturated);
    }
    while (at != end && *at != 'e' && *at != 'E')
        ++at;
    if (at == end)
        return order;
    ++at;
    const bool negative = *at == '-';
    if (*at == '-' || *at == '+')
        ++at;
    int64_t exponent = 0;
    for (; at != end; ++at)
        exponent = std::min(exponent * 10 + (*at - '0'), kSaturated);
    return order + (negative ? -exponent : exponent);
}

// A number as its text gives it: an integer without fraction or exponent
// that fits 64 bits keeps its integer kind, every other number becomes the
// double nearest to it (ties to even), an infinity beyond the double range
// and a zero below it. The library's default conversion can be a unit off in
// the last place, so a number written in its shortest exact form would not
// read back as itself, and its exact one makes NaN of a number just beyond
// the double range. This is the general way, for the texts the scan below
// leaves: more than 19 significant digits or a far exponent.
template <class Handler> bool AddNumberText(Handler& document, const char* text, const char* end)
{
    const bool integral = std::none_of(text, end, [](char c) { return c == '.' || c == 'e' || c == 'E'; });
    if (integral && *text == '-')
    {
        int64_t value = 0;
        if (std::from_chars(text, end, value).ec == std::errc())
            return value >= INT_MIN ? document.Int(int(value)) : document.Int64(value);
    }
    else if (integral)
    {
        uint64_t value = 0;
        if (std::from_chars(text, end, value).ec == std::errc())
            return value <= UINT_MAX ? document.Uint(unsigned(value)) : document.Uint64(value);
    }
    double value = 0;
    if (std::from_chars(text, end, value).ec == std::errc::result_out_of_range)
    {
        value = DecimalOrder(text, end) > 0 ? HUGE_VAL : 0.0;
        if (*text == '-')
            value = -value;
    }
    return document.Double(value);
}

// Decimal exponents the product conversion below covers.
constexpr int kMinProductPower = -27;
constexpr int kMaxProductPower = 27;

using Wide = unsigned __int128;

// 5^q as a 128-bit significand with its top bit set, for each covered q: exact
// for q >= 0 (5^27 fits 64 bits); for q < 0 the quotient 2^(z+127) / 5^-q,
// where 2^z is the first power of two above 5^-q, rounded up.
struct PowerOfFive
{
    uint64_t high;
    uint64_t low;
};

constexpr auto kPowersOfFive = []
{
    struct Table
    {
        PowerOfFive power[kMaxProductPower - kMinProductPower + 1];
    } table{};
    for (int q = kMinProductPower; q <= kMaxProductPower; ++q)
    {
        uint64_t five = 1;
        for (int i = 0; i < (q < 0 ? -q : q); ++i)
            five *= 5;
        Wide value = 0;
        if (q >= 0)
            value = Wide(five) << (64 + __builtin_clzll(five));
        else
        {
            int z = 0;
            while ((uint64_t(1) << z) < five)
                ++z;
            // Long division of 2^(z+127) by 5^-q, one quotient bit at a time.
            uint64_t remainder = 0;
            for (int bit = z + 127; bit >= 0; --bit)
            {
                remainder = remainder * 2 + (bit == z + 127 ? 1 : 0);
                const bool set = remainder >= five;
                if (set)
                    remainder -= five;
                value = value * 2 + (set ? 1 : 0);
            }
            value += 1;
        }
        table.power[q - kMinProductPower] = {uint64_t(value >> 64), uint64_t(value)};
    }
    return table;
}();

// The nearest double to mantissa * 10^q (mantissa below 10^19, q covered):
// the mantissa times the 128-bit 5^q, whose top 54 bits give the double's
// significand and one rounding bit, and the power of two of 10^q its exponent.
// A product whose bits below those 54 are all ones takes the lower half of
// 5^q in as well; this is then exact enough for every such mantissa and q, as
// shown for this way of converting (Eisel and Lemire's, with 128-bit powers).
// Where the product lies exactly half-way between two doubles, which only
// small exponents allow, it rounds to the even one.
double ProductToDouble(uint64_t mantissa, int q)
{
    const int leading = __builtin_clzll(mantissa);
    const uint64_t normal = mantissa << leading;
    const PowerOfFive& five = kPowersOfFive.power[q - kMinProductPower];
    const Wide first = Wide(normal) * five.high;
    uint64_t high = uint64_t(first >> 64);
    uint64_t low = uint64_t(first);
    if ((high & 0x1FF) == 0x1FF)
    {
        const uint64_t second = uint64_t((Wide(normal) * five.low) >> 64);
        low += second;
        if (second > low)
            ++high;
    }
    const int upper = int(high >> 63);
    uint64_t significand = high >> (upper + 9);
    // floor(log2(10^q)) + 63, the double's bias added.
    int64_t power = ((int64_t(152170 + 65536) * q) >> 16) + 63 + upper - leading + 1023;
    if (low <= 1 && q >= -4 && q <= 23 && (significand & 3) == 1 && (significand << (upper + 9)) == high)
        significand &= ~uint64_t(1);
    significand += significand & 1;
    significand >>= 1;
    if (significand >= (uint64_t(2) << 52))
    {
        significand = uint64_t(1) << 52;
        ++power;
    }
    const uint64_t bits = (significand & ~(uint64_t(1) << 52)) | uint64_t(power) << 52;
    double value;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

// The nearest double to mantissa * 10^exponent (mantissa below 10^19) where
// the exponent is covered; false elsewhere.
bool NearestDouble(uint64_t mantissa, int64_t exponent, double& value)
{
    if (mantissa == 0)
    {
        value = 0;
        return true;
    }
    if (exponent < kMinProductPower || exponent > kMaxProductPower)
        return false;
    value = ProductToDouble(mantissa, int(exponent));
    return true;
}

// Eight ASCII digits read as one little-endian word (the first digit in the
// low byte): whether all are digits, and their value (the eight-byte form of
// the usual digit-by-digit sum).
bool AreEightDigits(uint64_t word)
{
    return ((word & 0xF0F0F0F0F0F0F0F0) | (((word + 0x0606060606060606) & 0xF0F0F0F0F0F0F0F0) >> 4)) ==
           0x3333333333333333;
}

uint32_t EightDigitsValue(uint64_t word)
{
    word -= 0x3030303030303030;
    word = word * 10 + (word >> 8);
    word = ((word & 0x000000FF000000FF) * (100 + (uint64_t(1000000) << 32)) +
            ((word >> 16) & 0x000000FF000000FF) * (1 + (uint64_t(10000) << 32))) >>
           32;
    return uint32_t(word);
}

// Takes the run of digits at 'at' into mantissa, eight at a time where it
// can, up to kMaxMantissaDigits in all (taken counts them); a digit beyond
// sets tooLong. Returns the end of the run.
constexpr int kMaxMantissaDigits = 19;

[[gnu::always_inline]] inline const char* TakeDigits(const char* at, const char* end, uint64_t& mantissa,
                                                     int& taken, bool& tooLong)
{
    while (std::endian::native == std::endian::little && end - at >= 8 && taken <= kMaxMantissaDigits - 8)
    {
        uint64_t word;
        std::memcpy(&word, at, sizeof(word));
        if (!AreEightDigits(word))
            break;
        mantissa = mantissa * 100000000 + EightDigitsValue(word);
        taken += 8;
        at += 8;
    }
    for (; at != end && unsigned(*at - '0') < 10; ++at)
    {
        if (taken == kMaxMantissaDigits)
        {
            tooLong = true;
            continue;
        }
        mantissa = mantissa * 10 + unsigned(*at - '0');
        ++taken;
    }
    return at;
}

// Converts the number while it is scanned, once: the parser has checked its
// grammar (-?int(.digits)?([eE][+-]?digits)?, no leading zero). Up to 19
// significant digits are kept in an integer; an integer text that fits keeps
// its integer kind, and the rest goes through NearestDouble, or the general
// way where that cannot tell.
template <class Handler> bool AddNumber(Handler& document, const char* text, const char* end)
{
    constexpr int64_t kExponentLimit = int64_t(1) << 40;
    const char* at = text;
    const bool negative = *at == '-';
    at += negative ? 1 : 0;
    uint64_t mantissa = 0;
    int taken = 0;
    bool tooLong = false;
    at = TakeDigits(at, end, mantissa, taken, tooLong);
    bool integral = true;
    int64_t exponent = 0;
    if (at != end && *at == '.')
    {
        integral = false;
        ++at;
        if (mantissa == 0)
        {
            // Zeros before the first significant digit only move the point.
            taken = 0;
            for (; at != end && *at == '0'; ++at)
                --exponent;
        }
        const char* fraction = at;
        at = TakeDigits(at, end, mantissa, taken, tooLong);
        exponent -= at - fraction;
    }
    if (at != end)
    {
        // The exponent: 'e' or 'E', a sign, digits (saturated far beyond any double).
        integral = false;
        ++at;
        const bool negativeExponent = *at == '-';
        if (*at == '-' || *at == '+')
            ++at;
        int64_t written = 0;
        for (; at != end; ++at)
            written = std::min(written * 10 + (*at - '0'), kExponentLimit);
        exponent += negativeExponent ? -written : written;
    }
    if (tooLong)
        return AddNumberText(document, text, end);
    if (integral)
    {
        if (!negative)
            return mantissa <= UINT_MAX ? document.Uint(unsigned(mantissa)) : document.Uint64(mantissa);
        if (mantissa <= uint64_t(1) << 31)
            return document.Int(int(-int64_t(mantissa)));
        if (mantissa <= uint64_t(1) << 63)
            return document.Int64(int64_t(0 - mantissa));
    }
    double value = 0;
    if (!NearestDouble(mantissa, exponent, value))
        return AddNumberText(document, text, end);
    return document.Double(negative ? -value : value);
}

// Refuses, before the document builds it, any object or array opened deeper
// than kJsonMaxDepth; numbers arrive as their text and are converted here;
// everything else goes straight to the document.
struct DepthLimitedHandler
{
    typedef char Ch;
    explicit DepthLimitedHandler(JsonDocument& document) : document(document) {}

    bool Null() { return document.Null(); }
    bool Bool(bool b) { return document.Bool(b); }
    bool Int(int i) { return document.Int(i); }
    bool Uint(unsigned u) { return document.Uint(u); }
    bool Int64(int64_t i) { return document.Int64(i); }
    bool Uint64(uint64_t u) { return document.Uint64(u); }
    bool Double(double d) { return document.Double(d); }
    bool RawNumber(const Ch* text, rapidjson::SizeType length, bool)
    {
        return AddNumber(document, text, text + length);
    }
    bool String(const Ch* text, rapidjson::SizeType length, bool copy) { return document.String(text, length, copy); }
    bool Key(const Ch* text, rapidjson::SizeType length, bool copy) { return document.Key(text, length, copy); }
    bool StartObject() { return Open() && document.StartObject(); }
    bool EndObject(rapidjson::SizeType count)
    {
        --depth;
        return document.EndObject(count);
    }
    bool StartArray() { return Open() && document.StartArray(); }
    bool EndArray(rapidjson::SizeType count)
    {
        --depth;
        return document.EndArray(count);
    }

    bool Open()
    {
        if (++depth > kJsonMaxDepth)
        {
            tooDeep = true;
            return false;
        }
        return true;
    }

    JsonDocument& document;
    uint32_t depth = 0;
    bool tooDeep = false;
};

// The document's generator: one iterative parse (its stack on the heap, so
// the text's nesting never reaches the machine stack) through the depth limit.
template <unsigned Flags, class Stream> struct ParseGenerator
{
    bool operator()(JsonDocument& document)
    {
        rapidjson::GenericReader<rapidjson::UTF8<>, rapidjson::UTF8<>, JsonAllocator> reader(allocator,
                                                                                               kParseStackCapacity);
        DepthLimitedHandler handler(document);
        result = reader.template Parse<Flags>(stream, handler);
        tooDeep = handler.tooDeep;
        return !result.IsError();
    }

    Stream& stream;
    JsonAllocator* allocator;
    rapidjson::ParseResult result;
    bool tooDeep = false;
};

// The low 32 bits of the integer part of a double: exact for every finite
// value, where a cast outside the target's range would be undefined. An
// infinity has no such bits and gives 0.
uint32_t LowBits32(double value)
{
    if (!std::isfinite(value))
        return 0;
    double remainder = std::fmod(std::trunc(value), 4294967296.0);
    if (remainder < 0)
        remainder += 4294967296.0;
    return uint32_t(remainder);
}

uint32_t ToUInt32Bits(const JsonValue& value)
{
    if (value.IsInt64())
        return uint32_t(uint64_t(value.GetInt64()));
    if (value.IsUint64())
        return uint32_t(value.GetUint64());
    if (value.IsNumber())
        return LowBits32(value.GetDouble());
    if (value.IsString())
        return uint32_t(ParseInt32(value.GetString()));
    return 0;
}

// Beyond the float range the value is an infinity of its sign.
float ToFloat(double value)
{
    if (value > double(FLT_MAX))
        return INFINITY;
    if (value < -double(FLT_MAX))
        return -INFINITY;
    return float(value);
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Without the hexadecimal flag only an integer number converts; with it only
// a text of exactly 16 digits, least significant byte first. Everything else is 0.
uint64_t ToUInt64Bits(const JsonValue& value, uint32_t meta)
{
    if ((meta & kJsonMetaHex64) == 0)
    {
        if (value.IsUint64())
            return value.GetUint64();
        if (value.IsInt64())
            return uint64_t(value.GetInt64());
        return 0;
    }
    if (!value.IsString() || value.GetStringLength() != 16)
        return 0;
    const char* text = value.GetString();
    uint64_t result = 0;
    for (int i = 0; i < 8; ++i)
    {
        const int high = HexDigit(text[2 * i]);
        const int low = HexDigit(text[2 * i + 1]);
        if (high < 0 || low < 0)
            return 0;
        result |= uint64_t(high << 4 | low) << (8 * i);
    }
    return result;
}

void NumberText(const JsonValue& value, String& out)
{
    char text[255];
    if (value.IsInt())
        std::snprintf(text, sizeof(text), "%d", value.GetInt());
    else if (value.IsUint())
        std::snprintf(text, sizeof(text), "%u", value.GetUint());
    else if (value.IsInt64())
        std::snprintf(text, sizeof(text), "%lld", (long long)value.GetInt64());
    else if (value.IsUint64())
        std::snprintf(text, sizeof(text), "%llu", (unsigned long long)value.GetUint64());
    else
        std::snprintf(text, sizeof(text), "%.17g", value.GetDouble());
    out.Assign(text, std::strlen(text));
}

} // namespace

struct JsonReader::Document
{
    explicit Document(JsonAllocator* allocator)
        : pool(kJsonPoolChunkSize, allocator), document(&pool, kParseStackCapacity, allocator)
    {
    }
    JsonPoolAllocator pool;
    JsonDocument document;
};

JsonReader::JsonReader(char* text, uint32_t transferFlags, MemoryCategory arrayCategory, bool inPlace)
    : SerializerBase(transferFlags, nullptr, MemoryCategory::Temporary), m_ArrayCategory(arrayCategory),
      m_MetaStack(MemoryCategory::Temporary), m_Document(NewTagged<Document>(MemoryCategory::Temporary, &m_Allocator))
{
    m_MetaStack.Reserve(64);
    m_MetaStack.PushBack({-1, 0});
    constexpr unsigned kFlags =
        rapidjson::kParseDefaultFlags | rapidjson::kParseIterativeFlag | rapidjson::kParseNumbersAsStringsFlag;
    rapidjson::ParseResult result;
    if (inPlace)
    {
        rapidjson::GenericInsituStringStream<rapidjson::UTF8<>> stream(text);
        ParseGenerator<kFlags | rapidjson::kParseInsituFlag, decltype(stream)> generator{stream, &m_Allocator, {}, false};
        m_Document->document.Populate(generator);
        result = generator.result;
        m_TooDeep = generator.tooDeep;
    }
    else
    {
        rapidjson::GenericStringStream<rapidjson::UTF8<>> stream(text);
        ParseGenerator<kFlags, decltype(stream)> generator{stream, &m_Allocator, {}, false};
        m_Document->document.Populate(generator);
        result = generator.result;
        m_TooDeep = generator.tooDeep;
    }
    m_ParseErrorCode = int(result.Code());
    m_ParseErrorOffset = result.Offset();
    m_Current = AsNode(&m_Document->document);
}

JsonReader::~JsonReader()
{
    DeleteTagged(m_Document, MemoryCategory::Temporary);
}

String JsonReader::GetParseErrorText() const
{
    if (m_TooDeep)
        return FormatString(kParseErrorFormat, kTooDeepText);
    if (m_ParseErrorCode != 0)
        return FormatString(kParseErrorFormat, rapidjson::GetParseError_En(rapidjson::ParseErrorCode(m_ParseErrorCode)));
    return String();
}

bool JsonReader::IsRootObject() const
{
    return m_Document->document.IsObject();
}

// ---- member look-up -----------------------------------------------------------------------------------

const JsonNode* JsonReader::FindByName(const JsonNode* node, const char* name) const
{
    const JsonValue* object = AsValue(node);
    const size_t length = std::strlen(name);
    // Names are short: the first byte (each name ends in a zero byte) rules out
    // most members of the same length before the comparison call.
    for (auto member = object->MemberBegin(); member != object->MemberEnd(); ++member)
    {
        const char* text = member->name.GetString();
        if (member->name.GetStringLength() == length && text[0] == name[0] &&
            std::memcmp(text, name, length) == 0)
            return AsNode(&member->value);
    }
    return nullptr;
}

const JsonNode* JsonReader::FindMember(const JsonNode* node, const char* name)
{
    const JsonValue* value = AsValue(node);
    if (value->IsArray())
    {
        // One cursor for every array look-up; past the last element nothing is read.
        if (m_ArrayCursor >= value->Size())
            return nullptr;
        return AsNode(&(*value)[m_ArrayCursor++]);
    }
    if (!value->IsObject() || !name)
        return nullptr;
    if (const JsonNode* found = FindByName(node, name))
        return found;
    if (!m_TypeName)
        return nullptr;
    const FormerFieldNameRegistry* tables[] = {m_OwnFormerNames, GetFormerFieldNameTable()};
    for (const FormerFieldNameRegistry* table : tables)
    {
        const FormerFieldNames* names = FindFormerFieldNames(table, m_TypeName, name);
        for (uint32_t i = 0; const char* former = FormerFieldNameAt(names, i); ++i)
        {
            if (const JsonNode* found = FindByName(node, former))
                return found;
        }
    }
    return nullptr;
}

const JsonNode* JsonReader::FindMemberOfCurrent(const char* name)
{
    const JsonValue* value = AsValue(m_Current);
    if (value->IsArray())
        return FindMember(m_Current, name);
    return value->IsObject() ? FindByName(m_Current, name) : nullptr;
}

int JsonReader::GetDataVersion()
{
    MetaEntry& top = m_MetaStack[m_MetaStack.size() - 1];
    if (top.version != -1)
        return top.version;
    int version = 1;
    if (AsValue(m_Current)->IsObject())
    {
        if (const JsonNode* member = FindByName(m_Current, kJsonVersionMemberName))
            version = int32_t(ToUInt32Bits(*AsValue(member)));
    }
    top.version = version;
    return version;
}

void JsonReader::PushMeta(uint32_t meta)
{
    m_MetaStack.PushBack({-1, meta | GetMetaFlags()});
}

// ---- named reads --------------------------------------------------------------------------------------

JsonReader::FieldScope::FieldScope(JsonReader& reader, const char* name, uint32_t meta, const char* typeName)
    : m_Reader(reader), m_SavedValue(reader.m_Current), m_SavedTypeName(reader.m_TypeName), m_Found(false),
      m_Restore(false)
{
    reader.m_Found = false;
    if (reader.HasTransferFlag(kJsonTransferSkipMarked) && (meta & kJsonMetaSkippable) != 0)
        return;
    if (name && !AsValue(reader.m_Current)->IsObject())
        return;
    const JsonNode* member = reader.FindMember(reader.m_Current, name ? name : "");
    m_Restore = true;
    reader.m_TypeName = typeName;
    if (!member)
        return;
    reader.m_Current = member;
    reader.PushMeta(meta);
    m_Found = true;
}

JsonReader::FieldScope::~FieldScope()
{
    if (m_Found)
    {
        m_Reader.PopMeta();
        m_Reader.m_Found = true;
    }
    if (m_Restore)
    {
        m_Reader.m_Current = m_SavedValue;
        m_Reader.m_TypeName = m_SavedTypeName;
    }
}

template <class T> void JsonReader::ReadNamed(T* target, const char* name, uint32_t meta)
{
    FieldScope field(*this, name, meta, ScalarTypeName<T>());
    if (field.IsFound())
        ReadValue(target);
}

void JsonReader::ReadField(int8_t* target, const char* name, uint32_t meta) { ReadNamed(target, name, meta); }
void JsonReader::ReadField(uint8_t* target, const char* name, uint32_t meta) { ReadNamed(target, name, meta); }
void JsonReader::ReadField(bool* target, const char* name, uint32_t meta) { ReadNamed(target, name, meta); }
void JsonReader::ReadField(int16_t* target, const char* name, uint32_t meta) { ReadNamed(target, name, meta); }
void JsonReader::ReadField(uint16_t* target, const char* name, uint32_t meta) { ReadNamed(target, name, meta); }
void JsonReader::ReadField(int32_t* target, const char* name, uint32_t meta) { ReadNamed(target, name, meta); }
void JsonReader::ReadField(uint32_t* target, const char* name, uint32_t meta) { ReadNamed(target, name, meta); }
void JsonReader::ReadField(int64_t* target, const char* name, uint32_t meta) { ReadNamed(target, name, meta); }
void JsonReader::ReadField(uint64_t* target, const char* name, uint32_t meta) { ReadNamed(target, name, meta); }
void JsonReader::ReadField(float* target, const char* name, uint32_t meta) { ReadNamed(target, name, meta); }
void JsonReader::ReadField(double* target, const char* name, uint32_t meta) { ReadNamed(target, name, meta); }
void JsonReader::ReadField(String* target, const char* name, uint32_t meta) { ReadNamed(target, name, meta); }

void JsonReader::ReadField(StringArray* target, const char* name, uint32_t meta)
{
    FieldScope field(*this, name, meta, kArrayTypeName);
    if (field.IsFound())
        ReadArray(target);
}

// ---- conversions --------------------------------------------------------------------------------------

void JsonReader::ReadValue(int32_t* target) { *target = int32_t(ToUInt32Bits(*AsValue(m_Current))); }
void JsonReader::ReadValue(uint32_t* target) { *target = ToUInt32Bits(*AsValue(m_Current)); }
void JsonReader::ReadValue(int16_t* target) { *target = int16_t(uint16_t(ToUInt32Bits(*AsValue(m_Current)))); }
void JsonReader::ReadValue(uint16_t* target) { *target = uint16_t(ToUInt32Bits(*AsValue(m_Current))); }
void JsonReader::ReadValue(int8_t* target) { *target = int8_t(uint8_t(ToUInt32Bits(*AsValue(m_Current)))); }

void JsonReader::ReadValue(uint8_t* target)
{
    const JsonValue& value = *AsValue(m_Current);
    if (value.IsBool())
        *target = (GetMetaFlags() & kJsonMetaByteAsBool) && value.GetBool() ? 1 : 0;
    else
        *target = uint8_t(ToUInt32Bits(value));
}

void JsonReader::ReadValue(bool* target)
{
    const JsonValue& value = *AsValue(m_Current);
    if (value.IsBool())
        *target = value.GetBool();
    else if (value.IsInt64() || value.IsUint64())
        *target = !value.IsInt64() || value.GetInt64() != 0;
    else if (value.IsNumber())
        *target = value.GetDouble() != 0;
    else if (value.IsString())
        *target = value.GetStringLength() == std::strlen(kJsonTrueWord) &&
                  CompareCStringsIgnoreCase(value.GetString(), kJsonTrueWord) == 0;
    else
        *target = false;
}

void JsonReader::ReadValue(int64_t* target) { *target = int64_t(ToUInt64Bits(*AsValue(m_Current), GetMetaFlags())); }
void JsonReader::ReadValue(uint64_t* target) { *target = ToUInt64Bits(*AsValue(m_Current), GetMetaFlags()); }

void JsonReader::ReadValue(float* target)
{
    const JsonValue& value = *AsValue(m_Current);
    if (value.IsNumber())
        *target = ToFloat(value.GetDouble());
    else if (value.IsString())
        *target = ParseDecimalFloat(value.GetString());
    else
        *target = 0;
}

void JsonReader::ReadValue(double* target)
{
    const JsonValue& value = *AsValue(m_Current);
    if (value.IsNumber())
        *target = value.GetDouble();
    else if (value.IsString())
        *target = double(ParseDecimalFloat(value.GetString()));
    else
        *target = 0;
}

void JsonReader::ReadValue(String* target)
{
    const JsonValue& value = *AsValue(m_Current);
    if (value.IsString())
        target->Assign(value.GetString(), value.GetStringLength());
    else if (value.IsNumber())
        NumberText(value, *target);
    else if (value.IsBool())
        *target = value.GetBool() ? kJsonTrueWord : kJsonFalseWord;
    else
        target->Assign("", 0);
}

// ---- arrays -------------------------------------------------------------------------------------------

int JsonReader::ArrayCount() const
{
    const JsonValue& value = *AsValue(m_Current);
    if (value.IsNull())
        return 0;
    if (value.IsArray())
        return int(value.Size());
    LogMessage(kBadArrayMessage, 0, __FILE__, __LINE__, 1);
    return -1;
}

const JsonNode* JsonReader::ElementAt(const JsonNode* array, uint32_t index)
{
    return AsNode(&(*AsValue(array))[index]);
}

void JsonReader::ReadArray(StringArray* target)
{
    const JsonNode* array = m_Current;
    const char* savedTypeName = m_TypeName;
    const int count = ArrayCount();
    if (count < 0)
        return;
    target->resize(size_t(count));
    for (uint32_t i = 0; i < uint32_t(count); ++i)
    {
        m_Current = ElementAt(array, i);
        m_TypeName = ScalarTypeName<String>();
        ReadValue(&(*target)[i]);
    }
    m_Current = array;
    m_TypeName = savedTypeName;
}

// ---- the text entry point -----------------------------------------------------------------------------

JsonReader* ParseJsonText(char* text, uint32_t transferFlags, String& error)
{
    JsonReader* reader = NewTagged<JsonReader>(MemoryCategory::Temporary, text, transferFlags | kJsonTransferKeepOwner,
                                               kParseJsonArrayCategory, true);
    if (reader->GetParseErrorCode() != 0)
    {
        error = reader->GetParseErrorText();
        DestroyJsonReader(reader);
        return nullptr;
    }
    if (!reader->IsRootObject())
    {
        error = kRootNotObjectText;
        DestroyJsonReader(reader);
        return nullptr;
    }
    return reader;
}

void DestroyJsonReader(JsonReader* reader)
{
    DeleteTagged(reader, MemoryCategory::Temporary);
}
