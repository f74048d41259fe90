#include "object/serialize/ValueTransfers.h"

const char* const kHash128ByteNames[16] = {
    "bytes[0]", "bytes[1]", "bytes[2]",  "bytes[3]",  "bytes[4]",  "bytes[5]",  "bytes[6]",  "bytes[7]",
    "bytes[8]", "bytes[9]", "bytes[10]", "bytes[11]", "bytes[12]", "bytes[13]", "bytes[14]", "bytes[15]"};

bool StreamedResourceRecord::Equals(const StreamedResourceRecord& a, const StreamedResourceRecord& b)
{
    // The whole length counts: two paths that differ only after a zero character differ.
    return a.path.size() == b.path.size() && std::memcmp(a.path.data(), b.path.data(), a.path.size()) == 0 &&
           a.offset == b.offset && a.size == b.size;
}

