#pragma once

#include "core/threads/EventQueue.h"

#include <cstdint>

// Status codes of the platform runtime, kept as its callers expect them.
using HResult = int32_t;
constexpr HResult kS_OK = 0;
constexpr HResult kE_UNEXPECTED = static_cast<HResult>(0x8000FFFF);
constexpr HResult kE_BOUNDS = static_cast<HResult>(0x8000000B);
constexpr HResult kE_FAIL = static_cast<HResult>(0x80004005);
constexpr HResult kE_NOINTERFACE = static_cast<HResult>(0x80004002);
constexpr HResult kE_NOTIMPL = static_cast<HResult>(0x80004001);
constexpr HResult kE_OUTOFMEMORY = static_cast<HResult>(0x8007000E);

// An interface or class identifier: four 32-bit words, like event types.
using RuntimeGuid = EventTypeId;
inline bool GuidEquals(const RuntimeGuid& a, const RuntimeGuid& b)
{
    return a == b;
}

// A platform string handle; what it points at belongs to the runtime.
struct PlatformStringData;
using PlatformString = PlatformStringData*;

// Room the runtime uses to describe a string that refers to caller-held text.
struct PlatformStringHeader
{
    uintptr_t reserved[3];
};

// The runtime's entry points. Each one is null when the runtime does not have it.
struct WinRtEntryPoints
{
    void* coreLibrary = nullptr;
    void* secondLibrary = nullptr;
    void* stringLibrary = nullptr;

    HResult (*initialize)(int32_t apartment) = nullptr;
    void (*uninitialize)() = nullptr;
    HResult (*getActivationFactory)(PlatformString className, const RuntimeGuid& interfaceId, void** factory) = nullptr;
    HResult (*activateInstance)(PlatformString className, void** instance) = nullptr;
    // Resolved and not used.
    void* secondLibraryEntry = nullptr;

    HResult (*createStringReference)(const uint16_t* text, uint32_t length, PlatformStringHeader* header,
                                     PlatformString* string) = nullptr;
    HResult (*deleteString)(PlatformString string) = nullptr;
    HResult (*duplicateString)(PlatformString string, PlatformString* copy) = nullptr;
    const uint16_t* (*getStringBuffer)(PlatformString string, uint32_t* length) = nullptr;
    // Resolved and not used.
    void* unusedStringEntries[2] = {nullptr, nullptr};
};

// Supplies the runtime's libraries. Start-up installs the system's recogniser
// (PocketSphinxSpeechPlatform.h) unless one was installed before; with none
// installed speech reports itself unsupported. Tests install their own.
class SpeechPlatform
{
public:
    virtual ~SpeechPlatform() = default;
    // Fills what the named library offers; false when the library is missing.
    virtual bool LoadCoreLibrary(WinRtEntryPoints& entries) = 0;
    virtual bool LoadSecondLibrary(WinRtEntryPoints& entries) = 0;
    virtual bool LoadStringLibrary(WinRtEntryPoints& entries) = 0;
};
// Null leaves none installed.
void SetSpeechPlatform(SpeechPlatform* platform);
SpeechPlatform* GetSpeechPlatform();

// The runtime's string functions, implemented here over the memory manager,
// for platforms that provide the string library.
void FillBuiltinStringEntryPoints(WinRtEntryPoints& entries);

// Loads the libraries and resolves the entry points (the second library only
// when the first loaded).
void LoadWinRtEntryPoints();
// Once at start-up: loads the entry points and initialises the runtime when
// it can be both initialised and uninitialised.
void InitWinRt();
const WinRtEntryPoints& GetWinRtEntryPoints();

namespace WinRt
{
// Each forwards to its entry point; E_UNEXPECTED when it is missing.
HResult GetActivationFactory(PlatformString className, const RuntimeGuid& interfaceId, void** factory);
HResult ActivateInstance(PlatformString className, void** instance);
HResult CreateStringReference(const uint16_t* text, uint32_t length, PlatformStringHeader* header,
                              PlatformString* string);
HResult DeleteString(PlatformString string);
HResult DuplicateString(PlatformString string, PlatformString* copy);
// Null when the entry point is missing.
const uint16_t* GetStringBuffer(PlatformString string, uint32_t* length);
} // namespace WinRt

// A string handle that refers to zero-terminated caller text without copying
// it; the text must outlive the reference.
class PlatformStringRef
{
public:
    explicit PlatformStringRef(const uint16_t* text);
    PlatformStringRef(const PlatformStringRef&) = delete;
    PlatformStringRef& operator=(const PlatformStringRef&) = delete;

    PlatformString Get() const { return m_String; }
    HResult GetStatus() const { return m_Status; }

private:
    PlatformStringHeader m_Header{};
    PlatformString m_String = nullptr;
    HResult m_Status;
};
