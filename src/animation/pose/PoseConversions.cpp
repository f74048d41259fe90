/*
 * Converts skeleton poses between parent-relative and global transforms, builds matrices from
 * them, copies them between skeletons by index or id, and creates skeletons. The helpers in the
 * unnamed namespace do the SSE arithmetic for one node or one chain, and the public functions
 * decide the order in which nodes are visited. Going to global, a parent's result has to be
 * written before a child reads it; going to local, the parent's global value is still needed, so
 * the visiting order decides whether input and output may share storage. Nothing is kept between
 * calls.
 */
#include "animation/pose/PoseConversions.h"

#include "animation/pose/KernelConstants.h"

#include <cassert>
#include <cstring>
#include <new>

#include <emmintrin.h>

namespace
{

// The aligned load faults on an address that is not a multiple of 16, so these vectors have to
// stay 16-byte aligned wherever they are stored.
inline __m128 Load(const Float4& v)
{
    return _mm_load_ps(&v.x);
}
// Reads four floats from a Float3, so the type has to span 16 bytes; the fourth lane is whatever
// lies there.
inline __m128 Load(const Float3& v)
{
    return _mm_load_ps(&v.x);
}
inline void Store(Float4& v, __m128 x)
{
    _mm_store_ps(&v.x, x);
}
inline void Store(Float3& v, __m128 x)
{
    _mm_store_ps(&v.x, x);
}

// Equals the inverse only for a unit quaternion, so the global rotations passed in have to be
// normalised.
inline Float4 Conjugate(const Float4& q)
{
    return Float4{-q.x, -q.y, -q.z, q.w};
}

// 1 / s per component: magnitudes below the threshold count as 1; the estimate
// refined twice, or the raw estimate where the refinement is not a number (an
// infinite scale gives 0).
inline Float3 GuardedReciprocal(const Float3& scale)
{
    const __m128 s = Load(scale);
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 two = _mm_set1_ps(2.0f);
    const __m128 magnitude = _mm_andnot_ps(_mm_set1_ps(-0.0f), s);
    const __m128 tiny = _mm_cmplt_ps(magnitude, _mm_set1_ps(kScaleZeroThreshold));
    // Tiny lanes are replaced by 1 before the division, so with a threshold between 0 and 2 a
    // scale of (2, 0, -4) gives about (0.5, 1, -0.25).
    const __m128 x = _mm_or_ps(_mm_and_ps(tiny, one), _mm_andnot_ps(tiny, s));
    const __m128 e = _mm_rcp_ps(x);
    // A Newton step e (2 - x e) roughly doubles the correct digits: for x = 4 and an estimate of
    // 0.24 the first step gives 0.2496 and the second 0.2499994.
    __m128 y = _mm_mul_ps(e, _mm_sub_ps(two, _mm_mul_ps(x, e)));
    y = _mm_mul_ps(y, _mm_sub_ps(two, _mm_mul_ps(x, y)));
    // For an infinite x the estimate is 0 and x times e is not a number; comparing y with itself
    // finds those lanes, which then take e.
    const __m128 isNumber = _mm_cmpord_ps(y, y);
    Float3 out;
    Store(out, _mm_or_ps(_mm_and_ps(isNumber, y), _mm_andnot_ps(isNumber, e)));
    return out;
}

// (x, y, z, w) becomes (y, z, x, w).
inline __m128 Shuffle1203(__m128 v)
{
    return _mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 0, 2, 1));
}

// a × b on x, y, z; the fourth lane comes out 0.
inline __m128 Cross(__m128 a, __m128 b)
{
    // The difference holds the components in the order z, x, y, and the outer shuffle puts them
    // right: (1, 0, 0) × (0, 1, 0) gives (1, 0, 0) before it and (0, 0, 1) after.
    return Shuffle1203(_mm_sub_ps(_mm_mul_ps(a, Shuffle1203(b)), _mm_mul_ps(Shuffle1203(a), b)));
}

// v rotated by the unit quaternion q: v + w t + u × t with t = 2 (u × v).
inline __m128 Rotate(__m128 q, __m128 v)
{
    // A quarter turn about z, q = (0, 0, 0.707, 0.707), takes v = (1, 0, 0) to t = (0, 1.414, 0);
    // w t adds (0, 1, 0) and u × t adds (-1, 0, 0), leaving (0, 1, 0).
    const __m128 t = _mm_add_ps(Cross(q, v), Cross(q, v));
    const __m128 w = _mm_shuffle_ps(q, q, _MM_SHUFFLE(3, 3, 3, 3));
    return _mm_add_ps(_mm_add_ps(v, _mm_mul_ps(w, t)), Cross(q, t));
}

// The Hamilton product p × q.
inline __m128 Multiply(__m128 p, __m128 q)
{
    // Each mask flips two sign bits, so that the reordered copies of q can simply be added. For p
    // = (1, 0, 0, 0) and q = (0, 1, 0, 0) the p.x term alone is non-zero and gives (0, 0, 1, 0),
    // which is i times j = k.
    const __m128 signs1 = _mm_castsi128_ps(_mm_set_epi32(INT32_MIN, 0, INT32_MIN, 0));
    const __m128 signs2 = _mm_castsi128_ps(_mm_set_epi32(INT32_MIN, INT32_MIN, 0, 0));
    const __m128 signs3 = _mm_castsi128_ps(_mm_set_epi32(INT32_MIN, 0, 0, INT32_MIN));
    const __m128 r0 = _mm_mul_ps(_mm_shuffle_ps(p, p, _MM_SHUFFLE(3, 3, 3, 3)), q);
    const __m128 r1 = _mm_mul_ps(_mm_shuffle_ps(p, p, _MM_SHUFFLE(0, 0, 0, 0)),
                                 _mm_xor_ps(_mm_shuffle_ps(q, q, _MM_SHUFFLE(0, 1, 2, 3)), signs1));
    const __m128 r2 = _mm_mul_ps(_mm_shuffle_ps(p, p, _MM_SHUFFLE(1, 1, 1, 1)),
                                 _mm_xor_ps(_mm_shuffle_ps(q, q, _MM_SHUFFLE(1, 0, 3, 2)), signs2));
    const __m128 r3 = _mm_mul_ps(_mm_shuffle_ps(p, p, _MM_SHUFFLE(2, 2, 2, 2)),
                                 _mm_xor_ps(_mm_shuffle_ps(q, q, _MM_SHUFFLE(2, 3, 0, 1)), signs3));
    return _mm_add_ps(_mm_add_ps(r0, r1), _mm_add_ps(r2, r3));
}

inline __m128 XyzOnly(__m128 v)
{
    return _mm_and_ps(v, _mm_castsi128_ps(_mm_set_epi32(0, -1, -1, -1)));
}

// parent ∘ child, as ComposeTransforms, on vectors.
inline void Compose(const TRSTransform& parent, const TRSTransform& child, TRSTransform& out)
{
    // The parent's rotation and scale are loaded up front, and a field of child is read before the
    // same field of out is written, so out may be the same record as child. ComputeGlobalPose can
    // therefore work in place.
    const __m128 pq = Load(parent.rotation), ps = Load(parent.scale);
    // The parent's scale acts first, then its rotation, then its translation: with scale 2, no
    // rotation and translation (10, 0, 0), a child at (3, 0, 0) lands at (16, 0, 0).
    const __m128 moved = Rotate(pq, XyzOnly(_mm_mul_ps(ps, Load(child.translation))));
    Store(out.translation, XyzOnly(_mm_add_ps(Load(parent.translation), moved)));
    // Not renormalised, unlike in GlobalRotationChain, so an error in length is carried on to the
    // descendants.
    Store(out.rotation, Multiply(pq, Load(child.rotation)));
    // Scales multiply per axis without regard to the child's rotation, so the shear that a product
    // of matrices would keep under a non-uniform scale is dropped.
    Store(out.scale, _mm_mul_ps(ps, Load(child.scale)));
}

// child relative to parent, from the two global transforms.
inline void LocalFromGlobal(const TRSTransform& parent, const TRSTransform& node, TRSTransform& out)
{
    const __m128 inverse = _mm_xor_ps(Load(parent.rotation),
                                      _mm_castsi128_ps(_mm_set_epi32(0, INT32_MIN, INT32_MIN, INT32_MIN)));
    const __m128 reciprocal = Load(GuardedReciprocal(parent.scale));
    const __m128 offset = XyzOnly(_mm_sub_ps(Load(node.translation), Load(parent.translation)));
    // Undoes Compose in reverse order: subtract, rotate back, divide by the scale. A node at (16,
    // 0, 0) under an unrotated parent at (10, 0, 0) with scale 2 gives 6, then 3.
    Store(out.translation, _mm_mul_ps(Rotate(inverse, offset), reciprocal));
    Store(out.rotation, Multiply(inverse, Load(node.rotation)));
    Store(out.scale, _mm_mul_ps(Load(node.scale), reciprocal));
}

// A negative result marks the root. Since a parent's index is lower than its node's, a walk up
// through this function ends.
inline int32_t Parent(const Skeleton& skeleton, int32_t node)
{
    const int32_t parent = skeleton.nodes[uint32_t(node)].parent;
    assert(parent < node && "a skeleton node's parent comes before it");
    return parent;
}

// A pose without an array counts as empty whatever its count field says.
inline uint32_t PoseCount(const SkeletonPose& pose)
{
    return pose.transforms.begin() ? pose.transforms.count : 0;
}

// Recurses up to the stop node or the root first and writes on the way back, so the parent's
// global rotation is ready when a node multiplies by it. With parents 7 → 5 → 2 and stop 5, node 5
// is computed from global[2] as it stands, then node 7. The recursion is as deep as the chain is
// long.
void GlobalRotationChain(const Skeleton& skeleton, const TRSTransform* local, TRSTransform* global,
                         int32_t node, int32_t stop)
{
    const int32_t parent = Parent(skeleton, node);
    if (parent < 0)
    {
        global[node].rotation = local[node].rotation;
        return;
    }
    if (node != stop)
        GlobalRotationChain(skeleton, local, global, parent, stop);
    global[node].rotation =
        NormalizeQuaternion(MultiplyQuaternions(global[parent].rotation, local[node].rotation));
}

// The same walk as GlobalRotationChain, for whole transforms; above the stop node only its direct
// parent is read.
void GlobalPoseChain(const Skeleton& skeleton, const TRSTransform* local, TRSTransform* global, int32_t node,
                     int32_t stop)
{
    const int32_t parent = Parent(skeleton, node);
    if (parent < 0)
    {
        global[node] = local[node];
        return;
    }
    if (node != stop)
        GlobalPoseChain(skeleton, local, global, parent, stop);
    Compose(global[parent], local[node], global[node]);
}

} // namespace

Float4 NormalizeQuaternion(const Float4& q)
{
    const __m128 v = Load(q);
    __m128 squared = _mm_mul_ps(v, v);
    // The first shuffle leaves x² + y² in the lower lanes and z² + w² in the upper ones; the
    // second adds the halves, so all four hold the full sum.
    squared = _mm_add_ps(squared, _mm_shuffle_ps(squared, squared, _MM_SHUFFLE(2, 3, 0, 1)));
    squared = _mm_add_ps(squared, _mm_shuffle_ps(squared, squared, _MM_SHUFFLE(1, 0, 3, 2)));
    // The estimate for 0 is infinite, and 0 times infinity would not be a number; the cap keeps
    // the factor finite.
    const __m128 y = _mm_min_ps(_mm_rsqrt_ps(squared), _mm_set1_ps(kRsqrtEstimateCap));
    // For a squared length of 4 and an estimate of 0.49 the step gives 0.245 × (3 - 0.9604) =
    // 0.4997, close to the exact 0.5.
    const __m128 refined = _mm_mul_ps(_mm_mul_ps(_mm_set1_ps(0.5f), y),
                                      _mm_sub_ps(_mm_set1_ps(3.0f), _mm_mul_ps(squared, _mm_mul_ps(y, y))));
    Float4 out;
    Store(out, _mm_mul_ps(v, refined));
    return out;
}

// A linear scan, so the first of several equal ids wins. In a skeleton fresh from CreateSkeleton
// all ids are 0, and looking up 0 finds node 0.
int32_t Skeleton::FindNode(const Skeleton& skeleton, uint32_t id)
{
    const uint32_t* ids = skeleton.ids.Get();
    if (!ids)
        return -1;
    for (uint32_t i = 0; i < skeleton.nodeCount; ++i)
        if (ids[i] == id)
            return int32_t(i);
    return -1;
}

// Compares up to a.nodeCount × b.nodeCount ids. A skeleton b without ids gives -1 throughout.
void BuildNodeIndexMap(int32_t* out, const Skeleton& a, const Skeleton& b)
{
    const uint32_t* ids = a.ids.Get();
    for (uint32_t i = 0; i < a.nodeCount; ++i)
        out[i] = Skeleton::FindNode(b, ids[i]);
}

// The map {2, 0, -1} with count 3 and size 4 gives {1, -1, 0, -1}: the cast to unsigned turns -1
// into a huge number, which fails the range test.
void InvertNodeIndexMap(int32_t* out, const int32_t* map, uint32_t count, uint32_t size)
{
    for (uint32_t i = 0; i < size; ++i)
        out[i] = -1;
    // A map read from a rig description may name nodes the out table does not have.
    for (uint32_t i = 0; i < count; ++i)
        if (uint32_t(map[i]) < size)
            out[map[i]] = int32_t(i);
}

void CopyPose(const SkeletonPose& source, SkeletonPose& destination)
{
    const uint32_t a = PoseCount(source), b = PoseCount(destination);
    const uint32_t count = a < b ? a : b;
    for (uint32_t i = 0; i < count; ++i)
        destination.transforms[i] = source.transforms[i];
}

void CopyPoseByIndexMap(const SkeletonPose& source, SkeletonPose& destination, uint32_t count,
                        const int32_t* map)
{
    // Bounds are checked for the destination alone; count must not exceed the number of transforms
    // in source.
    const uint32_t size = PoseCount(destination);
    for (uint32_t i = 0; i < count; ++i)
        if (uint32_t(map[i]) < size)
            destination.transforms[uint32_t(map[i])] = source.transforms[i];
}

// Both poses need a transform for each node of their skeletons. If two nodes of a share an id,
// both are written to the same node of b and the later one stays.
void CopyPoseByIds(const Skeleton& a, const SkeletonPose& poseA, const Skeleton& b, SkeletonPose& poseB)
{
    const uint32_t* ids = a.ids.Get();
    for (uint32_t i = 0; i < a.nodeCount; ++i)
    {
        const int32_t j = Skeleton::FindNode(b, ids[i]);
        if (j >= 0)
            poseB.transforms[uint32_t(j)] = poseA.transforms[i];
    }
}

void CopySkeleton(const Skeleton& source, Skeleton& destination)
{
    // The contents go into arrays the destination already owns, which is why the counts have to
    // match beforehand.
    assert(destination.nodeCount == source.nodeCount && destination.axesCount == source.axesCount);
    destination.nodeCount = source.nodeCount;
    // An empty skeleton has null arrays, and memcpy must not be given null even for zero bytes.
    if (source.nodeCount)
    {
        std::memcpy(destination.nodes.Get(), source.nodes.Get(), source.nodeCount * sizeof(SkeletonNode));
        std::memcpy(destination.ids.Get(), source.ids.Get(), source.nodeCount * sizeof(uint32_t));
    }
    destination.axesCount = source.axesCount;
    for (uint32_t i = 0; i < source.axesCount; ++i)
        destination.axes[i] = source.axes[i];
}

// Translations and scales in global stay as they are. A stop that is not on the chain, such as -1,
// makes the walk go on to the root.
void ComputeGlobalRotationChain(const Skeleton& skeleton, const SkeletonPose& local, SkeletonPose& global,
                                int32_t node, int32_t stop)
{
    GlobalRotationChain(skeleton, local.transforms.begin(), global.transforms.begin(), node, stop);
}

void ComputeLocalRotations(const Skeleton& skeleton, const SkeletonPose& global, SkeletonPose& local)
{
    const uint32_t count = skeleton.nodeCount;
    if (count == 0)
        return;
    const TRSTransform* g = global.transforms.begin();
    TRSTransform* l = local.transforms.begin();
    // Children come after their parents, so going down in index reads g[parent] before that
    // parent's own entry is overwritten when both poses are one record. In a chain 0, 1, 2, node 2
    // uses the global rotation of 1 first, and only then is 1 converted.
    for (int32_t n = int32_t(count) - 1; n >= 1; --n)
    {
        const int32_t parent = Parent(skeleton, n);
        assert(parent >= 0);
        l[n].rotation =
            NormalizeQuaternion(MultiplyQuaternions(Conjugate(g[parent].rotation), g[n].rotation));
    }
    l[0].rotation = g[0].rotation;
}

void ComputeLocalRotationChain(const Skeleton& skeleton, const SkeletonPose& global, SkeletonPose& local,
                               int32_t node, int32_t stop)
{
    const TRSTransform* g = global.transforms.begin();
    TRSTransform* l = local.transforms.begin();
    // A plain loop is enough, as a local rotation depends on global values alone. Moving upwards
    // also reads the parent before the next step overwrites it, if the poses share storage.
    for (int32_t current = node;;)
    {
        const int32_t parent = Parent(skeleton, current);
        if (parent < 0)
        {
            l[current].rotation = g[current].rotation;
            return;
        }
        l[current].rotation =
            NormalizeQuaternion(MultiplyQuaternions(Conjugate(g[parent].rotation), g[current].rotation));
        // Tested after the write, so the stop node is converted too.
        if (current == stop)
            return;
        current = parent;
    }
}

void ComputeGlobalPoseChain(const Skeleton& skeleton, const SkeletonPose& local, SkeletonPose& global,
                            int32_t node, int32_t stop)
{
    GlobalPoseChain(skeleton, local.transforms.begin(), global.transforms.begin(), node, stop);
}

void ComputeGlobalPose(const Skeleton& skeleton, const SkeletonPose& local, SkeletonPose& global)
{
    const uint32_t count = skeleton.nodeCount;
    if (count == 0)
        return;
    const TRSTransform* l = local.transforms.begin();
    TRSTransform* g = global.transforms.begin();
    const SkeletonNode* nodes = skeleton.nodes.Get();
    g[0] = l[0];
    // Ascending order finishes g[parent] before a child uses it.
    for (uint32_t i = 1; i < count; ++i)
    {
        const int32_t parent = nodes[i].parent;
        assert(parent >= 0 && uint32_t(parent) < i && "a skeleton node's parent comes before it");
        Compose(g[parent], l[i], g[i]);
    }
}

void ComputeLocalPoseChain(const Skeleton& skeleton, const SkeletonPose& global, SkeletonPose& local,
                           int32_t node, int32_t stop)
{
    const TRSTransform* g = global.transforms.begin();
    TRSTransform* l = local.transforms.begin();
    for (int32_t current = node;;)
    {
        const int32_t parent = Parent(skeleton, current);
        if (parent < 0)
        {
            l[current] = g[current];
            return;
        }
        LocalFromGlobal(g[parent], g[current], l[current]);
        if (current == stop)
            return;
        current = parent;
    }
}

void ComputeLocalPose(const Skeleton& skeleton, const SkeletonPose& global, SkeletonPose& local)
{
    const uint32_t count = skeleton.nodeCount;
    if (count == 0)
        return;
    const TRSTransform* g = global.transforms.begin();
    TRSTransform* l = local.transforms.begin();
    // Here the order is ascending, so in a shared record l[1] would replace the global transform
    // that node 2 still needs from its parent 1.
    for (uint32_t i = 1; i < count; ++i)
    {
        const int32_t parent = Parent(skeleton, int32_t(i));
        assert(parent >= 0);
        LocalFromGlobal(g[parent], g[i], l[i]);
    }
    l[0] = g[0];
}

void PoseToMatrices(const SkeletonPose& pose, SkeletonMatrixPose& matrices)
{
    const uint32_t a = PoseCount(pose);
    const uint32_t b = matrices.matrices.begin() ? matrices.matrices.count : 0;
    const uint32_t count = a < b ? a : b;
    for (uint32_t i = 0; i < count; ++i)
    {
        const TRSTransform& t = pose.transforms[i];
        const Float4& q = t.rotation;
        // The products below form a pure rotation only if q has unit length.
        const float xx = q.x * q.x, yy = q.y * q.y, zz = q.z * q.z;
        const float xy = q.x * q.y, xz = q.x * q.z, yz = q.y * q.z;
        const float wx = q.w * q.x, wy = q.w * q.y, wz = q.w * q.z;
        PoseMatrix& m = matrices.matrices[i];
        const float sx = t.scale.x, sy = t.scale.y, sz = t.scale.z;
        // Column 0 is where the x axis goes. For a quarter turn about z, zz and wz are both 0.5,
        // so it is (1 - 1, 2 × 0.5, 0) = (0, 1, 0) times sx.
        m.columns[0] = Float4{(1 - 2 * (yy + zz)) * sx, 2 * (xy + wz) * sx, 2 * (xz - wy) * sx, 0};
        m.columns[1] = Float4{2 * (xy - wz) * sy, (1 - 2 * (xx + zz)) * sy, 2 * (yz + wx) * sy, 0};
        m.columns[2] = Float4{2 * (xz + wy) * sz, 2 * (yz - wx) * sz, (1 - 2 * (xx + yy)) * sz, 0};
        // The last entry is the translation's own fourth component, which Compose leaves at 0, so
        // a reader must not count on a 1 there.
        m.columns[3] = Float4{t.translation.x, t.translation.y, t.translation.z, t.translation.w};
    }
}

void ComputeGlobalMatrices(const Skeleton& skeleton, const SkeletonMatrixPose& local,
                           SkeletonMatrixPose& global)
{
    const uint32_t count = skeleton.nodeCount;
    if (count == 0)
        return;
    const PoseMatrix* l = local.matrices.begin();
    PoseMatrix* g = global.matrices.begin();
    g[0] = l[0];
    for (uint32_t i = 1; i < count; ++i)
    {
        const int32_t parent = Parent(skeleton, int32_t(i));
        assert(parent >= 0);
        const PoseMatrix& p = g[parent];
        const __m128 p0 = Load(p.columns[0]), p1 = Load(p.columns[1]), p2 = Load(p.columns[2]),
                     p3 = Load(p.columns[3]);
        for (int j = 0; j < 4; ++j)
        {
            const Float4& c = l[i].columns[j];
            __m128 v =
                _mm_add_ps(_mm_add_ps(_mm_mul_ps(p0, _mm_set1_ps(c.x)), _mm_mul_ps(p1, _mm_set1_ps(c.y))),
                           _mm_mul_ps(p2, _mm_set1_ps(c.z)));
            // Columns 0 to 2 are directions and only the last is a point, so the parent's
            // translation is added there alone, as if the local column ended in 1.
            if (j == 3)
                v = _mm_add_ps(v, p3);
            Store(g[i].columns[j], v);
        }
    }
}

void ComputeMirroredGlobalRotation(Float4& out, const Skeleton& skeleton, const SkeletonPose& local,
                                   int32_t node)
{
    const TRSTransform* l = local.transforms.begin();
    Float4 q = l[node].rotation;
    // Works from the node upwards, multiplying each ancestor's rotation on the left; the scale of
    // the node itself plays no part.
    for (int32_t c = Parent(skeleton, node); c >= 0; c = Parent(skeleton, c))
    {
        const Float3& s = l[c].scale;
        const bool nx = s.x < 0, ny = s.y < 0, nz = s.z < 0;
        // A component flips when the other two axes differ in sign. Scale (-1, 1, 1) negates y and
        // z, (-1, -1, 1) negates x and y, and three negative axes change nothing.
        if (ny != nz)
            q.x = -q.x;
        if (nx != nz)
            q.y = -q.y;
        if (nx != ny)
            q.z = -q.z;
        q = MultiplyQuaternions(l[c].rotation, q);
    }
    out = q;
}

SkeletonMatrixPose* CreateSkeletonMatrixPose(const Skeleton& skeleton, BlobAllocator& allocator)
{
    return CreateSkeletonMatrixPose(skeleton.nodeCount, allocator);
}

Skeleton* CreateSkeleton(uint32_t nodeCount, uint32_t axesCount, BlobAllocator& allocator)
{
    void* header = allocator.Allocate(uint32_t(sizeof(Skeleton)), 4);
    if (!header)
        return nullptr;
    Skeleton* skeleton = new (header) Skeleton();
    // Finds what to release from the pointers already set, so an array has to be stored in the
    // skeleton as soon as it is allocated, before the next step that can fail.
    const auto fail = [&]()
    {
        if (skeleton->axes.Get())
            allocator.Deallocate(skeleton->axes.Get());
        if (skeleton->ids.Get())
            allocator.Deallocate(skeleton->ids.Get());
        if (skeleton->nodes.Get())
            allocator.Deallocate(skeleton->nodes.Get());
        allocator.Deallocate(skeleton);
        return nullptr;
    };
    if (nodeCount)
    {
        // The allocator takes a 32-bit size, so the product is checked in 64 bits first. With
        // records of 16 bytes, for instance, 2^28 nodes would wrap to a request for 0 bytes.
        if (uint64_t(nodeCount) * sizeof(SkeletonNode) > UINT32_MAX)
            return fail();
        void* nodes = allocator.Allocate(uint32_t(nodeCount * sizeof(SkeletonNode)), 4);
        if (!nodes)
            return fail();
        skeleton->nodes.Set(static_cast<SkeletonNode*>(nodes));
        for (uint32_t i = 0; i < nodeCount; ++i)
            new (static_cast<SkeletonNode*>(nodes) + i) SkeletonNode();
        void* ids = allocator.Allocate(uint32_t(nodeCount * sizeof(uint32_t)), 4);
        if (!ids)
            return fail();
        skeleton->ids.Set(static_cast<uint32_t*>(ids));
        std::memset(ids, 0, size_t(nodeCount) * 4);
    }
    // Set once the arrays are filled, so the count does not promise nodes that are not there yet.
    skeleton->nodeCount = nodeCount;
    if (axesCount)
    {
        if (uint64_t(axesCount) * sizeof(SkeletonAxes) > UINT32_MAX)
            return fail();
        void* axes = allocator.Allocate(uint32_t(axesCount * sizeof(SkeletonAxes)), 16);
        if (!axes)
            return fail();
        skeleton->axes.Set(static_cast<SkeletonAxes*>(axes));
        for (uint32_t i = 0; i < axesCount; ++i)
            new (static_cast<SkeletonAxes*>(axes) + i) SkeletonAxes();
    }
    skeleton->axesCount = axesCount;
    return skeleton;
}
