// The Ogg video player on movies written here with libtheora's and
// libvorbis's encoders: opening and its failures, stream discovery, the
// clocks, decoding into a texture's pixels and a clip's byte buffer, the end
// of a movie with and without loop.

#include "app/TimeManager.h"
#include "audio/engine/AudioManager.h"
#include "audio/engine/SoundChannel.h"
#include "audio/engine/SoundClip.h"
#include "gfx/textures/TextureTestSupport.h"
#include "network/StreamingDataSource.h"
#include "object/ManagerTable.h"
#include "platform/audio/AudioEngine.h"
#include "support/LogCapture.h"
#include "VideoTestSupport.h"
#include "audio/video/OggVideoPlayer.h"
#include "audio/video/StreamedTexture.h"
#include "audio/video/StreamedTextureRegistry.h"

#include <gtest/gtest.h>

#include <ogg/ogg.h>
#include <vorbis/codec.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

namespace
{
double& g_Now = VideoTestNow();

// A streamed texture without behaviour of its own, to receive frames.
class FrameTexture : public StreamedTexture
{
public:
    using StreamedTexture::StreamedTexture;
};

// A source over a movie's bytes that the test hands over in pieces.
class GrowingSource : public MemoryStreamingDataSource
{
public:
    // Takes its own copy of the movie, so the caller's vector may change or go away while the
    // player still reads from the source.
    explicit GrowingSource(const std::vector<uint8_t>& movie) : bytes(movie) {}
    // Appends the next count bytes and marks the source complete once the last byte has been
    // given. The count is first cut to what is left, so given cannot pass bytes.size() and the
    // unsigned subtraction cannot wrap. With 10000 bytes, a third Give(4000) appends 2000 and
    // completes the source.
    void Give(size_t count)
    {
        count = std::min(count, bytes.size() - given);
        Append(bytes.data() + given, uint32_t(count));
        given += count;
        SetComplete(given == bytes.size());
    }
    std::vector<uint8_t> bytes;
    size_t given = 0;
};

// Counts the captured records whose mode has its lowest bit set, so modes 1 and 3 count and mode 2
// does not. Other log output in the same capture therefore does not disturb a test that expects
// exactly one error.
size_t Errors()
{
    size_t count = 0;
    for (const LogCapture::Record& r : LogCapture::Records())
        count += (r.mode & 1) != 0;
    return count;
}

// The 16-bit samples a bare libvorbis decode gives for a movie's first
// Vorbis stream, interleaved, converted as the player converts them.
std::vector<int16_t> BareVorbisSamples(const std::vector<uint8_t>& movie, size_t wanted)
{
    std::vector<int16_t> out;
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    // The movie goes into the framing in a single piece, so a page-out that yields nothing means
    // the end of the movie rather than a need for more input. The write must be reported after the
    // copy, because libogg scans just the bytes it was told about.
    char* buffer = ogg_sync_buffer(&sync, long(movie.size()));
    std::memcpy(buffer, movie.data(), movie.size());
    ogg_sync_wrote(&sync, long(movie.size()));
    vorbis_info info;
    vorbis_comment comment;
    vorbis_info_init(&info);
    vorbis_comment_init(&comment);
    ogg_stream_state stream;
    bool found = false;
    int headers = 0;
    vorbis_dsp_state dsp;
    vorbis_block block;
    ogg_page page;
    ogg_packet packet;
    while (ogg_sync_pageout(&sync, &page) > 0 && out.size() < wanted)
    {
        // The codec of a stream shows in the packet on its beginning page. Each beginning page is
        // tried in a stream state of its own until libvorbis accepts one; a Theora page is turned
        // down there and its probe is cleared again.
        if (!found && ogg_page_bos(&page))
        {
            ogg_stream_state probe;
            ogg_stream_init(&probe, ogg_page_serialno(&page));
            ogg_stream_pagein(&probe, &page);
            ogg_stream_packetout(&probe, &packet);
            if (vorbis_synthesis_headerin(&info, &comment, &packet) >= 0)
            {
                // A plain struct copy hands the probe's buffers to stream. That is why the probe
                // is not cleared on this branch: clearing it would free memory that stream still
                // uses, and the single clear comes at the end of the function.
                stream = probe;
                found = true;
                headers = 1;
            }
            else
                ogg_stream_clear(&probe);
            continue;
        }
        // Pages of the other streams are interleaved with the sound and are passed over by serial
        // number. A second Vorbis stream drops out here too, since found is already set when its
        // beginning page arrives.
        if (!found || ogg_page_serialno(&page) != stream.serialno)
            continue;
        ogg_stream_pagein(&stream, &page);
        while (ogg_stream_packetout(&stream, &packet) > 0)
        {
            // A Vorbis stream opens with three header packets. The first was counted while
            // probing, and the synthesis state can be set up only after the third, because the
            // codebooks it needs arrive in that packet.
            if (headers < 3)
            {
                vorbis_synthesis_headerin(&info, &comment, &packet);
                if (++headers == 3)
                {
                    vorbis_synthesis_init(&dsp, &info);
                    vorbis_block_init(&dsp, &block);
                }
                continue;
            }
            if (vorbis_synthesis(&block, &packet) == 0)
                vorbis_synthesis_blockin(&dsp, &block);
            float** pcm;
            int n;
            // Hands over n samples for each channel, one float array per channel, which the loops
            // below interleave as left, right, left, right for stereo. Without the read call that
            // reports them as consumed, the same samples would come back and the loop would not
            // end.
            while ((n = vorbis_synthesis_pcmout(&dsp, &pcm)) > 0)
            {
                for (int i = 0; i < n; ++i)
                    for (int c = 0; c < info.channels; ++c)
                        out.push_back(ConvertVideoSample(pcm[c][i]));
                vorbis_synthesis_read(&dsp, n);
            }
        }
    }
    // The block and the synthesis state exist only once all three headers were seen, so clearing
    // them earlier would touch uninitialised memory. They go before the info structure, which the
    // synthesis state refers to.
    if (headers >= 3)
    {
        vorbis_block_clear(&block);
        vorbis_dsp_clear(&dsp);
    }
    if (found)
        ogg_stream_clear(&stream);
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
    ogg_sync_clear(&sync);
    // Pages are decoded whole, so the last one can overshoot wanted. A movie with fewer samples
    // gives a shorter result, which then fails a comparison by size.
    out.resize(std::min(out.size(), wanted));
    return out;
}

// Where each page of a byte stream ends.
std::vector<size_t> PageEnds(const std::vector<uint8_t>& bytes)
{
    // Adds up header and body lengths as the pages come out, so ends[2] is the number of bytes in
    // the first three pages. The sums are true file offsets only if the stream starts with a page
    // and has nothing between its pages, because skipped bytes are not counted.
    std::vector<size_t> ends;
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    char* buffer = ogg_sync_buffer(&sync, long(bytes.size()));
    std::memcpy(buffer, bytes.data(), bytes.size());
    ogg_sync_wrote(&sync, long(bytes.size()));
    ogg_page page;
    size_t at = 0;
    while (ogg_sync_pageout(&sync, &page) > 0)
        ends.push_back(at += size_t(page.header_len + page.body_len));
    ogg_sync_clear(&sync);
    return ends;
}

// Leaves the sound fields at their defaults, which gives a movie without audio. The playing time
// is frames / fps: 8 frames at the default 10 frames a second last 0.8 seconds.
MovieSpec VideoSpec(int width, int height, int frames, int fps = 10)
{
    MovieSpec spec;
    spec.width = width;
    spec.height = height;
    spec.frames = frames;
    spec.fps = fps;
    return spec;
}

// The counterpart for sound alone: the picture fields keep their defaults, and the player then
// reports no video for the movie.
MovieSpec AudioSpec(int channels, double seconds)
{
    MovieSpec spec;
    spec.channels = channels;
    spec.audioSeconds = seconds;
    return spec;
}

class OggVideoPlayerTest : public TextureTestBase
{
protected:
    void SetUp() override
    {
        // Has to be set before the base class runs its set-up, which is where the additional class
        // registration is picked up. The clock is likewise installed before the time manager is
        // built.
        registerMore = &RegisterStreamedTextureClass;
        TextureTestBase::SetUp();
        UseVideoTestClock();
        time.emplace(MemoryCategory::Default, 0);
        SetManager(kTimeManagerSlot, &*time);
    }
    // The order matters. The player refers to the texture and the clip, so it goes first; the clip
    // returns its sound while the audio manager still runs; and the time manager's slot is emptied
    // before the object in it is destroyed, so the table does not keep a dangling pointer.
    void TearDown() override
    {
        player.reset();
        texture.reset();
        // The clip hands its engine sound back as a destroyed object does.
        if (clip)
            clip->AboutToDestroy();
        clip.reset();
        if (manager)
            manager->Shutdown();
        manager.reset();
        GetAudioEngineTestControls() = {};
        SetManager(kTimeManagerSlot, nullptr);
        time.reset();
        SetTimeManagerClock(nullptr, nullptr);
        // Taking entry 0 until the count is 0 works because the later entries move down after each
        // removal. An index that counted up would skip every second texture.
        while (GetStreamedTextureCount() > 0)
            RemoveStreamedTexture(GetStreamedTexture(0));
        TextureTestBase::TearDown();
    }
    // Called just by the test that needs sound. A failed assertion in here returns from this
    // helper but does not end the calling test, as usual with fatal assertions in subroutines.
    void StartAudio()
    {
        manager.emplace(MemoryCategory::Default, 0);
        manager->Reset();
        GetAudioEngineTestControls().autoIsCapture = true;
        GetAudioEngineTestControls().driverCount = 1;
        manager->WakeAfterLoad(0);
        ASSERT_NE(manager->GetSoundRegistry(), nullptr);
    }
    // A player over the movie whose frames land in a texture of its size.
    bool OpenWithTexture(const std::vector<uint8_t>& movie)
    {
        // Replacing the player first ends an earlier one while its texture is still alive; the
        // other order would destroy a texture that a player still points to. The pixels are
        // allocated after opening, because the frame size is known only once the headers were
        // read.
        player.emplace();
        texture.emplace(MemoryCategory::Default, 0);
        player->SetTexture(&*texture);
        if (!player->Open(movie.data(), int32_t(movie.size())))
            return false;
        if (player->HasVideo())
            texture->AllocatePixels(player->GetFrameWidth(), player->GetFrameHeight());
        return true;
    }
    // Updates while playing, moving the clock by step seconds each time.
    int RunUntilStopped(double step, int limit = 1000)
    {
        // Returns how many updates reported a new frame. The clock moves after each update, so the
        // first one runs at the present time. The limit keeps a player that does not stop from
        // hanging the test, so callers check IsPlaying themselves.
        int shown = 0;
        for (int i = 0; i < limit && player->IsPlaying(); ++i)
        {
            shown += player->Update() ? 1 : 0;
            g_Now += step;
        }
        return shown;
    }
    std::array<uint8_t, 4> Pixel(int32_t x, int32_t row) const
    {
        // The bytes come as alpha, red, green, blue. Rows count in buffer order, and the picture
        // is stored flipped, so row 0 is its bottom line. The row is widened before the
        // multiplication so that the offset is computed in pointer width.
        const uint8_t* p =
            reinterpret_cast<const uint8_t*>(texture->GetPixels() + intptr_t(row) * texture->GetWidth() + x);
        return {p[0], p[1], p[2], p[3]};
    }

    // Held as optionals so that a test can build each object when it needs it, replace it with
    // emplace, and leave TearDown to destroy them in a fixed order instead of the reverse order of
    // declaration.
    std::optional<TimeManager> time;
    std::optional<AudioManager> manager;
    std::optional<OggVideoPlayer> player;
    std::optional<FrameTexture> texture;
    std::optional<SoundClip> clip;
};

TEST(VideoSampleConversion, ScalesRoundsAndHoldsTheRangeBeforeTruncating)
{
    struct Case
    {
        float in;
        int16_t out;
    };
    // The scale is 32767, so -1 gives -32767 and -32768 is reached only by holding the range. Half
    // scale is 16383.5 and goes to 16384 with either sign. The huge and infinite inputs need the
    // limit before the cast, since converting an out-of-range float to an integer is undefined.
    // NaN has to become silence.
    const Case cases[] = {
        {0.0f, 0},
        {1.0f, 32767},
        {-1.0f, -32767},
        {0.5f, 16384},
        {-0.5f, -16384},
        {2.0f, 32767},
        {-2.0f, -32768},
        {1e30f, 32767},
        {-1e30f, -32768},
        {std::numeric_limits<float>::infinity(), 32767},
        {-std::numeric_limits<float>::infinity(), -32768},
        {std::numeric_limits<float>::quiet_NaN(), 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ConvertVideoSample(c.in), c.out) << c.in;
}

TEST_F(OggVideoPlayerTest, OpeningRefusesNullDataTruncatedHeadersAndBadHeaderPackets)
{
    player.emplace();
    {
        LogCapture capture;
        EXPECT_FALSE(player->Open(nullptr, 0));
        EXPECT_EQ(Errors(), 1u);
        ASSERT_EQ(LogCapture::Records().size(), 1u);
        EXPECT_EQ(LogCapture::Records()[0].line, kVideoNullDataLine);
    }
    // The stream ends inside the header pages: a standard-error line.
    MovieSpec both = VideoSpec(32, 16, 3);
    both.channels = 1;
    both.audioSeconds = 0.3;
    const std::vector<uint8_t> movie = WriteMovie(both);
    // Both beginning pages and the Theora headers, not the Vorbis ones.
    const std::vector<size_t> ends = PageEnds(movie);
    ASSERT_GT(ends.size(), 3u);
    std::vector<uint8_t> cut(movie.begin(), movie.begin() + std::ptrdiff_t(ends[2]));
    // This failure is reported on standard error and not through the log, so the stream itself is
    // captured. Reading the captured text also ends the capture.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(player->Open(cut.data(), int32_t(cut.size())));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("ended while its stream headers"), std::string::npos) << err;
    EXPECT_FALSE(player->IsOpened());

    MovieSpec bad = VideoSpec(32, 16, 3);
    bad.badTheoraHeader = true;
    const std::vector<uint8_t> spoiled = WriteMovie(bad);
    PrintCapture print;
    EXPECT_FALSE(player->Open(spoiled.data(), int32_t(spoiled.size())));
    ASSERT_EQ(PrintCapture::Lines().size(), 1u);
    EXPECT_NE(PrintCapture::Lines()[0].find("Theora header"), std::string::npos);
    EXPECT_FALSE(player->IsOpened());

    // Garbage has no beginning page at all; what an earlier open left in the
    // framing does not count.
    std::vector<uint8_t> noise(20000, 0x5A);
    EXPECT_FALSE(player->Open(noise.data(), int32_t(noise.size())));
    EXPECT_FALSE(player->HasVideo());
    EXPECT_FALSE(player->HasAudio());
}

TEST_F(OggVideoPlayerTest, AnOpenedMovieStartsUnclockedWithBufferSizesByChannelCount)
{
    struct Case
    {
        int channels;
        int32_t bufferSize;
    };
    // The buffer holds whole sample frames of 2 bytes per channel. Mono and stereo divide 16384
    // evenly, but three channels need 6 bytes a frame: 16384 / 6 is 2730 whole frames, which makes
    // 16380 bytes.
    for (const Case c : {Case{1, 16384}, Case{2, 16384}, Case{3, 16380}})
    {
        const std::vector<uint8_t> movie = WriteMovie(AudioSpec(c.channels, 0.3));
        player.emplace();
        ASSERT_TRUE(player->Open(movie.data(), int32_t(movie.size()))) << c.channels;
        EXPECT_TRUE(player->HasAudio());
        EXPECT_FALSE(player->HasVideo());
        EXPECT_EQ(player->GetFrameWidth(), 0);
        EXPECT_EQ(player->GetFrameHeight(), 0);
        EXPECT_EQ(player->GetAudioChannels(), c.channels);
        EXPECT_EQ(player->GetAudioRate(), 22050);
        EXPECT_EQ(player->GetAudioBufferSize(), c.bufferSize);
        EXPECT_EQ(player->GetSamplePosition(), -1);
        EXPECT_EQ(player->GetAudioFill(), 0);
        EXPECT_FALSE(player->IsStarted());
        EXPECT_EQ(player->GetPlaybackTime(true), 0.0) << "no clock before the start";
    }
    const std::vector<uint8_t> movie = WriteMovie(VideoSpec(48, 32, 2));
    player.emplace();
    ASSERT_TRUE(player->Open(movie.data(), int32_t(movie.size())));
    EXPECT_EQ(player->GetAudioBufferSize(), 0);
    EXPECT_EQ(player->GetFrameWidth(), 48);
    EXPECT_EQ(player->GetFrameHeight(), 32);
}

TEST_F(OggVideoPlayerTest, TheDurationTagOfTheVorbisCommentsWinsAndLetterCaseCounts)
{
    MovieSpec both = VideoSpec(32, 16, 2);
    both.channels = 1;
    both.audioSeconds = 0.2;
    both.theoraComment = "DURATION=12.5";
    both.vorbisComment = "DURATION=7.25";
    std::vector<uint8_t> movie = WriteMovie(both);
    player.emplace();
    EXPECT_LE(player->GetDuration(), 0.0f) << "unknown at first";
    ASSERT_TRUE(player->Open(movie.data(), int32_t(movie.size())));
    EXPECT_FLOAT_EQ(player->GetDuration(), 7.25f);

    MovieSpec theora = VideoSpec(32, 16, 2);
    theora.theoraComment = "DURATION=12.5";
    movie = WriteMovie(theora);
    player.emplace();
    ASSERT_TRUE(player->Open(movie.data(), int32_t(movie.size())));
    EXPECT_FLOAT_EQ(player->GetDuration(), 12.5f);

    MovieSpec lower = AudioSpec(1, 0.2);
    lower.vorbisComment = "Duration=3";
    movie = WriteMovie(lower);
    player.emplace();
    ASSERT_TRUE(player->Open(movie.data(), int32_t(movie.size())));
    EXPECT_LE(player->GetDuration(), 0.0f);

    // The n-th match, from 0; a prefix of a longer name does not match.
    vorbis_comment comments;
    // The index counts matching entries and not positions in the list. For DURATION, index 0 is
    // the second entry and index 1 the fourth, because the longer name and the lower-case one are
    // passed over; index 2 finds nothing and gives null.
    vorbis_comment_init(&comments);
    vorbis_comment_add(&comments, "DURATIONS=1");
    vorbis_comment_add(&comments, "DURATION=2");
    vorbis_comment_add(&comments, "duration=3");
    vorbis_comment_add(&comments, "DURATION=4");
    EXPECT_STREQ(FindVorbisCommentValue(&comments, "DURATION", 0), "2");
    EXPECT_STREQ(FindVorbisCommentValue(&comments, "DURATION", 1), "4");
    EXPECT_EQ(FindVorbisCommentValue(&comments, "DURATION", 2), nullptr);
    EXPECT_STREQ(FindVorbisCommentValue(&comments, "duration", 0), "3");
    vorbis_comment_clear(&comments);
}

TEST_F(OggVideoPlayerTest, OnlyTheFirstTheoraAndVorbisStreamsAreUsedAndBadBeginningPagesFail)
{
    MovieSpec spec = VideoSpec(32, 16, 4);
    spec.secondTheora = true;
    spec.foreignPackets = 1;
    spec.channels = 1;
    spec.audioSeconds = 0.3;
    const std::vector<uint8_t> movie = WriteMovie(spec);
    ASSERT_TRUE(OpenWithTexture(movie));
    EXPECT_TRUE(player->HasVideo());
    EXPECT_TRUE(player->HasAudio());
    player->Play();
    RunUntilStopped(0.05);
    // The movie is read whole while opening: the pages left in the framing
    // still play. The second Theora stream's frames are not decoded.
    EXPECT_EQ(player->GetDecodedFrameCount(), 4);

    // A beginning page whose packet goes on past it gives no packet.
    std::vector<uint8_t> broken;
    // An Ogg page carries at most 255 segments of 255 bytes, which is 65025 bytes. The 70000-byte
    // packet therefore fills the first page and ends on a second one with the remaining 4975
    // bytes.
    ogg_stream_state stream;
    ogg_stream_init(&stream, 5);
    std::vector<uint8_t> body(70000, 7);
    ogg_packet packet = {};
    packet.packet = body.data();
    packet.bytes = long(body.size());
    packet.b_o_s = 1;
    ogg_stream_packetin(&stream, &packet);
    ogg_page page;
    while (ogg_stream_flush(&stream, &page) > 0)
    {
        // The page's pointers lead into the stream state's own storage, so header and body are
        // copied out before the next flush reuses it.
        broken.insert(broken.end(), page.header, page.header + page.header_len);
        broken.insert(broken.end(), page.body, page.body + page.body_len);
    }
    ogg_stream_clear(&stream);
    player.emplace();
    EXPECT_FALSE(player->Open(broken.data(), int32_t(broken.size())));
    EXPECT_FALSE(player->IsOpened());
}

TEST_F(OggVideoPlayerTest, ASourceUnder16KiBIsNotParsedAndIsTriedAgainLater)
{
    MovieSpec spec = VideoSpec(64, 64, 20);
    spec.paint = &PaintNoise;
    const std::vector<uint8_t> movie = WriteMovie(spec);
    ASSERT_GT(movie.size(), size_t(kVideoMinimumSourceBytes));
    GrowingSource* source = new GrowingSource(movie);
    // One byte short of the threshold, so that the single byte given later is all that separates
    // refusal from success. The refused source stays attached to the player, and the same pointer
    // is passed again for the second attempt.
    source->Give(kVideoMinimumSourceBytes - 1);
    player.emplace();
    EXPECT_FALSE(player->OpenFromSource(source));
    EXPECT_FALSE(player->IsOpened()) << "not parsed";
    EXPECT_EQ(player->GetDataSource(), source);
    source->Give(1);
    EXPECT_TRUE(player->OpenFromSource(source));
    EXPECT_TRUE(player->HasVideo());
    player.reset();
    EXPECT_EQ(source->GetRefCount(), 1) << "the player gave its reference back";
    source->Release();
}

TEST_F(OggVideoPlayerTest, TheTimeManagerClockStepsAtMostSAndNeverGoesBack)
{
    const std::vector<uint8_t> movie = WriteMovie(VideoSpec(32, 16, 2));
    player.emplace();
    ASSERT_TRUE(player->Open(movie.data(), int32_t(movie.size())));
    g_Now = 0.05;
    EXPECT_DOUBLE_EQ(player->GetPlaybackTime(false), 0.05);
    // The reading advances by one maximum step and the surplus is taken up by moving the start, so
    // the 0.02 seconds that follow count in full. Going back 3 seconds also advances the reading
    // by one maximum step, hence the factor 2 in the last expectation.
    g_Now = 5.0;
    EXPECT_DOUBLE_EQ(player->GetPlaybackTime(false), 0.05 + kVideoMaxClockStep) << "a jump forward";
    g_Now += 0.02;
    EXPECT_NEAR(player->GetPlaybackTime(false), 0.05 + kVideoMaxClockStep + 0.02, 1e-9) << "the start moved";
    g_Now -= 3.0;
    EXPECT_NEAR(player->GetPlaybackTime(false), 0.05 + 2 * kVideoMaxClockStep + 0.02, 1e-9) << "a jump back";
    // With a capture frame rate the time manager's game time counts, not real time.
    time->SetCaptureFrameRate(30);
    const double before = player->GetPlaybackTime(false);
    g_Now += 0.01;
    const double after = player->GetPlaybackTime(false);
    EXPECT_GE(after, before);
    EXPECT_LE(after - before, kVideoMaxClockStep + 1e-12);
}

TEST_F(OggVideoPlayerTest, FramesAreShownInTheirTimeAndLateOnesAreDropped)
{
    // Frame f is painted with luma 16 + 20 f: the shown grey tells the frame.
    const std::vector<uint8_t> movie = WriteMovie(VideoSpec(32, 16, 8));
    ASSERT_TRUE(OpenWithTexture(movie));
    ASSERT_NE(texture->GetPixels(), nullptr);
    player->Play();
    int shown = 0;
    std::vector<int> greys;
    // Steps of 0.02 seconds give five updates for each 0.1-second frame, so no frame can fall due
    // and pass between two updates. The 200 rounds cover 4 seconds, well over the 0.8 seconds of
    // the movie.
    for (int i = 0; i < 200 && player->IsPlaying(); ++i)
    {
        if (player->Update())
        {
            ++shown;
            greys.push_back(Pixel(5, 5)[1]);
        }
        g_Now += 0.02;
    }
    EXPECT_FALSE(player->IsPlaying()) << "stops at the end without loop";
    EXPECT_EQ(player->GetDecodedFrameCount(), 8);
    EXPECT_EQ(shown, 8) << "in time, every frame is shown";
    for (size_t i = 1; i < greys.size(); ++i)
        EXPECT_GT(greys[i], greys[i - 1]) << "frames in order";
    EXPECT_EQ(Pixel(5, 5)[0], 255) << "alpha stays";

    // The clock running far ahead of a 30-frame-a-second movie: frames whose
    // time has passed are decoded and dropped.
    const std::vector<uint8_t> fast = WriteMovie(VideoSpec(32, 16, 30, 30));
    ASSERT_TRUE(OpenWithTexture(fast));
    player->Play();
    // Half a second per update is the time of 15 frames at this rate. Late frames still have to be
    // decoded, because Theora frames build on earlier ones; that is why the decoded count stays 30
    // while the shown count falls below it.
    shown = RunUntilStopped(0.5);
    EXPECT_EQ(player->GetDecodedFrameCount(), 30);
    EXPECT_LT(shown, 30);
    EXPECT_EQ(player->GetShownFrameCount(), shown);
}

TEST_F(OggVideoPlayerTest, AtTheEndALoopingMovieReopensFromTheFirstByte)
{
    const std::vector<uint8_t> movie = WriteMovie(VideoSpec(32, 16, 3));
    ASSERT_TRUE(OpenWithTexture(movie));
    player->SetLoop(true);
    player->Play();
    bool rewound = false;
    int32_t last = 0;
    for (int i = 0; i < 300 && !rewound; ++i)
    {
        player->Update();
        // A fresh open counts its frames from 0 again.
        rewound = player->GetDecodedFrameCount() < last;
        last = player->GetDecodedFrameCount();
        g_Now += 0.05;
    }
    EXPECT_TRUE(rewound);
    EXPECT_TRUE(player->IsPlaying());
    EXPECT_TRUE(player->HasVideo());
    EXPECT_FALSE(player->IsStarted());
    EXPECT_DOUBLE_EQ(player->GetStartTime(), time->GetTimeAsDouble());
    int shown = 0;
    for (int i = 0; i < 100 && shown < 3; ++i, g_Now += 0.05)
        shown += player->Update() ? 1 : 0;
    EXPECT_EQ(shown, 3) << "plays on";

    // Stop rewinds without playing.
    player->Stop();
    EXPECT_FALSE(player->IsPlaying());
    EXPECT_TRUE(player->HasVideo());
    EXPECT_EQ(player->GetDecodedFrameCount(), 0);
}

TEST_F(OggVideoPlayerTest, AGrowingSourcePlaysAsItArrivesAndEndsOnlyWhenComplete)
{
    MovieSpec spec = VideoSpec(64, 64, 20);
    spec.paint = &PaintNoise;
    const std::vector<uint8_t> movie = WriteMovie(spec);
    ASSERT_GT(movie.size(), size_t(2 * kVideoMinimumSourceBytes));
    GrowingSource* source = new GrowingSource(movie);
    source->Give(kVideoMinimumSourceBytes);
    player.emplace();
    texture.emplace(MemoryCategory::Default, 0);
    player->SetTexture(&*texture);
    ASSERT_TRUE(player->OpenFromSource(source));
    texture->AllocatePixels(64, 64);
    player->Play();
    // Fifty updates cover 5 seconds, more than the 2 seconds of the whole movie, so the first 16
    // KiB are used up long before the loop ends. Running dry must not count as the end while the
    // source is incomplete.
    for (int i = 0; i < 50; ++i, g_Now += 0.1)
        player->Update();
    EXPECT_TRUE(player->IsPlaying()) << "out of input but the transfer goes on";
    const int32_t before = player->GetDecodedFrameCount();
    while (source->given < movie.size())
    {
        source->Give(4000);
        player->Update();
        g_Now += 0.1;
    }
    RunUntilStopped(0.1);
    EXPECT_FALSE(player->IsPlaying());
    EXPECT_GT(player->GetDecodedFrameCount(), before);
    player.reset();
    source->Release();
}

TEST_F(OggVideoPlayerTest, TheTotalBitRateAddsTheTheoraTargetOrItsDefaultAndTheVorbisRate)
{
    MovieSpec spec = VideoSpec(32, 16, 2);
    spec.channels = 2;
    spec.audioSeconds = 0.2;
    std::vector<uint8_t> movie = WriteMovie(spec);
    player.emplace();
    ASSERT_TRUE(player->Open(movie.data(), int32_t(movie.size())));
    // Sets up an encoder with the stereo layout, rate and quality expected of the written movie,
    // just to learn its nominal bit rate. The expected value then follows the installed libvorbis
    // instead of a fixed number.
    vorbis_info info;
    vorbis_info_init(&info);
    vorbis_encode_init_vbr(&info, 2, 22050, 0.3f);
    const long vorbisRate = info.bitrate_nominal > 0 ? info.bitrate_nominal : std::max(0L, info.bitrate_upper);
    vorbis_info_clear(&info);
    EXPECT_EQ(player->GetTotalBitrate(), kVideoDefaultTheoraBitrate + vorbisRate) << "quality mode: no target";

    spec = VideoSpec(32, 16, 2);
    spec.videoBitrate = 200000;
    movie = WriteMovie(spec);
    ASSERT_TRUE(player->Open(movie.data(), int32_t(movie.size())));
    EXPECT_EQ(player->GetTotalBitrate(), 200000);
    player->Close();
    EXPECT_EQ(player->GetTotalBitrate(), 0);
}

TEST_F(OggVideoPlayerTest, AFrameLargerThanTheDeviceTakesIsRefusedLikeABadHeader)
{
    GetGraphicsCaps().maxTextureSize = 32;
    const std::vector<uint8_t> movie = WriteMovie(VideoSpec(48, 16, 2));
    player.emplace();
    LogCapture capture;
    EXPECT_FALSE(player->Open(movie.data(), int32_t(movie.size())));
    EXPECT_EQ(Errors(), 1u);
    EXPECT_FALSE(player->IsOpened());
    // The limit itself is allowed: a 48-pixel width passes at 48 and failed at 32. The same player
    // opens the movie this time, so the refusal left nothing behind that blocks it.
    GetGraphicsCaps().maxTextureSize = 48;
    EXPECT_TRUE(player->Open(movie.data(), int32_t(movie.size())));
}

TEST_F(OggVideoPlayerTest, DecodedSoundReachesTheClipAsInterleaved16BitSamples)
{
    StartAudio();
    const std::vector<uint8_t> movie = WriteMovie(AudioSpec(2, 2.0));
    clip.emplace(MemoryCategory::Default, 0);
    clip->Reset();
    player.emplace();
    // The clip is attached before opening, because opening is what gives it an engine sound with
    // the movie's channel count and rate.
    player->SetAudioClip(&*clip);
    EXPECT_EQ(clip->GetVideoPlayer(), &*player);
    ASSERT_TRUE(player->Open(movie.data(), int32_t(movie.size()))) << "the clip's sound is made";
    ASSERT_TRUE(clip->HasEngineSound());
    EXPECT_EQ(clip->channels, 2);
    EXPECT_EQ(clip->frequency, 22050);

    // Without a playing channel the clock starts at once and no sound is made.
    player->Play();
    player->Update();
    EXPECT_TRUE(player->IsStarted());
    EXPECT_EQ(clip->BufferedStreamBytes(), 0u);

    ASSERT_TRUE(player->Open(movie.data(), int32_t(movie.size())));
    SoundChannel* channel = clip->CreateChannel(false, 0, 0);
    ASSERT_NE(channel, nullptr);
    player->SetChannel(channel->GetHandle());
    // Only the buffer full starts the clock; whole buffers go to the clip.
    player->Update();
    EXPECT_TRUE(player->IsStarted());
    const size_t taken = clip->BufferedStreamBytes();
    ASSERT_GT(taken, 0u);
    EXPECT_EQ(taken % size_t(player->GetAudioBufferSize()), 0u);
    std::vector<int16_t> got(taken / 2);
    ASSERT_TRUE(clip->TakeStreamBytes(reinterpret_cast<uint8_t*>(got.data()), taken));
    EXPECT_EQ(got, BareVorbisSamples(movie, got.size()));
    // The position counts sample frames, so the stereo samples are halved. It may be ahead of what
    // the clip received, since decoded sound can still wait in the player's own buffer.
    EXPECT_GE(player->GetSamplePosition(), int64_t(got.size() / 2));

    // The clip refuses what would bring it to 64 KiB: the buffer stays full
    // and audio decoding waits until the clip takes it.
    for (int i = 0; i < 20; ++i)
        player->Update();
    EXPECT_LT(clip->BufferedStreamBytes(), kStreamByteBufferLimit);
    EXPECT_GT(clip->BufferedStreamBytes() + size_t(player->GetAudioBufferSize()), kStreamByteBufferLimit - 1);
    EXPECT_TRUE(player->IsAudioBufferFull());
    const int64_t waiting = player->GetSamplePosition();
    player->Update();
    EXPECT_EQ(player->GetSamplePosition(), waiting);
    std::vector<uint8_t> sink(clip->BufferedStreamBytes());
    clip->TakeStreamBytes(sink.data(), sink.size());
    player->Update();
    EXPECT_GT(player->GetSamplePosition(), waiting);

    // Pause and Play switch the channel's pause; the end without loop stops
    // the channel, clears the handle's target and empties the clip's bytes.
    player->Pause();
    EXPECT_TRUE(channel->IsPaused());
    player->Play();
    EXPECT_FALSE(channel->IsPaused());
    // Takes a reference of the test's own, so the handle can still be read after the player has
    // dropped its reference at the end of the movie.
    SoundChannelHandle* watcher = SoundChannelHandle::NewReference(channel->GetHandle());
    // The clip is emptied on each round, otherwise the player would wait on a full clip and not
    // reach the end of the movie.
    for (int i = 0; i < 500 && player->IsPlaying(); ++i)
    {
        player->Update();
        std::vector<uint8_t> drain(clip->BufferedStreamBytes());
        clip->TakeStreamBytes(drain.data(), drain.size());
        g_Now += 0.05;
    }
    EXPECT_FALSE(player->IsPlaying());
    EXPECT_EQ(watcher->target, nullptr);
    EXPECT_EQ(player->GetChannelHandle(), nullptr);
    EXPECT_EQ(clip->BufferedStreamBytes(), 0u);
    SoundChannelHandle::Release(watcher);

    // A movie with pictures whose input is used up while the clip is full:
    // the step ends instead of waiting for the clip to be drained.
    MovieSpec both = VideoSpec(32, 16, 10);
    both.channels = 2;
    // One second of stereo at 22050 Hz is 88200 bytes, more than the clip accepts, so the sound
    // cannot all be handed over while nobody drains it. A step that waited for room would hang in
    // the loop below.
    both.audioSeconds = 1.0;
    const std::vector<uint8_t> movie2 = WriteMovie(both);
    ASSERT_TRUE(player->Open(movie2.data(), int32_t(movie2.size())));
    SoundChannel* second = clip->CreateChannel(false, 0, 0);
    ASSERT_NE(second, nullptr);
    player->SetChannel(second->GetHandle());
    player->Play();
    for (int i = 0; i < 50; ++i, g_Now += 0.05)
        player->Update();
    EXPECT_GT(clip->BufferedStreamBytes(), 0u);

    // The player leaves the clip only while it is the clip's player.
    player.reset();
    EXPECT_EQ(clip->GetVideoPlayer(), nullptr);
}
} // namespace
