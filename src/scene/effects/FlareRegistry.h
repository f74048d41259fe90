#pragma once

#include "core/containers/StringArray.h"
#include "math/Color.h"
#include "math/Vector3.h"
#include "object/types/SceneObject.h"

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

class FlareDefinition;
class Material;
struct Matrix4x4;

// How fast a flare fades in (per second) unless its source says otherwise;
// it fades out at half of that.
constexpr float kDefaultFlareFadeRate = 3.0f;

// One registered flare. Records are never erased: a free one has inUse 0 and
// is taken again by the next addition, so indices stay valid while held.
struct FlareRecord
{
    Color tint;
    // World position; for an infinitely distant flare the world direction it lies in.
    Vector3 location;
    InstanceId definition = 0;
    uint32_t layerBit = 0xFFFFFFFFu;
    uint32_t nonOccludingLayers = 0xFFFFFFFFu;
    float intensity = 0.0f;
    float fadeRate = kDefaultFlareFadeRate;
    uint8_t infiniteDistance = 0;
    uint8_t inUse = 1;
};

// The flares of the process (sources and lights) and, for every camera that
// draws them, one fade value in 0..1 per record. Main thread only.
//
// Cameras are kept by instance id, never by pointer: a camera can go (a script
// removes the component) while its viewer stays, and a pointer key would then
// name a freed object. Users resolve the id where they need the camera and drop
// the entry of one that is gone.
class FlareRegistry
{
public:
    using FadeList = std::vector<float, StandardAllocator<float, MemoryCategory(5)>>;
    using RecordList = std::vector<FlareRecord, StandardAllocator<FlareRecord, MemoryCategory(5)>>;
    using CameraFadeMap =
        std::map<InstanceId, FadeList, std::less<InstanceId>,
                 StandardAllocator<std::pair<const InstanceId, FadeList>, MemoryCategory(5)>>;

    // The first free record, or a new one; its fade is 0 for every camera.
    int32_t AddFlare();
    // Marks the record free; nothing else changes. An index out of range does nothing.
    void RemoveFlare(int32_t index);
    // Writes the record (a null definition stores 0). An index out of range does nothing.
    void SetFlare(int32_t index, const FlareDefinition* definition, const Vector3& location,
                  bool infiniteDistance, float intensity, const Color& tint, float fadeRate,
                  uint32_t layerBit, uint32_t nonOccludingLayers);

    // A fade list of as many zeros as there are records (an existing one is emptied first).
    void AddCamera(InstanceId camera);
    void RemoveCamera(InstanceId camera);
    // The camera's fades while the camera still lives; the entry of a camera
    // that is gone is dropped and null returned.
    FadeList* FindCameraFades(InstanceId camera);

    const RecordList& GetRecords() const { return records; }
    const FlareRecord* GetRecord(int32_t index) const
    {
        return index >= 0 && size_t(index) < records.size() ? &records[size_t(index)] : nullptr;
    }
    const CameraFadeMap& GetCameraFades() const { return cameraFades; }

    // The flare pass of one camera and eye (the drawing library holds both):
    // the current camera's fades one frame on, then every flare it sees drawn
    // as camera-facing quads, one draw per run of flares sharing a texture.
    void UpdateVisibility();
    void Render(const Matrix4x4& worldToView);

    CameraFadeMap cameraFades;
    RecordList records;
    // The cached material of the flare pass (built-in kind 7); the pass owns it.
    Material* material = nullptr;
};

// The one registry, made on first use; it lives until shutdown. Null only
// when its memory cannot be had.
FlareRegistry* GetFlareRegistry();
// Frees the records, every camera's fades and the registry (the start-up
// table's cleanup at shutdown; tests call it between cases).
void DestroyFlareRegistry();
