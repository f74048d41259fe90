#pragma once

#include "core/containers/String.h"
#include "core/text/UnicodeConversion.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>

// Small stateless services that many subsystems share.

// Seconds since the first call. The first call picks the clock and records its
// start; it is safe from any thread (the choice is made exactly once).
double GetTimeSinceStartup();

// Digests. The output (16 bytes for MD5, 20 for SHA-1) is zeroed first and
// stays zero when the digest fails; only then is the answer false.
constexpr uint32_t kMD5DigestSize = 16;
constexpr uint32_t kSha1DigestSize = 20;
bool ComputeSystemDigest(const void* data, size_t length, bool md5, uint8_t* digest);
bool ComputeMD5(const void* data, size_t length, uint8_t digest[kMD5DigestSize]);

// UTF-8 to zero-terminated UTF-16 in a caller's buffer of capacity units: the
// units written including the terminator, or 0 and an empty output when the
// text is null or does not fit.
uint32_t Utf8ToUtf16(const char* text, uint16_t* buffer, uint32_t capacity);
// The same with every '/' turned into '\'.
uint32_t Utf8ToWindowsPath(const char* path, uint16_t* buffer, uint32_t capacity);

// The system's text for an error number (Windows numbering), line end included;
// a number without a text gives a fixed text naming the number.
String GetSystemErrorText(int code);
// Fills a pattern's numbered inserts %1 to %9 from the given texts (%% is one
// '%'); an insert without a text stays empty.
void FormatWideMessage(Utf16Array& output, const uint16_t* pattern,
                       std::initializer_list<const uint16_t*> inserts);
// The error number and its text in one line.
String GetSystemErrorMessage(int code);

// The process's clipboard. Without a display it lives in the process; the X11
// selection joins it with the window layer. Formats keep their Windows numbers.
constexpr uint32_t kClipboardBitmap = 2;
constexpr uint32_t kClipboardUnicodeText = 13;
// Empties the clipboard and places one block of data in the given format;
// false when another thread holds the clipboard.
bool SetClipboardData(uint32_t format, const void* data, size_t size);
// Nothing happens when the clipboard is busy.
void SetClipboardText(const String& text);
// Empty unless Unicode text is on the clipboard (or when it is busy).
String GetClipboardText();

// A display's text selection, joined to the clipboard by the window layer
// while a display is open: placed text is offered to other programs, and text
// is read from whichever program owns the selection.
struct DisplayClipboard
{
    void (*offerText)(const String& utf8);
    // False when the selection has no text (or no owner answers in time).
    bool (*readText)(String& utf8);
};
void SetDisplayClipboard(const DisplayClipboard* clipboard);

// The text caret's blink interval in milliseconds as the desktop's settings
// give it: kCaretDoesNotBlink when the caret does not blink, and
// kDefaultCaretBlinkTime without a display or without the setting.
constexpr uint32_t kDefaultCaretBlinkTime = 530;
constexpr uint32_t kCaretDoesNotBlink = 0xFFFFFFFFu;
uint32_t GetCaretBlinkTime();
// The display's settings query, joined by the window layer; it answers false
// when the desktop has no such setting.
void SetDisplayCaretBlinkQuery(bool (*query)(uint32_t& milliseconds));

// The extension-present flags of the OpenGL context set-up, by the set-up's
// index (0 to 9; 0: attribute contexts with profiles); false until that
// set-up has run, and for any other index.
constexpr int kOpenGLExtensionFlagCount = 10;
bool GetOpenGLExtensionFlag(int index = 0);
void SetOpenGLExtensionFlag(int index, bool present);
