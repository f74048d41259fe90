#pragma once

#include "core/containers/StringArray.h"
#include "math/Color.h"
#include "math/Vector3.h"

#include <cstdint>
#include <vector>

struct Matrix4x4;
class Shader;
struct ShaderGlobalState;

constexpr MemoryCategory kGlowRegistryCategory = MemoryCategory(5);
// The two fixed world up axes of camera-facing glows and flare quads: the
// primary one, and the fallback where the primary is parallel to the view.
inline constexpr Vector3 kFixedUpAxisPrimary{0.0f, 1.0f, 0.0f};
inline constexpr Vector3 kFixedUpAxisFallback{0.0f, 0.0f, 1.0f};
// How far (in radii) a glow's centre vertex moves off the glow's plane.
constexpr float kGlowDepthOffsetFactor = 0.5f;
constexpr int32_t kGlowBatchCapacity = 64;
constexpr int32_t kGlowVertexCount = 21;

// One glow of the process (a glow source's or a light's).
struct GlowRecord
{
    Vector3 position;
    // Written by the glow pass for the camera being drawn, before any use.
    Vector3 viewPosition;
    PackedColor color{0, 0, 0, 255};
    float radius = 1.0f;
    // Positive, unique among the records.
    int32_t id = 0;
    uint32_t layerBit = 1;
};

// The glows that the glow pass draws for every camera, in ascending id order.
// It exists between the camera services' start and their end.
class GlowRegistry
{
public:
    using RecordList = std::vector<GlowRecord, StandardAllocator<GlowRecord, kGlowRegistryCategory>>;

    static void Create();
    static void Destroy();

    // Appends a record with the next id (1 for an empty list, else the last id
    // plus 1) and returns the id.
    int32_t AddGlow();
    // Unknown ids change nothing.
    void SetGlow(int32_t id, const Vector3& position, PackedColor color, float radius, uint32_t layerBit);
    void RemoveGlow(int32_t id);

    const RecordList& GetRecords() const { return m_Records; }
    RecordList& GetRecords() { return m_Records; }
    const GlowRecord* FindGlow(int32_t id) const;

    // The glow pass of one camera and eye: every glow in front of the camera,
    // farther than its radius and on a layer the camera draws, in one draw.
    // Nothing with a replacement shader in the render context.
    void Render(const Shader* replacementShader, ShaderGlobalState* passContext, const Matrix4x4& worldToView);

private:
    RecordList m_Records;
};

// Null before GlowRegistry::Create and after GlowRegistry::Destroy.
GlowRegistry* GetGlowRegistry();
