// The two hot paths of movie playback. The table-driven YUV 4:2:0 to ARGB
// conversion of a 1920 x 1080 frame against libyuv's hand-tuned I420ToARGB on
// the same planes (target: at most 2 times the peer); and decoding a 640 x 360
// Theora movie with Vorbis sound through the player (pages, frames converted
// into the texture, sound handed to a clip) against a bare decode loop of the
// same libraries (target: at most 1.1 times the peer).
#include "../../../tests/gfx/textures/TextureClassesFixture.h"
#include "../../../tests/audio/video/MovieWriter.h"

#include "app/TimeManager.h"
#include "audio/engine/AudioManager.h"
#include "audio/engine/SoundChannel.h"
#include "audio/engine/SoundClip.h"
#include "core/sync/ThreadIdentity.h"
#include "gfx/device/GraphicsCaps.h"
#include "object/ManagerTable.h"
#include "platform/audio/AudioEngine.h"
#include "audio/video/OggVideoPlayer.h"
#include "audio/video/StreamedTexture.h"

#include <benchmark/benchmark.h>
#include <libyuv.h>
#include <theora/theora.h>
#include <vorbis/codec.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

namespace
{
// Adds no behaviour. It inherits the constructors and has an implicit public destructor, which
// std::optional needs to hold the texture by value.
class FrameTexture : public StreamedTexture
{
public:
    using StreamedTexture::StreamedTexture;
};

// Source planes and both targets for the 1080p conversion. The member initialisers size the planes
// before the constructor body runs, so the fill loop finds 2073600 luma bytes and 518400 in each
// chroma plane.
struct Frame1080
{
    Frame1080()
    {
        SetUpTextureClasses(&RegisterStreamedTextureClass);
        // A device that takes frames of any size.
        GetGraphicsCaps().maxTextureSize = 16384;
        GetGraphicsCaps().nonPowerOfTwoTextures = 2;
        // A linear congruential generator with a fixed seed, so each run converts the same
        // picture. The top byte is taken because the low bits of such a generator repeat after
        // short periods; the first luma byte comes out as 60. Values outside the usual video range
        // of 16 to 235 occur as well.
        uint32_t state = 1;
        for (auto* plane : {&y, &u, &v})
            for (uint8_t& value : *plane)
                value = uint8_t((state = state * 1664525u + 1013904223u) >> 24);
        texture.emplace(MemoryCategory::Default, 0);
        texture->AllocatePixels(1920, 1080);
        argb.resize(size_t(1920) * 1080 * 4);
    }
    std::vector<uint8_t> y = std::vector<uint8_t>(size_t(1920) * 1080);
    std::vector<uint8_t> u = std::vector<uint8_t>(size_t(960) * 540);
    std::vector<uint8_t> v = std::vector<uint8_t>(size_t(960) * 540);
    std::optional<FrameTexture> texture;
    std::vector<uint8_t> argb;
};

Frame1080& Frame()
{
    static Frame1080 frame;
    return frame;
}

void BM_ConvertYuvFrame1080(benchmark::State& state)
{
    Frame1080& f = Frame();
    YuvFrame frame;
    frame.y = f.y.data();
    frame.u = f.u.data();
    frame.v = f.v.data();
    frame.width = 1920;
    frame.height = 1080;
    // The planes are packed without padding, so each stride equals its plane's width, and chroma
    // has half the luma width.
    frame.yStride = 1920;
    frame.uvStride = 960;
    for (auto _ : state)
    {
        f.texture->ConvertYuvFrame(frame);
        benchmark::DoNotOptimize(f.texture->GetPixels());
    }
}
BENCHMARK(BM_ConvertYuvFrame1080)->Unit(benchmark::kMillisecond);

void BM_Peer_LibyuvI420ToARGB1080(benchmark::State& state)
{
    Frame1080& f = Frame();
    for (auto _ : state)
    {
        // Strides are in bytes, so a row of the target takes 1920 * 4 = 7680.
        libyuv::I420ToARGB(f.y.data(), 1920, f.u.data(), 960, f.v.data(), 960, f.argb.data(), 1920 * 4, 1920, 1080);
        benchmark::DoNotOptimize(f.argb.data());
    }
}
BENCHMARK(BM_Peer_LibyuvI420ToARGB1080)->Unit(benchmark::kMillisecond);

// ---- decoding -----------------------------------------------------------------------------------

double g_Now = 0.0;
// Clock handed to the time manager. Time stands still until the benchmark moves g_Now, which lets
// a movie play as fast as it decodes.
double ScriptedNow()
{
    return g_Now;
}
void NoSleep(double) {}

// Used both as the movie's frame rate and as the step of the scripted clock, so that one update
// advances playback by one frame, 0.04 seconds.
constexpr int kFps = 25;

// Ten seconds of moving noise with a stereo tone (one second in smoke runs).
const std::vector<uint8_t>& Movie()
{
    // Encoded once, on the first call. Both decoding benchmarks call this ahead of their timed
    // loops, so the encoding is not measured and both read the same bytes.
    static const std::vector<uint8_t> movie = []
    {
        // Only the presence of the variable counts, not its value. Ten seconds make 250 frames,
        // one second makes 25.
        const int seconds = std::getenv("GANNET_BENCH_SMOKE") ? 1 : 10;
        MovieSpec spec;
        spec.width = 640;
        spec.height = 360;
        spec.fps = kFps;
        spec.frames = seconds * kFps;
        spec.channels = 2;
        spec.rate = 44100;
        spec.audioSeconds = seconds;
        spec.videoBitrate = 800000;
        spec.paint = [](int frame, const MoviePlanes& planes, int width, int height)
        {
            // The remainder is at most 219, which keeps luma within 16 to 235. At x = 639, y = 0
            // in frame 0 it is 639 % 220 = 199, stored as 215.
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x)
                    planes.y[y * planes.yStride + x] = uint8_t(16 + ((x + frame * 3) ^ (y + frame)) % 220);
        };
        return WriteMovie(spec);
    }();
    return movie;
}

// The engine objects that the player needs, built in the constructor body because the order
// matters: the clock is replaced before the time manager exists, and that manager is registered
// before the audio manager is made. The optionals are destroyed in reverse order of declaration.
struct PlayerSetup
{
    PlayerSetup()
    {
        SetMainThreadId(CurrentThreadId());
        // Called for its side effects, the class registration and the device caps that the texture
        // below relies on. It also makes that static finish construction first, so it is destroyed
        // after this one.
        Frame();
        SetTimeManagerClock(&ScriptedNow, &NoSleep);
        time.emplace(MemoryCategory::Default, 0);
        SetManager(kTimeManagerSlot, &*time);
        manager.emplace(MemoryCategory::Default, 0);
        manager->Reset();
        // Set before the manager wakes, so that waking already meets the capture output and the
        // single driver.
        GetAudioEngineTestControls().autoIsCapture = true;
        GetAudioEngineTestControls().driverCount = 1;
        manager->WakeAfterLoad(0);
        clip.emplace(MemoryCategory::Default, 0);
        clip->Reset();
        texture.emplace(MemoryCategory::Default, 0);
        texture->AllocatePixels(640, 360);
    }
    std::optional<TimeManager> time;
    std::optional<AudioManager> manager;
    std::optional<SoundClip> clip;
    std::optional<FrameTexture> texture;
};

void BM_PlayerDecodesMovie(benchmark::State& state)
{
    static PlayerSetup setup;
    const std::vector<uint8_t>& movie = Movie();
    std::vector<uint8_t> drain(0x10000);
    int64_t frames = 0;
    for (auto _ : state)
    {
        OggVideoPlayer player;
        player.SetTexture(&*setup.texture);
        player.SetAudioClip(&*setup.clip);
        player.Open(movie.data(), int32_t(movie.size()));
        SoundChannel* channel = setup.clip->CreateChannel(false, 0, 0);
        // Without a channel the player gets a null handle and the movie is still played.
        player.SetChannel(channel != nullptr ? channel->GetHandle() : nullptr);
        player.Play();
        g_Now = 0.0;
        // The cap ends the round if the player never reports its end. A ten-second movie needs
        // only about 250 updates.
        for (int i = 0; i < 100000 && player.IsPlaying(); ++i)
        {
            player.Update();
            // The engine's stream thread would take the sound as it plays.
            const size_t queued = setup.clip->BufferedStreamBytes();
            setup.clip->TakeStreamBytes(drain.data(), queued);
            g_Now += 1.0 / kFps;
        }
        // Summed over all rounds; kAvgIterations divides by their number, so the counter reads as
        // frames per movie and can be held against the peer's.
        frames += player.GetShownFrameCount();
        if (channel != nullptr)
            channel->Stop();
    }
    state.counters["frames"] = benchmark::Counter(double(frames), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_PlayerDecodesMovie)->Unit(benchmark::kMillisecond);

// The libraries alone: every page in, every packet decoded, every picture
// fetched, every sample converted to 16 bits.
void BM_Peer_BareDecodeLoop(benchmark::State& state)
{
    const std::vector<uint8_t>& movie = Movie();
    std::vector<int16_t> pcm16(8192);
    int64_t frames = 0;
    for (auto _ : state)
    {
        ogg_sync_state sync;
        ogg_sync_init(&sync);
        theora_info ti;
        theora_comment tc;
        theora_state td;
        vorbis_info vi;
        vorbis_comment vc;
        vorbis_dsp_state vd;
        vorbis_block vb;
        theora_info_init(&ti);
        theora_comment_init(&tc);
        vorbis_info_init(&vi);
        vorbis_comment_init(&vc);
        ogg_stream_state video, audio;
        // A serial of -1 means that the stream has not been found yet. The header counts decide
        // whether a packet is a header or data, and at the end which decoders were initialised.
        int videoSerial = -1, audioSerial = -1, videoHeaders = 0, audioHeaders = 0;
        size_t at = 0;
        ogg_page page;
        ogg_packet packet;
        while (at < movie.size())
        {
            const size_t n = std::min<size_t>(4096, movie.size() - at);
            std::memcpy(ogg_sync_buffer(&sync, long(n)), movie.data() + at, n);
            ogg_sync_wrote(&sync, long(n));
            at += n;
            while (ogg_sync_pageout(&sync, &page) > 0)
            {
                const int serial = ogg_page_serialno(&page);
                // The first page of a logical stream carries its identification header. The codec
                // is found by offering that packet to Theora and then to Vorbis.
                if (ogg_page_bos(&page))
                {
                    ogg_stream_state probe;
                    ogg_stream_init(&probe, serial);
                    ogg_stream_pagein(&probe, &page);
                    ogg_stream_packetout(&probe, &packet);
                    if (videoSerial < 0 && theora_decode_header(&ti, &tc, &packet) >= 0)
                        video = probe, videoSerial = serial, videoHeaders = 1;
                    else if (audioSerial < 0 && vorbis_synthesis_headerin(&vi, &vc, &packet) >= 0)
                        audio = probe, audioSerial = serial, audioHeaders = 1;
                    else
                        ogg_stream_clear(&probe);
                    continue;
                }
                if (serial == videoSerial)
                {
                    ogg_stream_pagein(&video, &page);
                    while (ogg_stream_packetout(&video, &packet) > 0)
                    {
                        // Both codecs begin with three header packets. The first was consumed on
                        // the opening page, so two remain, and the decoder can be set up only
                        // after the third.
                        if (videoHeaders < 3)
                        {
                            theora_decode_header(&ti, &tc, &packet);
                            if (++videoHeaders == 3)
                                theora_decode_init(&td, &ti);
                            continue;
                        }
                        if (theora_decode_packetin(&td, &packet) == 0)
                        {
                            yuv_buffer yuv;
                            // Fills in pointers to the decoder's own planes; no pixels are copied.
                            theora_decode_YUVout(&td, &yuv);
                            benchmark::DoNotOptimize(yuv.y);
                            ++frames;
                        }
                    }
                }
                else if (serial == audioSerial)
                {
                    ogg_stream_pagein(&audio, &page);
                    while (ogg_stream_packetout(&audio, &packet) > 0)
                    {
                        if (audioHeaders < 3)
                        {
                            vorbis_synthesis_headerin(&vi, &vc, &packet);
                            if (++audioHeaders == 3)
                            {
                                vorbis_synthesis_init(&vd, &vi);
                                vorbis_block_init(&vd, &vb);
                            }
                            continue;
                        }
                        if (vorbis_synthesis(&vb, &packet) == 0)
                            vorbis_synthesis_blockin(&vd, &vb);
                        float** samples;
                        int count;
                        // Reports the samples ready per channel without consuming them. The read
                        // call at the end of the loop does that; without it the same samples would
                        // come back forever.
                        while ((count = vorbis_synthesis_pcmout(&vd, &samples)) > 0)
                        {
                            // The buffer holds 8192 / 2 = 4096 stereo frames. Anything beyond that
                            // stays in the decoder for the next pass.
                            count = std::min(count, int(pcm16.size()) / vi.channels);
                            int16_t* out = pcm16.data();
                            // Vorbis returns one array per channel; this interleaves them.
                            for (int i = 0; i < count; ++i)
                                for (int c = 0; c < vi.channels; ++c)
                                    *out++ = ConvertVideoSample(samples[c][i]);
                            benchmark::DoNotOptimize(pcm16.data());
                            vorbis_synthesis_read(&vd, count);
                        }
                    }
                }
            }
        }
        // The block and the synthesis state exist only once the third header has been read.
        // Clearing them earlier would work on uninitialised memory.
        if (audioHeaders >= 3)
        {
            vorbis_block_clear(&vb);
            vorbis_dsp_clear(&vd);
        }
        if (audioSerial >= 0)
            ogg_stream_clear(&audio);
        if (videoHeaders >= 3)
            theora_clear(&td);
        if (videoSerial >= 0)
            ogg_stream_clear(&video);
        vorbis_comment_clear(&vc);
        // The synthesis state refers to this info, so it is cleared only after that state.
        vorbis_info_clear(&vi);
        theora_comment_clear(&tc);
        theora_info_clear(&ti);
        ogg_sync_clear(&sync);
    }
    state.counters["frames"] = benchmark::Counter(double(frames), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_Peer_BareDecodeLoop)->Unit(benchmark::kMillisecond);
} // namespace
