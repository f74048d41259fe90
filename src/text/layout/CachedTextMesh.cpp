/*
 * Keeps laid-out texts so that the same text with the same settings is built once.
 * GetCachedTextMesh normalises the settings, hashes them and searches one bucket; on a miss a new
 * entry runs the layouter and copies its output into a mesh and a position list. s_Cache and
 * s_Stamps are parallel, indexed by an entry's slot, and s_Buckets holds the same entries by key,
 * so insertion and removal must keep all three in step. Entries go by age in the sweep or together
 * in the clear, and destroying one raises the generation that tells holders their pointer may be
 * stale.
 */
#include "text/layout/CachedTextMesh.h"

#include "app/TimeManager.h"
#include "core/log/LogMessage.h"
#include "gfx/device/GraphicsCaps.h"
#include "gfx/device/VertexFormat.h"
#include "gfx/mesh/Mesh.h"
#include "gfx/mesh/MeshInCode.h"
#include "math/AABB.h"
#include "resources/BuiltinResources.h"
#include "text/fonts/Font.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>
#include <vector>

static_assert(kTextMeshFlag == kMeshSecondUsageHint, "text meshes are the meshes of the second usage hint");

namespace
{
constexpr uint32_t kLogWarning = 512;
// Neighbours on another line count as infinitely far for hit testing.
constexpr float kFarLeftX = -1.0e30f;
constexpr float kFarRightX = 1.0e30f;
// The alignment an anchor gives: its column.
constexpr int32_t kAnchorAlignments[9] = {0, 1, 2, 0, 1, 2, 0, 1, 2};

// The entries in creation order, and the same entries by the hash of every
// setting the match compares except anchor and alignment (anchor 9 matches
// any of both), each bucket in creation order too, so the first match in
// creation order is still the one found.
std::vector<CachedTextMesh*> s_Cache;
// The entries' last-used frames, beside them: the sweep reads only these.
std::vector<int32_t> s_Stamps;
// Entries that differ only in anchor or alignment share a key, and different texts may collide on
// one, so a bucket holds candidates that Matches still has to tell apart.
std::unordered_map<uint64_t, std::vector<CachedTextMesh*>> s_Buckets;

// Set even when the lookup finds nothing, so a missing default font is not searched for again
// until ForgetDefaultTextFont.
bool s_DefaultFontFetched = false;
InstanceId s_DefaultFont = 0;

int32_t CurrentFrame()
{
    TimeManager* time = GetTimeManager();
    return time != nullptr ? time->GetFrameCount() : 0;
}

// A word-at-a-time hash of the compared settings and the text.
struct KeyHasher
{
    uint64_t h = 0x9E3779B97F4A7C15ull;
    void Mix(uint64_t v)
    {
        h = (h ^ v) * 0xBF58476D1CE4E5B9ull;
        h ^= h >> 31;
    }
    void Bytes(const void* data, size_t size)
    {
        const auto* p = static_cast<const uint8_t*>(data);
        for (; size >= 8; size -= 8, p += 8)
        {
            uint64_t v;
            std::memcpy(&v, p, 8);
            Mix(v);
        }
        uint64_t tail = 0;
        // An empty text may come without storage.
        if (size != 0)
            std::memcpy(&tail, p, size);
        // At most seven bytes are left, so the count fits in the top byte. Five units are 10
        // bytes: one full word, then a tail of two bytes mixed with the count 2.
        Mix(tail ^ (uint64_t(size) << 56));
    }
    void Word(uint32_t v) { Mix(v); }
    // Floats compare exactly: 0 and -0 are equal and hash alike.
    static uint32_t FloatBits(float v)
    {
        uint32_t bits = 0;
        if (v != 0.0f)
            std::memcpy(&bits, &v, sizeof(bits));
        return bits;
    }
    void Floats(float a, float b) { Mix(uint64_t(FloatBits(a)) << 32 | FloatBits(b)); }
};

// Fields that Matches treats as equal have to hash alike, or a cached entry is not found. Anchor
// and alignment stay out, since a request for any anchor must reach the bucket of every entry it
// could match. The length must not be negative: it becomes a byte count.
uint64_t MakeKey(const uint16_t* text, int32_t length, InstanceId font, const CachedTextSettings& s)
{
    KeyHasher k;
    k.Mix(uint64_t(uint32_t(font)) << 32 | uint32_t(length));
    k.Floats(s.wrapWidth, s.tabSize);
    k.Floats(s.lineSpacing, s.pixelScale);
    uint32_t color;
    std::memcpy(&color, &s.color, sizeof(color));
    k.Mix(uint64_t(uint32_t(s.fontSize)) << 32 | uint32_t(s.style));
    k.Mix(uint64_t(color) << 32 | uint32_t(s.richText) | uint32_t(s.pixelCorrect) << 1);
    k.Bytes(text, size_t(length) * sizeof(uint16_t));
    return k.h;
}

// The key only narrows the search; this comparison decides. The lengths are compared before the
// units, so memcmp does not read past the shorter text.
bool Matches(const CachedTextMesh& entry, const uint16_t* text, int32_t length, InstanceId font,
             const CachedTextSettings& s)
{
    const CachedTextSettings& e = entry.GetSettings();
    if (entry.GetFont() != font)
        return false;
    if (s.anchor != kAnyTextAnchor && (e.anchor != s.anchor || e.alignment != s.alignment))
        return false;
    if (e.wrapWidth != s.wrapWidth || e.tabSize != s.tabSize || e.lineSpacing != s.lineSpacing)
        return false;
    const DynamicArray<uint16_t>& units = entry.GetText();
    if (int32_t(units.size()) != length ||
        (length != 0 && std::memcmp(units.data(), text, size_t(length) * sizeof(uint16_t)) != 0))
        return false;
    return e.fontSize == s.fontSize && e.pixelScale == s.pixelScale && e.style == s.style &&
           e.richText == s.richText && e.pixelCorrect == s.pixelCorrect && e.color == s.color;
}

// Raised whenever an entry goes, so that holders of an entry know it may be gone.
uint32_t s_Generation = 0;

// The caller takes the entry out of s_Cache and s_Stamps; this removes it from its bucket and
// frees it. The erase counts on the entry being in the bucket of its own key, so a key must not
// change once the entry is filed.
void DestroyEntry(CachedTextMesh* entry)
{
    ++s_Generation;
    auto bucket = s_Buckets.find(entry->GetKey());
    if (bucket != s_Buckets.end())
    {
        std::vector<CachedTextMesh*>& list = bucket->second;
        list.erase(std::find(list.begin(), list.end(), entry));
        if (list.empty())
            s_Buckets.erase(bucket);
    }
    delete entry;
}

FontData* DefaultFontData(InstanceId& font)
{
    if (!s_DefaultFontFetched)
    {
        s_DefaultFontFetched = true;
        BuiltinResourceTable* table = GetBuiltinResourceTable();
        SceneObject* found =
            table != nullptr ? table->GetResource(Font::GetClassTypeInfo(), kBuiltinDefaultFontName) : nullptr;
        s_DefaultFont = found != nullptr ? found->GetInstanceId() : 0;
    }
    font = s_DefaultFont;
    Font* object = font != 0 ? dynamic_cast<Font*>(ObjectRef::Get(font)) : nullptr;
    return object != nullptr ? &object->GetFontData() : nullptr;
}

int32_t TruncatedTabSize(float tabSize)
{
    // Scripts set the tab size; a value no int holds gives no tab stops.
    if (!std::isfinite(tabSize) || std::fabs(tabSize) > 1.0e6f)
        return 0;
    return int32_t(tabSize);
}
} // namespace

CachedTextMesh::CachedTextMesh(const uint16_t* text, int32_t length, InstanceId font,
                               const CachedTextSettings& settings)
    : m_Font(font), m_Settings(settings), m_Text(kTextUtf16Category), m_Positions(kTextLayoutCategory)
{
    // Any is a way to match, not a place: the stored entry needs a real anchor, since
    // GetAnchoredPosition answers (0, 0) for values outside 0 to 8.
    if (m_Settings.anchor == kAnyTextAnchor)
        m_Settings.anchor = 0;
    if (length > 0 && m_Text.ResizeUninitialized(uint32_t(length)))
        std::memcpy(m_Text.data(), text, size_t(length) * sizeof(uint16_t));
}

// The entry owns its mesh, so a pointer from GetMesh is good only as long as the entry lives.
CachedTextMesh::~CachedTextMesh()
{
    if (m_Mesh != nullptr)
        DestroySceneObject(m_Mesh);
}

// Fills the mesh, rectangle and positions from the text and settings kept in the entry. The
// layouter is given pointers to m_Text and the local vertices, so both must stay in place until
// BuildMesh has copied the results.
void CachedTextMesh::Generate(FontData& fontData)
{
    TextVertexArray vertices(MemoryCategory::Temporary);
    const uint32_t vertexCount = 4 * m_Text.size() + 4;
    vertices.ResizeUninitialized(vertexCount);
    // The empty quads' colours and UVs reach the mesh too: they are the
    // default ones rather than whatever the memory held.
    const UiMeshVertex defaultVertex = MakeDefaultTextVertex();
    for (uint32_t i = 0; i < vertexCount; ++i)
        vertices[i] = defaultVertex;

    TextLayoutSettings layout;
    layout.text = m_Text.data();
    layout.length = int32_t(m_Text.size());
    layout.fontData = &fontData;
    layout.color = m_Settings.color;
    layout.fontSize = m_Settings.fontSize;
    layout.scaleFactor = kTextUnit;
    layout.extents = Vector2(m_Settings.wrapWidth, kUnboundedTextExtent);
    layout.richText = m_Settings.richText;
    layout.style = m_Settings.style;
    layout.lineSpacing = m_Settings.lineSpacing;
    layout.alignment = m_Settings.alignment;
    layout.tabSize = TruncatedTabSize(m_Settings.tabSize);
    layout.pixelCorrect = m_Settings.pixelCorrect;
    layout.pixelScale = m_Settings.pixelScale;
    layout.sizeRatio = kTextUnit;
    layout.deviceColorOrder = true;
    layout.keepGoingOnOverflow = false;
    layout.alignByGeometry = false;
    layout.vertices = &vertices;

    TextLayouter layouter(layout);
    // Prepare has to run before the count is read, and the index buffer has to be in place before
    // LayOut fills the lists.
    layouter.Prepare();
    // Material 0's indices go straight into a buffer of six per character,
    // on the stack for short texts.
    const uint32_t indexCount = 6 * uint32_t(layouter.GetCharacterCount());
    uint16_t stackIndices[kCachedTextStackIndexBytes / sizeof(uint16_t)];
    uint16_t* heapIndices = nullptr;
    uint16_t* indices = stackIndices;
    // Six 16-bit indices take 12 bytes, so 166 characters need 1992 bytes and stay on the stack,
    // while 167 need 2004 and go to the heap.
    if (indexCount * sizeof(uint16_t) >= kCachedTextStackIndexBytes)
    {
        heapIndices = static_cast<uint16_t*>(AllocateTaggedWithFlags(
            indexCount * uint32_t(sizeof(uint16_t)), 16, MemoryCategory::Temporary, 0, __FILE__, __LINE__));
        indices = heapIndices;
    }
    if (indices != nullptr)
        layouter.GetIndexList(0).AssignExternal(indices, indexCount);
    layouter.LayOut(nullptr);
    layouter.GetTextRect(m_TextRect);
    BuildMesh(layouter, vertices);
    // The list lets go of the buffer before it goes.
    layouter.GetIndexList(0).Free();
    if (heapIndices != nullptr)
        FreeTagged(heapIndices, MemoryCategory::Temporary);
}

// Copies what the entry keeps out of the layouter, which is gone when Generate returns. If no mesh
// can be made it returns before the positions are copied, and a new entry's position lookups then
// work on an empty list.
void CachedTextMesh::BuildMesh(TextLayouter& layouter, const TextVertexArray& vertices)
{
    if (m_Mesh == nullptr)
    {
        m_Mesh = CreateMeshInCode(kMeshMadeInCodeWakeMode, kTextMeshCategory);
        if (m_Mesh == nullptr)
            return;
        m_Mesh->SetVisibilityFlags(kTextMeshVisibilityFlags);
        m_Mesh->SetDirtyFlags(m_Mesh->GetDirtyFlags() | kTextMeshFlag);
    }
    else
        m_Mesh->Clear(true);

    // The limit is 4 * 16383, whole quads only, and keeps each vertex within reach of a 16-bit
    // index.
    const uint32_t n = std::min(vertices.size(), kTextMeshMaxVertices);
    m_Mesh->ResizeVertices(n, kTextMeshChannelMask);
    // The layout wrote the colours in the device's order.
    uint32_t flags = m_Mesh->GetDirtyFlags() & ~kMeshColorsSwapped;
    if (GetGraphicsCaps().vertexColorsBlueFirst)
        flags |= kMeshColorsSwapped;
    m_Mesh->SetDirtyFlags(flags);

    const StridedPointer positions = m_Mesh->GetPositionBegin();
    const StridedPointer colors = m_Mesh->GetColorBegin();
    const StridedPointer uvs = m_Mesh->GetTexCoordBegin(0);
    if (positions.pointer != nullptr && colors.pointer != nullptr && uvs.pointer != nullptr)
    {
        for (uint32_t i = 0; i < n; ++i)
        {
            const UiMeshVertex& v = vertices[i];
            std::memcpy(positions.pointer + size_t(i) * positions.stride, &v.position, sizeof(Vector3));
            std::memcpy(colors.pointer + size_t(i) * colors.stride, &v.color, sizeof(PackedColor));
            std::memcpy(uvs.pointer + size_t(i) * uvs.stride, &v.uv0, sizeof(Vector2));
        }
    }

    const int32_t materials = layouter.GetMaterialCount();
    // One section per material, numbered as the layouter numbers them; a material without indices
    // keeps its section, so later numbers do not shift.
    m_Mesh->SetSectionCount(uint32_t(materials), true);
    for (int32_t i = 0; i < materials; ++i)
    {
        const TextIndexList& list = layouter.GetIndexList(i);
        if (!list.empty())
            m_Mesh->SetSectionIndices(list.data(), list.size(), uint32_t(i), kTopologyTriangles,
                                      kSectionIndicesSixteenBit);
    }
    const float x = m_TextRect[0], y = m_TextRect[1], w = m_TextRect[2], h = m_TextRect[3];
    m_Mesh->SetBounds(AABB(Vector3((2.0f * x + w) * kTextRounding, (2.0f * y + h) * kTextRounding, 0.0f),
                           Vector3(w * kTextRounding, h * kTextRounding, 0.0f)));
    m_Mesh->MarkModified(kTextMeshChannelMask, true);

    const DynamicArray<Vector2>& laidOut = layouter.GetPositions();
    m_Positions.ResizeUninitialized(laidOut.size());
    if (laidOut.size() != 0)
        std::memcpy(m_Positions.data(), laidOut.data(), laidOut.size() * sizeof(Vector2));
}

float CachedTextMesh::RoundIfPixelCorrect(float v) const
{
    return m_Settings.pixelCorrect ? std::floor(v + kTextRounding) : v;
}

// The anchor reads as column + 3 * row. The column picks the rectangle's left edge, middle or
// right edge without the text's width, so the laid-out x values count from there; the row does
// take in the text's height. Anchor 4 with y 10, height 100 and a text 20 high gives (10 + 100 +
// 10 - 20) / 2 = 50, which leaves 40 above and below.
Vector2 CachedTextMesh::GetAnchoredPosition(float x, float y, float width, float height) const
{
    const int32_t anchor = m_Settings.anchor;
    if (anchor < 0 || anchor > 8)
        return Vector2(0.0f, 0.0f);
    const float th = m_TextRect[3];
    const int32_t column = anchor % 3, row = anchor / 3;
    const float px = column == 0 ? x : column == 1 ? x + width * kTextRounding : x + width;
    const float py = row == 0 ? y : row == 1 ? (y + height + y - th) * kTextRounding : y + height - th;
    return Vector2(RoundIfPixelCorrect(px), RoundIfPixelCorrect(py));
}

// An index equal to the text's length is allowed and asks for the place after the last character.
// Indices out of range are clamped, and without positions the result is the anchored origin.
Vector2 CachedTextMesh::GetCharacterPosition(const float rect[4], int32_t index) const
{
    index = std::clamp(index, 0, int32_t(m_Text.size()));
    // Index 16382 gives 65532 and passes; 16383 gives 65536 and is cut. The sum is 64-bit so that
    // a large index cannot overflow it.
    if (4 * int64_t(index) + 4 > 65535)
        index = kMaxLaidOutCharacters;
    const Vector2 origin = GetAnchoredPosition(rect[0], rect[1], rect[2], rect[3]);
    if (m_Positions.empty())
        return origin;
    // The positions end at the end of what was laid out.
    index = std::min(index, int32_t(m_Positions.size()) - 1);
    const Vector2 p = m_Positions[uint32_t(index)];
    return Vector2(p.x + origin.x, p.y + origin.y);
}

// Binary search over the positions, which must run line by line downwards and left to right within
// a line. Character m is hit when the point lies on its line and between the midpoints to its
// neighbours. With x values 0, 10 and 20 on one line, 14 gives index 1, since its range is 5 to
// 15, and 16 gives index 2.
int32_t CachedTextMesh::GetCharacterIndexAt(const float rect[4], const Vector2& point) const
{
    const Vector2 origin = GetAnchoredPosition(rect[0], rect[1], rect[2], rect[3]);
    const float dx = point.x - origin.x, dy = point.y - origin.y;
    float h = 0.0f;
    if (Font* font = m_Font != 0 ? dynamic_cast<Font*>(ObjectRef::Get(m_Font)) : nullptr)
    {
        // The font's line spacing belongs to its own size and is scaled to the text's: 18 at size
        // 16 becomes 36 at size 32. With the font gone the height stays 0, no line can contain the
        // point, and the search ends on the last position not below it.
        h = font->lineSpacing;
        if (m_Settings.fontSize != 0 && font->fontSize != 0)
            h = h * float(std::min(m_Settings.fontSize, kMaxFontSize)) / float(font->fontSize);
        h = RoundIfPixelCorrect(h);
    }
    const int32_t n = int32_t(m_Positions.size());
    int32_t lo = 0, hi = n - 1;
    while (lo <= hi)
    {
        const int32_t m = (lo + hi) / 2;
        const Vector2 p = m_Positions[uint32_t(m)];
        if (p.y <= dy - h)
        {
            lo = m + 1;
            continue;
        }
        if (p.y > dy)
        {
            hi = m - 1;
            continue;
        }
        // The last position is its own right neighbour, so a point beyond it ends the search with
        // hi still on it.
        float nextX = p.x;
        if (m + 1 < n)
            nextX = m_Positions[uint32_t(m + 1)].y == p.y ? m_Positions[uint32_t(m + 1)].x : kFarRightX;
        const float right = (p.x + nextX) * kTextRounding;
        if (right < dx)
        {
            lo = m + 1;
            continue;
        }
        float previousX = p.x;
        if (m > 0)
            previousX = m_Positions[uint32_t(m - 1)].y == p.y ? m_Positions[uint32_t(m - 1)].x : kFarLeftX;
        const float left = (previousX + p.x) * kTextRounding;
        if (left <= dx)
            return m;
        hi = m - 1;
    }
    // Reached when no position took the point: hi is then the last position before it, or -1 for a
    // point before the first and for an empty list, which answers 0.
    return hi >= 0 ? hi : 0;
}

// Null font data means the default font, whose id goes into the key, so a text asked for with null
// or with that font itself can share one entry. The returned entry belongs to the cache and lives
// until a sweep or clear drops it.
CachedTextMesh* GetCachedTextMesh(const uint16_t* text, int32_t length, FontData* fontData,
                                  const CachedTextSettings& requested)
{
    // The settings are changed on this copy before the key is computed, so requests that end up
    // the same share an entry.
    CachedTextSettings settings = requested;
    length = std::max(length, 0);
    InstanceId font = 0;
    if (fontData == nullptr)
        fontData = DefaultFontData(font);
    else
        font = fontData->GetOwner()->GetInstanceId();
    bool ignoredSizeOrStyle = false;
    if (fontData != nullptr && !fontData->IsDynamic())
    {
        if (settings.fontSize != 0 || settings.style != 0)
        {
            ignoredSizeOrStyle = true;
            settings.fontSize = 0;
            settings.style = 0;
        }
    }
    else
        settings.fontSize = std::min(settings.fontSize, kMaxFontSize);
    // The GUI's pixels per point come from scripts: a scale that is not
    // finite and above 0 is taken as 1 before the match, so that it neither
    // misses every frame (NaN equals nothing) nor snaps to infinity.
    const bool badPixelScale = !(std::isfinite(settings.pixelScale) && settings.pixelScale > 0.0f);
    if (badPixelScale)
        settings.pixelScale = kTextUnit;
    if (settings.alignment == kAlignmentFromAnchor && settings.anchor >= 0 && settings.anchor <= 8)
        settings.alignment = kAnchorAlignments[settings.anchor];

    const int32_t frame = CurrentFrame();
    const uint64_t key = MakeKey(text, length, font, settings);
    auto bucket = s_Buckets.find(key);
    if (bucket != s_Buckets.end())
    {
        for (CachedTextMesh* entry : bucket->second)
        {
            if (Matches(*entry, text, length, font, settings))
            {
                entry->SetLastUsed(frame);
                s_Stamps[entry->GetSlot()] = frame;
                return entry;
            }
        }
    }

    // Warnings come only on a miss, so a text found in the cache does not repeat them each frame.
    if (badPixelScale)
        LogMessage("A text's pixel scale must be finite and above 0; it is laid out at scale 1.", 0, __FILE__,
                   __LINE__, kLogWarning, fontData != nullptr ? fontData->GetOwner() : nullptr);
    if (ignoredSizeOrStyle)
        LogMessage("A font that is not dynamic has one size and style: the text is drawn with the font's own.", 0,
                   __FILE__, __LINE__, kLogWarning, fontData->GetOwner());
    auto* entry = new CachedTextMesh(text, length, font, settings);
    entry->SetKey(key);
    // Laid out before it is filed, so a clear during the layout could not delete the entry being
    // built. Without font data the entry has no mesh or positions but is cached all the same.
    if (fontData != nullptr)
        entry->Generate(*fontData);
    entry->SetLastUsed(frame);
    entry->SetSlot(uint32_t(s_Cache.size()));
    s_Cache.push_back(entry);
    s_Stamps.push_back(frame);
    s_Buckets[key].push_back(entry);
    return entry;
}

uint32_t GetCachedTextMeshCount()
{
    return uint32_t(s_Cache.size());
}

CachedTextMesh* GetCachedTextMeshAt(uint32_t index)
{
    return index < s_Cache.size() ? s_Cache[index] : nullptr;
}

// An entry last used at frame 100 survives the sweep of frame 105 and goes at 106.
void SweepCachedTextMeshes()
{
    const int32_t frame = CurrentFrame();
    // Most frames nothing expires: one pass over the stamps, in blocks of
    // eight the compiler turns into vector compares, says so.
    const int32_t* stamps = s_Stamps.data();
    const size_t count = s_Stamps.size();
    uint32_t expired = 0;
    size_t i = 0;
    for (; i + 8 <= count; i += 8)
        for (size_t k = 0; k < 8; ++k)
            expired |= uint32_t(frame - stamps[i + k] > kCachedTextMeshLifetime);
    for (; i < count; ++i)
        expired |= uint32_t(frame - stamps[i] > kCachedTextMeshLifetime);
    if (expired == 0)
        return;
    // Going from the back, an erase moves only entries already examined.
    for (size_t i = s_Stamps.size(); i-- > 0;)
    {
        if (frame - s_Stamps[i] <= kCachedTextMeshLifetime)
            continue;
        CachedTextMesh* entry = s_Cache[i];
        s_Cache.erase(s_Cache.begin() + ptrdiff_t(i));
        s_Stamps.erase(s_Stamps.begin() + ptrdiff_t(i));
        // The entries behind the gap moved down by one, and a stale slot would stamp the wrong
        // entry.
        for (size_t j = i; j < s_Cache.size(); ++j)
            s_Cache[j]->SetSlot(uint32_t(j));
        DestroyEntry(entry);
    }
}

void ClearCachedTextMeshes()
{
    std::vector<CachedTextMesh*> entries;
    // The list is emptied before the entries are destroyed, so a count or lookup made meanwhile
    // sees none of them.
    entries.swap(s_Cache);
    s_Stamps.clear();
    for (CachedTextMesh* entry : entries)
        DestroyEntry(entry);
    s_Buckets.clear();
}

uint32_t GetCachedTextMeshGeneration()
{
    return s_Generation;
}

// Needs an entry still in the cache, since its slot indexes s_Stamps unchecked; a holder compares
// the generation first.
void TouchCachedTextMesh(CachedTextMesh* entry)
{
    const int32_t frame = CurrentFrame();
    entry->SetLastUsed(frame);
    s_Stamps[entry->GetSlot()] = frame;
}

uint32_t GetTextMeshChannelBinding()
{
    return kTextMeshChannelMask;
}

void ForgetDefaultTextFont()
{
    // Only the next lookup changes; entries already cached stay filed under the old font's id.
    s_DefaultFontFetched = false;
    s_DefaultFont = 0;
}
