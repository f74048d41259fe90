#pragma once

#include "animation/binding/BindingKeyOrder.h"

#include <cstddef>

// The hash and equality of binding keys in hash maps: rotation and Euler
// rotation of one path hash and compare as one property.
struct BindingKeyHasher
{
    size_t operator()(const BindingKey& key) const { return key.pathHash ^ (NormalisedAttribute(key) * 65537u); }
};
struct BindingKeyEquals
{
    bool operator()(const BindingKey& a, const BindingKey& b) const { return BindingKeyEqual(a, b); }
};
// The keys no binding has, for the open-addressing map's empty and deleted slots.
inline BindingKey EmptyBindingKey()
{
    BindingKey key;
    key.pathHash = 0xFFFFFFFFu;
    key.attribute = 0xFFFFFFFFu;
    return key;
}
inline BindingKey DeletedBindingKey()
{
    BindingKey key;
    key.pathHash = 0xFFFFFFFFu;
    key.attribute = 0xFFFFFFFEu;
    return key;
}
