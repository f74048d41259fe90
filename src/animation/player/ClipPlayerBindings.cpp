/*
 * Plays keyframe curves from animation clips onto scene objects. Rebuild resolves the curve keys
 * of the states' clips to targets and gives each state a table of its own curves, in which index k
 * means the same target for every state. Sample then blends the normal states by layer and weight,
 * applies the additive ones on top and finally notifies the animated transforms. Targets and
 * tables fit only the states and clips that Rebuild last saw, and Validate drops the targets once
 * a bound object is gone.
 */
#include "animation/player/ClipPlayerBindings.h"

#include "animation/clips/ClipAsset.h"
#include "animation/player/LegacyAnimationState.h"
#include "math/MathTolerances.h"
#include "math/Quaternion.h"
#include "math/Vector3.h"
#include "object/types/SceneObject.h"
#include "scene/transform/Transform.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
constexpr float kDegreesToRadians = kPi / 180.0f;
// Scratch arrays of one value per state stay on the stack below this many bytes.
constexpr uint32_t kScratchStackBytes = 2000;

// One value per state: on the stack for small counts, else per-thread temporary memory.
template <class T> class Scratch
{
public:
    // A null result from the allocation stays in m_Data, so callers test the object before using
    // get(). The comparison is strict: 249 doubles take 1992 bytes and stay local, while 250 take
    // 2000 and are allocated.
    explicit Scratch(uint32_t count)
    {
        if (count * sizeof(T) < kScratchStackBytes)
            m_Data = m_Local;
        else
            m_Data = static_cast<T*>(AllocateTagged(uint32_t(count * sizeof(T)), MemoryCategory::Temporary,
                                                    alignof(T), __FILE__, __LINE__));
    }
    ~Scratch()
    {
        if (m_Data && m_Data != m_Local)
            FreeTagged(m_Data, MemoryCategory::Temporary);
    }
    // m_Data may point into the object's own m_Local, so a copy would refer to the source's
    // storage, or free the same allocation twice.
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    T* get() { return m_Data; }
    explicit operator bool() const { return m_Data != nullptr; }

private:
    T m_Local[kScratchStackBytes / sizeof(T)];
    T* m_Data;
};

bool IsTransformKind(int32_t kind)
{
    return kind >= kBoundTransformPosition && kind <= kBoundTransformEuler;
}

// A handler's targets carry its slot as their kind, which may be any of the
// transform kinds' numbers: they are written through the handler, never as transforms.
bool IsTransformTarget(const BoundCurveTarget& target)
{
    return !target.handler && IsTransformKind(target.kind);
}

// Null means that the state does not drive target k. The index is not checked, so k must lie below
// the target count of the last Rebuild.
void* CurveOf(const LegacyAnimationState& state, uint32_t k)
{
    void** table = state.GetCurveTable();
    return table ? table[k] : nullptr;
}

// Whether the state takes part in a normal blend (its curves aside).
bool Contributes(const LegacyAnimationState& state)
{
    return state.GetClip() && state.IsEnabled() && state.GetWeight() > kClipSampleWeightThreshold &&
           state.GetBlendMode() == 0;
}

// Turns raw state weights into blend weights that sum to 1, or to 0 when hardly any weight is
// left. States must arrive with the highest layer first, because a change of layer between
// neighbours starts a new group and earlier groups claim weight first. With 0.4 in the top layer
// and 1.0 in the next, the factors are 1 and 0.6, which gives 0.4 and 0.6.
template <class TakesPart>
void LayeredWeights(LegacyAnimationState* const* states, uint32_t count, float* weights, TakesPart takesPart)
{
    if (count == 0)
        return;
    Scratch<int32_t> groupOf(count);
    Scratch<double> sums(count);
    if (!groupOf || !sums)
    {
        std::fill(weights, weights + count, 0.0f);
        return;
    }
    int32_t group = 0;
    int32_t previousLayer = states[0]->GetLayer();
    sums.get()[0] = 0.0;
    for (uint32_t i = 0; i < count; ++i)
    {
        const LegacyAnimationState& state = *states[i];
        if (takesPart(i))
        {
            if (state.GetLayer() != previousLayer)
            {
                ++group;
                sums.get()[group] = 0.0;
            }
            sums.get()[group] += double(state.GetWeight());
            groupOf.get()[i] = group;
            weights[i] = state.GetWeight();
        }
        else
        {
            groupOf.get()[i] = 0;
            weights[i] = 0.0f;
        }
        previousLayer = state.GetLayer();
    }
    // The highest layer takes up to all of the weight; lower layers share what it leaves.
    double remaining = 1.0;
    for (int32_t g = 0; g <= group; ++g)
    {
        const double sum = sums.get()[g];
        // A sum below 1 is not scaled up, so a weakly weighted layer lets lower ones through. A
        // larger sum is scaled to fit: two top states at 1.0 get a factor of 0.5, and the
        // remainder 1 - 2 is clamped to 0.
        const double factor = remaining / std::max(sum, 1.0);
        remaining -= sum * remaining;
        if (!(remaining > 0.0))
            remaining = 0.0;
        sums.get()[g] = factor;
    }
    double total = 0.0;
    for (uint32_t i = 0; i < count; ++i)
    {
        weights[i] = float(double(weights[i]) * sums.get()[groupOf.get()[i]]);
        total += double(weights[i]);
    }
    // Layers may leave weight unclaimed, and dividing by the total makes up for it: a lone state
    // at 0.3, if above the threshold, ends with 1.0.
    const bool normalise = total > double(kClipSampleWeightThreshold);
    for (uint32_t i = 0; i < count; ++i)
        weights[i] = normalise ? float(double(weights[i]) / total) : 0.0f;
}

Quaternion EulerDegreesToQuaternion(const Vector3& degrees)
{
    return EulerToQuaternion(degrees * kDegreesToRadians, kRotationZXY);
}

// The curve pointer is untyped, so the target's kind decides the cast. Any kind but
// kBoundTransformRotation is read as Euler angles in degrees, so callers must pass one of the two
// rotation kinds.
Quaternion SampleRotation(void* curve, int32_t kind, float time)
{
    if (kind == kBoundTransformRotation)
    {
        Quaternion q;
        static_cast<QuaternionKeyframeCurve*>(curve)->EvaluateClamped(time, nullptr, q);
        return q;
    }
    Vector3 degrees;
    static_cast<VectorKeyframeCurve*>(curve)->EvaluateClamped(time, nullptr, degrees);
    return EulerDegreesToQuaternion(degrees);
}

Quaternion FirstKeyRotation(void* curve, int32_t kind)
{
    if (kind == kBoundTransformRotation)
        return static_cast<QuaternionKeyframeCurve*>(curve)->GetKey(0).value;
    return EulerDegreesToQuaternion(static_cast<VectorKeyframeCurve*>(curve)->GetKey(0).value);
}

// A weighted sum of quaternions can nearly cancel out, and dividing by such a small length would
// give a meaningless or non-finite rotation.
Quaternion NormalisedOrIdentity(const Quaternion& q)
{
    const float length = std::sqrt(Dot(q, q));
    if (length < kClipQuaternionLengthThreshold)
        return Quaternion(0.0f, 0.0f, 0.0f, 1.0f);
    return q * (1.0f / length);
}

// Blends the curves of target k of the states that include(l) admits, by their
// weights, and writes the result; false when no state was admitted.
template <class Include>
bool BlendAndWrite(BoundCurveTarget& target, uint32_t k, LegacyAnimationState* const* states,
                   const float* weights, uint32_t count, Include include, SceneObject*& remembered)
{
    const int32_t kind = target.handler ? kBoundFloatField : target.kind;
    bool any = false;
    switch (kind)
    {
    case kBoundTransformPosition:
    case kBoundTransformScale:
    {
        Vector3 sum(0.0f, 0.0f, 0.0f);
        for (uint32_t l = 0; l < count; ++l)
        {
            if (!include(l))
                continue;
            Vector3 value;
            static_cast<VectorKeyframeCurve*>(CurveOf(*states[l], k))
                ->EvaluateClamped(states[l]->GetWrappedTime(), nullptr, value);
            // The caller's weights sum to about 1, so the plain sum is a weighted average: 2 at
            // 0.25 and 6 at 0.75 give 5.
            sum += value * weights[l];
            any = true;
        }
        if (!any)
            return false;
        auto* transform = static_cast<Transform*>(target.target);
        if (kind == kBoundTransformPosition)
            transform->SetLocalPositionNoNotify(sum);
        else
            transform->SetLocalScaleNoNotify(sum);
        return true;
    }
    case kBoundTransformRotation:
    case kBoundTransformEuler:
    {
        Quaternion sum(0.0f, 0.0f, 0.0f, 0.0f);
        for (uint32_t l = 0; l < count; ++l)
        {
            if (!include(l))
                continue;
            Quaternion q = SampleRotation(CurveOf(*states[l], k), kind, states[l]->GetWrappedTime());
            // q and -q are the same rotation, but adding them with opposite signs would cancel
            // them, so q is flipped to the side of the running sum. The first sample meets a zero
            // sum, and its dot product of 0 leaves it unflipped.
            if (Dot(sum, q) < 0.0f)
                q = q * -1.0f;
            sum = Quaternion(sum.x + q.x * weights[l], sum.y + q.y * weights[l], sum.z + q.z * weights[l],
                             sum.w + q.w * weights[l]);
            any = true;
        }
        if (!any)
            return false;
        static_cast<Transform*>(target.target)->SetLocalRotationNoNotify(NormalisedOrIdentity(sum));
        return true;
    }
    default:
    {
        float sum = 0.0f;
        for (uint32_t l = 0; l < count; ++l)
        {
            if (!include(l))
                continue;
            sum += weights[l] * static_cast<KeyframeCurve*>(CurveOf(*states[l], k))
                                    ->EvaluateClamped(states[l]->GetWrappedTime(), nullptr);
            any = true;
        }
        if (!any)
            return false;
        SetBoundFloat(target, sum);
        if (!target.handler && (kind == kBoundFloatField || kind == kBoundBooleanField))
        {
            // One wake per run of targets on the same object.
            if (target.target != remembered)
            {
                // An object is woken only when a target on another object follows; the last one
                // stays in remembered for the caller to wake after its loop. Targets on A, A, B
                // wake A once here and B once there.
                if (remembered)
                    WakeForAnimatedChange(remembered);
                remembered = target.target;
            }
        }
        return true;
    }
    }
}

// ---- rebuild ------------------------------------------------------------------------------------------

uint32_t CachedHash(uint32_t& word, const char* path, const char* attribute)
{
    // Zero means not hashed yet. The result is stored in the clip's entry, so the second walk in
    // Rebuild and later rebuilds reuse it; a changed path or attribute needs the word set back to
    // 0.
    if (word == 0)
        word = HashCurveBindingKey(path, attribute);
    return word;
}

SceneObject* ScriptObjectOf(InstanceId id)
{
    if (id == 0)
        return nullptr;
    if (SceneObject* object = FindLiveObject(id))
        return object;
    return LoadStoredObject(id);
}

// Calls f(key, curve, curve is valid) for every curve entry of the clip, in binding order.
template <class F> void ForEachCurveKey(ClipAsset& clip, F&& f)
{
    // Keys borrow their text from the clip, so they are usable only while its curve entries stay
    // unchanged. The index -1 says that no target is assigned yet.
    for (RotationCurveEntry& e : clip.rotationCurves)
        f(CurveBindingKey{e.path.c_str(), kCurveTransformClassId, kCurveRotationAttribute, nullptr,
                          CachedHash(e.word, e.path.c_str(), kCurveRotationAttribute), -1},
          static_cast<void*>(&e.curve), e.curve.IsValid());
    struct VectorList
    {
        ClipArray<VectorCurveEntry>* entries;
        const char* attribute;
    } vectors[] = {{&clip.eulerCurves, kCurveEulerAttribute},
                   {&clip.positionCurves, kCurvePositionAttribute},
                   {&clip.scaleCurves, kCurveScaleAttribute}};
    for (const VectorList& list : vectors)
        for (VectorCurveEntry& e : *list.entries)
            f(CurveBindingKey{e.path.c_str(), kCurveTransformClassId, list.attribute, nullptr,
                              CachedHash(e.word, e.path.c_str(), list.attribute), -1},
              static_cast<void*>(&e.curve), e.curve.IsValid());
    for (FloatCurveEntry& e : clip.floatCurves)
        f(CurveBindingKey{e.path.c_str(), e.classId, e.attribute.c_str(), ScriptObjectOf(e.script),
                          CachedHash(e.word, e.path.c_str(), e.attribute.c_str()), -1},
          static_cast<void*>(&e.curve), e.curve.IsValid());
}

void ClearAnimatedMarks(Transform& transform)
{
    transform.SetAnimatedMark(false);
    for (int32_t i = 0; i < transform.GetChildCount(); ++i)
        ClearAnimatedMarks(*transform.GetChildTransform(i));
}

// Stops at the first marked transform on each path. With marks on A and on its child B, the list
// holds only A.
void CollectAnimatedRoots(Transform& transform, DynamicArray<Transform*>& roots)
{
    if (transform.HasAnimatedMark())
    {
        roots.PushBack(&transform);
        return;
    }
    for (int32_t i = 0; i < transform.GetChildCount(); ++i)
        CollectAnimatedRoots(*transform.GetChildTransform(i), roots);
}

bool StartsWith(const char* text, const char* prefix)
{
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}
} // namespace

void ComputeLayeredWeights(LegacyAnimationState* const* cache, uint32_t count, float* weights, uint32_t mask)
{
    LayeredWeights(cache, count, weights, [mask](uint32_t l) { return (mask >> l) & 1u; });
}

void ComputeLayeredWeightsForTarget(LegacyAnimationState* const* states, uint32_t count, uint32_t k,
                                    float* weights)
{
    LayeredWeights(states, count, weights,
                   [states, k](uint32_t l) { return Contributes(*states[l]) && CurveOf(*states[l], k); });
}

ClipPlayerBindings::ClipPlayerBindings(MemoryCategory category)
    : m_Category(category), m_Targets(category), m_Roots(category)
{
}

ClipPlayerBindings::~ClipPlayerBindings()
{
    Clear();
}

void ClipPlayerBindings::Clear()
{
    m_Targets.Free();
    m_Roots.Free();
    m_ChangeMask = 0;
    m_ActiveCount = 0;
}

// The work runs in three passes whose order matters: all keys must be in the set before the
// targets are sized, and the targets must be bound before the tables are filled, since
// ShouldAnimate is asked about the bound transform.
void ClipPlayerBindings::Rebuild(Transform& root, LegacyAnimationState* const* states, uint32_t count)
{
    CurveBindingSet set;
    set.Init();
    for (uint32_t s = 0; s < count; ++s)
        if (ClipAsset* clip = states[s]->GetClip())
            ForEachCurveKey(*clip, [&](const CurveBindingKey& key, void*, bool) { set.Insert(key); });

    // Every entry starts from zero: a key that no longer resolves must not keep
    // the target of an earlier binding, which the validation would find gone
    // and rebuild for at every sample.
    m_Targets.Free();
    m_Targets.ResizeInitialized(set.size());
    std::memset(static_cast<void*>(m_Targets.data()), 0, size_t(m_Targets.size()) * sizeof(BoundCurveTarget));
    m_Roots.ResizeUninitialized(0);
    m_ChangeMask = 0;
    // Marks left from an earlier binding would otherwise be collected as roots below.
    ClearAnimatedMarks(root);
    AttributeLayoutCache& cache = GetAttributeLayoutCache();
    set.ForEach([&](const CurveBindingKey& key) {
        BoundCurveTarget& target = m_Targets[uint32_t(key.bindingIndex)];
        if (!BindCurve(cache, key, root, target))
        {
            // A failed bind keeps its slot, because the indices of the other keys are already
            // fixed.
            target = BoundCurveTarget{};
            return;
        }
        if (key.classId != kCurveTransformClassId || target.handler)
            return;
        static_cast<Transform*>(target.target)->SetAnimatedMark(true);
        // A prefix match lets an attribute with text after the base name set the bit too.
        if (!(m_ChangeMask & kClipChangedRotation) &&
            (StartsWith(key.attribute, kCurveRotationAttribute) || StartsWith(key.attribute, kCurveEulerAttribute)))
            m_ChangeMask |= kClipChangedRotation;
        if (!(m_ChangeMask & kClipChangedPosition) && StartsWith(key.attribute, kCurvePositionAttribute))
            m_ChangeMask |= kClipChangedPosition;
        if (!(m_ChangeMask & kClipChangedScale) && StartsWith(key.attribute, kCurveScaleAttribute))
            m_ChangeMask |= kClipChangedScale;
    });
    if (root.HasAnimatedMark())
        m_Roots.PushBack(&root);
    else
        for (int32_t i = 0; i < root.GetChildCount(); ++i)
            CollectAnimatedRoots(*root.GetChildTransform(i), m_Roots);

    for (uint32_t s = 0; s < count; ++s)
    {
        LegacyAnimationState& state = *states[s];
        state.FreeCurveTable();
        // The table has one entry per key in the set, not per curve in this clip, so that index k
        // fits every state. A state whose allocation fails is skipped and the rest carry on.
        if (!state.AllocateCurveTable(set.size()))
            continue;
        ClipAsset* clip = state.GetClip();
        if (!clip)
            continue;
        void** table = state.GetCurveTable();
        ForEachCurveKey(*clip, [&](const CurveBindingKey& key, void* curve, bool valid) {
            if (!valid)
                return;
            const CurveBindingKey* found = set.Find(key);
            if (!found)
                return;
            const uint32_t i = uint32_t(found->bindingIndex);
            const BoundCurveTarget& target = m_Targets[i];
            // The filter is per state: one state may be barred from a transform that another state
            // still drives.
            if (IsTransformTarget(target) && !state.ShouldAnimate(*static_cast<Transform*>(target.target)))
                return;
            // This points into the clip's own entry, so the clip must outlive the table, and a
            // change to its curve arrays calls for a new Rebuild.
            table[i] = curve;
        });
    }
    // With a count of zero, the next refresh that fits the cache and finds a contributing state
    // sees a difference and computes the state masks, which the fresh targets still lack.
    m_ActiveCount = 0;
}

bool ClipPlayerBindings::Validate()
{
    for (const BoundCurveTarget& target : m_Targets)
    {
        // The lookup goes by id because the stored pointer may dangle. One mismatch discards all
        // bindings, and the loop must return at once, as Clear frees the array it walks.
        if (FindLiveObject(target.targetId) != target.target)
        {
            Clear();
            return false;
        }
    }
    return true;
}

// ---- sampling ------------------------------------------------------------------------------------------

bool ClipPlayerBindings::RefreshActiveStates(LegacyAnimationState* const* states, uint32_t count)
{
    uint32_t collected = 0;
    bool changed = false;
    uint32_t i = 0;
    for (; i < count && collected < kClipActiveStateCacheSize; ++i)
    {
        LegacyAnimationState* state = states[i];
        if (!Contributes(*state))
            continue;
        if (m_ActiveStates[collected] != state)
            changed = true;
        m_ActiveStates[collected++] = state;
    }
    // The cache filled up with states still unread, so the caller must take the uncached path.
    // This happens even if the unread states would not contribute.
    if (i < count)
        return false;
    if (collected != m_ActiveCount || changed)
    {
        m_ActiveCount = collected;
        for (uint32_t k = 0; k < m_Targets.size(); ++k)
        {
            uint32_t mask = 0;
            // Bit l stands for m_ActiveStates[l]: curves in entries 0 and 2 give 1 + 4 = 5. The
            // cache size must not exceed the 32 bits of the mask.
            for (uint32_t l = 0; l < collected; ++l)
                if (CurveOf(*m_ActiveStates[l], k))
                    mask |= 1u << l;
            m_Targets[k].stateMask = mask;
        }
    }
    return true;
}

void ClipPlayerBindings::SampleActiveStates()
{
    if (m_Targets.empty())
        return;
    const uint32_t n = m_ActiveCount;
    float weights[kClipActiveStateCacheSize];
    uint32_t weightsMask = m_Targets[0].stateMask;
    ComputeLayeredWeights(m_ActiveStates, n, weights, weightsMask);
    SceneObject* remembered = nullptr;
    for (uint32_t k = 0; k < m_Targets.size(); ++k)
    {
        BoundCurveTarget& target = m_Targets[k];
        const uint32_t mask = target.stateMask;
        // Within one call the weights depend on a target only through its mask, so neighbours with
        // equal masks share one computation.
        if (mask != weightsMask)
        {
            ComputeLayeredWeights(m_ActiveStates, n, weights, mask);
            weightsMask = mask;
        }
        if (mask == 0 || target.kind == kBoundUnbound)
            continue;
        BlendAndWrite(target, k, m_ActiveStates, weights, n, [mask](uint32_t l) { return (mask >> l) & 1u; },
                      remembered);
    }
    if (remembered)
        WakeForAnimatedChange(remembered);
}

void ClipPlayerBindings::SampleAllStates(LegacyAnimationState* const* states, uint32_t count)
{
    Scratch<float> weights(count);
    if (!weights)
        return;
    float* w = weights.get();
    SceneObject* remembered = nullptr;
    for (uint32_t k = 0; k < m_Targets.size(); ++k)
    {
        BoundCurveTarget& target = m_Targets[k];
        if (target.kind == kBoundUnbound)
            continue;
        // Working the weights out afresh for each target costs more than the masked path, but sets
        // no limit on the number of states.
        ComputeLayeredWeightsForTarget(states, count, k, w);
        BlendAndWrite(target, k, states, w, count,
                      [&](uint32_t l) { return CurveOf(*states[l], k) && w[l] > kClipSampleWeightThreshold; },
                      remembered);
    }
    if (remembered)
        WakeForAnimatedChange(remembered);
}

// Adds each additive state's change since its first key to the transform's current local value,
// which is why Sample runs it after the normal blend. Float and handler targets are left alone.
void ClipPlayerBindings::ApplyAdditiveStates(LegacyAnimationState* const* states, uint32_t count)
{
    Scratch<LegacyAnimationState*> additive(count);
    if (!additive)
        return;
    uint32_t n = 0;
    for (uint32_t i = 0; i < count; ++i)
    {
        LegacyAnimationState* state = states[i];
        if (state->GetBlendMode() == 1 && state->GetClip() && state->IsEnabled() &&
            state->GetWeight() > kClipSampleWeightThreshold)
            additive.get()[n++] = state;
    }
    if (n == 0)
        return;
    for (uint32_t k = 0; k < m_Targets.size(); ++k)
    {
        const BoundCurveTarget& target = m_Targets[k];
        if (!IsTransformTarget(target))
            continue;
        auto* transform = static_cast<Transform*>(target.target);
        const bool rotation = target.kind == kBoundTransformRotation || target.kind == kBoundTransformEuler;
        Vector3 value = target.kind == kBoundTransformPosition ? transform->GetLocalPosition()
                                                               : transform->GetLocalScale();
        Quaternion current = rotation ? transform->GetLocalRotation() : Quaternion();
        bool any = false;
        for (uint32_t s = 0; s < n; ++s)
        {
            LegacyAnimationState& state = *additive.get()[s];
            void* curve = CurveOf(state, k);
            if (!curve)
                continue;
            const float w = std::clamp(state.GetWeight(), 0.0f, 1.0f);
            const float time = state.GetWrappedTime();
            if (rotation)
            {
                const Quaternion q = SampleRotation(curve, target.kind, time);
                const Quaternion r = FirstKeyRotation(curve, target.kind);
                // This is the rotation from the first key to the sample, so a curve resting at its
                // first key adds nothing. The sign flip picks the shorter way round before the
                // weight is applied.
                Quaternion d = Conjugate(r) * q;
                if (d.w < 0.0f)
                    d = d * -1.0f;
                // Blends linearly from identity to d by w: with d.w = 0.6 and w = 0.25 the last
                // component is -0.4 * 0.25 + 1 = 0.9 before normalising.
                d = NormalisedOrIdentity(Quaternion(d.x * w, d.y * w, d.z * w, (d.w - 1.0f) * w + 1.0f));
                current = current * d;
            }
            else
            {
                auto* vectors = static_cast<VectorKeyframeCurve*>(curve);
                Vector3 sample;
                vectors->EvaluateClamped(time, nullptr, sample);
                // Only the offset from the first key counts: sample 5, first key 2 and weight 0.5
                // add 1.5.
                value += (sample - vectors->GetKey(0).value) * w;
            }
            any = true;
        }
        if (!any)
            continue;
        if (rotation)
            transform->SetLocalRotationNoNotify(NormalisedOrIdentity(current));
        else if (target.kind == kBoundTransformPosition)
            transform->SetLocalPositionNoNotify(value);
        else
            transform->SetLocalScaleNoNotify(value);
    }
}

void ClipPlayerBindings::NotifyAnimatedTransforms(bool animatePhysics)
{
    // The setters used while sampling do not notify, so the change is reported here, once per
    // root. The mask covers the channels bound by Rebuild, whether or not this sample wrote them.
    const uint32_t mask = m_ChangeMask | (animatePhysics ? kClipChangedByPhysics : 0);
    for (Transform* root : m_Roots)
        root->MarkChanged(mask);
}

void ClipPlayerBindings::Sample(LegacyAnimationState* const* states, uint32_t count, bool animatePhysics)
{
    // With no active state the normal blend is skipped and transforms keep their values, yet the
    // additive pass and the notification still run.
    if (!RefreshActiveStates(states, count))
        SampleAllStates(states, count);
    else if (m_ActiveCount != 0)
        SampleActiveStates();
    ApplyAdditiveStates(states, count);
    NotifyAnimatedTransforms(animatePhysics);
}
