// The flare pass: every flare's fade for the current camera one frame on (rays
// cast in jobs decide what is hidden), then the visible flares written by
// device jobs into the dynamic vertex buffer as quads and drawn in runs of one
// texture.
#include "gfx/effects/FlareDrawing.h"

#include "app/GlobalJobQueue.h"
#include "app/ModuleInterfaces.h"
#include "app/TimeManager.h"
#include "app/settings/ApplicationSettings.h"
#include "core/memory/Allocation.h"
#include "core/memory/CompoundAllocation.h"
#include "gfx/device/GraphicsCaps.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/device/VertexFormat.h"
#include "math/Ray.h"
#include "gfx/materials/Material.h"
#include "gfx/runtimeshaders/Shader.h"
#include "gfx/shaders/ParameterSheet.h"
#include "gfx/textures/Texture.h"
#include "gfx/vertex/VertexFormatCache.h"
#include "gfx/view/CameraManager.h"
#include "gfx/view/CameraViewHooks.h"
#include "gfx/view/CameraView.h"
#include "math/Matrix3x3.h"
#include "object/ManagerTable.h"
#include "scene/effects/ShaderSettings.h"
#include "object/types/TypeRegistry.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <new>

namespace
{

// Steps each flare's fade for the current camera and draws the flares whose fade is above zero.
// Render first calls UpdateVisibility, which spreads raycast batches over jobs and waits for them.
// It then copies what the vertex jobs need into one block, so FlareVertexJob reads that copy and
// not the registry. The draw loop walks the same visible list to cut the vertices into runs by
// texture, so both sides must agree on the flare order and on the vertices per element.
constexpr MemoryCategory kFlareJobCategory = MemoryCategory(2);
constexpr MemoryCategory kFlareScratchCategory = MemoryCategory(1);
// Scratch arrays below this many bytes (plus 3) live on the stack.
constexpr size_t kFlareStackBytes = 2000;

// The category must match the one Render passes when it allocates the block.
void FreeFlareJobData(void* data)
{
    FreeTagged(data, kFlareJobCategory);
}

// Integer division drops the remainder: 20 with a multiple of 16 gives (20 + 15) / 16 * 16 = 32,
// and 32 stays 32. The multiple must not be zero.
uint32_t RoundUp(uint32_t value, uint32_t multiple)
{
    return (value + multiple - 1) / multiple * multiple;
}

// A scratch array on the stack when it is small, else a temporary allocation.
template <class T, size_t StackCount> class ScratchArray
{
public:
    explicit ScratchArray(size_t count)
    {
        // Both the byte limit and the length of the local array must hold. With 16-byte elements,
        // 124 need 1984 + 3 bytes and stay local, while 125 need 2003 and are allocated.
        if (count * sizeof(T) + 3 < kFlareStackBytes && count <= StackCount)
            m_Data = m_Local;
        else
        {
            m_Data = static_cast<T*>(AllocateTagged(uint32_t(count * sizeof(T)), kFlareScratchCategory,
                                                    alignof(T), __FILE__, __LINE__));
            // Stays false for the local array, which must not be freed. After a failed allocation
            // Get() returns null, and callers have to test for that.
            m_Owned = m_Data != nullptr;
        }
    }
    ~ScratchArray()
    {
        if (m_Owned)
            FreeTagged(m_Data, kFlareScratchCategory);
    }
    // A copy would point into another object's local array, or free the same block twice.
    ScratchArray(const ScratchArray&) = delete;
    ScratchArray& operator=(const ScratchArray&) = delete;
    T* Get() { return m_Data; }

private:
    T m_Local[StackCount];
    T* m_Data = nullptr;
    bool m_Owned = false;
};

// A flare the camera sees this frame.
struct VisibleFlare
{
    // Points into the registry's records, so it is good only while that list is not resized.
    const FlareRecord* record;
    const FlareDefinition* definition;
    Texture* texture;
    float fade;
};

const FlareDefinition* ResolveFlareDefinition(InstanceId id)
{
    SceneObject* object = id ? ObjectRef::Get(id) : nullptr;
    // The type test is what makes the downcast below valid, since an id can name an object of any
    // type.
    if (!object || !object->GetTypeInfo()->IsDerivedFrom(FlareDefinition::GetClassTypeInfo()))
        return nullptr;
    return static_cast<const FlareDefinition*>(object);
}

Texture* ResolveFlareTexture(InstanceId id)
{
    SceneObject* object = id ? ObjectRef::Get(id) : nullptr;
    if (!object || !object->GetTypeInfo()->IsDerivedFrom(Texture::GetClassTypeInfo()))
        return nullptr;
    return static_cast<Texture*>(object);
}

const ShaderPropertyName& FlareMainTextureName()
{
    // Built on first use and kept, so texture changes don't make the name again.
    static const ShaderPropertyName name(kFlareMainTextureName);
    return name;
}

void WriteFlareVertex(FlareVertex& v, const Vector3& p, const uint8_t color[4], float u, float tv)
{
    v.x = p.x;
    v.y = p.y;
    v.z = p.z;
    std::memcpy(v.color, color, 4);
    v.u = u;
    v.v = tv;
}

} // namespace

// Reserves one element more than the count and takes a negative count as zero. The rounding keeps
// the next record aligned when records lie end to end. Render uses this both to add up the block
// size and to advance from record to record, so the two always match.
uint32_t FlareDataBytes(int32_t elementCount)
{
    const uint32_t bytes = uint32_t(sizeof(FlareDrawRecord)) +
                           uint32_t(sizeof(FlareElement)) * uint32_t(std::max(elementCount, 0) + 1);
    return RoundUp(bytes, uint32_t(alignof(FlareDrawRecord)));
}

// Fading out runs at half the speed of fading in. With a rate of 2 and a step of 0.1, a fade of
// 0.5 becomes 0.7 on the way up and 0.4 on the way down. The clamps are at 1 and 0 and not at the
// target, which fits because FlareVisibilityJob passes only those two targets.
float StepFlareFade(float fade, float target, float fadeRate, float step)
{
    const float fadeIn = fadeRate * step;
    if (target > fade)
        return std::min(fade + fadeIn, 1.0f);
    if (fade > target)
        return std::max(fade - fadeIn * 0.5f, 0.0f);
    return fade;
}

// Takes each flare of one batch through a viewport test, a raycast if it is in view, and a fade
// step. Every fade pointer names a different flare's slot, so batches can run side by side without
// a lock. The job frees its batch at the end, so the scheduler must not touch it afterwards.
void FlareVisibilityJob(void* data)
{
    auto* batch = static_cast<FlareVisibilityBatch*>(data);
    PhysicsQueryModuleInterface* physics = GetPhysicsQueryModule();
    for (int32_t k = 0; k < batch->count; ++k)
    {
        const FlareRecord& record = *batch->records[k];
        const Vector3& point = batch->viewportPoints[k];
        // The far plane limits only flares with a real position. For an infinitely distant one the
        // point merely marks a direction from the camera, so its depth means nothing.
        const bool inView = point.x > 0.0f && point.x < 1.0f && point.y > 0.0f && point.y < 1.0f &&
                            (record.infiniteDistance || point.z < batch->farClip);
        // Stays zero for a flare out of view, which then fades out step by step and costs no
        // raycast.
        float target = 0.0f;
        if (inView)
        {
            Vector3 direction;
            float distance;
            if (record.infiniteDistance)
            {
                // The source lies against the direction it shines in.
                direction = -record.location;
                distance = kFlareInfiniteRayDistance;
            }
            else
            {
                direction = record.location - batch->cameraPosition;
                distance = direction.Magnitude();
            }
            const float length = direction.Magnitude();
            // A positioned flare exactly at the camera has length zero. It is not divided, and the
            // distance test below skips its raycast, so it counts as visible.
            if (length > 0.0f)
                direction = direction / length;
            // The record names the layers that do not block, so the mask is inverted: a value of 0
            // lets every layer hide the flare. Without a physics module nothing hides a flare that
            // is in view.
            const uint32_t mask = ~record.nonOccludingLayers;
            const bool hit = physics && distance > 0.0f &&
                             physics->Raycast(Ray(batch->cameraPosition, direction), distance, mask, 0, nullptr);
            target = hit ? 0.0f : 1.0f;
        }
        *batch->fades[k] = StepFlareFade(*batch->fades[k], target, record.fadeRate, batch->step);
    }
    FreeTagged(batch, kFlareJobCategory);
}

void FlareRegistry::UpdateVisibility()
{
    CameraView* camera = GetCameraManager().GetCurrentCamera();
    if (!camera)
        return;
    FadeList* fades = FindCameraFades(camera->cameraId);
    if (!fades)
        return;
    // The lists grow with the records; a shorter one is read only as far as it goes.
    const size_t count = std::min(records.size(), fades->size());
    if (count == 0)
        return;
    // While the world is not running, a step of 1 stands in for the frame time, so a fade rate of
    // 1 or more brings a flare to full in a single call. With no time manager the step is 0 and
    // fades stand still.
    float step = 1.0f;
    if (IsWorldRunning())
    {
        const TimeManager* time = GetTimeManager();
        step = time ? time->GetDeltaTime() : 0.0f;
    }

    // Counts free records too, so this is an upper bound on the batches made below and the array
    // cannot overflow.
    const size_t maxJobs = (count + kFlareVisibilityBatchCapacity - 1) / kFlareVisibilityBatchCapacity;
    ScratchArray<JobDescription, kFlareStackBytes / sizeof(JobDescription)> jobs(maxJobs);
    if (!jobs.Get())
        return;
    uint32_t jobCount = 0;
    FlareVisibilityBatch* batch = nullptr;
    for (size_t i = 0; i < count; ++i)
    {
        FlareRecord& record = records[i];
        // A free record keeps its index, because records and fades are paired by position.
        if (!record.inUse)
            continue;
        if (!batch)
        {
            batch = static_cast<FlareVisibilityBatch*>(
                AllocateTagged(sizeof(FlareVisibilityBatch), kFlareJobCategory, 16, __FILE__, __LINE__));
            // Batches already queued still run; the flares not yet reached keep their old fade for
            // this frame.
            if (!batch)
                break;
            batch->count = 0;
            batch->farClip = camera->farClip;
            batch->cameraPosition = camera->worldPosition;
            batch->step = step;
        }
        const int32_t k = batch->count++;
        batch->records[k] = &record;
        batch->fades[k] = &(*fades)[i];
        // An infinitely distant flare is seen in the direction it comes from.
        batch->viewportPoints[k] = camera->WorldToViewportPoint(
            record.infiniteDistance ? camera->worldPosition - record.location : record.location);
        // A full batch is queued and the pointer cleared, so the next flare in use opens a new
        // one. The last, partly filled batch is queued after the loop.
        if (batch->count == kFlareVisibilityBatchCapacity)
        {
            jobs.Get()[jobCount++] = {&FlareVisibilityJob, batch};
            batch = nullptr;
        }
    }
    if (batch)
        jobs.Get()[jobCount++] = {&FlareVisibilityJob, batch};
    if (jobCount == 0)
        return;
    JobGroup fence;
    ScheduleJobArray(fence, jobs.Get(), jobCount, 0);
    // The jobs hold pointers into the records and fades, and Render reads the fades right after
    // this call, so it must not return before they finish.
    WaitForJobGroup(fence);
}

void QuantizeFlareColor(const Color& color, uint8_t out[4])
{
    QuantizeFlareColor(color, GetColorSpace() == 1, GetGraphicsCaps().vertexColorsBlueFirst != 0, out);
}

void QuantizeFlareColor(const Color& color, bool linear, bool blueFirst, uint8_t out[4])
{
    const float channels[4] = {color.r, color.g, color.b, color.a};
    for (int c = 0; c < 4; ++c)
    {
        // The value is rounded to a byte before the conversion as well as after it, so linear
        // output starts from the same 256 steps as gamma output. Alpha is never converted.
        float value = float(FloatToByte(channels[c])) / 255.0f;
        if (linear && c < 3)
            value = SrgbToLinear(value);
        out[c] = uint8_t(FloatToByte(value));
    }
    // Has to follow the loop, which skips the conversion by channel index: (10, 20, 30, 40)
    // becomes (30, 20, 10, 40).
    if (blueFirst)
        std::swap(out[0], out[2]);
}

// The four corners are one offset turned by quarter turns around the centre w. With h = (1, 1)
// they are (-1, -1), (1, -1), (1, 1) and (-1, 1), an upright square; with h = (1, 0) they are (-1,
// 0), (0, -1), (1, 0) and (0, 1), a square standing on its corner.
void BuildCameraFacingQuad(FlareVertex* out, Vector2 h, Vector2 uvMin, Vector2 uvMax, const uint8_t color[4],
                           const Matrix4x4& viewToWorld, const Vector3& w, bool alignToLine)
{
    const Vector3 toEye = viewToWorld.GetPosition() - w;
    const Vector3 first = alignToLine ? kFixedUpAxisPrimary : viewToWorld.GetAxis(1);
    // The second axis serves when no basis can be made from the first. Without line alignment both
    // are the same view axis, so a failure there ends in the identity.
    const Vector3 second = alignToLine ? kFixedUpAxisFallback : viewToWorld.GetAxis(1);
    Matrix3x3 basis;
    if (!LookRotationToMatrix(toEye, first, basis) && !LookRotationToMatrix(toEye, second, basis))
        basis.SetIdentity();
    const Vector3 x = basis.GetColumn(0);
    const Vector3 y = basis.GetColumn(1);
    WriteFlareVertex(out[0], w - x * h.x - y * h.y, color, uvMin.x, uvMin.y);
    WriteFlareVertex(out[1], w + x * h.y - y * h.x, color, uvMax.x, uvMin.y);
    WriteFlareVertex(out[2], w + x * h.x + y * h.y, color, uvMax.x, uvMax.y);
    WriteFlareVertex(out[3], w - x * h.y + y * h.x, color, uvMin.x, uvMax.y);
}

void FlareVertexJob(void* data, uint32_t index)
{
    auto* job = static_cast<FlareJobData*>(data);
    auto* out = static_cast<FlareVertex*>(job->header.requests[index].vertexData);
    if (!out)
        return;
    uint32_t offset;
    // Records differ in size with their element count, so they can't be indexed directly. The data
    // begins with one 32-bit offset per flare, counted from flareData itself.
    std::memcpy(&offset, job->flareData + size_t(index) * sizeof(uint32_t), sizeof(offset));
    const auto& r = *reinterpret_cast<const FlareDrawRecord*>(job->flareData + offset);

    // An infinitely distant flare has only a direction, so the view's translation is left out and
    // the flare is put against that direction, at twice the near clip for a unit vector.
    const Vector3 p = r.infiniteDistance ? r.worldToView.MultiplyVector3(-r.location * r.infinityDepth)
                                         : r.worldToView.MultiplyPoint3(r.location);
    // Direction on the screen from the view centre to the flare. A flare at the centre has none,
    // so (1, 0) is used instead of dividing by nearly zero.
    const float axisLength = std::sqrt(p.x * p.x + p.y * p.y);
    const Vector2 axis =
        axisLength > kFlareAxisEpsilon ? Vector2(p.x / axisLength, p.y / axisLength) : Vector2(1.0f, 0.0f);
    float brightness = r.brightness;
    if (r.fogAttenuates)
    {
        // With a density of 0.01 at a depth of 100 the exponent is -1, leaving about 0.37 of the
        // brightness. Squaring also removes the sign of p.z, which is negative in front of the
        // camera.
        const float fog = r.fogDensity * p.z;
        brightness *= std::exp(-(fog * fog));
    }
    // Tints are scaled in gamma space, because QuantizeFlareColor converts the product to linear
    // afterwards where that is needed.
    const float gammaBrightness = LinearToSrgb(brightness);
    const bool linear = GetColorSpace() == 1;
    const bool blueFirst = GetGraphicsCaps().vertexColorsBlueFirst != 0;

    const FlareElement* elements = r.Elements();
    // The output pointer advances in the loop header so that the world-space branch, which leaves
    // by continue, also moves on to the next quad.
    for (int32_t e = 0; e < r.elementCount; ++e, out += kFlareVerticesPerElement)
    {
        const FlareElement& element = elements[e];
        const FlareImageRect rect =
            FlareDefinition::GetImageRect(element.imageNumber, r.sheetLayout, r.halfTexel);
        const float uMin = rect.min.x, uMax = rect.max.x;
        // Flips the rectangle vertically: 0.25 to 0.5 becomes t0 = 0.75 and t1 = 0.5.
        const float t0 = 1.0f - rect.min.y, t1 = 1.0f - rect.max.y;

        // Negative in front of the camera: the corner tables rely on the sign.
        float h = element.squareSize * p.z * kFlareElementSizeFactor;
        if (element.scaleWithBrightness)
            h *= brightness;
        // An aligned element uses the screen direction as its corner offset, so the diagonal from
        // corner 0 to corner 2 lies along the line through the view centre. Otherwise equal
        // offsets give an upright square.
        const float hx = element.alignToLine ? axis.x * h * kFlareAlignRotationFactor : h;
        const float hy = element.alignToLine ? axis.y * h * kFlareAlignRotationFactor : h;

        Color c;
        // With the source colour, brightness dims the element only if it asks for that; without
        // it, brightness always applies. An element that does not ask keeps its full colour until
        // the flare's fade reaches zero and Render drops the flare.
        if (element.useSourceColor)
        {
            c = Color(element.tint.r * r.tint.r, element.tint.g * r.tint.g, element.tint.b * r.tint.b,
                      element.tint.a * r.tint.a);
            if (element.fadeWithBrightness)
                c = Color(c.r * gammaBrightness, c.g * gammaBrightness, c.b * gammaBrightness,
                          c.a * gammaBrightness);
        }
        else
            c = Color(element.tint.r * gammaBrightness, element.tint.g * gammaBrightness,
                      element.tint.b * gammaBrightness, element.tint.a * gammaBrightness);
        uint8_t color[4];
        QuantizeFlareColor(c, linear, blueFirst, color);

        // A line position of 0 sits on the flare, 1 on the view centre and 2 as far out on the
        // other side: p.x = 3 gives 3, 0 and -3. The depth stays the same throughout.
        const float along = 1.0f - element.linePosition;
        const Vector3 center(along * p.x, along * p.y, p.z);
        if (r.worldSpace)
        {
            BuildCameraFacingQuad(out, Vector2(hx, hy), Vector2(uMin, t0), Vector2(uMax, t1), color,
                                  r.viewToWorld, r.viewToWorld.MultiplyPoint3(center), element.alignToLine);
            continue;
        }
        // Because h is negative, corner 0 is the upper right one, which is why it takes uMax.
        // Around a centre of (0, 0), hx = hy = -1 gives (1, 1), (-1, 1), (-1, -1) and (1, -1).
        WriteFlareVertex(out[0], Vector3(center.x - hx, center.y - hy, p.z), color, uMax, t0);
        WriteFlareVertex(out[1], Vector3(center.x + hy, center.y - hx, p.z), color, uMin, t0);
        WriteFlareVertex(out[2], Vector3(center.x + hx, center.y + hy, p.z), color, uMin, t1);
        WriteFlareVertex(out[3], Vector3(center.x - hy, center.y + hx, p.z), color, uMax, t1);
    }
}

void FlareRegistry::Render(const Matrix4x4& worldToView)
{
    // PrepareMaterial leaves the slot alone when the shader can't be used, so an earlier material
    // may still serve. If there is none, the pass ends before the fades are stepped.
    if (ShaderSettings* settings = GetShaderSettings())
        settings->GetBuiltinShader(kFlareShaderKind).PrepareMaterial(material, 1);
    Shader* shader = material ? material->GetShader() : nullptr;
    if (!material || !shader)
        return;
    const int32_t subShader = shader->GetActiveSubShaderIndex();
    CameraView* camera = GetCameraManager().GetCurrentCamera();
    GraphicsDevice* device = GetGraphicsDevice();
    ShaderGlobalState* global = GetShaderGlobalState();
    if (!camera || !device || !global)
        return;
    Matrix4x4 viewToWorld;
    if (!worldToView.Invert(viewToWorld))
        viewToWorld.SetIdentity();
    float fogDensity = 0.0f;
    // Zero is set again because a hook that reports failure may already have written to the value.
    if (auto getFog = GetCameraViewHooks().getSceneFog; !getFog || !getFog(fogDensity))
        fogDensity = 0.0f;
    const float infinityDepth = 2.0f * camera->nearClip;

    // Must come before the fades are read below, so that the drawing uses this frame's values.
    UpdateVisibility();
    if (records.empty())
        return;
    FadeList* fades = FindCameraFades(camera->cameraId);
    if (!fades)
        return;

    // The flares to draw, in record order.
    ScratchArray<VisibleFlare, kFlareStackBytes / sizeof(VisibleFlare)> visible(records.size());
    if (!visible.Get())
        return;
    int32_t n = 0;
    uint32_t dataBytes = 0;
    const size_t count = std::min(records.size(), fades->size());
    for (size_t i = 0; i < count; ++i)
    {
        const FlareRecord& record = records[i];
        const float fade = (*fades)[i];
        // Written as a negated comparison so that a NaN fade is dropped as well.
        if (!record.inUse || !(fade > 0.0f))
            continue;
        const FlareDefinition* definition = ResolveFlareDefinition(record.definition);
        Texture* texture = definition ? ResolveFlareTexture(definition->imageSheet) : nullptr;
        if (!texture)
            continue;
        visible.Get()[n++] = {&record, definition, texture, fade};
        dataBytes += FlareDataBytes(int32_t(definition->elementList.size()));
    }
    if (n == 0)
        return;

    // One allocation: header, draw records, then the offsets and each flare's
    // record with its element copies, every offset from the records' own sizes.
    const uint32_t offsetBytes =
        RoundUp(uint32_t(n) * uint32_t(sizeof(uint32_t)), uint32_t(alignof(FlareDrawRecord)));
    FlareJobData* job = nullptr;
    CompoundAllocation plan;
    // The block's address lands in job. The other two arrays are reached through pointer fields
    // inside it, given here by their offsets.
    plan.AddArray(reinterpret_cast<uintptr_t>(&job), -1, 1, sizeof(FlareJobData), alignof(FlareJobData));
    plan.AddArray(offsetof(FlareJobData, header) + offsetof(DynamicGeometryJobData, requests), 0, uint32_t(n),
                  sizeof(DynamicGeometryRequest), alignof(DynamicGeometryRequest));
    plan.AddArray(offsetof(FlareJobData, flareData), 0, offsetBytes + dataBytes, 1, 16);
    if (!plan.Allocate(kFlareJobCategory) || !job)
        return;
    job->flareCount = n;
    Vector2 halfTexel;
    // The first record starts behind the offset table. Three flares need 12 bytes there, rounded
    // up to the record's alignment.
    uint32_t at = offsetBytes;
    for (int32_t i = 0; i < n; ++i)
    {
        const VisibleFlare& flare = visible.Get()[i];
        const FlareRecord& record = *flare.record;
        const FlareDefinition& definition = *flare.definition;
        const int32_t elements = int32_t(definition.elementList.size());
        std::memcpy(job->flareData + size_t(i) * sizeof(uint32_t), &at, sizeof(at));
        // The block is later freed as raw memory with no destructor run, so the record and its
        // element copies must not own anything.
        auto* draw = new (job->flareData + at) FlareDrawRecord;
        draw->worldToView = worldToView;
        draw->viewToWorld = viewToWorld;
        draw->brightness = flare.fade * record.intensity;
        draw->tint = record.tint;
        draw->sheetLayout = definition.sheetLayout;
        draw->fogDensity = fogDensity;
        draw->infinityDepth = infinityDepth;
        draw->infiniteDistance = record.infiniteDistance;
        draw->fogAttenuates = definition.fogAttenuates ? 1 : 0;
        draw->location = record.location;
        flare.texture->GetTexelSize(halfTexel.x, halfTexel.y);
        draw->halfTexel = Vector2(halfTexel.x * 0.5f, halfTexel.y * 0.5f);
        draw->elementCount = elements;
        // The same flag goes to BeginScreenDrawMatrices below. The two must agree, since it
        // decides whether the vertices are in world or view space.
        draw->worldSpace = camera->rendersStereo;
        std::copy(definition.elementList.begin(), definition.elementList.end(), draw->Elements());
        job->header.requests[i] = DynamicGeometryRequest{
            nullptr, nullptr, kFlareVerticesPerElement * elements, 0, int32_t(sizeof(FlareVertex))};
        at += FlareDataBytes(elements);
    }

    DynamicVertexChunk mapped;
    // The block is handed over together with the function that frees it, so job is not used from
    // here on; the draw loop reads only the visible list.
    RunScreenGeometryJobs(*device, &FlareVertexJob, &FreeFlareJobData, job->header, n, kPrimitiveQuads, mapped);

    // No return may come between this and the restore at the end, or later drawing would run with
    // the flare matrices.
    const ScreenDrawMatrices saved = BeginScreenDrawMatrices(*device, camera->rendersStereo != 0);

    VertexFormat* format = GetGlowVertexFormat().GetFormat();
    DynamicVertexBuffer* buffer = device->GetDynamicVertexBuffer();
    const uint32_t* channels = nullptr;
    int32_t pending = 0;
    int32_t firstVertexByte = 0;
    const Texture* lastTexture = nullptr;
    auto drawPending = [&]
    {
        if (pending == 0)
            return;
        // A pass that binds no program has no channels to draw with.
        if (channels && format && buffer && mapped.vertexData)
        {
            const DynamicDrawRange range = {int32_t(sizeof(FlareVertex)), firstVertexByte, pending, 0, 0};
            buffer->DrawChunk(mapped, format->GetAvailableChannels(), format->GetLayout(),
                              format->GetDeviceDeclaration(*device, *channels), &range, 1);
        }
        // Advances even when the run was not drawn, because the jobs laid out vertices for it too
        // and the next run starts behind them.
        firstVertexByte += pending * int32_t(sizeof(FlareVertex));
        pending = 0;
    };
    for (int32_t i = 0; i < n; ++i)
    {
        const VisibleFlare& flare = visible.Get()[i];
        // Flares are not sorted, so textures A, A, B, A make three draws. The waiting vertices
        // must go out before the texture and pass change, or they would be drawn with the wrong
        // texture. No visible flare has a null texture, so the first one always applies the pass.
        if (flare.texture != lastTexture)
        {
            drawPending();
            global->sheet.SetTextureFromObject(FlareMainTextureName(), flare.texture);
            channels = material->ApplyPass(0, *global, subShader, true);
            lastTexture = flare.texture;
        }
        pending += kFlareVerticesPerElement * int32_t(flare.definition->elementList.size());
    }
    // The last run has no texture change after it to send it out.
    drawPending();

    RestoreScreenDrawMatrices(*device, saved);
}
