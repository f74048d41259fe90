#pragma once

#include "animation/pose/BindingKey.h"

// The order and equality of binding keys. Transform keys come first, sorted by
// attribute (an Euler rotation counts as the quaternion rotation of the same
// transform) and then by path; all other keys by class, curve kind, custom
// kind, path, script and attribute.
bool IsRotationAttribute(const BindingKey& key);
uint32_t NormalisedAttribute(const BindingKey& key);
bool IsBodyChannelKey(const BindingKey& key);
bool BindingKeyLess(const BindingKey& a, const BindingKey& b);
bool BindingKeyEqual(const BindingKey& a, const BindingKey& b);
