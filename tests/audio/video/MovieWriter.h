/*
 * WriteMovie turns a MovieSpec into the bytes of one Ogg file in memory. Each track pairs an
 * encoder with its own Ogg stream: Begin sets both up and produces the header packets, and End
 * frees them. The output starts with the first page of each stream, goes on with the remaining
 * headers, and ends with the data pages. Those are collected for video and then for audio, each
 * with a time, and sorted so that the two interleave.
 */
#pragma once

// Writes small Ogg movies with libtheora's and libvorbis's encoders: a
// Theora stream whose frames a callback paints, a Vorbis stream of a sine
// tone, or both, with optional duration comments and a few deliberate faults.

#include <ogg/ogg.h>
#include <theora/theoraenc.h>
#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

// The buffers being painted, valid only during the paint call. The chroma planes have half the
// width and height. Strides are those of the padded frame: a movie 20 wide has a yStride of 32 and
// a uvStride of 16, so rows must be stepped by stride and not by width.
struct MoviePlanes
{
    uint8_t* y;
    uint8_t* u;
    uint8_t* v;
    int yStride;
    int uvStride;
};

// Video is written only when width and height are both above 0, audio only when channels is. With
// the defaults neither is, and WriteMovie returns no bytes.
struct MovieSpec
{
    int width = 0;   // 0: no video
    int height = 0;
    int fps = 10;
    int frames = 0;
    int channels = 0;   // 0: no audio
    int rate = 22050;
    double audioSeconds = 0.0;
    int videoBitrate = 0;   // 0: quality mode
    std::string theoraComment;   // "TAG=value" or empty
    std::string vorbisComment;
    // Paints frame n; the default is grey levels rising frame by frame.
    std::function<void(int frame, const MoviePlanes& planes, int width, int height)> paint;
    // A further beginning-of-stream page of an unknown codec carrying this
    // many packets (0: none), written after the movie's own.
    int foreignPackets = 0;
    // A second Theora stream, which players ignore.
    bool secondTheora = false;
    // The Theora comment header is spoiled (page checksum kept right).
    bool badTheoraHeader = false;
};

namespace movie_detail
{
// A finished data page waiting to be sorted. The order counter runs on from the video pages to the
// audio pages, so on equal times video comes first.
struct TimedPage
{
    double time;
    int order;
    std::vector<uint8_t> bytes;
};

inline void Append(std::vector<uint8_t>& out, const ogg_page& page)
{
    out.insert(out.end(), page.header, page.header + page.header_len);
    out.insert(out.end(), page.body, page.body + page.body_len);
}

// An ogg_page only points into memory of its stream, which later calls reuse, so a page kept for
// sorting has to be copied.
inline std::vector<uint8_t> PageBytes(const ogg_page& page)
{
    std::vector<uint8_t> bytes;
    Append(bytes, page);
    return bytes;
}

struct TheoraTrack
{
    th_enc_ctx* encoder = nullptr;
    ogg_stream_state stream;
    std::vector<ogg_packet> headers;
    std::vector<std::vector<uint8_t>> headerBytes;

    void Begin(const MovieSpec& spec, int serial, bool withComment)
    {
        th_info info;
        th_info_init(&info);
        // Theora codes whole blocks of 16 pixels, so the size is rounded up: 20 becomes 32 and 16
        // stays 16. The picture size keeps the real dimensions, and players crop to it.
        info.frame_width = uint32_t((spec.width + 15) & ~15);
        info.frame_height = uint32_t((spec.height + 15) & ~15);
        info.pic_width = uint32_t(spec.width);
        info.pic_height = uint32_t(spec.height);
        info.pic_x = 0;
        info.pic_y = 0;
        info.fps_numerator = uint32_t(spec.fps);
        info.fps_denominator = 1;
        info.aspect_numerator = 1;
        info.aspect_denominator = 1;
        info.colorspace = TH_CS_UNSPECIFIED;
        info.pixel_fmt = TH_PF_420;
        info.target_bitrate = spec.videoBitrate;
        // A bitrate of 0 selects constant quality, for which 63 is the top of Theora's scale.
        info.quality = spec.videoBitrate != 0 ? 0 : 63;
        // Leaves 6 bits of the granule position for counting frames since the last keyframe, so
        // keyframes are at most 64 frames apart.
        info.keyframe_granule_shift = 6;
        encoder = th_encode_alloc(&info);
        th_info_clear(&info);
        ogg_stream_init(&stream, serial);
        th_comment comment;
        th_comment_init(&comment);
        if (withComment && !spec.theoraComment.empty())
            th_comment_add(&comment, const_cast<char*>(spec.theoraComment.c_str()));
        ogg_packet packet;
        while (th_encode_flushheader(encoder, &comment, &packet) > 0)
        {
            // The packet's memory belongs to the encoder and is only good until the next call, so
            // the bytes are copied.
            headerBytes.emplace_back(packet.packet, packet.packet + packet.bytes);
            headers.push_back(packet);
        }
        th_comment_clear(&comment);
        // Points the packets at the copies. A later change to headerBytes therefore changes the
        // packet too, which is how WriteMovie spoils a header.
        for (size_t i = 0; i < headers.size(); ++i)
            headers[i].packet = headerBytes[i].data();
    }
    void End()
    {
        th_encode_free(encoder);
        ogg_stream_clear(&stream);
    }
};

// The dsp state keeps a pointer to info and the block one to dsp, so this object must not be
// copied or moved between Begin and End.
struct VorbisTrack
{
    vorbis_info info;
    vorbis_comment comment;
    vorbis_dsp_state dsp;
    vorbis_block block;
    ogg_stream_state stream;
    ogg_packet headers[3];

    void Begin(const MovieSpec& spec, int serial)
    {
        vorbis_info_init(&info);
        vorbis_encode_init_vbr(&info, spec.channels, spec.rate, 0.3f);
        vorbis_comment_init(&comment);
        if (!spec.vorbisComment.empty())
            vorbis_comment_add(&comment, spec.vorbisComment.c_str());
        vorbis_analysis_init(&dsp, &info);
        vorbis_block_init(&dsp, &block);
        ogg_stream_init(&stream, serial);
        // The three header packets point into memory of the dsp state and stay usable until it is
        // cleared.
        vorbis_analysis_headerout(&dsp, &comment, &headers[0], &headers[1], &headers[2]);
    }
    // Frees in the reverse order of their dependence: block before dsp, and info last.
    void End()
    {
        ogg_stream_clear(&stream);
        vorbis_block_clear(&block);
        vorbis_dsp_clear(&dsp);
        vorbis_comment_clear(&comment);
        vorbis_info_clear(&info);
    }
};
} // namespace movie_detail

inline std::vector<uint8_t> WriteMovie(const MovieSpec& spec)
{
    using namespace movie_detail;
    std::vector<uint8_t> out;
    ogg_page page;
    const bool video = spec.width > 0 && spec.height > 0;
    const bool audio = spec.channels > 0;
    // The tracks' Ogg streams are uninitialised until Begin, so each later use, End included,
    // repeats the condition under which Begin was called.
    TheoraTrack theora, second;
    VorbisTrack vorbis;
    // The serial numbers 1, 2, 7 and 9 must differ, because Ogg tells the streams in a file apart
    // by them alone.
    if (video)
        theora.Begin(spec, 1, true);
    if (video && spec.secondTheora)
        second.Begin(spec, 7, false);
    if (audio)
        vorbis.Begin(spec, 2);
    // Packet 1 is the comment header, and its first byte names the packet type. It is altered
    // before the packet enters the stream, so the page checksum is computed over the altered byte.
    if (video && spec.badTheoraHeader)
        theora.headerBytes[1][0] = 0x83;

    // Beginning-of-stream pages first, one packet each.
    if (video)
    {
        ogg_stream_packetin(&theora.stream, &theora.headers[0]);
        // Flushing forces out a page even though the packet does not fill one, so the first packet
        // gets a page of its own.
        while (ogg_stream_flush(&theora.stream, &page) > 0)
            Append(out, page);
    }
    if (video && spec.secondTheora)
    {
        ogg_stream_packetin(&second.stream, &second.headers[0]);
        while (ogg_stream_flush(&second.stream, &page) > 0)
            Append(out, page);
    }
    if (audio)
    {
        ogg_stream_packetin(&vorbis.stream, &vorbis.headers[0]);
        while (ogg_stream_flush(&vorbis.stream, &page) > 0)
            Append(out, page);
    }
    if (spec.foreignPackets > 0)
    {
        ogg_stream_state foreign;
        ogg_stream_init(&foreign, 9);
        for (int i = 0; i < spec.foreignPackets; ++i)
        {
            uint8_t body[8] = {'f', 'o', 'r', 'e', 'i', 'g', 'n', uint8_t(i)};
            ogg_packet packet = {};
            packet.packet = body;
            packet.bytes = 8;
            packet.b_o_s = i == 0;
            packet.packetno = i;
            // The stream copies the packet, so body can be a local array. Its last byte is the
            // packet index, which wraps after 255.
            ogg_stream_packetin(&foreign, &packet);
        }
        while (ogg_stream_flush(&foreign, &page) > 0)
            Append(out, page);
        ogg_stream_clear(&foreign);
    }
    // The other header packets, then a page break before the data.
    if (video)
    {
        for (size_t i = 1; i < theora.headers.size(); ++i)
            ogg_stream_packetin(&theora.stream, &theora.headers[i]);
        while (ogg_stream_flush(&theora.stream, &page) > 0)
            Append(out, page);
    }
    if (video && spec.secondTheora)
    {
        // This stream gets its headers and no frames.
        for (size_t i = 1; i < second.headers.size(); ++i)
            ogg_stream_packetin(&second.stream, &second.headers[i]);
        while (ogg_stream_flush(&second.stream, &page) > 0)
            Append(out, page);
    }
    if (audio)
    {
        ogg_stream_packetin(&vorbis.stream, &vorbis.headers[1]);
        ogg_stream_packetin(&vorbis.stream, &vorbis.headers[2]);
        while (ogg_stream_flush(&vorbis.stream, &page) > 0)
            Append(out, page);
    }

    std::vector<TimedPage> pages;
    int order = 0;
    if (video)
    {
        // Must round just as TheoraTrack::Begin does, since the encoder refuses planes whose size
        // differs from its frame. For 32 by 16 each chroma plane has 16 * 8 = 128 bytes.
        const int fw = (spec.width + 15) & ~15, fh = (spec.height + 15) & ~15;
        std::vector<uint8_t> y(size_t(fw) * fh), u(size_t(fw / 2) * (fh / 2)), v(u.size());
        double lastTime = 0.0;
        for (int f = 0; f < spec.frames; ++f)
        {
            // Each frame starts black, so a painter need only touch what it wants and the padding
            // holds known values.
            std::fill(y.begin(), y.end(), uint8_t(16));
            std::fill(u.begin(), u.end(), uint8_t(128));
            std::fill(v.begin(), v.end(), uint8_t(128));
            const MoviePlanes planes{y.data(), u.data(), v.data(), fw, fw / 2};
            // Without a painter the luma rises by 20 a frame: 16, 36 and so on up to 216 at frame
            // 10, then 16 again at frame 11.
            if (spec.paint)
                spec.paint(f, planes, spec.width, spec.height);
            else
                std::fill(y.begin(), y.end(), uint8_t(16 + (f * 20) % 220));
            th_ycbcr_buffer buffer;
            buffer[0] = {fw, fh, fw, y.data()};
            buffer[1] = {fw / 2, fh / 2, fw / 2, u.data()};
            buffer[2] = {fw / 2, fh / 2, fw / 2, v.data()};
            th_encode_ycbcr_in(theora.encoder, buffer);
            ogg_packet packet;
            // The flag marks the last frame's packet as the end of the stream.
            while (th_encode_packetout(theora.encoder, f == spec.frames - 1, &packet) > 0)
                ogg_stream_packetin(&theora.stream, &packet);
            // Only full pages come out here; what is left is flushed after the last frame.
            while (ogg_stream_pageout(&theora.stream, &page) > 0)
            {
                const ogg_int64_t granule = ogg_page_granulepos(&page);
                // A granule position of -1 means that no packet ends on this page. It then keeps
                // the time of the page before it and stays in place by its order.
                if (granule >= 0)
                    lastTime = th_granule_time(theora.encoder, granule);
                pages.push_back({lastTime, order++, PageBytes(page)});
            }
        }
        while (ogg_stream_flush(&theora.stream, &page) > 0)
        {
            const ogg_int64_t granule = ogg_page_granulepos(&page);
            if (granule >= 0)
                lastTime = th_granule_time(theora.encoder, granule);
            pages.push_back({lastTime, order++, PageBytes(page)});
        }
    }
    if (audio)
    {
        // Fractions of a sample are dropped: 0.5 seconds at 22050 gives 11025 samples, fed as ten
        // blocks of 1024 and one of 785.
        const long total = long(spec.audioSeconds * spec.rate);
        long written = 0;
        double lastTime = 0.0;
        // Moves whatever the encoder has ready through blocks, packets and pages. Without flush a
        // partly filled page waits for more data.
        auto drain = [&](bool flush)
        {
            while (vorbis_analysis_blockout(&vorbis.dsp, &vorbis.block) == 1)
            {
                vorbis_analysis(&vorbis.block, nullptr);
                vorbis_bitrate_addblock(&vorbis.block);
                ogg_packet packet;
                while (vorbis_bitrate_flushpacket(&vorbis.dsp, &packet))
                    ogg_stream_packetin(&vorbis.stream, &packet);
            }
            while (flush ? ogg_stream_flush(&vorbis.stream, &page) > 0 : ogg_stream_pageout(&vorbis.stream, &page) > 0)
            {
                const ogg_int64_t granule = ogg_page_granulepos(&page);
                if (granule >= 0)
                    lastTime = vorbis_granule_time(&vorbis.dsp, granule);
                pages.push_back({lastTime, order++, PageBytes(page)});
            }
        };
        while (written < total)
        {
            const int n = int(std::min<long>(1024, total - written));
            float** buffer = vorbis_analysis_buffer(&vorbis.dsp, n);
            for (int i = 0; i < n; ++i)
                for (int c = 0; c < spec.channels; ++c)
                    buffer[c][i] = 0.5f * std::sin(float(written + i) * 0.05f * float(c + 1));
            vorbis_analysis_wrote(&vorbis.dsp, n);
            written += n;
            drain(false);
        }
        // A count of 0 tells the encoder that the input has ended, so the final drain gets the
        // last blocks and the end-of-stream mark.
        vorbis_analysis_wrote(&vorbis.dsp, 0);
        drain(true);
    }
    // Times within a track do not fall, and order settles ties, so each stream's pages stay in
    // sequence.
    std::stable_sort(pages.begin(), pages.end(), [](const TimedPage& a, const TimedPage& b)
                     { return a.time < b.time || (a.time == b.time && a.order < b.order); });
    for (const TimedPage& p : pages)
        out.insert(out.end(), p.bytes.begin(), p.bytes.end());
    if (video)
        theora.End();
    if (video && spec.secondTheora)
        second.End();
    if (audio)
        vorbis.End();
    return out;
}
