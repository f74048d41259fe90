/*
 * Exercises Texture2D against a device that records its calls, from an empty texture through
 * creation, upload and destruction to the stored form. The first tests change sizes, flags or
 * GetGraphicsCaps() and then compare the texture's answers with the device's lists of uploads,
 * deletions and released ids. The later ones run Transfer: Fill gives a small texture a known byte
 * pattern, Write turns it into bytes, and Read or ReadObjectByNameForTest loads them into another
 * texture. StoredTexture builds such bytes by hand, so that a field can contradict the pixels.
 * Refusals are judged by the captured log and by the state left behind.
 */
#include "TextureTestSupport.h"

#include "../../object/serialize/BinaryTestSupport.h"
#include "../../support/LogCapture.h"
#include "gfx/shaders/SheetTextureSources.h"
#include "gfx/textures/TextureUploadBindings.h"
#include "object/serialize/LayoutTree.h"
#include "object/serialize/ObjectStore.h"

#include <cstring>

namespace {

class Texture2DTest : public TextureTestBase
{
protected:
    static size_t CountLines(int line)
    {
        return size_t(std::count_if(LogCapture::Records().begin(), LogCapture::Records().end(),
                                    [line](const LogCapture::Record& r) { return r.line == line; }));
    }
};

TEST_F(Texture2DTest, NewTextureHasItsInitialState)
{
    Texture2D* texture = Make();
    EXPECT_EQ(texture->GetTextureFormat(), kTexFormatA8R8G8B8) << "format -1 reads as 5";
    EXPECT_EQ(texture->GetDimension(), 0);
    EXPECT_TRUE(texture->IsReadable());
    EXPECT_TRUE(texture->SizeIsPowerOfTwo());
    EXPECT_EQ(texture->GetPixelStorage(), nullptr);
    // The auxiliary id is reserved from the start and differs from the main one, but
    // GetAuxTextureId hands out the main id until an auxiliary texture exists. Only
    // GetRawAuxTextureId shows the reserved number.
    EXPECT_NE(texture->GetRawAuxTextureId(), 0);
    EXPECT_NE(texture->GetRawAuxTextureId(), texture->GetTextureId());
    int32_t aux = 0;
    texture->GetAuxTextureId(aux);
    EXPECT_EQ(aux, texture->GetTextureId()) << "no auxiliary texture yet";
}

TEST_F(Texture2DTest, ReinitializeRefusesBadSizesAndFormatsAndLeavesTheTextureAlone)
{
    Texture2D* texture = Make();
    ASSERT_TRUE(texture->Reinitialize(8, 8, kTexFormatR8G8B8A8, 0, 1, 1, nullptr));
    // Only the address is kept. If a refused call released the old storage before it found the bad
    // argument, the pointer or the width compared below would change.
    TexturePixelStorage* before = texture->GetPixelStorage();
    // Format 18 is switched off in the caps so that it fails for want of device support, while 37
    // below is refused as no format at all.
    GetGraphicsCaps().textureFormatSupported[18] = false;
    struct Case
    {
        int32_t width, height;
        TextureFormat format;
        int32_t imageCount;
        bool logs;
    };
    // The first four cases log one message each and the last two fail silently. 16385 is one above
    // the largest side. In the last case a single image of 1024 x 2048 x 4 bytes is 8 MiB and
    // would fit, but 300 of them make 2400 MiB, more than a signed 32-bit byte count can hold.
    const Case refused[] = {
        {16385, 4, kTexFormatR8G8B8A8, 1, true},
        {4, -1, kTexFormatR8G8B8A8, 1, true},
        {4, 4, 37, 1, true},
        {4, 4, 18, 1, true},
        // 16384 x 16384 x 16 bytes is 4 GiB; and 8 MiB images 300 times.
        {16384, 16384, kTexFormatA32R32G32B32F, 1, false},
        {1024, 2048, kTexFormatR8G8B8A8, 300, false},
    };
    for (const Case& c : refused)
    {
        // The capture lives for one case only, so the record count and Records()[0] below belong
        // to that case.
        LogCapture log;
        EXPECT_FALSE(texture->Reinitialize(c.width, c.height, c.format, 0, c.imageCount, 1, nullptr))
            << c.width << " " << c.format;
        EXPECT_EQ(LogCapture::Records().size(), c.logs ? 1u : 0u) << c.width << " " << c.format;
        if (c.logs)
        {
            EXPECT_EQ(LogCapture::Records()[0].context, texture);
        }
        EXPECT_EQ(texture->GetPixelStorage(), before);
        EXPECT_EQ(texture->GetWidth(), 8);
    }
    {
        LogCapture log;
        texture->Reinitialize(4, 4, 18, 0, 1, 1, nullptr);
        EXPECT_NE(LogCapture::Records()[0].message.find("18"), std::string::npos);
    }
    // The four-float format that was refused at 16384 x 16384 is accepted at 4 x 4, so its refusal
    // above came from the byte size and not from the format.
    for (TextureFormat format : {kTexFormatA32R32G32B32F, kTexFormatR32G32B32F})
        EXPECT_TRUE(texture->Reinitialize(4, 4, format, 0, 1, 1, nullptr)) << format;
    // The side limit is inclusive: 16384 passes where 16385 failed.
    EXPECT_TRUE(texture->Reinitialize(16384, 1, kTexFormatR8G8B8A8, 0, 1, 1, nullptr));
    EXPECT_EQ(texture->GetWidth(), 16384);
}

TEST_F(Texture2DTest, FullMipCountFollowsTheDeviceSize)
{
    Texture2D* texture = Make();
    // A mip count of -1 asks for the full chain. Halving rounds down, so the longer side goes 100,
    // 50, 25, 12, 6, 3, 1, which makes seven levels.
    ASSERT_TRUE(texture->Reinitialize(100, 50, kTexFormatR8G8B8A8, kTexture2DMipMaps, 1, -1, nullptr));
    EXPECT_EQ(texture->GetMipLevelCount(), 7);
    EXPECT_EQ(texture->GetDeviceWidth(), 100);
    EXPECT_FALSE(texture->SizeIsPowerOfTwo());
    EXPECT_EQ(texture->GetPixelStorage()->imageBytes, CalculateMipChainSize(100, 50, kTexFormatR8G8B8A8));

    // With support level 1 a mip-mapped texture is rounded up to powers of two on the device, so
    // 100 x 50 becomes 128 x 64, and 128 takes eight levels to reach 1. The caps are changed
    // before Reinitialize because the device size is worked out there.
    GetGraphicsCaps().nonPowerOfTwoTextures = 1;
    ASSERT_TRUE(texture->Reinitialize(100, 50, kTexFormatR8G8B8A8, kTexture2DMipMaps, 1, -1, nullptr));
    EXPECT_EQ(texture->GetDeviceWidth(), 128);
    EXPECT_EQ(texture->GetDeviceHeight(), 64);
    EXPECT_EQ(texture->GetMipLevelCount(), 8);
    // Texel sizes follow the rounded device size: the width gives 1/128, not 1/100.
    EXPECT_FLOAT_EQ(texture->GetTexelWidth(), 1.0f / 128);
    EXPECT_FLOAT_EQ(texture->GetTexelHeight(), 1.0f / 64);
    // Every level view stays inside the block although the data chain is one level shorter.
    for (int32_t mip = 0; mip < 8; ++mip)
    {
        ImageRef view;
        ASSERT_TRUE(texture->GetPixelStorage()->GetLevelView(view, 0, mip)) << mip;
    }
}

TEST_F(Texture2DTest, NativeTexturesAreRegisteredAndHaveNoStorage)
{
    Texture2D* texture = Make();
    // Only the address of this variable matters. A non-null last argument makes the texture adopt
    // an existing device texture instead of allocating pixels.
    int native = 0;
    ASSERT_TRUE(texture->Reinitialize(32, 32, kTexFormatR8G8B8A8, 0, 1, 1, &native));
    EXPECT_EQ(device->external, (std::vector<std::pair<int32_t, int32_t>>{{texture->GetTextureId(), 2}}));
    EXPECT_EQ(device->lastNative, &native);
    EXPECT_EQ(texture->GetCreationFlags(), uint32_t(kTexture2DExternal));
    EXPECT_EQ(texture->GetPixelStorage(), nullptr);
    // An adopted texture is unregistered rather than deleted, since the device object was not
    // created by the texture.
    texture->DeleteDeviceTextures();
    EXPECT_EQ(device->unregistered, std::vector<int32_t>{texture->GetTextureId()});
}

TEST_F(Texture2DTest, InitStorageKeepsWhatIsAskedOfIt)
{
    Texture2D* texture = Make();
    // The fourth argument is the byte size of one image, 16 x 16 x 4 = 1024. Without the mip-map
    // flag the request for 20 levels comes down to one; a full chain for this size has only five:
    // 16, 8, 4, 2, 1.
    texture->InitStorage(16, 16, kTexFormatR8G8B8A8, 1024, 0, 1, 20);
    EXPECT_EQ(texture->GetMipLevelCount(), 1) << "20 levels do not fit 16 x 16";
    // New storage is filled with 0xCD, a value the later tests use to tell untouched bytes from
    // loaded ones.
    EXPECT_EQ(texture->GetPixelStorage()->GetBytes()[100], 0xCD);
    EXPECT_EQ(texture->GetPixelStorage()->bytes.GetLabel(), kTexturePixelCategory);
    EXPECT_TRUE(texture->InitStorage(16, 16, kTexFormatR8G8B8A8, 1024, kTexture2DMipMaps, 1, 5));
    EXPECT_EQ(texture->GetMipLevelCount(), 5);
    // The byte size is right for 12 x 16 (12 x 16 x 4 = 768), and false does not mean that the
    // storage is missing: the upload that follows succeeds with it.
    EXPECT_FALSE(texture->InitStorage(12, 16, kTexFormatR8G8B8A8, 768, 0, 1, 1));

    // Flag 8 keeps the device textures; without it they go.
    texture->UploadData();
    ASSERT_TRUE(texture->IsUploaded());
    texture->InitStorage(16, 16, kTexFormatR8G8B8A8, 1024, kTexture2DKeepDeviceTextures, 1, 1);
    EXPECT_TRUE(texture->IsUploaded());
    EXPECT_TRUE(device->deleted.empty());
    // This call passes a different flag, so flag 8 is absent and the uploaded texture is deleted.
    // The list then holds exactly one id, which shows that the calls before it deleted nothing.
    texture->InitStorage(16, 16, kTexFormatR8G8B8A8, 1024, kTexture2DLeaveUnfilled, 1, 1);
    EXPECT_FALSE(texture->IsUploaded());
    EXPECT_EQ(device->deleted, std::vector<int32_t>{texture->GetTextureId()});

    // A texture made in category 22 passes that category on to its pixels, while the default
    // texture above puts them in kTexturePixelCategory.
    Texture2D* inside = Make(kTexturePixelCategory22);
    inside->InitStorage(4, 4, kTexFormatR8G8B8A8, 64, 0, 1, 1);
    EXPECT_EQ(inside->GetPixelStorage()->bytes.GetLabel(), kTexturePixelCategory22);
}

TEST_F(Texture2DTest, WritesToSharedPixelsGoToAPrivateCopy)
{
    Texture2D* texture = Make();
    ASSERT_TRUE(texture->Reinitialize(4, 4, kTexFormatR8G8B8A8, 0, 1, 1, nullptr));
    TexturePixelStorage* shared = texture->GetPixelStorage();
    ImageRef view;
    ASSERT_TRUE(texture->GetWritableImage(view, 0, 0));
    EXPECT_EQ(texture->GetPixelStorage(), shared) << "a count of 1 copies nothing";

    // The extra reference raises the count to 2, which is what makes the next GetWritableImage
    // copy. It also keeps the old storage alive, so that it can still be read after the texture
    // has let go of it.
    shared->AddReference();  // as the device does while it uploads
    ASSERT_TRUE(texture->GetWritableImage(view, 0, 0));
    std::memset(view.GetImageData(), 0x11, 64);
    EXPECT_NE(texture->GetPixelStorage(), shared);
    EXPECT_EQ(shared->GetBytes()[0], 0xCD);
    // The texture dropped its own reference when it moved to the copy, leaving only the one taken
    // by this test. ReleasePixelStorage gives that one back at the end.
    EXPECT_EQ(shared->GetReferenceCount(), 1);
    EXPECT_EQ(texture->GetPixelStorage()->GetBytes()[0], 0x11);
    ReleasePixelStorage(shared);
}

TEST_F(Texture2DTest, CheckReadableLogsEachReasonOnceAboutTheTexture)
{
    Texture2D* texture = Make();
    LogCapture log;
    // Each state is asked about twice. The six calls must leave three records, so a repeated
    // question about the same reason stays silent while a new reason is still reported.
    for (int i = 0; i < 2; ++i)
        EXPECT_FALSE(texture->CheckReadable());
    texture->SetReadable(false);
    for (int i = 0; i < 2; ++i)
        EXPECT_FALSE(texture->CheckReadable());
    // Zero sizes and zero images give a storage object that has no bytes, which is a different
    // reason from having no storage object at all.
    texture->InitStorage(0, 0, kTexFormatR8G8B8A8, 0, 0, 0, 1);
    for (int i = 0; i < 2; ++i)
        EXPECT_FALSE(texture->CheckReadable());
    ASSERT_EQ(LogCapture::Records().size(), 3u);
    for (const LogCapture::Record& r : LogCapture::Records())
        EXPECT_EQ(r.context, texture);
    // CheckReadable passes after this although nothing has called SetReadable(true) since the flag
    // was cleared above.
    texture->InitStorage(2, 2, kTexFormatR8G8B8A8, 16, 0, 1, 1);
    EXPECT_TRUE(texture->CheckReadable());
}

TEST_F(Texture2DTest, DeviceSizeUseAndReloadRules)
{
    Texture2D* texture = Make();
    // Both a block format and mip maps are needed here, because the cases below depend on them.
    // CanUseSizeAsIs looks at the caps when it is called, so the loop can change them without
    // creating the texture again.
    ASSERT_TRUE(texture->Reinitialize(16, 16, kTexFormatBC1, kTexture2DMipMaps, 1, -1, nullptr));
    GraphicsCaps& caps = GetGraphicsCaps();
    struct Case
    {
        int32_t support;
        bool restricts, expected;
    };
    // The size is 16 x 16 throughout, so the answers come from the caps and not from the numbers.
    // Support 1 is refused for this mip-mapped texture even without the compressed restriction,
    // and support 2 is accepted even with it.
    for (const Case& c : {Case{0, false, false}, Case{1, true, false}, Case{1, false, false}, Case{2, true, true}})
    {
        caps.nonPowerOfTwoTextures = c.support;
        caps.restrictsCompressedNonPowerOfTwo = c.restricts;
        EXPECT_EQ(texture->CanUseSizeAsIs(), c.expected) << c.support << c.restricts;
    }
    caps.nonPowerOfTwoTextures = 1;
    caps.restrictsCompressedNonPowerOfTwo = false;
    ASSERT_TRUE(texture->Reinitialize(16, 16, kTexFormatR8G8B8A8, 0, 1, 1, nullptr));
    EXPECT_TRUE(texture->CanUseSizeAsIs()) << "no mip maps: support 1 is enough";

    EXPECT_TRUE(texture->IsReloadable());
    texture->UploadData();
    texture->SetDataReleased(true);
    EXPECT_FALSE(texture->IsReloadable());
    // The argument forces the unload. With false the device copy stays, because with the pixels
    // released nothing could bring it back.
    texture->UnloadFromDevice(false);
    EXPECT_TRUE(texture->IsUploaded()) << "released data blocks unloading";
    // The texture is still on the device and its data is released, so this adds no second upload.
    texture->UploadToDevice();
    EXPECT_EQ(device->uploads.size(), 1u);
    texture->UnloadFromDevice(true);
    EXPECT_FALSE(texture->IsUploaded());
    // The pixels must count as present again before UploadToDevice; only then does the upload
    // total rise to 2.
    texture->SetDataReleased(false);
    texture->UploadToDevice();
    EXPECT_EQ(device->uploads.size(), 2u);
    EXPECT_TRUE(texture->IsUploaded());
}

TEST_F(Texture2DTest, DestructionGivesBothIdsBack)
{
    Texture2D* texture = Make();
    ASSERT_TRUE(texture->Reinitialize(4, 4, kTexFormatR8G8B8A8, 0, 1, 1, nullptr));
    texture->UploadData();
    // Both ids are copied out first, because the object must not be touched after Destroy.
    const int32_t id = texture->GetTextureId(), aux = texture->GetRawAuxTextureId();
    Destroy(texture);
    // Only the main id had a device texture to delete, but both ids return to the device, the
    // auxiliary one first. After that a lookup by the old id finds nothing.
    EXPECT_EQ(device->deleted, std::vector<int32_t>{id});
    EXPECT_EQ(device->released, (std::vector<int32_t>{aux, id}));
    EXPECT_EQ(FindTextureById(id), nullptr);
}

// ---- stored form ----

// A 4 x 2 texture of format `format` with a full chain whose bytes count up.
Texture2D* Fill(Texture2D* texture, TextureFormat format, int32_t imageCount = 1)
{
    EXPECT_TRUE(texture->Reinitialize(4, 2, format, kTexture2DMipMaps, imageCount, -1, nullptr));
    TexturePixelStorage* storage = texture->GetPixelStorage();
    // Neighbouring bytes differ by 7 modulo 256 and the pattern repeats only after 256 bytes, so a
    // swapped or shifted byte shows up. The first bytes are 1, 8, 15, 22; byte 37 is 260, stored
    // as 4.
    for (int64_t i = 0; i < int64_t(storage->imageBytes) * imageCount; ++i)
        storage->GetBytes()[i] = uint8_t(i * 7 + 1);
    texture->SetName("Stored");
    // The values differ from one another where they can, so that two fields stored in the wrong
    // order would be noticed.
    texture->GetSamplerSettings() = {2, 3, 0.25f, 1};
    texture->SetUsageMode(4);
    texture->SetColorSpace(1);
    return texture;
}

// The writer type sets the byte order of the result: BinaryWriter by default, MirroredWriter for
// the opposite order.
template <class Writer = BinaryWriter> std::vector<uint8_t> Write(Texture2D& texture, uint32_t flags = 0)
{
    return WriteWith<Writer>([&](auto& w) { texture.Transfer(w); }, flags);
}

// Loads an object by matching field names against a layout tree instead of relying on the field
// order. The tree must describe the form in which the bytes were written, which may be older than
// the object's own. The result is false if the reader met an error.
bool ReadObjectByNameForTest(SceneObject& object, const LayoutTree& tree, const DynamicArray<uint8_t>& bytes,
                             uint32_t flags = 0)
{
    // Declared before the reader so that it is destroyed after it; the reader is given its
    // address.
    ByteArrayBlockSource source(bytes);
    LayoutTreeReader reader;
    reader.Init(LayoutTreeIterator(&tree, 0), 0, bytes.size(), flags, MemoryCategory::Default);
    reader.OpenStream(&source);
    object.TransferLayoutTreeRead(reader);
    // The stream is ended before HasError is asked, so the result covers the whole read.
    reader.End();
    return !reader.HasError();
}

template <class Reader = BinaryReader> void Read(Texture2D& texture, const std::vector<uint8_t>& bytes,
                                                 uint32_t flags = 0)
{
    ReadWith<Reader>(bytes, [&](auto& r) { texture.Transfer(r); }, flags);
}

using Bytes = StoredBytes;

TEST_F(Texture2DTest, WriterStoresTheFieldsInOrder)
{
    Texture2D* texture = Fill(Make(), kTexFormatR8G8B8A8);
    const int32_t imageBytes = texture->GetPixelStorage()->imageBytes;
    // The chain is 4 x 2, 2 x 1 and 1 x 1, that is 8 + 2 + 1 pixels of four bytes, 44 in all.
    ASSERT_EQ(imageBytes, (8 + 2 + 1) * 4);
    Bytes expected;
    expected.Put(uint32_t(6)).Put('S').Put('t').Put('o').Put('r').Put('e').Put('d').Pad();
    expected.Put(4).Put(2).Put(imageBytes).Put(kTexFormatR8G8B8A8).Put(3).Put(uint8_t(1)).Pad();
    expected.Put(1).Put(2).Put(2).Put(3).Put(0.25f).Put(1).Put(4).Put(1);
    expected.Put(uint32_t(imageBytes));
    for (int32_t i = 0; i < imageBytes; ++i)
        expected.Put(uint8_t(i * 7 + 1));
    // After the padded pixels come the stream offset, the stream size and the length of the stream
    // path, all zero for a texture that holds its own pixels.
    expected.Pad().Put(uint32_t(0)).Put(uint32_t(0)).Put(uint32_t(0));
    EXPECT_EQ(Write(*texture), expected.data);

    // Without storage: zero sizes, format 0, one level, no images.
    Texture2D* empty = Make();
    const std::vector<uint8_t> bytes = Write(*empty);
    int32_t fields[8];
    // The copy starts after the four-byte length of the empty name. The sixth value is the
    // readable byte together with its three padding bytes, which read as the integer 1 in
    // little-endian order.
    std::memcpy(fields, bytes.data() + 4, sizeof fields);
    EXPECT_EQ(std::vector<int32_t>(fields, fields + 8), (std::vector<int32_t>{0, 0, 0, 0, 1, 1, 0, 0}));
}

TEST_F(Texture2DTest, EveryReaderGivesBackWhatTheWriterStored)
{
    for (TextureFormat format : {kTexFormatR8G8B8A8, TextureFormat(2), TextureFormat(13), kTexFormatA32R32G32B32F})
    {
        Texture2D* source = Fill(Make(), format, 2);
        const std::vector<uint8_t> pixels(source->GetPixelStorage()->GetBytes(),
                                          source->GetPixelStorage()->GetBytes() +
                                              2 * source->GetPixelStorage()->imageBytes);
        DynamicArray<uint8_t> stored(MemoryCategory::Default);
        // The layout-tree reader needs both the stored bytes and a tree built from the same
        // source, since the bytes carry no field names.
        ASSERT_TRUE(WriteObjectToMemory(stored, *source, 0));
        LayoutTree tree(MemoryCategory::Default);
        BuildLayoutTree(*source, tree, 0);

        Texture2D* binary = Make();
        Read(*binary, Write(*source));
        Texture2D* swapped = Make();
        // MirroredWriter turns the numbers round but leaves the pixel bytes as they are, while the
        // reader swaps both. The numbers therefore come back unchanged and the pixels come back
        // swapped, which is why this copy has its own expected bytes.
        Read<SwappedBinaryReader>(*swapped, Write<MirroredWriter>(*source), kTransferSwapBytes);
        Texture2D* byName = Make();
        ASSERT_TRUE(ReadObjectByNameForTest(*byName, tree, stored));
        // Pixels of the other byte order are stored in it too.
        std::vector<uint8_t> swappedPixels = pixels;
        SwapPixelBytes(format, swappedPixels.data(), uint32_t(swappedPixels.size()));
        for (Texture2D* read : {binary, swapped, byName})
        {
            const std::vector<uint8_t>& expected = read == swapped ? swappedPixels : pixels;
            EXPECT_STREQ(read->GetName(), "Stored");
            EXPECT_EQ(read->GetWidth(), 4);
            EXPECT_EQ(read->GetHeight(), 2);
            EXPECT_EQ(read->GetTextureFormat(), format);
            EXPECT_EQ(read->GetMipLevelCount(), 3);
            EXPECT_EQ(read->GetDeviceWidth(), 4);
            EXPECT_EQ(read->GetImageCount(), 2);
            EXPECT_EQ(read->GetDimension(), 2);
            EXPECT_EQ(read->GetSamplerSettings().anisoLevel, 3);
            EXPECT_EQ(read->GetSamplerSettings().mipBias, 0.25f);
            EXPECT_EQ(read->GetUsageMode(), 4);
            EXPECT_EQ(read->GetColorSpace(), 1);
            EXPECT_FLOAT_EQ(read->GetTexelHeight(), 0.5f);
            ASSERT_TRUE(read->GetPixelStorage() && read->GetPixelStorage()->HasBytes());
            EXPECT_EQ(std::vector<uint8_t>(read->GetPixelStorage()->GetBytes(),
                                           read->GetPixelStorage()->GetBytes() + pixels.size()),
                      expected)
                << "format " << format;
        }
    }
}

TEST_F(Texture2DTest, OtherByteOrderSwapsOnlyTheListedFormats)
{
    struct Case
    {
        TextureFormat format;
        std::vector<uint8_t> expected;
    };
    const std::vector<uint8_t> raw = {1, 2, 3, 4};
    // Formats 2, 7 and 13 swap within pairs and the four-float format within groups of four. The
    // last two are left alone, one because its channels are single bytes.
    const Case cases[] = {
        {TextureFormat(2), {2, 1, 4, 3}},  {TextureFormat(7), {2, 1, 4, 3}}, {TextureFormat(13), {2, 1, 4, 3}},
        {kTexFormatA32R32G32B32F, {4, 3, 2, 1}}, {kTexFormatR8G8B8A8, {1, 2, 3, 4}}, {TextureFormat(9), {1, 2, 3, 4}},
    };
    for (const Case& c : cases)
    {
        std::vector<uint8_t> data = raw;
        SwapPixelBytes(c.format, data.data(), 4);
        EXPECT_EQ(data, c.expected) << c.format;
    }
    // The layout-tree reader swaps only with the other-byte-order flag.
    Texture2D* source = Fill(Make(), TextureFormat(2));
    LayoutTree tree(MemoryCategory::Default);
    BuildLayoutTree(*source, tree, 0);
    Texture2D* read = Make();
    // Had the flag been ignored, the width would read as 0x04000000 instead of 4. The first two
    // pixel bytes, 1 and 8 in the source, come back as 8 and 1.
    ASSERT_TRUE(ReadObjectByNameForTest(*read, tree, ToArray(Write<MirroredWriter>(*source)), kTransferSwapBytes));
    EXPECT_EQ(read->GetWidth(), 4);
    EXPECT_EQ(read->GetPixelStorage()->GetBytes()[0], source->GetPixelStorage()->GetBytes()[1]);
    EXPECT_EQ(read->GetPixelStorage()->GetBytes()[1], source->GetPixelStorage()->GetBytes()[0]);
}

// The stored bytes of a 4 x 2 R8G8B8A8 texture with the given fields and pixel count.
std::vector<uint8_t> StoredTexture(int32_t width, int32_t height, int32_t imageBytes, TextureFormat format,
                                   int32_t mipCount, uint8_t readable, int32_t imageCount, uint32_t byteCount,
                                   uint32_t pixelBytes)
{
    Bytes b;
    b.Put(uint32_t(1)).Put('T').Pad();
    b.Put(width).Put(height).Put(imageBytes).Put(format).Put(mipCount).Put(readable).Pad();
    b.Put(imageCount).Put(2).Put(1).Put(1).Put(0.0f).Put(0).Put(0).Put(0);
    b.Put(byteCount);
    for (uint32_t i = 0; i < pixelBytes; ++i)
        b.Put(uint8_t(i));
    // The stream reference ends the form: offset 16, size 44, then a path with its length in
    // front. It can only be read correctly if the reader consumed the pixels and their padding
    // exactly.
    b.Pad().Put(uint32_t(16)).Put(uint32_t(44)).Put(uint32_t(4)).Put('p').Put('a').Put('t').Put('h');
    return b.data;
}

TEST_F(Texture2DTest, NonReadableTexturesWithoutStoredBytesKeepOnlyTheSizes)
{
    // Not readable and with a byte count of 0, this texture still states 44 bytes per image and
    // three levels. That is a valid form whose pixels lie elsewhere, so the sizes and the stream
    // reference must survive.
    const std::vector<uint8_t> bytes = StoredTexture(4, 2, 44, kTexFormatR8G8B8A8, 3, 0, 1, 0, 0);
    Texture2D* texture = Make();
    Read(*texture, bytes);
    ASSERT_NE(texture->GetPixelStorage(), nullptr);
    EXPECT_FALSE(texture->GetPixelStorage()->HasBytes());
    EXPECT_EQ(texture->GetPixelStorage()->imageBytes, 44);
    EXPECT_EQ(texture->GetPixelStorage()->mipCount, 3);
    EXPECT_EQ(texture->GetStreamData().offset, 16u);
    EXPECT_EQ(texture->GetStreamData().size, 44u);
    EXPECT_EQ(std::string(texture->GetStreamData().path.c_str()), "path");

    // The same bytes read with this flag give allocated storage holding the fill value, as no
    // pixels were stored.
    Read(*texture, bytes, kTransferReadEmptyTexturePixels);
    ASSERT_TRUE(texture->GetPixelStorage()->HasBytes());
    EXPECT_EQ(texture->GetPixelStorage()->GetBytes()[0], 0xCD);
}

TEST_F(Texture2DTest, StoredSizesThatDoNotDescribeThePixelsLeaveTheTextureWithoutData)
{
    struct Case
    {
        const char* what;
        int32_t width, height, imageBytes;
        TextureFormat format;
        int32_t mipCount, imageCount;
        uint32_t byteCount;
    };
    // Most cases break one rule while the other numbers agree. In the second, 2 x 20 matches the
    // count of 40, but one chain needs 44 bytes. In the last, 4 x 0x40000000 is 2 to the power 32,
    // which would wrap to 0 in 32 bits and so seem to match the byte count of 0.
    const Case cases[] = {
        {"count above the images", 4, 2, 44, kTexFormatR8G8B8A8, 3, 1, 60},
        {"image bytes below the chain", 4, 2, 20, kTexFormatR8G8B8A8, 3, 2, 40},
        {"image bytes above the whole chain", 4, 2, 48, kTexFormatR8G8B8A8, 3, 1, 48},
        {"too many levels", 4, 2, 44, kTexFormatR8G8B8A8, 9, 1, 44},
        {"no such format", 4, 2, 44, 37, 1, 1, 44},
        {"size above 16384", 20000, 1, 44, kTexFormatR8G8B8A8, 1, 1, 44},
        {"negative image count", 4, 2, 44, kTexFormatR8G8B8A8, 1, -1, 0},
        {"beyond 31 bits", 4, 2, 0x40000000, kTexFormatR8G8B8A8, 1, 4, 0},
    };
    for (const Case& c : cases)
    {
        LogCapture log;
        Texture2D* texture = Make();
        Read(*texture, StoredTexture(c.width, c.height, c.imageBytes, c.format, c.mipCount, 1, c.imageCount,
                                     c.byteCount, std::min<uint32_t>(c.byteCount, 64)));
        ASSERT_EQ(LogCapture::Records().size(), 1u) << c.what;
        EXPECT_EQ(LogCapture::Records()[0].context, texture) << c.what;
        // A refused form leaves a storage object without bytes, not a null pointer, so writing and
        // uploading must test HasBytes and not just the pointer.
        ASSERT_NE(texture->GetPixelStorage(), nullptr) << c.what;
        EXPECT_FALSE(texture->GetPixelStorage()->HasBytes()) << c.what;
        ImageRef view;
        EXPECT_FALSE(texture->GetWritableImage(view, 0, 0)) << c.what;
        texture->UploadData();
        EXPECT_TRUE(device->uploads.empty()) << c.what;
    }
    // The sound form of the first case reads its pixels.
    Texture2D* texture = Make();
    LogCapture log;
    Read(*texture, StoredTexture(4, 2, 44, kTexFormatR8G8B8A8, 3, 1, 1, 44, 44));
    EXPECT_TRUE(LogCapture::Records().empty());
    EXPECT_EQ(texture->GetPixelStorage()->GetBytes()[43], 43);
    EXPECT_EQ(texture->GetPixelStorage()->GetBytes()[44], 0xCD) << "the tail keeps the fill";
}

// The first stored form: a mip-map flag where the count is now.
class FirstFormTexture : public SceneObject
{
    GANNET_CLASS(FirstFormTexture, SceneObject)
    GANNET_TRANSFER_ENTRIES()
public:
    using SceneObject::SceneObject;
    // Field names must match those Texture2D looks for, because the old form is read by name. The
    // image count and size are 0, so no pixels follow and the mip count is the only result of
    // interest.
    template <class Pass> void Transfer(Pass& pass)
    {
        pass.SetVersion(1);
        TempString name("Old");
        TransferString(pass, name, "m_Name");
        int32_t width = 100, height = 50, size = 0, format = kTexFormatR8G8B8A8, imageCount = 0;
        TransferField(pass, width, "m_Width");
        TransferField(pass, height, "m_Height");
        TransferField(pass, size, "m_CompleteImageSize");
        TransferField(pass, format, "m_TextureFormat");
        pass.TransferScalar(mipMaps, "m_MipMap", kBoolTypeName, 0);
        TransferField(pass, imageCount, "m_ImageCount");
    }
    uint8_t mipMaps = 1;
};
GANNET_DEFINE_TRANSFER_ENTRIES(FirstFormTexture)

class Texture2DVersionTest : public Texture2DTest
{
protected:
    Texture2DVersionTest()
    {
        // Set in the constructor because GoogleTest runs it before SetUp, and the class must be
        // registered before a test makes an object of it.
        registerMore = [] { RegisterClass<FirstFormTexture>({401, "FirstFormTexture"}); };
    }
};

TEST_F(Texture2DVersionTest, VersionOneFilesGetTheFullMipCountFromTheirFlag)
{
    GetGraphicsCaps().nonPowerOfTwoTextures = 1;
    for (uint8_t flag : {uint8_t(1), uint8_t(0)})
    {
        auto* old = Make<FirstFormTexture>();
        old->mipMaps = flag;
        DynamicArray<uint8_t> stored(MemoryCategory::Default);
        ASSERT_TRUE(WriteObjectToMemory(stored, *old, 0));
        LayoutTree tree(MemoryCategory::Default);
        BuildLayoutTree(*old, tree, 0);
        Texture2D* texture = Make();
        ASSERT_TRUE(ReadObjectByNameForTest(*texture, tree, stored));
        EXPECT_STREQ(texture->GetName(), "Old");
        // The old form has only a yes or no, so the count must be worked out while loading. At
        // support level 1 the size 100 x 50 is rounded up to 128 x 64, which gives 8 levels;
        // counting from the stored size would give 7.
        EXPECT_EQ(texture->GetMipLevelCount(), flag ? 8 : 1) << "128 x 64 on the device";
    }
}

TEST_F(Texture2DTest, LayoutRecordsVersionTwoAndTheFieldFlags)
{
    Texture2D* texture = Fill(Make(), kTexFormatR8G8B8A8);
    LayoutTree tree(MemoryCategory::Default);
    BuildLayoutTree(*texture, tree, 0);
    const LayoutTreeIterator root(&tree, 0);
    EXPECT_EQ(root.GetNode().version, 2);
    // The first element names the pair type, which lets the others be plain braces. Only the low
    // byte of the flags is compared, so higher bits may vary.
    for (auto [field, flags] : {std::pair{"m_Width", 0x10u}, {"m_TextureFormat", 0x1u}, {"m_MipCount", 0x10u},
                                {"m_ImageCount", 0x10u}, {"m_TextureDimension", 0x1u}})
    {
        const LayoutTreeIterator node = LayoutTree::FindByPath(root, field);
        ASSERT_TRUE(node) << field;
        EXPECT_EQ(node.GetNode().metaFlags & 0xFF, flags) << field;
    }
}

TEST_F(Texture2DTest, ReferencePassTouchesOnlyTheName)
{
    Texture2D* texture = Fill(Make(), kTexFormatR8G8B8A8);
    TexturePixelStorage* storage = texture->GetPixelStorage();
    // Without this second reference the storage would not be shared, no copy would be made, and
    // the pointer comparison below would have nothing to show.
    storage->AddReference();
    ReferenceRemapper remapper(0, false);
    texture->TransferReferences(remapper);
    EXPECT_NE(texture->GetPixelStorage(), storage) << "every pass unshares first";
    EXPECT_EQ(texture->GetWidth(), 4);
    ReleasePixelStorage(storage);
}

} // namespace

namespace
{

// A material's sheet binds a texture by what the texture classes answer: its
// device texture and sizes.
TEST_F(Texture2DTest, SheetsLearnATexturesDeviceTextureAndSize)
{
    Texture2D* texture = Make();
    // 8 x 4 x 4 bytes make the 128 passed as the image size. The sides differ so that a swapped
    // width and height would be noticed in the facts.
    texture->InitStorage(8, 4, kTexFormatR8G8B8A8, 128, 0, 1, 1);
    texture->UploadData();
    SheetTextureFacts facts;
    ASSERT_TRUE(QuerySheetTexture(*texture, facts));
    EXPECT_EQ(facts.textureId, texture->GetTextureId());
    EXPECT_NE(facts.textureId, 0);
    EXPECT_EQ(facts.dataWidth, 8);
    EXPECT_EQ(facts.dataHeight, 4);
    EXPECT_EQ(facts.dimension, texture->GetDimension());
}

} // namespace
