#pragma once

// Formats a start-up error into a 2048-byte buffer (cut to fit, always
// terminated), logs it as one line and appends it to the collected error text
// that is shown before the process exits.
void AppendFatalErrorText(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Every collected message, joined by the separator; empty when none.
const char* GetFatalErrorText();
void FreeFatalErrorText();

constexpr int kFatalErrorBufferSize = 2048;
constexpr char kFatalErrorSeparator[] = "\n\n";
