/*
 * Stands in for the generator library with a table of functions that all work on one shared
 * object. A test scripts that object's fields, lets the code under test call through the table,
 * and then reads the logs. On the linking side, packages and declared outputs are counted per
 * linker, and the counts decide which of two fixed blocks a link returns; the address of that
 * block later tells what kind of instance is being made. On the running side, requested outputs
 * wait in a queue until a run reports them through the ready callback. Reset belongs between
 * tests, because the object lives as long as the process.
 */
#pragma once

#include "resources/procedural/GeneratorLibrary.h"

#include <array>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

// A scripted generator table: it records every call in order, fails the calls
// named in `failing` (with `failCode`), answers input descriptors from
// `descriptors`, hands out ids for declared outputs, and on a run fires the
// output-ready callback for each requested output, whose fetch fills a
// 2 x 2 RGBA image from the allocation callback. One test at a time uses it;
// the worker calls it only inside a batch the test waits for.
struct FakeGenerator
{
    // Both arrays hold the same 16 bytes, seen once as floats and once as ints, so a test reads
    // the one that suits valueType. They stay zero when no value was given or when the type is 5.
    struct SetInputCall
    {
        uint32_t flags;
        uint32_t position;
        int32_t valueType;
        bool hasValue;
        float floats[4];
        int32_t ints[4];
    };
    struct DeclareCall
    {
        int32_t format;
        int32_t option;
        int32_t kind;
        uint8_t mapping[68];
    };

    std::vector<std::string> calls;
    // Takes the names given to FAKE_FAIL and the two names used by select. Functions that do not
    // ask Fails, such as releaseInstance or getInputDescriptor, cannot be made to fail from here.
    std::set<std::string> failing;
    int32_t failCode = 5;
    // The input ids of a linked instance, by position; a temporary instance
    // (made from linked data of one package) answers `packageDescriptors`.
    std::vector<uint32_t> descriptors;
    std::vector<uint32_t> packageDescriptors;
    // Identifier changes each added package reports: {kind, old, new}.
    std::vector<std::array<uint32_t, 3>> remaps;
    // Starting at a multiple of 100 makes the first output fill its image with exactly imageByte,
    // the second with imageByte + 1, and so on.
    uint32_t nextOutputId = 100;
    std::vector<DeclareCall> declared;
    std::vector<std::pair<int32_t, uint32_t>> selected;
    std::vector<std::pair<uint32_t, std::array<int32_t, 4>>> constants;
    std::vector<const void*> createdFrom;
    std::vector<uint32_t> createdSizes;
    std::vector<SetInputCall> inputs;
    std::vector<std::pair<uint32_t, std::vector<uint32_t>>> requests;
    std::vector<std::vector<uint8_t>> options;
    std::vector<GeneratorHandle> released;
    uint32_t packagesAdded = 0;
    uint8_t linked[64] = {1, 2, 3, 4};
    uint8_t imageByte = 0x40;

    GeneratorAllocateCallback allocate = nullptr;
    GeneratorOutputReadyCallback ready = nullptr;
    GeneratorLevelRaiseCallback levelRaise = nullptr;
    void* userData = nullptr;
    GeneratorIdentifierCallback identifier = nullptr;
    // Requested outputs not yet produced.
    std::vector<uint32_t> pending;
    GeneratorHandle nextInstance = 40;
    // Handles stay listed after their release; numbers are not reused until Reset, which restarts
    // the numbering and empties this set together.
    std::set<GeneratorHandle> temporary;
    // Level raises the next run fires before its outputs.
    int raisesPerRun = 0;

    static FakeGenerator& Get()
    {
        static FakeGenerator fake;
        return fake;
    }
    // Keeps the callbacks of the context made with the manager.
    static void Reset()
    {
        FakeGenerator& g = Get();
        // Assigning a new object over the old one keeps the shared object's address, so functions
        // and pointers that refer to it go on working. The identifier callback is not carried
        // over: setLinkerCallback must run again before a package is added while remaps are set.
        FakeGenerator fresh;
        fresh.allocate = g.allocate;
        fresh.ready = g.ready;
        fresh.levelRaise = g.levelRaise;
        fresh.userData = g.userData;
        g = fresh;
    }
    // Logs the name before deciding, so failed calls are counted too. Asking is itself a recorded
    // call, so a test should look at Count or the log instead.
    bool Fails(const char* name)
    {
        calls.push_back(name);
        return failing.count(name) != 0;
    }
    size_t Count(const std::string& name) const
    {
        size_t n = 0;
        for (const std::string& call : calls)
            n += call == name;
        return n;
    }

    // The lambdas capture nothing and so convert to plain function pointers; they reach their
    // state through Get(). Entries that are not assigned here stay null.
    static GeneratorLibrary Table()
    {
        GeneratorLibrary t = {};
// Returns from the function it is used in. It stands before any output is written, so a failed
// call leaves the caller's variables as they were.
#define FAKE_FAIL(name)                                                                                                \
    if (Get().Fails(name))                                                                                             \
        return Get().failCode;
        t.createContext = [](GeneratorHandle* context, void* userData, uint32_t, uint32_t) -> int32_t
        {
            FAKE_FAIL("createContext");
            Get().userData = userData;
            *context = 9;
            return 0;
        };
        t.setCallback = [](GeneratorHandle, int32_t slot, void* function) -> int32_t
        {
            FakeGenerator& g = Get();
            // Slots other than the three known ones are accepted and ignored.
            if (slot == kGeneratorAllocateSlot)
                g.allocate = reinterpret_cast<GeneratorAllocateCallback>(function);
            if (slot == kGeneratorOutputReadySlot)
                g.ready = reinterpret_cast<GeneratorOutputReadyCallback>(function);
            if (slot == kGeneratorLevelRaiseSlot)
                g.levelRaise = reinterpret_cast<GeneratorLevelRaiseCallback>(function);
            return 0;
        };
        t.destroyContext = [](GeneratorHandle) -> int32_t { return 0; };
        t.createInstance = [](GeneratorHandle* instance, GeneratorHandle, const void* data, uint32_t size,
                              uint32_t) -> int32_t
        {
            FAKE_FAIL("createInstance");
            FakeGenerator& g = Get();
            *instance = g.nextInstance++;
            // Compares the address, not the contents. The code under test must pass on the pointer
            // it got from link; a copy of the same bytes would be logged as an ordinary instance.
            if (data == g.packageData)
                g.temporary.insert(*instance);
            else
            {
                g.createdFrom.push_back(data);
                g.createdSizes.push_back(size);
            }
            return 0;
        };
        t.releaseInstance = [](GeneratorHandle instance) -> int32_t
        {
            Get().calls.push_back("releaseInstance");
            Get().released.push_back(instance);
            return 0;
        };
        t.getInputDescriptor = [](GeneratorHandle instance, uint32_t position, uint32_t* descriptor) -> int32_t
        {
            FakeGenerator& g = Get();
            const std::vector<uint32_t>& list = g.temporary.count(instance) ? g.packageDescriptors : g.descriptors;
            // Running past the end gives 1 whatever failCode is, and no entry in the log. This is
            // how a caller can find out how many inputs there are.
            if (position >= list.size())
                return 1;
            descriptor[0] = list[position];
            return 0;
        };
        t.setInput = [](GeneratorHandle, uint32_t flags, uint32_t position, int32_t valueType, const void* value,
                        uint32_t) -> int32_t
        {
            FAKE_FAIL("setInput");
            SetInputCall call{flags, position, valueType, value != nullptr, {}, {}};
            // For types other than 5 the full 16 bytes are read, so even a single number must be
            // passed in a buffer of that size.
            if (value && valueType != 5)
            {
                std::memcpy(call.floats, value, 16);
                std::memcpy(call.ints, value, 16);
            }
            Get().inputs.push_back(call);
            return 0;
        };
        t.requestOutputs = [](GeneratorHandle, uint32_t flags, const uint32_t* ids, uint32_t count,
                              uint32_t) -> int32_t
        {
            FAKE_FAIL("requestOutputs");
            FakeGenerator& g = Get();
            g.requests.push_back({flags, std::vector<uint32_t>(ids, ids + count)});
            // Requests with flags 2 replace the queue for the next run; those with other flags are
            // logged and nothing more.
            if (flags == 2)
                g.pending.assign(ids, ids + count);
            return 0;
        };
        t.setOptions = [](GeneratorHandle, uint32_t, const void* options, uint32_t, uint32_t) -> int32_t
        {
            FAKE_FAIL("setOptions");
            const auto* bytes = static_cast<const uint8_t*>(options);
            // Copies 88 bytes without looking at the size argument, so the caller's block must be
            // at least that long.
            Get().options.emplace_back(bytes, bytes + 88);
            return 0;
        };
        t.run = [](GeneratorHandle, uint32_t) -> int32_t
        {
            FAKE_FAIL("run");
            FakeGenerator& g = Get();
            // Raises come before any output and pass null for both arguments, so the callback must
            // cope with that and must have been set.
            for (int i = 0; i < g.raisesPerRun; ++i)
                g.levelRaise(nullptr, nullptr);
            std::vector<uint32_t> produce;
            // Empties the queue before the callbacks fire, so outputs requested from inside a
            // callback wait for the next run and do not disturb this loop.
            produce.swap(g.pending);
            for (uint32_t& id : produce)
                g.ready(&id, nullptr, g.userData);
            return 0;
        };
        t.endRun = [](GeneratorHandle) -> int32_t
        {
            Get().calls.push_back("endRun");
            // Drops outputs that were requested but not run, so they cannot turn up in a later
            // run.
            Get().pending.clear();
            return 0;
        };
        t.getOutputInfo = [](void* first, void*, uint32_t* info) -> int32_t
        {
            // The first pointer is the one run handed to the ready callback, the address of the
            // output id, so it is valid only while that callback is running.
            info[0] = *static_cast<uint32_t*>(first);
            return 0;
        };
        t.fetchOutput = [](GeneratorHandle, uint32_t, uint32_t outputId, uint32_t, GeneratedImage* image) -> int32_t
        {
            FAKE_FAIL("fetchOutput");
            FakeGenerator& g = Get();
            // Two by two pixels of four bytes make 16 bytes. The memory comes from the manager's
            // callback and is not freed here.
            image->pixels = static_cast<uint8_t*>(g.allocate(16, 16));
            // The byte tells outputs apart: with the default 0x40, output 103 is filled with 0x43.
            std::memset(image->pixels, int(g.imageByte + outputId % 100), 16);
            image->width = 2;
            image->height = 2;
            image->format = 0;
            image->mipCount = 1;
            return 0;
        };
        t.createLinkerContext = [](GeneratorHandle* context, uint32_t, uint32_t) -> int32_t
        {
            FAKE_FAIL("createLinkerContext");
            *context = 3;
            return 0;
        };
        t.setLinkerCallback = [](GeneratorHandle, int32_t, void* function) -> int32_t
        {
            Get().identifier = reinterpret_cast<GeneratorIdentifierCallback>(function);
            return 0;
        };
        t.createLinker = [](GeneratorHandle* linker, GeneratorHandle) -> int32_t
        {
            FAKE_FAIL("createLinker");
            *linker = 4;
            // Both counters describe the current linker alone, so that link can judge what was put
            // into it.
            Get().linkerPackages = 0;
            Get().declaredSinceLinker = 0;
            return 0;
        };
        t.addPackage = [](GeneratorHandle, const void*, uint32_t) -> int32_t
        {
            FAKE_FAIL("addPackage");
            FakeGenerator& g = Get();
            g.packagesAdded += 1;
            g.linkerPackages += 1;
            // The whole list is reported for every package, so two packages report each change
            // twice.
            for (const auto& remap : g.remaps)
                g.identifier(nullptr, int32_t(remap[0]), remap[1], remap[2]);
            return 0;
        };
        t.declareOutput = [](GeneratorHandle, uint32_t* id, int32_t format, int32_t option, int32_t kind,
                             const void* mapping) -> int32_t
        {
            FAKE_FAIL("declareOutput");
            FakeGenerator& g = Get();
            DeclareCall call{format, option, kind, {}};
            // Reads 68 bytes, so the mapping must be a full block and may not be null.
            std::memcpy(call.mapping, mapping, sizeof(call.mapping));
            g.declared.push_back(call);
            g.declaredSinceLinker += 1;
            *id = g.nextOutputId++;
            return 0;
        };
        t.constantInput = [](GeneratorHandle, uint32_t inputId, const int32_t* values) -> int32_t
        {
            FAKE_FAIL("constantInput");
            Get().constants.push_back({inputId, {values[0], values[1], values[2], values[3]}});
            return 0;
        };
        t.select = [](GeneratorHandle, int32_t kind, uint32_t value) -> int32_t
        {
            FakeGenerator& g = Get();
            g.selected.push_back({kind, value});
            // Fails one chosen value of kind 1 while the others succeed. The attempt is in
            // `selected`, but this return comes before the call log, so Count does not see it.
            if (g.failSelectValue && kind == 1 && value == g.failSelectValue)
                return g.failCode;
            FAKE_FAIL(kind == 2 ? "selectAll" : "selectOutput");
            return 0;
        };
        t.link = [](GeneratorHandle, const void** data, uint32_t* size) -> int32_t
        {
            FakeGenerator& g = Get();
            // A link of one package alone (the uid fetch) is told apart by its data.
            const bool packageOnly = g.linkerPackages == 1 && g.declaredSinceLinker == 0;
            // A link of one package alone is left out of the log, so Count("link") gives the full
            // links. Naming "link" in `failing` makes both sorts fail, and then both are logged.
            if (!packageOnly || g.failing.count("link"))
            {
                FAKE_FAIL("link");
            }
            *data = packageOnly ? g.packageData : g.linked;
            *size = packageOnly ? 8 : sizeof(g.linked);
            // Both blocks are members of the shared object, so the pointer outlives the linker and
            // its context.
            return 0;
        };
        t.releaseLinker = [](GeneratorHandle) -> int32_t
        {
            // Logged so that a test can check the order of the releases against the other calls.
            Get().calls.push_back("releaseLinker");
            return 0;
        };
        t.releaseLinkerContext = [](GeneratorHandle) -> int32_t
        {
            Get().calls.push_back("releaseLinkerContext");
            return 0;
        };
#undef FAKE_FAIL
        return t;
    }

    uint32_t linkerPackages = 0;
    size_t declaredSinceLinker = 0;
    // 0 switches this off, so the value 0 itself cannot be made to fail this way.
    uint32_t failSelectValue = 0;
    // Serves as a marker by its address, which is why it has to be separate from `linked`.
    uint8_t packageData[8] = {9, 9};
};
