/*
 * Drives the generator library through its function table, from package bytes to finished images.
 * A linker takes packages and output declarations and links them to one block of data; an instance
 * made from that block in a context takes inputs and requests, runs, and hands out images. Calls
 * return 0 on success, and the tests check refusals as nonzero results. The callbacks note what
 * they see in one global record, which the fixture clears before each test.
 */
#include "core/memory/Allocation.h"
#include "platform/generator/GeneratorPackageFormat.h"
#include "resources/procedural/GeneratorLibrary.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <vector>

using namespace gannet_generator;

namespace
{

// What the callbacks of a run saw.
struct RunRecord
{
    // Output ids in the order in which they were reported.
    std::vector<uint32_t> ready;
    // Each entry is the kind, the old id and the new id; the tests see kind 1 for inputs and 0 for
    // outputs.
    std::vector<std::array<uint32_t, 3>> remaps;
};
// Global because TestReady and TestRemap are plain functions that are given no pointer to the
// test.
RunRecord g_Run;

// Pairs with TestFree, which must name the same memory category. Images fetched from an instance
// come from here, so the tests free them with TestFree.
void* TestAllocate(uint32_t size, uint32_t)
{
    return AllocateTagged(size, MemoryCategory::Default, 16, __FILE__, __LINE__);
}

void TestFree(void* block)
{
    FreeTagged(block, MemoryCategory::Default);
}

// The first argument points at data that begins with the output's id.
void TestReady(void* first, void*, void*)
{
    g_Run.ready.push_back(*static_cast<uint32_t*>(first));
}

// Registered as an untyped pointer, so the compiler cannot check this signature against the one
// the library calls.
void TestRemap(void*, int32_t kind, uint32_t oldId, uint32_t newId)
{
    g_Run.remaps.push_back({uint32_t(kind), oldId, newId});
}

// Handed to declareOutput as raw memory, so the layout matters. Each row describes one channel of
// the new output: the source output's id, then the channel to take from it.
struct Mapping
{
    int32_t channels[4][4];
    int32_t flag;
};

// Output `id`'s four channels as they are.
Mapping Plain(uint32_t id)
{
    // Plain(11) gives rows that start with {11, 0}, {11, 1}, {11, 2} and {11, 3}; all else stays
    // 0.
    Mapping mapping = {};
    for (int c = 0; c < 4; ++c)
    {
        mapping.channels[c][0] = int32_t(id);
        mapping.channels[c][1] = c;
    }
    return mapping;
}

// Loads the library and opens a context for each test. Linkers are the tests' own business: they
// are released by ReleaseLinkers, which TearDown does not call.
class GannetGeneratorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(LoadGeneratorLibrary(GANNET_GENERATOR_FOLDER));
        lib = &GetGeneratorLibrary();
        g_Run = RunRecord();
        GeneratorCallbacks callbacks;
        callbacks.allocate = &TestAllocate;
        callbacks.release = &TestFree;
        callbacks.outputReady = &TestReady;
        context = OpenGeneratorContext(*lib, nullptr, callbacks);
        ASSERT_NE(context, 0u);
    }
    void TearDown() override
    {
        // lib is still null when loading failed. The context goes first, since its destroy
        // function comes from the library that is unloaded next.
        if (lib)
            lib->destroyContext(context);
        UnloadGeneratorLibrary();
    }
    // A linker with the identifier callback.
    GeneratorHandle Linker()
    {
        GeneratorHandle linkerContext = 0, linker = 0;
        // EXPECT is used here because a failing ASSERT returns without a value, which a function
        // returning a handle cannot do.
        EXPECT_EQ(lib->createLinkerContext(&linkerContext, kGeneratorLinkerContextFlags, kGeneratorLinkerVersion), 0);
        // The callback belongs to the linker context and is set before the linker is made from it.
        EXPECT_EQ(lib->setLinkerCallback(linkerContext, 4, reinterpret_cast<void*>(&TestRemap)), 0);
        EXPECT_EQ(lib->createLinker(&linker, linkerContext), 0);
        contexts.push_back(linkerContext);
        linkers.push_back(linker);
        return linker;
    }
    void ReleaseLinkers()
    {
        // Linkers go before the contexts they were made from. The lists are emptied afterwards so
        // that no handle is released twice.
        for (GeneratorHandle linker : linkers)
            EXPECT_EQ(lib->releaseLinker(linker), 0);
        for (GeneratorHandle linkerContext : contexts)
            EXPECT_EQ(lib->releaseLinkerContext(linkerContext), 0);
        linkers.clear();
        contexts.clear();
    }

    const GeneratorLibrary* lib = nullptr;
    GeneratorHandle context = 0;
    std::vector<GeneratorHandle> linkers, contexts;
};

TEST_F(GannetGeneratorTest, APackageLinksRunsAndDeliversItsOutputs)
{
    const std::vector<uint8_t> package = WritePackage({MakeGradientNoiseGraph("Stone", 8, 4)});
    const GeneratorHandle linker = Linker();
    ASSERT_EQ(lib->addPackage(linker, package.data(), uint32_t(package.size())), 0);
    // declareOutput writes the new outputs' ids here. Requests and fetches use these, not the
    // package's own ids 11 and 12.
    uint32_t rgbaId = 0, bc3Id = 0;
    Mapping mapping = Plain(11);
    ASSERT_EQ(lib->declareOutput(linker, &rgbaId, 0, 0, 2, &mapping), 0);
    mapping = Plain(12);
    ASSERT_EQ(lib->declareOutput(linker, &bc3Id, 17, 0, 2, &mapping), 0);
    // Mobile formats are not made.
    uint32_t refused = 0;
    EXPECT_NE(lib->declareOutput(linker, &refused, 7, 0, 2, &mapping), 0);
    EXPECT_NE(lib->declareOutput(linker, &refused, 11, 0, 2, &mapping), 0);
    EXPECT_EQ(lib->select(linker, 2, 0), 0);
    EXPECT_EQ(lib->select(linker, 1, 11), 0);
    // The package has no output 99.
    EXPECT_NE(lib->select(linker, 1, 99), 0);
    const void* data = nullptr;
    uint32_t size = 0;
    ASSERT_EQ(lib->link(linker, &data, &size), 0);
    // The data outlives the linker when copied.
    std::vector<uint8_t> linked(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
    ReleaseLinkers();

    GeneratorHandle instance = 0;
    // Only the context and the copied bytes are needed now; the linker is gone.
    ASSERT_EQ(lib->createInstance(&instance, context, linked.data(), size, 0), 0);
    uint32_t descriptor[4] = {};
    // Inputs are looked up by index, and the first word of the descriptor is the input's id. This
    // graph has two, with ids 1 and 2, so index 2 is refused.
    ASSERT_EQ(lib->getInputDescriptor(instance, 0, descriptor), 0);
    EXPECT_EQ(descriptor[0], 1u);
    ASSERT_EQ(lib->getInputDescriptor(instance, 1, descriptor), 0);
    EXPECT_EQ(descriptor[0], 2u);
    EXPECT_NE(lib->getInputDescriptor(instance, 2, descriptor), 0);

    // Mix 0: the gradient alone.
    const float mix[4] = {0.0f, 0, 0, 0};
    ASSERT_EQ(lib->setInput(instance, 0, 0, 0, mix, 0), 0);
    EXPECT_NE(lib->setInput(instance, 0, 0, 9, mix, 0), 0) << "the input's type is fixed";
    const uint32_t ids[2] = {rgbaId, bc3Id};
    ASSERT_EQ(lib->requestOutputs(instance, 2, ids, 2, 0), 0);
    ASSERT_EQ(lib->run(instance, 0), 0);
    // One report for each requested output, in the order of the request, and all made by the time
    // run returns.
    EXPECT_EQ(g_Run.ready, (std::vector<uint32_t>{rgbaId, bc3Id}));

    GeneratedImage rgba;
    ASSERT_EQ(lib->fetchOutput(instance, 2, rgbaId, 1, &rgba), 0);
    EXPECT_EQ(rgba.width, 8);
    EXPECT_EQ(rgba.height, 4);
    EXPECT_EQ(rgba.format, 0);
    // 8x4, 4x2, 2x1 and 1x1 make four levels.
    EXPECT_EQ(rgba.mipCount, 4);
    // From (1, 0.25, 0, 1) at the left to (0, 0.5, 1, 1) at the right.
    EXPECT_EQ(rgba.pixels[0], 255);
    // 0.25 * 255 is 63.75 and rounds to 64; likewise 0.5 * 255 is 127.5 and becomes 128 below.
    EXPECT_EQ(rgba.pixels[1], 64);
    EXPECT_EQ(rgba.pixels[2], 0);
    // The last pixel of the first row starts at byte 28, and its blue channel is two bytes on.
    EXPECT_EQ(rgba.pixels[7 * 4 + 2], 255);
    EXPECT_EQ(rgba.pixels[7 * 4 + 1], 128);
    TestFree(rgba.pixels);
    GeneratedImage bc3;
    ASSERT_EQ(lib->fetchOutput(instance, 2, bc3Id, 1, &bc3), 0);
    EXPECT_EQ(bc3.format, 17);
    EXPECT_EQ(bc3.mipCount, 4);
    TestFree(bc3.pixels);

    // Another seed changes the noise; the same seed gives the same bytes.
    auto noiseOf = [&](int32_t seed)
    {
        // The seed is the first of four integers given to input 1.
        const int32_t value[4] = {seed, 0, 0, 0};
        EXPECT_EQ(lib->setInput(instance, 0, 1, 4, value, 0), 0);
        const uint32_t only = rgbaId;
        Mapping unused = {};
        (void)unused;
        EXPECT_EQ(lib->requestOutputs(instance, 2, &only, 1, 0), 0);
        // With the mix of 0 used before, the image is the gradient alone and no seed could show; a
        // mix of 1 brings the noise in.
        const float half[4] = {1.0f, 0, 0, 0};
        EXPECT_EQ(lib->setInput(instance, 0, 0, 0, half, 0), 0);
        EXPECT_EQ(lib->run(instance, 0), 0);
        GeneratedImage image;
        EXPECT_EQ(lib->fetchOutput(instance, 2, rgbaId, 1, &image), 0);
        // The 128 bytes of the largest level, 8 * 4 pixels of 4 bytes, copied before the block is
        // freed.
        std::vector<uint8_t> bytes(image.pixels, image.pixels + 8 * 4 * 4);
        TestFree(image.pixels);
        return bytes;
    };
    EXPECT_EQ(noiseOf(3), noiseOf(3));
    EXPECT_NE(noiseOf(3), noiseOf(4));
    // Ending the run drops its images, while the instance itself stays valid until it is released.
    EXPECT_EQ(lib->endRun(instance), 0);
    EXPECT_NE(lib->fetchOutput(instance, 2, rgbaId, 1, &rgba), 0) << "nothing after the end of the run";
    EXPECT_EQ(lib->releaseInstance(instance), 0);
    EXPECT_NE(lib->releaseInstance(instance), 0) << "a released handle is refused";
    EXPECT_NE(lib->releaseInstance(context), 0) << "a context is not an instance";
    EXPECT_NE(lib->run(context, 0), 0);
}

TEST_F(GannetGeneratorTest, ASecondCopyOfAPackageGetsIdsOfItsOwn)
{
    const std::vector<uint8_t> package = WritePackage({MakeGradientNoiseGraph("Stone", 4, 4)});
    const GeneratorHandle linker = Linker();
    ASSERT_EQ(lib->addPackage(linker, package.data(), uint32_t(package.size())), 0);
    // The first copy keeps its ids, so the callback is not called.
    EXPECT_TRUE(g_Run.remaps.empty());
    ASSERT_EQ(lib->addPackage(linker, package.data(), uint32_t(package.size())), 0);
    // Two inputs and two outputs clash with the first copy. Inputs are reported first, so entry 0
    // is input 1 and entry 2 is output 11.
    ASSERT_EQ(g_Run.remaps.size(), 4u);
    EXPECT_EQ(g_Run.remaps[0][0], 1u);
    EXPECT_EQ(g_Run.remaps[0][1], 1u);
    EXPECT_EQ(g_Run.remaps[2][0], 0u);
    EXPECT_EQ(g_Run.remaps[2][1], 11u);
    const uint32_t renamedOutput = g_Run.remaps[2][2];
    uint32_t id = 0;
    // The new id is the way to reach the second copy's output; 11 still means the first copy's.
    Mapping mapping = Plain(renamedOutput);
    ASSERT_EQ(lib->declareOutput(linker, &id, 0, 0, 2, &mapping), 0);
    const void* data = nullptr;
    uint32_t size = 0;
    ASSERT_EQ(lib->link(linker, &data, &size), 0);
    GeneratorHandle instance = 0;
    // The linked data is used in place here, which works because the linker is released only at
    // the end.
    ASSERT_EQ(lib->createInstance(&instance, context, data, size, 0), 0);
    uint32_t descriptor[4] = {};
    // The instance holds the inputs of both copies. Indices 0 and 1 are the first copy's, so index
    // 2 is the second copy's first input, under its new id.
    ASSERT_EQ(lib->getInputDescriptor(instance, 2, descriptor), 0);
    EXPECT_EQ(descriptor[0], g_Run.remaps[0][2]);
    ASSERT_EQ(lib->requestOutputs(instance, 2, &id, 1, 0), 0);
    ASSERT_EQ(lib->run(instance, 0), 0);
    EXPECT_EQ(g_Run.ready.size(), 1u);
    lib->endRun(instance);
    lib->releaseInstance(instance);
    ReleaseLinkers();
}

TEST_F(GannetGeneratorTest, DamagedPackagesAndLinkedDataAreRefused)
{
    const std::vector<uint8_t> good = WritePackage({MakeGradientNoiseGraph("Stone", 4, 4)});
    std::vector<std::vector<uint8_t>> damaged;
    // Cut to nothing, within the first bytes, in the middle, and one byte short of the end.
    for (size_t cut : {size_t(0), size_t(3), size_t(12), good.size() / 2, good.size() - 1})
        damaged.emplace_back(good.begin(), good.begin() + ptrdiff_t(cut));
    std::vector<uint8_t> magic = good;
    magic[0] ^= 1;
    damaged.push_back(magic);
    std::vector<uint8_t> longer = good;
    // A single extra byte is refused too, so the content must fill the given size exactly.
    longer.push_back(0);
    damaged.push_back(longer);
    // A blend reading a later node.
    PackageGraph forward = MakeGradientNoiseGraph("Stone", 4, 4);
    // Node 2 would read node 3, but a node may only read nodes before it.
    forward.nodes[2].b = 3;
    damaged.push_back(WritePackage({forward}));
    // A width of 1048576 is well formed as data but too large to accept.
    PackageGraph huge = MakeGradientNoiseGraph("Stone", 1u << 20, 4);
    damaged.push_back(WritePackage({huge}));
    PackageGraph missingInput = MakeGradientNoiseGraph("Stone", 4, 4);
    // The graph has inputs 1 and 2, so an input id of 77 leads nowhere.
    missingInput.nodes[2].c = 77;
    damaged.push_back(WritePackage({missingInput}));
    const GeneratorHandle linker = Linker();
    // All go to one linker. A refused package must leave nothing in it, which the failing link
    // below confirms, and it must still take the good package afterwards.
    for (size_t i = 0; i < damaged.size(); ++i)
        EXPECT_NE(lib->addPackage(linker, damaged[i].data(), uint32_t(damaged[i].size())), 0) << i;
    EXPECT_NE(lib->addPackage(linker, nullptr, 16), 0);
    const void* data = nullptr;
    uint32_t size = 0;
    EXPECT_NE(lib->link(linker, &data, &size), 0) << "nothing was added";

    ASSERT_EQ(lib->addPackage(linker, good.data(), uint32_t(good.size())), 0);
    ASSERT_EQ(lib->link(linker, &data, &size), 0);
    std::vector<uint8_t> linked(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
    GeneratorHandle instance = 0;
    for (size_t cut : {size_t(4), size_t(16), linked.size() - 1})
        EXPECT_NE(lib->createInstance(&instance, context, linked.data(), uint32_t(cut), 0), 0) << cut;
    std::vector<uint8_t> flipped = linked;
    flipped[19] ^= 0xff; // the first name length becomes huge
    EXPECT_NE(lib->createInstance(&instance, context, flipped.data(), uint32_t(flipped.size()), 0), 0);
    EXPECT_NE(lib->createInstance(&instance, 12345, linked.data(), uint32_t(linked.size()), 0), 0) << "no such context";
    // A block kept from an earlier link is made with size 0.
    ASSERT_EQ(lib->createInstance(&instance, context, linked.data(), 0, 0), 0);
    lib->releaseInstance(instance);
    ReleaseLinkers();
}

} // namespace
