/*
 * Checks how a font is stored: the bytes it writes, and what it makes of current and older data
 * when reading. A live font's data goes back into fresh fonts through the plain binary reader, the
 * byte-swapped reader and the layout tree. Older data comes from a stand-alone type that writes
 * the older fields, which the layout tree then reads into a font. That type must be registered
 * before an object of it can be made, so the fixture sees to it first. References are checked
 * apart from this, with a remap pass that notes its visits.
 */
#include "FontTestSupport.h"

#include "../../object/serialize/BinaryTestSupport.h"
#include "object/serialize/ReferenceRemapper.h"
#include "object/serialize/SwappedBinaryReader.h"
#include "support/LayoutTreeRead.h"

#include <cmath>
#include <limits>
#include <utility>

namespace
{
// The font's stored form of an older version: which fields it holds is set
// per case.
class StoredOldFont : public Asset
{
    GANNET_CLASS(StoredOldFont, Asset)
    GANNET_TRANSFER_ENTRIES()
public:
    using Asset::Asset;
    template <class Pass> void Transfer(Pass& pass)
    {
        Super::Transfer(pass);
        // The version travels with the fields, and the reading font picks its rules by it. As a
        // member it lets one type serve for versions 1 to 5.
        pass.SetVersion(version);
        TransferField(pass, lineSpacing, "m_LineSpacing");
        // Stored as a float although the live size is whole, so a case can store a fraction, an
        // infinity or a value that is not a number.
        TransferField(pass, fontSize, "m_FontSize", 1);
        TransferField(pass, firstCharacter, "m_FirstCharacter");
        TransferField(pass, characterMode, "m_CharacterMode");
        TransferArray(pass, characters, "m_Characters", 40, 0,
                      [](Pass& p, GlyphRecord& g)
                      {
                          // Element version 1: no advance.
                          if (!p.BeginComposite(kArrayElementFieldName, "GlyphRecord", &g, 0))
                              return;
                          TransferField(p, g.index, "index");
                          TransferRect(p, g.textureRect, "textureRect");
                          TransferRect(p, g.vertexRect, "vertexRect");
                          TransferField(p, g.flipped, "flipped");
                          // The flag is a single byte; aligning after it makes the next element
                          // start on a boundary again.
                          p.Align();
                          p.EndComposite();
                      });
        // Without a grid these fields are absent from the layout altogether, so the reader meets
        // no grid at all, which differs from a grid with 0 columns.
        if (grid)
        {
            TransferField(pass, grid, "m_GridFont");
            pass.Align();
            TransferField(pass, columns, "m_GridColumns");
            TransferField(pass, rows, "m_GridRows");
            TransferArray(pass, widths, "m_GridWidths", 8, 0,
                          [](Pass& p, LegacyGridWidth& w)
                          {
                              if (!p.BeginComposite(kArrayElementFieldName, kPairTypeName, &w, 0))
                                  return;
                              TransferField(p, w.code, kPairFirstFieldName);
                              TransferField(p, w.width, kPairSecondFieldName);
                              p.EndComposite();
                          });
        }
        TransferField(pass, ascent, "m_Ascent", 1);
        TransferField(pass, descent, "m_Descent", 1);
    }
    int16_t version = 5;
    float lineSpacing = 10.0f;
    float fontSize = 12.0f;
    int32_t firstCharacter = 0;
    int32_t characterMode = 0;
    DynamicArray<GlyphRecord> characters{MemoryCategory::Default};
    uint8_t grid = 0;
    int32_t columns = 0, rows = 0;
    FontVector<LegacyGridWidth> widths;
    // Stored descent and derived descent must differ to be told apart: -4 is stored, while ascent
    // less line spacing gives 30 - 10 = 20.
    float ascent = 30.0f;
    float descent = -4.0f;
};

// Hands every id back unchanged, so the pass alters no reference and leaves only the list of its
// visits, in order.
class RecordingRemap : public ReferenceRemapFunction
{
public:
    InstanceId Remap(InstanceId id, uint32_t metaFlags) override
    {
        seen.emplace_back(id, metaFlags);
        return id;
    }
    std::vector<std::pair<InstanceId, uint32_t>> seen;
};
} // namespace

GANNET_DEFINE_TRANSFER_ENTRIES(StoredOldFont)

namespace
{
class FontTransferTest : public FontTest
{
protected:
    void SetUp() override
    {
        FontTest::SetUp();
        // The registration may still be there from an earlier test in the same process, so it is
        // made only when the id is unknown. The id tables are built after it, so that they include
        // the type.
        if (!FindTypeById(3201))
            RegisterClass<StoredOldFont>({3201, "StoredOldFont"});
        GetTypeRegistry()->BuildIdTables();
    }
    StoredOldFont* MakeOld()
    {
        return static_cast<StoredOldFont*>(
            CreateObjectOfType(StoredOldFont::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
    }
};

TEST_F(FontTransferTest, StoredFormIsByteExactAndReadsBackThroughEveryPass)
{
    Font* font = MakeFont();
    font->SetName("F");
    // Neighbouring fields of one type get different values, so that two of them written in the
    // wrong order would show in the bytes.
    font->lineSpacing = 14.5f;
    font->defaultMaterial = 21;
    font->fontSize = 12;
    font->texture = 23;
    FontData& data = font->GetFontData();
    data.firstCharacter = 32;
    data.advanceScale = 1.5f;
    data.packingSpacing = 2;
    data.padding = 3;
    data.characterMode = 1;
    GlyphRecord glyph;
    glyph.index = 5;
    glyph.textureRect = Rect(0.25f, 0.5f, 0.125f, 0.0625f);
    glyph.vertexRect = Rect(1, 2, 3, -4);
    glyph.advance = 7.5f;
    glyph.flipped = 1;
    data.characters.PushBack(glyph);
    data.kerningPairs = {{65, 86, -1.5f}, {86, 65, -2.0f}};
    data.gridScale = 0.25f;
    for (uint8_t b : {0xAB, 0xCD, 0xEF})
        data.fontFile.PushBack(b);
    data.ascent = 11.0f;
    data.descent = -3.0f;
    data.style = 3;
    data.fontNames = {String("Ab"), String("Cde")};
    data.fallbackFonts = {27};
    data.renderingMode = 2;

    StoredBytes expected;
    // A string is stored as its length in four bytes, its characters and padding.
    expected.Put<uint32_t>(1).Put('F').Pad();
    // Each reference takes 12 bytes, the id in four and a 64-bit value, which is 0 for the ids
    // used here.
    expected.Put(14.5f).Put<int32_t>(21).Put<int64_t>(0);
    // The whole size 12 is written as the float 12.0.
    expected.Put(12.0f).Put<int32_t>(23).Put<int64_t>(0);
    expected.Put<int32_t>(32).Put(1.5f).Put<int32_t>(2).Put<int32_t>(3).Put<int32_t>(1);
    expected.Put<int32_t>(1).Put<int32_t>(5).Put(0.25f).Put(0.5f).Put(0.125f).Put(0.0625f);
    expected.Put(1.0f).Put(2.0f).Put(3.0f).Put(-4.0f).Put(7.5f).Put<uint8_t>(1).Pad();
    // A kerning pair is two 16-bit codes and a float, 8 bytes in all, so this array needs no
    // padding.
    expected.Put<int32_t>(2).Put<uint16_t>(65).Put<uint16_t>(86).Put(-1.5f);
    expected.Put<uint16_t>(86).Put<uint16_t>(65).Put(-2.0f);
    expected.Put(0.25f);
    // A count of four bytes and three bytes of file make 7, so one byte of padding follows before
    // the ascent.
    expected.Put<int32_t>(3).Put<uint8_t>(0xAB).Put<uint8_t>(0xCD).Put<uint8_t>(0xEF).Pad();
    expected.Put(11.0f).Put(-3.0f).Put<int32_t>(3);
    expected.Put<int32_t>(2).Put<uint32_t>(2).Put('A').Put('b').Pad();
    expected.Put<uint32_t>(3).Put('C').Put('d').Put('e').Pad();
    expected.Put<int32_t>(1).Put<int32_t>(27).Put<int64_t>(0);
    expected.Put<int32_t>(2);
    const std::vector<uint8_t> bytes = WriteWith([&](auto& pass) { font->Transfer(pass); });
    ASSERT_EQ(bytes, expected.data);
    // 44 bytes a glyph.
    data.characters.Free();
    EXPECT_EQ(bytes.size() - WriteWith([&](auto& pass) { font->Transfer(pass); }).size(), 44u);
    data.characters.PushBack(glyph);

    // A failed ASSERT in here leaves only the lambda, so the remaining passes are still run and
    // checked. The trace tells which pass a failure belongs to.
    auto check = [&](Font& back, const char* pass)
    {
        SCOPED_TRACE(pass);
        const FontData& d = back.GetFontData();
        EXPECT_STREQ(back.GetName(), "F");
        EXPECT_EQ(back.lineSpacing, 14.5f);
        EXPECT_EQ(back.defaultMaterial, 21);
        EXPECT_EQ(back.fontSize, 12);
        EXPECT_EQ(back.texture, 23);
        EXPECT_EQ(d.firstCharacter, 32);
        EXPECT_EQ(d.advanceScale, 1.5f);
        EXPECT_EQ(d.packingSpacing, 2);
        EXPECT_EQ(d.padding, 3);
        EXPECT_EQ(d.characterMode, 1);
        ASSERT_EQ(d.characters.size(), 1u);
        EXPECT_EQ(d.characters[0].index, 5);
        EXPECT_EQ(d.characters[0].textureRect.width, 0.125f);
        EXPECT_EQ(d.characters[0].vertexRect.height, -4.0f);
        EXPECT_EQ(d.characters[0].advance, 7.5f);
        EXPECT_EQ(d.characters[0].flipped, 1);
        ASSERT_EQ(d.kerningPairs.size(), 2u);
        EXPECT_EQ(d.kerningPairs[1].first, 86);
        EXPECT_EQ(d.kerningPairs[1].offset, -2.0f);
        EXPECT_EQ(d.gridScale, 0.25f);
        ASSERT_EQ(d.fontFile.size(), 3u);
        EXPECT_EQ(d.fontFile[2], 0xEF);
        EXPECT_EQ(d.ascent, 11.0f);
        EXPECT_EQ(d.descent, -3.0f);
        EXPECT_EQ(d.style, 3);
        ASSERT_EQ(d.fontNames.size(), 2u);
        EXPECT_EQ(d.fontNames[1], String("Cde"));
        ASSERT_EQ(d.fallbackFonts.size(), 1u);
        EXPECT_EQ(d.fallbackFonts[0], 27);
        EXPECT_EQ(d.renderingMode, 2);
    };
    Font* plain = MakeFont();
    // The reader has to consume every byte; a smaller count would mean that the end of the data
    // was never read, which the field checks alone might not show.
    EXPECT_EQ(ReadWith(bytes, [&](auto& pass) { plain->Transfer(pass); }), bytes.size());
    check(*plain, "binary");
    Font* swapped = MakeFont();
    // The mirrored writer stores the same layout in the opposite byte order, which the swapped
    // reader turns back. Only the order differs, so the length of the plain bytes holds here too.
    const std::vector<uint8_t> mirrored =
        WriteWith<MirroredWriter>([&](auto& pass) { font->Transfer(pass); });
    EXPECT_EQ(ReadWith<SwappedBinaryReader>(mirrored, [&](auto& pass) { swapped->Transfer(pass); }),
              bytes.size());
    check(*swapped, "swapped");
    Font* tree = MakeFont();
    ReadThroughLayoutTree(*font, *tree);
    check(*tree, "layout tree");
}

TEST_F(FontTransferTest, TheRemapPassVisitsMaterialTextureAndFallbacksWithTheirMetaFlags)
{
    Font* font = MakeFont();
    font->defaultMaterial = 3;
    font->texture = 5;
    font->GetFontData().fallbackFonts = {7, 9};
    RecordingRemap remap;
    ReferenceRemapper pass(0, false);
    pass.SetFunction(&remap);
    font->TransferReferences(pass);
    // Visits come in stored order: material, texture, then the fallbacks as listed. The material
    // carries meta flags of 0, the other references 1.
    const std::vector<std::pair<InstanceId, uint32_t>> expected = {{3, 0}, {5, 1}, {7, 1}, {9, 1}};
    EXPECT_EQ(remap.seen, expected);
}

TEST_F(FontTransferTest, ReadRulesOfSizesSpacingDescentAndOlderGlyphs)
{
    // Version 5 keeps the stored descent of -4, while versions 4, 2 and 1 replace it with ascent
    // less line spacing, 30 - 10 = 20. Version 1 adds the unit to the spacing first and takes the
    // descent from the result, 30 - 11 = 19, so the order of these two steps matters.
    struct Case
    {
        const char* what;
        int16_t version;
        // A stored size loses its fraction toward zero: 12.9 gives 12 and -3.7 gives -3. One that
        // no int can hold, such as 3e9, becomes 0 with one error.
        float storedSize;
        int32_t size;
        float lineSpacing;
        float descent;
        size_t errors;
    } const cases[] = {
        {"whole size", 5, 12.0f, 12, 10.0f, -4.0f, 0},
        {"fraction truncated", 5, 12.9f, 12, 10.0f, -4.0f, 0},
        {"negative fraction toward zero", 5, -3.7f, -3, 10.0f, -4.0f, 0},
        {"not a number", 5, std::numeric_limits<float>::quiet_NaN(), 0, 10.0f, -4.0f, 1},
        {"infinite", 5, std::numeric_limits<float>::infinity(), 0, 10.0f, -4.0f, 1},
        {"beyond int", 5, 3.0e9f, 0, 10.0f, -4.0f, 1},
        {"version 4: descent from ascent", 4, 12.0f, 12, 10.0f, 30.0f - 10.0f, 0},
        {"version 2 keeps spacing", 2, 12.0f, 12, 10.0f, 20.0f, 0},
        {"version 1 adds the unit", 1, 12.0f, 12, 10.0f + kFontUnit, 30.0f - 11.0f, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The capture lives for a single case, whose errors are compared with that case's own
        // number.
        LogCapture log;
        StoredOldFont* old = MakeOld();
        old->version = c.version;
        old->fontSize = c.storedSize;
        GlyphRecord glyph;
        glyph.vertexRect = Rect(0, 0, 6.5f, -8);
        old->characters.PushBack(glyph);
        Font* font = MakeFont();
        ReadThroughLayoutTree(*old, *font);
        EXPECT_EQ(font->fontSize, c.size);
        EXPECT_EQ(font->lineSpacing, c.lineSpacing);
        EXPECT_EQ(font->GetFontData().descent, c.descent);
        EXPECT_EQ(Errors(), c.errors);
        ASSERT_EQ(font->GetFontData().characters.size(), 1u);
        EXPECT_EQ(font->GetFontData().characters[0].advance, 6.5f) << "older glyphs advance by their width";
    }
}

TEST_F(FontTransferTest, ADynamicFontSavesNoCharactersAndDropsStoredOnes)
{
    Font* font = MakeFont();
    font->GetFontData().characterMode = kDynamicFontMode;
    font->GetFontData().characters.PushBack(GlyphRecord());
    Font* emptyTable = MakeFont();
    emptyTable->GetFontData().characterMode = kDynamicFontMode;
    // Equal bytes mean that the live glyph leaves no trace in the output, not even in the count of
    // the array.
    const std::vector<uint8_t> bytes = WriteWith([&](auto& pass) { font->Transfer(pass); });
    EXPECT_EQ(bytes, WriteWith([&](auto& pass) { emptyTable->Transfer(pass); }));
    EXPECT_EQ(font->GetFontData().characters.size(), 1u) << "writing leaves the live table";

    StoredOldFont* old = MakeOld();
    // A dynamic font no longer writes characters, so only the older type can supply data that has
    // both the dynamic mode and a stored glyph.
    old->characterMode = kDynamicFontMode;
    old->characters.PushBack(GlyphRecord());
    Font* back = MakeFont();
    ReadThroughLayoutTree(*old, *back);
    EXPECT_TRUE(back->GetFontData().characters.empty());
}

TEST_F(FontTransferTest, TheLegacyGridBecomesOneRecordPerCell)
{
    StoredOldFont* old = MakeOld();
    old->version = 3;
    old->grid = 1;
    old->columns = 4;
    old->rows = 2;
    // Codes count from the first character; one far below it is no cell.
    old->firstCharacter = 1;
    // With a first character of 1, code 2 is cell 2 - 1 = 1 and code 7 is cell 6; code 2 comes
    // twice to show which width stays. The last code is the smallest int, from which 1 cannot be
    // taken in 32 bits without overflow. It is spelled as a difference because 2147483648 is no
    // int literal.
    old->widths = {{2, 0.5f}, {7, 0.25f}, {2, 0.75f}, {-2147483647 - 1, 9.0f}};
    Font* font = MakeFont();
    ReadThroughLayoutTree(*old, *font);
    const FontData& data = font->GetFontData();
    // A negative scale marks a font whose legacy conversion is still to follow.
    EXPECT_EQ(data.gridScale, -4.0f);
    ASSERT_EQ(data.characters.size(), 8u);
    const GlyphRecord* cells = data.characters.data();
    for (int i = 0; i < 8; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(cells[i].index, i);
        // Cells run along the rows, and the first row is at the top of the texture, where y is 1.
        // Cell 6 is column 2 of row 1: x is 0.25 * 2 = 0.5 and y is 1 - 0.5 - 0.5 = 0, the cell's
        // lower edge.
        EXPECT_FLOAT_EQ(cells[i].textureRect.x, 0.25f * float(i % 4));
        EXPECT_FLOAT_EQ(cells[i].textureRect.y, 1.0f - 0.5f * float(i / 4) - 0.5f);
        EXPECT_FLOAT_EQ(cells[i].textureRect.width, 0.25f);
        EXPECT_FLOAT_EQ(cells[i].textureRect.height, 0.5f);
        EXPECT_EQ(cells[i].vertexRect.width, kFontDefaultScale);
        EXPECT_EQ(cells[i].vertexRect.height, kLegacyGridVertexTop);
        EXPECT_EQ(cells[i].size, 0);
        EXPECT_EQ(cells[i].scale, kFontDefaultScale);
    }
    EXPECT_EQ(cells[1].advance, 0.75f) << "the last pair of a code wins";
    EXPECT_EQ(cells[6].advance, 0.25f);
    // No pair names cell 0, so it keeps the default advance. The 9.0 of the code far below must
    // not end up here either.
    EXPECT_EQ(cells[0].advance, kFontDefaultScale);
}

TEST_F(FontTransferTest, GridsWithoutCellsOrWithTooManyAreRefusedWithOneError)
{
    // A side of zero or less gives no cells, while 300 x 300 would give 90000, too many although
    // each side is valid by itself. Only the first element spells out the pair; the others take
    // their type from it.
    for (auto [columns, rows] : {std::pair{0, 4}, {4, 0}, {-2, 3}, {300, 300}})
    {
        SCOPED_TRACE(testing::Message() << columns << " x " << rows);
        LogCapture log;
        StoredOldFont* old = MakeOld();
        old->version = 3;
        old->grid = 1;
        old->columns = columns;
        old->rows = rows;
        Font* font = MakeFont();
        ReadThroughLayoutTree(*old, *font);
        EXPECT_EQ(font->GetFontData().characters.size(), 0u);
        EXPECT_GT(font->GetFontData().gridScale, 0.0f) << "no legacy conversion follows";
        EXPECT_EQ(Errors(), 1u);
    }
}

TEST_F(FontTransferTest, KerningPairsAreSortedAfterEveryRead)
{
    Font* font = MakeFont();
    // Stored out of order on purpose. Sorted by the first code and then by the second, the pairs
    // become 65 86, 65 90 and 86 65.
    font->GetFontData().kerningPairs = {{86, 65, 1}, {65, 90, 2}, {65, 86, 3}};
    const std::vector<uint8_t> bytes = WriteWith([&](auto& pass) { font->Transfer(pass); });
    // These three codes are enough to tell the one right order from the other five. The size is
    // tested first, so a shorter list is never indexed.
    auto sorted = [](const Font& f)
    {
        const auto& pairs = f.GetFontData().kerningPairs;
        return pairs.size() == 3 && pairs[0].second == 86 && pairs[1].second == 90 && pairs[2].first == 86;
    };
    // Each way of reading gets a fresh font, so an order produced by one cannot hide that another
    // did not sort.
    Font* plain = MakeFont();
    ReadWith(bytes, [&](auto& pass) { plain->Transfer(pass); });
    EXPECT_TRUE(sorted(*plain));
    Font* swapped = MakeFont();
    ReadWith<SwappedBinaryReader>(WriteWith<MirroredWriter>([&](auto& pass) { font->Transfer(pass); }),
                                  [&](auto& pass) { swapped->Transfer(pass); });
    EXPECT_TRUE(sorted(*swapped));
    Font* tree = MakeFont();
    ReadThroughLayoutTree(*font, *tree);
    EXPECT_TRUE(sorted(*tree));
}
} // namespace
