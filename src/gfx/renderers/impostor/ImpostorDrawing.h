#pragma once

#include "core/memory/DynamicArray.h"
#include "gfx/device/DeviceTypes.h"
#include "gfx/renderers/impostor/ImpostorAsset.h"
#include "gfx/shaders/KeywordSet.h"
#include "gfx/view/DrawNode.h"
#include "math/Matrix4x4.h"
#include "math/Vector3.h"
#include "math/Vector4.h"

#include <atomic>
#include <cstdint>

class CameraView;
class GraphicsDevice;
class ParameterSheet;
class VertexFormat;
struct BuiltinShaderValues;

constexpr MemoryCategory kImpostorDrawerCategory = MemoryCategory(62);
constexpr MemoryCategory kImpostorFrameCategory = MemoryCategory(2);
// Position, outline vertex (texture coordinates 0) and the four instance values
// (texture coordinates 1, four components).
constexpr uint32_t kImpostorChannelMask = 0x19;
constexpr uint32_t kImpostorDefaultStride = 36;
// 16-bit indices reach this many vertices of one batch.
constexpr uint32_t kImpostorMaxBatchVertices = 65535;
// A geometry job writes at least this many instances.
constexpr int32_t kImpostorInstancesPerJob = 512;
// Source line of the error for an outline too large to draw.
constexpr int kImpostorOutlineTooLargeLine = 3;

// Names the shaders read the impostor values under.
inline constexpr const char* kImpostorViewCountName = "_ImpostorViewCount";
inline constexpr const char* kImpostorQuadName = "_ImpostorQuad";
inline constexpr const char* kImpostorViewRectsName = "_ImpostorViewRects";
inline constexpr const char* kImpostorRightName = "_BillboardTangent";
inline constexpr const char* kImpostorUpName = "_BillboardNormal";
inline constexpr const char* kImpostorCameraInfoName = "_BillboardCameraInfo";
inline constexpr const char* kImpostorFacingKeyword = "IMPOSTOR_FACE_CAMERA_POSITION";
// The world's up axis, and how close to it a view direction counts as along it.
constexpr Vector3 kImpostorUpAxis{0.0f, 1.0f, 0.0f};
constexpr float kImpostorFacingTolerance = 1e-6f;

// The custom data of an impostor draw node.
struct ImpostorDrawData
{
    // One reference held until the node is released.
    ImpostorData* data;
    float widthScale;
    float heightScale;
    float yaw;
    float extraParam;
    // The drawing renderer, 0 for terrain trees.
    InstanceId renderer;
};

// One instance of a batch.
struct ImpostorInstance
{
    ImpostorData* data;
    Vector3 position;
    float widthScale;
    float heightScale;
    float yaw;
    float extraParam;
};

// The instances of one batch call, shared by the call and its jobs.
struct ImpostorInstanceArray
{
    std::atomic<int32_t> refCount{1};
    DynamicArray<ImpostorInstance> instances{kImpostorFrameCategory};

    void Retain() { refCount.fetch_add(1, std::memory_order_relaxed); }
    void Release();
};

// What one geometry job writes: instances [first, end) of the array, their
// indices offset by baseVertex.
struct ImpostorBatchJob
{
    ImpostorData* data;
    ImpostorInstanceArray* instances;
    int32_t first;
    int32_t end;
    int32_t baseVertex;
};

// One allocation: the header the device hands every job, then the records and the jobs.
struct ImpostorJobBlock
{
    DynamicGeometryJobData header;
    ImpostorBatchJob* jobs;
};

// The impostor vertex layout of the drawer, its shared format and the facing keyword.
struct ImpostorDrawingSetup
{
    VertexChannelLayout layout;
    uint32_t stride;
    VertexFormat* format;
    int32_t facingKeyword;
};

// Writes the indices (each outline index plus the running base vertex, v more
// after each instance) and the vertices (instance position, outline vertex,
// the four instance values) of instances [first, end).
void BuildImpostorGeometry(void* vertices, uint16_t* indices, const ImpostorData& data,
                           const ImpostorInstance* instances, int32_t first, int32_t end, int32_t baseVertex,
                           uint32_t stride = kImpostorDefaultStride);

// Draws impostor nodes: one on the calling thread, runs that share data in
// batches of at most 65535 vertices written by the device's geometry jobs.
class ImpostorDrawer
{
public:
    void DrawOne(const ImpostorDrawData& data, uint32_t channelMask);
    void DrawBatch(const DrawNode* nodes, const BatchItem* items, int32_t count, uint32_t channelMask);
};

// The start-up and shutdown steps; the drawer is null outside them.
void InitImpostorDrawing();
void ShutdownImpostorDrawing();
ImpostorDrawer* GetImpostorDrawer();
const ImpostorDrawingSetup& GetImpostorDrawingSetup();

// The draw callbacks of impostor nodes.
void DrawImpostorNode(const DrawNode* nodes, uint32_t nodeIndex, const uint32_t* binding, uint32_t subset);
void DrawImpostorNodes(const DrawNode* nodes, const BatchDrawRequest& request, const uint32_t* binding);
void ReleaseImpostorNode(DrawNodeQueue& queue, uint32_t nodeIndex);

// The view count, quad and view rectangles of the data into the sheet.
void SetImpostorParameters(const ImpostorData& data, ParameterSheet& sheet);

// From a world-to-view matrix: the right vector in the horizontal plane, the
// up vector, and the facing angle in [0, 2pi). Answers the angle before it is
// wrapped into that range.
float ComputeImpostorFacing(const Matrix4x4& worldToView, Vector3& right, Vector3& up, float& angle);

// The facing keyword set or cleared by the flag, and the three camera vectors
// of the device from the view; answers the unwrapped facing angle.
float SetImpostorCameraVectors(KeywordSet& keywords, BuiltinShaderValues& values, bool facingFlag,
                               const Matrix4x4& worldToView, const Vector3& position);

// The facing keyword's index, looked up once (on the main thread first: the
// keyword registry is not to be extended from workers).
int32_t GetImpostorFacingKeyword();

// Saves the facing keyword and the three camera vectors; once applied, puts
// them back when ended (or destroyed).
class ImpostorCameraScope
{
public:
    ImpostorCameraScope(KeywordSet& keywords, BuiltinShaderValues& values);
    ~ImpostorCameraScope() { End(); }
    ImpostorCameraScope(const ImpostorCameraScope&) = delete;
    ImpostorCameraScope& operator=(const ImpostorCameraScope&) = delete;

    float Apply(bool facingFlag, const Matrix4x4& worldToView, const Vector3& position);
    void End();
    bool IsApplied() const { return m_Applied; }

private:
    KeywordSet& m_Keywords;
    BuiltinShaderValues& m_Values;
    bool m_SavedBit;
    Vector4 m_Saved[3];
    bool m_Applied = false;
};

// The script function: the sheet cleared (storage kept), the data's values and
// the camera's three vectors, the hash refreshed.
void SetImpostorMaterialCameraParameters(ParameterSheet& sheet, const CameraView& camera, const ImpostorData& data);
// The same from a camera's world-to-view matrix and world position.
void SetImpostorMaterialCameraParameters(ParameterSheet& sheet, const Matrix4x4& worldToView, const Vector3& position,
                                         const ImpostorData& data);

// The device's built-in vector slots of the right, up and camera-info vectors.
int32_t GetImpostorRightVectorSlot();
int32_t GetImpostorUpVectorSlot();
int32_t GetImpostorCameraInfoVectorSlot();
