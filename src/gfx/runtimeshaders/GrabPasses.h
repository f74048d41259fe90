#pragma once

#include "core/memory/DynamicArray.h"
#include "gfx/shaders/ParameterSheet.h"
#include "math/Rect.h"

#include <cstdint>

class CameraView;
class RenderTexture;
class ShaderPass;
struct RenderSurface;

// The texture property of grab passes that name none, and the object name of
// every grab texture.
inline constexpr const char* kDefaultGrabTextureName = "_GrabTexture";
inline constexpr const char* kGrabTextureObjectName = "GrabPass texture";

// GrabbedTexture flags.
constexpr uint8_t kGrabUnnamed = 1;
constexpr uint8_t kGrabHoldsFrameCopy = 2;

// One grab a batch captured: its sheet holds only the grab texture property,
// the surface receives the copy of the rectangle of the current target.
class GrabbedTexture : public ParameterSheet
{
public:
    explicit GrabbedTexture(MemoryCategory category) : ParameterSheet(category) {}

    RenderSurface* surface = nullptr;
    RectInt rect = {};
    uint8_t flags = 0;
};

// The grabs of one batch of draws by texture property id, owned. The
// rendering context of a batch keeps one and clears it when done.
class GrabCaptureStore
{
public:
    explicit GrabCaptureStore(MemoryCategory category) : m_Category(category), m_Entries(category) {}
    ~GrabCaptureStore() { Clear(); }
    GrabCaptureStore(const GrabCaptureStore&) = delete;
    GrabCaptureStore& operator=(const GrabCaptureStore&) = delete;

    // Null when the id has no grab.
    GrabbedTexture* Find(int32_t id) const;
    // Takes ownership; an id that has a grab keeps it and the new one is destroyed.
    void Insert(int32_t id, GrabbedTexture* grab);
    // Destroys every grab.
    void Clear();
    uint32_t GetCount() const { return m_Entries.size(); }
    MemoryCategory GetMemoryCategory() const { return m_Category; }

private:
    struct Entry
    {
        int32_t id;
        GrabbedTexture* grab;
    };
    // Sorted by id.
    const Entry* LowerBound(int32_t id) const;

    MemoryCategory m_Category;
    DynamicArray<Entry> m_Entries;
};

// The id of the default grab texture property.
int32_t GetDefaultGrabTextureId();

// A grab texture of the frame for the camera: a fresh one for an unnamed grab
// (the previous goes back to the pool first), the frame's one of the id for a
// named grab (already is then set when the frame had it). A texture met for
// the first time is made, flipped as the device needs, filled from the region
// of the current target when copy is set, and filtered bilinearly. Null when
// the pool has none.
RenderTexture* AcquireGrabTexture(const CameraView& camera, int32_t id, bool unnamed, bool copy, bool& already);
// Makes the pass's grab texture for a batch before its draws; true on
// success, and at once when the store holds the id.
bool CaptureGrabForBatch(GrabCaptureStore& store, const ShaderPass& pass, const CameraView& camera);
// After the frame's cameras: every grab texture goes back to the pool.
void ReleaseGrabTextures();
// At shutdown: forgets them without touching the pool.
void ResetGrabTextures();
// The frame's named grabs, for tests and statistics.
uint32_t GetNamedGrabCount();
RenderTexture* GetUnnamedGrabTexture();
