#pragma once

#include "core/containers/StringArray.h"

#include "core/containers/String.h"

#include <cstdint>

// The generator library links procedural packages and computes their output
// images. It is a shared library beside the player, reached only through this
// table of its role-named entry points; every call answers 0 on success.

using GeneratorHandle = uintptr_t;

// One computed image; its pixels come from the allocation callback.
struct GeneratedImage
{
    uint8_t* pixels = nullptr;
    uint16_t width = 0;
    uint16_t height = 0;
    uint8_t format = 0;
    uint8_t extra = 0;
    uint8_t mipCount = 0;
};

constexpr uint32_t kGeneratorContextFlags = 0x10004;
constexpr uint32_t kGeneratorLinkerContextFlags = 0x10001;
constexpr uint32_t kGeneratorLinkerVersion = 19;
// Callback slots of a context, and the linker's identifier callback slot.
constexpr int32_t kGeneratorOutputReadySlot = 2;
constexpr int32_t kGeneratorLevelRaiseSlot = 3;
constexpr int32_t kGeneratorAllocateSlot = 5;
constexpr int32_t kGeneratorFreeSlot = 6;
constexpr int32_t kGeneratorImageInputSlot = 9;
constexpr int32_t kGeneratorUnusedSlot = 10;
constexpr int32_t kGeneratorLinkerIdentifierSlot = 4;
// What every entry of the table answers while no library is loaded.
constexpr int32_t kGeneratorUnavailable = -1;

using GeneratorOutputReadyCallback = void (*)(void* first, void* second, void* userData);
using GeneratorLevelRaiseCallback = void (*)(void* first, void* second);
using GeneratorAllocateCallback = void* (*)(uint32_t size, uint32_t alignment);
using GeneratorFreeCallback = void (*)(void* block);
using GeneratorImageInputCallback = void (*)(void* userData, GeneratorHandle instance, uint32_t position,
                                             void* reserved, void* request);
using GeneratorUnusedCallback = void (*)(void*, void*, void*, void*);
using GeneratorIdentifierCallback = void (*)(void* userData, int32_t kind, uint32_t oldId, uint32_t newId);

struct GeneratorLibrary
{
    // ---- context and instances ----
    int32_t (*createContext)(GeneratorHandle* context, void* userData, uint32_t flags, uint32_t reserved);
    int32_t (*setCallback)(GeneratorHandle context, int32_t slot, void* function);
    int32_t (*destroyContext)(GeneratorHandle context);
    // A size of 0 names a block kept from an earlier link.
    int32_t (*createInstance)(GeneratorHandle* instance, GeneratorHandle context, const void* linkedData,
                              uint32_t size, uint32_t reserved);
    int32_t (*releaseInstance)(GeneratorHandle instance);
    // The descriptor's first word is the input id; fails past the last input.
    int32_t (*getInputDescriptor)(GeneratorHandle instance, uint32_t position, uint32_t* descriptor);
    // Flags 0 set the value, 0x800 only mark the input.
    int32_t (*setInput)(GeneratorHandle instance, uint32_t flags, uint32_t position, int32_t valueType,
                        const void* value, uint32_t reserved);
    int32_t (*requestOutputs)(GeneratorHandle instance, uint32_t flags, const uint32_t* ids, uint32_t count,
                              uint32_t reserved);
    // 88 bytes of options.
    int32_t (*setOptions)(GeneratorHandle instance, uint32_t reserved, const void* options, uint32_t, uint32_t);
    // Computes on the calling thread, which the callbacks fire on.
    int32_t (*run)(GeneratorHandle instance, uint32_t reserved);
    int32_t (*endRun)(GeneratorHandle instance);
    // From the ready callback's first two arguments; the first word is the output id.
    int32_t (*getOutputInfo)(void* first, void* second, uint32_t* info);
    int32_t (*fetchOutput)(GeneratorHandle instance, uint32_t kind, uint32_t outputId, uint32_t count,
                           GeneratedImage* image);

    // ---- linking ----
    int32_t (*createLinkerContext)(GeneratorHandle* context, uint32_t flags, uint32_t version);
    int32_t (*setLinkerCallback)(GeneratorHandle context, int32_t slot, void* function);
    int32_t (*createLinker)(GeneratorHandle* linker, GeneratorHandle context);
    int32_t (*addPackage)(GeneratorHandle linker, const void* bytes, uint32_t size);
    int32_t (*declareOutput)(GeneratorHandle linker, uint32_t* id, int32_t format, int32_t option, int32_t kind,
                             const void* mapping);
    int32_t (*constantInput)(GeneratorHandle linker, uint32_t inputId, const int32_t* values);
    int32_t (*select)(GeneratorHandle linker, int32_t kind, uint32_t value);
    // The data stays valid until the linker is released.
    int32_t (*link)(GeneratorHandle linker, const void** data, uint32_t* size);
    int32_t (*releaseLinker)(GeneratorHandle linker);
    int32_t (*releaseLinkerContext)(GeneratorHandle context);
};

// The file name of the library, looked for beside the player.
inline constexpr const char* kGeneratorLibraryFileName = "libgannet_generator.so";

// A table whose every entry fails with kGeneratorUnavailable.
const GeneratorLibrary& GetUnavailableGeneratorLibrary();
// The table in use: the loaded library's, one a test installed, or the
// unavailable one.
const GeneratorLibrary& GetGeneratorLibrary();
// Null goes back to the unavailable table.
void SetGeneratorLibrary(const GeneratorLibrary* library);
// Loads the library from the folder and installs its table. Without it (or
// without one of its entry points) every call fails and one warning says so;
// false then.
bool LoadGeneratorLibrary(const String& folder);
// The player's load: the library from the first folder that holds one (the
// player's own folder, then those of its run path). A library that is missing
// from all of them, or that fails to load, is one error line naming it, and
// where it was looked for; false then.
bool LoadGeneratorLibraryFromFolders(const StringArray& folders);
void UnloadGeneratorLibrary();

// The callbacks a generation context is made with.
struct GeneratorCallbacks
{
    GeneratorAllocateCallback allocate = nullptr;
    GeneratorFreeCallback release = nullptr;
    GeneratorImageInputCallback imageInput = nullptr;
    GeneratorUnusedCallback unused = nullptr;
    GeneratorLevelRaiseCallback levelRaise = nullptr;
    GeneratorOutputReadyCallback outputReady = nullptr;
};
// Creates a context with the user data and installs the callbacks in the
// slots allocate, free, image input, unused, level raise, output ready, in
// that order. The creation's result is not tested: the handle as it came back.
GeneratorHandle OpenGeneratorContext(const GeneratorLibrary& library, void* userData,
                                     const GeneratorCallbacks& callbacks);
