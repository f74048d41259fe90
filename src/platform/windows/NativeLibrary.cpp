#include "platform/windows/NativeLibrary.h"

#include "platform/windows/NativeFiles.h"


#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace
{

bool ReadFully(int file, void* buffer, size_t size, uint64_t offset)
{
    auto* bytes = static_cast<uint8_t*>(buffer);
    while (size > 0)
    {
        const ssize_t got = pread(file, bytes, size, off_t(offset));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        bytes += got;
        size -= size_t(got);
        offset += uint64_t(got);
    }
    return true;
}

// The loader maps every loadable segment's file range without looking at the
// file's size; touching a page past the end of a file cut short raises SIGBUS
// inside dlopen. So the headers are read first and a segment that does not lie
// inside the file refuses the library. Files that are not 64-bit ELF objects
// are left to the loader, which refuses them by their header alone.
bool CheckLoadableSegments(const char* path, String& error)
{
    char text[256];
    const int file = open(path, O_RDONLY | O_CLOEXEC);
    if (file < 0)
    {
        std::snprintf(text, sizeof text, "cannot be opened: %s", NativeErrorText(errno).c_str());
        error = text;
        return false;
    }
    struct stat info;
    bool ok = fstat(file, &info) == 0;
    if (!ok)
        std::snprintf(text, sizeof text, "cannot be examined: %s", NativeErrorText(errno).c_str());
    const uint64_t size = ok ? uint64_t(info.st_size) : 0;
    Elf64_Ehdr header;
    std::memset(&header, 0, sizeof header);
    if (ok && size >= EI_NIDENT && !ReadFully(file, header.e_ident, EI_NIDENT, 0))
    {
        ok = false;
        std::snprintf(text, sizeof text, "cannot be read");
    }
    const bool elf64 = ok && size >= EI_NIDENT && std::memcmp(header.e_ident, ELFMAG, SELFMAG) == 0 &&
                       header.e_ident[EI_CLASS] == ELFCLASS64;
    if (elf64)
    {
        if (size < sizeof header || !ReadFully(file, &header, sizeof header, 0))
        {
            ok = false;
            std::snprintf(text, sizeof text, "is cut short: its %zu-byte ELF header does not fit the %" PRIu64
                          "-byte file", sizeof header, size);
        }
        else if (header.e_phnum > 0 && header.e_phentsize != sizeof(Elf64_Phdr))
        {
            ok = false;
            std::snprintf(text, sizeof text, "is damaged: its program headers are %u bytes each, not %zu",
                          unsigned(header.e_phentsize), sizeof(Elf64_Phdr));
        }
        else if (header.e_phoff > size || uint64_t(header.e_phnum) * sizeof(Elf64_Phdr) > size - header.e_phoff)
        {
            ok = false;
            std::snprintf(text, sizeof text, "is cut short: its %u program headers at offset %" PRIu64
                          " lie past the end of the %" PRIu64 "-byte file", unsigned(header.e_phnum),
                          uint64_t(header.e_phoff), size);
        }
        for (uint32_t i = 0; ok && i < header.e_phnum; ++i)
        {
            Elf64_Phdr segment;
            if (!ReadFully(file, &segment, sizeof segment, header.e_phoff + uint64_t(i) * sizeof segment))
            {
                ok = false;
                std::snprintf(text, sizeof text, "cannot be read");
                break;
            }
            if (segment.p_type != PT_LOAD)
                continue;
            if (segment.p_offset > size || segment.p_filesz > size - segment.p_offset)
            {
                ok = false;
                std::snprintf(text, sizeof text, "is cut short: its loadable segment %u needs the file's bytes up "
                              "to %" PRIu64 ", the file has %" PRIu64, i,
                              uint64_t(segment.p_offset) + uint64_t(segment.p_filesz), size);
            }
        }
    }
    close(file);
    if (!ok)
        error = text;
    return ok;
}

} // namespace

void* LoadNativeLibrary(const char* path, String& error)
{
    error.clear();
    // Only absolute paths: a bare name would send the loader through its own
    // search order, which is not the file that was checked.
    if (!path || path[0] != '/')
    {
        error = "not an absolute path";
        return nullptr;
    }
    // A library already loaded is not read again: its segments were checked
    // when it was loaded first.
    void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
    if (library)
        return library;
    dlerror();
    String problem;
    if (!CheckLoadableSegments(path, problem))
    {
        error = String("the file ") + problem;
        return nullptr;
    }
    library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!library)
    {
        const char* reason = dlerror();
        error = reason ? reason : "unknown error";
    }
    return library;
}

void* GetNativeLibraryExport(void* library, const char* name)
{
    if (!library || !name)
        return nullptr;
    return dlsym(library, name);
}

void FreeNativeLibrary(void* library)
{
    if (library)
        dlclose(library);
}

namespace {

struct RunPathSearch
{
    const char* list = nullptr;
    bool done = false;
};

// The first object the loader reports is the program itself.
int ReadProgramRunPath(dl_phdr_info* info, size_t, void* data)
{
    auto* search = static_cast<RunPathSearch*>(data);
    if (search->done)
        return 1;
    search->done = true;
    const ElfW(Dyn)* dynamic = nullptr;
    for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i)
    {
        if (info->dlpi_phdr[i].p_type == PT_DYNAMIC)
            dynamic = reinterpret_cast<const ElfW(Dyn)*>(info->dlpi_addr + info->dlpi_phdr[i].p_vaddr);
    }
    if (!dynamic)
        return 1;
    uintptr_t strings = 0;
    ElfW(Sxword) runPath = -1;
    ElfW(Sxword) oldPath = -1;
    for (const ElfW(Dyn)* entry = dynamic; entry->d_tag != DT_NULL; ++entry)
    {
        if (entry->d_tag == DT_STRTAB)
            strings = uintptr_t(entry->d_un.d_ptr);
        else if (entry->d_tag == DT_RUNPATH)
            runPath = ElfW(Sxword)(entry->d_un.d_val);
        else if (entry->d_tag == DT_RPATH)
            oldPath = ElfW(Sxword)(entry->d_un.d_val);
    }
    // The loader may have moved the table's address to where the program sits.
    if (strings != 0 && strings < uintptr_t(info->dlpi_addr))
        strings += uintptr_t(info->dlpi_addr);
    const ElfW(Sxword) offset = runPath >= 0 ? runPath : oldPath;
    if (strings != 0 && offset >= 0)
        search->list = reinterpret_cast<const char*>(strings + uintptr_t(offset));
    return 1;
}

} // namespace

StringArray ExecutableRunPathFolders()
{
    StringArray folders;
    RunPathSearch search;
    dl_iterate_phdr(&ReadProgramRunPath, &search);
    if (!search.list)
        return folders;
    char program[4096];
    const ssize_t length = readlink("/proc/self/exe", program, sizeof program - 1);
    String origin;
    if (length > 0)
    {
        program[length] = '\0';
        if (const char* slash = std::strrchr(program, '/'))
            origin = String(program, size_t(slash - program));
    }
    for (const char* p = search.list; *p;)
    {
        const char* end = std::strchr(p, ':');
        const size_t size = end ? size_t(end - p) : std::strlen(p);
        String folder;
        for (size_t i = 0; i < size;)
        {
            if (std::strncmp(p + i, "$ORIGIN", 7) == 0 && (i + 7 == size || p[i + 7] == '/'))
            {
                folder += origin;
                i += 7;
            }
            else if (std::strncmp(p + i, "${ORIGIN}", 9) == 0)
            {
                folder += origin;
                i += 9;
            }
            else
                folder += p[i++];
        }
        // Only absolute folders: a relative one would depend on the working folder.
        if (!folder.empty() && folder[0] == '/')
            folders.push_back(folder);
        p += size;
        if (*p == ':')
            ++p;
    }
    return folders;
}
