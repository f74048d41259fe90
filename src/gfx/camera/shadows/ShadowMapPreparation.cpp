/*
 * Gathers the shadow casters of one light and derives the matrices its shadow map is drawn and
 * sampled with. SetupShadowProjection collects the casters, then hands over to ComputeShadowViews,
 * which builds six cube faces for a point light, fitted cascades for a directional light, or a
 * single cone for other types. The collection has to come first, because the cascade fit reads the
 * caster box and the cascade sort reads the caster groups it leaves behind. Everything passes
 * through the ShadowMapJob: its light and camera copies are the input, its records, masks and
 * sampling matrices the result.
 */
#include "gfx/camera/shadows/ShadowCullingVolumes.h"
#include "gfx/camera/shadows/ShadowSettings.h"

#include "gfx/materials/Material.h"
#include "gfx/materials/MaterialState.h"
#include "gfx/materials/PassSelection.h"
#include "gfx/lighting/LightSettings.h"
#include "gfx/runtimeshaders/RuntimeShader.h"
#include "gfx/runtimeshaders/RuntimeShaderNames.h"
#include "math/Frustum.h"
#include "gfx/runtimeshaders/SubShader.h"
#include "object/types/SceneObject.h"

#include <algorithm>
#include <cmath>

namespace
{

// The pass-mode entry of shadow-caster passes.
constexpr int32_t kShadowCasterModeEntry = 6;

// Per cube face: right, up and the view's z axis (the face looks down -z).
struct CubeFaceBasis
{
    Vector3 right;
    Vector3 up;
    Vector3 back;
};
// The faces follow the cube map order +x, -x, +y, -y, +z, -z. The first entry has back (-1, 0, 0),
// so it looks along +x.
constexpr CubeFaceBasis kCubeFaceBases[6] = {
    {{0.0f, 0.0f, -1.0f}, {0.0f, -1.0f, 0.0f}, {-1.0f, 0.0f, 0.0f}},
    {{0.0f, 0.0f, 1.0f}, {0.0f, -1.0f, 0.0f}, {1.0f, 0.0f, 0.0f}},
    {{1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f}, {0.0f, -1.0f, 0.0f}},
    {{1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, -1.0f}, {0.0f, 1.0f, 0.0f}},
    {{1.0f, 0.0f, 0.0f}, {0.0f, -1.0f, 0.0f}, {0.0f, 0.0f, -1.0f}},
    {{-1.0f, 0.0f, 0.0f}, {0.0f, -1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}},
};

// Resolves the owner through the live-object lookup, so a state whose material is gone yields null
// instead of a stale pointer. The type check has to precede the static_cast, since the owner may
// be some other kind of object.
Material* MaterialOfState(const MaterialState* state)
{
    SceneObject* object = state && state->owner ? FindLiveObject(state->owner) : nullptr;
    return object && object->IsDerivedFrom(Material::GetClassTypeInfo()) ? static_cast<Material*>(object) : nullptr;
}

// A null shader, a shader without a runtime part and an index out of range all count as not
// casting, so callers may pass an unchecked index.
bool SubShaderCastsShadows(const Shader* shader, int32_t subShader)
{
    const RuntimeShader* runtime = shader ? shader->GetRuntimeShader() : nullptr;
    if (!runtime || subShader < 0 || subShader >= runtime->GetSubShaderCount())
        return false;
    const SubShader* sub = runtime->GetSubShaders()[size_t(subShader)];
    return sub && sub->FindPassWithMode(kShadowCasterModeEntry) >= 0;
}

// Works from the inverted start box (min at +infinity, max at -infinity): the first bounds replace
// it entirely, later ones widen it.
void Grow(Vector3& boxMin, Vector3& boxMax, const AABB& bounds)
{
    boxMin = Min(boxMin, bounds.GetMin());
    boxMax = Max(boxMax, bounds.GetMax());
}

// The projection with its z row negated, for devices whose depth runs the other way.
Matrix4x4 DeviceDepthProjection(const Matrix4x4& projection, bool convention)
{
    Matrix4x4 result = projection;
    // The x, y and w rows stay as they are, so the perspective divide is unchanged and a depth of
    // -1 simply becomes 1.
    if (convention)
        for (int32_t c = 0; c < 4; ++c)
            result.Get(2, c) = -result.Get(2, c);
    return result;
}

// The light matrices here look along +z while the projections expect a view down -z. With this on
// the left, a point 5 units in front of the light gets a view z of -5.
Matrix4x4 FlipZ()
{
    Matrix4x4 m;
    m.SetScale(Vector3(1.0f, 1.0f, -1.0f));
    return m;
}

// Gives a cascade without content finite matrices. The remaining fields of the record are left
// alone; FitShadowCascade returns false after calling this, which keeps the cascade marked unused.
void SetEmptyCascade(ShadowCascadeRecord& record)
{
    record.lightToWorld.SetIdentity();
    record.projection.SetOrtho(-1.0f, 1.0f, -1.0f, 1.0f, kEmptyCascadeNear, kEmptyCascadeFar);
}

// The slice's bounding sphere: the centre of its corners and the farthest corner.
void SliceSphere(const Vector3 corners[8], Vector3& centre, float& radius)
{
    Vector3 sum(0.0f, 0.0f, 0.0f);
    for (int32_t i = 0; i < 8; ++i)
        sum += corners[i];
    // The mean of the corners is not the centre of the smallest possible sphere, but it moves
    // rigidly with the slice, so the radius does not change when the camera turns.
    centre = sum * (1.0f / 8.0f);
    float squared = 0.0f;
    for (int32_t i = 0; i < 8; ++i)
        squared = std::max(squared, (corners[i] - centre).SqrMagnitude());
    radius = std::sqrt(squared);
}

// Which cascades of the directional light each caster group is drawn into:
// the groups whose box reaches a cascade's sphere in the light's plane and
// lies inside the caster planes of the cascade's camera slice.
void AssignGroupsToCascades(ShadowMapJob& job)
{
    const int32_t count = std::min(job.cascadeCount, int32_t(kMaxShadowMapCascades));
    if (count <= 0 || job.casterGroups.empty())
        return;
    ShadowCascade cascades[kMaxShadowMapCascades];
    uint32_t used = 0;
    for (int32_t i = 0; i < count; ++i)
    {
        const ShadowCascadeRecord& record = job.cascades[i];
        cascades[i] = ShadowCascade{record.nearDistance, record.farDistance, record.sphereCentre, record.sphereRadius};
        // Bit i stands for cascade i. The masks below are cut down to these bits, so no group is
        // sent to a cascade whose fit failed: with used 0101, a mask of 0111 becomes 0101.
        if (record.used)
            used |= 1u << i;
    }

    // The part of the camera the cascade sort reads.
    const ShadowCameraData& source = job.camera;
    CameraLightCullData camera;
    camera.frustumPlanes = source.planes;
    camera.clipToWorld = source.clipToWorld;
    camera.position = source.position;
    camera.orthographic = source.orthographic;
    camera.nearClip = source.nearDistance;
    camera.shadowDistance = source.planesFarDistance;
    camera.projectionNear = source.projectionNear;
    camera.projectionFar = source.projectionFar;

    const uint32_t groupCount = uint32_t(job.casterGroups.size());
    DynamicArray<AABB> boxes{MemoryCategory(1)};
    DynamicArray<uint8_t> masks{MemoryCategory(1)};
    if (!boxes.ResizeUninitialized(groupCount) || !masks.ResizeUninitialized(groupCount))
    {
        // Without room to sort them every caster goes into every cascade.
        for (ShadowCasterGroup& group : job.casterGroups)
            group.viewMask = used;
        return;
    }
    for (uint32_t g = 0; g < groupCount; ++g)
    {
        // The group holds a pointer to the bounds inside its draw node, so the job's node list has
        // to stay in place from the collection until here.
        boxes[g] = *job.casterGroups[g].bounds;
        // The resize leaves the bytes uninitialized, so the masks need a defined start value.
        masks[g] = 0;
    }
    AssignCastersToCascades(boxes.begin(), int32_t(groupCount), cascades, count, job.lightMatrix, job.lightForward,
                            camera, kLightDirectional, masks.begin());
    for (uint32_t g = 0; g < groupCount; ++g)
        job.casterGroups[g].viewMask = uint32_t(masks[g]) & used;
}

// Whether p lies inside the convex slice given by its eight corners (near
// face first, then far, both in the same winding).
bool InsideSlice(const Vector3 corners[8], const Vector3& p)
{
    // Three corners are enough to span each face's plane. Their winding need not agree, since the
    // normal is turned towards the slice's centre below.
    static const int kFaces[6][3] = {{0, 1, 2}, {4, 6, 5}, {0, 4, 1}, {3, 2, 6}, {0, 3, 4}, {1, 5, 2}};
    Vector3 centre(0.0f, 0.0f, 0.0f);
    for (int32_t i = 0; i < 8; ++i)
        centre += corners[i];
    centre = centre * (1.0f / 8.0f);
    for (const auto& face : kFaces)
    {
        const Vector3& a = corners[face[0]];
        Vector3 normal = Cross(corners[face[1]] - a, corners[face[2]] - a);
        if (Dot(normal, centre - a) < 0.0f)
            normal = -normal;
        // The normal is not unit length, so the tolerance is scaled by its magnitude and thereby
        // stays a plain distance. Points on a face, or outside it by less than that distance,
        // count as inside.
        if (Dot(normal, p - a) < -kCascadeFitEpsilon * normal.Magnitude())
            return false;
    }
    return true;
}

} // namespace

// Recognises the inverted box that stands for no casters yet. A box grown by finite bounds no
// longer matches either half of the test.
bool IsEmptyCasterBox(const Vector3& boxMin, const Vector3& boxMax)
{
    const Vector3 infinity = Vector3::Infinity;
    return (boxMin.x == infinity.x && boxMin.y == infinity.y && boxMin.z == infinity.z) ||
           (boxMax.x == -infinity.x && boxMax.y == -infinity.y && boxMax.z == -infinity.z);
}

Matrix4x4 ShadowSamplingMatrix(const Matrix4x4& m)
{
    Matrix4x4 bias;
    bias.SetIdentity();
    // The same constant is scale and offset, so a clip coordinate of -1 lands on 0 and one of 1 on
    // twice the constant. Multiplied from the left, this applies after the projection.
    bias[0] = bias[5] = bias[10] = kShadowSamplingHalfScale;
    bias[12] = bias[13] = bias[14] = kShadowSamplingHalfScale;
    return bias * m;
}

// Turns the draw nodes into caster records, one per material whose chosen subshader has a
// shadow-caster pass, and one group per node that got any. A group covers the half-open range from
// first to end in casterRecords. The caster box is widened from what the job already holds, which
// the constructor set to the empty box.
void CollectShadowCasters(ShadowMapJob& job)
{
    job.casterRecords.ResizeUninitialized(0);
    job.casterGroups.ResizeUninitialized(0);
    Vector3 outMin = Vector3::Infinity;
    Vector3 outMax = -Vector3::Infinity;
    const bool directional = job.lightType == kLightDirectional;
    const uint32_t count = job.casterNodes.GetNodeCount();
    for (uint32_t n = 0; n < count; ++n)
    {
        const DrawNode& node = job.casterNodes.nodes[n];
        const int32_t first = int32_t(job.casterRecords.size());
        for (int32_t pos = 0; pos < node.materialCount; ++pos)
        {
            MaterialState* state = node.materials[pos].properties;
            const Material* material = MaterialOfState(state);
            if (!material || !state)
                continue;
            Shader* shader = job.overrideShader ? job.overrideShader : state->shader;
            const OverrideShaderSelection selection{job.overrideShader, -1};
            const int32_t subShader = SelectOverrideSubShader(*material, selection, state->tagOverrides.begin(),
                                                              uint32_t(state->tagOverrides.size()));
            if (subShader < 0 || !SubShaderCastsShadows(shader, subShader))
                continue;
            // With more materials than submeshes, the surplus ones draw the last submesh again: 2
            // submeshes and 3 materials give the slots 0, 1, 1.
            const uint32_t slot = node.submeshCount != 0 ? uint32_t(std::min<int32_t>(pos, node.submeshCount - 1))
                                                         : uint32_t(pos);
            job.casterRecords.PushBack(ShadowCasterData{uint32_t(node.firstSubmesh) + slot, subShader, shader, state});
        }
        const int32_t end = int32_t(job.casterRecords.size());
        // A node that casts nothing gets no group and must not widen the box, since a larger box
        // costs shadow resolution.
        if (end == first)
            continue;
        job.casterGroups.PushBack(ShadowCasterGroup{&node.worldBounds, int32_t(n), 1u, first, end});
        // Only a directional light separates casters in view from the rest. For other lights all
        // bounds go to the outer box, which the fallback below then takes over.
        if (directional && AABBInsidePlanes(node.worldBounds, job.camera.planes.planes, 6))
            Grow(job.casterMin, job.casterMax, node.worldBounds);
        else
            Grow(outMin, outMax, node.worldBounds);
    }
    // With no caster in view, the ones outside it still throw their shadows in.
    if (IsEmptyCasterBox(job.casterMin, job.casterMax))
    {
        job.casterMin = Min(job.casterMin, outMin);
        job.casterMax = Max(job.casterMax, outMax);
        if (IsEmptyCasterBox(job.casterMin, job.casterMax))
        {
            job.casterMin = outMin;
            job.casterMax = outMax;
        }
    }
}

// Fits one cascade in four steps: cut the camera slice, bound it in light space, snap the bounds
// to texels, build the matrices. In projection mode 1 the bounds are a sphere around the slice,
// whose size does not depend on the camera's direction; otherwise they hug the part of the slice
// that overlaps the caster box. False means the cascade is not to be drawn or sampled.
bool FitShadowCascade(ShadowMapJob& job, int32_t cascade, int32_t width, int32_t height, const Vector3& boxMin,
                      const Vector3& boxMax, ShadowCascadeRecord& record)
{
    if (IsEmptyCasterBox(boxMin, boxMax))
    {
        SetEmptyCascade(record);
        return false;
    }
    const ShadowCameraData& camera = job.camera;
    const float D = camera.shadowDistance;
    const float N = camera.nearDistance;
    const float F = camera.farDistance;
    // The fractions below divide by this range.
    if (F - N <= 0.0f)
        return false;
    const bool stable = camera.projectionMode == 1;
    float s = 1.0f;
    if (stable)
    {
        Matrix4x4 inverse;
        if (camera.projection.Invert(inverse))
        {
            Vector4 corner = inverse.Multiply(Vector4(1.0f, 1.0f, 1.0f, 1.0f));
            if (std::fabs(corner.w) > kCascadeFitEpsilon && F > 0.0f)
            {
                const Vector3 p(corner.x / corner.w, corner.y / corner.w, corner.z / corner.w);
                const float r = Magnitude(p) / F;
                const float t = ComputeShadowRangeOffset(camera.orthographic != 0, camera.fieldOfView);
                // s is the depth, in shadow distances, at which the ray through the frustum's
                // corner leaves a sphere centred t ahead of the camera with radius 1 - t. With r =
                // 1 it is 1; with t = 0 and r = 1.25 it is 1.25 / 1.5625 = 0.8, so the cascades
                // end earlier than the shadow distance. If the projection cannot be inverted, s
                // stays 1.
                if (r > 0.0f)
                    s = (std::sqrt(r * r * (1.0f - 2.0f * t) + t * t) + t) / (r * r);
            }
        }
    }
    // The share of the camera's depth range that receives shadows. With N = 1, F = 101, D = 51 and
    // s = 1 it is 0.5, and a split fraction of 0.2 then starts its cascade at 0.1 * 100 + 1 = 11.
    const float d = (s * D - N) / (F - N);
    // Written as a negated comparison so that NaN is rejected too.
    if (!(d > kCascadeCoveredThreshold))
        return false;

    const float a = camera.splitFractions[cascade] * d;
    const float b = camera.splitFractions[cascade + 1] * d;
    record.nearDistance = a * (F - N) + N;
    record.farDistance = b * (F - N) + N;
    Vector3 corners[8];
    FrustumCornersFromInverseMatrix(camera.clipToWorld, corners);
    LerpFrustumCorners(corners, a, b, corners);

    // Unit axes are needed because the dot products below are taken as world distances; a scale in
    // the light's matrix would distort the fit.
    const Vector3 right = Normalize(job.lightMatrix.GetAxis(0));
    const Vector3 up = Normalize(job.lightMatrix.GetAxis(1));
    const Vector3 forward = Normalize(job.lightMatrix.GetAxis(2));

    DynamicArray<Vector3> hull{MemoryCategory(1)};
    if (!stable)
    {
        ClipFrustumToBox(corners, forward, BoxMinMax(boxMin, boxMax), hull);
        // The clip keeps the slice's surface inside the box; the box corners
        // inside the slice close the volume.
        for (int32_t i = 0; i < 8; ++i)
        {
            const Vector3 corner((i & 1) ? boxMax.x : boxMin.x, (i & 2) ? boxMax.y : boxMin.y,
                                 (i & 4) ? boxMax.z : boxMin.z);
            if (InsideSlice(corners, corner))
                hull.PushBack(corner);
        }
        // The slice and the caster box do not overlap, so nothing can be drawn for this cascade.
        if (hull.empty())
        {
            SetEmptyCascade(record);
            return false;
        }
    }

    const Vector3 c = (boxMin + boxMax) * 0.5f;
    const float e = Magnitude(boxMax - boxMin) * 0.5f;
    // A provisional origin for measuring. It cancels out when the centre of the bounds is carried
    // back to world space in P.
    Vector3 origin = c - forward * (e * kCascadeEyeDistanceFactor);
    record.lightToWorld.SetAxesAndPosition(origin, right, up, forward);

    Vector3 sphereCentre;
    float sphereRadius = 0.0f;
    SliceSphere(corners, sphereCentre, sphereRadius);
    // Kept in both modes, because the caster sort and the uploaded cascade spheres use it even
    // when the projection is fitted to the hull.
    record.sphereCentre = sphereCentre;
    record.sphereRadius = sphereRadius;

    Vector3 lo = Vector3::Infinity;
    Vector3 hi = -Vector3::Infinity;
    auto toLight = [&](const Vector3& p)
    {
        const Vector3 v = p - origin;
        return Vector3(Dot(right, v), Dot(up, v), Dot(forward, v));
    };
    if (!stable)
    {
        for (const Vector3& p : hull)
        {
            const Vector3 l = toLight(p);
            lo = Min(lo, l);
            hi = Max(hi, l);
        }
        // Casters between the slice and the light throw their shadows into it.
        for (int32_t i = 0; i < 8; ++i)
        {
            const Vector3 corner((i & 1) ? boxMax.x : boxMin.x, (i & 2) ? boxMax.y : boxMin.y,
                                 (i & 4) ? boxMax.z : boxMin.z);
            // Only the side towards the light is extended; x and y stay tight, so the map's
            // resolution is not spent on casters beside the slice.
            lo.z = std::min(lo.z, toLight(corner).z);
        }
    }
    else
    {
        Matrix4x4 worldToCamera;
        float depth = 0.0f;
        if (camera.cameraToWorld.Invert(worldToCamera))
            depth = std::fabs(worldToCamera.MultiplyPoint3(sphereCentre).z);
        // The sphere reaches past the end of the slice, so the cascade is taken to reach as far,
        // up to the shadow distance. A depth of 20 and a radius of 8 give 28, or 25 if D is 25.
        record.farDistance = std::min(depth + sphereRadius, D);
        const Vector3 l = toLight(sphereCentre);
        const Vector3 r(sphereRadius, sphereRadius, sphereRadius);
        lo = l - r;
        hi = l + r;
    }

    float w = hi.x - lo.x;
    float h = hi.y - lo.y;
    float z = hi.z - lo.z;
    // A slice without extent has no projection: its box would divide by zero.
    if (!(w > 0.0f) || !(h > 0.0f))
    {
        SetEmptyCascade(record);
        return false;
    }
    if (job.cascadeCount > 1)
    {
        // Several cascades share one map, so each gets a border measured in its own texels. The
        // snapping below can shift the box by almost one texel, which would otherwise cut into the
        // slice.
        w += (w / float(width)) * kCascadeTexelBorder;
        h += (h / float(height)) * kCascadeTexelBorder;
        z += kCascadeDepthMargin;
    }
    const Vector3 centre = (lo + hi) * 0.5f;
    Vector3 P = origin + right * centre.x + up * centre.y + forward * centre.z;
    record.texelSizeX = width > 0 ? w / float(width) : 0.0f;
    record.texelSizeY = height > 0 ? h / float(height) : 0.0f;
    // A slice without extent has no texels to snap to: fmod by 0 would poison the matrices.
    if (record.texelSizeX > 0.0f && record.texelSizeY > 0.0f)
        P -= right * std::fmod(Dot(right, P), record.texelSizeX) + up * std::fmod(Dot(up, P), record.texelSizeY);

    // The near and far planes are measured from this eye, so the three factors have to agree: the
    // front of the box lies at half its depth times the eye factor minus one, its back at half its
    // depth times the eye factor plus one.
    origin = P - forward * (z * 0.5f * kCascadeEyeDistanceFactor);
    record.lightToWorld.SetAxesAndPosition(origin, right, up, forward);
    // A camera offset at or below the margin is ignored; a larger one is taken off the near
    // distance.
    const float offset = camera.nearOffset > kCascadeDepthMargin ? camera.nearOffset : 0.0f;
    const float near = z * 0.5f * kCascadeNearFactor - offset * kCascadeNearOffsetFactor;
    const float far = z * 0.5f * kCascadeFarFactor;
    record.nearPlane = near;
    record.farPlane = far;

    record.projection.SetOrtho(-w * 0.5f, w * 0.5f, -h * 0.5f, h * 0.5f, near, far);
    Matrix4x4 inverse;
    if (!record.lightToWorld.Invert(inverse))
        inverse.SetIdentity();
    record.view = FlipZ() * inverse;
    // The record keeps the plain projection; the device's depth direction enters only the combined
    // matrix, and through it the sampling matrix.
    record.viewProjection = DeviceDepthProjection(record.projection, job.deviceConvention != 0) * record.view;
    record.sampling = ShadowSamplingMatrix(record.viewProjection);
    return true;
}

// Resets all sampling matrices before anything else, so a light without casters, or a cascade that
// could not be fitted, is left with a matrix that ignores the position. Under the device
// convention that matrix yields a constant z of 1 instead of 0.
void SetupShadowProjection(ShadowMapJob& job)
{
    CollectShadowCasters(job);
    for (Matrix4x4& m : job.samplingMatrices)
    {
        m.SetZero();
        if (job.deviceConvention)
            m[14] = 1.0f;
    }
    if (job.casterGroups.empty())
        return;
    ComputeShadowViews(job);
}

// Expects the casters to be collected already. The device depth direction is applied in the
// cascade and cone branches, and a type that is neither point nor directional is treated as a
// cone.
void ComputeShadowViews(ShadowMapJob& job)
{
    LightSettings& light = *job.light;
    if (job.lightType == kLightPoint)
    {
        Matrix4x4 translate;
        translate.SetTranslate(-job.lightPosition);
        // The light's own near clip can push the plane outwards but not pull it closer than the
        // one derived from the range.
        const float near = std::max(GetShadowNearPlane(light), light.shadows.nearClip);
        for (int32_t f = 0; f < 6; ++f)
        {
            const CubeFaceBasis& basis = kCubeFaceBases[f];
            ShadowCubeFace& face = job.faces[f];
            face.view = Matrix4x4::FromAxes(basis.right, basis.up, basis.back) * translate;
            face.direction = -basis.back;
            face.projection.SetPerspective(kPointShadowFieldOfView, 1.0f, near,
                                           job.lightRange * kPointShadowRangeFactor);
            face.viewProjection = face.projection * face.view;
        }
        return;
    }

    if (job.lightType == kLightDirectional)
    {
        // One cascade fills the map, two stand side by side, four form a 2 by 2 grid. A 4096 by
        // 4096 map with four cascades thus has tiles of 2048 by 2048.
        job.gridColumns = job.cascadeCount == 2 || job.cascadeCount == 4 ? 2 : 1;
        job.gridRows = job.cascadeCount == 4 ? 2 : 1;
        job.cascadeWidth = job.width / job.gridColumns;
        job.cascadeHeight = job.height / job.gridRows;
        for (int32_t i = 0; i < job.cascadeCount; ++i)
        {
            ShadowCascadeRecord& record = job.cascades[i];
            record.sampling.SetIdentity();
            record.used = FitShadowCascade(job, i, job.cascadeWidth, job.cascadeHeight, job.casterMin, job.casterMax,
                                           record)
                              ? 1
                              : 0;
            // w holds the squared radius, so a squared distance can be compared with it without a
            // root.
            job.cascadeSpheres[i] = Vector4(record.sphereCentre.x, record.sphereCentre.y, record.sphereCentre.z,
                                            record.sphereRadius * record.sphereRadius);
        }
        // Has to follow the loop above, because it reads the spheres, distances and used flags of
        // all the cascades.
        AssignGroupsToCascades(job);
        for (int32_t i = 0; i < job.cascadeCount; ++i)
        {
            if (!job.cascades[i].used)
                continue;
            const int32_t column = i % job.gridColumns;
            const int32_t row = i / job.gridColumns;
            Matrix4x4 atlas;
            atlas.SetIdentity();
            // Shrinks the 0 to 1 range of a cascade into its tile. Cascade 3 of four sits in
            // column 1, row 1, so it is scaled by 0.5 and moved by 0.5 on both axes.
            atlas[0] = 1.0f / float(job.gridColumns);
            atlas[5] = 1.0f / float(job.gridRows);
            atlas[12] = float(column) / float(job.gridColumns);
            atlas[13] = float(row) / float(job.gridRows);
            job.samplingMatrices[i] = atlas * job.cascades[i].sampling;
        }
        return;
    }

    // Spot lights (and anything else) look down their cone.
    ShadowCascadeRecord& record = job.cascades[0];
    record.view = FlipZ() * job.worldToLight;
    float near = job.lightRange * kSpotShadowNearFactor;
    // A long range would push the near plane far from the light, so beyond the limit a fixed
    // distance replaces the proportional one.
    if (near > kSpotShadowNearLimit)
        near = kSpotShadowNearFixed;
    near = std::max(near, light.shadows.nearClip);
    record.projection.SetPerspectiveCotan(job.spotCotangent, near, job.lightRange);
    record.viewProjection = DeviceDepthProjection(record.projection, job.deviceConvention != 0) * record.view;
    record.used = 1;
    job.samplingMatrices[0] = ShadowSamplingMatrix(record.viewProjection);
    record.sampling = job.samplingMatrices[0];
}
