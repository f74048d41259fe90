#pragma once

#include <cstdint>

class CriticalSection;

// The locks the cryptography library asks for when several threads use it,
// and the callback it enters and leaves them through. Install before the
// first thread uses the library; remove after the last has stopped. The
// library of this platform (OpenSSL 3) locks itself: it asks for one lock and
// never calls the callback, which is installed all the same.
void InstallCryptoLocking();
void RemoveCryptoLocking();
// Mode bit 1 enters lock n, otherwise lock n is left. An n outside the table,
// or a call without a table, does nothing.
void CryptoLockingCallback(int mode, int n, const char* file, int line);

// The table's lock count, 0 without a table, and lock n (null outside it).
int32_t GetCryptoLockCount();
CriticalSection* GetCryptoLock(int32_t n);
