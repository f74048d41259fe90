// The glow pass: glows in view space, faded by closeness, written by device
// jobs into the dynamic vertex buffer as one triangle strip, drawn at once.
#include "gfx/effects/GlowDrawing.h"

#include "app/settings/ApplicationSettings.h"
#include "core/memory/Allocation.h"
#include "gfx/device/GraphicsCaps.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/device/VertexFormat.h"
#include "gfx/materials/Material.h"
#include "gfx/runtimeshaders/Shader.h"
#include "gfx/vertex/VertexFormatCache.h"
#include "gfx/view/CameraManager.h"
#include "gfx/view/CameraView.h"
#include "math/Color.h"
#include "math/Matrix3x3.h"
#include "scene/effects/ShaderSettings.h"

#include <cmath>
#include <cstring>
#include <new>

namespace
{

// Filled by PrepareMaterial in Render and kept between passes, so a pass that finds no shader
// settings still draws with the material of an earlier one.
Material* s_GlowMaterial = nullptr;

StaticVertexFormatHandle s_GlowVertexFormat((1u << kVertexChannelPosition) | (1u << kVertexChannelColor) |
                                            (1u << kVertexChannelTexCoord0));

// The strip's points: 0 centre, then the rim L, BL, B, BR, R, TR, T, TL.
constexpr uint8_t kStripOrder[kGlowVertexCount] = {0, 0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0, 7, 0, 8, 0, 1, 0, 0};
// Indexed by point number, so it must keep the point order of both fan builders: u grows from left
// to right, v from bottom to top.
constexpr float kPointUV[9][2] = {{0.5f, 0.5f}, {0, 0.5f}, {0, 0}, {0.5f, 0}, {1, 0},
                                  {1, 0.5f},    {1, 1},    {0.5f, 1}, {0, 1}};

// The jobs' combine step. The header is the first member of GlowJobData, which starts the block,
// so the header pointer handed to the jobs is also the address to free.
void FreeGlowJobData(void* data)
{
    FreeTagged(data, MemoryCategory(2));
}

void WriteGlowVertex(GlowVertex& v, const Vector3& p, const uint8_t color[4], int point)
{
    v.x = p.x;
    v.y = p.y;
    v.z = p.z;
    std::memcpy(v.color, color, 4);
    v.u = kPointUV[point][0];
    v.v = kPointUV[point][1];
}

} // namespace

StaticVertexFormatHandle& GetGlowVertexFormat()
{
    return s_GlowVertexFormat;
}

// Clears the cached pointer without destroying the material; the next Render that draws asks
// PrepareMaterial for it again.
void ForgetGlowMaterial()
{
    s_GlowMaterial = nullptr;
}

void RunScreenGeometryJobs(GraphicsDevice& device, JobIterationFunction function, JobFunction combine,
                           DynamicGeometryJobData& data, int32_t count, int32_t topology, DynamicVertexChunk& mapped)
{
    data.jobHandle = device.GetGeometryJobHandles().Allocate();
    const uint32_t handle = data.jobHandle;
    device.ScheduleDynamicGeometryJobs(function, combine, &data, count, topology, mapped);
    device.EndGeometryJob(handle);
}

ScreenDrawMatrices BeginScreenDrawMatrices(GraphicsDevice& device, bool stereo)
{
    // Both matrices are copied before either is replaced, and the stereo flag travels with them so
    // that the restore undoes exactly what was changed here.
    const ScreenDrawMatrices saved = {device.GetViewMatrix(), device.GetWorldMatrix(), stereo};
    Matrix4x4 identity;
    identity.SetIdentity();
    if (!stereo)
        device.SetViewMatrix(identity);
    device.SetWorldMatrix(identity);
    return saved;
}

void RestoreScreenDrawMatrices(GraphicsDevice& device, const ScreenDrawMatrices& saved)
{
    if (!saved.stereo)
        device.SetViewMatrix(saved.view);
    device.SetWorldMatrix(saved.world);
}

// Visible glows have negative z here, so the offset of the centre moves it along the view axis
// only; the rim stays a flat square of side 2s around p.
void BuildGlowFanView(const Vector3& p, float s, Vector3 out[9])
{
    out[0] = Vector3(p.x, p.y, p.z + s * kGlowDepthOffsetFactor);
    out[1] = Vector3(p.x - s, p.y, p.z);
    out[2] = Vector3(p.x - s, p.y - s, p.z);
    out[3] = Vector3(p.x, p.y - s, p.z);
    out[4] = Vector3(p.x + s, p.y - s, p.z);
    out[5] = Vector3(p.x + s, p.y, p.z);
    out[6] = Vector3(p.x + s, p.y + s, p.z);
    out[7] = Vector3(p.x, p.y + s, p.z);
    out[8] = Vector3(p.x - s, p.y + s, p.z);
}

void BuildGlowFanWorld(const Vector3& p, const Vector3& eye, float s, Vector3 out[9])
{
    Matrix3x3 basis;
    const Vector3 toEye = eye - p;
    // A look rotation can fail for one up axis, so a second is tried; if both fail, the identity
    // still gives a well-formed square.
    if (!LookRotationToMatrix(toEye, kFixedUpAxisPrimary, basis) &&
        !LookRotationToMatrix(toEye, kFixedUpAxisFallback, basis))
        basis.SetIdentity();
    // Scaled by the radius, the first two columns are the square's half extents, and the points
    // below follow the order of BuildGlowFanView. The strip order and texture coordinates
    // therefore serve both.
    const Vector3 x = basis.GetColumn(0) * s;
    const Vector3 y = basis.GetColumn(1) * s;
    const Vector3 f = basis.GetColumn(2);
    out[0] = p - f * (s * kGlowDepthOffsetFactor);
    out[1] = p - x;
    out[2] = p - x - y;
    out[3] = p - y;
    out[4] = p + x - y;
    out[5] = p + x;
    out[6] = p + x + y;
    out[7] = p + y;
    out[8] = p - x + y;
}

// Full colour from two radii away, falling linearly to almost nothing at one radius. The caller
// must have dropped glows with z above -radius, or the fade would leave the range 0..255.
void FadeGlowColor(PackedColor color, float z, float radius, uint8_t out[4])
{
    uint8_t bytes[4] = {color.r, color.g, color.b, color.a};
    if (z > -2.0f * radius)
    {
        // For z = -1.5 x radius this gives floor(127.5 + 0.5) = 128, and a channel of 200 becomes
        // 200 x 129 >> 8 = 100.
        const uint32_t a = uint32_t(std::floor(255.0f * (-z / radius - 1.0f) + 0.5f)) & 0xFFu;
        // Two channels at a time in one word.
        uint32_t word;
        std::memcpy(&word, bytes, 4);
        // Multiplying by a + 1 makes a = 255 leave the colour unchanged. A byte times at most 256
        // fits its 16-bit field, so neighbouring channels don't mix.
        const uint32_t even = ((word & 0x00FF00FFu) * (a + 1) >> 8) & 0x00FF00FFu;
        const uint32_t odd = (((word >> 8) & 0x00FF00FFu) * (a + 1) >> 8) & 0x00FF00FFu;
        word = even | (odd << 8);
        std::memcpy(bytes, &word, 4);
    }
    // The fade has already been applied to the stored bytes; the conversion to linear follows it
    // and leaves alpha alone.
    const bool linear = GetColorSpace() == 1;
    for (int c = 0; c < 4; ++c)
    {
        float value = float(bytes[c]) / 255.0f;
        if (linear && c < 3)
            value = SrgbToLinear(value);
        out[c] = uint8_t(FloatToByte(value));
    }
    if (GetGraphicsCaps().vertexColorsBlueFirst)
        std::swap(out[0], out[2]);
}

// Request and batch share one index, and a job writes only through its own request, so the jobs
// need no locking among themselves.
void GlowVertexJob(void* data, uint32_t index)
{
    auto* job = static_cast<GlowJobData*>(data);
    const DynamicGeometryRequest& record = job->header.requests[index];
    const GlowBatch& batch = job->batches[index];
    auto* out = static_cast<GlowVertex*>(record.vertexData);
    // closeBatch leaves the vertex pointer null, so a request that was given no memory writes
    // nothing.
    if (!out || batch.count == 0)
        return;
    for (int32_t g = 0; g < batch.count; ++g)
    {
        const GlowRecord& glow = batch.records[g];
        uint8_t color[4];
        FadeGlowColor(glow.color, glow.viewPosition.z, glow.radius, color);
        Vector3 points[9];
        if (batch.worldSpace)
            BuildGlowFanWorld(glow.position, batch.cameraPosition, glow.radius, points);
        else
            BuildGlowFanView(glow.viewPosition, glow.radius, points);
        // The centre is every other strip vertex, so real triangles such as (1, 0, 2) and (2, 0,
        // 3) alternate with degenerate ones such as (0, 2, 0). The doubled centre at both ends
        // also makes the triangles joining two glows degenerate.
        for (int v = 0; v < kGlowVertexCount; ++v)
            WriteGlowVertex(out[v], points[kStripOrder[v]], color, kStripOrder[v]);
        out += kGlowVertexCount;
    }
}

// Culls the glows into batches inside one allocation, lets the jobs write their strips, then draws
// the chunk with the glow material's first pass. A replacement shader suppresses the glows
// altogether.
void GlowRegistry::Render(const Shader* replacementShader, ShaderGlobalState* passContext,
                          const Matrix4x4& worldToView)
{
    if (m_Records.empty() || replacementShader)
        return;
    ShaderSettings* settings = GetShaderSettings();
    if (settings)
        settings->GetBuiltinShader(kGlowShaderKind).PrepareMaterial(s_GlowMaterial, 1);
    Material* material = s_GlowMaterial;
    Shader* shader = material ? material->GetShader() : nullptr;
    CameraView* camera = GetCameraManager().GetCurrentCamera();
    GraphicsDevice* device = GetGraphicsDevice();
    ShaderGlobalState* global = passContext ? passContext : GetShaderGlobalState();
    if (!material || !shader || !camera || !device || !global)
        return;
    const int32_t subShader = shader->GetActiveSubShaderIndex();

    // Rounded up for the case that no glow is culled: 130 glows at 64 a batch need (130 + 63) / 64
    // = 3 batches.
    const int32_t maxBatches = int32_t((m_Records.size() + kGlowBatchCapacity - 1) / kGlowBatchCapacity);
    // The extra alignof(GlowBatch) bytes leave room for rounding the batch address up below.
    const size_t bytes = sizeof(GlowJobData) + sizeof(DynamicGeometryRequest) * size_t(maxBatches) +
                         alignof(GlowBatch) + sizeof(GlowBatch) * size_t(maxBatches);
    auto* block = static_cast<uint8_t*>(AllocateTagged(uint32_t(bytes), MemoryCategory(2), 16, __FILE__, __LINE__));
    if (!block)
        return;
    auto* job = new (block) GlowJobData;
    auto* requests = reinterpret_cast<DynamicGeometryRequest*>(block + sizeof(GlowJobData));
    uintptr_t batchesAt = reinterpret_cast<uintptr_t>(requests + maxBatches);
    batchesAt = (batchesAt + alignof(GlowBatch) - 1) / alignof(GlowBatch) * alignof(GlowBatch);
    job->batches = reinterpret_cast<GlowBatch*>(batchesAt);
    job->header.requests = requests;
    job->batchCount = 0;
    const uint32_t mask = camera->visibleLayerMask;
    auto startBatch = [&](int32_t b) {
        GlowBatch* batch = new (&job->batches[b]) GlowBatch;
        batch->count = 0;
        batch->cameraPosition = camera->worldPosition;
        batch->worldSpace = camera->rendersStereo;
    };
    // A request is filled in once its batch is complete, because the vertex count depends on it:
    // 64 glows take 64 x 21 = 1344 vertices.
    auto closeBatch = [&](int32_t b) {
        requests[b] = DynamicGeometryRequest{nullptr, nullptr, kGlowVertexCount * job->batches[b].count, 0,
                                             int32_t(sizeof(GlowVertex))};
    };
    startBatch(0);
    int32_t drawn = 0;
    for (GlowRecord& record : m_Records)
    {
        // Stored before the record is copied, since the job reads the view position from the copy
        // for the fade and the view-space fan.
        record.viewPosition = worldToView.MultiplyPoint3(record.position);
        // Drops glows nearer than one radius, where the fade has reached its end, and those behind
        // the camera or on a hidden layer.
        if (record.viewPosition.z > -record.radius || !(record.layerBit & mask))
            continue;
        GlowBatch& batch = job->batches[job->batchCount];
        batch.records[batch.count++] = record;
        ++drawn;
        if (batch.count == kGlowBatchCapacity)
        {
            closeBatch(job->batchCount);
            ++job->batchCount;
            // When the last possible batch has just been filled there is no room for another, so
            // none is started.
            if (job->batchCount < maxBatches)
                startBatch(job->batchCount);
        }
    }
    // Closes a partly filled last batch. The bound is tested first because batchCount may already
    // equal maxBatches, where no batch exists.
    if (job->batchCount < maxBatches && job->batches[job->batchCount].count > 0)
    {
        closeBatch(job->batchCount);
        ++job->batchCount;
    }
    // No job will run, so no combine step would free the block.
    if (job->batchCount == 0)
    {
        FreeGlowJobData(block);
        return;
    }
    DynamicVertexChunk mapped;
    // From here on the block belongs to the jobs and may be gone; the code below uses only locals
    // such as drawn and mapped.
    RunScreenGeometryJobs(*device, &GlowVertexJob, &FreeGlowJobData, job->header, job->batchCount,
                          kPrimitiveTriangleStrip, mapped);

    const ScreenDrawMatrices saved = BeginScreenDrawMatrices(*device, camera->rendersStereo != 0);
    const uint32_t* channels = material->ApplyPass(0, *global, subShader, true);
    VertexFormat* format = s_GlowVertexFormat.GetFormat();
    DynamicVertexBuffer* buffer = device->GetDynamicVertexBuffer();
    // A pass that binds no program has no channels to draw with.
    if (channels && format && buffer && mapped.vertexData && drawn > 0)
        buffer->DrawChunk(mapped, format->GetAvailableChannels(), format->GetLayout(),
                          format->GetDeviceDeclaration(*device, *channels), 0, 0);
    // Reached whether or not anything was drawn, so the device doesn't keep the identity matrices.
    RestoreScreenDrawMatrices(*device, saved);
}
