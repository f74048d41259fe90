/*
 * Turns particles into quad vertices four at a time with SSE and writes them, interleaved,
 * straight into the caller's buffer. ParticleQuadKernel picks the sorted or unsorted form of
 * RunQuadKernel, which broadcasts the matrices, limits and sheet layout once, then loads, sizes
 * and orients each block of four particles and derives corners, normals and texture coordinates
 * from them. Mode, shape, rotation and write path are template arguments, so an instantiation
 * carries its own branch of the geometry code. The vertex layout comes from the stream mask at run
 * time, so GetQuadVertexWords and the writes at the end of the loop must agree on which fields
 * exist and how long they are.
 */
#include "particles/kernels/ParticleQuadKernel.h"

#include "core/log/LogMessage.h"
#include "math/Matrix3x3.h"
#include "particles/kernels/ParticleKernelConstants.h"
#include "particles/kernels/QuadLaneMath.h"
#include "particles/lanes/LaneWriters.h"
#include "particles/lanes/Random4.h"

#include <bit>
#include <cstdio>
#include <cstring>

// Adds up the 32-bit words of one vertex: three for the position, which has no flag, then the size
// of each requested stream. Normal, colour and UV give 3 + 3 + 1 + 2 = 9; all streams together
// give 44, the value of kMaxQuadVertexWords. RunQuadKernel advances its output by four times this
// sum per particle, so a stream added or resized here must change in the general write path and in
// that constant too.
uint32_t GetQuadVertexWords(uint32_t streams)
{
    uint32_t words = 3;
    words += (streams & kVertexStreamNormal) ? 3 : 0;
    words += (streams & kVertexStreamColor) ? 1 : 0;
    words += (streams & kVertexStreamUV) ? 2 : 0;
    words += (streams & kVertexStreamUVNextAndBlend) ? 4 : 0;
    words += (streams & kVertexStreamCenter) ? 4 : 0;
    words += (streams & kVertexStreamSize) ? 3 : 0;
    words += (streams & kVertexStreamRotation) ? 3 : 0;
    words += (streams & kVertexStreamVelocity) ? 3 : 0;
    words += (streams & kVertexStreamAgeAndLifetime) ? 2 : 0;
    words += (streams & kVertexStreamCustomData1) ? 4 : 0;
    words += (streams & kVertexStreamCustomData2) ? 4 : 0;
    words += (streams & kVertexStreamRandomValues) ? 4 : 0;
    words += (streams & kVertexStreamTangent) ? 4 : 0;
    return words;
}

namespace {

// A packed colour's four bytes as the one word a vertex stores.
inline uint32_t ColorWord(const PackedColor& color)
{
    // The copy through memcpy keeps the bytes in memory order and avoids reading the colour
    // through a pointer of another type.
    uint32_t word;
    std::memcpy(&word, &color, sizeof(word));
    return word;
}

// Every stream present.
constexpr uint32_t kMaxQuadVertexWords = 44;

// One four-word vector per lane.
struct LaneVectors
{
    // lane[i] holds the four components of particle i in the block, ready to be stored with one
    // unaligned write.
    __m128 lane[4];
};

// Components (rows of four lanes) to lanes (rows of four components).
LaneVectors Transpose(__m128 a, __m128 b, __m128 c, __m128 d)
{
    // The macro rewrites its arguments in place; they are by-value copies here, so the caller's
    // vectors stay as they were.
    _MM_TRANSPOSE4_PS(a, b, c, d);
    return {{a, b, c, d}};
}

// True for the kinds that also load X and Y angles; the others turn by the Z angle at most.
constexpr bool IsRotation3D(RotationKind kind)
{
    return kind == RotationKind::Angle3D || kind == RotationKind::SharedAngle3D;
}
// True for the kinds where the angles of particle 0 turn the whole system. That turn is folded
// into the axis matrix before the loop, so the loop has no per-particle turn for them.
constexpr bool IsSharedRotation(RotationKind kind)
{
    return kind == RotationKind::SharedAngle || kind == RotationKind::SharedAngle3D;
}

// The columns of a 3x3 matrix, each broadcast.
struct AxisLanes
{
    // The axes may hold one frame repeated in all four lanes, or four different frames once
    // TurnByAngle, TurnByEuler or the facing code has made one per particle.
    Lanes3 right, up, third;
};

AxisLanes BroadcastAxes(const Matrix3x3& m)
{
    return {Broadcast(m.GetColumn(0)), Broadcast(m.GetColumn(1)), Broadcast(m.GetColumn(2))};
}

// [right, up, third] x the rotation Ry(-y) Rx(-x) Rz(-z) of each lane.
AxisLanes TurnByEuler(const AxisLanes& axes, __m128 ax, __m128 ay, __m128 az)
{
    __m128 sx, cx, sy, cy, sz, cz;
    // The angles arrive unnegated. Sine is odd and cosine even, so flipping the three sines below
    // is the same as negating the angles, which is how the shared rotation does it before its call
    // to EulerToMatrix3x3. Both ways must keep the same sign or a shared and a per-particle
    // rotation would turn in opposite directions.
    SinCos(ax, sx, cx);
    SinCos(ay, sy, cy);
    SinCos(az, sz, cz);
    const __m128 zero = _mm_setzero_ps();
    sx = _mm_sub_ps(zero, sx);
    sy = _mm_sub_ps(zero, sy);
    sz = _mm_sub_ps(zero, sz);
    // The terms of EulerToMatrix3x3, element (row, column).
    const __m128 e00 = _mm_add_ps(_mm_mul_ps(cy, cz), _mm_mul_ps(_mm_mul_ps(sy, sx), sz));
    const __m128 e01 = _mm_add_ps(_mm_sub_ps(zero, _mm_mul_ps(cy, sz)), _mm_mul_ps(_mm_mul_ps(sy, sx), cz));
    const __m128 e02 = _mm_mul_ps(sy, cx);
    const __m128 e10 = _mm_mul_ps(cx, sz);
    const __m128 e11 = _mm_mul_ps(cx, cz);
    const __m128 e12 = _mm_sub_ps(zero, sx);
    const __m128 e20 = _mm_add_ps(_mm_sub_ps(zero, _mm_mul_ps(sy, cz)), _mm_mul_ps(_mm_mul_ps(cy, sx), sz));
    const __m128 e21 = _mm_add_ps(_mm_mul_ps(sy, sz), _mm_mul_ps(_mm_mul_ps(cy, sx), cz));
    const __m128 e22 = _mm_mul_ps(cy, cx);
    // One column of the product: the old axes weighted by the three elements of a rotation column.
    // With X and Y angles of 0 the first column is (c, -s, 0), so right becomes right * c - up *
    // s, the same as in TurnByAngle.
    auto column = [&](__m128 r, __m128 u, __m128 t) {
        return Add(Add(Scale(axes.right, r), Scale(axes.up, u)), Scale(axes.third, t));
    };
    return {column(e00, e10, e20), column(e01, e11, e21), column(e02, e12, e22)};
}

// right and up turned about the third axis by the lane's angle.
AxisLanes TurnByAngle(const AxisLanes& axes, __m128 angle)
{
    __m128 s, c;
    SinCos(angle, s, c);
    // A positive angle turns the quad from up towards right: at 90 degrees, s = 1 and c = 0, so
    // right becomes -up and up becomes the old right. The third axis is the axis of the turn and
    // stays.
    return {Sub(Scale(axes.right, c), Scale(axes.up, s)), Add(Scale(axes.right, s), Scale(axes.up, c)), axes.third};
}

// Row and column of a sheet frame, with float arithmetic only: the row through
// the refined reciprocal of the tiles across, then put right where the
// reciprocal's last bit moved it across a row boundary.
void SplitFrame(__m128 frame, __m128 tilesAcross, __m128 reciprocal, __m128& row, __m128& column)
{
    // Frame 7 on a sheet 4 tiles across gives floor(1.75) = row 1 and column 7 - 4 = 3.
    row = Floor(_mm_mul_ps(frame, reciprocal));
    column = _mm_sub_ps(frame, _mm_mul_ps(row, tilesAcross));
    const __m128 one = _mm_set1_ps(1.0f);
    // Covers a product that fell just short of a whole number. Frame 3 with 3 tiles across may
    // give 0.9999999, so row 0 and column 3; the column is not below 3, so the row goes up to 1
    // and the column back to 0.
    const __m128 over = _mm_cmpge_ps(column, tilesAcross);
    row = _mm_add_ps(row, _mm_and_ps(over, one));
    column = _mm_sub_ps(column, _mm_and_ps(over, tilesAcross));
    // The opposite case, where the product was rounded up into the next row and left a negative
    // column. The masks are all ones or all zeros, so ANDing them with a value adds either that
    // value or nothing, lane by lane.
    const __m128 under = _mm_cmplt_ps(column, _mm_setzero_ps());
    row = _mm_sub_ps(row, _mm_and_ps(under, one));
    column = _mm_add_ps(column, _mm_and_ps(under, tilesAcross));
}

// Corner blocks of a sheet rectangle: corner 0 (uMin, vMax), 1 (uMax, vMax),
// 2 (uMax, vMin), 3 (uMin, vMin); blocks of `components` four-lane values.
void StoreSheetCorners(float* blocks, uint32_t components, __m128 uMin, __m128 uMax, __m128 vMin, __m128 vMax)
{
    const __m128 u[4] = {uMin, uMax, uMax, uMin};
    const __m128 v[4] = {vMax, vMax, vMin, vMin};
    for (int corner = 0; corner < 4; ++corner)
    {
        // Each corner takes components * 4 floats, u for four lanes first and v for four lanes
        // next. With 4 components, corner 2 starts at float 32. Components past the second are
        // left untouched for the caller to fill, and the blocks must be 16-byte aligned.
        _mm_store_ps(blocks + corner * components * 4, u[corner]);
        _mm_store_ps(blocks + corner * components * 4 + 4, v[corner]);
    }
}

// Writes twelve floats, four x, four y, four z, so component k of a lane sits at 4 * k + lane: y
// of lane 2 is float 6. The block must be 16-byte aligned.
void StoreLanes(float* block, const Lanes3& v)
{
    _mm_store_ps(block, v.x);
    _mm_store_ps(block + 4, v.y);
    _mm_store_ps(block + 8, v.z);
}

// Keeps the bit pattern and converts nothing, so floats and packed colours can go through the same
// uint32_t output pointer.
uint32_t FloatWord(float value)
{
    return std::bit_cast<uint32_t>(value);
}

#ifndef NDEBUG
// Passed to LogMessage in the place of a line number, so the reported position stays the same when
// the code around it moves.
constexpr int kSortOrderCheckLine = 120;

// Every sort entry up to the padded count must name a particle.
bool SortOrderIsValid(const ParticleSortEntry* order, uint32_t count)
{
    // The kernel reads the order in whole blocks of four, so the entries used to fill up the last
    // block are checked as well: a count of 5 checks 8 entries. The order must therefore be
    // readable up to that padded length.
    const uint32_t padded = (count + 3) & ~3u;
    for (uint32_t slot = 0; slot < padded; ++slot)
    {
        // The sign is tested first, so the cast to unsigned only decides for indices that are not
        // negative. Padding entries must also name a particle below count, as their data is
        // gathered like that of the others.
        if (order[slot].index < 0 || uint32_t(order[slot].index) >= count)
        {
            char message[160];
            std::snprintf(message, sizeof(message),
                          "Particle quads: sort entry %u names particle %d of %u; no vertices written", slot,
                          order[slot].index, count);
            LogMessage(message, 0, __FILE__, kSortOrderCheckLine, 1);
            return false;
        }
    }
    return true;
}
#endif

// Does the work for one fixed combination of mode, shape, rotation, path and order. The count must
// not be 0. It runs in blocks of four and writes vertices for the filled-up lanes too, so the
// output needs room for the count rounded up to four: 5 particles of nine-word vertices take 8 * 4
// * 9 = 288 words. Without a sort order the particle and scratch arrays must be 16-byte aligned
// and readable up to that rounded count.
template <QuadKernelMode Mode, QuadShape Shape, RotationKind Rotation, QuadWritePath Path, bool Sorted>
void RunQuadKernel(uint32_t* out, const ParticleGeometryJob& job, const RenderModuleSet& modules,
                   const ParticleArrays& particles, const RenderValueBuffers& scratch,
                   const ParticleRendererSettings& settings)
{
    constexpr bool kFacing = Mode == QuadKernelMode::Facing;
    constexpr bool kStretched = Mode == QuadKernelMode::Stretched;
    constexpr bool kFixedAxis = Mode == QuadKernelMode::FixedAxis2 || Mode == QuadKernelMode::FixedAxis3;
    constexpr bool kOffset = Shape == QuadShape::Offset;
    constexpr bool k3D = IsRotation3D(Rotation);

    const uint32_t count = particles.GetCount();
    const uint32_t streams = settings.vertexStreams;
    const uint32_t flags = job.flags;

    // Sheet layout: tiles across as a float, at least 1 so that a damaged
    // layout word cannot divide by zero.
    float tilesAcrossValue = float(flags & kSheetTilesAcrossMask);
    if (tilesAcrossValue < 1.0f)
        tilesAcrossValue = 1.0f;
    const __m128 tilesAcross = _mm_set1_ps(tilesAcrossValue);
    // Computed once per call, so that finding a sheet row costs a multiplication per block and no
    // division. SplitFrame makes up for the rounding this brings.
    const __m128 reciprocalTiles = RefinedReciprocal(tilesAcross);
    const __m128 tileCount = _mm_set1_ps(job.tileCount);
    const __m128 tileWidth = _mm_set1_ps(job.tileWidth);
    const __m128 tileHeight = _mm_set1_ps(job.tileHeight);
    const __m128 sheetTop = _mm_set1_ps(float(kSheetTopV));

    // The axis matrix, its axes scaled with the scale's y and z crossed over.
    Matrix3x3 axisMatrix;
    // Billboards choose their frame by alignment: world axes, the system's own rotation or, for
    // any other value, the camera's axes. The other modes start from the camera's axes whatever
    // the alignment says.
    if constexpr (Mode == QuadKernelMode::Billboard)
    {
        if (settings.alignment == kParticleAlignWorld)
            axisMatrix.SetIdentity();
        else if (settings.alignment == kParticleAlignLocal)
            axisMatrix.FromMatrix4x4(job.systemRotation);
        else
            axisMatrix.FromMatrix4x4(job.viewToWorld);
    }
    else
        axisMatrix.FromMatrix4x4(job.viewToWorld);
    // The scale goes in before a shared rotation is multiplied on below. Facing is left out
    // because its frame is rebuilt for each particle from the camera and the particle's centre.
    if constexpr (!kFacing)
    {
        for (int c = 0; c < 3; ++c)
        {
            axisMatrix.Get(0, c) *= job.particleScale.x;
            axisMatrix.Get(1, c) *= job.particleScale.z;
            axisMatrix.Get(2, c) *= job.particleScale.y;
        }
    }
    if constexpr (IsSharedRotation(Rotation))
    {
        // Element 0 speaks for all particles, which is one reason the count must not be 0 here.
        // The angles are negated to match the negated sines in TurnByEuler.
        const float z = particles.rotationZ[0];
        const Vector3 angles = Rotation == RotationKind::SharedAngle3D
                                   ? Vector3(-particles.rotationX[0], -particles.rotationY[0], -z)
                                   : Vector3(0.0f, 0.0f, -z);
        Matrix3x3 turn;
        EulerToMatrix3x3(angles, turn);
        axisMatrix.MultiplyInPlace(turn);
    }
    const AxisLanes axes = BroadcastAxes(axisMatrix);

    // Simulation to world, columns broadcast.
    const Lanes3 toWorld0 = Broadcast(job.simulationToWorld.GetAxis(0));
    const Lanes3 toWorld1 = Broadcast(job.simulationToWorld.GetAxis(1));
    const Lanes3 toWorld2 = Broadcast(job.simulationToWorld.GetAxis(2));
    const Lanes3 toWorld3 = Broadcast(job.simulationToWorld.GetAxis(3));
    // This row is applied to the simulation-space position and not to the world centre, so it must
    // already include the step from simulation space.
    const __m128 depth0 = _mm_set1_ps(job.depthRow[0]), depth1 = _mm_set1_ps(job.depthRow[1]);
    const __m128 depth2 = _mm_set1_ps(job.depthRow[2]), depth3 = _mm_set1_ps(job.depthRow[3]);
    // Both limits are straight lines over depth, slope * depth + base, so a particle's allowed
    // size can grow with its distance.
    const __m128 minSlope = _mm_set1_ps(job.sizeLimits[0]), maxSlope = _mm_set1_ps(job.sizeLimits[1]);
    const __m128 minBase = _mm_set1_ps(job.sizeLimits[2]), maxBase = _mm_set1_ps(job.sizeLimits[3]);
    const __m128 sizeFactor = _mm_set1_ps(kQuadSizeFactor);
    const __m128 ageLimit = _mm_set1_ps(kQuadAgeLimit);
    const __m128 zero = _mm_setzero_ps();
    const __m128 pivotX = _mm_set1_ps(settings.pivot.x);
    const __m128 pivotY = _mm_set1_ps(settings.pivot.y);
    const __m128 pivotZ = _mm_set1_ps(settings.pivot.z);
    const Lanes3 normalBase = Broadcast(job.normalVector);
    const __m128 normalBend = _mm_set1_ps(job.normalScalar);

    // Facing: the camera's position and up.
    const Lanes3 cameraPosition = Broadcast(job.viewToWorld.GetAxis(3));
    const Lanes3 cameraUp = Broadcast(job.viewToWorld.GetAxis(1));
    const Lanes3 defaultForward = {_mm_set1_ps(kFacingDefaultForward[0]), _mm_set1_ps(kFacingDefaultForward[1]),
                                   _mm_set1_ps(kFacingDefaultForward[2])};
    const Lanes3 defaultRight = {_mm_set1_ps(kFacingDefaultRight[0]), _mm_set1_ps(kFacingDefaultRight[1]),
                                 _mm_set1_ps(kFacingDefaultRight[2])};

    // Stretched: world to view, the simulation-to-view rotation and the camera term.
    Matrix4x4 worldToView;
    // Stretched quads are built in view space, where the camera is at the origin, and brought back
    // with the viewToWorld axes below.
    job.viewToWorld.InvertAffine(worldToView);
    const Lanes3 viewOf0 = Broadcast(worldToView.GetAxis(0)), viewOf1 = Broadcast(worldToView.GetAxis(1));
    const Lanes3 viewOf2 = Broadcast(worldToView.GetAxis(2)), viewOf3 = Broadcast(worldToView.GetAxis(3));
    const Lanes3 simView0 = Broadcast(job.simulationToView.GetAxis(0));
    const Lanes3 simView1 = Broadcast(job.simulationToView.GetAxis(1));
    const Lanes3 simView2 = Broadcast(job.simulationToView.GetAxis(2));
    const Lanes3 worldOf0 = Broadcast(job.viewToWorld.GetAxis(0)), worldOf1 = Broadcast(job.viewToWorld.GetAxis(1));
    const Lanes3 worldOf2 = Broadcast(job.viewToWorld.GetAxis(2)), worldOf3 = Broadcast(job.viewToWorld.GetAxis(3));
    // Subtracted from the particle's view-space velocity, so the camera velocity has to be in view
    // space as well. With a cameraVelocityStretch of 0 the camera's movement has no part in the
    // stretch.
    const Lanes3 cameraTerm =
        Broadcast(job.cameraVelocity * (settings.cameraVelocityStretch * job.particleScale.x));
    const __m128 lengthFactor = _mm_set1_ps(settings.lengthStretch * job.particleScale.x);
    const __m128 velocityStretch = _mm_set1_ps(settings.velocityStretch);

    // Fixed axes.
    const Lanes3 fixedA = Broadcast(job.axisX), fixedB = Broadcast(job.axisY);
    const __m128 angleOffset = _mm_set1_ps(kFixedAxisAngleOffset);

    const bool wantsUV = (streams & (kVertexStreamUV | kVertexStreamUVNextAndBlend)) != 0;
    const bool flips = wantsUV && (flags & kSheetRandomFlips) != 0;
    // A missing frames array switches the sheet off, and the blocks then keep the whole-texture
    // rectangle set up below. The two UV streams also have their own flags, so one can follow the
    // sheet while the other shows the full texture.
    const bool sheet = wantsUV && (flags & kSheetFramesPresent) != 0 && scratch.frames != nullptr;
    const bool sheetUV = sheet && (flags & kSheetUVFollowsSheet) && (streams & kVertexStreamUV);
    const bool sheetNext = sheet && (flags & kSheetUVNextFollowsSheet) && (streams & kVertexStreamUVNextAndBlend);
    const float flipU = modules.spriteSheet ? modules.spriteSheet->flipUChance : 0.0f;
    const float flipV = modules.spriteSheet ? modules.spriteSheet->flipVChance : 0.0f;
    // Stretched quads need the velocity for their shape even when the vertices do not carry it.
    const bool wantsVelocity = kStretched || (streams & kVertexStreamVelocity);
    const bool wantsRotation = (streams & kVertexStreamRotation) != 0;

    // Corner table and corner blocks, the identity and the whole texture until
    // flips or the sheet change them.
    CornerTable table;
    // corner[vertex][lane] says which texture corner a vertex of that lane reads. Without flips
    // the identity stays in place for the whole call; with flips all sixteen entries are rewritten
    // in each block, so nothing carries over from the block before.
    for (uint8_t vertex = 0; vertex < 4; ++vertex)
        for (int lane = 0; lane < 4; ++lane)
            table.corner[vertex][lane] = vertex;
    // Eight floats per corner here, u then v for four lanes. The next-frame blocks hold sixteen:
    // u, v, blend and the unrounded frame number. Both are filled before the loop and overwritten
    // per block only where the sheet drives them.
    alignas(16) float uvBlocks[4 * 2 * 4];
    alignas(16) float uvNextBlocks[4 * 4 * 4];
    {
        const __m128 one = _mm_set1_ps(1.0f);
        StoreSheetCorners(uvBlocks, 2, zero, one, zero, one);
        StoreSheetCorners(uvNextBlocks, 4, zero, one, zero, one);
        for (int corner = 0; corner < 4; ++corner)
        {
            // Without a sheet there is no next frame to fade to, so blend and frame number are 0.
            _mm_store_ps(uvNextBlocks + corner * 16 + 8, zero);
            _mm_store_ps(uvNextBlocks + corner * 16 + 12, zero);
        }
    }

    const uint32_t particleWords = 4 * GetQuadVertexWords(streams);
    const __m128 lowThreeWords = _mm_castsi128_ps(_mm_setr_epi32(-1, -1, -1, 0));
    // Only the fourth word is set, so that each can be ORed onto a centre whose fourth word has
    // been cleared.
    const __m128 cornerNumbers[4] = {_mm_setr_ps(0, 0, 0, 0.0f), _mm_setr_ps(0, 0, 0, 1.0f),
                                     _mm_setr_ps(0, 0, 0, 2.0f), _mm_setr_ps(0, 0, 0, 3.0f)};
    // An array without storage must not be indexed; its stream is then written as zeros, which
    // keeps the vertex size unchanged.
    const bool custom1 = particles.customData[0].capacity() != 0;
    const bool custom2 = particles.customData[1].capacity() != 0;

    // The last block may reach past count, for example lanes 5 to 7 with 5 particles. They are
    // computed and written like the rest.
    for (uint32_t base = 0; base < count; base += 4)
    {
        uint32_t index[4];
        // index holds the particle number of each lane. Data fetched one particle at a time, such
        // as colours and custom data, has to go through it, while load applies it to the float
        // arrays.
        if constexpr (Sorted)
        {
            for (int lane = 0; lane < 4; ++lane)
                index[lane] = uint32_t(scratch.extra[base + lane].index);
        }
        else
        {
            for (uint32_t lane = 0; lane < 4; ++lane)
                index[lane] = base + lane;
        }
        // Sorted blocks gather four scattered values. Unsorted blocks take four neighbours with
        // one aligned load, which is valid because base is a multiple of four and the arrays are
        // aligned. Values in scratch are indexed by particle, not by sorted slot, so they use the
        // same lambda.
        auto load = [&](const float* values) -> __m128 {
            if constexpr (Sorted)
                return _mm_setr_ps(values[index[0]], values[index[1]], values[index[2]], values[index[3]]);
            else
                return _mm_load_ps(values + base);
        };

        const Lanes3 position = {load(particles.positionX.data()), load(particles.positionY.data()),
                                 load(particles.positionZ.data())};
        Lanes3 velocity = {zero, zero, zero};
        if (wantsVelocity)
            velocity = {_mm_add_ps(load(particles.velocityX.data()), load(particles.animatedVelocityX.data())),
                        _mm_add_ps(load(particles.velocityY.data()), load(particles.animatedVelocityY.data())),
                        _mm_add_ps(load(particles.velocityZ.data()), load(particles.animatedVelocityZ.data()))};
        __m128 rotationX = zero, rotationY = zero, rotationZ = zero;
        // The Z angle is loaded for each kind that rotates, and for None when the rotation stream
        // asks for it. For the shared kinds the per-particle angles still reach the vertex stream,
        // although the axes use those of particle 0.
        if constexpr (Rotation != RotationKind::None)
            rotationZ = load(particles.rotationZ.data());
        else if (wantsRotation)
            rotationZ = load(particles.rotationZ.data());
        if constexpr (k3D)
        {
            rotationX = load(particles.rotationX.data());
            rotationY = load(particles.rotationY.data());
        }
        const __m128 sizeX = load(scratch.sizeX);
        const __m128 sizeY = load(scratch.sizeY);
        const __m128 age = _mm_mul_ps(load(particles.age.data()), _mm_set1_ps(kParticleAgeToNormalized));
        __m128i seeds;
        if constexpr (Sorted)
        {
            const uint32_t* s = particles.randomSeed.data();
            seeds = _mm_setr_epi32(int32_t(s[index[0]]), int32_t(s[index[1]]), int32_t(s[index[2]]),
                                   int32_t(s[index[3]]));
        }
        else
            seeds = _mm_load_si128(reinterpret_cast<const __m128i*>(particles.randomSeed.data() + base));

        // World position and view depth.
        const Lanes3 center = Add(Add(Scale(toWorld0, position.x), Scale(toWorld1, position.y)),
                                  Add(Scale(toWorld2, position.z), toWorld3));
        const __m128 depth = _mm_add_ps(_mm_add_ps(_mm_mul_ps(depth0, position.x), _mm_mul_ps(depth1, position.y)),
                                        _mm_add_ps(_mm_mul_ps(depth2, position.z), depth3));

        // Size limits and the lifetime.
        const __m128 minimum = _mm_add_ps(_mm_mul_ps(depth, minSlope), minBase);
        const __m128 maximum = _mm_add_ps(_mm_mul_ps(depth, maxSlope), maxBase);
        // The limits apply to the larger axis in the Offset shape, which has two sizes. The
        // centred shape uses sizeX for both axes.
        const __m128 largest = kOffset ? _mm_max_ps(sizeX, sizeY) : sizeX;
        // A negative minimum clears the size to 0 through the mask, so the quad collapses to a
        // point. Otherwise the larger of size and minimum is taken and scaled by kQuadSizeFactor.
        __m128 limited = _mm_and_ps(_mm_cmpge_ps(minimum, zero), _mm_mul_ps(_mm_max_ps(largest, minimum), sizeFactor));
        // A negative maximum means no upper limit in that lane and leaves the size as it is. The
        // maximum is scaled by the same factor because limited already is.
        limited = Select(_mm_cmpge_ps(maximum, zero), _mm_min_ps(limited, _mm_mul_ps(maximum, sizeFactor)), limited);
        __m128 halfX, halfY;
        if constexpr (kOffset)
        {
            // A particle of size 0 in both axes takes the limited size as a square.
            const __m128 ratio = _mm_div_ps(limited, largest);
            const __m128 sized = _mm_cmpneq_ps(largest, zero);
            halfX = Select(sized, _mm_mul_ps(sizeX, ratio), limited);
            halfY = Select(sized, _mm_mul_ps(sizeY, ratio), limited);
        }
        else
            halfX = halfY = limited;
        // Particles at or past the age limit get half sizes of 0. They still take up their four
        // vertices, so the output position does not depend on how many are alive.
        const __m128 alive = _mm_cmplt_ps(age, ageLimit);
        halfX = _mm_and_ps(alive, halfX);
        halfY = _mm_and_ps(alive, halfY);

        Lanes3 vertex[4];
        if constexpr (Mode == QuadKernelMode::Billboard || kFacing)
        {
            AxisLanes frame = axes;
            if constexpr (kFacing)
            {
                // The third axis points from the camera to the particle, so each quad faces the
                // camera's position and not its view plane. The comparison is on the squared
                // length; a particle almost on top of the camera would give no usable direction
                // and takes the default.
                const Lanes3 toParticle = Sub(center, cameraPosition);
                const Lanes3 forward = Select(_mm_cmpgt_ps(Dot(toParticle, toParticle), _mm_set1_ps(kFacingEpsilon)),
                                              Unit(toParticle), defaultForward);
                // The cross product vanishes when the particle lies straight above or below the
                // camera along its up axis, so a fixed right axis steps in. The up axis then
                // follows from forward and right, which keeps the frame at right angles when those
                // two are.
                const Lanes3 side = Cross(cameraUp, forward);
                const Lanes3 right =
                    Select(_mm_cmpgt_ps(Dot(side, side), _mm_set1_ps(kFacingEpsilon)), Unit(side), defaultRight);
                frame = {right, Cross(forward, right), forward};
            }
            if constexpr (Rotation == RotationKind::Angle)
                frame = TurnByAngle(frame, rotationZ);
            else if constexpr (Rotation == RotationKind::Angle3D)
                frame = TurnByEuler(frame, rotationX, rotationY, rotationZ);

            if constexpr (kOffset)
            {
                // The pivot moves the quad by fractions of the particle's own size, before limits
                // and age are applied. With pivotX 0.5, sizeX 2 and halfX 1 the edges lie at 1 - 1
                // = 0 and 1 + 1 = 2, so the particle's position is on the left edge. The depth
                // shift is measured in sizeX as well.
                const __m128 shiftX = _mm_mul_ps(pivotX, sizeX);
                const __m128 shiftY = _mm_mul_ps(pivotY, sizeY);
                const Lanes3 depthShift = Scale(frame.third, _mm_mul_ps(pivotZ, sizeX));
                const Lanes3 left = Scale(frame.right, _mm_sub_ps(shiftX, halfX));
                const Lanes3 right = Scale(frame.right, _mm_add_ps(halfX, shiftX));
                const Lanes3 top = Scale(frame.up, _mm_add_ps(halfY, shiftY));
                const Lanes3 bottom = Scale(frame.up, _mm_sub_ps(shiftY, halfY));
                const Lanes3 shifted = Add(center, depthShift);
                vertex[0] = Add(shifted, Add(left, top));
                vertex[1] = Add(shifted, Add(right, top));
                vertex[2] = Add(shifted, Add(right, bottom));
                vertex[3] = Add(shifted, Add(left, bottom));
            }
            else
            {
                // Vertices go top left, top right, bottom right, bottom left, the order the
                // texture corners are laid out in. Vertices 2 and 3 mirror 0 and 1 through the
                // centre, which saves two corner sums.
                const Lanes3 across = Scale(frame.right, halfX);
                const Lanes3 upward = Scale(frame.up, halfY);
                const Lanes3 corner0 = Sub(upward, across);
                const Lanes3 corner1 = Add(upward, across);
                vertex[0] = Add(center, corner0);
                vertex[1] = Add(center, corner1);
                vertex[2] = Sub(center, corner0);
                vertex[3] = Sub(center, corner1);
            }
        }
        else if constexpr (kStretched)
        {
            // The particle's velocity turned into view space, without translation, less the camera
            // term.
            const Lanes3 viewVelocity =
                Sub(Add(Add(Scale(simView0, velocity.x), Scale(simView1, velocity.y)), Scale(simView2, velocity.z)),
                    cameraTerm);
            const __m128 speedSquared = Dot(viewVelocity, viewVelocity);
            // Below the threshold the mask yields 0, which also removes the infinity that the
            // reciprocal square root gives at speed 0. The length part of the stretch then drops
            // out.
            const __m128 inverseSpeed =
                _mm_and_ps(_mm_cmpgt_ps(speedSquared, _mm_set1_ps(kStretchedVelocityEpsilon)),
                           _mm_mul_ps(_mm_rsqrt_ps(speedSquared), _mm_set1_ps(kStretchedReciprocalFactor)));
            // A factor on the velocity, not a length: multiplied by the velocity it gives sizeY *
            // lengthFactor plus speed * velocityStretch. With speed 4, inverseSpeed 0.25, sizeY 2,
            // lengthFactor 1 and velocityStretch 0.1 it is 0.5 + 0.1 = 0.6, and the quad is 0.6 *
            // 4 = 2.4 long.
            const __m128 stretch =
                _mm_add_ps(_mm_mul_ps(_mm_mul_ps(inverseSpeed, sizeY), lengthFactor), velocityStretch);
            Lanes3 head = Add(Add(Scale(viewOf0, center.x), Scale(viewOf1, center.y)),
                              Add(Scale(viewOf2, center.z), viewOf3));
            if constexpr (kOffset)
                head = Add(head, Scale(viewVelocity, _mm_mul_ps(inverseSpeed, _mm_mul_ps(pivotY, sizeY))));
            Lanes3 tail = Sub(head, Scale(viewVelocity, stretch));
            // The x and y of tail cross head, with z dropped. The camera is the origin of view
            // space, so this is square to the line from head to tail as it appears on screen, and
            // widening along it keeps the quad turned to the viewer.
            Lanes3 across = {_mm_sub_ps(_mm_mul_ps(head.z, tail.y), _mm_mul_ps(head.y, tail.z)),
                             _mm_sub_ps(_mm_mul_ps(tail.z, head.x), _mm_mul_ps(head.z, tail.x)), zero};
            across = Unit(across);
            if constexpr (kOffset)
            {
                // Done after across is known, as the sideways pivot runs along it. Head and tail
                // move together, so length and direction stay the same.
                const Lanes3 shift = Scale(across, _mm_mul_ps(pivotX, sizeX));
                head = Add(head, shift);
                tail = Add(tail, shift);
            }
            const Lanes3 viewWidth = Scale(across, halfX);
            // viewWidth has no z, so two axes are enough. Unlike toWorld below, this uses the
            // scaled axes, so the particle scale acts on the width here.
            const Lanes3 width = Add(Scale(axes.right, viewWidth.x), Scale(axes.up, viewWidth.y));
            auto toWorld = [&](const Lanes3& v) {
                return Add(Add(Scale(worldOf0, v.x), Scale(worldOf1, v.y)), Add(Scale(worldOf2, v.z), worldOf3));
            };
            // Without a pivot the head has not moved, so the known world centre is used and the
            // trip through view space and back is saved.
            const Lanes3 headWorld = kOffset ? toWorld(head) : center;
            const Lanes3 tailWorld = toWorld(tail);
            // Head and tail alternate with the two sides, so the edge from vertex 0 to vertex 1
            // runs along the stretch; the tangent, taken from that edge, does too.
            vertex[0] = Add(headWorld, width);
            vertex[1] = Add(tailWorld, width);
            vertex[2] = Sub(tailWorld, width);
            vertex[3] = Sub(headWorld, width);
        }
        else if constexpr (kFixedAxis)
        {
            __m128 sine, cosine;
            // The offset turns the two fixed axes so that q and r point at corners rather than at
            // the middles of edges.
            SinCos(_mm_add_ps(rotationZ, angleOffset), sine, cosine);
            const Lanes3 a = Scale(fixedA, halfX);
            const Lanes3 b = Scale(fixedB, halfY);
            // q and r are the two half diagonals, r being q with its angle advanced by a quarter
            // turn. The four vertices are then plus and minus these two around the middle.
            const Lanes3 q = Add(Scale(a, cosine), Scale(b, sine));
            const Lanes3 r = Sub(Scale(b, cosine), Scale(a, sine));
            // The fixed axes are given in the space of the axis matrix, so the corners and the
            // pivot both pass through it to reach the world.
            auto turn = [&](const Lanes3& v) {
                return Add(Add(Scale(axes.right, v.x), Scale(axes.up, v.y)), Scale(axes.third, v.z));
            };
            const Lanes3 qWorld = turn(q);
            const Lanes3 rWorld = turn(r);
            Lanes3 middle = center;
            if constexpr (kOffset)
            {
                __m128 s, c;
                // Uses the plain angle without angleOffset, which belongs to the corners only. At
                // angle 0 the pivot comes out as (x, z, y).
                SinCos(rotationZ, s, c);
                const __m128 x = _mm_mul_ps(pivotX, sizeX);
                const __m128 y = _mm_mul_ps(pivotY, sizeY);
                const __m128 z = _mm_mul_ps(pivotZ, sizeX);
                const Lanes3 pivot = {x, _mm_sub_ps(_mm_mul_ps(z, c), _mm_mul_ps(y, s)),
                                      _mm_add_ps(_mm_mul_ps(y, c), _mm_mul_ps(z, s))};
                middle = Add(middle, turn(pivot));
            }
            vertex[0] = Add(middle, qWorld);
            vertex[1] = Add(middle, rWorld);
            vertex[2] = Sub(middle, qWorld);
            vertex[3] = Sub(middle, rWorld);
        }

        // Texture coordinates.
        if (flips)
        {
            // The seeds are fixed per particle, so a particle keeps its flips from frame to frame.
            // Separate offsets make the U and V choices independent draws; a chance of 0 flips
            // nothing as long as the random value is not negative.
            const __m128 r1 = RandomFloat4FromSeeds(_mm_add_epi32(seeds, _mm_set1_epi32(int32_t(kQuadFlipUSeedOffset))));
            const __m128 r2 = RandomFloat4FromSeeds(_mm_add_epi32(seeds, _mm_set1_epi32(int32_t(kQuadFlipVSeedOffset))));
            const int flipUMask = _mm_movemask_ps(_mm_cmplt_ps(r1, _mm_set1_ps(flipU)));
            const int flipVMask = _mm_movemask_ps(_mm_cmplt_ps(r2, _mm_set1_ps(flipV)));
            for (int lane = 0; lane < 4; ++lane)
            {
                // XOR with 1 swaps corners 0 and 1, and 2 and 3, which mirrors U. XOR with 3 swaps
                // 0 and 3, and 1 and 2, which mirrors V. With both flips the value is 1 ^ 3 = 2,
                // so corner 0 trades with 2 and corner 1 with 3.
                const uint8_t swap = uint8_t(((flipUMask >> lane) & 1) ? 1 : 0) ^ uint8_t(((flipVMask >> lane) & 1) ? 3 : 0);
                for (uint8_t v = 0; v < 4; ++v)
                    table.corner[v][lane] = v ^ swap;
            }
        }
        if (sheet)
        {
            // The stored frame is a fraction of the sheet. A value of 0.3 on 16 tiles gives 4.8:
            // frame 4 is shown, frame 5 is the next one and the blend is 0.8. With 4 tiles across,
            // frame 4 is row 1, column 0.
            const __m128 frameValue = _mm_mul_ps(load(scratch.frames), tileCount);
            const __m128 frame = Floor(frameValue);
            if (sheetUV)
            {
                __m128 row, column;
                SplitFrame(frame, tilesAcross, reciprocalTiles, row, column);
                const __m128 uMin = _mm_mul_ps(column, tileWidth);
                // Rows count down from the top of the sheet while v counts up, so the lower edge
                // of row 0 is one tile height below sheetTop.
                const __m128 vMin = _mm_sub_ps(sheetTop, _mm_mul_ps(_mm_add_ps(row, _mm_set1_ps(1.0f)), tileHeight));
                StoreSheetCorners(uvBlocks, 2, uMin, _mm_add_ps(uMin, tileWidth), vMin, _mm_add_ps(vMin, tileHeight));
            }
            if (sheetNext)
            {
                __m128 row, column;
                SplitFrame(_mm_add_ps(frame, _mm_set1_ps(1.0f)), tilesAcross, reciprocalTiles, row, column);
                const __m128 uMin = _mm_mul_ps(column, tileWidth);
                const __m128 vMin = _mm_sub_ps(sheetTop, _mm_mul_ps(_mm_add_ps(row, _mm_set1_ps(1.0f)), tileHeight));
                StoreSheetCorners(uvNextBlocks, 4, uMin, _mm_add_ps(uMin, tileWidth), vMin,
                                  _mm_add_ps(vMin, tileHeight));
                const __m128 blend = _mm_sub_ps(frameValue, frame);
                for (int corner = 0; corner < 4; ++corner)
                {
                    // All four corners get the same blend and frame number, so flipping the
                    // corners changes only u and v.
                    _mm_store_ps(uvNextBlocks + corner * 16 + 8, blend);
                    _mm_store_ps(uvNextBlocks + corner * 16 + 12, frameValue);
                }
            }
        }

        alignas(16) float vertexBlocks[4][12];
        for (int n = 0; n < 4; ++n)
            StoreLanes(vertexBlocks[n], vertex[n]);
        alignas(16) float normalBlocks[4][12];
        if (streams & kVertexStreamNormal)
        {
            // The bend leans each normal away from the centre by normalScalar; at 0 the normals
            // are all normalVector. Corners 2 and 3 take the negated directions of 0 and 1 and are
            // not measured themselves.
            const Lanes3 unit0 = Unit(Sub(vertex[0], center));
            const Lanes3 unit1 = Unit(Sub(vertex[1], center));
            StoreLanes(normalBlocks[0], Add(normalBase, Scale(unit0, normalBend)));
            StoreLanes(normalBlocks[1], Add(normalBase, Scale(unit1, normalBend)));
            StoreLanes(normalBlocks[2], Sub(normalBase, Scale(unit0, normalBend)));
            StoreLanes(normalBlocks[3], Sub(normalBase, Scale(unit1, normalBend)));
        }

        // A shortcut for the layout of position, normal, colour and UV. It writes exactly nine
        // words per vertex, so the mask it compares against must name just those streams. Since no
        // store overruns, the last particle needs no special care. GeneralOnly sends the same
        // layout through the general path.
        if (Path == QuadWritePath::Auto && streams == kQuadFixedPathMask)
        {
            for (int lane = 0; lane < 4; ++lane)
            {
                const uint32_t color = ColorWord(scratch.colors[index[lane]]);
                for (uint32_t n = 0; n < 4; ++n)
                {
                    const float* p = vertexBlocks[n];
                    const float* m = normalBlocks[n];
                    // Eight floats per corner: the table picks the corner and lane picks the
                    // column, with v four floats after u.
                    const float* uv = uvBlocks + table.corner[n][lane] * 8;
                    out[0] = FloatWord(p[lane]);
                    out[1] = FloatWord(p[4 + lane]);
                    out[2] = FloatWord(p[8 + lane]);
                    out[3] = FloatWord(m[lane]);
                    out[4] = FloatWord(m[4 + lane]);
                    out[5] = FloatWord(m[8 + lane]);
                    out[6] = color;
                    out[7] = FloatWord(uv[lane]);
                    out[8] = FloatWord(uv[4 + lane]);
                    out += 9;
                }
            }
            continue;
        }

        // The general path: every field of a lane as one four-word vector (the
        // lanes transposed), written with 16-byte stores that may run into the
        // next field, which is written after them. Only the call's very last
        // particle, whose overrun would pass the reserved room, goes through a
        // local run.
        LaneVectors positions[4], normals[4], uvs[4], uvNexts[4];
        for (int n = 0; n < 4; ++n)
            positions[n] = Transpose(vertex[n].x, vertex[n].y, vertex[n].z, zero);
        if (streams & kVertexStreamNormal)
            for (int n = 0; n < 4; ++n)
                normals[n] = Transpose(_mm_load_ps(normalBlocks[n]), _mm_load_ps(normalBlocks[n] + 4),
                                       _mm_load_ps(normalBlocks[n] + 8), zero);
        if (streams & kVertexStreamUV)
            for (int corner = 0; corner < 4; ++corner)
                uvs[corner] = Transpose(_mm_load_ps(uvBlocks + corner * 8), _mm_load_ps(uvBlocks + corner * 8 + 4),
                                        zero, zero);
        if (streams & kVertexStreamUVNextAndBlend)
            for (int corner = 0; corner < 4; ++corner)
            {
                const float* b = uvNextBlocks + corner * 16;
                uvNexts[corner] =
                    Transpose(_mm_load_ps(b), _mm_load_ps(b + 4), _mm_load_ps(b + 8), _mm_load_ps(b + 12));
            }
        LaneVectors centers{}, sizes{}, rotations{}, velocities{}, ages{}, randoms{}, tangents{};
        if (streams & kVertexStreamCenter)
            centers = Transpose(center.x, center.y, center.z, zero);
        if (streams & kVertexStreamSize)
        {
            // The stream carries the sizes after limits and age, so a particle past its age limit
            // reports 0.
            const __m128 factor = _mm_set1_ps(kQuadSizeStreamFactor);
            sizes = Transpose(_mm_mul_ps(halfX, factor), _mm_mul_ps(halfY, factor), zero, zero);
        }
        if (wantsRotation)
        {
            // With a single angle, Z is repeated in all three words.
            if constexpr (k3D)
                rotations = Transpose(rotationX, rotationY, rotationZ, zero);
            else
                rotations = Transpose(rotationZ, rotationZ, rotationZ, zero);
        }
        if (streams & kVertexStreamVelocity)
        {
            const Lanes3 v =
                Add(Add(Scale(toWorld0, velocity.x), Scale(toWorld1, velocity.y)), Scale(toWorld2, velocity.z));
            velocities = Transpose(v.x, v.y, v.z, zero);
        }
        if (streams & kVertexStreamAgeAndLifetime)
            ages = Transpose(_mm_mul_ps(age, _mm_set1_ps(kQuadAgeStreamFactor)), load(particles.inverseLifetime.data()),
                             zero, zero);
        if (streams & kVertexStreamRandomValues)
        {
            // Three of the values depend on the seed alone and stay the same for the particle's
            // life. The fourth adds the age, cut to a whole number of steps, to the first seed, so
            // it changes each time the age crosses a step.
            const __m128i first = _mm_add_epi32(seeds, _mm_set1_epi32(int32_t(kQuadRandomSeedOffset1)));
            const __m128i step = _mm_cvttps_epi32(_mm_mul_ps(age, _mm_set1_ps(kQuadRandomAgeSteps)));
            randoms = Transpose(
                RandomFloat4FromSeeds(first),
                RandomFloat4FromSeeds(_mm_add_epi32(seeds, _mm_set1_epi32(int32_t(kQuadRandomSeedOffset2)))),
                RandomFloat4FromSeeds(_mm_add_epi32(seeds, _mm_set1_epi32(int32_t(kQuadRandomSeedOffset3)))),
                RandomFloat4FromSeeds(_mm_add_epi32(first, step)));
        }
        if (streams & kVertexStreamTangent)
        {
            // The direction of the edge from vertex 0 to vertex 1, taken from the finished corners
            // so that rotation, scale and stretch are already in it. One tangent serves all four
            // vertices.
            const Lanes3 t = Unit(Sub(vertex[1], vertex[0]));
            tangents = Transpose(t.x, t.y, t.z, _mm_set1_ps(kQuadTangentW));
        }

        const bool lastBlock = base + 4 >= count;
        for (uint32_t lane = 0; lane < 4; ++lane)
        {
            const uint32_t particle = index[lane];
            const uint32_t color = ColorWord(scratch.colors[particle]);
            const __m128 custom1Words = custom1 ? _mm_loadu_ps(&particles.customData[0][particle].x) : zero;
            const __m128 custom2Words = custom2 ? _mm_loadu_ps(&particles.customData[1][particle].x) : zero;
            // Room for the largest possible particle, 4 * 44 = 176 words, and four more to catch
            // the overrun of its last store.
            alignas(16) uint32_t lastWords[4 * kMaxQuadVertexWords + 4];
            const bool last = lastBlock && lane == 3;
            uint32_t* w = last ? lastWords : out;
            // Writes four words but moves on by the real length of the field. After a three-word
            // field the surplus word is overwritten by the next field or the next vertex, so
            // fields must be written in rising order.
            auto put = [&w](__m128 v, uint32_t words) {
                _mm_storeu_ps(reinterpret_cast<float*>(w), v);
                w += words;
            };
            // The order of the writes below is the vertex layout itself. Moving one shifts the
            // later fields for whoever reads the buffer, even though the total from
            // GetQuadVertexWords stays the same.
            for (uint32_t n = 0; n < 4; ++n)
            {
                put(positions[n].lane[lane], 3);
                if (streams & kVertexStreamNormal)
                    put(normals[n].lane[lane], 3);
                if (streams & kVertexStreamColor)
                    *w++ = color;
                if (streams & kVertexStreamUV)
                {
                    // Stores exactly two words, so there is no overrun here.
                    _mm_storel_pi(reinterpret_cast<__m64*>(w), uvs[table.corner[n][lane]].lane[lane]);
                    w += 2;
                }
                if (streams & kVertexStreamUVNextAndBlend)
                    put(uvNexts[table.corner[n][lane]].lane[lane], 4);
                // The fourth word carries the vertex number 0 to 3 as a float. It is the number
                // before any flip, so it tells where the vertex is and not which texture corner it
                // shows.
                if (streams & kVertexStreamCenter)
                    put(_mm_or_ps(_mm_and_ps(centers.lane[lane], lowThreeWords), cornerNumbers[n]), 4);
                if (streams & kVertexStreamSize)
                    put(sizes.lane[lane], 3);
                if (streams & kVertexStreamRotation)
                    put(rotations.lane[lane], 3);
                if (streams & kVertexStreamVelocity)
                    put(velocities.lane[lane], 3);
                if (streams & kVertexStreamAgeAndLifetime)
                {
                    _mm_storel_pi(reinterpret_cast<__m64*>(w), ages.lane[lane]);
                    w += 2;
                }
                if (streams & kVertexStreamCustomData1)
                    put(custom1Words, 4);
                if (streams & kVertexStreamCustomData2)
                    put(custom2Words, 4);
                if (streams & kVertexStreamRandomValues)
                    put(randoms.lane[lane], 4);
                if (streams & kVertexStreamTangent)
                    put(tangents.lane[lane], 4);
            }
            // Copies just the words that belong to the particle and leaves the surplus behind, so
            // nothing is written past the reserved room.
            if (last)
                std::memcpy(out, lastWords, particleWords * sizeof(uint32_t));
            out += particleWords;
        }
    }
}

} // namespace

// Entry point for one kernel variant. A null scratch.extra means the particles are written in
// storage order; otherwise it is the sort order, and the variant that gathers through it runs. The
// cursor must point to room for the count rounded up to a multiple of four.
template <QuadKernelMode Mode, QuadShape Shape, RotationKind Rotation, QuadWritePath Path>
void ParticleQuadKernel(void* cursor, const ParticleGeometryJob& job, const RenderModuleSet& modules,
                        const ParticleArrays& particles, const RenderValueBuffers& scratch,
                        const ParticleRendererSettings& settings)
{
    // An empty system has to leave here, because a shared rotation reads the angles of particle 0
    // before the loop.
    const uint32_t count = particles.GetCount();
    if (count == 0)
        return;
    uint32_t* out = static_cast<uint32_t*>(cursor);
    if (scratch.extra)
    {
        // The engine builds the order; a bad entry is its own fault, checked
        // where the cost does not matter.
#ifndef NDEBUG
        if (!SortOrderIsValid(scratch.extra, count))
            return;
#endif
        RunQuadKernel<Mode, Shape, Rotation, Path, true>(out, job, modules, particles, scratch, settings);
    }
    else
        RunQuadKernel<Mode, Shape, Rotation, Path, false>(out, job, modules, particles, scratch, settings);
}

// The template bodies live in this source file, so other sources can link only to the combinations
// instantiated here. Each entry of the list yields two kernels, Auto and GeneralOnly; a new mode,
// shape or rotation pairing needs its own entry in GANNET_PARTICLE_QUAD_KERNELS.
#define GANNET_INSTANTIATE_QUAD_KERNEL(Mode, Shape, Rotation)                                                         \
    template void ParticleQuadKernel<QuadKernelMode::Mode, QuadShape::Shape, RotationKind::Rotation,                  \
                                     QuadWritePath::Auto>(void*, const ParticleGeometryJob&, const RenderModuleSet&,  \
                                                          const ParticleArrays&, const RenderValueBuffers&,           \
                                                          const ParticleRendererSettings&);                           \
    template void ParticleQuadKernel<QuadKernelMode::Mode, QuadShape::Shape, RotationKind::Rotation,                  \
                                     QuadWritePath::GeneralOnly>(void*, const ParticleGeometryJob&,                   \
                                                                 const RenderModuleSet&, const ParticleArrays&,       \
                                                                 const RenderValueBuffers&,                           \
                                                                 const ParticleRendererSettings&);
GANNET_PARTICLE_QUAD_KERNELS(GANNET_INSTANTIATE_QUAD_KERNEL)
#undef GANNET_INSTANTIATE_QUAD_KERNEL
