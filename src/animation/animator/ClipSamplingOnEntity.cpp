/*
 * Samples a clip at one wrapped time, giving the entity's Animator the first chance and otherwise
 * writing the curves straight into the hierarchy. The fallback resolves each curve's path from the
 * root transform, writes local rotations, positions and scales silently, then sets float
 * properties through the binding registry. One notification at the end publishes the silent
 * writes, so any new exit placed after the first write must still reach it.
 */
#include "animation/animator/ClipSamplingOnEntity.h"

#include "animation/animator/Animator.h"
#include "animation/animator/AnimatorLanes.h"
#include "animation/binding/BoundOutputs.h"
#include "animation/binding/PropertyBindingRegistry.h"
#include "animation/clips/ClipAsset.h"
#include "animation/player/WrapTime.h"
#include "object/Entity.h"
#include "scene/transform/Transform.h"

#include <cmath>
#include <numbers>

namespace
{
using namespace animator_lanes;

constexpr float kDegreesToRadians = float(std::numbers::pi / 180.0);

// A curve with keys whose key range is finite at both ends.
template <class Curve> bool IsSampled(const Curve& curve)
{
    // Tested before the range is read, so a curve without keys is rejected by its count alone.
    if (curve.GetKeyCount() == 0)
        return false;
    const CurveTimeRange range = curve.GetRange();
    return std::isfinite(range.first) && std::isfinite(range.last);
}

Transform* TargetOf(Transform& root, const String& path)
{
    return root.FindByPath(path.c_str());
}
} // namespace

bool SampleClipOnEntity(Entity& entity, ClipAsset& clip, float time, int32_t wrapMode)
{
    const ClipRange range = clip.GetRange();
    // Wrapped once here, so the Animator and the fallback sample the same time.
    const float t = WrapTime(time, range.start, range.stop, wrapMode);
    // A missing Animator and one that declines the clip both fall through to the direct writes.
    if (Animator* animator = entity.GetComponent<Animator>(); animator && animator->SampleClip(clip, t))
        return true;
    auto* root = static_cast<Transform*>(entity.GetTransform());
    if (!root)
        return false;

    for (RotationCurveEntry& entry : clip.rotationCurves)
        if (Transform* target = IsSampled(entry.curve) ? TargetOf(*root, entry.path) : nullptr)
        {
            Quaternion q;
            entry.curve.EvaluateClamped(t, nullptr, q);
            target->SetLocalRotationNoNotify(NormalizedOrIdentity(q));
        }
    // Runs after the rotation curves, so where both kinds target one transform, the Euler result
    // replaces the quaternion.
    for (VectorCurveEntry& entry : clip.eulerCurves)
        if (Transform* target = IsSampled(entry.curve) ? TargetOf(*root, entry.path) : nullptr)
        {
            Vector3 degrees;
            entry.curve.EvaluateClamped(t, nullptr, degrees);
            // Keys are in degrees and the conversion takes radians: 90 becomes about 1.5708. The
            // axis order comes from the curve itself.
            target->SetLocalRotationNoNotify(EulerToQuaternion(
                degrees * kDegreesToRadians, RotationOrder(entry.curve.GetRotationOrder())));
        }
    for (VectorCurveEntry& entry : clip.positionCurves)
        if (Transform* target = IsSampled(entry.curve) ? TargetOf(*root, entry.path) : nullptr)
        {
            Vector3 v;
            entry.curve.EvaluateClamped(t, nullptr, v);
            target->SetLocalPositionNoNotify(v);
        }
    for (VectorCurveEntry& entry : clip.scaleCurves)
        if (Transform* target = IsSampled(entry.curve) ? TargetOf(*root, entry.path) : nullptr)
        {
            Vector3 v;
            entry.curve.EvaluateClamped(t, nullptr, v);
            target->SetLocalScaleNoNotify(v);
        }
    if (PropertyBindingRegistry* registry = GetPropertyBindingRegistry())
        for (FloatCurveEntry& entry : clip.floatCurves)
        {
            Transform* target = IsSampled(entry.curve) ? TargetOf(*root, entry.path) : nullptr;
            if (!target)
                continue;
            BindingKey key;
            registry->MakeKey(entry.path.c_str(), entry.classId, entry.script, entry.attribute.c_str(), false,
                              key);
            BoundValue bound;
            // A negative result means no binding, so only this curve is dropped.
            if (registry->Bind(key, *target, bound) < 0)
                continue;
            // The target is woken only when the setter returns true.
            if (SetBoundValue(bound, entry.curve.Evaluate(t)))
                WakeForAnimatedChange(bound.target);
        }
    // The changes of the whole subtree go out once.
    NotifyTransformChanged(*root);
    // Also reached after a complete write, so false does not mean that nothing changed.
    return false;
}
