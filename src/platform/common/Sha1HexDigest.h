#pragma once

#include "core/containers/String.h"

#include <cstddef>

// The SHA-1 digest of a byte range as 40 lower-case hexadecimal digits; empty
// (and a logged line) when the digest service fails.
String Sha1HexDigest(const void* bytes, size_t count);
