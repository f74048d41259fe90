/*
 * Gives newly spawned particles a start position and direction on the emitter's shape, four lanes
 * at a time. PlaceNewParticles clamps the settings, then picks from a table the loop compiled for
 * the shape's type; mesh types branch off to PlaceOnMesh before that. Each round draws a sample in
 * shape space and passes it to ShapeFinalStep, which bends, scales and rotates it into the
 * particle arrays. That step takes the speed from the stored velocity and adds to the stored
 * position, so both must be filled in before placement.
 */
#include "particles/modules/EmitterShapeModule.h"

#include "gfx/mesh/Mesh.h"
#include "particles/lanes/LaneWriters.h"
#include "particles/modules/EmitterShapeSampling.h"
#include "particles/modules/RandomValues.h"
#include "particles/store/ParticleArrays.h"
#include "particles/store/ParticleSystemState.h"

#include <algorithm>
#include <array>
#include <utility>
#include <cmath>

namespace
{

constexpr float kDegreesToRadians = 0.0174532925f;

bool IsMeshShape(int32_t type)
{
    return type == kShapeMeshAsset || type == kShapeRigidRenderer || type == kShapeSkinnedRenderer;
}

bool IsConeShape(int32_t type)
{
    return type == kShapeCone || type == kShapeConeShell || type == kShapeConeVolume ||
           type == kShapeConeVolumeShell;
}

bool IsBoxShape(int32_t type)
{
    return type == kShapeBox || type == kShapeBoxShell || type == kShapeBoxEdge;
}

float Clamp01(float v)
{
    // std::clamp returns a NaN unchanged, so the limits pass their values through PositiveOrZero
    // first.
    return std::clamp(v, 0.0f, 1.0f);
}

// Positive values stay, everything else (NaN included) becomes 0.
float PositiveOrZero(float v)
{
    return v > 0.0f ? v : 0.0f;
}

// A position and a start direction per lane, in the shape's own space, and
// whether the random direction step bends the direction.
struct ShapeSample
{
    Lanes3 position;
    Lanes3 direction;
    // False where the sample has already used the random amount itself.
    bool bendsByRandomDirection;
};

// The clamped settings in the form the sampling needs: the cone angle as sine and cosine, the arc
// in radians and the box as half extents.
struct ShapeParameters
{
    int32_t type;
    float radius, sine, cosine, length, arc, randomAmount;
    Vector3 halfBox;
};

__m128 Set(float v)
{
    return _mm_set1_ps(v);
}

// The disc point p, or its rim point u, moved towards a second disc point by
// the random amount: the cones' direction source.
Lanes3 ConeDirection(Random4& random, const ShapeParameters& s, __m128 qx, __m128 qy)
{
    // At zero the second disc point is not drawn at all, so switching the amount on also shifts
    // every later draw from the generator.
    if (s.randomAmount > 0.0f)
    {
        __m128 px, py;
        RandomPointInDisc(random, kShapeInnerBound, px, py);
        const __m128 m = Set(s.randomAmount);
        qx = _mm_add_ps(qx, _mm_mul_ps(_mm_sub_ps(px, qx), m));
        qy = _mm_add_ps(qy, _mm_mul_ps(_mm_sub_ps(py, qy), m));
    }
    // A rim point gives the full cone angle and the centre gives straight ahead: at 30 degrees (1,
    // 0) becomes (0.5, 0, 0.866). Points in between come out shorter than 1 and are normalised by
    // the final step.
    return {_mm_mul_ps(Set(s.sine), qx), _mm_mul_ps(Set(s.sine), qy), Set(s.cosine)};
}

// The rim point of the circle draw, normalised; a zero point stays zero.
void RimPoint(Random4& random, __m128& ux, __m128& uy)
{
    RandomCirclePoint(random, ux, uy);
    const __m128 len2 = _mm_add_ps(_mm_mul_ps(ux, ux), _mm_mul_ps(uy, uy));
    const __m128 nonZero = _mm_cmpgt_ps(len2, _mm_setzero_ps());
    const __m128 inv = _mm_div_ps(Set(1.0f), _mm_sqrt_ps(_mm_max_ps(len2, Set(1.0e-30f))));
    ux = _mm_and_ps(_mm_mul_ps(ux, inv), nonZero);
    uy = _mm_and_ps(_mm_mul_ps(uy, inv), nonZero);
}

// A point of the unit disc, or of its rim for the shells.
void DiscOrRimPoint(Random4& random, bool rim, __m128& x, __m128& y)
{
    if (rim)
        RimPoint(random, x, y);
    else
        RandomPointInDisc(random, kShapeInnerBound, x, y);
}

// Base point b moved by length x a fresh draw along the normalised direction.
Lanes3 AlongDirection(Random4& random, const Lanes3& base, const Lanes3& direction, float length)
{
    const __m128 travel = _mm_mul_ps(Set(length), random.NextFloat());
    return Add(base, Scale(Unit(direction), travel));
}

// The type is a constant of each placement loop: the choice is made once per call.
template <int32_t Type> ShapeSample SampleShape(Random4& random, const ShapeParameters& s)
{
    const __m128 zero = _mm_setzero_ps();
    const __m128 r = Set(s.radius);
    ShapeSample out{};
    out.bendsByRandomDirection = true;
    switch (Type)
    {
    case kShapeSphere:
    case kShapeHemisphere:
    case kShapeSphereShell:
    case kShapeHemisphereShell:
    {
        const bool shell = Type == kShapeSphereShell || Type == kShapeHemisphereShell;
        Lanes3 v = shell ? RandomUnitVector(random) : RandomPointInBall(random, kShapeInnerBound);
        // Clearing the sign bit mirrors the lower half upwards, so z = -0.3 becomes 0.3 and no
        // draw has to be rejected.
        if (Type == kShapeHemisphere || Type == kShapeHemisphereShell)
            v.z = _mm_and_ps(v.z, _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF)));
        out.position = Scale(v, r);
        // The unscaled point doubles as the outward direction; the final step normalises it.
        out.direction = v;
        break;
    }
    case kShapeCone:
    case kShapeConeShell:
    {
        __m128 px, py;
        DiscOrRimPoint(random, Type == kShapeConeShell || Type == kShapeConeVolumeShell, px, py);
        out.position = {_mm_mul_ps(px, r), _mm_mul_ps(py, r), zero};
        out.direction = ConeDirection(random, s, px, py);
        // ConeDirection has already mixed in the random amount. Bending again in the final step
        // would apply it twice and could push directions out of the cone.
        out.bendsByRandomDirection = false;
        break;
    }
    case kShapeConeVolume:
    case kShapeConeVolumeShell:
    {
        __m128 px, py;
        DiscOrRimPoint(random, Type == kShapeConeShell || Type == kShapeConeVolumeShell, px, py);
        // Unlike the flat cones, the direction here ignores the random amount, because the
        // particle's place inside the volume is found along it. The final step bends the direction
        // afterwards, leaving the position where it is.
        out.direction = {_mm_mul_ps(Set(s.sine), px), _mm_mul_ps(Set(s.sine), py), Set(s.cosine)};
        const Lanes3 base{_mm_mul_ps(px, r), _mm_mul_ps(py, r), zero};
        out.position = AlongDirection(random, base, out.direction, s.length);
        break;
    }
    case kShapeBox:
    case kShapeBoxShell:
    case kShapeBoxEdge:
    {
        Lanes3 p = RandomPointInBox(random, s.halfBox);
        if (Type != kShapeBox)
        {
            alignas(16) float c[3][4];
            _mm_store_ps(c[0], p.x);
            _mm_store_ps(c[1], p.y);
            _mm_store_ps(c[2], p.z);
            const float half[3] = {s.halfBox.x, s.halfBox.y, s.halfBox.z};
            int32_t axes[4];
            // One axis is drawn per lane without regard to the box's proportions, so a narrow face
            // can fill more densely than a wide one.
            RandomIntegers(random, 0, 3, axes);
            for (int lane = 0; lane < 4; ++lane)
                for (int a = 0; a < 3; ++a)
                {
                    // A shell puts the drawn axis on its face, an edge the two others.
                    const bool onFace = (a == axes[lane]) == (Type == kShapeBoxShell);
                    // Keeps the side the point was drawn on: with a half extent of 0.5, -0.2 moves
                    // to -0.5. If axis 1 was drawn, a shell moves only y, while an edge moves x
                    // and z and leaves y free along the edge.
                    if (onFace)
                        c[a][lane] = std::copysign(half[a], c[a][lane]);
                }
            p = {_mm_load_ps(c[0]), _mm_load_ps(c[1]), _mm_load_ps(c[2])};
        }
        out.position = p;
        out.direction = {zero, zero, Set(1.0f)};
        break;
    }
    case kShapeCircle:
    case kShapeCircleEdge:
    {
        // Measured from +x towards +y.
        const __m128 one = Set(1.0f);
        const __m128 theta = _mm_mul_ps(Set(s.arc), _mm_sub_ps(one, random.NextFloat()));
        __m128 sine, cosine;
        SinCos(theta, sine, cosine);
        __m128 rho = r;
        if (Type == kShapeCircle)
        {
            const __m128 r2 = random.NextFloat();
            // The distance is linear in the draw, without a square root, so evenly spread draws
            // put particles closer together near the centre.
            rho = _mm_add_ps(_mm_mul_ps(r, _mm_sub_ps(one, r2)), _mm_mul_ps(Set(kShapeInnerBound), r2));
        }
        out.position = {_mm_mul_ps(rho, cosine), _mm_mul_ps(rho, sine), zero};
        // Points outwards from the centre; a point at the centre itself takes the final step's
        // fallback direction.
        out.direction = out.position;
        break;
    }
    case kShapeLine:
    {
        const __m128 r1 = random.NextFloat();
        // Equals radius × (1 - 2 × draw), which spans both sides of the centre: radius 2 and a
        // draw of 0.25 give x = 1.
        const __m128 x = _mm_mul_ps(r, _mm_sub_ps(_mm_sub_ps(Set(1.0f), r1), r1));
        out.position = {x, zero, zero};
        out.direction = {zero, Set(1.0f), zero};
        break;
    }
    // The table instantiates this function for every type number, the mesh types included, so a
    // type without a case still needs a defined sample.
    default:
        out.position = {zero, zero, zero};
        out.direction = {zero, zero, Set(1.0f)};
        break;
    }
    return out;
}

// v normalised; lanes not above the epsilon take the fallback.
Lanes3 UnitOr(const Lanes3& v, const Vector3& fallback)
{
    const __m128 len2 = Dot(v, v);
    // The epsilon is compared with the squared length. A NaN length fails the comparison too and
    // takes the fallback.
    const __m128 ok = _mm_cmpgt_ps(len2, Set(kShapeDirectionEpsilon));
    const __m128 inv = _mm_div_ps(Set(1.0f), _mm_sqrt_ps(_mm_max_ps(len2, Set(kShapeDirectionEpsilon))));
    return Select(ok, Scale(v, inv), Broadcast(fallback));
}

Lanes3 Lerp(const Lanes3& a, const Lanes3& b, float t)
{
    return Add(a, Scale(Sub(b, a), Set(t)));
}

Lanes3 Load3(const ParticleFloatChannel& x, const ParticleFloatChannel& y, const ParticleFloatChannel& z,
             uint32_t i)
{
    // Unaligned, because a batch starts at whatever index its first new particle has, not at a
    // multiple of four.
    return {_mm_loadu_ps(x.data() + i), _mm_loadu_ps(y.data() + i), _mm_loadu_ps(z.data() + i)};
}

void Store3(ParticleFloatChannel& x, ParticleFloatChannel& y, ParticleFloatChannel& z, uint32_t i,
            const Lanes3& v)
{
    _mm_storeu_ps(x.data() + i, v.x);
    _mm_storeu_ps(y.data() + i, v.y);
    _mm_storeu_ps(z.data() + i, v.z);
}

// M v for the three axis columns of M.
Lanes3 Rotate(const Lanes3 (&m)[3], const Lanes3& v)
{
    return Add(Add(Scale(m[0], v.x), Scale(m[1], v.y)), Scale(m[2], v.z));
}

} // namespace

namespace
{

template <int32_t Type>
void PlaceLoop(Random4& generator, const ShapeParameters& shape, const ShapeFinalStep& finalStep, uint32_t first,
               uint32_t end)
{
    // The last round still handles four lanes: first 5 and end 7 touch slots 5 to 8. The arrays
    // need room for up to three slots past end.
    for (uint32_t i = first; i < end; i += 4)
    {
        const ShapeSample sample = SampleShape<Type>(generator, shape);
        finalStep.Apply(generator, i, sample.position, sample.direction, sample.bendsByRandomDirection);
    }
}

using PlaceLoopFunction = void (*)(Random4&, const ShapeParameters&, const ShapeFinalStep&, uint32_t, uint32_t);

template <size_t... I> constexpr auto MakePlaceLoops(std::index_sequence<I...>)
{
    return std::array<PlaceLoopFunction, sizeof...(I)>{&PlaceLoop<int32_t(I)>...};
}

// Indexed by the clamped type; the mesh types never reach it.
constexpr auto kPlaceLoops = MakePlaceLoops(std::make_index_sequence<kEmitterShapeTypeCount>());

} // namespace

// The one place where the shape limits are defined: Validate writes them back to the fields, while
// placement applies them to a copy.
ShapeLimits ClampShapeLimits(const EmitterShapeModule& m)
{
    ShapeLimits l;
    // The result indexes the placement table, so it has to stay below the type count.
    l.type = std::clamp(m.type, 0, kEmitterShapeTypeCount - 1);
    l.meshPlacement = std::clamp(m.meshPlacement, 0, kShapeMeshPlacementLast);
    l.angle = std::clamp(PositiveOrZero(m.angle), 0.0f, kMaxShapeConeAngle);
    // A NaN radius fails the comparison and takes the minimum as well.
    l.radius = m.radius > kShapeRadiusThreshold ? m.radius : kShapeMinRadius;
    l.length = PositiveOrZero(m.length);
    l.boxSize = Vector3(PositiveOrZero(m.boxSize.x), PositiveOrZero(m.boxSize.y), PositiveOrZero(m.boxSize.z));
    l.arc = std::clamp(PositiveOrZero(m.arc), 0.0f, kShapeFullArc);
    l.randomDirectionAmount = Clamp01(PositiveOrZero(m.randomDirectionAmount));
    l.spherizeAmount = Clamp01(PositiveOrZero(m.spherizeAmount));
    return l;
}

// Gathers what stays the same for a whole batch. Aligning and axis writing are decided here, each
// only when the store reports the matching data, so that Apply does not touch channels that are
// not in use.
ShapeFinalStep::ShapeFinalStep(const ShapeLimits& limits, const EmitterShapeModule& module,
                               ParticleArrays& store, const Matrix4x4& emitMatrix, const Vector3& shapeScale,
                               bool shapeSetsAxis)
    : particles(store), scale(shapeScale), randomAmount(limits.randomDirectionAmount),
      spherize(limits.spherizeAmount), align(store.has3DRotation && module.alignToDirection),
      axis(store.hasAxis && shapeSetsAxis)
{
    // Only the three axes are taken, so a translation in the matrix has no effect on the
    // placement.
    matrix[0] = Broadcast(emitMatrix.GetAxis(0));
    matrix[1] = Broadcast(emitMatrix.GetAxis(1));
    matrix[2] = Broadcast(emitMatrix.GetAxis(2));
}

void ShapeFinalStep::Apply(Random4& generator, uint32_t i, Lanes3 p, const Lanes3& direction, bool bends) const
{
    const Vector3 kOutward(1.0f, 0.0f, 0.0f);
    const __m128 eps = Set(kShapeDirectionEpsilon);
    const float m = randomAmount, h = spherize;
    Lanes3 d = UnitOr(direction, kOutward);
    // The blend is not normalised again, so it also changes the speed: halfway between two
    // perpendicular directions the length is about 0.707, and a speed of 10 becomes about 7.07.
    if (bends && m > 0.0f)
        d = Lerp(d, RandomUnitVector(generator), m);
    // Pulls the direction towards the line from the shape's centre to the point. This comes before
    // the scaling below, so the shape's scale does not influence the direction.
    if (h > 0.0f)
        d = Lerp(d, UnitOr(p, kOutward), h);
    p = {_mm_mul_ps(p.x, Set(scale.x)), _mm_mul_ps(p.y, Set(scale.y)), _mm_mul_ps(p.z, Set(scale.z))};

    const Lanes3 velocity = Load3(particles.velocityX, particles.velocityY, particles.velocityZ, i);
    // Only the length of the stored velocity survives: (3, 4, 0) gives a speed of 5 along the new
    // direction. A negative start speed would therefore count as positive here.
    const __m128 speed = _mm_sqrt_ps(Dot(velocity, velocity));
    Store3(particles.velocityX, particles.velocityY, particles.velocityZ, i, Rotate(matrix, Scale(d, speed)));
    const Lanes3 position = Load3(particles.positionX, particles.positionY, particles.positionZ, i);
    // Added to what is already stored, so an offset given to the particle before placement is
    // kept.
    Store3(particles.positionX, particles.positionY, particles.positionZ, i, Add(position, Rotate(matrix, p)));
    if (align)
    {
        // The unit horizontal vector (0, 1, 0) x d; straight up or down
        // takes (1, 0, 0) x d unnormalised.
        const __m128 h2 = _mm_add_ps(_mm_mul_ps(d.x, d.x), _mm_mul_ps(d.z, d.z));
        const __m128 flat = _mm_cmple_ps(h2, eps);
        const __m128 invH = _mm_div_ps(Set(1.0f), _mm_sqrt_ps(_mm_max_ps(h2, eps)));
        const __m128 zero = _mm_setzero_ps();
        const __m128 rx = Select(flat, zero, _mm_mul_ps(d.z, invH));
        const __m128 rz = Select(flat, d.y, _mm_mul_ps(_mm_sub_ps(zero, d.x), invH));
        // The second argument works out to the horizontal length of d: for (0.6, 0.8, 0) it is
        // 0.6, and the pitch is the angle of (-0.8, 0.6), about -53 degrees. For (1, 0, 0) the
        // pitch is 0 and the yaw a quarter turn.
        const __m128 pitch =
            Atan2Lanes(_mm_sub_ps(zero, d.y), _mm_sub_ps(_mm_mul_ps(d.z, rx), _mm_mul_ps(d.x, rz)));
        const __m128 yaw = Atan2Lanes(_mm_sub_ps(zero, rz), _mm_sub_ps(zero, rx));
        // The angles are added, so a start rotation already stored stays in effect on top of the
        // alignment.
        _mm_storeu_ps(particles.rotationX.data() + i, _mm_add_ps(_mm_loadu_ps(particles.rotationX.data() + i), pitch));
        _mm_storeu_ps(particles.rotationY.data() + i, _mm_add_ps(_mm_loadu_ps(particles.rotationY.data() + i), yaw));
    }
    if (axis)
    {
        // Takes the bent direction and the scaled point, both still in shape space before the emit
        // matrix.
        const Lanes3 a = RotationAxisFor(d, p);
        StoreVector4x3(particles.axisX.data() + i, particles.axisY.data() + i, particles.axisZ.data() + i, a.x,
                       a.y, a.z);
    }
}

EmitterShapeModule::EmitterShapeModule() : ParticleModule(false)
{
    // Gives the generator a defined state before Prepare brings the real seed; Reset does not
    // assign it.
    random.Seed(0);
    Reset();
}

void EmitterShapeModule::Reset()
{
    ReleaseMeshData();
    // The constructor ends with this function, so a new module starts enabled although the base is
    // built with false.
    enabled = true;
    type = kShapeCone;
    radius = 1.0f;
    angle = kDefaultShapeConeAngle;
    length = kDefaultShapeConeLength;
    boxSize = Vector3(1.0f, 1.0f, 1.0f);
    arc = kShapeFullArc;
    meshPlacement = 0;
    meshSection = 0;
    normalOffset = 0.0f;
    meshScale = 1.0f;
    totalArea = 0.0f;
    resolvedMesh = nullptr;
    meshBounds = kDefaultShapeMeshBounds;
    randomDirectionAmount = 0.0f;
    spherizeAmount = 0.0f;
    alignToDirection = false;
    singleSection = false;
    useMeshColors = true;
    swapColorChannels = false;
}

void EmitterShapeModule::Validate()
{
    const ShapeLimits l = ClampShapeLimits(*this);
    type = l.type;
    meshPlacement = l.meshPlacement;
    angle = l.angle;
    radius = l.radius;
    length = l.length;
    boxSize = l.boxSize;
    arc = l.arc;
    randomDirectionAmount = l.randomDirectionAmount;
    spherizeAmount = l.spherizeAmount;
    // The section can be limited only while a mesh is resolved. The inner maximum keeps the upper
    // bound at 0 for a mesh without sections, since std::clamp requires the bounds to be in order.
    if (resolvedMesh)
        meshSection = std::clamp(meshSection, 0, std::max(int32_t(resolvedMesh->GetSectionCount()) - 1, 0));
}

void EmitterShapeModule::Prepare(uint32_t seed)
{
    meshListNode.Unlink();
    ResolveMeshSource();
    SeedRandom(seed);
}

// Builds the box of the start positions for the type, scales it, then extends it by the velocities
// the shape can give. The position box and the direction range are chosen separately and have to
// follow SampleShape: a change to a shape's sampling needs the same change here.
void EmitterShapeModule::GetEmissionBounds(const Vector3& emitterScale, float minSpeed, float maxSpeed,
                                           Vector3& outMin, Vector3& outMax) const
{
    const float r = radius;
    const float a = angle * kDegreesToRadians;
    Vector3 lo(-r, -r, -r), hi(r, r, r);
    switch (type)
    {
    case kShapeHemisphere:
    case kShapeHemisphereShell:
        lo.z = 0.0f;
        break;
    case kShapeCone:
    case kShapeConeShell:
    case kShapeCircle:
    case kShapeCircleEdge:
        // The flat cones and circles start on the disc at z = 0; their spread comes in through the
        // direction range further down.
        lo.z = hi.z = 0.0f;
        break;
    case kShapeConeVolume:
    case kShapeConeVolumeShell:
    {
        // The side reach is the base radius plus the sideways travel over the full length. Angle
        // 30, length 5 and radius 1 give 0.5 × 5 + 1 = 3.5, with the top at about 4.33.
        const float reach = std::sin(a) * length + r;
        lo = Vector3(-reach, -reach, 0.0f);
        hi = Vector3(reach, reach, std::cos(a) * length);
        break;
    }
    case kShapeLine:
        lo.y = lo.z = hi.y = hi.z = 0.0f;
        break;
    case kShapeMeshAsset:
    case kShapeRigidRenderer:
    case kShapeSkinnedRenderer:
        lo = meshBounds.GetMin();
        hi = meshBounds.GetMax();
        break;
    case kShapeBox:
    case kShapeBoxShell:
    case kShapeBoxEdge:
        hi = boxSize * 0.5f;
        lo = -hi;
        break;
    default:
        break;
    }
    lo = Scale(lo, emitterScale);
    hi = Scale(hi, emitterScale);
    // A scale below zero swaps the corners of an axis.
    outMin = Vector3(std::min(lo.x, hi.x), std::min(lo.y, hi.y), std::min(lo.z, hi.z));
    outMax = Vector3(std::max(lo.x, hi.x), std::max(lo.y, hi.y), std::max(lo.z, hi.z));

    Vector3 dmin(-1.0f, -1.0f, -1.0f), dmax(1.0f, 1.0f, 1.0f);
    // Bent directions can point anywhere, so the full -1..1 range stays. The two flat cones are
    // left out because their random amount only picks another direction inside the cone.
    if (randomDirectionAmount > 0.0f && type != kShapeCone && type != kShapeConeShell)
    {
        minSpeed = std::fabs(minSpeed);
        maxSpeed = std::fabs(maxSpeed);
    }
    else if (type == kShapeHemisphere || type == kShapeHemisphereShell)
        dmin.z = 0.0f;
    else if (IsConeShape(type))
    {
        const float s = std::sin(a);
        dmin = Vector3(-s, -s, 0.0f);
        dmax = Vector3(s, s, 1.0f);
    }
    else if (IsBoxShape(type))
        dmin = dmax = Vector3(0.0f, 0.0f, 1.0f);
    else if (type == kShapeLine)
        dmin = dmax = Vector3(0.0f, 1.0f, 0.0f);

    // Copies of the unextended box: grow changes outMin and outMax, and the second corner must not
    // start from a box the first has already enlarged.
    const Vector3 min0 = outMin, max0 = outMax;
    auto grow = [&](const Vector3& p)
    {
        outMin = Vector3(std::min(outMin.x, p.x), std::min(outMin.y, p.y), std::min(outMin.z, p.z));
        outMax = Vector3(std::max(outMax.x, p.x), std::max(outMax.y, p.y), std::max(outMax.z, p.z));
    };
    // Each point is tested against both ends because a negative speed turns the offset around: for
    // a line, +y times -3 has to lower the minimum.
    grow(min0 + dmin * maxSpeed);
    grow(max0 + dmax * maxSpeed);
    grow(dmin * minSpeed);
    grow(dmax * minSpeed);
}

void EmitterShapeModule::PlaceNewParticles(const PlaybackModule& /*playback*/, ParticleSystemState& state,
                                           ParticleArrays& particles, const Matrix4x4& emitMatrix,
                                           uint32_t first, uint32_t end, float /*playbackTime*/,
                                           bool shapeSetsAxis)
{
    if (first >= end)
        return;
    if (IsMeshShape(type))
    {
        // Mesh placement receives the module's fields unclamped and the same batch range, and does
        // not go through the table below.
        PlaceOnMesh(particles, emitMatrix, state.shapeScale, first, end, shapeSetsAxis);
        return;
    }
    // Script and animated writes are stored as written; every use keeps them
    // inside the limits Validate keeps.
    const ShapeLimits limits = ClampShapeLimits(*this);
    const float a = limits.angle * kDegreesToRadians;
    const ShapeParameters shape{limits.type,
                                limits.radius,
                                std::sin(a),
                                std::cos(a),
                                limits.length,
                                limits.arc * kDegreesToRadians,
                                limits.randomDirectionAmount,
                                limits.boxSize * 0.5f};
    const ShapeFinalStep finalStep(limits, *this, particles, emitMatrix, state.shapeScale, shapeSetsAxis);
    // The loops draw from a local generator loaded from the module's random state.
    Random4 generator = LoadGenerator(random);
    kPlaceLoops[shape.type](generator, shape, finalStep, first, end);
    // Writing the state back lets the next batch continue the sequence; without it each batch
    // would repeat the same draws.
    StoreGenerator(generator, random);
}
