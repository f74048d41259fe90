// Package archives from untrusted bytes: the archive opened from memory (header,
// block-info section, directory), its nodes and a few ranges read through the
// block cache, and the same bytes fed to the streaming decoder in pieces.
#include "FuzzSupport.h"

#include "files/PackageArchiveFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QuietFuzzLog();
    return FuzzPackageArchive(data, size);
}
