// File and memory sounds, decoded by libsndfile through its virtual I/O,
// which reads through the program's file callbacks (or plain POSIX files
// when none are installed).

#include "platform/audio/AudioEngineInternal.h"

#include <sndfile.h>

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

// Whether the Ogg pages at the start of the stream carry the three headers of
// its first Vorbis stream (identification, comment and set-up packets, in
// order). libsndfile's Ogg reader loses memory on a stream that lacks them, so
// such a stream never reaches it. Pages of other streams are passed over; a
// header packet may span pages. Leaves the stream's position at 0.
bool HasVorbisHeaders(FileStream* f)
{
    uint32_t serial = 0;
    bool first = true;
    int headers = 0;           // complete header packets seen
    uint32_t packetBytes = 0;  // bytes of the current packet seen so far
    uint8_t packetHead[7] = {};
    uint32_t page = 0;
    while (headers < 3)
    {
        uint8_t header[27];
        f->position = page;
        if (f->Read(header, sizeof header) != sizeof header || std::memcmp(header, "OggS", 4) != 0 || header[4] != 0)
            break;
        uint32_t pageSerial = 0;
        std::memcpy(&pageSerial, header + 14, 4);
        const uint8_t segmentCount = header[26];
        uint8_t lacing[255];
        if (f->Read(lacing, segmentCount) != segmentCount)
            break;
        uint32_t body = page + 27 + segmentCount;
        uint32_t bodySize = 0;
        for (uint8_t i = 0; i < segmentCount; ++i)
            bodySize += lacing[i];
        if (first)
        {
            // The first page opens the stream and starts its identification packet.
            if ((header[5] & 0x02) == 0)
                break;
            serial = pageSerial;
            first = false;
        }
        if (pageSerial == serial)
        {
            if ((header[5] & 0x01) != (packetBytes != 0 ? 0x01 : 0x00))
                break;  // a continued packet where none was open, or the other way round
            uint32_t at = body;
            for (uint8_t i = 0; i < segmentCount && headers < 3; ++i)
            {
                if (packetBytes < sizeof packetHead)
                {
                    const uint32_t want = std::min<uint32_t>(lacing[i], sizeof packetHead - packetBytes);
                    f->position = at;
                    if (f->Read(packetHead + packetBytes, want) != want)
                    {
                        f->position = 0;
                        return false;
                    }
                }
                packetBytes += lacing[i];
                at += lacing[i];
                if (lacing[i] == 255)
                    continue;
                // A packet ends: it must be the next header in order.
                const uint8_t type = uint8_t(1 + 2 * headers);
                if (packetBytes < sizeof packetHead || packetHead[0] != type ||
                    std::memcmp(packetHead + 1, "vorbis", 6) != 0)
                {
                    f->position = 0;
                    return false;
                }
                ++headers;
                packetBytes = 0;
            }
        }
        if (uint64_t(body) + bodySize > f->size)
            break;
        page = body + bodySize;
    }
    f->position = 0;
    return headers == 3;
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
        f->open = s->fileOpen != nullptr ? s->fileOpen : PosixOpen;
        f->close = s->fileClose != nullptr ? s->fileClose : PosixClose;
        f->read = s->fileRead != nullptr ? s->fileRead : PosixRead;
        f->seek = s->fileSeek != nullptr ? s->fileSeek : PosixSeek;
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
