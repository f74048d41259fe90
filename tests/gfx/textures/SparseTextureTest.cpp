/*
 * Checks sparse textures against a recording device that keeps each tile update instead of drawing
 * it, so a test can compare the position, size and first bytes that arrived. The fixture turns
 * sparse support and every texture format on, and single tests turn them off again through the
 * shared graphics caps. A refusal is recognised by the line number of its log record, and the
 * table loops clear the log between cases. Creation has to come before tile updates, since the
 * device answers it with the tile size that the range and byte checks rest on.
 */
#include "TextureTestSupport.h"

#include "../../object/serialize/BinaryTestSupport.h"
#include "../../support/LogCapture.h"
#include "gfx/textures/SparseTexture.h"

#include <vector>

namespace {

// One tile update as the device received it. The pixels themselves are not kept, only whether the
// pointer was null and a copy of at most eight bytes.
struct TileRecord
{
    int32_t tileX, tileY, mip, byteSize, rowPitch;
    bool hasData;
    std::vector<uint8_t> firstBytes;
};

class SparseRecordingDevice : public TextureRecordingDevice
{
public:
    // The device chooses the tile size, so both out parameters are filled from the public fields;
    // a test that wants other tiles must set those before it calls Create.
    void CreateSparseTexture(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t colorSpace, int32_t* width,
                             int32_t* height) override
    {
        createdColorSpace = colorSpace;
        *width = tileWidth;
        *height = tileHeight;
    }
    void UpdateSparseTile(int32_t, int32_t tileX, int32_t tileY, int32_t mip, const uint8_t* data, int32_t byteSize,
                          int32_t rowPitch) override
    {
        TileRecord record{tileX, tileY, mip, byteSize, rowPitch, data != nullptr, {}};
        // Null data is a valid update that drops the tile, so firstBytes then stays empty and must
        // not be indexed.
        if (data)
            record.firstBytes.assign(data, data + std::min(byteSize, 8));
        tiles.push_back(record);
    }
    int32_t tileWidth = 256, tileHeight = 256, createdColorSpace = -1;
    std::vector<TileRecord> tiles;
};

class SparseTextureTest : public TextureTestBase
{
protected:
    void SetUp() override
    {
        registerMore = &RegisterSparseTextureClass;
        TextureTestBase::SetUp();
        sparseDevice = UseDevice<SparseRecordingDevice>();
        // Create refuses tier 0 and unsupported formats, so both are opened up here and a test
        // closes only what it wants to see refused.
        GetGraphicsCaps().sparseTextureTier = 1;
        for (bool& supported : GetGraphicsCaps().textureFormatSupported)
            supported = true;
    }
    // Returns the first record with this line, or null if there is none. The pointer leads into
    // the live record list, so it must not be used after the list is cleared.
    static const LogCapture::Record* Find(int line)
    {
        for (const LogCapture::Record& r : LogCapture::Records())
            if (r.line == line)
                return &r;
        return nullptr;
    }

    SparseRecordingDevice* sparseDevice = nullptr;
    LogCapture log;
};

TEST_F(SparseTextureTest, CreateChoosesTheMipCountAndRefusesWithoutContext)
{
    SparseTexture* texture = Make<SparseTexture>();
    // The longer side, 1000, halves down to 1 in nine steps, so the full chain has 10 levels. Both
    // -1 and the too large 20 end up there, 0 is raised to 1, and 4 is kept.
    for (const auto& [asked, levels] : {std::pair{-1, 10}, {20, 10}, {0, 1}, {4, 4}})
    {
        ASSERT_TRUE(texture->Create(1000, 600, kTexFormatR8G8B8A8, asked, true)) << asked;
        EXPECT_EQ(texture->GetMipLevelCount(), levels) << asked;
    }
    EXPECT_TRUE(texture->IsCreated());
    EXPECT_EQ(texture->GetColorSpace(), 0);
    EXPECT_EQ(texture->GetTileWidth(), 256);
    EXPECT_EQ(FindTextureById(texture->GetTextureId()), texture);
    // 16384 is the largest width accepted here, one below the refused 16385 in the table. This
    // size also stays on the texture as the state that the refused calls must leave alone.
    ASSERT_TRUE(texture->Create(16384, 8, kTexFormatR8G8B8A8, 1, false));
    EXPECT_EQ(texture->GetColorSpace(), 1) << "not linear";

    const struct
    {
        int32_t width;
        TextureFormat format;
        int tier;
        bool supported;
        int line;
    } refused[] = {
        {16, 99, 1, true, 17101},
        {16, kTexFormatR8G8B8A8, 0, true, 17102},
        {16385, kTexFormatR8G8B8A8, 1, true, 17103},
        {0, kTexFormatR8G8B8A8, 1, true, 17103},
        {16, kTexFormatR8G8B8A8, 1, false, 17104},
    };
    for (const auto& c : refused)
    {
        LogCapture::Records().clear();
        // Each case sets both caps anew, so the tier 0 of one case cannot cause the refusal
        // expected in the next.
        GetGraphicsCaps().sparseTextureTier = c.tier;
        GetGraphicsCaps().textureFormatSupported[kTexFormatR8G8B8A8] = c.supported;
        EXPECT_FALSE(texture->Create(c.width, 16, c.format, 1, true)) << c.line;
        const LogCapture::Record* record = Find(c.line);
        ASSERT_NE(record, nullptr) << c.line;
        EXPECT_EQ(record->context, nullptr) << c.line;
        EXPECT_EQ(texture->GetDeviceWidth(), 16384) << "unchanged";
    }
}

TEST_F(SparseTextureTest, TilesAreCheckedAgainstTheAskedMip)
{
    SparseTexture* texture = Make<SparseTexture>();
    // Holds a full 256 x 256 tile at four bytes a pixel, so in the table below only the position
    // or the mip can be the reason for a refusal.
    std::vector<uint8_t> bytes(256 * 256 * 4, 1);
    texture->UpdateTileRaw(0, 0, 0, bytes.data(), int32_t(bytes.size()));
    EXPECT_NE(Find(17105), nullptr) << "not created";
    ASSERT_TRUE(texture->Create(1000, 600, kTexFormatR8G8B8A8, -1, true));

    int32_t w = 0, h = 0;
    // Level 3 is 1000 >> 3 = 125 by 600 >> 3 = 75, less than one tile, so the tile size shrinks to
    // that of the level.
    texture->GetTileSizeAtMip(3, w, h);
    EXPECT_EQ(w, 125);
    EXPECT_EQ(h, 75);
    // Level 0 has 4 x 3 tiles, as 1000 / 256 and 600 / 256 round up, which makes (3, 2) the last
    // one. Levels 2 (250 x 150) and 3 (125 x 75) fit in a single tile, so only (0, 0) passes
    // there. Valid mips run from 0 to 9.
    const struct
    {
        int32_t x, y, mip;
        int line; // 0: accepted
    } cases[] = {
        {3, 2, 0, 0},      {4, 0, 0, 17107}, {0, 3, 0, 17108}, {-1, 0, 0, 17107}, {0, 0, 10, 17106},
        {0, 0, -1, 17106}, {0, 0, 3, 0},     {3, 0, 3, 17107}, {0, 1, 3, 17108},  {1, 0, 2, 17107}, {0, 0, 2, 0},
    };
    for (const auto& c : cases)
    {
        LogCapture::Records().clear();
        sparseDevice->tiles.clear();
        texture->UpdateTileRaw(c.x, c.y, c.mip, bytes.data(), int32_t(bytes.size()));
        EXPECT_EQ(sparseDevice->tiles.size(), c.line ? 0u : 1u) << c.x << "," << c.y << "@" << c.mip;
        if (c.line)
        {
            EXPECT_NE(Find(c.line), nullptr) << c.line;
        }
    }
    sparseDevice->tiles.clear();
    // The exact size of the level 3 tile is enough: 37500 bytes in rows of 500, not the 1024 of a
    // full tile. One byte less is refused.
    texture->UpdateTileRaw(0, 0, 3, bytes.data(), 125 * 75 * 4);
    ASSERT_EQ(sparseDevice->tiles.size(), 1u);
    EXPECT_EQ(sparseDevice->tiles[0].rowPitch, 125 * 4);
    texture->UpdateTileRaw(0, 0, 3, bytes.data(), 125 * 75 * 4 - 1);
    EXPECT_NE(Find(17109), nullptr);
    // Size 0 is accepted here because no pixels come with it.
    texture->UpdateTileRaw(0, 0, 3, nullptr, 0);
    ASSERT_EQ(sparseDevice->tiles.size(), 2u);
    EXPECT_FALSE(sparseDevice->tiles[1].hasData) << "null data drops the tile";

    GetGraphicsCaps().sparseTextureTier = 0;
    LogCapture::Records().clear();
    // Tile (9, 9) is out of range and 4 bytes are too few, yet nothing is logged: the support
    // check comes before the others.
    texture->UpdateTileRaw(9, 9, 0, bytes.data(), 4);
    texture->UpdateTile(0, 0, 0, nullptr, 0);
    EXPECT_TRUE(LogCapture::Records().empty()) << "ignored silently without sparse support";
    EXPECT_EQ(sparseDevice->tiles.size(), 2u);
}

TEST_F(SparseTextureTest, ThirtyTwoBitTilesPassThroughOrConvert)
{
    SparseTexture* texture = Make<SparseTexture>();
    // Tiles of 4 x 4 need just 16 pixels or 64 bytes. The size is set before Create, which is when
    // the device hands it out.
    sparseDevice->tileWidth = sparseDevice->tileHeight = 4;
    ASSERT_TRUE(texture->Create(8, 8, kTexFormatR8G8B8A8, 1, true));
    std::vector<PackedColor> pixels(16, PackedColor{10, 20, 30, 40});
    // The count is in pixels, not in bytes as for UpdateTileRaw, so 15 is one short of a tile.
    texture->UpdateTile(1, 1, 0, pixels.data(), 15);
    EXPECT_NE(Find(17109), nullptr);
    texture->UpdateTile(1, 1, 0, pixels.data(), 16);
    ASSERT_EQ(sparseDevice->tiles.size(), 1u);
    EXPECT_EQ(sparseDevice->tiles[0].byteSize, 64);
    EXPECT_EQ(sparseDevice->tiles[0].firstBytes[0], 10);

    // The same pixels now have to be reordered for the device: red 10 and alpha 40 arrive as 40,
    // 10 at the start, while the size stays 64 bytes.
    ASSERT_TRUE(texture->Create(8, 8, kTexFormatA8R8G8B8, 1, true));
    texture->UpdateTile(0, 0, 0, pixels.data(), 16);
    ASSERT_EQ(sparseDevice->tiles.size(), 2u);
    EXPECT_EQ(sparseDevice->tiles[1].byteSize, 64);
    EXPECT_EQ(sparseDevice->tiles[1].firstBytes[0], 40) << "alpha first";
    EXPECT_EQ(sparseDevice->tiles[1].firstBytes[1], 10);
    texture->UpdateTile(0, 0, 0, nullptr, 0);
    EXPECT_FALSE(sparseDevice->tiles.back().hasData);

    ASSERT_TRUE(texture->Create(8, 8, kTexFormatBC1, 1, true));
    texture->UpdateTile(0, 0, 0, pixels.data(), 16);
    EXPECT_NE(Find(17110), nullptr);
    // The three are the plain, the converted and the dropped tile; the refused block format adds
    // none.
    EXPECT_EQ(sparseDevice->tiles.size(), 3u);
}

TEST_F(SparseTextureTest, StoredFormReadsBackWithoutCreating)
{
    SparseTexture* source = Make<SparseTexture>();
    ASSERT_TRUE(source->Create(512, 128, kTexFormatR8G8B8A8, 3, false));
    // Writing and reading go through the same Transfer, so the fields must keep one order for
    // both.
    const std::vector<uint8_t> bytes = WriteWith([&](auto& w) { source->Transfer(w); });
    SparseTexture* copy = Make<SparseTexture>();
    ReadWith(bytes, [&](auto& r) { copy->Transfer(r); });
    EXPECT_EQ(copy->GetDeviceWidth(), 512);
    EXPECT_EQ(copy->GetDeviceHeight(), 128);
    EXPECT_EQ(copy->GetMipLevelCount(), 3);
    EXPECT_EQ(copy->GetColorSpace(), 1);
    // Reading restores the size, mip count and colour space but makes no device texture.
    EXPECT_FALSE(copy->IsCreated());
    source->UnloadFromDevice(false);
    EXPECT_FALSE(source->IsCreated());
    EXPECT_EQ(device->deleted.back(), source->GetTextureId());
}

} // namespace
