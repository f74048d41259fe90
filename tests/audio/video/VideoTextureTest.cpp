// The video texture: its stored form, waking and opening, the streamed
// texture operations while the stream is closed or open, device uploads, the
// readiness test of a streamed movie, the module's factory, and a decoded
// frame read back from the OpenGL device.

#include "app/ModuleInterfaces.h"
#include "app/TimeManager.h"
#include "audio/engine/SoundClip.h"
#include "gfx/textures/TextureTestSupport.h"
#include "network/StreamingDataSource.h"
#include "object/ManagerTable.h"
#include "object/serialize/ReferenceRemapper.h"
#include "object/serialize/SwappedBinaryReader.h"
#include "support/LogCapture.h"
#include "support/OpenGLTestDevice.h"
#include "audio/video/StreamedTextureRegistry.h"
#include "audio/video/VideoTexture.h"

#include "../../object/serialize/BinaryTestSupport.h"
#include "VideoTestSupport.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace
{
// The tests drive a video texture from stored bytes or a data source through waking, playing and
// uploading, and check the result in the texture, the streamed texture registry and the device.
// Most run on a recording device that lists uploads, deletions and released ids; the last fixture
// swaps in a real OpenGL device to compare pixels. Playback time comes from one hand-moved double:
// this reference names the same static that the time manager's clock reads, so adding to it moves
// every later reading. A typical test makes a texture, fills its movie bytes, wakes it, then
// alternates registry walks with steps of that clock.
double& g_Now = VideoTestNow();

// Handed to the base fixture as a hook. The sound clip class is registered under two class ids,
// the sample id and the clip id.
void RegisterVideoClasses()
{
    RegisterStreamedTextureClass();
    RegisterVideoTextureClass();
    RegisterSoundClipClass(kSoundSampleClassId);
    RegisterSoundClipClass(kSoundClipClassId);
}

// Noise compresses badly, so a small, short movie still has many bytes. The streaming test needs
// that: its file must exceed twice the minimum source size.
MovieSpec NoisySpec(int width, int height, int frames)
{
    MovieSpec spec;
    spec.width = width;
    spec.height = height;
    spec.frames = frames;
    spec.paint = &PaintNoise;
    return spec;
}

// Leaves the painter at the spec's default, for tests that look at size, frame count or state and
// not at picture content.
MovieSpec VideoSpec(int width, int height, int frames)
{
    MovieSpec spec;
    spec.width = width;
    spec.height = height;
    spec.frames = frames;
    return spec;
}

class VideoTextureTest : public TextureTestBase
{
protected:
    // The order matters. The hook is set before the base SetUp runs, and the test clock, reset to
    // zero, is installed before the time manager is built, so the manager never reads real time.
    void SetUp() override
    {
        registerMore = &RegisterVideoClasses;
        TextureTestBase::SetUp();
        UseVideoTestClock();
        time.emplace(MemoryCategory::Default, 0);
        SetManager(kTimeManagerSlot, &*time);
    }
    // The base tears down while the time manager is still in its slot. The slot is then emptied
    // before the manager is destroyed, so it never holds a dangling pointer, and the clock goes
    // last. The loop takes entry 0 until the registry is empty, so textures left registered do not
    // leak into the next test's counts.
    void TearDown() override
    {
        TextureTestBase::TearDown();
        SetManager(kTimeManagerSlot, nullptr);
        time.reset();
        SetTimeManagerClock(nullptr, nullptr);
        while (GetStreamedTextureCount() > 0)
            RemoveStreamedTexture(GetStreamedTexture(0));
    }
    // The cast is valid only while device is the recording one. The OpenGL fixture sets device to
    // null during its SetUp, so tests there use gl instead.
    TextureRecordingDevice& Recorder() { return *static_cast<TextureRecordingDevice*>(device); }
    // Only stores the bytes. Nothing is opened until the test calls WakeAfterLoad, or Play.
    VideoTexture* MakeWith(const std::vector<uint8_t>& movie)
    {
        VideoTexture* texture = Make<VideoTexture>();
        texture->GetMovieData() = movie;
        return texture;
    }
    // Optional so that it can be built in SetUp after the clock is in place, not together with the
    // fixture.
    std::optional<TimeManager> time;
};

// Writes one texture, compares the bytes with a layout put together by hand, then reads them back
// in both byte orders and finally runs the reference pass.
TEST_F(VideoTextureTest, StoredFormIsByteExactAndTheLoopByteReachesThePlayer)
{
    VideoTexture* texture = Make<VideoTexture>();
    texture->SetName("Clip");
    texture->GetPlayer().SetLoop(true);
    texture->SetAudioClipId(77);
    texture->GetMovieData() = {1, 2, 3, 4, 5};
    texture->SetColorSpace(1);

    // In order: name length and letters, the loop byte with padding, the clip reference as a
    // 32-bit 77 and a 64-bit zero, the movie length and its five bytes with padding, and the
    // colour space. Changing any width or order here means that stored textures no longer load.
    StoredBytes expected;
    expected.Put<uint32_t>(4).Put('C').Put('l').Put('i').Put('p');
    expected.Put<uint8_t>(1).Pad();
    expected.Put<int32_t>(77).Put<int64_t>(0);
    expected.Put<uint32_t>(5).Put<uint8_t>(1).Put<uint8_t>(2).Put<uint8_t>(3).Put<uint8_t>(4).Put<uint8_t>(5).Pad();
    expected.Put<int32_t>(1);
    const std::vector<uint8_t> bytes = WriteWith([&](auto& pass) { texture->Transfer(pass); });
    EXPECT_EQ(bytes, expected.data);

    auto check = [&](VideoTexture& back)
    {
        EXPECT_STREQ(back.GetName(), "Clip");
        EXPECT_TRUE(back.GetPlayer().GetLoop());
        EXPECT_EQ(back.GetAudioClipId(), 77);
        EXPECT_EQ(back.GetMovieData(), (std::vector<uint8_t>{1, 2, 3, 4, 5}));
        EXPECT_EQ(back.GetColorSpace(), 1);
    };
    VideoTexture* plain = Make<VideoTexture>();
    // The reader returns how many bytes it consumed, so equality with the whole size shows that no
    // field was skipped or left over.
    EXPECT_EQ(ReadWith(bytes, [&](auto& pass) { plain->Transfer(pass); }), bytes.size());
    check(*plain);
    const std::vector<uint8_t> mirrored = WriteWith<MirroredWriter>([&](auto& pass) { texture->Transfer(pass); });
    VideoTexture* swapped = Make<VideoTexture>();
    // Swapping changes the order of bytes within a value but not its size, so the mirrored form
    // must be consumed to the same length.
    EXPECT_EQ(ReadWith<SwappedBinaryReader>(mirrored, [&](auto& pass) { swapped->Transfer(pass); }), bytes.size());
    check(*swapped);

    // The reference pass visits the clip and nothing else.
    struct Seen : ReferenceRemapFunction
    {
        InstanceId Remap(InstanceId id, uint32_t metaFlags) override
        {
            ids.push_back(id);
            flags.push_back(metaFlags);
            // Returning a different id shows that the pass writes the answer back: 77 goes in and
            // the texture must hold 78 afterwards.
            return id + 1;
        }
        std::vector<InstanceId> ids;
        std::vector<uint32_t> flags;
    } seen;
    ReferenceRemapper remapper(0, true);
    remapper.SetFunction(&seen);
    texture->Transfer(remapper);
    EXPECT_EQ(seen.ids, std::vector<InstanceId>{77});
    ASSERT_EQ(seen.flags.size(), 1u);
    // Tests a single bit, so other flags may be set beside it.
    EXPECT_NE(seen.flags[0] & 16u, 0u);
    EXPECT_EQ(texture->GetAudioClipId(), 78);
}

TEST_F(VideoTextureTest, ConstructionSetsWrapModeOneAndWakingSizesTheTextureToTheMovie)
{
    // With the capability off, 320 by 240 has to draw the warning, as neither side is a power of
    // two.
    GetGraphicsCaps().nonPowerOfTwoTextures = 0;
    const std::vector<uint8_t> movie = WriteMovie(VideoSpec(320, 240, 2));
    VideoTexture* texture = MakeWith(movie);
    EXPECT_EQ(texture->GetSamplerSettings().wrapMode, 1);
    // Capturing starts after the texture is made, so the single record expected below comes from
    // waking.
    LogCapture capture;
    texture->WakeAfterLoad(0);
    EXPECT_TRUE(IsStreamedTextureRegistered(texture));
    EXPECT_TRUE(texture->GetPlayer().HasVideo());
    EXPECT_EQ(texture->GetWidth(), 320);
    EXPECT_EQ(texture->GetHeight(), 240);
    EXPECT_NE(texture->GetPixels(), nullptr);
    ASSERT_EQ(LogCapture::Records().size(), 1u) << "a size that is not a power of two warns";
    EXPECT_EQ(LogCapture::Records()[0].mode, kStreamedNonPowerOfTwoMode);

    // A movie with sound but no picture still opens. The texture then reports 16 by 16 and has no
    // pixels, so callers must not take a valid size as proof of a buffer.
    MovieSpec sound;
    sound.channels = 1;
    sound.audioSeconds = 0.3;
    VideoTexture* audioOnly = MakeWith(WriteMovie(sound));
    audioOnly->WakeAfterLoad(0);
    EXPECT_TRUE(audioOnly->GetPlayer().HasAudio());
    EXPECT_EQ(audioOnly->GetWidth(), 16);
    EXPECT_EQ(audioOnly->GetHeight(), 16);
    EXPECT_EQ(audioOnly->GetPixels(), nullptr);
    EXPECT_TRUE(audioOnly->IsReadyToPlay()) << "without a data source ready once open";
}

TEST_F(VideoTextureTest, WhileTheStreamIsClosedTheOperationsDoNothingAndPlayRetries)
{
    VideoTexture* texture = Make<VideoTexture>();
    // Non-empty but not a movie, so the attempt to open it fails and the texture stays closed.
    std::vector<uint8_t> noise(4000, 0x11);
    texture->GetMovieData() = noise;
    texture->WakeAfterLoad(0);
    EXPECT_FALSE(texture->GetPlayer().HasVideo());
    EXPECT_FALSE(texture->GetPlayer().HasAudio());
    EXPECT_FALSE(texture->IsReadyToPlay());
    // Drops what waking recorded, so the empty lists below speak only for the calls in between.
    Recorder().uploads.clear();
    Recorder().deleted.clear();
    // Play tries to open the stream first. As that fails, it must leave the playing flag clear
    // too, not just report that nothing plays.
    texture->Play();
    EXPECT_FALSE(texture->IsPlaying());
    EXPECT_FALSE(texture->IsPlayingFlagSet());
    texture->Pause();
    texture->Stop();
    texture->Update();
    texture->UnloadFromDevice(true);
    texture->UploadToDevice();
    EXPECT_TRUE(Recorder().uploads.empty());
    EXPECT_TRUE(Recorder().deleted.empty());

    // The movie arrives: Play opens it and plays.
    texture->GetMovieData() = WriteMovie(VideoSpec(32, 16, 3));
    // The texture is not woken again, so the new width and the playing state both come from Play's
    // own attempt to open.
    texture->Play();
    EXPECT_TRUE(texture->IsPlaying());
    EXPECT_TRUE(texture->IsPlayingFlagSet());
    EXPECT_EQ(texture->GetWidth(), 32);
    texture->Pause();
    EXPECT_FALSE(texture->IsPlaying());
    texture->Play();
    texture->Stop();
    EXPECT_FALSE(texture->IsPlaying());
    EXPECT_TRUE(texture->GetPlayer().HasVideo()) << "stop rewinds";
}

TEST_F(VideoTextureTest, UploadToDeviceReappliesAMatchingSizeAndReallocatesAMismatch)
{
    VideoTexture* texture = MakeWith(WriteMovie(VideoSpec(32, 16, 2)));
    texture->WakeAfterLoad(0);
    uint32_t* pixels = texture->GetPixels();
    ASSERT_NE(pixels, nullptr);
    // A marker that survives only if the upload keeps the existing buffer.
    pixels[0] = 0x12345678u;
    Recorder().uploads.clear();
    texture->UploadToDevice();
    ASSERT_EQ(Recorder().uploads.size(), 1u) << "the settings made the device texture again";
    EXPECT_EQ(texture->GetPixels()[0], 0x12345678u) << "the same pixels";

    // The buffer now disagrees with the 32 by 16 movie, so the next upload has to allocate again
    // at the movie's size.
    texture->AllocatePixels(8, 8);
    texture->UploadToDevice();
    EXPECT_EQ(texture->GetWidth(), 32);
    EXPECT_EQ(texture->GetHeight(), 16);
    // Memory order is alpha, red, green, blue, so on a little-endian machine 255 is alpha 255
    // followed by three zeros. The marker is gone as well.
    EXPECT_EQ(texture->GetPixels()[0], 255u) << "allocated afresh, opaque black";

    texture->UnloadFromDevice(false);
    EXPECT_EQ(Recorder().deleted.back(), texture->GetTextureId());
}

TEST_F(VideoTextureTest, TheRegistryWalkUpdatesPlayingMoviesAndUploadsTheirFrames)
{
    VideoTexture* texture = MakeWith(WriteMovie(VideoSpec(32, 16, 4)));
    texture->WakeAfterLoad(0);
    texture->Play();
    int uploads = 0;
    // The bound of 100 walks, five seconds of test time, keeps a movie that never ends from
    // hanging the test.
    for (int walk = 0; walk < 100 && texture->IsPlaying(); ++walk)
    {
        UpdateAllStreamedTextures();
        // The flag is counted after each walk. A flag left set by an earlier walk would push the
        // sum above the four frames.
        uploads += texture->IsUploaded() ? 1 : 0;
        g_Now += 0.05;
    }
    EXPECT_FALSE(texture->IsPlaying()) << "ends without loop";
    EXPECT_EQ(texture->GetPlayer().GetShownFrameCount(), 4);
    EXPECT_EQ(uploads, 4) << "one upload per new frame";
    UpdateAllStreamedTextures();
    EXPECT_FALSE(texture->IsUploaded()) << "cleared also when not playing";

    // Released: the registry forgets it and the id goes back.
    VideoTexture* other = MakeWith(WriteMovie(VideoSpec(32, 16, 1)));
    other->WakeAfterLoad(0);
    ASSERT_EQ(GetStreamedTextureCount(), 2);
    // Read before the release, which gives the id back.
    const int32_t id = texture->GetTextureId();
    texture->ReleaseResources();
    EXPECT_EQ(GetStreamedTextureCount(), 1);
    EXPECT_EQ(GetStreamedTexture(0), other);
    EXPECT_EQ(Recorder().released.back(), id);
    EXPECT_FALSE(texture->GetPlayer().IsOpened());
}

TEST_F(VideoTextureTest, AStreamedMovieIsReadyWhenTheRestArrivesBeforePlaybackReachesIt)
{
    const std::vector<uint8_t> movie = WriteMovie(NoisySpec(64, 64, 20));
    ASSERT_GT(movie.size(), size_t(2 * kVideoMinimumSourceBytes));
    auto* source = new MemoryStreamingDataSource();
    // Only the first 1000 bytes, too few to open the movie.
    source->Append(movie.data(), 1000);
    VideoTexture* texture = Make<VideoTexture>();
    texture->SetDataSource(source);
    // The test gives up its own reference but goes on using the pointer, which stays valid because
    // the texture holds the source.
    source->Release();
    ASSERT_NE(texture->ResolveAudioClip(), nullptr) << "a clip made for the sound";
    EXPECT_EQ(texture->GetPlayer().GetAudioClip(), texture->ResolveAudioClip());
    texture->WakeAfterLoad(4);
    EXPECT_FALSE(texture->GetPlayer().HasVideo()) << "too few bytes yet";
    EXPECT_FALSE(texture->IsReadyToPlay());

    source->Append(movie.data() + 1000, uint32_t(movie.size() - 1000));
    source->SetProgress(0.0);
    source->SetRemainingTime(0.1);
    // Nothing but this call runs between the missing video above and the video found below, so
    // IsReadyToPlay itself opens the stream once enough bytes are there. With progress zero the
    // total size cannot be estimated and the duration stays unset.
    EXPECT_FALSE(texture->IsReadyToPlay()) << "no progress gives no estimate";
    EXPECT_TRUE(texture->GetPlayer().HasVideo());
    EXPECT_LE(texture->GetPlayer().GetDuration(), 0.0f);

    // Estimated: size / progress bytes at the total bit rate.
    source->SetProgress(0.5);
    // A huge remaining time keeps the answer at no while the duration is still worked out.
    source->SetRemainingTime(1e9);
    EXPECT_FALSE(texture->IsReadyToPlay());
    // At half progress the whole is taken as twice the bytes present: 100000 bytes would give
    // 200000. Dividing by the bytes per second of the total bit rate gives the duration in
    // seconds.
    const double total = std::floor(double(movie.size()) / 0.5);
    const double duration = total / (double(texture->GetPlayer().GetTotalBitrate()) * kVideoBytesPerBit);
    EXPECT_FLOAT_EQ(texture->GetPlayer().GetDuration(), float(duration));
    // Read back from the player, so the limits below start from the same float-rounded duration
    // that it holds.
    const double stored = texture->GetPlayer().GetDuration();
    source->SetRemainingTime(stored * kVideoReadySafetyFactor * 0.99);
    EXPECT_TRUE(texture->IsReadyToPlay());
    // The comparison is strict: just under the limit is ready, exactly on it is not.
    source->SetRemainingTime(stored * kVideoReadySafetyFactor);
    EXPECT_FALSE(texture->IsReadyToPlay());
    EXPECT_GE(source->GetRefCount(), 1);
}

TEST_F(VideoTextureTest, TheModuleFactoryMakesAWokenTextureOverTheSource)
{
    const std::vector<uint8_t> movie = WriteMovie(NoisySpec(64, 64, 20));
    auto* source = new MemoryStreamingDataSource();
    source->Append(movie.data(), uint32_t(movie.size()));
    source->SetComplete(true);
    VideoTexture* texture = CreateVideoTextureFromSource(source);
    ASSERT_NE(texture, nullptr);
    // The factory does not add to the fixture's list, so the texture, and the clip below, are put
    // there for teardown to destroy.
    made.push_back(texture);
    EXPECT_EQ(texture->GetMemoryCategory(), MemoryCategory(50));
    EXPECT_NE(texture->GetInstanceId(), 0);
    EXPECT_TRUE(IsStreamedTextureRegistered(texture));
    EXPECT_EQ(texture->GetWidth(), 64);
    EXPECT_EQ(source->GetRefCount(), 3) << "ours, the texture's and its player's";
    SoundClip* clip = texture->ResolveAudioClip();
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(clip->GetMemoryCategory(), MemoryCategory(50));
    made.push_back(clip);
    source->Release();
}

// ---- real pixels --------------------------------------------------------------------------------

class VideoTextureOnOpenGLTest : public VideoTextureTest
{
protected:
    // A skip returns before the base SetUp, leaving gl null. Otherwise the base builds its
    // recording device, which is withdrawn as the main device before it is deleted and the OpenGL
    // one takes its place.
    void SetUp() override
    {
        if (const std::string why = OpenGLUnavailableReason(); !why.empty())
            GTEST_SKIP() << why;
        VideoTextureTest::SetUp();
        SetMainGraphicsDevice(nullptr);
        DeleteTagged(device, kGraphicsDeviceCategory);
        device = nullptr;
        BeginOpenGLDeviceTest();
        // The device keeps its texture records under the texture ids.
        CreateTextureIdMap();
        gl = MakeOpenGLTestDevice();
        ASSERT_NE(gl, nullptr);
        SetMainGraphicsDevice(gl);
    }
    // A null gl means that SetUp skipped or got no device, and the base teardown then needs a
    // recording device to work with. Otherwise the objects go first, while their device still
    // exists, and the list is cleared so that the base does not destroy them again. The texture id
    // map outlives the device that keeps records under its ids.
    void TearDown() override
    {
        if (gl == nullptr)
        {
            if (device == nullptr)
                device = NewTagged<TextureRecordingDevice>(kGraphicsDeviceCategory);
            VideoTextureTest::TearDown();
            return;
        }
        for (SceneObject* object : made)
            DestroySceneObject(object);
        made.clear();
        SetMainGraphicsDevice(nullptr);
        DestroyOpenGLTestDevice(gl);
        EndOpenGLDeviceTest();
        DestroyTextureIdMap();
        device = NewTagged<TextureRecordingDevice>(kGraphicsDeviceCategory);
        SetMainGraphicsDevice(device);
        VideoTextureTest::TearDown();
    }
    OpenGLDevice* gl = nullptr;
};

TEST_F(VideoTextureOnOpenGLTest, ADecodedFrameReadsBackFromTheDeviceInItsColours)
{
    // Top half red, bottom half blue, in studio-range YUV.
    MovieSpec spec = VideoSpec(32, 32, 1);
    spec.paint = [](int, const MoviePlanes& p, int width, int height)
    {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                p.y[y * p.yStride + x] = y < height / 2 ? 82 : 41;
        for (int y = 0; y < height / 2; ++y)
            for (int x = 0; x < width / 2; ++x)
            {
                // Colour planes have half the size in both directions, so 8 of their 16 rows cover
                // the top 16 picture rows. Luma 82 with 90 and 240 gives about 255 red and almost
                // no green or blue.
                const bool top = y < height / 4;
                p.u[y * p.uvStride + x] = top ? 90 : 240;
                p.v[y * p.uvStride + x] = top ? 240 : 110;
            }
    };
    VideoTexture* texture = MakeWith(WriteMovie(spec));
    texture->WakeAfterLoad(0);
    ASSERT_EQ(texture->GetWidth(), 32);
    texture->Play();
    for (int i = 0; i < 50 && texture->GetPlayer().GetShownFrameCount() == 0; ++i)
    {
        UpdateAllStreamedTextures();
        g_Now += 0.05;
    }
    ASSERT_EQ(texture->GetPlayer().GetShownFrameCount(), 1);
    const std::vector<uint8_t> texels = ReadBackTexture(gl, texture->GetTextureId(), 32, 32);
    ASSERT_EQ(gl->GetApi().gl.glGetError(), 0u);
    // The device holds the frame buffer as it is (alpha, red, green, blue in memory).
    const uint8_t* pixels = reinterpret_cast<const uint8_t*>(texture->GetPixels());
    for (int i = 0; i < 32 * 32; ++i)
    {
        // Texels are red, green, blue, alpha while the buffer starts with alpha, hence the shift
        // by one and alpha compared last.
        ASSERT_EQ(texels[i * 4 + 0], pixels[i * 4 + 1]) << i;
        ASSERT_EQ(texels[i * 4 + 1], pixels[i * 4 + 2]) << i;
        ASSERT_EQ(texels[i * 4 + 2], pixels[i * 4 + 3]) << i;
        ASSERT_EQ(texels[i * 4 + 3], pixels[i * 4 + 0]) << i;
    }
    // Bottom row first: the first rows are the blue half, the last the red.
    auto at = [&](int x, int row) { return &texels[(size_t(row) * 32 + x) * 4]; };
    // Rows 4 and 28 lie well inside their halves, away from the colour edge at row 16. The wide
    // limits below leave room for loss in coding and conversion.
    const uint8_t* blue = at(16, 4);
    const uint8_t* red = at(16, 28);
    EXPECT_GT(red[0], 200);
    EXPECT_LT(red[1], 60);
    EXPECT_LT(red[2], 60);
    EXPECT_LT(blue[0], 60);
    EXPECT_LT(blue[1], 60);
    EXPECT_GT(blue[2], 200);
    EXPECT_EQ(red[3], 255);
}
} // namespace
