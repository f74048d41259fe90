// File and memory sounds, decoded by libsndfile through its virtual I/O,
// which reads through the sound's own file callbacks when its open record
// has them, else the program's (or plain POSIX files when none are
// installed).

#include "platform/audio/AudioEngineInternal.h"

#include <ogg/ogg.h>
#include <sndfile.h>
#include <vorbis/codec.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace
{
AudioResult PosixOpen(const char* name, int32_t, uint32_t* fileSize, void** handle, void**)
{
    int fd = ::open(name, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return kAudioErrFileNotFound;
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > 0xFFFFFFFFLL)
    {
        ::close(fd);
        return kAudioErrFileBad;
    }
    *fileSize = static_cast<uint32_t>(info.st_size);
    *handle = reinterpret_cast<void*>(static_cast<intptr_t>(fd) + 1);
    return kAudioOk;
}
int Fd(void* handle) { return static_cast<int>(reinterpret_cast<intptr_t>(handle) - 1); }
AudioResult PosixClose(void* handle, void*)
{
    return ::close(Fd(handle)) == 0 ? kAudioOk : kAudioErrFileBad;
}
AudioResult PosixRead(void* handle, void* buffer, uint32_t size, uint32_t* bytesRead, void*)
{
    uint32_t done = 0;
    while (done < size)
    {
        ssize_t n = ::read(Fd(handle), static_cast<uint8_t*>(buffer) + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return kAudioErrFileBad;
        if (n == 0)
            break;
        done += static_cast<uint32_t>(n);
    }
    *bytesRead = done;
    return done < size ? kAudioErrFileEndOfFile : kAudioOk;
}
AudioResult PosixSeek(void* handle, uint32_t position, void*)
{
    return ::lseek(Fd(handle), position, SEEK_SET) < 0 ? kAudioErrFileCouldNotSeek : kAudioOk;
}
} // namespace

// The byte source of one sound: a window [offset, offset + size) of a file
// or of memory.
struct FileStream
{
    SystemImpl* system = nullptr;
    const uint8_t* memory = nullptr;
    AudioFileOpenCallback open = nullptr;
    AudioFileCloseCallback close = nullptr;
    AudioFileReadCallback read = nullptr;
    AudioFileSeekCallback seek = nullptr;
    void* handle = nullptr;
    void* userData = nullptr;
    bool opened = false;
    uint32_t offset = 0;
    uint32_t size = 0;
    uint32_t position = 0;     // within the window
    uint32_t filePosition = 0xFFFFFFFF;
    AudioResult error = kAudioOk;
    SNDFILE* file = nullptr;
    EngineVector<uint8_t, kAudioMemoryStreamFile> buffer;

    ~FileStream()
    {
        if (file != nullptr)
            sf_close(file);
        if (opened)
            close(handle, userData);
    }

    // Reads up to count bytes at the current position; answers the bytes read.
    uint32_t Read(void* out, uint32_t count)
    {
        count = std::min(count, size - std::min(size, position));
        if (count == 0)
            return 0;
        if (memory != nullptr)
        {
            std::memcpy(out, memory + offset + position, count);
            position += count;
            return count;
        }
        if (filePosition != offset + position)
        {
            if (seek(handle, offset + position, userData) != kAudioOk)
            {
                error = kAudioErrFileCouldNotSeek;
                return 0;
            }
            filePosition = offset + position;
        }
        // Through the stream's own file buffer, so that its memory is the
        // engine's stream-file memory.
        uint32_t done = 0;
        while (done < count)
        {
            uint32_t chunk = std::min<uint32_t>(count - done, static_cast<uint32_t>(buffer.size()));
            uint32_t got = 0;
            AudioResult result = read(handle, buffer.data(), chunk, &got, userData);
            got = std::min(got, chunk);
            std::memcpy(static_cast<uint8_t*>(out) + done, buffer.data(), got);
            done += got;
            filePosition += got;
            if (result != kAudioOk || got < chunk)
            {
                if (result != kAudioOk && result != kAudioErrFileEndOfFile)
                    error = result;
                break;
            }
        }
        position += done;
        return done;
    }
};

namespace
{
sf_count_t VioLength(void* user) { return static_cast<FileStream*>(user)->size; }
sf_count_t VioSeek(sf_count_t offset, int whence, void* user)
{
    FileStream* f = static_cast<FileStream*>(user);
    sf_count_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? f->position : f->size;
    sf_count_t target = base + offset;
    if (target < 0 || target > f->size)
        return -1;
    f->position = static_cast<uint32_t>(target);
    return target;
}
sf_count_t VioRead(void* out, sf_count_t count, void* user)
{
    FileStream* f = static_cast<FileStream*>(user);
    return f->Read(out, static_cast<uint32_t>(std::min<sf_count_t>(count, 0x7FFFFFFF)));
}
sf_count_t VioWrite(const void*, sf_count_t, void*) { return 0; }
sf_count_t VioTell(void* user) { return static_cast<FileStream*>(user)->position; }

SF_VIRTUAL_IO g_vio = {VioLength, VioSeek, VioRead, VioWrite, VioTell};

int32_t ChannelsOf(const SF_INFO& info) { return info.channels; }

// Whether the stream's first Vorbis stream begins with its three headers
// (identification, comment and set-up packets) that libvorbis accepts, read
// through libogg as libsndfile reads them. libsndfile's Ogg reader loses
// memory on a stream whose headers it cannot read, so such a stream never
// reaches it. A damaged header page counts as a missing header. Leaves the
// stream's position at 0.
bool HasVorbisHeaders(FileStream* f)
{
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    ogg_stream_state stream;
    bool streamStarted = false;
    vorbis_info info;
    vorbis_comment comment;
    vorbis_info_init(&info);
    vorbis_comment_init(&comment);
    int headers = 0;
    bool damaged = false;
    f->position = 0;
    while (headers < 3 && !damaged)
    {
        ogg_page page;
        const int pageResult = ogg_sync_pageout(&sync, &page);
        if (pageResult == 0)
        {
            constexpr uint32_t kChunk = 4096;
            char* buffer = ogg_sync_buffer(&sync, kChunk);
            const uint32_t got = buffer != nullptr ? f->Read(buffer, kChunk) : 0;
            if (got == 0 || ogg_sync_wrote(&sync, long(got)) != 0)
                break;
            continue;
        }
        if (pageResult < 0)
        {
            damaged = true;
            break;
        }
        if (!streamStarted)
        {
            if (!ogg_page_bos(&page) || ogg_stream_init(&stream, ogg_page_serialno(&page)) != 0)
                break;
            streamStarted = true;
        }
        if (ogg_page_serialno(&page) != stream.serialno)
            continue;
        if (ogg_stream_pagein(&stream, &page) != 0)
            break;
        while (headers < 3)
        {
            ogg_packet packet;
            const int packetResult = ogg_stream_packetout(&stream, &packet);
            if (packetResult == 0)
                break;
            if (packetResult < 0 || vorbis_synthesis_headerin(&info, &comment, &packet) != 0)
            {
                damaged = true;
                break;
            }
            ++headers;
        }
    }
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
    if (streamStarted)
        ogg_stream_clear(&stream);
    ogg_sync_clear(&sync);
    f->position = 0;
    return headers == 3 && !damaged;
}
} // namespace

int32_t DetectSoundType(const uint8_t* b, size_t n)
{
    if (n >= 12 && std::memcmp(b, "RIFF", 4) == 0 && std::memcmp(b + 8, "WAVE", 4) == 0)
        return kAudioSoundTypeWav;
    if (n >= 12 && std::memcmp(b, "FORM", 4) == 0 &&
        (std::memcmp(b + 8, "AIFF", 4) == 0 || std::memcmp(b + 8, "AIFC", 4) == 0))
        return kAudioSoundTypeAiff;
    if (n >= 4 && std::memcmp(b, "fLaC", 4) == 0)
        return kAudioSoundTypeFlac;
    if (n >= 36 && std::memcmp(b, "OggS", 4) == 0)
    {
        if (std::memcmp(b + 28, "OpusHead", 8) == 0)
            return kAudioSoundTypeOggOpus;
        if (std::memcmp(b + 29, "vorbis", 6) == 0)
            return kAudioSoundTypeOggVorbis;
        return kAudioSoundTypeUnknown;
    }
    if (n >= 3 && std::memcmp(b, "ID3", 3) == 0)
        return kAudioSoundTypeMpeg;
    if (n >= 2 && b[0] == 0xFF && (b[1] & 0xE0) == 0xE0)
        return kAudioSoundTypeMpeg;
    return kAudioSoundTypeUnknown;
}

AudioResult OpenDecodedSound(SystemImpl* s, SoundImpl* sound, const char* nameOrData, uint32_t mode,
                             const AudioCreateSoundInfo* info)
{
    if (nameOrData == nullptr)
        return kAudioErrInvalidParam;
    FileStream* f = EngineNew<FileStream>();
    if (f == nullptr)
        return kAudioErrMemory;
    f->system = s;
    uint32_t whole = 0;
    if ((mode & kAudioModeOpenMemory) != 0)
    {
        f->memory = reinterpret_cast<const uint8_t*>(nameOrData);
        whole = info->length;
        f->close = [](void*, void*) { return kAudioOk; };
    }
    else
    {
        if (info->fileOpen != nullptr)
        {
            // The sound's own callbacks, all four of them: the name is theirs.
            if (info->fileClose == nullptr || info->fileRead == nullptr || info->fileSeek == nullptr)
            {
                EngineDelete(f);
                return kAudioErrInvalidParam;
            }
            f->open = info->fileOpen;
            f->close = info->fileClose;
            f->read = info->fileRead;
            f->seek = info->fileSeek;
        }
        else
        {
            f->open = s->fileOpen != nullptr ? s->fileOpen : PosixOpen;
            f->close = s->fileClose != nullptr ? s->fileClose : PosixClose;
            f->read = s->fileRead != nullptr ? s->fileRead : PosixRead;
            f->seek = s->fileSeek != nullptr ? s->fileSeek : PosixSeek;
        }
        AudioResult result = f->open(nameOrData, 0, &whole, &f->handle, &f->userData);
        if (result != kAudioOk)
        {
            f->close = nullptr;
            EngineDelete(f);
            return result == kAudioErrFileEndOfFile ? kAudioErrFileBad : result;
        }
        f->opened = true;
        f->buffer.resize(std::clamp<uint32_t>(s->streamBufferSize, 2048, 65536));
    }
    if (info->fileOffset > whole)
    {
        EngineDelete(f);
        return kAudioErrFileBad;
    }
    f->offset = info->fileOffset;
    f->size = whole - info->fileOffset;
    if (info->fileSize != 0)
        f->size = std::min(f->size, info->fileSize);

    if ((mode & kAudioModeOpenRaw) != 0)
    {
        // Headerless PCM of the given format.
        int32_t bytes = FormatBytes(info->format);
        if (bytes == 0 || info->channels < 1 || info->channels > 16 || info->defaultFrequency <= 0)
        {
            EngineDelete(f);
            return kAudioErrInvalidParam;
        }
        uint64_t frames = f->size / (static_cast<uint32_t>(bytes) * info->channels);
        EngineVector<uint8_t, kAudioMemoryStreamDecode> raw(frames * bytes * info->channels);
        uint32_t got = f->Read(raw.data(), static_cast<uint32_t>(raw.size()));
        frames = got / (static_cast<uint32_t>(bytes) * info->channels);
        sound->samples.resize(frames * info->channels);
        ConvertPcm(raw.data(), sound->samples.data(), frames * info->channels, info->format);
        sound->type = kAudioSoundTypeRaw;
        sound->sourceFormat = info->format;
        sound->channels = info->channels;
        sound->frequency = static_cast<float>(info->defaultFrequency);
        sound->lengthFrames = frames;
        sound->stream = false;
        EngineDelete(f);
        return kAudioOk;
    }

    uint8_t head[64] = {};
    uint32_t headBytes = f->Read(head, sizeof head);
    f->position = 0;
    if (f->error != kAudioOk)
    {
        AudioResult error = f->error;
        EngineDelete(f);
        return error;
    }
    int32_t type = DetectSoundType(head, headBytes);
    if (type == kAudioSoundTypeUnknown || (info->suggestedType != kAudioSoundTypeUnknown && info->suggestedType != type))
    {
        EngineDelete(f);
        return kAudioErrFormat;
    }
    if (type == kAudioSoundTypeOggVorbis && !HasVorbisHeaders(f))
    {
        AudioResult error = f->error != kAudioOk ? f->error : kAudioErrFileBad;
        EngineDelete(f);
        return error;
    }
    SF_INFO sfInfo{};
    f->file = sf_open_virtual(&g_vio, SFM_READ, &sfInfo, f);
    if (f->file == nullptr || sfInfo.channels < 1 || sfInfo.channels > 16 || sfInfo.samplerate <= 0)
    {
        AudioResult error = f->error != kAudioOk ? f->error : kAudioErrFormat;
        EngineDelete(f);
        return error;
    }
    sound->type = type;
    sound->channels = ChannelsOf(sfInfo);
    sound->frequency = static_cast<float>(sfInfo.samplerate);
    sound->lengthFrames = sfInfo.frames > 0 && sfInfo.frames < (1LL << 40) ? static_cast<uint64_t>(sfInfo.frames) : 0;
    if (sound->stream)
    {
        sound->file = f;
        sound->decodeFrames = info->decodeBufferSize != 0 ? info->decodeBufferSize : 4096;
        return kAudioOk;
    }
    // A sample decodes whole now; a length that libsndfile does not know is read
    // until the data ends.
    uint64_t frames = 0;
    float chunk[4096];
    const sf_count_t chunkFrames = static_cast<sf_count_t>(4096 / sound->channels);
    for (;;)
    {
        sf_count_t got = sf_readf_float(f->file, chunk, chunkFrames);
        if (got <= 0)
            break;
        sound->samples.insert(sound->samples.end(), chunk, chunk + got * sound->channels);
        frames += static_cast<uint64_t>(got);
    }
    sound->lengthFrames = frames;
    AudioResult error = f->error;
    EngineDelete(f);
    if (error != kAudioOk)
        return error;
    return frames == 0 ? kAudioErrFormat : kAudioOk;
}

uint64_t ReadFileStream(SoundImpl* sound, float* out, uint64_t frames)
{
    FileStream* f = sound->file;
    if (f == nullptr || f->file == nullptr)
        return 0;
    sf_count_t got = sf_readf_float(f->file, out, static_cast<sf_count_t>(frames));
    return got > 0 ? static_cast<uint64_t>(got) : 0;
}

AudioResult SeekFileStream(SoundImpl* sound, uint64_t frame)
{
    FileStream* f = sound->file;
    if (f == nullptr || f->file == nullptr)
        return kAudioErrInvalidHandle;
    return sf_seek(f->file, static_cast<sf_count_t>(frame), SEEK_SET) < 0 ? kAudioErrFileCouldNotSeek : kAudioOk;
}

void CloseFileStream(SoundImpl* sound)
{
    EngineDelete(sound->file);
    sound->file = nullptr;
}
