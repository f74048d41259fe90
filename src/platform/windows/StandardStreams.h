#pragma once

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
// of it. Nothing changes when the file cannot be opened; false then.
bool SystemReplaceDescriptorWithFile(const char* path, const char* mode, int target);
