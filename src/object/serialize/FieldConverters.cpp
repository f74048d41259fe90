#include "object/serialize/FieldConverters.h"

#include "object/types/TypeRegistry.h"

#include <cstdint>
#include <cstring>
#include <type_traits>

namespace
{

// Reads the stored From and stores it as To: casts give the low bits when
// narrowing and sign or zero extension by From's signedness when widening.
template <class From, class To> bool Convert(void* field, LayoutTreeReader& reader)
{
    // A stored bool is read as its byte: any value is a valid byte, not every one a valid bool.
    using Stored = std::conditional_t<std::is_same_v<From, bool>, uint8_t, From>;
    Stored stored{};
    reader.ReadValue(stored);
    To converted;
    if constexpr (std::is_same_v<To, bool>)
        converted = stored != 0;
    else
        converted = static_cast<To>(stored);
    std::memcpy(field, &converted, sizeof(To));
    return true;
}

// A persistent class id; none is "no class", an id no class has gets the registry's placeholder.
template <class From> bool ConvertClassId(void* field, LayoutTreeReader& reader)
{
    From stored{};
    reader.ReadValue(stored);
    const TypeInfo* type = nullptr;
    if (stored != From(-1))
    {
        const int32_t id = int32_t(stored);
        type = FindTypeById(id);
        if (!type)
            if (TypeRegistry* registry = GetTypeRegistry())
                type = registry->GetPlaceholderType(id);
    }
    std::memcpy(field, &type, sizeof(type));
    return true;
}

template <class From, class To> void Add()
{
    RegisterFieldConverter(ScalarTypeName<From>(), ScalarTypeName<To>(), &Convert<From, To>);
}

template <class From, class... To> void AddAll()
{
    (Add<From, To>(), ...);
}

} // namespace

void RegisterBuiltinFieldConverters()
{
    using u64 = uint64_t;
    using s64 = int64_t; // the path-id type
    Add<float, double>();
    Add<double, float>();
    Add<int32_t, float>();
    AddAll<u64, u64, s64, int32_t, uint32_t, uint16_t, int16_t, uint8_t, int8_t, bool>();
    AddAll<int32_t, u64, s64>();
    AddAll<uint32_t, u64, s64>();
    AddAll<int32_t, int32_t, uint32_t, uint16_t, int16_t, uint8_t, int8_t, bool>();
    AddAll<uint32_t, int32_t, uint32_t, uint16_t, int16_t, uint8_t, int8_t, bool>();
    AddAll<uint16_t, u64, s64, int32_t, uint32_t, uint16_t, int16_t, uint8_t, int8_t, bool>();
    AddAll<int16_t, u64, s64, int32_t, uint32_t, uint16_t, int16_t, uint8_t, int8_t, bool>();
    AddAll<uint8_t, u64, s64, int32_t, uint32_t, uint16_t, int16_t, uint8_t, int8_t, bool>();
    AddAll<int8_t, u64, s64, int32_t, uint32_t, uint16_t, int16_t, uint8_t, int8_t, bool>();
    AddAll<bool, u64, s64, int32_t, uint32_t, uint16_t, int16_t, uint8_t, int8_t, bool>();
    RegisterFieldConverter(kSInt16TypeName, kClassReferenceTypeName, &ConvertClassId<int16_t>);
    RegisterFieldConverter(kUInt16TypeName, kClassReferenceTypeName, &ConvertClassId<uint16_t>);
    RegisterFieldConverter(kSInt32TypeName, kClassReferenceTypeName, &ConvertClassId<int32_t>);
    RegisterFieldConverter(kUInt32TypeName, kClassReferenceTypeName, &ConvertClassId<uint32_t>);
}

void UnregisterBuiltinFieldConverters()
{
    ClearFieldConverters();
}
