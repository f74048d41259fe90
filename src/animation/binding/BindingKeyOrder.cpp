/*
 * Orders and compares binding keys so that the quaternion and Euler rotations of one transform
 * count as the same property. Both comparisons first map the Euler attribute 4 to 2, and the order
 * puts transform keys in front, grouped as positions, rotations and scales.
 */
#include "animation/binding/BindingKeyOrder.h"

#include "animation/binding/BindingConstants.h"

bool IsRotationAttribute(const BindingKey& key)
{
    return key.attribute == kTransformRotation || key.attribute == kTransformEuler;
}

uint32_t NormalisedAttribute(const BindingKey& key)
{
    return key.attribute == kTransformEuler ? kTransformRotation : key.attribute;
}

bool IsBodyChannelKey(const BindingKey& key)
{
    return key.classId == kBindingAnimatorClassId && key.customKind == kBodyChannelCustomKind;
}

bool BindingKeyLess(const BindingKey& a, const BindingKey& b)
{
    if (a.classId == kBindingTransformClassId && b.classId == kBindingTransformClassId)
    {
        const uint32_t na = NormalisedAttribute(a);
        const uint32_t nb = NormalisedAttribute(b);
        if (na != nb)
            return na < nb;
        return a.pathHash < b.pathHash;
    }
    // By plain id, class 1 would come before the transform class 4, so transform keys take -1 to
    // reach the front. Two transform keys have already returned above.
    const int32_t classA = a.classId == kBindingTransformClassId ? -1 : int32_t(a.classId);
    const int32_t classB = b.classId == kBindingTransformClassId ? -1 : int32_t(b.classId);
    if (classA != classB)
        return classA < classB;
    if (a.isObjectCurve != b.isObjectCurve)
        return a.isObjectCurve < b.isObjectCurve;
    if (a.customKind != b.customKind)
        return a.customKind < b.customKind;
    if (a.pathHash != b.pathHash)
        return a.pathHash < b.pathHash;
    if (a.script != b.script)
        return int32_t(a.script) < int32_t(b.script);
    return NormalisedAttribute(a) < NormalisedAttribute(b);
}

bool BindingKeyEqual(const BindingKey& a, const BindingKey& b)
{
    // Custom kinds may differ only between two rotation keys.
    const bool kindsMatch = a.customKind == b.customKind || (IsRotationAttribute(a) && IsRotationAttribute(b));
    return a.pathHash == b.pathHash && NormalisedAttribute(a) == NormalisedAttribute(b) && a.script == b.script &&
           a.classId == b.classId && kindsMatch && a.isObjectCurve == b.isObjectCurve;
}
