#pragma once

#include "core/memory/DynamicArray.h"
#include "math/Color.h"
#include "math/Vector2.h"
#include "object/types/SceneObject.h"
#include "text/layout/TextLayouter.h"

#include <cstdint>

class FontData;
class Mesh;

// Objects made in code on request.
constexpr MemoryCategory kTextMeshCategory = MemoryCategory(50);
// Mesh flags of a text mesh.
constexpr uint32_t kTextMeshFlag = 0x8;
// Position, colour and first UV.
constexpr uint32_t kTextMeshChannelMask = 13;
constexpr uint32_t kTextMeshVisibilityFlags = 61;
constexpr uint32_t kTextMeshMaxVertices = 65532;
// Anchor "any": matches an entry of every anchor and alignment.
constexpr int32_t kAnyTextAnchor = 9;
// Alignment "from the anchor".
constexpr int32_t kAlignmentFromAnchor = 3;
// An entry unused for more frames than this is destroyed by the sweep.
constexpr int32_t kCachedTextMeshLifetime = 5;
// Material 0's index buffer lies on the stack up to this many bytes.
constexpr uint32_t kCachedTextStackIndexBytes = 2000;

// What a cached text is laid out with, in the order the cache takes it.
struct CachedTextSettings
{
    int32_t anchor = 0;
    int32_t alignment = 0;
    float wrapWidth = 0.0f;
    float tabSize = 4.0f;
    float lineSpacing = kTextUnit;
    bool richText = false;
    bool pixelCorrect = false;
    PackedColor color{255, 255, 255, 255};
    float pixelScale = kTextUnit;
    int32_t fontSize = 0;
    int32_t style = 0;
};

// One text laid out once and kept: its mesh, the per-character positions and
// the text rectangle, with the settings it was made with.
class CachedTextMesh
{
public:
    CachedTextMesh(const uint16_t* text, int32_t length, InstanceId font, const CachedTextSettings& settings);
    ~CachedTextMesh();
    CachedTextMesh(const CachedTextMesh&) = delete;
    CachedTextMesh& operator=(const CachedTextMesh&) = delete;

    void Generate(FontData& fontData);

    // Where the text block's origin goes inside the rectangle (y down).
    Vector2 GetAnchoredPosition(float x, float y, float width, float height) const;
    Vector2 GetCharacterPosition(const float rect[4], int32_t index) const;
    int32_t GetCharacterIndexAt(const float rect[4], const Vector2& point) const;

    Mesh* GetMesh() const { return m_Mesh; }
    InstanceId GetFont() const { return m_Font; }
    const float* GetTextRect() const { return m_TextRect; }
    const CachedTextSettings& GetSettings() const { return m_Settings; }
    const DynamicArray<uint16_t>& GetText() const { return m_Text; }
    const DynamicArray<Vector2>& GetCharacterPositions() const { return m_Positions; }
    int32_t GetLastUsed() const { return m_LastUsed; }
    void SetLastUsed(int32_t frame) { m_LastUsed = frame; }
    // Its place in the cache's creation order.
    uint32_t GetSlot() const { return m_Slot; }
    void SetSlot(uint32_t slot) { m_Slot = slot; }
    uint64_t GetKey() const { return m_Key; }
    void SetKey(uint64_t key) { m_Key = key; }

private:
    void BuildMesh(TextLayouter& layouter, const TextVertexArray& vertices);
    float RoundIfPixelCorrect(float v) const;

    Mesh* m_Mesh = nullptr;
    InstanceId m_Font = 0;
    float m_TextRect[4] = {};
    CachedTextSettings m_Settings;
    DynamicArray<uint16_t> m_Text;
    DynamicArray<Vector2> m_Positions;
    int32_t m_LastUsed = 0;
    uint64_t m_Key = 0;
    uint32_t m_Slot = 0;
};

// The entry whose text and settings all match (anchor 9: any anchor), or a
// new one laid out now. Null font data: the built-in default font.
CachedTextMesh* GetCachedTextMesh(const uint16_t* text, int32_t length, FontData* fontData,
                                  const CachedTextSettings& settings);
// The cache's entries in creation order.
uint32_t GetCachedTextMeshCount();
CachedTextMesh* GetCachedTextMeshAt(uint32_t index);
// Drops the meshes unused during more than the last five frames; once per
// frame.
void SweepCachedTextMeshes();
// Drops every cached mesh (font textures rebuilt, module shut down).
void ClearCachedTextMeshes();
// Changes whenever an entry is destroyed: an entry held since a call that
// answered the same value still lives.
uint32_t GetCachedTextMeshGeneration();
// Marks a live entry used this frame, as a hit of GetCachedTextMesh does.
void TouchCachedTextMesh(CachedTextMesh* entry);
// The channels text meshes are drawn with.
uint32_t GetTextMeshChannelBinding();
// For tests: forget the default font looked up once.
void ForgetDefaultTextFont();
