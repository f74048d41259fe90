#pragma once

#include "math/Hash128.h"

#include <cstdint>

// A package that arrives as a byte stream while it downloads, stored and then
// loadable like any other. The loading side makes them (the factory it
// installs at start-up); without a factory no stream is made.
class PackageStream
{
public:
    // False once the stream failed (later bytes are refused); the end flag
    // finishes the package with the bytes given.
    virtual bool Feed(const void* bytes, uint64_t count, bool end) = 0;
    // The package's whole size once its header was read, else 0.
    virtual uint64_t GetWantedSize() const = 0;
    // Ends the stream (an unfinished package is dropped) and frees it.
    virtual void Close() = 0;

protected:
    virtual ~PackageStream() = default;
};

// The flag asks for the package to be kept in the disk cache (under the URL
// and hash); the extra word is the download's own.
using PackageStreamFactory = PackageStream* (*)(const char* url, const Hash128& hash, uint32_t crc, int32_t flag,
                                                uintptr_t extraWord);
void SetPackageStreamFactory(PackageStreamFactory factory);
// Null without a factory or when the stream cannot start.
PackageStream* CreatePackageStream(const char* url, const Hash128& hash, uint32_t crc, int32_t flag,
                                   uintptr_t extraWord);
