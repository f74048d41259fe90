/*
 * Draws a camera's sky, either as a six-faced box with one material pass per face or as a unit
 * sphere refined near the horizon. DrawSkyForCamera sets the camera matrices, clears the target if
 * asked and hands over to DrawSky, which places the geometry around the camera, publishes the
 * sun's values to the shaders and then picks box or sphere. Both shapes live in file-wide vertex
 * buffers that are built on first use, rebuilt when the device has lost them, and kept until
 * ReleaseSkyBuffers. The sphere's vertex count is filled in by the getter of its buffer, so the
 * buffer has to be requested before the count is read.
 */
#include "gfx/camera/CameraSky.h"

#include "app/ModuleInterfaces.h"
#include "gfx/camera/Camera.h"
#include "gfx/camera/EventCommandListExecution.h"
#include "gfx/lights/environment/SceneRenderOptions.h"
#include "gfx/device/DeviceDrawRecords.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/device/MatrixStateScope.h"
#include "gfx/device/VertexFormat.h"
#include "gfx/materials/Material.h"
#include "gfx/materials/TargetClearing.h"
#include "gfx/runtimeshaders/RuntimeShader.h"
#include "gfx/runtimeshaders/Shader.h"
#include "gfx/runtimeshaders/ShaderPass.h"
#include "gfx/runtimeshaders/SubShader.h"
#include "gfx/shaders/LightingSetup.h"
#include "math/SphericalHarmonics9.h"
#include "object/Entity.h"
#include "gfx/lights/Light.h"
#include "scene/transform/Transform.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{

DeviceBuffer* s_SkyboxBuffer = nullptr;
DeviceBuffer* s_SphereBuffer = nullptr;
// Zero until GetSkySphereVertexBuffer has built the sphere, and zero again after
// ReleaseSkyBuffers.
int32_t s_SphereVertexCount = 0;
// Read each time SetSkyLighting runs; it blanks the sun's colour only, while the sun's direction
// is still passed on.
bool s_IgnoreSunColor = false;

// Position and a three-component texture coordinate per vertex; six faces of
// two triangles in the order of a six-sided sky's passes: +z, -z, +x, -x, +y,
// -y (so that a cube capture's face i, drawing pass {2, 3, 4, 5, 0, 1}[i],
// draws the face it looks at).
struct SkyboxVertex
{
    float position[3];
    float uv[3];
};
static_assert(sizeof(SkyboxVertex) == kSkyboxVertexStride);

// A vertex is normal + u * su + v * sv, with su and sv at -1 or 1, so the box spans -1 to 1 on
// each axis. On face 0 the corner (1, -1) gives position (1, -1, 1) and texture coordinate (1, 0).
void BuildSkybox(SkyboxVertex (&out)[kSkyboxVertexCount])
{
    // Each face: its axis, and the two axes its u and v run along.
    struct Face
    {
        float normal[3], u[3], v[3];
    };
    // For each face the cross product of u and v equals the normal. That keeps the winding alike
    // on all six; flipping a single axis would turn that face's triangles round and mirror its
    // image.
    const Face faces[kSkyboxPassCount] = {
        {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},   {{0, 0, -1}, {-1, 0, 0}, {0, 1, 0}},
        {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}},  {{-1, 0, 0}, {0, 0, 1}, {0, 1, 0}},
        {{0, 1, 0}, {1, 0, 0}, {0, 0, -1}},  {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}},
    };
    // Two triangles that share the diagonal from (-1, -1) to (1, 1), both running in the same
    // rotational sense.
    const float corners[6][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, -1}, {1, 1}, {-1, 1}};
    for (int32_t f = 0; f < kSkyboxPassCount; ++f)
    {
        for (int32_t k = 0; k < 6; ++k)
        {
            SkyboxVertex& vertex = out[f * 6 + k];
            const float su = corners[k][0], sv = corners[k][1];
            for (int32_t a = 0; a < 3; ++a)
                vertex.position[a] = faces[f].normal[a] + faces[f].u[a] * su + faces[f].v[a] * sv;
            vertex.uv[0] = (su + 1.0f) * 0.5f;
            vertex.uv[1] = (sv + 1.0f) * 0.5f;
            vertex.uv[2] = 0.0f;
        }
    }
}

// The offsets must agree with SkySphereVertex: three floats of position fill bytes 0 to 11, four
// colour bytes 12 to 15, and the normal starts at 16.
VertexChannelLayout MakeSphereLayout()
{
    VertexChannelLayout layout = {};
    layout.channels[kVertexChannelPosition] = {0, 0, kVertexFormatFloat32, 3};
    layout.channels[kVertexChannelColor] = {0, 12, kVertexFormatUNorm8, 4};
    layout.channels[kVertexChannelNormal] = {0, 16, kVertexFormatFloat32, 3};
    return layout;
}

VertexChannelLayout MakeSkyboxLayout()
{
    VertexChannelLayout layout = {};
    // Matches SkyboxVertex: the position takes 12 bytes, so the three-component texture coordinate
    // starts at byte 12.
    layout.channels[kVertexChannelPosition] = {0, 0, kVertexFormatFloat32, 3};
    layout.channels[kVertexChannelTexCoord0] = {0, 12, kVertexFormatFloat32, 3};
    return layout;
}

const VertexChannelLayout s_SphereLayout = MakeSphereLayout();
const VertexChannelLayout s_SkyboxLayout = MakeSkyboxLayout();

struct Point
{
    float x, y, z;
};

Point Normalised(Point p)
{
    const float length = std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z);
    // A zero vector stays zero instead of being divided by its length.
    const float inverse = length > 0.0f ? 1.0f / length : 0.0f;
    return {p.x * inverse, p.y * inverse, p.z * inverse};
}

// The direction of a + b: the edge's midpoint pushed onto the sphere.
Point Between(const Point& a, const Point& b)
{
    return Normalised({a.x + b.x, a.y + b.y, a.z + b.z});
}

float DistanceSquared(const Point& a, const Point& b)
{
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz;
}

// Orders points by x, then z: the same under a mirror in y, so that ties are
// broken alike on both sides of the horizon.
bool HorizontallyBefore(const Point& a, const Point& b)
{
    return a.x != b.x ? a.x < b.x : a.z < b.z;
}

struct Triangle
{
    Point a, b, c;
};

// Replaces each triangle by four: one at each corner and one in the middle. The pieces keep the
// winding of their parent, and the new points lie on the unit sphere because Between normalises
// them.
void Subdivide(DynamicArray<Triangle>& triangles)
{
    DynamicArray<Triangle> next(MemoryCategory::Temporary);
    next.Reserve(triangles.size() * 4);
    for (const Triangle& t : triangles)
    {
        const Point ab = Between(t.a, t.b), bc = Between(t.b, t.c), ca = Between(t.c, t.a);
        next.PushBack({t.a, ab, ca});
        next.PushBack({ab, t.b, bc});
        next.PushBack({bc, ca, ab});
        next.PushBack({t.c, ca, bc});
    }
    triangles.Assign(next);
}

// Splits the triangles that reach no higher than the threshold: the vertex
// whose height differs most from the others is the tip; its two edges are
// halved, giving the tip triangle and a quadrilateral cut along its shorter
// diagonal.
void RefineTowardsHorizon(DynamicArray<Triangle>& triangles, float threshold)
{
    DynamicArray<Triangle> next(MemoryCategory::Temporary);
    next.Reserve(triangles.size() * 3);
    for (const Triangle& t : triangles)
    {
        // Heights are compared without sign, so both sides of the horizon are treated alike. One
        // vertex above the threshold is enough to keep the whole triangle as it is: at 0.5,
        // heights 0.1, 0.3 and 0.6 pass through unsplit.
        const float top = std::max({std::fabs(t.a.y), std::fabs(t.b.y), std::fabs(t.c.y)});
        if (top > threshold)
        {
            next.PushBack(t);
            continue;
        }
        // Rotate (a, b, c) so that the tip comes first, keeping the winding.
        const Point v[3] = {t.a, t.b, t.c};
        int32_t tip = 0;
        // The start value marks "nothing chosen yet", which the test against -0.5 below detects.
        // This relies on BuildSkySphere's triangles each lying within one octant: with heights of
        // one sign and at most 0.5 in size, no two can differ by more than 0.5, so a real
        // closeness never falls below -0.5.
        float bestBase = -1.0f;
        for (int32_t i = 0; i < 3; ++i)
        {
            // The pair opposite i: the closer their heights, the better a base.
            const Point& p = v[(i + 1) % 3];
            const Point& q = v[(i + 2) % 3];
            const float closeness = -std::fabs(p.y - q.y);
            // With heights 0.1, 0.1 and 0.3 for a, b and c, the candidates a and b each score -0.2
            // and c scores 0, so c becomes the tip and the level edge a-b the base. Equal scores
            // go to the vertex that comes first horizontally, not to the one stored first.
            if (bestBase < -0.5f || closeness > bestBase ||
                (closeness == bestBase && HorizontallyBefore(v[i], v[tip])))
            {
                bestBase = closeness;
                tip = i;
            }
        }
        const Point& p0 = v[tip];
        const Point& p1 = v[(tip + 1) % 3];
        const Point& p2 = v[(tip + 2) % 3];
        // Only the two edges at the tip are halved; the base p1-p2 stays whole, which is why a
        // triangle yields three pieces here and not four.
        const Point m1 = Between(p0, p1), m2 = Between(p0, p2);
        next.PushBack({p0, m1, m2});
        // Quadrilateral m1, p1, p2, m2.
        const float d1 = DistanceSquared(m1, p2), d2 = DistanceSquared(p1, m2);
        // True cuts from m1 to p2, false from p1 to m2. Equal lengths are settled by x and z
        // alone, so a triangle and its mirror image below the horizon get the same cut.
        const bool alongFirst = d1 != d2 ? d1 < d2 : HorizontallyBefore(m1, p1);
        if (alongFirst)
        {
            next.PushBack({m1, p1, p2});
            next.PushBack({m1, p2, m2});
        }
        else
        {
            next.PushBack({m1, p1, m2});
            next.PushBack({p1, p2, m2});
        }
    }
    triangles.Assign(next);
}

SkySphereVertex ToVertex(const Point& p)
{
    // On a unit sphere centred at the origin the position is also the outward normal, so one point
    // fills both.
    SkySphereVertex vertex;
    vertex.position[0] = vertex.normal[0] = p.x;
    vertex.position[1] = vertex.normal[1] = p.y;
    vertex.position[2] = vertex.normal[2] = p.z;
    vertex.color = 0xFFFFFFFFu;
    return vertex;
}

bool IsUsable(const DeviceBuffer* buffer)
{
    // A lost buffer still has a record behind its pointer, so a null check alone would not be
    // enough to reuse it.
    return buffer && !buffer->lost;
}

// The buffer, filled with the bytes; one the device lost goes first.
DeviceBuffer* EnsureBuffer(DeviceBuffer*& buffer, const void* bytes, int32_t size)
{
    GraphicsDevice* device = GetGraphicsDevice();
    // Without a device the stored pointer is left untouched, even if it is marked lost.
    if (!device)
        return nullptr;
    if (IsUsable(buffer))
        return buffer;
    if (buffer)
    {
        // The pointer is cleared right after deletion, so that a failed creation below leaves null
        // behind and the next call tries again.
        device->DeleteBuffer(buffer);
        buffer = nullptr;
    }
    buffer = device->CreateVertexBuffer();
    if (buffer)
        device->UpdateBuffer(buffer, 0, 0, size, bytes, 0);
    return buffer;
}

// The active sub-shader of the material's shader, or null.
const SubShader* ActiveSubShader(const Material& material, int32_t& index)
{
    Shader* shader = material.GetShader();
    RuntimeShader* runtime = shader ? shader->GetRuntimeShader() : nullptr;
    if (!runtime)
        return nullptr;
    // A negative active index falls back to sub-shader 0, while one past the end gives null. The
    // caller's index is meaningful only when the result is not null.
    index = std::max(shader->GetActiveSubShaderIndex(), 0);
    if (index >= int32_t(runtime->GetSubShaders().size()))
        return nullptr;
    return runtime->GetSubShaders()[size_t(index)];
}

void DrawTriangles(GraphicsDevice& device, DeviceBuffer* buffer, int32_t stride, int32_t firstVertex,
                   int32_t vertexCount, const VertexChannelLayout& layout)
{
    DeviceVertexStream stream = {0, stride};
    DeviceDrawRange range = {kPrimitiveTriangles, 0, 0, 0, firstVertex, vertexCount, 0, 0};
    device.DrawBuffers(&buffer, 1, &stream, 1, &range, &layout, 0);
}

// Replaces the terms that produce clip z and w. At distance d in front of the camera, z becomes
// -[10] * d + [14], and w gains d from the -1 in element 11, so the perspective divide applies
// whatever projection came in. The x and y scaling is left alone.
void OverwriteDepthRow(Matrix4x4& projection, float nearDistance)
{
    projection[10] = kSkyFarDepthTerm;
    projection[11] = -1.0f;
    projection[14] = nearDistance * kSkyDepthOffsetFactor;
}

// Centres the sky on the camera's world position, so moving the camera brings it no closer to any
// part of the sky.
Matrix4x4 SkyWorldMatrix(const Camera& camera, float scale)
{
    Matrix4x4 world;
    world.SetScale(Vector3(scale, scale, scale));
    const Vector3 position = camera.GetWorldPosition();
    world[12] = position.x;
    world[13] = position.y;
    world[14] = position.z;
    return world;
}

// Lets a material ask for the sphere by tag, even when it has the six passes that would otherwise
// select the box.
bool WantsSphere(const Material& material)
{
    return material.GetTag(kSkyShapeTag, true, "") == kSkyShapeSphere;
}

} // namespace

void BuildSkySphere(DynamicArray<SkySphereVertex>& out, int32_t horizonPasses)
{
    DynamicArray<Triangle> triangles(MemoryCategory::Temporary);
    // The octahedron: one triangle per octant, wound the same way seen from
    // inside.
    for (int32_t octant = 0; octant < 8; ++octant)
    {
        const float sx = (octant & 1) ? -1.0f : 1.0f;
        const float sy = (octant & 2) ? -1.0f : 1.0f;
        const float sz = (octant & 4) ? -1.0f : 1.0f;
        const Point x{sx, 0, 0}, y{0, sy, 0}, z{0, 0, sz};
        // Each negative sign mirrors the triangle and so reverses its winding; an odd number of
        // them is undone by swapping two vertices. Octant 1, with signs (-1, 1, 1), is therefore
        // stored as x, z, y.
        const bool flip = (sx * sy * sz) < 0.0f;
        triangles.PushBack(flip ? Triangle{x, z, y} : Triangle{x, y, z});
    }
    // Three rounds turn 8 triangles into 32, 128 and then 512, which is 1536 vertices before the
    // horizon passes add more.
    for (int32_t pass = 0; pass < 3; ++pass)
        Subdivide(triangles);
    // Thresholds 0.5, then 0.25: each pass refines a narrower band.
    float threshold = 0.5f;
    for (int32_t pass = 0; pass < horizonPasses; ++pass, threshold *= 0.5f)
        RefineTowardsHorizon(triangles, threshold);
    // Earlier contents of the array are dropped, so the result holds this sphere alone, as a plain
    // list of three vertices per triangle without sharing.
    out.ResizeUninitialized(0);
    out.Reserve(triangles.size() * 3);
    for (const Triangle& t : triangles)
    {
        out.PushBack(ToVertex(t.a));
        out.PushBack(ToVertex(t.b));
        out.PushBack(ToVertex(t.c));
    }
}

DeviceBuffer* GetSkyboxVertexBuffer()
{
    // Checked here as well as in EnsureBuffer, so that the vertices are not generated on each
    // draw.
    if (IsUsable(s_SkyboxBuffer))
        return s_SkyboxBuffer;
    SkyboxVertex vertices[kSkyboxVertexCount];
    BuildSkybox(vertices);
    return EnsureBuffer(s_SkyboxBuffer, vertices, int32_t(sizeof(vertices)));
}

DeviceBuffer* GetSkySphereVertexBuffer()
{
    if (IsUsable(s_SphereBuffer))
        return s_SphereBuffer;
    DynamicArray<SkySphereVertex> vertices(MemoryCategory::Temporary);
    BuildSkySphere(vertices);
    // Stored before the upload because the byte size below is computed from it.
    s_SphereVertexCount = int32_t(vertices.size());
    return EnsureBuffer(s_SphereBuffer, vertices.data(), s_SphereVertexCount * kSkySphereVertexStride);
}

int32_t GetSkySphereVertexCount()
{
    return s_SphereVertexCount;
}

const VertexChannelLayout& GetSkySphereVertexFormat()
{
    return s_SphereLayout;
}

const VertexChannelLayout& GetSkyboxVertexFormat()
{
    return s_SkyboxLayout;
}

void ReleaseSkyBuffers()
{
    GraphicsDevice* device = GetGraphicsDevice();
    // With no device nothing can be deleted, so the pointers and the count stay as they were.
    if (!device)
        return;
    for (DeviceBuffer** buffer : {&s_SkyboxBuffer, &s_SphereBuffer})
    {
        if (*buffer)
            device->DeleteBuffer(*buffer);
        *buffer = nullptr;
    }
    s_SphereVertexCount = 0;
}

void SetSkyIgnoresSunColor(bool ignores)
{
    s_IgnoreSunColor = ignores;
}

void ClearDrawStreamRecord(uint32_t* record)
{
    // The record must have room for at least 11 words, 44 bytes; no length is passed in to check
    // against.
    std::memset(record, 0, 11 * sizeof(uint32_t));
}

void SetSkyTransform(Camera& camera)
{
    GraphicsDevice* device = GetGraphicsDevice();
    if (!device)
        return;
    const float scale = camera.GetFarClip() * kSkyDistanceFactor;
    const float nearDistance = camera.GetNearClip() * kSkyNearFactor;
    // In stereo each eye receives its own projection and view. The other branch sets no view
    // matrix and draws with the one the device already has, which DrawSkyForCamera supplies.
    if (device->GetStereoMode() != 0)
    {
        for (int32_t eye = 0; eye < 2; ++eye)
        {
            // The eye's projection with the sky's depth row.
            Matrix4x4 projection = camera.GetStereoProjection(eye);
            OverwriteDepthRow(projection, nearDistance);
            device->SetStereoMatrix(eye, kStereoProjection, projection);
            device->SetStereoMatrix(eye, kStereoView, camera.GetStereoViewMatrix(eye));
        }
    }
    else
    {
        Matrix4x4 projection;
        // An orthographic camera starts from identity. The depth row written afterwards makes w
        // vary with distance, so its sky is still drawn in perspective.
        if (camera.GetOrthographic())
            projection.SetIdentity();
        else
            camera.GetSkyProjection(nearDistance, projection);
        OverwriteDepthRow(projection, nearDistance);
        device->SetProjectionMatrix(projection);
        // The combined matrix depends on the projection, so it is refreshed after the new
        // projection is set.
        device->UpdateViewProjectionMatrix();
    }
    device->SetWorldMatrix(SkyWorldMatrix(camera, scale));
}

void SetStereoSkyTransform(GraphicsDevice& device, Camera& camera)
{
    // Dividing by the cosine enlarges the sky beyond the ordinary scale: a half angle of 60
    // degrees, for instance, would double it. Only the world matrix is set here; projection and
    // view stay as the device has them.
    const float scale = camera.GetFarClip() * kSkyDistanceFactor / std::cos(kVrSkyHalfFieldOfView);
    device.SetWorldMatrix(SkyWorldMatrix(camera, scale));
}

void PlaceSky(GraphicsDevice& device, Camera& camera)
{
    VrModuleInterface* vr = GetVrModule();
    if (vr && camera.RendersStereo() && !vr->SkipsStereoSky())
        SetStereoSkyTransform(device, camera);
    else
        SetSkyTransform(camera);
}

void SetSkyLighting(Camera& camera, GraphicsDevice& device)
{
    (void)camera;
    // Without a sun the shaders see a black light along (0, 0, -1) instead of values left from an
    // earlier draw.
    Vector4 color(0.0f, 0.0f, 0.0f, 0.0f);
    Vector3 direction(0.0f, 0.0f, -1.0f);
    SceneRenderOptions* options = GetSceneRenderOptions();
    if (Light* sun = options ? options->GetSun() : nullptr)
    {
        if (!s_IgnoreSunColor)
            color = sun->GetSettings().lightInfo.color;
        Entity* entity = sun->GetEntity();
        // Only the transform's rotation matters: the sun's local -z axis is turned into world
        // space. A sun without an entity or transform keeps the default direction but still gives
        // its colour.
        if (Transform* transform = entity ? entity->GetComponent<Transform>() : nullptr)
            direction = transform->RotateToWorld(Vector3(0.0f, 0.0f, -1.0f));
    }
    BuiltinShaderValues& values = device.GetBuiltinValues();
    values.vectors[kBuiltinMainLightColorVector] = color;
    // The fourth component is 0, which marks the vector as a direction and not a position. Colour
    // and direction are written to both value sets so that the two agree.
    values.vectors[kBuiltinMainLightDirectionVector] = Vector4(direction.x, direction.y, direction.z, 0.0f);
    BuiltinLightValues& lights = device.GetLightValues();
    lights.mainLightColor = color;
    lights.mainLightPosition = Vector4(direction.x, direction.y, direction.z, 0.0f);
    ExtendedParameterSheet sheet(MemoryCategory::Temporary);
    LightingSetup setup;
    setup.Init(sheet, device);
    SphericalHarmonics9 none;
    none.SetZero();
    // Zero coefficients are applied deliberately, so the sky is not lit by ambient light set for
    // other objects.
    setup.SetAmbient(none);
    if (setup.HasAnythingToApply())
        setup.Apply();
}

void DrawSkyboxFace(Material& material, int32_t face)
{
    GraphicsDevice* device = GetGraphicsDevice();
    ShaderGlobalState* state = GetShaderGlobalState();
    int32_t subIndex = 0;
    const SubShader* sub = ActiveSubShader(material, subIndex);
    // The face number serves as pass index too, so it is checked against the passes of the active
    // sub-shader before it is used.
    if (!device || !state || !sub || face < 0 || face >= int32_t(sub->passes.size()))
        return;
    const ShaderPass* pass = sub->passes[uint32_t(face)];
    if (!pass || pass->IsUnsupported())
        return;
    // The pass state has to be in place before the draw; if it cannot be applied, this face is
    // skipped and the others are still drawn.
    if (!material.ApplyPass(face, *state, subIndex, true))
        return;
    DeviceBuffer* buffer = GetSkyboxVertexBuffer();
    // Each face owns six consecutive vertices: face 2 draws 12 to 17.
    if (buffer)
        DrawTriangles(*device, buffer, kSkyboxVertexStride, 6 * face, 6, s_SkyboxLayout);
}

void DrawSkySphere(Material& material)
{
    GraphicsDevice* device = GetGraphicsDevice();
    ShaderGlobalState* state = GetShaderGlobalState();
    int32_t subIndex = 0;
    const SubShader* sub = ActiveSubShader(material, subIndex);
    if (!device || !state || !sub)
        return;
    // The whole sphere is drawn once for every suitable pass, in pass order, so later passes land
    // on top of earlier ones.
    for (uint32_t i = 0; i < sub->passes.size(); ++i)
    {
        const ShaderPass* pass = sub->passes[i];
        const int32_t kind = pass ? pass->GetKind() : -1;
        if (kind != kSkyPassKindNormal && kind != kSkyPassKindForward && kind != kSkyPassKindAlways)
            continue;
        if (pass->IsUnsupported() || !material.ApplyPass(int32_t(i), *state, subIndex, true))
            continue;
        // Fetched before s_SphereVertexCount is read in the draw below, since this call is what
        // sets the count on first use.
        DeviceBuffer* buffer = GetSkySphereVertexBuffer();
        if (buffer)
            DrawTriangles(*device, buffer, kSkySphereVertexStride, 0, s_SphereVertexCount, s_SphereLayout);
    }
}

void DrawSky(Material* material, Camera& camera)
{
    GraphicsDevice* device = GetGraphicsDevice();
    if (!material || !device)
        return;
    // Both scopes last until the function returns, covering placement, lighting and drawing, and
    // end in reverse order: stereo first, then the matrices.
    MatrixStateScope matrices(*device);
    StereoSuspendScope stereo(*device);
    PlaceSky(*device, camera);
    SetSkyLighting(camera, *device);
    // Exactly six passes without the sphere tag mean the box. A sky with one pass, or with six
    // passes and the tag, goes to the sphere.
    if (material->GetPassCount() == kSkyboxPassCount && !WantsSphere(*material))
    {
        for (int32_t face = 0; face < kSkyboxPassCount; ++face)
            DrawSkyboxFace(*material, face);
    }
    else
        DrawSkySphere(*material);
}

void DrawSkyForCamera(bool clearDepth, Camera* camera)
{
    if (!camera)
        return;
    Material* sky = camera->GetSkyMaterial();
    GraphicsDevice* device = GetGraphicsDevice();
    if (!sky || !device)
        return;
    Matrix4x4 projection;
    // Uses the plain near distance, which also shapes the frustum planes computed below;
    // SetSkyTransform later applies its own scaled near distance for the sky itself.
    camera->GetSkyProjection(camera->GetNearClip(), projection);
    device->SetProjectionMatrix(projection);
    device->SetViewMatrix(camera->GetWorldToViewMatrix());
    UpdateDeviceFrustumPlanes(*device);
    // The clear comes before the sky is drawn, or it would wipe what the sky wrote. It is left out
    // when there is no shader state, and the sky is then still attempted.
    if (clearDepth)
    {
        const float zero[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        if (ShaderGlobalState* state = GetShaderGlobalState())
            ClearCurrentTarget(6, zero, 1.0f, 0, *state);
    }
    DrawSky(sky, *camera);
}
