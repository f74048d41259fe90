// The text cache on the grid font: matching, stamping and sweeping entries,
// the meshes they build, and the caret and hit-test queries.

#include "LayoutTestSupport.h"

#include "app/TimeManager.h"
#include "gfx/mesh/Mesh.h"
#include "gfx/mesh/MeshDrawCallbacks.h"
#include "object/ManagerTable.h"
#include "resources/BuiltinResources.h"

#include <cmath>
#include <optional>

namespace
{
// Entries age in frames, so the fixture installs its own TimeManager and the tests move it on by
// hand.
class CachedTextMeshTest : public LayoutTest
{
protected:
    void SetUp() override
    {
        LayoutTest::SetUp();
        time.emplace(MemoryCategory::Default, 0);
        SetManager(kTimeManagerSlot, &*time);
        grid = MakeGridFont();
    }
    void TearDown() override
    {
        // The cache is emptied while the time manager and the fonts still exist. The manager then
        // has to leave its slot before reset destroys it, or the slot would point at a dead
        // object.
        ClearCachedTextMeshes();
        UnregisterManager(&*time);
        time.reset();
        LayoutTest::TearDown();
    }
    // The text sits in a local string that is gone on return, so the entry's source buffer no
    // longer exists when a test uses the entry. A null font means the grid font here; the test of
    // the default font calls GetCachedTextMesh itself.
    CachedTextMesh* Get(const char16_t* text, const CachedTextSettings& settings, FontData* font = nullptr)
    {
        const std::u16string units(text);
        return GetCachedTextMesh(reinterpret_cast<const uint16_t*>(units.data()), int32_t(units.size()),
                                 font ? font : &grid->GetFontData(), settings);
    }
    // The frame count moves first, so the sweep measures ages against the new frame.
    void NextFrame()
    {
        time->Update();
        SweepCachedTextMeshes();
    }
    // Compares addresses without following the pointer, so it may be asked about an entry that has
    // already been destroyed.
    static bool IsCached(const CachedTextMesh* entry)
    {
        for (uint32_t i = 0; i < GetCachedTextMeshCount(); ++i)
            if (GetCachedTextMeshAt(i) == entry)
                return true;
        return false;
    }
    // Optional so that it can be built after the base SetUp and destroyed before the base
    // TearDown.
    std::optional<TimeManager> time;
    Font* grid = nullptr;
};

TEST_F(CachedTextMeshTest, EveryCompareSettingMakesItsOwnEntry)
{
    CachedTextSettings s;
    s.color = PackedColor(10, 20, 30, 40);
    CachedTextMesh* first = Get(u"ab", s);
    EXPECT_EQ(Get(u"ab", s), first);
    // Each change alters one field of the same base settings, so a field left out of the
    // comparison shows up under its own name.
    struct Change
    {
        const char* what;
        void (*apply)(CachedTextSettings&);
    } changes[] = {
        {"colour byte", [](CachedTextSettings& c) { c.color.a = 41; }},
        {"wrap width", [](CachedTextSettings& c) { c.wrapWidth = 30; }},
        {"tab size", [](CachedTextSettings& c) { c.tabSize = 5; }},
        {"line spacing", [](CachedTextSettings& c) { c.lineSpacing = 1.5f; }},
        {"pixel scale", [](CachedTextSettings& c) { c.pixelScale = 2; }},
        {"rich text", [](CachedTextSettings& c) { c.richText = true; }},
        {"pixel-correct", [](CachedTextSettings& c) { c.pixelCorrect = true; }},
        {"anchor", [](CachedTextSettings& c) { c.anchor = 4; }},
        {"alignment", [](CachedTextSettings& c) { c.alignment = 1; }},
    };
    for (const Change& change : changes)
    {
        CachedTextSettings other = s;
        change.apply(other);
        CachedTextMesh* entry = Get(u"ab", other);
        EXPECT_NE(entry, first) << change.what;
        // The second request must find the new entry: settings altered on storing but not on
        // look-up would add an entry at each call.
        EXPECT_EQ(Get(u"ab", other), entry) << change.what;
    }
    EXPECT_NE(Get(u"ab ", s), first);
    // One base entry, nine changes and the text with the trailing blank make 11.
    EXPECT_EQ(GetCachedTextMeshCount(), 11u);
    // Floats compare exactly: -0 is 0.
    CachedTextSettings negativeZero = s;
    // The two zeros differ in their sign bit, so comparing raw bytes would miss the entry and make
    // a twelfth.
    negativeZero.wrapWidth = -0.0f;
    EXPECT_EQ(Get(u"ab", negativeZero), first);
}

// Anchor 9 finds an entry of any anchor and alignment, the first made; a new
// one gets anchor 0 and, with alignment 3, stays unaligned.
TEST_F(CachedTextMeshTest, AnchorNineAndAlignmentFromTheAnchor)
{
    CachedTextSettings centred;
    centred.anchor = 4;
    centred.alignment = 1;
    CachedTextMesh* first = Get(u"ab", centred);
    CachedTextSettings right = centred;
    right.anchor = 5;
    right.alignment = 2;
    Get(u"ab", right);
    CachedTextSettings any;
    any.anchor = kAnyTextAnchor;
    any.alignment = 0;
    // The request has alignment 0 while the entries have 1 and 2, so alignment is ignored along
    // with the anchor, and the older of the two matches wins.
    EXPECT_EQ(Get(u"ab", any), first);

    any.alignment = kAlignmentFromAnchor;
    CachedTextMesh* unaligned = Get(u"cd", any);
    EXPECT_EQ(unaligned->GetSettings().anchor, 0);
    EXPECT_EQ(unaligned->GetSettings().alignment, kAlignmentFromAnchor);
    // Elements 0 and 2 stay 0 although the two letters advance by 12 together: without an
    // alignment no line is shifted or measured into the rectangle.
    EXPECT_FLOAT_EQ(unaligned->GetTextRect()[0], 0.0f);
    EXPECT_FLOAT_EQ(unaligned->GetTextRect()[2], 0.0f);

    CachedTextSettings fromAnchor;
    fromAnchor.alignment = kAlignmentFromAnchor;
    // The nine anchors run in rows of three, so the column is the alignment: 3 gives 0, 4 gives 1
    // and 5 gives 2. The entry stores the resolved value.
    for (int32_t anchor = 0; anchor < 9; ++anchor)
    {
        fromAnchor.anchor = anchor;
        EXPECT_EQ(Get(u"ef", fromAnchor)->GetSettings().alignment, anchor % 3) << anchor;
    }
}

TEST_F(CachedTextMeshTest, FontSizesAndStylesTheFontCanHave)
{
    Font* dejaVu = MakeDejaVu(16);
    ASSERT_NE(dejaVu, nullptr);
    CachedTextSettings s;
    s.fontSize = 800;
    CachedTextMesh* capped = Get(u"ab", s, &dejaVu->GetFontData());
    EXPECT_EQ(capped->GetSettings().fontSize, kMaxFontSize);
    s.fontSize = kMaxFontSize;
    // The size is capped before the look-up, so 800 and the maximum share one entry.
    EXPECT_EQ(Get(u"ab", s, &dejaVu->GetFontData()), capped);

    // The static font has one size and style: warned once per new entry.
    LogCapture log;
    CachedTextSettings sized;
    sized.fontSize = 12;
    CachedTextMesh* a = Get(u"ab", sized);
    EXPECT_EQ(a->GetSettings().fontSize, 0);
    EXPECT_EQ(Get(u"ab", sized), a);
    // A size the static font lacks is stored as 0, which is why plain settings find the same
    // entry.
    EXPECT_EQ(Get(u"ab", CachedTextSettings{}), a);
    CachedTextSettings styled;
    styled.style = 1;
    Get(u"cd", styled);
    size_t warnings = 0;
    for (const LogCapture::Record& r : LogCapture::Records())
        warnings += r.mode == 512;
    // One warning for "ab" at size 12 and one for the styled "cd". The repeated requests hit
    // existing entries and add none.
    EXPECT_EQ(warnings, 2u);

    // A pixel scale no layout can snap by is 1: warned when the entry is made,
    // found again next time.
    CachedTextSettings nan;
    // NaN is unequal even to itself. Unless it is replaced before the comparison, no look-up could
    // match and each call would make a new entry.
    nan.pixelScale = NAN;
    CachedTextMesh* unscaled = Get(u"gh", nan);
    EXPECT_FLOAT_EQ(unscaled->GetSettings().pixelScale, 1.0f);
    EXPECT_EQ(Get(u"gh", nan), unscaled);
    nan.pixelScale = -3.0f;
    EXPECT_EQ(Get(u"gh", nan), unscaled);
    EXPECT_EQ(Get(u"gh", CachedTextSettings{}), unscaled);
    warnings = 0;
    for (const LogCapture::Record& r : LogCapture::Records())
        warnings += r.mode == 512;
    // The count starts again over all records: the two earlier warnings plus one for "gh". The
    // requests with -3 and with plain settings find that entry without a warning.
    EXPECT_EQ(warnings, 3u);
}

// Entries stamped every other frame stay; one unused for more than five
// frames goes with its mesh.
TEST_F(CachedTextMeshTest, TheSweepDropsEntriesUnusedForMoreThanFiveFrames)
{
    CachedTextSettings s;
    CachedTextMesh* used = Get(u"used", s);
    CachedTextMesh* idle = Get(u"idle", s);
    // The id is taken now because the sweep destroys the entry and its mesh. An id can still be
    // looked up afterwards, a pointer could not be followed.
    const InstanceId idleMesh = idle->GetMesh()->GetInstanceId();
    // The used text is requested again in rounds 2 and 4, before the frame moves on, so its last
    // stamp is at frame 3. After the sixth frame its age is 3, while the idle entry, stamped at
    // frame 0, has reached 6.
    for (int frame = 1; frame <= 5; ++frame)
    {
        if (frame % 2 == 0)
            Get(u"used", s);
        NextFrame();
    }
    EXPECT_TRUE(IsCached(idle)) << "unused for exactly five frames";
    NextFrame();
    EXPECT_FALSE(IsCached(idle));
    EXPECT_EQ(ObjectRef::Get(idleMesh), nullptr);
    EXPECT_TRUE(IsCached(used));
    EXPECT_EQ(Get(u"used", s), used);

    // Rebuilt font textures clear the cache.
    RefreshTextAfterFontChange();
    EXPECT_EQ(GetCachedTextMeshCount(), 0u);
}

TEST_F(CachedTextMeshTest, TheMeshCarriesTheLayout)
{
    // Has to be set before the entry is built, since the colours are written in device order
    // during the build. The base TearDown sets it back.
    GetGraphicsCaps().vertexColorsBlueFirst = true;
    CachedTextSettings s;
    s.richText = true;
    s.color = PackedColor(10, 20, 30, 255);
    s.alignment = 1;
    const std::u16string text = u"<material=2>a</material>b";
    CachedTextMesh* entry = Get(text.c_str(), s);
    Mesh* mesh = entry->GetMesh();
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->GetMemoryCategory(), kTextMeshCategory);
    EXPECT_EQ(mesh->GetVisibilityFlags(), kTextMeshVisibilityFlags);
    EXPECT_NE(mesh->GetDirtyFlags() & kTextMeshFlag, 0u);
    EXPECT_NE(mesh->GetDirtyFlags() & kMeshColorsSwapped, 0u);
    EXPECT_EQ(mesh->GetChannelMask(), kTextMeshChannelMask);
    // Tag characters keep their four vertex slots although nothing is drawn for them. The text has
    // 25 characters, so there are 104 vertices, the last four beyond the text.
    EXPECT_EQ(mesh->GetVertexCount(), 4 * text.size() + 4);
    // Sections are indexed by material: 'b' is in section 0, 'a' in section 2, and the unused
    // material 1 still gets an empty section between them.
    ASSERT_EQ(mesh->GetSectionCount(), 3u);
    EXPECT_EQ(mesh->GetSection(0).indexCount, 6u);
    EXPECT_EQ(mesh->GetSection(1).indexCount, 0u);
    EXPECT_EQ(mesh->GetSection(2).indexCount, 6u);
    // 'a' (character 12) in the device's byte order.
    PackedColor stored;
    // With four vertices per character, 'a' starts at vertex 48. Red 10 and blue 30 have changed
    // places; green and alpha have not.
    std::memcpy(&stored, mesh->GetColorBegin().pointer + 4 * 12 * mesh->GetColorBegin().stride, 4);
    EXPECT_EQ(stored, PackedColor(30, 20, 10, 255));
    // Bounds: the centred text rectangle (-6, 0, 12, 10) as a flat box.
    EXPECT_FLOAT_EQ(mesh->GetBounds().m_Center.x, 0.0f);
    EXPECT_FLOAT_EQ(mesh->GetBounds().m_Center.y, 5.0f);
    EXPECT_FLOAT_EQ(mesh->GetBounds().m_Extent.x, 6.0f);
    EXPECT_FLOAT_EQ(mesh->GetBounds().m_Extent.y, 5.0f);
    EXPECT_FLOAT_EQ(mesh->GetBounds().m_Extent.z, 0.0f);
    // One position per character and one more for the caret after the last: 26 here.
    EXPECT_EQ(entry->GetCharacterPositions().size(), text.size() + 1);

    // A second build reuses the mesh.
    entry->Generate(grid->GetFontData());
    EXPECT_EQ(entry->GetMesh(), mesh);
    // The sections are replaced and not appended: a second build that added to them would give 6.
    EXPECT_EQ(mesh->GetSectionCount(), 3u);
}

// Material 0's indices go to a stack buffer up to 166 characters and to the
// heap above: both give the same mesh.
TEST_F(CachedTextMeshTest, ShortAndLongTextsBuildTheSameIndices)
{
    const std::u16string shorter(166, u'a'), longer(167, u'a');
    CachedTextMesh* a = Get(shorter.c_str(), CachedTextSettings{});
    CachedTextMesh* b = Get(longer.c_str(), CachedTextSettings{});
    DynamicArray<uint32_t> ia(kTextLayoutCategory), ib(kTextLayoutCategory);
    a->GetMesh()->GetSectionIndices(0, ia);
    b->GetMesh()->GetSectionIndices(0, ib);
    ASSERT_EQ(ia.size(), 6u * 166u);
    ASSERT_EQ(ib.size(), 6u * 167u);
    // The shorter text's 996 indices must be the beginning of the longer one's 1002.
    for (uint32_t i = 0; i < ia.size(); ++i)
        ASSERT_EQ(ia[i], ib[i]) << i;
    // A character's indices run 1, 2, 0, 2, 3, 0 from its first vertex, so the third index of
    // character 166 is that vertex itself, 664.
    EXPECT_EQ(ib[6 * 166 + 2], 4u * 166u);
}

TEST_F(CachedTextMeshTest, AnchoredPositionsAndCaretQueries)
{
    struct Case
    {
        int32_t anchor;
        float x, y;
    } cases[] = {{0, 10, 20}, {1, 60, 20}, {2, 110, 20}, {3, 10, 40}, {4, 60, 40},
                 {5, 110, 40}, {6, 10, 60}, {7, 60, 60}, {8, 110, 60}, {12, 0, 0}};
    // The x is the left, middle or right of the rectangle with no regard to the text's width. The
    // y takes the height of 10 into account: the middle row is 20 + (50 - 10) / 2 = 40, the bottom
    // row 20 + 50 - 10 = 60. Anchor 12 is outside 0 to 8 and gives the origin.
    for (const Case& c : cases)
    {
        CachedTextSettings s;
        s.anchor = c.anchor;
        const Vector2 p = Get(u"ab", s)->GetAnchoredPosition(10, 20, 100, 50);
        EXPECT_FLOAT_EQ(p.x, c.x) << c.anchor;
        EXPECT_FLOAT_EQ(p.y, c.y) << c.anchor;
    }
    CachedTextSettings pixel;
    pixel.anchor = 4;
    pixel.pixelCorrect = true;
    const Vector2 rounded = Get(u"ab", pixel)->GetAnchoredPosition(10.2f, 20, 101, 50);
    // The middle is 10.2 + 50.5 = 60.7, which rounds to 61.
    EXPECT_FLOAT_EQ(rounded.x, 61.0f);

    // "ab" over "cd": positions (0,0) (6,0) (12,0) / (0,12) (6,12) (12,12).
    CachedTextMesh* entry = Get(u"ab\ncd", CachedTextSettings{});
    const float rect[4] = {100, 200, 50, 50};
    struct Hit
    {
        float x, y;
        int32_t index;
    } hits[] = {
        {2.5f, 5, 0},   {3.5f, 5, 1},   {8.9f, 5, 1}, {9.1f, 5, 2}, {100, 5, 2}, {100, 15, 5},
        {-50, 15, 3},   {50, -20, 0},   {0, 500, 5},  {3.5f, 14, 4},
    };
    // The nearest caret wins, with the border halfway between two: 3 and 9 on these lines. The
    // line break has index 2, so the second line starts at 3. A point above the text gives 0 and
    // one below gives the last index, 5, whatever its x is.
    for (const Hit& h : hits)
        EXPECT_EQ(entry->GetCharacterIndexAt(rect, Vector2(100 + h.x, 200 + h.y)), h.index) << h.x << ", " << h.y;

    // Indices are clamped: 99 becomes 5 at (12, 12) and -3 becomes 0, each then moved by the
    // rectangle's corner.
    const Vector2 end = entry->GetCharacterPosition(rect, 99);
    EXPECT_FLOAT_EQ(end.x, 112.0f);
    EXPECT_FLOAT_EQ(end.y, 212.0f);
    const Vector2 start = entry->GetCharacterPosition(rect, -3);
    EXPECT_FLOAT_EQ(start.x, 100.0f);
    EXPECT_FLOAT_EQ(start.y, 200.0f);
}

TEST_F(CachedTextMeshTest, WithoutFontDataTheDefaultFontIsUsed)
{
    const std::u16string text = u"ab";
    CachedTextMesh* entry =
        GetCachedTextMesh(reinterpret_cast<const uint16_t*>(text.data()), 2, nullptr, CachedTextSettings{});
    ASSERT_NE(entry, nullptr);
    BuiltinResourceTable* table = GetBuiltinResourceTable();
    SceneObject* builtin = table ? table->GetResource(Font::GetClassTypeInfo(), kBuiltinDefaultFontName) : nullptr;
    // The built-in font may be absent from the table. The entry then records font 0 and must still
    // answer the hit test below.
    EXPECT_EQ(entry->GetFont(), builtin ? builtin->GetInstanceId() : 0);
    const float rect[4] = {0, 0, 10, 10};
    EXPECT_EQ(entry->GetCharacterIndexAt(rect, Vector2(5, 5)), 0);
    // Null has to resolve to the same font at each call, or the look-up would miss the entry just
    // made.
    EXPECT_EQ(GetCachedTextMesh(reinterpret_cast<const uint16_t*>(text.data()), 2, nullptr, CachedTextSettings{}),
              entry);
}
} // namespace

namespace
{
// Drawn through the recording device: one draw per used material, its index
// buffer holding the layout's six indices per drawn character.
TEST_F(CachedTextMeshTest, TheMeshDrawsOneRangePerMaterial)
{
    CachedTextSettings s;
    s.richText = true;
    CachedTextMesh* entry = Get(u"ab <material=1>c</material>", s);
    Mesh* mesh = entry->GetMesh();
    // The recording buffers are read back below, so the vertices and indices must be uploaded
    // first.
    mesh->UploadToGpu();
    DrawBufferSet set{};
    ASSERT_TRUE(mesh->PrepareDrawBuffers(set, kTextMeshChannelMask, nullptr, false));
    ASSERT_NE(set.indexBuffer, nullptr);
    const std::vector<uint8_t>& indexBytes = static_cast<RecordingBuffer*>(set.indexBuffer)->contents;
    std::vector<uint16_t> indices(indexBytes.size() / 2);
    std::memcpy(indices.data(), indexBytes.data(), indexBytes.size());
    // The blank at index 2 adds no indices. The tag fills indices 3 to 14, so 'c' is character 15
    // and its quad begins at vertex 60.
    EXPECT_EQ(indices, (std::vector<uint16_t>{1, 2, 0, 2, 3, 0, 5, 6, 4, 6, 7, 4, 61, 62, 60, 62, 63, 60}));
    device->ClearCalls();
    SectionDrawRange ranges[2] = {mesh->GetSectionDrawRange(0, false), mesh->GetSectionDrawRange(1, false)};
    EXPECT_EQ(ranges[0].indexCount, 12u);
    EXPECT_EQ(ranges[1].indexCount, 6u);
    // Indices are 16 bits wide, so the 12 of material 0 take 24 bytes.
    EXPECT_EQ(ranges[1].firstIndexByte, 24u);
    DrawMeshBufferSet(*device, set, ranges, 2, kTextMeshChannelMask);
    // Both ranges go to the device in a single DrawBuffers call.
    EXPECT_EQ(device->Count("DrawBuffers"), 1u);
    const std::vector<uint8_t>& vertexBytes = static_cast<RecordingBuffer*>(set.streams[0].buffer)->contents;
    // The slots of undrawn characters are uploaded too, which keeps four times the character index
    // valid as a vertex number.
    EXPECT_EQ(vertexBytes.size(), size_t(mesh->GetVertexCount()) * set.streams[0].stride);
}
} // namespace
