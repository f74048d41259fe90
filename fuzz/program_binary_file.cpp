// The program binary cache's readers over arbitrary files: the input is
// written as a cache file and as a folder's signature file, then read back.
#include "FuzzSupport.h"

#include "gfx/opengl/GLProgramBinaryCache.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace
{

// A folder of this process, removed when it ends.
struct Scratch
{
    std::string folder;
    Scratch()
    {
        char pattern[] = "/tmp/gannet_fuzz_binariesXXXXXX";
        const char* made = mkdtemp(pattern);
        folder = made ? std::string(made) + "/" : std::string();
    }
    ~Scratch()
    {
        if (folder.empty())
            return;
        unlink((folder + "entry").c_str());
        unlink((folder + kProgramCacheSignatureFileName).c_str());
        rmdir(folder.c_str());
    }
};

const std::string& Folder()
{
    static Scratch scratch;
    return scratch.folder;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QuietFuzzLog();
    const std::string folder = Folder();
    if (folder.empty())
        return 0;
    for (const char* name : {"entry", kProgramCacheSignatureFileName})
    {
        FILE* file = std::fopen((folder + name).c_str(), "wb");
        if (!file)
            return 0;
        if (size)
            std::fwrite(data, 1, size, file);
        std::fclose(file);
    }
    ProgramBinaryImage image;
    const bool read = ReadProgramBinaryFile((folder + "entry").c_str(), image);
    FUZZ_CHECK(read == (size >= 4));
    if (read)
    {
        FUZZ_CHECK(size_t(image.length) == size - 4);
        FUZZ_CHECK((image.binary != nullptr) == (size > 4));
    }
    const ProgramCacheSignature signature = ReadProgramCacheSignature(String(folder.c_str()));
    if (size != kProgramCacheSignatureSize)
        FUZZ_CHECK(signature.version == 0);
    return 0;
}
