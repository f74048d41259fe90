#pragma once

// Call arguments as text, for test doubles that note the calls they receive:
// scalars by value, pointers by whether they are set, records by their bytes,
// so that a proxy and the real object it stands for read the same.

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>

namespace test_support
{

template <typename T> constexpr bool kIsComplete = requires { sizeof(T); };

template <typename T> void AppendArgument(std::string& out, const T& value)
{
    using U = std::remove_cvref_t<T>;
    if constexpr (std::is_same_v<U, bool>)
        out += value ? "true" : "false";
    else if constexpr (std::is_enum_v<U>)
        out += std::to_string(static_cast<long long>(value));
    else if constexpr (std::is_floating_point_v<U>)
        out += std::to_string(double(value));
    else if constexpr (std::is_arithmetic_v<U>)
        out += std::to_string(static_cast<long long>(value));
    else if constexpr (std::is_pointer_v<U>)
        out += value ? "set" : "null";
    else if constexpr (kIsComplete<U>)
    {
        if constexpr (std::is_trivially_copyable_v<U>)
        {
            static const char kHex[] = "0123456789abcdef";
            const auto* bytes = reinterpret_cast<const uint8_t*>(&value);
            for (size_t i = 0; i < sizeof(U); ++i)
            {
                out += kHex[bytes[i] >> 4];
                out += kHex[bytes[i] & 15];
            }
        }
        else
            out += "object";
    }
    else
        out += "object";
    out += ';';
}

template <typename... T> std::string ArgumentText(const T&... values)
{
    std::string out;
    (AppendArgument(out, values), ...);
    return out;
}

} // namespace test_support
