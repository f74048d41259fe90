/*
 * Keeps the installed speech platform and the table of runtime functions it supplies, and sends
 * the WinRt calls through that table. A start-up callback installs the system's platform if none
 * is set, fills the table and initialises the runtime. A slot left null makes its WinRt call
 * return kE_UNEXPECTED, or null for the string buffer. The built-in string functions can fill the
 * string slots; they count references on strings that own their text and copy text only when a
 * reference is duplicated. The table changes only when it is loaded, so a platform set later has
 * no effect until the next load.
 */
#include "platform/speech/PlatformRuntime.h"

#include "platform/speech/PocketSphinxSpeechPlatform.h"

#include "core/memory/Allocation.h"
#include "core/threads/StartupCallbackTable.h"

#include <atomic>
#include <cstring>
#include <new>

namespace {

SpeechPlatform* g_SpeechPlatform = nullptr;
WinRtEntryPoints g_Entries;

// A string either owns its counted text (which follows the record) or, made
// as a reference, lives in the caller's header and points at caller text.
struct BuiltinString
{
    const uint16_t* text;
    uint32_t length;
    uint32_t isReference;
    std::atomic<uintptr_t> references;
};
// BuiltinCreateReference builds the record inside the caller's header, so it must fit there: with
// 8-byte pointers both are 24 bytes.
static_assert(sizeof(BuiltinString) <= sizeof(PlatformStringHeader));

constexpr MemoryCategory kStringCategory = MemoryCategory::String;

BuiltinString* AsBuiltin(PlatformString string)
{
    return reinterpret_cast<BuiltinString*>(string);
}

HResult BuiltinCreateReference(const uint16_t* text, uint32_t length, PlatformStringHeader* header,
                               PlatformString* string)
{
    // Null text is accepted with length 0, which describes an empty string.
    if (!string || !header || (!text && length))
        return kE_FAIL;
    // The count of 1 is not used for a reference: deleting and duplicating both look at
    // isReference first.
    auto* s = new (header) BuiltinString{text, length, 1, {1}};
    *string = reinterpret_cast<PlatformString>(s);
    return kS_OK;
}

HResult BuiltinDelete(PlatformString string)
{
    BuiltinString* s = AsBuiltin(string);
    if (!s || s->isReference)
        return kS_OK;
    // The thread that takes the count from 1 to 0 frees the block; acquire-release order lets it
    // see what other holders did before letting go.
    if (s->references.fetch_sub(1, std::memory_order_acq_rel) == 1)
        FreeTagged(s, kStringCategory);
    return kS_OK;
}

HResult BuiltinDuplicate(PlatformString string, PlatformString* copy)
{
    if (!copy)
        return kE_FAIL;
    BuiltinString* s = AsBuiltin(string);
    if (!s)
    {
        *copy = nullptr;
        return kS_OK;
    }
    if (!s->isReference)
    {
        // Relaxed order is enough, because the caller already holds a reference that keeps the
        // string alive.
        s->references.fetch_add(1, std::memory_order_relaxed);
        *copy = string;
        return kS_OK;
    }
    // A reference ends with its caller's text, so its duplicate owns a copy.
    void* block = AllocateTaggedWithFlags(static_cast<uint32_t>(sizeof(BuiltinString) + (s->length + 1) * 2), 8,
                                          kStringCategory, kAllocateNullOnFailure, "", __LINE__);
    if (!block)
        return kE_OUTOFMEMORY;
    // The text lies right behind the record in one block, so one free releases both. Three
    // characters with a 24-byte record take 24 + (3 + 1) * 2 = 32 bytes.
    auto* text = reinterpret_cast<uint16_t*>(static_cast<uint8_t*>(block) + sizeof(BuiltinString));
    if (s->length)
        std::memcpy(text, s->text, s->length * 2);
    text[s->length] = 0;
    *copy = reinterpret_cast<PlatformString>(new (block) BuiltinString{text, s->length, 0, {1}});
    return kS_OK;
}

const uint16_t* BuiltinBuffer(PlatformString string, uint32_t* length)
{
    // A null handle stands for the empty string; the static terminator gives it text that stays
    // valid.
    static const uint16_t empty[1] = {0};
    BuiltinString* s = AsBuiltin(string);
    if (length)
        *length = s ? s->length : 0;
    return s ? s->text : empty;
}

} // namespace

namespace {

// The runtime is looked for once, early in start-up: the system's recogniser
// unless another platform was installed before. Without one the program runs
// on and speech reports itself unsupported.
struct StartupRegistration
{
    StartupRegistration()
    {
        RegisterStartupCallback(
            [](void*) {
                if (!g_SpeechPlatform)
                    g_SpeechPlatform = GetSystemSpeechPlatform();
                InitWinRt();
            },
            nullptr, 0, nullptr);
    }
} s_StartupRegistration;

} // namespace

void SetSpeechPlatform(SpeechPlatform* platform)
{
    g_SpeechPlatform = platform;
}

SpeechPlatform* GetSpeechPlatform()
{
    return g_SpeechPlatform;
}

void FillBuiltinStringEntryPoints(WinRtEntryPoints& entries)
{
    entries.stringLibrary = reinterpret_cast<void*>(&BuiltinDelete);
    entries.createStringReference = &BuiltinCreateReference;
    entries.deleteString = &BuiltinDelete;
    entries.duplicateString = &BuiltinDuplicate;
    entries.getStringBuffer = &BuiltinBuffer;
}

void LoadWinRtEntryPoints()
{
    // Starting from an empty table keeps no function of a platform that was loaded before.
    g_Entries = WinRtEntryPoints{};
    SpeechPlatform* platform = g_SpeechPlatform;
    if (!platform)
        return;
    if (platform->LoadCoreLibrary(g_Entries))
        platform->LoadSecondLibrary(g_Entries);
    // Strings load even when the core library is missing, so string calls can work where
    // activation fails.
    platform->LoadStringLibrary(g_Entries);
}

void InitWinRt()
{
    LoadWinRtEntryPoints();
    // Single-threaded apartment; the runtime is never uninitialised.
    if (g_Entries.initialize && g_Entries.uninitialize)
        g_Entries.initialize(0);
}

const WinRtEntryPoints& GetWinRtEntryPoints()
{
    return g_Entries;
}

namespace WinRt
{
HResult GetActivationFactory(PlatformString className, const RuntimeGuid& interfaceId, void** factory)
{
    return g_Entries.getActivationFactory ? g_Entries.getActivationFactory(className, interfaceId, factory)
                                          : kE_UNEXPECTED;
}

HResult ActivateInstance(PlatformString className, void** instance)
{
    return g_Entries.activateInstance ? g_Entries.activateInstance(className, instance) : kE_UNEXPECTED;
}

HResult CreateStringReference(const uint16_t* text, uint32_t length, PlatformStringHeader* header,
                              PlatformString* string)
{
    return g_Entries.createStringReference ? g_Entries.createStringReference(text, length, header, string)
                                           : kE_UNEXPECTED;
}

HResult DeleteString(PlatformString string)
{
    return g_Entries.deleteString ? g_Entries.deleteString(string) : kE_UNEXPECTED;
}

HResult DuplicateString(PlatformString string, PlatformString* copy)
{
    return g_Entries.duplicateString ? g_Entries.duplicateString(string, copy) : kE_UNEXPECTED;
}

const uint16_t* GetStringBuffer(PlatformString string, uint32_t* length)
{
    return g_Entries.getStringBuffer ? g_Entries.getStringBuffer(string, length) : nullptr;
}
} // namespace WinRt

PlatformStringRef::PlatformStringRef(const uint16_t* text)
{
    // The length leaves out the terminator, and null text counts as length 0.
    uint32_t length = 0;
    while (text && text[length])
        ++length;
    m_Status = WinRt::CreateStringReference(text, length, &m_Header, &m_String);
}
