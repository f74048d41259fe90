#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// The dispatch-table slot of a virtual member (the Itanium form of a pointer
// to a virtual member holds 1 + its byte offset in the table), for tests that
// hold interfaces other modules call through to their slot order.
template <class F> ptrdiff_t DispatchSlot(F function)
{
    struct
    {
        uintptr_t pointer;
        ptrdiff_t adjustment;
    } raw;
    static_assert(sizeof(raw) == sizeof(function));
    std::memcpy(&raw, &function, sizeof(raw));
    return ptrdiff_t((raw.pointer - 1) / sizeof(void*));
}
