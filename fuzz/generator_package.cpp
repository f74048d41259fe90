// Our generator library's package reader and linker on arbitrary bytes: the
// bytes are added as a package; when they are accepted every graph output is
// declared, the link runs, an instance is made from the linked data and every
// declared output is computed. The same bytes are also handed over as linked
// data. Refusals answer non-zero; nothing may read outside the bytes.
#include "FuzzSupport.h"

#include "core/memory/Allocation.h"
#include "platform/generator/GeneratorPackageFormat.h"
#include "resources/procedural/GeneratorLibrary.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{

void* FuzzGeneratorAllocate(uint32_t size, uint32_t)
{
    return AllocateTaggedWithFlags(size, 16, MemoryCategory::Default, kAllocateNullOnFailure, __FILE__, __LINE__);
}

void FuzzGeneratorFree(void* block)
{
    if (block)
        FreeTagged(block, MemoryCategory::Default);
}

const GeneratorLibrary* FuzzGenerator()
{
    static const bool loaded = LoadGeneratorLibrary(GANNET_GENERATOR_FOLDER);
    return loaded ? &GetGeneratorLibrary() : nullptr;
}

// The graph output ids of a package the library accepted, read back with the
// same layout the writer uses; only for accepted packages.
std::vector<uint32_t> OutputIdsOf(const uint8_t* data, size_t size)
{
    std::vector<uint32_t> ids;
    size_t at = 8;
    auto word = [&](uint32_t& out)
    {
        if (size - at < 4)
            return false;
        std::memcpy(&out, data + at, 4);
        at += 4;
        return true;
    };
    uint32_t graphs = 0, count = 0, skip = 0;
    if (!word(graphs))
        return ids;
    for (uint32_t g = 0; g < graphs; ++g)
    {
        if (!word(count) || size - at < count)
            return ids;
        at += count;
        if (!word(skip) || !word(skip) || !word(count))
            return ids;
        at += size_t(count) * 24;
        if (!word(count))
            return ids;
        at += size_t(count) * 48;
        if (!word(count))
            return ids;
        for (uint32_t o = 0; o < count; ++o)
        {
            uint32_t id = 0;
            if (!word(id) || !word(skip))
                return ids;
            ids.push_back(id);
        }
    }
    return ids;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const GeneratorLibrary* lib = FuzzGenerator();
    if (!lib || size > (1u << 20))
        return 0;
    GeneratorCallbacks callbacks;
    callbacks.allocate = &FuzzGeneratorAllocate;
    callbacks.release = &FuzzGeneratorFree;
    const GeneratorHandle context = OpenGeneratorContext(*lib, nullptr, callbacks);
    GeneratorHandle linkerContext = 0, linker = 0;
    if (lib->createLinkerContext(&linkerContext, kGeneratorLinkerContextFlags, kGeneratorLinkerVersion) != 0 ||
        lib->createLinker(&linker, linkerContext) != 0)
        std::abort();
    // Copied: the library must not read past the bytes it was given.
    std::vector<uint8_t> bytes(data, data + size);
    if (lib->addPackage(linker, bytes.data(), uint32_t(bytes.size())) == 0)
    {
        std::vector<uint32_t> declared;
        for (uint32_t id : OutputIdsOf(bytes.data(), bytes.size()))
        {
            int32_t mapping[17] = {};
            for (int c = 0; c < 4; ++c)
            {
                mapping[c * 4] = int32_t(id);
                mapping[c * 4 + 1] = c;
            }
            uint32_t made = 0;
            if (lib->declareOutput(linker, &made, declared.size() % 2 ? 17 : 0, 0, 2, mapping) == 0)
                declared.push_back(made);
        }
        const void* linked = nullptr;
        uint32_t linkedSize = 0;
        GeneratorHandle instance = 0;
        if (lib->link(linker, &linked, &linkedSize) == 0 &&
            lib->createInstance(&instance, context, linked, linkedSize, 0) == 0)
        {
            // Large graphs are accepted but not computed here.
            if (declared.size() < 8 && size < 4096 &&
                lib->requestOutputs(instance, 2, declared.data(), uint32_t(declared.size()), 0) == 0)
                lib->run(instance, 0);
            lib->endRun(instance);
            lib->releaseInstance(instance);
        }
    }
    lib->releaseLinker(linker);
    lib->releaseLinkerContext(linkerContext);
    // The bytes as linked data: refused unless they are linked data.
    GeneratorHandle direct = 0;
    if (size && lib->createInstance(&direct, context, bytes.data(), uint32_t(bytes.size()), 0) == 0)
        lib->releaseInstance(direct);
    lib->destroyContext(context);
    return 0;
}
