#pragma once

#include <cstddef>

// Descriptor operations behind the redirection of the standard streams into a
// log file. Descriptor numbers are the C run time's (1 standard output, 2
// standard error).
constexpr int kStandardOutputDescriptor = 1;
constexpr int kStandardErrorDescriptor = 2;

// A new descriptor for the same open file, or -1.
int SystemDuplicateDescriptor(int descriptor);
// Makes target a duplicate of source (closing what target was); false on failure.
bool SystemReplaceDescriptor(int source, int target);
void SystemCloseDescriptor(int descriptor);
// Opens the file with the C library's open mode and makes target a descriptor
// of it. Nothing changes when the file cannot be opened; false then, with the
// system's reason in reason when one is given.
bool SystemReplaceDescriptorWithFile(const char* path, const char* mode, int target, char* reason = nullptr,
                                     size_t reasonSize = 0);
// Writes the whole text to the descriptor with the system's write alone (no
// stream buffer, no allocation); false when it could not.
bool SystemWriteDescriptor(int descriptor, const char* text);
// The system's text for the error of the calling thread's last failed call.
void SystemLastErrorText(char* out, size_t size);
